#include <gtest/gtest.h>

#include <string>

#include "yulmediatypes/Pulldown.h"

namespace {

using namespace yulmediatypes;

// The video frames of 2:3 pulldown, by the film frame each field shows:
// "AABBBCCDDD" repeating, two fields a video frame.
char FieldFilm(std::int64_t field) { return "AABBBCCDDD"[((field % 10) + 10) % 10]; }

TEST(Pulldown, EveryCadenceFindsEachFilmFrameWhole) {
  const TickTime video = kFrameRate_VideoNTSC.GetTicksPerFrame();
  const TickTime film = video * 5 / 4;
  ASSERT_EQ(film, kFrameRate_23976.GetTicksPerFrame());
  for (int c = kPulldownCadence_AA; c <= static_cast<int>(kPulldownCadence_DD); ++c) {
    SCOPED_TRACE("cadence " + std::to_string(c));
    const std::int64_t phase = c - kPulldownCadence_AA;
    // The film frames the clip holds whole, in order, by the pattern's
    // letters with a group count: what the map must walk through.
    std::string seen;
    std::int64_t lastFrame = -1;
    for (std::int64_t n = 0; n < 40; ++n) {
      bool split = true;
      const TickTime t = MapPulldownFrameTo2997Frame(n * film + film / 2, kFrameRate_VideoNTSC,
                                                     static_cast<PulldownCadence>(c), &split);
      ASSERT_EQ(t % video, 0);
      const std::int64_t v = t / video;
      ASSERT_GT(v, lastFrame) << "film frame " << n;
      lastFrame = v;
      // The frame's two fields, counted on the pattern from the clip's start.
      const std::int64_t f0 = 2 * (v + phase), f1 = f0 + 1;
      if (split) {
        ASSERT_GE(v, 1) << "the other field lies before the clip";
        EXPECT_EQ(FieldFilm(f0 - 1), FieldFilm(f0)) << "film frame " << n;
        EXPECT_NE(FieldFilm(f0), FieldFilm(f1));
      } else {
        EXPECT_EQ(FieldFilm(f0), FieldFilm(f1)) << "film frame " << n;
      }
      seen += FieldFilm(f0);
    }
    // No film frame is skipped or shown twice.
    const std::string letters = "ABCD";
    const std::size_t start = letters.find(seen[0]);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], letters[(start + i) % 4]) << i;
    // The first film frame is the first whose fields are all in the clip.
    const char firstWhole[] = {'A', 'B', 'C', 'D', 'D'};
    EXPECT_EQ(seen[0], firstWhole[phase]);
  }
}

TEST(Pulldown, FilmTimesFloorAndNoCadenceLeavesTimeAlone) {
  const TickTime video = kFrameRate_VideoNTSC.GetTicksPerFrame();
  const TickTime film = kFrameRate_23976.GetTicksPerFrame();
  bool split = true;
  // Clip starting on AA: A0 B0 C0 D0 A1 lie in frames 0 1 3 4 5.
  struct Case {
    TickTime time;
    std::int64_t frame;
    bool split;
  };
  const Case cases[] = {{0, 0, false},         {film - 1, 0, false},  {film, 1, false},
                        {2 * film, 3, true},   {3 * film, 4, false},  {4 * film, 5, false},
                        {-1, -1, false},       {-2 * film, -2, true}, {-film, -1, false},
                        {-film - 1, -2, true}, {-4 * film, -5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(MapPulldownFrameTo2997Frame(c.time, kFrameRate_VideoNTSC, kPulldownCadence_AA, &split),
              c.frame * video);
    EXPECT_EQ(split, c.split);
  }
  EXPECT_EQ(MapPulldownFrameTo2997Frame(12345, kFrameRate_VideoNTSC, kPulldownCadence_None, &split), 12345);
  EXPECT_FALSE(split);
  EXPECT_EQ(MapPulldownFrameTo2997Frame(12345, kFrameRate_Zero, kPulldownCadence_BB, &split), 12345);
  EXPECT_EQ(MapPulldownFrameTo2997Frame(2 * film, kFrameRate_VideoNTSC, kPulldownCadence_AA, nullptr),
            3 * video);
}

}  // namespace
