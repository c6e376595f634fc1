#include "capture/ctrl/Timecode.h"

namespace qd::ctrl {

namespace {

struct Digits {
  std::int32_t frames, seconds, minutes, hours;
};

Digits Decode(std::uint32_t tc) {
  Digits d;
  d.frames = static_cast<std::int32_t>((tc & 0xF) + ((tc >> 4) & 0x3) * 10 + ((tc & 0x80) ? 30 : 0));
  d.seconds = static_cast<std::int32_t>(((tc >> 8) & 0xF) + ((tc >> 12) & 0x7) * 10);
  d.minutes = static_cast<std::int32_t>(((tc >> 16) & 0xF) + ((tc >> 20) & 0x7) * 10);
  d.hours = static_cast<std::int32_t>(((tc >> 24) & 0xF) + ((tc >> 28) & 0x3) * 10);
  return d;
}

std::int32_t Signed(std::uint32_t tc, std::int32_t frames) { return (tc & 0x80000000u) ? -frames : frames; }

std::int32_t PlainCount(std::uint32_t tc, std::int32_t fps) {
  const Digits d = Decode(tc);
  return Signed(tc, d.frames + d.seconds * fps + d.minutes * 60 * fps + d.hours * 3600 * fps);
}

// Two frame numbers are skipped every minute except each tenth, at 30 and at
// 60 frames per second alike.
std::int32_t DropFrameCount(std::uint32_t tc, std::int32_t fps) {
  const Digits d = Decode(tc);
  const std::int32_t m = d.minutes;
  const std::int32_t h = d.hours;
  return Signed(tc, d.frames + d.seconds * fps + m * 60 * fps + h * 3600 * fps - 2 * (m - m / 10) - 108 * h);
}

}  // namespace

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

}  // namespace qd::ctrl
