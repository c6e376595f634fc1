#pragma once

#include "mediafiles/writers/DVAVIWriter.h"

namespace qd::mediaio {

// DV in AVI type 1: every frame whole, audio included, as one interleaved
// stream.
class DVAVIType1Writer : public DVAVIWriter {
 public:
  DVAVIType1Writer(const std::u16string& initialFileName, std::uint32_t queuedFrames);
  ~DVAVIType1Writer() override;

  // The DVINFO record of the interleaved stream; nothing (a bitmap header)
  // when the frames went to a video stream.
  std::uint32_t GetStreamFormatData(std::uint8_t* buffer) override;
};

}  // namespace qd::mediaio
