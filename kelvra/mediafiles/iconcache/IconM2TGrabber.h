#pragma once

#include <cstdint>
#include <string>

#include "capture/ctrl/VideoStreamDestination.h"
#include "capture/streams/HDVVideoStream.h"
#include "mediafiles/iconcache/VideoBitmapProvider.h"
#include "mediafiles/mpeg/TransportSplitter.h"
#include "picture/Bitmap.h"

namespace qd::iconCache {

// Makes the 64 x 48 picture of an HDV transport stream: demultiplexes the
// file and decodes its video (intra pictures only, at half size) until the
// first picture is complete. Wider pictures than 4:3 sit centred between
// black rows.
class IconM2TGrabber : public qd::mpeg::TransportSplitter, public qd::ctrl::VideoStreamDestination {
 public:
  static constexpr std::uint32_t kWidth = 64;
  static constexpr std::uint32_t kHeight = 48;

  explicit IconM2TGrabber(bitmap::bitmap_t* out);
  ~IconM2TGrabber() override;

  // 0 also when the file holds no picture (the output then has none);
  // E_FAIL when the file cannot be opened.
  std::int32_t Grab(const std::u16string& path);

  qd::ctrl::VideoSampleProvider* GetSampleProvider() override { return &provider_; }
  void FormatChanged(const bitmap::bitmap_t&) override {}
  void BeginFrame(bitmap::bitmap_t&) override {}
  void EndFrame(qd::ctrl::VideoSample* sample) override;
  void Present(qd::ctrl::VideoSample*) override {}

 protected:
  int OnVideoPacket(StreamEntry& entry, const qd::mpeg::PESPacket& packet) override;

 private:
  // An intra picture is handed on as soon as it is decoded, not when the
  // next reference picture puts it in display order.
  class Stream : public qd::ctrl::HDVVideoStream {
   public:
    Stream() : HDVVideoStream(false) {}
    void OnPictureDecoded(qd::mpeg::VideoFrame* frame) override;
  };

  bitmap::bitmap_t* out_;
  bool done_ = false;
  VideoBitmapProvider provider_;  // outlives the stream that takes samples from it
  Stream stream_;
  std::int64_t firstPts_ = -1;
};

}  // namespace qd::iconCache
