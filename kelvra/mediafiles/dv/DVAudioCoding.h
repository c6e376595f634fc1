#pragma once

#include <cstdint>

// How DV frames carry sound, shared by the program's DV code and the AVI
// importer plug-in (which includes this header alone, with nothing to link):
// the audio shuffle of IEC 61834-2 and the 12-bit nonlinear code.
namespace qd::dv {

// Where sample j of audio block b (0 to 8) of DIF sequence s lands among a
// channel's samples, with n sequences a channel (5 on the 525-line system,
// 6 on the 625-line one).
constexpr int ShuffledSample(int n, int s, int b, int j) {
  const int p =
      n == 5 ? ((3 * s + 10 * (b / 3)) % 15) + 15 * (b % 3) : ((3 * s + 13 * (b / 3)) % 18) + 18 * (b % 3);
  return p + 9 * n * j;
}

// The 16-bit value of a 12-bit nonlinear audio code (0x8000 for the error code).
constexpr std::int16_t ExpandTwelveBitSample(int code) {
  if (code == 0x800) return static_cast<std::int16_t>(0x8000);
  if (code > 0x800) code -= 4096;
  const int e = (code >> 8) & 15;
  int value = code;
  if (e >= 2 && e <= 7) {
    value = (code - ((e - 1) << 8)) * (1 << (e - 1));
  } else if (e >= 8 && e <= 13) {
    value = ((((14 - e) << 8) + code + 1) * (1 << (14 - e))) - 1;
  }
  return static_cast<std::int16_t>(value);
}

}  // namespace qd::dv
