/*
 * Turns frame counts into packed BCD time codes and those into UTF-16 text. FrameRateToCode picks
 * the rate code that FrameCountToTimecode takes, and FormatTimecode prints the resulting word. The
 * functions share no state; what ties them together is the bit layout, with the sign in bit 31,
 * the extra 30 frames in bit 7 and drop-frame in bit 6.
 */
#include "capture/ctrl/TimecodeText.h"

#include <cmath>

namespace qd::ctrl {

std::uint32_t FrameRateToCode(double rate) {
  struct Entry {
    double rate;
    std::uint32_t code;
  };
  static const Entry kRates[] = {{25.0, 0},  {29.97, 1}, {30.0, 2}, {23.976, 3}, {24.0, 3},
                                 {100.0, 4}, {59.94, 5}, {60.0, 6}, {48.0, 7},   {50.0, 8}};
  // The nearest match: 29.97 and 30 (or 59.94 and 60) are closer to each
  // other than the tolerance.
  const Entry* best = nullptr;
  // For 29.98 both 29.97 and 30 are within reach, at 0.01 and 0.02, so code 1 wins. A rate of 15
  // matches no entry and falls through to 2.
  for (const Entry& e : kRates)
    if (std::fabs(rate - e.rate) < 0.1 &&
        (best == nullptr || std::fabs(rate - e.rate) < std::fabs(rate - best->rate)))
      best = &e;
  if (best != nullptr) return best->code;
  return rate < 30.0 ? 2 : 6;
}

namespace {

// Fits one byte for values from 0 to 99: 29 becomes 0x29.
std::uint32_t Bcd(std::int64_t value) { return static_cast<std::uint32_t>((value / 10) << 4 | (value % 10)); }

}  // namespace

std::uint32_t FrameCountToTimecode(std::int64_t frames, std::uint32_t rateCode) {
  std::int64_t fps;
  bool dropFrame = false;
  switch (rateCode) {
    case 0:
      fps = 25;
      break;
    case 1:
      fps = 30;
      dropFrame = true;
      break;
    case 2:
    case 6:
      fps = 30;
      break;
    case 3:
      fps = 24;
      break;
    case 4:
      fps = 100;
      break;
    case 5:
      fps = 60;
      dropFrame = true;
      break;
    case 7:
      fps = 48;
      break;
    case 8:
      fps = 50;
      break;
    default:
      // Zero frames at a plain rate also give 0, so the result alone does not reveal an unknown
      // code.
      return 0;
  }
  const bool negative = frames < 0;
  std::int64_t n = negative ? -frames : frames;
  if (dropFrame) {
    // Two frame numbers are skipped at the start of every minute but each
    // tenth, at 30 and at 60 frames per second alike.
    const std::int64_t perTen = 600 * fps - 18;
    const std::int64_t perMinute = 60 * fps - 2;
    const std::int64_t tens = n / perTen;
    const std::int64_t rest = n % perTen;
    // Adds the skipped labels back so that the plain divisions below work. At code 1, frame 1799
    // stays 1799 (00:00:59;29), 1800 becomes 1802 (00:01:00;02) and 17982 becomes 18000
    // (00:10:00;00).
    n += 18 * tens + (rest > 1 ? 2 * ((rest - 2) / perMinute) : 0);
  }
  std::int64_t frame = n % fps;
  const std::int64_t seconds = (n / fps) % 60;
  const std::int64_t minutes = (n / (fps * 60)) % 60;
  // Hours wrap to 0 at 40, because the tens field has only two bits.
  const std::int64_t hours = (n / (fps * 3600)) % 40;
  std::uint32_t tc = Bcd(hours) << 24 | Bcd(minutes) << 16 | Bcd(seconds) << 8;
  if (frame >= 40) {
    tc |= 0x80;
    frame -= 30;
  }
  // At 100 frames per second, frame 75 arrives here as 45 and is held at 39, which reads back as
  // 69.
  tc |= Bcd(frame > 39 ? 39 : frame);
  if (dropFrame) tc |= 0x40;
  if (negative) tc |= 0x80000000u;
  return tc;
}

void FormatTimecode(char16_t* text, std::uint32_t timecode, char16_t separator, char16_t last) {
  const std::uint32_t t = timecode & 0x3F7F7F3F;
  char16_t* p = text;
  if (timecode & 0x80000000u) *p++ = u'-';
  auto two = [&](std::uint32_t tens, std::uint32_t units) {
    *p++ = static_cast<char16_t>(u'0' + tens);
    *p++ = static_cast<char16_t>(u'0' + units);
  };
  two((t >> 28) & 0x3, (t >> 24) & 0xF);
  *p++ = separator;
  two((t >> 20) & 0x7, (t >> 16) & 0xF);
  *p++ = separator;
  two((t >> 12) & 0x7, (t >> 8) & 0xF);
  *p++ = separator == u':' ? last : separator;
  // A low byte of 0x95 has tens 1, plus 3 for the flag, and units 5, so it prints 45.
  two(((t >> 4) & 0x3) + ((timecode & 0x80) ? 3 : 0), t & 0xF);
  *p = 0;
}

}  // namespace qd::ctrl
