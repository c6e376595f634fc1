#pragma once

#include <cstdint>
#include <vector>

namespace qd::audio {

inline constexpr int kFilterTaps = 32;

// The Kaiser window of shape 16 at x in [-1, 1]: I0(16 sqrt(1 - x^2)), not
// normalised by I0(16).
double KaiserWindow(double x);

// A table of `phases` rows of 32 windowed-sinc taps for converting
// `sourceRate` to `deviceRate`; row p interpolates at fraction p / phases past
// the tap centre. Each row sums to 1.
std::vector<float> BuildPolyphaseFilter(std::uint32_t deviceRate, std::uint32_t sourceRate,
                                        std::uint32_t phases);

}  // namespace qd::audio
