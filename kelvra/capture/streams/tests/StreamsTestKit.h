/*
 * Provides test doubles for both ends of a capture stream. Buffers enter through TestDevice::Push,
 * called by the test or by a feeder thread, and results reach MonitorDestination and AudioSink
 * while the streams run on their own threads. What these two record is therefore held under a
 * mutex or in atomic counters, which a test polls through WaitFor. Set callbacks and the feeder
 * before capture starts, since nothing locks their assignment.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/pixel/PixelFormat.h"
#include "capture/audio/AudioFormat.h"
#include "capture/ctrl/VideoSampleContainer.h"
#include "capture/ctrl/VideoStreamDestination.h"
#include "capture/device/Device.h"

namespace qd::ctrl::streamstest {

using qd::bitmap::bitmap_t;
namespace fmt = qd::bitmap::fmt;

// Waits in real time (at most five seconds) until `done` holds; the streams
// run on threads of their own.
inline bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The condition is tested before the clock, so one that comes true during the last sleep still
  // counts as success.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

inline double Psnr(double squaredError, std::size_t samples) {
  // Identical pictures would divide by zero, so 99 dB stands for a perfect match. Otherwise 100
  // samples with a summed squared error of 100 give 10 * log10(65025), about 48.1 dB.
  if (squaredError == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squaredError);
}

// Gives packed pictures: planar stream formats are shown as the packed
// format of their colour family, the way a monitor window takes them.
class PackedProvider : public VideoSampleProvider {
 public:
  void SetFormat(const bitmap_t& format) override {
    format_.Reset();
    format_.width = format.width;
    format_.height = format.height;
    format_.displayAspect = format.displayAspect;
    switch (format.fourcc) {
      case fmt::QD50:
      case fmt::QD52:
      case fmt::QD54:
      case fmt::QD51:
        format_.fourcc = fmt::U709;
        break;
      case fmt::QD40:
      case fmt::QD42:
      case fmt::QD44:
      case fmt::QD41:
      case fmt::YV12:
      case fmt::YV16:
        format_.fourcc = fmt::YUY2;
        break;
      default:
        format_.fourcc = format.fourcc;
    }
    format_.bytesPerPixel = qd::bitmap::BytesPerPixel(format_.fourcc);
    format_.SetStride(16);
  }
  const void* GetFillerSpec() override { return &format_; }
  // The format passed in is ignored, so SetFormat has to run first. The caller gives the new
  // container back through ReleaseSample.
  std::int32_t GetSample(const bitmap_t&, VideoSample** sample) override {
    auto* container = new VideoSampleContainer(format_);
    *sample = container;
    return 0;
  }
  void ReleaseSample(VideoSample* sample) override { sample->Release(); }

  bitmap_t format_;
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
  void BeginFrame(bitmap_t&) override { ++begun; }
  void EndFrame(VideoSample*) override { ++ended; }
  // onPresent runs with mutex_ held, so it must not call Presented() or Format(), which would lock
  // the same non-recursive mutex again.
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

  std::function<void(const VideoSample&)> onPresent;
  std::atomic<int> formats{0}, begun{0}, ended{0}, fallingBehind{0};
  // Entry i of both belongs to the same picture. Read them directly only once no more pictures can
  // arrive.
  std::vector<std::int64_t> times, durations;

 private:
  PackedProvider provider_;
  std::mutex mutex_;
  bitmap_t format_;
};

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
    // One frame holds a float per channel: 480 frames of a two-channel format append 960 floats.
    // The channel count comes from the latest FormatChanged, which must therefore precede the
    // first block.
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
    // The thread runs its own copy of feeder, even when startResult reports a failure. StopCapture
    // must come between two such starts, because assigning to a std::thread that is still joinable
    // terminates the program.
    if (feeder) feederThread_ = std::thread(feeder);
    return startResult;
  }
  std::int32_t StopCapture() override {
    // Counted before the join, so a looping feeder can watch stops to learn when to return; the
    // join has no time limit.
    ++stops;
    if (feederThread_.joinable()) feederThread_.join();
    return 0;
  }
  std::int32_t Shutdown() override { return 0; }
  std::int32_t GetAudioFormat(std::uint32_t, qd::audio::AudioFormat* format) override {
    *format = audioFormat;
    return audioFormat.channels != 0 ? 0 : static_cast<std::int32_t>(0x80004005u);
  }

  // One captured buffer of `size` bytes through the device's own delivery.
  void Push(const std::uint8_t* bytes, std::size_t size) {
    Buffer* buffer = AllocateBuffer(static_cast<std::uint32_t>(size));
    // The bytes and dataSize must be in place before Deliver. Release() gives up the reference
    // from AllocateBuffer on either path, and pushed rises even when Use() fails.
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
    // Destroying a joinable std::thread terminates the program, so a device dropped without
    // StopCapture waits for its feeder here.
    if (feederThread_.joinable()) feederThread_.join();
  }

 private:
  std::int64_t ticks_;
  std::thread feederThread_;
};

}  // namespace qd::ctrl::streamstest
