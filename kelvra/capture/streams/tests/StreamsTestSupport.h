#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/audio/AudioFormat.h"
#include "capture/ctrl/VideoAnalysisDestination.h"
#include "capture/ctrl/VideoSampleContainer.h"
#include "capture/ctrl/VideoStreamDestination.h"
#include "capture/device/Device.h"
#include "com/Result.h"
#include "picture/PixelFormat.h"
#include "picture/RowConverter.h"
#include "testing/Psnr.h"
#include "testing/Wait.h"

namespace qd::ctrl::streamstest {

using qd::bitmap::bitmap_t;
namespace fmt = qd::bitmap::fmt;
using kelvra::testkit::PsnrOfSquaredError;

// Waits in real time until `done` holds; the streams run on threads of
// their own. The bound only ends a test that hangs: a sanitizer build on a
// busy machine decodes an HDV picture in a good fraction of a second. With
// `progress` (a count of what the streams did so far), only a minute in
// which it stands still is a hang, however long the whole work takes.
inline bool WaitFor(const std::function<bool()>& done,
                    const std::function<std::int64_t()>& progress = nullptr) {
  if (progress) return kelvra::testkit::WaitFor(done, progress);
  return kelvra::testkit::WaitFor(done, std::chrono::seconds(60));
}

// Gives packed pictures: planar stream formats are shown as the packed
// format of their colour family, the way a monitor window takes them; or
// pictures of one fixed code, when `wanted` names one.
class PackedProvider : public VideoSampleProvider {
 public:
  void SetFormat(const bitmap_t& format) override {
    format_.Reset();
    format_.width = format.width;
    format_.height = format.height;
    format_.displayAspect = format.displayAspect;
    format_.fourcc = wanted != 0 ? wanted : qd::bitmap::PackedIntermediate(format.fourcc);
    format_.bytesPerPixel = qd::bitmap::BytesPerPixel(format_.fourcc);
    format_.SetStride(16);
  }
  const void* GetFillerSpec() override { return &format_; }
  std::int32_t GetSample(const bitmap_t&, VideoSample** sample) override {
    auto* container = new VideoSampleContainer(format_);
    *sample = container;
    return 0;
  }
  void ReleaseSample(VideoSample* sample) override { sample->Release(); }

  bitmap_t format_;
  std::uint32_t wanted = 0;
};

// A monitor window for tests: counts what reaches it and hands every
// presented picture to `onPresent`.
class MonitorDestination : public VideoStreamDestination {
 public:
  VideoSampleProvider* GetSampleProvider() override { return &provider_; }
  void FormatChanged(const bitmap_t& format) override {
    std::lock_guard hold(mutex_);
    format_ = format;
    ++formats;
  }
  void FallingBehind() override { ++fallingBehind; }
  void StreamReport(const VideoStreamReport& report) override {
    std::lock_guard hold(mutex_);
    reports.push_back(report);
  }
  std::vector<VideoStreamReport> Reports() {
    std::lock_guard hold(mutex_);
    return reports;
  }
  void BeginFrame(bitmap_t&) override { ++begun; }
  void EndFrame(VideoSample*) override { ++ended; }
  void Present(VideoSample* sample) override {
    std::lock_guard hold(mutex_);
    times.push_back(sample->time);
    durations.push_back(sample->duration);
    if (onPresent) onPresent(*sample);
  }
  std::size_t Presented() {
    std::lock_guard hold(mutex_);
    return times.size();
  }
  bitmap_t Format() {
    std::lock_guard hold(mutex_);
    return format_;
  }

  // Pictures in this code from the next format on (0: packed as shown).
  void AskFor(std::uint32_t code) { provider_.wanted = code; }

  std::function<void(const VideoSample&)> onPresent;
  std::atomic<int> formats{0}, begun{0}, ended{0}, fallingBehind{0};
  std::vector<std::int64_t> times, durations;
  std::vector<VideoStreamReport> reports;

 private:
  PackedProvider provider_;
  std::mutex mutex_;
  bitmap_t format_;
};

// Y, Cb and Cr of one packed 4:2:2 picture against a planar reference of the
// same size whose chroma planes are subsampled by the given factors.
struct PlaneError {
  double squared[3] = {};
  std::size_t samples[3] = {};
  double Psnr(int plane) const { return PsnrOfSquaredError(squared[plane], samples[plane]); }
};

inline PlaneError ComparePacked(const bitmap_t& picture, const std::uint8_t* reference, std::uint32_t width,
                                std::uint32_t height, std::uint32_t chromaWidthDiv,
                                std::uint32_t chromaHeightDiv) {
  PlaneError e;
  const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
  const std::size_t chromaWidth = width / chromaWidthDiv;
  const std::size_t chromaBytes = chromaWidth * (height / chromaHeightDiv);
  const std::uint8_t* planes[3] = {reference, reference + lumaBytes, reference + lumaBytes + chromaBytes};
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = picture.planes[0] + static_cast<std::size_t>(y) * picture.rowBytes[0];
    for (std::uint32_t x = 0; x < width; ++x) {
      const double d = static_cast<double>(row[2 * x]) - planes[0][static_cast<std::size_t>(y) * width + x];
      e.squared[0] += d * d;
      ++e.samples[0];
      if (x % 2 == 1) continue;
      // A packed pair carries the chroma of its layout's sample.
      const std::size_t at = (y / chromaHeightDiv) * chromaWidth + x / chromaWidthDiv;
      for (int c = 1; c <= 2; ++c) {
        const double dc = static_cast<double>(row[2 * x + (c == 1 ? 1 : 3)]) - planes[c][at];
        e.squared[c] += dc * dc;
        ++e.samples[c];
      }
    }
  }
  return e;
}

