#pragma once

#include <cstring>
#include <mutex>
#include <vector>

#include "capture/ctrl/VideoAnalysisSampleProvider.h"
#include "capture/ctrl/VideoStream.h"

namespace qd::ctrl::testing {

using qd::bitmap::bitmap_t;
using qd::bitmap::FourCC;

inline bitmap_t YuyFormat(std::uint32_t width, std::uint32_t height) {
  bitmap_t f;
  f.width = width;
  f.height = height;
  f.fourcc = FourCC("YUY2");
  f.bytesPerPixel = 2;
  f.SetStride(16);
  return f;
}

// Copies packed rows of the decoded frame into a destination's picture.
class CopyFiller : public VideoStream::BandFiller {
 public:
  void Begin(bitmap_t& target) override { target_ = &target; }
  void FillRows(const void* source, std::uint32_t first, std::uint32_t rows) override {
    const auto* src = static_cast<const std::uint8_t*>(source);
    const std::size_t bytes = static_cast<std::size_t>(target_->bytesPerPixel) * target_->width;
    for (std::uint32_t y = first; y < first + rows; ++y)
      std::memcpy(target_->planes[0] + y * target_->rowBytes[0], src + y * bytes, bytes);
  }
  void End() override { target_ = nullptr; }

 private:
  bitmap_t* target_ = nullptr;
};

// The test producer's video stream: each buffer holds one packed frame whose
// bytes all carry one value; the buffer's time and duration stamp it.
class TestVideoStream : public VideoStream {
 public:
  TestVideoStream(std::uint32_t width, std::uint32_t height) : format_(YuyFormat(width, height)) {}
  ~TestVideoStream() override { Stop(); }

  BandFiller* CreateBandFiller(const void*) override { return new CopyFiller(); }
  void Process(Buffer* buffer, std::int32_t) override {
    Decode(buffer->Data(), buffer->time, buffer->duration);
  }

  void Decode(const void* frame, std::int64_t time, std::int64_t duration) {
    SetFormat(format_, false);
    BeginFrame(time, duration);
    const std::uint32_t band = BandRows();
    for (std::uint32_t y = 0; y < format_.height; y += band)
      FillBand(frame, y, std::min(band, format_.height - y));
    EndFrame();
  }

  bitmap_t format_;
};

// Records what reaches it; the first byte of each presented picture tells
// which frame it was.
class RecordingDestination : public VideoStreamDestination {
 public:
  struct Shown {
    std::int64_t time;
    std::uint8_t value;
  };

  VideoSampleProvider* GetSampleProvider() override { return provider_; }
  void FormatChanged(const bitmap_t&) override { ++formats; }
  void BeginFrame(bitmap_t&) override { ++begun; }
  void EndFrame(VideoSample*) override { ++ended; }
  void Present(VideoSample* sample) override {
    std::lock_guard hold(mutex);
    shown.push_back({sample->time, sample->picture.planes[0][0]});
  }
  std::vector<Shown> Snapshot() {
    std::lock_guard hold(mutex);
    return shown;
  }

  VideoSampleProvider* provider_ = &own_;
  VideoAnalysisSampleProvider own_;
  int formats = 0, begun = 0, ended = 0;
  std::mutex mutex;
  std::vector<Shown> shown;
};

// A provider that has no samples to give.
class EmptyProvider : public VideoAnalysisSampleProvider {
 public:
  std::int32_t GetSample(const bitmap_t&, VideoSample** sample) override {
    *sample = nullptr;
    return -1;
  }
};

}  // namespace qd::ctrl::testing
