#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "picture/Bitmap.h"

namespace qd::mpeg {

// One decoded picture: planar Y, Cb, Cr in a bitmap record, with what the
// decoder and its driver know about the picture. Reference counted: the
// driver's pool, the reorder queue and whoever shows the frame each hold one.
class VideoFrame {
 public:
  VideoFrame();
  virtual ~VideoFrame();

  VideoFrame(const VideoFrame&) = delete;
  VideoFrame& operator=(const VideoFrame&) = delete;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // (Re)allocates the planes for a picture of this size and output chroma
  // code (1 4:2:0, 2 4:2:2, 3 4:4:4); colour primaries 2 choose the Rec. 601
  // family of codes, anything else Rec. 709. Only the codes are stored again
  // when size and chroma code are unchanged. False when memory ran out.
  bool Allocate(std::uint32_t width, std::uint32_t height, int chromaCode, int colourPrimaries);

  qd::bitmap::bitmap_t bitmap;

  std::int32_t frameRateCode = 0;
  std::int32_t frameDuration = 0;  // 90 kHz units, set by the driver
  std::uint8_t repeatFirstField = 0;
  std::uint8_t topFieldFirst = 0;
  std::uint8_t progressiveFrame = 0;
  std::int32_t pictureStructure = 3;
  std::uint8_t notValid = 1;  // holds no picture yet
  std::uint8_t decoded = 1;
  std::uint8_t displayed = 0;
  std::int64_t time = 0;
  std::int32_t pictureCodingType = 0;
  std::int32_t temporalReference = 0;
  std::int32_t chromaCode = 0;
  std::int32_t colourPrimaries = 0;
  VideoFrame* next = nullptr;
  VideoFrame* previous = nullptr;

  // A frame decoded at reduced size from field pictures keeps each field's
  // lines apart, at the rows they have at full size (as wide as the planes),
  // so that pictures predicted from one field see that field and not its
  // average with the other; the planes get the line pairs' averages. Written
  // by the decoder: `fieldLinesHeld` has bit 0 set while the top field's
  // lines of the reduced components are there, bit 1 the bottom field's.
  std::vector<std::uint8_t> fieldLines[3];
  std::uint8_t fieldLinesHeld = 0;

 private:
  std::atomic<int> refs_{1};
};

}  // namespace qd::mpeg