// The analysis side of a source: the program's own analysis destination,
// which hands every presented sample to `onPresent`.
class AnalysisWindow : public VideoAnalysisDestination {
 public:
  void Present(VideoSample* sample) override {
    ++presented;
    if (onPresent) onPresent(*sample);
  }
  std::function<void(const VideoSample&)> onPresent;
  std::atomic<int> presented{0};
};

// A luma histogram image as the analyzer shows level counts: the largest
// count reads 255 and every count that survives the scaling at least 1.
inline std::array<std::uint8_t, 256> HistogramImage(const std::uint64_t (&counts)[256]) {
  std::array<std::uint8_t, 256> image{};
  const std::uint64_t largest = *std::max_element(std::begin(counts), std::end(counts));
  if (largest == 0) return image;
  int shift = 0;
  while ((largest >> shift) >= 32768) ++shift;
  const std::uint64_t factor = 0xFF0000 / (largest >> shift);
  for (int l = 0; l < 256; ++l)
    image[static_cast<std::size_t>(l)] = static_cast<std::uint8_t>(
        std::min<std::uint64_t>(255, ((counts[l] >> shift) * factor + 0xFFFF) >> 16));
  return image;
}

// The largest gap between the cumulative shares of two luma histograms
// (0 when they agree, 1 when they share nothing). Histogram images are
// counts scaled to their largest, so shares compare them with raw counts.
template <typename A, typename B>
double HistogramGap(const A* a, const B* b) {
  double totalA = 0, totalB = 0;
  for (int l = 0; l < 256; ++l) totalA += static_cast<double>(a[l]), totalB += static_cast<double>(b[l]);
  if (totalA == 0 || totalB == 0) return totalA == totalB ? 0.0 : 1.0;
  double sumA = 0, sumB = 0, gap = 0;
  for (int l = 0; l < 256; ++l) {
    sumA += static_cast<double>(a[l]);
    sumB += static_cast<double>(b[l]);
    gap = std::max(gap, std::fabs(sumA / totalA - sumB / totalB));
  }
  return gap;
}

// An audio output for tests: keeps every float sample it is given.
class AudioSink : public qd::audio::notification_t {
 public:
  std::int32_t FormatChanged(std::uint32_t, const qd::audio::AudioFormat* format) override {
    std::lock_guard hold(mutex_);
    format_ = *format;
    return 0;
  }
  std::int32_t Started(std::uint32_t) override { return 0; }
  std::int32_t Samples(std::uint32_t, const float* samples, std::uint32_t frames,
                       const qd::audio::position_t*, const qd::audio::position_t*, std::uint32_t) override {
    std::lock_guard hold(mutex_);
    samples_.insert(samples_.end(), samples, samples + static_cast<std::size_t>(frames) * format_.channels);
    ++blocks_;
    return 0;
  }
  std::int32_t Stopped(std::uint32_t) override { return 0; }

  std::vector<float> Samples() {
    std::lock_guard hold(mutex_);
    return samples_;
  }
  std::size_t SampleCount() {
    std::lock_guard hold(mutex_);
    return samples_.size();
  }
  qd::audio::AudioFormat Format() {
    std::lock_guard hold(mutex_);
    return format_;
  }

 private:
  std::mutex mutex_;
  qd::audio::AudioFormat format_;
  std::vector<float> samples_;
  int blocks_ = 0;
};

// A capture device without a plug-in: the test hands it frames as a plug-in
// thread would, or lets StartCapture run a feeder of its own.
class TestDevice : public trovan::device::Device {
 public:
  explicit TestDevice(std::int64_t ticksPerFrame) : Device(nullptr, 1), ticks_(ticksPerFrame) {
    name_ = u"Test camera";
  }

  std::int32_t ApplySettings(const std::uint32_t*, trovan::device::DeviceSettings*) override { return 0; }
  std::int32_t GetTicksPerFrame(std::int64_t* ticks) override {
    *ticks = ticks_;
    return 0;
  }
  std::int32_t SendIdentity() override {
    ++identities;
    return 0;
  }
  std::int32_t Reinitialise() override {
    ++reinitialised;
    return 0;
  }
  std::int32_t StartCapture() override {
    ++starts;
    if (feeder) feederThread_ = std::thread(feeder);
    return startResult;
  }
  std::int32_t StopCapture() override {
    ++stops;
    if (feederThread_.joinable()) feederThread_.join();
    return 0;
  }
  std::int32_t Shutdown() override { return 0; }
  std::int32_t GetAudioFormat(std::uint32_t, qd::audio::AudioFormat* format) override {
    *format = audioFormat;
    return audioFormat.channels != 0 ? 0 : com::E_FAIL;
  }

  // One captured buffer of `size` bytes through the device's own delivery.
  void Push(const std::uint8_t* bytes, std::size_t size) {
    Buffer* buffer = AllocateBuffer(static_cast<std::uint32_t>(size));
    if (buffer->Use() == 0) {
      std::memcpy(buffer->Data(), bytes, size);
      buffer->dataSize = static_cast<std::uint32_t>(size);
      Deliver(buffer);
      buffer->Unuse();
    }
    buffer->Release();
    ++pushed;
  }

  std::function<void()> feeder;
  std::int32_t startResult = 0;
  qd::audio::AudioFormat audioFormat;
  std::atomic<int> identities{0}, reinitialised{0}, starts{0}, stops{0}, pushed{0};

 protected:
  ~TestDevice() override {
    if (feederThread_.joinable()) feederThread_.join();
  }

 private:
  std::int64_t ticks_;
  std::thread feederThread_;
};

}  // namespace qd::ctrl::streamstest
