/*
 * Checks how rule text becomes pixel aspect ratios and how a frame size is looked up in them. The
 * rules come either from text given to the constructor or, with no argument, from a file in the
 * registered plug-ins folder; both end in the list that Rules() shows and LookupAspect searches.
 * The fixture has to register its folder before a default-constructed object reads the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Importer/InterpretationRules.h"
#include "KWBFoundation/DirectoryRegistry.h"
#include "KWBFoundation/StringUtils.h"
#include "testing/TempFiles.h"

namespace {

using QV::InterpretationRules;

struct Expect {
  std::int32_t width, height;
  std::uint32_t numerator, denominator;
};

TEST(InterpretationRules, Lines) {
  struct Case {
    const char* line;
    bool kept;
    Expect rule;
  };
  // Fractions become whole-number ratios: 1.5/1 gives 65535/43690, and 0.9/1 gives 58981/65534,
  // about 0.900006. Large terms shrink together, so 100000/200000 is divided by four to
  // 25000/50000, and a zero denominator counts as one.
  const Case cases[] = {
      {"720, 480 D1 = 10/11/\"NTSC D1\"", true, {720, 480, 10, 11}},
      {"1440, 1080 = 4/3/\"HDV\"", true, {1440, 1080, 4, 3}},
      {"1440, 1080 HD = 1/1/\"Square\"", true, {1440, 1080, 1, 1}},
      {"720, 576 = 0.9/1/\"Fraction\"", true, {720, 576, 58981, 65534}},
      {"720, 576 = 100000/200000/\"Halved\"", true, {720, 576, 25000, 50000}},
      {"720, 576 = 3/0/\"No denominator\"", true, {720, 576, 3, 1}},
      {"720, 576 = 1.5/1/\"Wide\"", true, {720, 576, 65535, 43690}},
      // Huge whole numbers go by their ratio, never through an integer cast.
      {"720, 576 = 1e300/1e300/\"Huge\"", true, {720, 576, 1, 1}},
      {"720, 576 = 12/1/\"Too wide\"", false, {}},
      {"720, 576 = 1/12/\"Too tall\"", false, {}},
      {"720, 576 = 0/1/\"Zero\"", false, {}},
      {"720, 576 = nan/1/\"NaN\"", false, {}},
      {"720, 576 = 1/nan/\"NaN\"", false, {}},
      {"720, 576 = inf/inf/\"Infinite\"", false, {}},
      {"720, 576 = -1/1/\"Negative\"", false, {}},
      {"#720, 480 = 10/11/\"Comment\"", false, {}},
      {"1,2=1/", false, {}},  // six characters
      {"720, 576 no equals sign", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const InterpretationRules rules{std::string_view(c.line)};
    ASSERT_EQ(rules.Rules().size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    const auto& rule = rules.Rules()[0];
    EXPECT_EQ(rule.width, c.rule.width);
    EXPECT_EQ(rule.height, c.rule.height);
    EXPECT_EQ(rule.numerator, c.rule.numerator);
    EXPECT_EQ(rule.denominator, c.rule.denominator);
  }
}

TEST(InterpretationRules, FirstRuleWinsAndMissesLeaveTheOutputs) {
  // Lines end at a carriage return where the text has one, else at a line
  // feed.
  const InterpretationRules rules(
      "# pixel aspect ratios\r720, 480 = 10/11/\"first\"\r\r   720, 480 = 40/33/\"second\"\r640, 480 = "
      "1/1/\"sq\"\r");
  const InterpretationRules unix("720, 480 = 10/11/\"first\"\n720, 480 = 40/33/\"second\"\n");
  EXPECT_EQ(unix.Rules().size(), 2u);
  // Of five pieces between carriage returns three are rules: the comment and the empty line give
  // none, while the indented line counts. The second 720 by 480 rule stays in the list, yet the
  // lookup answers 10/11 from the first.
  ASSERT_EQ(rules.Rules().size(), 3u);
  std::uint32_t n = 1, d = 1;
  EXPECT_TRUE(rules.LookupAspect(720, 480, &n, &d));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(d, 11u);
  // Starting from 1/1 would show a write made by the failed lookup.
  n = d = 1;
  EXPECT_FALSE(rules.LookupAspect(720, 576, &n, &d));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(d, 1u);
}

class RulesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = kelvra::testkit::TempPath(
        "rules-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    KWB::DirectoryRegistry::RegisterDirectory(KWB::MakeString(folder_), "plugins.localized");
  }
  std::string Path() const { return folder_ + "/Interpretation Rules.txt"; }
  std::string folder_;
};

TEST_F(RulesFile, ReadFromTheLocalizedPluginsFolder) {
  EXPECT_TRUE(InterpretationRules().Rules().empty());  // no file
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the next object reads it.
  std::ofstream(Path()) << "720, 480 D1 = 10/11/\"NTSC\"\n";
  std::uint32_t n = 0, d = 0;
  EXPECT_TRUE(InterpretationRules().LookupAspect(720, 480, &n, &d));
  EXPECT_EQ(n, 10u);
}

TEST_F(RulesFile, OversizedFileIsNotRead) {
  {
    std::ofstream file(Path());
    file << "720, 480 D1 = 10/11/\"NTSC\"\n";
  }
  std::filesystem::resize_file(Path(), 100u << 20);  // sparse: 100 MiB without writing them
  EXPECT_TRUE(InterpretationRules().Rules().empty());
  // Cut to exactly the limit, the file is read: its first line gives the rule, and the zero bytes
  // after it give none.
  std::filesystem::resize_file(Path(), InterpretationRules::kMaxFileBytes);
  EXPECT_EQ(InterpretationRules().Rules().size(), 1u);
}

}  // namespace
