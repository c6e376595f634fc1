#include "capture/ctrl/Timecode.h"

#include <cmath>

namespace qd::ctrl {

namespace {

// ---------------------------------------------------------------------------
// Reading

struct Digits {
  std::int32_t frames, seconds, minutes, hours;
};

Digits Decode(std::uint32_t tc) {
  Digits d;
  d.frames =
      static_cast<std::int32_t>((tc & 0xF) + ((tc >> 4) & 0x3) * 10 + ((tc & kTimecodePlus30) ? 30 : 0));
  d.seconds = static_cast<std::int32_t>(((tc >> 8) & 0xF) + ((tc >> 12) & 0x7) * 10);
  d.minutes = static_cast<std::int32_t>(((tc >> 16) & 0xF) + ((tc >> 20) & 0x7) * 10);
  d.hours = static_cast<std::int32_t>(((tc >> 24) & 0xF) + ((tc >> 28) & 0x3) * 10);
  return d;
}

std::int32_t Signed(std::uint32_t tc, std::int32_t frames) {
  return (tc & kTimecodeNegative) ? -frames : frames;
}

std::int32_t PlainCount(std::uint32_t tc, std::int32_t fps) {
  const Digits d = Decode(tc);
  return Signed(tc, d.frames + d.seconds * fps + d.minutes * 60 * fps + d.hours * 3600 * fps);
}

// Drop-frame counting leaves out the first labels of every minute but each
// tenth: two at 30 frames a second, four at 60 (the 59.94 labels go up in
// pairs, as EncodeDropFrameTimecode writes them). So ten minutes are 17982
// frames at 29.97 and 35964 at 59.94.
std::int32_t DropFrameCount(std::uint32_t tc, std::int32_t fps) {
  const Digits d = Decode(tc);
  const std::int32_t dropped = fps / 15;
  const std::int32_t m = d.minutes;
  const std::int32_t h = d.hours;
  return Signed(tc, d.frames + d.seconds * fps + m * 60 * fps + h * 3600 * fps - dropped * (m - m / 10) -
                        54 * dropped * h);
}

// ---------------------------------------------------------------------------
// Writing

std::uint32_t Bcd(std::uint32_t v) { return (v / 10) << 4 | (v % 10); }

// Frames, seconds, minutes and hours packed. Fields too large for their bits
// are held at the largest value the layout can carry, so they never spill
// into the flags: hours at 39 (two bits of tens are read back), frames at 69
// (stored as 39 with the +30 flag).
std::uint32_t Pack(std::uint32_t frames, std::uint32_t seconds, std::uint32_t minutes, std::uint32_t hours) {
  if (hours > 39) hours = 39;
  std::uint32_t flags = 0;
  if (frames > 69) frames = 69;
  if (frames >= 40) {
    frames -= 30;
    flags = kTimecodePlus30;
  }
  return Bcd(frames) | flags | Bcd(seconds) << 8 | Bcd(minutes) << 16 | Bcd(hours) << 24;
}

std::uint32_t Magnitude(std::int32_t frames) {
  return frames < 0 ? 0u - static_cast<std::uint32_t>(frames) : static_cast<std::uint32_t>(frames);
}

}  // namespace

std::uint32_t TimecodeRateFromFps(double fps) {
  struct Entry {
    double fps;
    std::uint32_t code;
  };
  static constexpr Entry kRates[] = {
      {25.0, kRate25},   {29.97, kRate2997}, {30.0, kRate30}, {23.976, kRate24}, {24.0, kRate24},
      {100.0, kRate100}, {59.94, kRate5994}, {60.0, kRate60}, {48.0, kRate48},   {50.0, kRate50}};
  // The nearest rate wins: 29.97 and 30 (like 59.94 and 60) lie closer to
  // each other than the tolerance. Distances are compared in thousandths, so
  // a rate given to a tenth (24.1, 60.1) is exactly 0.1 away and matches no
  // rate on either side.
  const Entry* best = nullptr;
  double bestDistance = 0;
  for (const Entry& e : kRates) {
    const double distance = std::fabs(fps - e.fps);
    if (std::llround(distance * 1000.0) < 100 && (best == nullptr || distance < bestDistance)) {
      best = &e;
      bestDistance = distance;
    }
  }
  if (best != nullptr) return best->code;
  return fps < 30.0 ? kRate30 : kRate60;
}

void TimecodeToFrameCount(std::uint32_t timecode, std::uint32_t rateCode, std::int32_t* frames) {
  const bool flagged = (timecode & kTimecodeDropFrame) != 0;
  switch (rateCode) {
    case kRate25:
      *frames = PlainCount(timecode, 25);
      break;
    case kRate2997:
      *frames = DropFrameCount(timecode, 30);
      break;
    case kRate30:
      *frames = flagged ? DropFrameCount(timecode, 30) : PlainCount(timecode, 30);
      break;
    case kRate24:
      *frames = PlainCount(timecode, 24);
      break;
    case kRate100:
      *frames = PlainCount(timecode, 100);
      break;
    case kRate5994:
      *frames = DropFrameCount(timecode, 60);
      break;
    case kRate60:
      *frames = flagged ? DropFrameCount(timecode, 60) : PlainCount(timecode, 60);
      break;
    case kRate48:
      *frames = PlainCount(timecode, 48);
      break;
    case kRate50:
      *frames = PlainCount(timecode, 50);
      break;
    default:
      break;
  }
}

std::int32_t TimecodeToFrameCountAtRate(std::uint32_t timecode, std::uint32_t fps) {
  if ((fps == 30 || fps == 60) && (timecode & kTimecodeDropFrame))
    return DecodeDvTimecode(timecode, fps == 60);
  return PlainCount(timecode, static_cast<std::int32_t>(fps));
}

std::int32_t DecodeDvTimecode(std::uint32_t timecode, bool sixty) {
  return DropFrameCount(timecode, sixty ? 60 : 30);
}

std::uint32_t EncodeTimecode(std::int32_t frames, std::uint32_t rate) {
  if (rate == 0) return 0;
  const std::uint32_t a = Magnitude(frames);
  const std::uint32_t s = a / rate;
  std::uint32_t packed = Pack(a % rate, s % 60, (s / 60) % 60, s / 3600);
  if (frames < 0) packed |= kTimecodeNegative;
  return packed;
}

std::uint32_t EncodeDropFrameTimecode(std::int32_t frames, bool pairs) {
  const std::uint32_t a = Magnitude(frames);
  const std::uint32_t c = pairs ? a / 2 : a;
  // 107892 frames in a drop-frame hour, 17982 in ten minutes, 1798 in every
  // minute after a block's first.
  const std::uint32_t hours = c / 107892;
  const std::uint32_t r = c % 107892;
  const std::uint32_t tens = r / 17982;
  const std::uint32_t block = r % 17982;
  const std::uint32_t m = block < 2 ? block : block + 2 * ((block - 2) / 1798);
  const std::uint32_t minutes = tens * 10 + m / 1800;
  const std::uint32_t seconds = (m % 1800) / 30;
  std::uint32_t frame = m % 30;
  std::uint32_t flags = kTimecodeDropFrame;
  if (pairs) {
    frame = 2 * frame + a % 2;
    if (frame > 30) {
      frame -= 30;
      flags |= kTimecodePlus30;
    }
  }
  std::uint32_t packed = Pack(frame, seconds, minutes, hours) | flags;
  if (frames < 0) packed |= kTimecodeNegative;
  return packed;
}

std::uint32_t EncodeTimecodeForRate(std::int32_t frames, std::uint32_t rateCode) {
  switch (rateCode) {
    case kRate25:
      return EncodeTimecode(frames, 25);
    case kRate2997:
      return EncodeDropFrameTimecode(frames, false);
    case kRate30:
    case kRate60:
      return EncodeTimecode(frames, 30);
    case kRate24:
      return EncodeTimecode(frames, 24);
    case kRate100:
      return EncodeTimecode(frames, 100);
    case kRate5994:
      return EncodeDropFrameTimecode(frames, true);
    case kRate48:
      return EncodeTimecode(frames, 48);
    case kRate50:
      return EncodeTimecode(frames, 50);
    default:
      return 0;
  }
}

void FormatTimecode(char* out, std::int32_t packed, char separator, char lastSeparator) {
  const std::uint32_t t = static_cast<std::uint32_t>(packed);
  char* p = out;
  if (t & kTimecodeNegative) *p++ = '-';
  auto two = [&p](std::uint32_t tens, std::uint32_t units) {
    *p++ = static_cast<char>('0' + tens % 10);
    *p++ = static_cast<char>('0' + units % 10);
  };
  two((t >> 28) & 3, (t >> 24) & 15);
  *p++ = separator;
  two((t >> 20) & 7, (t >> 16) & 15);
  *p++ = separator;
  two((t >> 12) & 7, (t >> 8) & 15);
  *p++ = separator == ':' ? lastSeparator : separator;
  std::uint32_t frameTens = (t >> 4) & 3;
  if (t & kTimecodePlus30) frameTens += 3;
  two(frameTens, t & 15);
  *p = 0;
}

}  // namespace qd::ctrl
