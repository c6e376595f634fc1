#pragma once

#include <cstdint>

#include "capture/ctrl/VideoStreamDestination.h"
#include "picture/Bitmap.h"

namespace kelvra::mezzanine {

// The frame grabber's sample provider: pictures of the stream's own format
// (the framework's planar 4:2:2 "QD50" as its packed form "U709"), each in
// memory of its own, rows aligned to 16.
class VideoBitmapProvider : public qd::ctrl::VideoSampleProvider {
 public:
  // Copies the record; the picture format follows it.
  void SetFormat(const qd::bitmap::bitmap_t& format) override;
  const qd::bitmap::bitmap_t& GetFormat() const { return format_; }
  const void* GetFillerSpec() override { return &format_; }
  std::int32_t GetSample(const qd::bitmap::bitmap_t& format, qd::ctrl::VideoSample** sample) override {
    return CreateSample(format, sample);
  }
  void ReleaseSample(qd::ctrl::VideoSample* sample) override { CommitSample(sample); }

  // A new sample with one reference; 0, or -1 when no picture could be had.
  std::int32_t CreateSample(const qd::bitmap::bitmap_t& format, qd::ctrl::VideoSample** sample);
  // The stream hands back a sample it filled: one reference less.
  void CommitSample(qd::ctrl::VideoSample* sample);

 private:
  qd::bitmap::bitmap_t format_;
};

}  // namespace kelvra::mezzanine
