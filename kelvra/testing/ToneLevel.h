#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The level of a sine tone in decoded sound, for judging a recording's sound
// against what was sent.
namespace kelvra::testkit {

// The tone's level in dB of full scale (a full-scale sine is 0 dB), from the
// RMS of one channel of interleaved 16-bit samples, the first `skip` stereo
// samples left out; -200 without samples.
double ToneLevelDb(const std::vector<std::int16_t>& samples, int channel, int channels, std::size_t skip = 0);

}  // namespace kelvra::testkit
