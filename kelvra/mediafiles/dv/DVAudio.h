#pragma once

#include <cstddef>
#include <cstdint>

#include "mediafiles/dv/DVAudioCoding.h"

namespace qd::dv {

// Writes one stereo pair of the frame's audio as interleaved signed 16-bit
// samples (left, right) into `out`, which holds `outBytes` bytes. Returns the
// bytes written (4 per stereo sample); 0 when the rate is not supported or the
// pair is not inside the `length` bytes of the frame. `pair` 0 is the first.
std::size_t ExtractAudio(const std::uint8_t* frame, std::size_t length, std::int16_t* out,
                         std::size_t outBytes, int pair);

// Writes one stereo pair of 16-bit sound into the audio blocks of the DIF
// channel that carries the pair, as a camera records it: `count` interleaved
// samples (left, right) shuffled over the channel's sequences, zeros after
// them, and the AAUX source and source control packs in every sequence. The
// frame's header says the line system and compression family. Returns the
// stereo samples written; 0 (the frame untouched) for a rate other than 48
// or 44.1 kHz, a count outside what one frame of the system carries, or a
// pair the frame has no channel for.
std::size_t InsertAudio(std::uint8_t* frame, std::size_t length, const std::int16_t* samples, int count,
                        int rate, int pair);

// The least and the most stereo samples one frame of the 525- or the
// 625-line system carries per channel at `rate` (48, 44.1 or 32 kHz); false
// for another rate.
bool SamplesPerFrame(bool is525, int rate, int* least, int* most);

}  // namespace qd::dv
