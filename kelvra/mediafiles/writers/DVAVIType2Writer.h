#pragma once

#include "mediafiles/writers/DVAVIWriter.h"

namespace qd::mediaio {

// DV in AVI type 2: the pictures as a video stream and the DV audio as 16-bit
// PCM streams beside it.
class DVAVIType2Writer : public DVAVIWriter {
 public:
  DVAVIType2Writer(const std::u16string& initialFileName, std::uint32_t queuedFrames, bool removePulldown,
                   bool canopus, bool audioOff);
};

}  // namespace qd::mediaio
