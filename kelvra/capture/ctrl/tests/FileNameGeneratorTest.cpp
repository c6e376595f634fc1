/*
 * Checks the names FileNameGenerator builds from a pattern, a counter and its property set. Fields
 * in braces are looked up as properties, the counter tells repeated names apart, and names already
 * present in the target folder are passed over. The counter is itself a property, so tests can set
 * it directly and generators sharing a set share the count.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "capture/ctrl/FileNameGenerator.h"
#include "framework/property/Framework.h"
#include "framework/property/TypeIds.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace qd::ctrl {
namespace {

class FileNameGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDInitialize(0, nullptr);
    generator_ = new FileNameGenerator();
  }
  void TearDown() override { generator_->Release(); }

  // Each successful call moves the counter on, so two calls in a row give different names.
  std::u16string Next(const std::u16string& folder = u"", const std::u16string& extension = u"avi") {
    std::u16string name;
    EXPECT_EQ(generator_->GenerateName(&name, folder, extension, u""), 0);
    return name;
  }
  void SetInt(const char* name, std::int32_t value) {
    generator_->GetPropertySet()->SetProp(qd::property::kTypeInt32, 0, QDGetAtom(name), &value, sizeof value);
  }

  FileNameGenerator* generator_ = nullptr;
};

TEST_F(FileNameGeneratorTest, PatternsGiveTheirNames) {
  SetInt("ImageWidth", 720);
  SetInt("ImageHeight", 576);
  struct Case {
    std::u16string pattern;
    std::u16string extension;
    std::u16string first, second;
  };
  // The counter is empty at zero and has at least two digits after that; a pattern without the
  // field gets it appended after a space. Unknown fields vanish, as do an unclosed brace, leading
  // spaces and null characters. Most characters unfit for file names are dropped, but a backslash
  // becomes an underscore. An extension may come with or without its dot.
  const Case cases[] = {
      {u"Clip", u"avi", u"Clip.avi", u"Clip 01.avi"},
      {u"Take {counter}", u"avi", u"Take .avi", u"Take 01.avi"},
      {u"{ImageWidth}x{ImageHeight}", u".mov", u"720x576.mov", u"720x576 01.mov"},
      {u"{ counter }-{ImageWidth[ 0 ]}", u"m2t", u"-720.m2t", u"01-720.m2t"},
      {u"a{NoSuchField}b", u"avi", u"ab.avi", u"ab 01.avi"},
      {u"{Class", u"avi", u"Class.avi", u"Class 01.avi"},
      {u"a/b:c", u"avi", u"abc.avi", u"abc 01.avi"},
      {u"a\\b*?\"<>|", u"avi", u"a_b.avi", u"a_b 01.avi"},
      {u"   lead", u"", u"lead", u"lead 01"},
      {std::u16string(2, u'\0') + u"nul", u"avi", u"nul.avi", u"nul 01.avi"},
  };
  for (const Case& c : cases) {
    generator_->SetFormat(c.pattern);
    // Setting a pattern starts the count again from zero, even after the previous case moved it
    // on.
    EXPECT_EQ(generator_->Counter(), 0);
    EXPECT_EQ(Next(u"", c.extension), c.first) << yulcore::ToUTF8(c.pattern);
    EXPECT_EQ(Next(u"", c.extension), c.second) << yulcore::ToUTF8(c.pattern);
  }
  // The default pattern, and a counter past two digits.
  generator_->SetFormat(u"file{counter}");
  EXPECT_EQ(Next(u"", u""), u"file");
  EXPECT_EQ(Next(u"", u""), u"file01");
  SetInt("counter", 123);
  EXPECT_EQ(Next(u"", u""), u"file123");
  // Patterns are cut to 128 characters.
  generator_->SetFormat(std::u16string(200, u'x'));
  EXPECT_EQ(generator_->Format().size(), 128u);
}

TEST_F(FileNameGeneratorTest, ExistingFilesArePassedOverInTheFolder) {
  const std::filesystem::path folder = kelvra::testkit::TempPath("names");
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Clip.avi").put('x');
  std::ofstream(folder / "Clip 01.avi").put('x');
  const std::u16string dir = yulcore::ToUTF16(folder.string());
  generator_->SetFormat(u"Clip");
  EXPECT_EQ(Next(dir), dir + u"/Clip 02.avi");
  // Counts 0 and 1 gave names that exist and 2 was used, so the next is 3.
  EXPECT_EQ(generator_->Counter(), 3);
  // A name the caller accepts is taken even though it exists.
  generator_->SetFormat(u"Clip");
  std::u16string name;
  // The accepted name is matched without regard to case: CLIP.AVI lets the existing Clip.avi
  // through, spelled as the pattern has it.
  generator_->GenerateName(&name, dir, u"avi", dir + u"/CLIP.AVI");
  EXPECT_EQ(name, dir + u"/Clip.avi");
  // The counter lives in the property set: another generator on the same set
  // carries on from it.
  auto* other = new FileNameGenerator();
  other->SetPropertySet(generator_->GetPropertySet());
  // SetFormat put the count back to 0 and one name was generated since, so the second generator
  // finds 1.
  EXPECT_EQ(other->Counter(), 1);
  other->Release();
}

}  // namespace
}  // namespace qd::ctrl
