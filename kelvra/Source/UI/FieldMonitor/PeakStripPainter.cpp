/*
 * Turns clip time and audio history into the pixels of the peak strip. A mark passes through
 * LayoutMark for its columns and PlaceMarkLane for its rows and colour before PaintAlerts can fill
 * its rectangle; PaintPeaks draws the history separately. The two textures line up only if the
 * timeline's column count is the one ColumnCount gives for the same history and live state. The
 * functions keep no state between calls.
 */
#include "Source/UI/FieldMonitor/PeakStripPainter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvra::mezzanine {

namespace {

// The position in this table is the alert type, so entries must not be moved. Some lines hold two
// entries: the comment marker is type 12 and dropped frames are type 13.
constexpr PeakStripPainter::AlertStyle kStyles[] = {
    {0xE0FFFFFF, 0, 2},                        // video too low
    {0xE0FFFFFF, 0, 1},                        // video too high
    {0xFFFF0000, 2, 1},                        // audio clipping, channel 1
    {0xFFFF0000, 2, 2},                        // audio clipping, channel 2
    {0x9F006FFF, -1, 0},                       // low volume: not shown
    {0x9F006FFF, -1, 0}, {0xFFFFFF00, 1, 1},   // loud noise, channel 1
    {0xFFFFFF00, 1, 2},                        // loud noise, channel 2
    {0x9F00CFFF, -1, 0},                       // humming: not shown
    {0x9F00CFFF, -1, 0}, {0x9F00FFFF, -1, 0},  // no signal: not shown
    {0x9F00FFFF, -1, 0}, {0xFFFF00FF, 3, 1},   // comment marker
    {0xFFFF8000, 3, 2},                        // frames dropped
};

// Casting a double that does not fit into an int is undefined in C++, so the ends are capped
// first. The negated comparison also catches a value that is not a number, which becomes
// INT32_MIN.
std::int32_t Trunc(double value) {
  if (!(value > -2147483648.0)) return INT32_MIN;
  if (!(value < 2147483647.0)) return INT32_MAX;
  return static_cast<std::int32_t>(value);
}

}  // namespace

PeakStripPainter::AlertStyle PeakStripPainter::StyleOf(std::uint32_t type) {
  if (type < std::size(kStyles)) return kStyles[type];
  return {0, -1, 0};
}

float PeakStripPainter::ColumnCount(bool live, const kelvra::ui::ClipAudioHistory& history) {
  if (live) return kLiveColumns;
  const std::uint32_t n = std::min<std::uint32_t>(history.EntriesInUse(), kTextureWidth);
  // An empty history still gets 629 columns, so W is never 0; PaintPeaks clears the same 629 in
  // that case.
  return n == 0 ? kLiveColumns : static_cast<float>(n);
}

double PeakStripPainter::TimeToFraction(double seconds, const Timeline& timeline) {
  const double end = static_cast<double>(timeline.endTime) / static_cast<double>(kTicksPerSecond);
  if (!timeline.live) return timeline.endTime == 0 ? 0.0 : seconds / end;
  if (end < seconds) return 1.0;
  const std::int64_t frameTicks = timeline.frameDuration > 0 ? timeline.frameDuration : kNtscFrameTicks;
  const double fps = static_cast<double>(kTicksPerSecond) / static_cast<double>(frameTicks);
  // The age of the time in whole frames, counted back from the live end; it cannot be negative
  // after the test above.
  const double frames = std::nearbyint((end - seconds) * fps);
  const double columns = timeline.columns > 0 ? timeline.columns : kLiveColumns;
  // Far beyond the oldest group: left of the strip.
  if (frames >= 64.0 * (std::ldexp(1.0, 40) - 1)) return -1.0;
  const auto f = static_cast<std::int64_t>(frames);
  std::int32_t k = 0;
  while (f >= 64 * ((std::int64_t{2} << k) - 1)) ++k;
  // Finds group k, then the column within it, where 2^k frames share a column. At 63 frames k is 0
  // and the column is 629 - 63 = 566; at 64 frames k is 1 and it is 629 - 64 - 0 = 565; at 192
  // frames k is 2 and it is 501. The limit above keeps k below 40, so the shifts fit in 64 bits.
  const std::int64_t column =
      kLiveColumns - 64 * k - (f - 64 * ((std::int64_t{1} << k) - 1)) / (std::int64_t{1} << k);
  return static_cast<double>(column) / columns;
}

void PeakStripPainter::LayoutMark(PeakStripMark& mark, const Timeline& timeline, std::int32_t grabbedColumn,
                                  std::int32_t dragOffset) {
  // The real length is stored in the mark, so a later call with a newer end time does not stretch
  // it again.
  if (mark.duration == -1) mark.duration = timeline.endTime - mark.start;
  const double ticks = static_cast<double>(kTicksPerSecond);
  const double a = TimeToFraction(static_cast<double>(mark.start) / ticks, timeline);
  // For an open mark, 629.0 is a fraction far beyond the right edge; the width cap below then cuts
  // the mark off at W.
  const double b =
      mark.open ? 629.0 : TimeToFraction(static_cast<double>(mark.start + mark.duration) / ticks, timeline);
  const double w = timeline.columns;
  const std::int32_t last = Trunc(w);
  mark.x = std::clamp(Trunc(a * w + 0.5), 0, last);
  std::int32_t width = Trunc((b - a) * w + 0.5);
  // The minimum comes before the cap, so the edge wins: with W = 629, a short mark at column 628
  // is 1 wide, not 3.
  if (width < 3) width = 3;
  if (width > Trunc(w - mark.x)) width = Trunc(w - mark.x);
  mark.width = width;
  // The default grabbed column of -1 matches no mark, as x has been clamped to 0 or more.
  if (dragOffset != 0 && mark.x == grabbedColumn) mark.x = std::clamp(mark.x + dragOffset, 0, last);
}

