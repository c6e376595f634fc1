// Auto-Match's pairing of media files with timestamped placeholders: the
// match window's edges, and the refusal of every pairing that is not one
// file to one placeholder.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "shotlist/AutoMatch.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {
namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

ptime At(const std::string& clock) { return time_from_string("2026-03-14 " + clock); }

TEST(AutoMatch, TheWindowOfA65AndAHalfSecondClipFromTen) {
  const std::int64_t length = 65 * kSecond + kSecond / 2;
  const struct {
    const char* timestamp;
    bool in;
  } cases[] = {
      {"09:59:56", false}, {"09:59:56.500", true}, {"09:59:57", true},  {"10:00:30", true},
      {"10:01:08", true},  {"10:01:08.900", true}, {"10:01:09", false}, {"11:00:00", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsInMatchWindow(At(c.timestamp), At("10:00:00"), length), c.in) << c.timestamp;
  // A start with a fraction: the edges are its whole seconds.
  EXPECT_FALSE(IsInMatchWindow(At("09:59:56"), At("10:00:00.700"), length));
  EXPECT_TRUE(IsInMatchWindow(At("09:59:56.200"), At("10:00:00.700"), length));
  // No usable start matches nothing.
  EXPECT_FALSE(IsInMatchWindow(At("10:00:00"), ptime(boost::posix_time::not_a_date_time), length));
}

struct MatchCase {
  const char* what;
  std::vector<const char*> files;         // starts, each 60 s long ("" for no usable start)
  std::vector<const char*> placeholders;  // timestamps
  std::vector<std::pair<std::size_t, std::size_t>> matches;
  std::uint32_t withoutMatch, oneToMany, manyToOne;
};

TEST(AutoMatch, OnlyOneToOnePairingsStand) {
  const MatchCase cases[] = {
      {"three clean matches",
       {"10:00:00", "10:05:00", "10:10:00"},
       {"10:10:10", "10:00:10", "10:05:10"},
       {{0, 1}, {1, 2}, {2, 0}},
       0,
       0,
       0},
      {"one file over three placeholders", {"10:00:00"}, {"10:00:10", "10:00:20", "10:00:30"}, {}, 0, 1, 0},
      {"two files over three placeholders each",
       {"10:00:00", "11:00:00"},
       {"10:00:10", "10:00:20", "11:00:10", "11:00:20"},
       {},
       0,
       2,
       0},
      {"two files on one placeholder", {"10:00:00", "10:00:30"}, {"10:00:40"}, {}, 0, 0, 1},
      // The later file's first placeholder is its own until the second one
      // turns out to be shared: that pairing stays in the list, and the
      // many-to-one count stops the merge.
      {"a file over two placeholders, one an earlier file's",
       {"10:00:00", "10:00:50"},
       {"10:01:30", "10:01:00"},
       {{1, 0}},
       0,
       0,
       1},
      {"placeholders given out of time order",
       {"10:00:00", "10:05:00"},
       {"10:05:10", "10:00:10"},
       {{0, 1}, {1, 0}},
       0,
       0,
       0},
      {"3 of 4 match",
       {"10:00:00", "10:05:00", "10:10:00", "12:00:00"},
       {"10:00:10", "10:05:10", "10:10:10"},
       {{0, 0}, {1, 1}, {2, 2}},
       1,
       0,
       0},
      {"no usable start", {"", "10:05:00"}, {"10:05:10"}, {{1, 0}}, 1, 0, 0},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<AutoMatchFile> files;
    for (const char* start : c.files)
      files.push_back({*start ? At(start) : ptime(boost::posix_time::not_a_date_time), 60 * kSecond});
    std::vector<AutoMatchPlaceholder> placeholders;
    for (const char* stamp : c.placeholders) placeholders.push_back({At(stamp), u""});
    const AutoMatchOutcome outcome = MatchFilesToPlaceholders(files, placeholders, false, u"");
    EXPECT_EQ(outcome.matches, c.matches);
    EXPECT_EQ(outcome.filesGiven, c.files.size());
    EXPECT_EQ(outcome.withoutMatch, c.withoutMatch);
    EXPECT_EQ(outcome.oneToMany, c.oneToMany);
    EXPECT_EQ(outcome.manyToOne, c.manyToOne);
  }
}

// Two cameras rolled at once: with MultiCamera on, each card matches only
// the placeholders of its camera's label; off, the pairing is ambiguous.
TEST(AutoMatch, CameraLabels) {
  const std::vector<AutoMatchFile> card = {{At("10:00:00"), 60 * kSecond}};
  const std::vector<AutoMatchPlaceholder> placeholders = {{At("10:00:10"), u"A"}, {At("10:00:10"), u"B"}};
  const AutoMatchOutcome b = MatchFilesToPlaceholders(card, placeholders, true, u"B");
  EXPECT_EQ(b.matches, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}}));
  EXPECT_TRUE(MatchFilesToPlaceholders(card, placeholders, true, u"b").matches.empty())
      << "letter case counts";
  EXPECT_TRUE(MatchFilesToPlaceholders(card, placeholders, true, u"").matches.empty())
      << "an empty label matches only placeholders without one";
  const AutoMatchOutcome off = MatchFilesToPlaceholders(card, placeholders, false, u"B");
  EXPECT_TRUE(off.matches.empty());
  EXPECT_EQ(off.oneToMany, 1u);
}

}  // namespace
}  // namespace kelvra::ui
