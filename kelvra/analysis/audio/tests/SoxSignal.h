#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra::test {

// Interleaved stereo float frames at 48000 Hz made by sox's synth effect
// (e.g. "1 sine 1000 vol 0.5"), with a fixed random seed so noise repeats.
std::vector<float> SoxSynth(const std::string& synthArguments);

// Frames of `a` and `b` added sample by sample; the shorter one is padded
// with silence.
std::vector<float> Mix(const std::vector<float>& a, const std::vector<float>& b);

// `pieces` one after the other.
std::vector<float> Join(const std::vector<std::vector<float>>& pieces);

inline std::size_t Frames(const std::vector<float>& stereo) { return stereo.size() / 2; }

}  // namespace kelvra::test
