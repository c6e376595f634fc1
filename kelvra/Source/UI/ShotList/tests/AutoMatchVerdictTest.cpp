// What the crew is told of an Auto-Match run before anything is merged.
#include <gtest/gtest.h>

#include "shotlist/AutoMatchVerdict.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {
namespace {

// One row: the counts of a run, and the box, help topic, text parts and ratio expected for them.
struct VerdictCase {
  const char* what;
  AutoMatchCounts counts;  // given, matches, without, 1:n, n:1, markers
  AutoMatchVerdict::Box box;
  const char* help;
  // Each part must occur somewhere in the text; their order is not checked, and an empty list asks
  // for nothing.
  std::vector<const char*> says;  // parts of the text
  // Whole percent of given files that matched, rounded down: 2 of 3 is 66, not 67. Error rows
  // expect it too.
  std::uint32_t ratio;
};

TEST(AutoMatchVerdict, BoxesTextsAndHelpTopics) {
  using V = AutoMatchVerdict;
  // A single 1:n or n:1 count is an error even beside good matches, while files without a match
  // are an error only when nothing matched. In the last row 5 given less 3 matched leaves 2 that
  // no other count explains, and the text must account for them.
  const VerdictCase cases[] = {
      {"1:many, singular", {3, 2, 0, 1, 0, 0}, V::kError, "1ton_en", {"because 1 clip matches multiple"}, 66},
      {"1:many, plural", {3, 0, 0, 2, 0, 0}, V::kError, "1ton_en", {"because 2 clips match multiple"}, 0},
      {"many:1 after 1:many", {3, 1, 0, 0, 1, 0}, V::kError, "nto1_en", {"at least one placeholder"}, 33},
      {"one file, no match", {1, 0, 1, 0, 0, 0}, V::kError, "nomatch_en", {"the clip does not match"}, 0},
      {"no file matches", {4, 0, 4, 0, 0, 0}, V::kError, "nomatch_en", {"no clips match"}, 0},
      {"three clean matches", {3, 3, 0, 0, 0, 0}, V::kProceed, "", {}, 100},
      {"3 of 4",
       {4, 3, 1, 0, 0, 0},
       V::kResult,
       "sub100_en",
       {"a potential problem:\n\n1 of the 4 clips does not match any placeholders.\n\nThis may indicate"},
       75},
      {"2 of 4", {4, 2, 2, 0, 0, 0}, V::kResult, "sub100_en", {"2 of the 4 clips do not match"}, 50},
      {"markers only",
       {2, 2, 0, 0, 0, 1},
       V::kResult,
       "markersoutofbounds_en",
       {"1 placeholder contains comment markers"},
       100},
      {"both problems",
       {3, 2, 1, 0, 0, 2},
       V::kResult,
       "sub100andmarkersoutofbounds_en",
       {"potential problems:", "2 placeholders contain", "These conditions may indicate"},
       66},
      {"below 100 only through duplicates",
       {5, 3, 0, 0, 0, 0},
       V::kResult,
       "sub100_en",
       {"2 of the 5 clips were already in the project or could not be read."},
       60},
  };
  for (const VerdictCase& c : cases) {
    // The expectations below do not stop the loop, so the trace tells which row failed.
    SCOPED_TRACE(c.what);
    const AutoMatchVerdict verdict = DecideAutoMatch(c.counts);
    EXPECT_EQ(verdict.box, c.box);
    EXPECT_EQ(verdict.help, c.help);
    EXPECT_EQ(verdict.successRatio, c.ratio);
    const std::string text = yulcore::ToUTF8(verdict.text);
    // Proceeding shows no message, so leftover text fails here; the empty list of parts would not
    // notice it.
    if (c.box == V::kProceed) {
      EXPECT_TRUE(text.empty()) << text;
    }
    for (const char* part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace kelvra::ui
