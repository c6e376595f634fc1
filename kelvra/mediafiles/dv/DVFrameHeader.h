#pragma once

#include <cstddef>
#include <cstdint>

#include "mediafiles/dv/DVFrameInfo.h"

namespace qd::dv {

// Every reader takes the number of bytes the caller really has: nothing is
// read past `length`, whatever the frame claims.

// Describes a frame. 1 when is525 changed against the value `info` held, 0
// when it did not, -1 when this is not a DV frame (then `info` is unchanged).
int ParseFrameHeader(const std::uint8_t* frame, std::size_t length, DVFrameInfo& info);

// After ParseFrameHeader: how many pictures the frame stands for in a
// variable-rate or 24p recording (0 = drop it). May move `frame` to the second
// half of a double frame; a frame whose second half lies past `length` is
// dropped.
int CountFrame(DVFrameInfo& info, const std::uint8_t** frame, std::size_t length);

// A 720-line frame handed over one picture at a time: true for the second
// picture of a pair, whose DIF blocks carry channels 3 and 4 (its audio
// blocks the further pairs of the sound the first picture's carry).
inline bool IsSecondPictureAlone(const std::uint8_t* frame, std::size_t length, const DVFrameInfo& info) {
  return length > 1 && info.format == kFormatHd720 && (frame[1] & 0xFC) == 0;
}

// Time code (returned) and recording date and time.
std::int32_t ReadTimeInfo(const std::uint8_t* frame, std::size_t length, DVTimeInfo& time);

// Audio fields of `info`. 1 when consumer DV reports normal speed, 0
// otherwise, -1 when the audio packs are missing.
int ParseAudioInfo(const std::uint8_t* frame, std::size_t length, DVFrameInfo& info);

}  // namespace qd::dv