void PeakStripPainter::PlaceMarkLane(PeakStripMark& mark, float windowHeight, float laneHeight) {
  const AlertStyle style = StyleOf(mark.type);
  mark.colour = style.colour;
  mark.height = Trunc(laneHeight);
  // Rows come from the texture's 44, so a taller window keeps its lanes.
  const std::int32_t mid = std::clamp(Trunc(windowHeight), 0, kTextureHeight) / 2;
  // A hidden type's lane of -1 counts as 0 here, so its mark still gets rows; hiding it is not
  // done in this step.
  const std::int32_t lane = std::max(style.lane, 0);
  if (style.half == 2)
    mark.y = mid + Trunc(lane * laneHeight);
  else
    mark.y = mid - Trunc((lane + 1) * laneHeight);
}

std::int32_t PeakStripPainter::PeakRows(std::int8_t value) {
  const std::int32_t v = value;
  // The scale flattens towards full level so quiet peaks stay visible.
  return ((v - 2) * (kTextureHeight - 128) / 125 + 128) * v >> 8;
}

void PeakStripPainter::PaintPeaks(const kelvra::ui::ClipAudioHistory& history, bool live,
                                  std::uint8_t* pixels, std::int32_t pitch) {
  constexpr std::int32_t m = kTextureHeight / 2;
  std::int32_t entries = 0;
  const std::uint8_t* source = history.Bytes();
  if (live) {
    entries = kLiveColumns;
    // An entry is 4 bytes, so this skips 1024 entries and then 395 more, leaving the last 629 of
    // the second 1024.
    source += 4 * kFirstRecentEntry + 4096;
  } else {
    entries = static_cast<std::int32_t>(std::min<std::uint32_t>(history.EntriesInUse(), kTextureWidth));
  }
  if (entries == 0) {
    for (std::int32_t row = 0; row < kTextureHeight; ++row)
      std::memset(pixels + row * pitch, 0, kLiveColumns);
    return;
  }
  std::uint8_t column[kTextureHeight];
  for (std::int32_t i = 0; i < entries; ++i) {
    // The caps are needed because PeakRows can exceed half the strip: a byte of 100 gives 24 rows,
    // while a half has 22.
    const std::int32_t top = std::min(PeakRows(static_cast<std::int8_t>(source[4 * i])), m);
    const std::int32_t bottom = std::max(PeakRows(static_cast<std::int8_t>(source[4 * i + 3])), 1 - m);
    // Rows above the peak, one faint row at its edge, the body, then empty
    // rows below; a peak that ends above the middle leaves no body.
    const std::int32_t above = std::clamp(m - top - 1, 0, kTextureHeight);
    // With top 10 and bottom -10, rows 0 to 10 are empty, row 11 is faint, rows 12 to 30 are solid
    // and the rest is empty.
    const std::int32_t body = std::max(top - 1 - bottom, 0);
    std::int32_t row = 0;
    for (; row < above; ++row) column[row] = 0;
    if (row < kTextureHeight) column[row++] = 16;
    for (std::int32_t n = 0; n < body && row < kTextureHeight; ++n) column[row++] = 255;
    for (; row < kTextureHeight; ++row) column[row] = 0;
    for (row = 0; row < kTextureHeight; ++row) pixels[row * pitch + i] = column[row];
  }
}

void PeakStripPainter::PaintAlerts(const std::vector<const std::vector<PeakStripMark>*>& lists, float columns,
                                   std::uint8_t* pixels, std::int32_t pitch) {
  const std::int32_t width = std::clamp(Trunc(columns), 0, kTextureWidth);
  for (std::int32_t row = 0; row < kTextureHeight; ++row) std::memset(pixels + row * pitch, 0, 4 * width);
  for (const std::vector<PeakStripMark>* list : lists) {
    if (list == nullptr) continue;
    for (const PeakStripMark& mark : *list) {
      const std::int32_t x0 = std::max(mark.x, 0);
      // The sum is made in 64 bits, as x plus width could overflow 32.
      const std::int32_t x1 = std::min<std::int64_t>(std::int64_t{mark.x} + mark.width, width);
      const std::int32_t y0 = std::max(mark.y, 0);
      const std::int32_t y1 = std::min<std::int64_t>(std::int64_t{mark.y} + mark.height, kTextureHeight);
      for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x) std::memcpy(pixels + y * pitch + 4 * x, &mark.colour, 4);
    }
  }
}

}  // namespace kelvra::mezzanine
