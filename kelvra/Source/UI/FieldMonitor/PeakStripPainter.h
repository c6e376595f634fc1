#pragma once

#include <cstdint>
#include <vector>

#include "Source/UI/FieldMonitor/PeakStripMark.h"
#include "model/ClipAudioHistory.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::mezzanine {

// The audio peak strip's arithmetic, apart from its window so that it can be
// checked and timed on its own: the columns that span the strip, where a time
// falls in them, where an alert or comment marker lies, and the two textures
// (the peaks as 8-bit alpha, the alerts as 32-bit ARGB). Every write stays
// inside the 1024 x 44 textures, whatever the history or the marks say.
class PeakStripPainter {
 public:
  static constexpr std::int32_t kTextureWidth = 1024;
  static constexpr std::int32_t kTextureHeight = 44;
  // Columns of a clip being recorded or analysed (the recent history's last
  // 629 entries), and of a clip without history.
  static constexpr std::int32_t kLiveColumns = 629;
  static constexpr std::int32_t kFirstRecentEntry = 1024 - kLiveColumns;
  // NTSC: the frame duration used while none is known.
  static constexpr std::int64_t kNtscFrameTicks = 8475667200;
  static constexpr std::int64_t kTicksPerSecond = yulmediatypes::kTicksPerSecond;
  // Lanes on each side of the middle row.
  static constexpr std::int32_t kLanesPerHalf = 4;

  // What places a time in the strip.
  struct Timeline {
    std::int64_t endTime = 0;        // the time at the right edge (ticks)
    std::int64_t frameDuration = 0;  // ticks per frame; not positive: NTSC
    bool live = false;               // the clip is being recorded or analysed
    float columns = kLiveColumns;    // W
  };

  // How an alert type is shown: its colour, lane (-1: never shown) and half
  // (1 above the middle, 2 below).
  struct AlertStyle {
    std::uint32_t colour;
    std::int32_t lane;
    std::int32_t half;
  };
  static AlertStyle StyleOf(std::uint32_t type);

  // W: 629 while live or without history, else the history's entries (at
  // most 1,024).
  static float ColumnCount(bool live, const kelvra::ui::ClipAudioHistory& history);

  // The fraction of the strip's width at which `seconds` lies. Without an end
  // time it is 0. While live, the newest 64 frames take a column each and each
  // older group of 64 columns covers twice the frames of the next newer one;
  // times past the live end give 1 and times older than the groups give
  // negative fractions.
  static double TimeToFraction(double seconds, const Timeline& timeline);

  // Columns of a mark (its start and duration; an invalid duration, -1, runs
  // to the end time): at least 3 wide, never past column W. While a marker is
  // dragged, marks in the grabbed column move by `dragOffset` columns.
  static void LayoutMark(PeakStripMark& mark, const Timeline& timeline, std::int32_t grabbedColumn = -1,
                         std::int32_t dragOffset = 0);
  // Colour and rows of a mark from its type's lane, around the middle of a
  // window `windowHeight` pixels high (at most the texture's 44 rows).
  static void PlaceMarkLane(PeakStripMark& mark, float windowHeight, float laneHeight);

  // The row a peak byte reaches from the middle: positive above, negative
  // below.
  static std::int32_t PeakRows(std::int8_t value);

  // The peak texture's columns 0 .. W-1 (`pixels` is its top-left byte,
  // `pitch` bytes a row): the upper half from channel 1's maxima, the lower
  // half from channel 2's minima; all transparent without entries.
  static void PaintPeaks(const kelvra::ui::ClipAudioHistory& history, bool live, std::uint8_t* pixels,
                         std::int32_t pitch);
  // The alert texture's columns 0 .. W-1 (ARGB words): transparent, then each
  // mark of each list in its colour, clipped to W columns and 44 rows.
  static void PaintAlerts(const std::vector<const std::vector<PeakStripMark>*>& lists, float columns,
                          std::uint8_t* pixels, std::int32_t pitch);
};

}  // namespace kelvra::mezzanine
