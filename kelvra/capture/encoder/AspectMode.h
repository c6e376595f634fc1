#pragma once

#include <cstddef>
#include <cstdint>

namespace trovan::encoder {

// Sets the aspect-ratio signalling of a DV frame of `bytes` bytes: the
// display-select (DISP) and broadcast-system (BCSYS) fields of every VAUX
// source control pack, in every DIF sequence of every channel. Mode 0 is 4:3
// standard definition, 1 and 3 letterbox, 2 16:9, 4 a 14:9 letterbox; the
// values depend on the frame's line system (its header's 625-line bit). 0,
// or -1 for a mode above 4 or a frame shorter than one sequence.
std::int32_t SetAspectMode(std::uint8_t* frame, std::size_t bytes, std::int32_t mode);

}  // namespace trovan::encoder
