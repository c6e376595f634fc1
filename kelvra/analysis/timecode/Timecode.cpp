/*
 * Turns signed frame counts into packed time codes and packed codes into text. Both encoders split
 * the magnitude of the count into fields, let Pack place them and set the sign bit last.
 * EncodeTimecodeForRate picks the encoder from a rate code such as TimecodeRateFromFps returns.
 * Nothing is kept between calls.
 */
#include "analysis/timecode/Timecode.h"

#include <cstdlib>

namespace qd::timecode {

namespace {

std::uint32_t Bcd(std::uint32_t v) { return (v / 10) << 4 | (v % 10); }

// Frames, seconds, minutes and hours packed; fields too large for their bits
// are held at the largest value the layout can carry, so they never spill into
// the flags: hours at 79, frames at 69 (stored as 39 with the +30 flag).
std::uint32_t Pack(std::uint32_t frames, std::uint32_t seconds, std::uint32_t minutes, std::uint32_t hours) {
  // The tens of hours have three bits, so 80 would set bit 31, the negative flag.
  if (hours > 79) hours = 79;
  std::uint32_t flags = 0;
  if (frames > 69) frames = 69;
  // The tens of frames have two bits: 30 to 39 fit unchanged, while 49 is stored as 19 plus the
  // flag.
  if (frames >= 40) {
    frames -= 30;
    flags = kPlus30;
  }
  return Bcd(frames) | flags | Bcd(seconds) << 8 | Bcd(minutes) << 16 | Bcd(hours) << 24;
}

std::uint32_t Magnitude(std::int32_t frames) {
  // Unsigned negation is defined even for the smallest 32-bit value, where signed negation would
  // overflow.
  return frames < 0 ? 0u - static_cast<std::uint32_t>(frames) : static_cast<std::uint32_t>(frames);
}

}  // namespace

std::uint32_t EncodeTimecode(std::int32_t frames, std::uint32_t rate) {
  if (rate == 0) return 0;
  const std::uint32_t a = Magnitude(frames);
  const std::uint32_t s = a / rate;
  std::uint32_t packed = Pack(a % rate, s % 60, (s / 60) % 60, s / 3600);
  if (frames < 0) packed |= kNegative;
  return packed;
}

std::uint32_t EncodeDropFrameTimecode(std::int32_t frames, bool pairs) {
  const std::uint32_t a = Magnitude(frames);
  const std::uint32_t c = pairs ? a / 2 : a;
  const std::uint32_t hours = c / 107892;
  const std::uint32_t r = c % 107892;
  const std::uint32_t tens = r / 17982;
  const std::uint32_t block = r % 17982;
  // Puts the skipped labels back: the first minute of a ten-minute block has 1800 frames, the
  // other nine 1798 each. Block 1800 gives 1800 + 2 * (1798 / 1798) = 1802, so minute 1, frame 2.
  // Below 2 the unsigned subtraction would wrap.
  const std::uint32_t m = block < 2 ? block : block + 2 * ((block - 2) / 1798);
  const std::uint32_t minutes = tens * 10 + m / 1800;
  const std::uint32_t seconds = (m % 1800) / 30;
  std::uint32_t frame = m % 30;
  std::uint32_t flags = kDropFrame;
  if (pairs) {
    frame = 2 * frame + a % 2;
    // Exactly 30 still fits unflagged; 59 becomes 29 with the flag. Pack then gets less than 40
    // and adds no second flag.
    if (frame > 30) {
      frame -= 30;
      flags |= kPlus30;
    }
  }
  std::uint32_t packed = Pack(frame, seconds, minutes, hours) | flags;
  if (frames < 0) packed |= kNegative;
  return packed;
}

std::uint32_t EncodeTimecodeForRate(std::int32_t frames, std::uint32_t rateCode) {
  switch (rateCode) {
    case 0:
      return EncodeTimecode(frames, 25);
    case 1:
      return EncodeDropFrameTimecode(frames, false);
    case 2:
    case 6:
      return EncodeTimecode(frames, 30);
    case 3:
      return EncodeTimecode(frames, 24);
    case 4:
      return EncodeTimecode(frames, 100);
    case 5:
      return EncodeDropFrameTimecode(frames, true);
    case 7:
      return EncodeTimecode(frames, 48);
    case 8:
      return EncodeTimecode(frames, 50);
    default:
      return 0;
  }
}

std::uint32_t TimecodeRateFromFps(double fps) {
  struct Band {
    double low, high;
    std::uint32_t code;
  };
  static constexpr Band kBands[] = {{23.9, 24.1, 3}, {24.9, 25.1, 0}, {29.95, 29.98, 1}, {29.99, 30.01, 2},
                                    {47.9, 48.2, 7}, {49.9, 50.1, 8}, {59.93, 59.95, 5}, {99.9, 100.1, 4}};
  for (const Band& b : kBands)
    if (fps > b.low && fps < b.high) return b.code;
  // Rates outside the open bands fall back to a count of 30: 12 gives 2, 60 gives 6.
  return fps < 30 ? 2 : 6;
}

void FormatTimecode(char* out, std::int32_t packed, char separator, char lastSeparator) {
  const std::uint32_t t = static_cast<std::uint32_t>(packed);
  char* p = out;
  if (t & kNegative) *p++ = '-';
  auto two = [&p](std::uint32_t tens, std::uint32_t units) {
    *p++ = static_cast<char>('0' + tens % 10);
    *p++ = static_cast<char>('0' + units % 10);
  };
  two((t >> 28) & 7, (t >> 24) & 15);
  *p++ = separator;
  two((t >> 20) & 7, (t >> 16) & 15);
  *p++ = separator;
  two((t >> 12) & 7, (t >> 8) & 15);
  *p++ = separator == ':' ? lastSeparator : separator;
  std::uint32_t frameTens = (t >> 4) & 3;
  // Reverses the packing: a stored 19 has tens 1 + 3, shown as 49.
  if (t & kPlus30) frameTens += 3;
  two(frameTens, t & 15);
  *p = 0;
}

}  // namespace qd::timecode
