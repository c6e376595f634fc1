#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/os/OpenFile.h"
#include "framework/os/PropertyFile.h"
#include "framework/os/UnicodeTextFile.h"
#include "framework/os/tests/FileTestSupport.h"
#include "framework/property/PropertySetFile.h"
#include "framework/property/TypeIds.h"

namespace qd::os {
namespace {

using qd::property::IPropertySet;
using testing::FileRef;
using testing::ReadFile;
using testing::TempPath;
using testing::Wide;
using testing::WriteFile;

// Needs an open file, because the size is used unchecked. GetSize counts bytes, so the number of
// units is half of it.
std::u16string Text(File* file) {
  const auto* data = static_cast<MemoryFile*>(file)->Data();
  const auto size = static_cast<std::size_t>(file->GetSize());
  std::u16string out(size / 2, u'\0');
  std::memcpy(out.data(), data, size);
  return out;
}

// The unit just past the text.
char16_t After(File* file) {
  // Starts nonzero, so a zero result can only have come from the file's memory.
  char16_t u = 1;
  std::memcpy(&u, static_cast<MemoryFile*>(file)->Data() + file->GetSize(), 2);
  return u;
}

TEST(DecodedFileTest, TextFilesDecodeByTheirMark) {
  struct Case {
    const char* name;
    // A std::string with an explicit length is needed where the bytes contain zeros, which would
    // otherwise end the literal early.
    std::string bytes;
    std::u16string text;
    std::int32_t encoding;
  } cases[] = {
      {"utf8.txt", "\xEF\xBB\xBF\xC3\xA9", u"\u00e9", UnicodeTextFile::kUtf8},
      {"utf8-astral.txt", "\xEF\xBB\xBFx\xF0\x9F\x98\x80", u"x\U0001F600", UnicodeTextFile::kUtf8},
      {"le.txt",
       std::string("\xFF\xFE"
                   "a\0b\0",
                   6),
       u"ab", UnicodeTextFile::kUtf16LE},
      {"be.txt", std::string("\xFE\xFF\0a\0b", 6), u"ab", UnicodeTextFile::kUtf16BE},
      {"nomark.txt", std::string("\0a\0b", 4), u"ab", UnicodeTextFile::kUtf16BE},
      // Half a unit at the end is dropped (it once made the load read on for ever).
      {"odd-nomark.txt", std::string("\0a\0", 3), u"a", UnicodeTextFile::kUtf16BE},
      {"odd-le.txt",
       std::string("\xFF\xFE"
                   "a\0b",
                   5),
       u"a", UnicodeTextFile::kUtf16LE},
      {"zero-byte.txt", std::string("\0", 1), u"", UnicodeTextFile::kUtf16BE},
      {"latin.txt", "caf\xE9", u"caf\u00e9", UnicodeTextFile::kSingleByte},
  };
  for (const Case& c : cases) {
    const std::string path = TempPath(c.name);
    WriteFile(path, c.bytes);
    // No "mode=" is given, so the bytes alone decide the encoding: a mark if there is one, UTF-16
    // big-endian for a leading zero byte, and otherwise one character a byte.
    FileRef file(OpenFile((u"utext://" + Wide(path)).c_str(), kOpenReadOnly));
    ASSERT_EQ(file->IsOpen(), 0) << c.name;
    EXPECT_EQ(Text(file.get()), c.text) << c.name;
    EXPECT_EQ(After(file.get()), 0) << c.name;
    EXPECT_EQ(static_cast<UnicodeTextFile*>(file.get())->encoding(), c.encoding) << c.name;
    EXPECT_EQ(file->Write("x", 1, nullptr), -2);
  }
  const std::string bad = TempPath("bad-utf8.txt");
  // The literal is split because "a" and "b" are hex digits and would be absorbed into the escape
  // before them. 0x80 is a continuation byte with no lead byte, so it is invalid UTF-8.
  WriteFile(bad,
            "\xEF\xBB\xBF"
            "ab\x80z");
  FileRef file(OpenFile((u"utext://" + Wide(bad)).c_str(), kOpenReadOnly));
  // The failure is reported by loadResult, while the text before the bad byte stays readable; the
  // "z" after it is not loaded.
  EXPECT_EQ(static_cast<UnicodeTextFile*>(file.get())->loadResult(), -1);
  EXPECT_EQ(Text(file.get()), u"ab");
  // OpenFile still returns an object for a missing file, and IsOpen carries the failure.
  FileRef missing(OpenFile((u"utext://" + Wide(TempPath("none.txt"))).c_str(), kOpenReadOnly));
  EXPECT_NE(missing->IsOpen(), 0);
}

TEST(DecodedFileTest, WritingBackKeepsTheEncodingAndCutsToTheNewText) {
  struct Case {
    const char* name;
    // The mark at the start of before must reappear in after, although the test never writes it.
    // Each new content is shorter than the old, so leftover bytes would show.
    std::string before;
    std::string after;
  } cases[] = {
      {"wb-utf8.txt", "\xEF\xBB\xBFlong old text", "\xEF\xBB\xBF\xC3\xA9"},
      {"wb-le.txt", std::string("\xFF\xFEq\0q\0q\0", 8), std::string("\xFF\xFE\xE9\0", 4)},
      {"wb-be.txt", std::string("\xFE\xFF\0q\0q", 6), std::string("\xFE\xFF\0\xE9", 4)},
      {"wb-latin.txt", "qqqqqq", "\xE9"},
  };
  for (const Case& c : cases) {
    const std::string path = TempPath(c.name);
    WriteFile(path, c.before);
    {
      FileRef file(OpenFile((u"utext://" + Wide(path)).c_str(), 0));
      ASSERT_EQ(file->IsOpen(), 0);
      // Drops only the decoded text; the encoding found at opening still governs what is stored.
      ASSERT_EQ(file->SetSize(0), 0);
      const char16_t e = u'\u00e9';
      // One unit is two bytes in memory whatever the disk form: it is stored as C3 A9, E9 00, 00
      // E9 or the single byte E9.
      EXPECT_EQ(file->Write(&e, 2, nullptr), 2);
      EXPECT_EQ(After(file.get()), 0);
    }
    // There was no Flush call, so this also proves that releasing the file stores it.
    EXPECT_EQ(ReadFile(path), c.after) << c.name;
  }
  // A new text file is written as UTF-16 in the machine's order; a
  // line reader sees each character's low byte.
  const std::string fresh = TempPath("fresh.txt");
  {
    FileRef file(OpenFile((u"utext://" + Wide(fresh)).c_str(), kOpenCreate));
    ASSERT_EQ(file->IsOpen(), 0);
    const std::u16string lines = u"one\r\ntwo";
    file->Write(lines.data(), static_cast<std::int32_t>(2 * lines.size()), nullptr);
    file->Seek(0, 0);
    char line[16];
    // The count includes the consumed line end, three characters plus CR and LF, while the buffer
    // receives the text without it.
    EXPECT_EQ(file->ReadLine(line, sizeof line), 5);
    EXPECT_STREQ(line, "one");
    EXPECT_EQ(file->ReadLine(line, sizeof line), 3);
    EXPECT_STREQ(line, "two");
    EXPECT_EQ(file->Flush(), 0);
  }
  // Two bytes of mark and eight units of two bytes make 18.
  EXPECT_EQ(ReadFile(fresh), std::string("\xFF\xFEo\0n\0e\0\r\0\n\0t\0w\0o\0", 18));
  const std::string forced = TempPath("forced.txt");
  WriteFile(forced, "abc");
  {
    // The mode overrides detection: "abc" has no mark and would otherwise open as single-byte
    // text, but here it is stored as UTF-8 with a mark.
    FileRef file(OpenFile((u"utext://" + Wide(forced) + u"?mode=3").c_str(), 0));
    file->Seek(0, 2);
    file->Write(u"!", 2, nullptr);
  }
  EXPECT_EQ(ReadFile(forced),
            "\xEF\xBB\xBF"
            "abc!");
}

// Builds the tree that the tests save: root_ holds Clips at index 0, which holds Clip at index 2,
// which holds the string Name. The index 2 makes a path that ignores its brackets miss the value.
class PropertyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = qd::property::CreatePropertySet();
    IPropertySet* clips = qd::property::CreatePropertySet();
    IPropertySet* clip = qd::property::CreatePropertySet();
    // 11 is the length of the text without its terminating zero, and reads must return exactly
    // those bytes.
    clip->SetProp(qd::property::kTypeString, 0, QDGetAtom("Name"), "second clip", 11);
    // A child set is passed as the address of its pointer, with the size of a pointer.
    clips->SetProp(qd::property::kTypePropertySet, 2, QDGetAtom("Clip"), &clip,
                   qd::property::kPointerValueSize);
    root_->SetProp(qd::property::kTypePropertySet, 0, QDGetAtom("Clips"), &clips,
                   qd::property::kPointerValueSize);
    clip->Release();
    clips->Release();
  }
  void TearDown() override { root_->Release(); }

  // Reopens the file on each call, so it sees what is on disk. The marker text lets a failed open
  // be compared like any other value.
  std::string Value(const std::u16string& url) {
    FileRef file(OpenFile(url.c_str(), kOpenReadOnly));
    if (file->IsOpen() != 0) return "<not open>";
    const auto* data = static_cast<MemoryFile*>(file.get())->Data();
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(file->GetSize()));
  }

  IPropertySet* root_;
};

TEST_F(PropertyFileTest, ValuesOfBothFormsOpenAsFiles) {
  for (const char* name : {"clips.xml", "clips.bin"}) {
    const std::u16string path = Wide(TempPath(name));
    ASSERT_EQ(qd::property::SavePropertySetFile(path.c_str(), root_), 0);
    // The path can follow angle brackets with slashes, or a question mark with backslashes; both
    // must reach the same value.
    EXPECT_EQ(Value(u"prop://<" + path + u">Clips/Clip[2]/Name"), "second clip") << name;
    EXPECT_EQ(Value(u"prop://" + path + u"?Clips\\Clip[2]\\Name"), "second clip") << name;
    // Clip[1] is absent, Clips is a child set rather than bytes, and the rest are unusable
    // indexes, an empty path or an empty step.
    for (const char16_t* bad :
         {u"Clips/Clip[1]/Name", u"Clips/Clip[65536]/Name", u"Clips/Clip[-2]/Name", u"Clips/Clip[2x]/Name",
          u"Clips/Clip[]/Name", u"Clips", u"", u"Clips//Name"}) {
      EXPECT_EQ(Value(u"prop://<" + path + u">" + bad), "<not open>") << yulcore::ToUTF8(bad);
    }
  }
  EXPECT_EQ(Value(u"prop://@registered?Name"), "<not open>");
  EXPECT_EQ(Value(u"prop://<" + Wide(TempPath("none.xml")) + u">Name"), "<not open>");
}

TEST_F(PropertyFileTest, WritesAreStoredAndTheFileRewrittenInItsForm) {
  for (const char* name : {"store.xml", "store.bin"}) {
    const std::u16string path = Wide(TempPath(name));
    ASSERT_EQ(qd::property::SavePropertySetFile(path.c_str(), root_), 0);
    {
      // Notes[3] does not exist yet, so kOpenCreate is needed to make it.
      FileRef file(OpenFile((u"prop://<" + path + u">Clips/Clip[2]/Notes[3]").c_str(), kOpenCreate));
      ASSERT_EQ(file->IsOpen(), 0) << name;
      EXPECT_EQ(file->Write("new notes", 9, nullptr), 9);
      EXPECT_EQ(file->GetFlags() & 0x100000u, 0x100000u);
    }
    const std::string bytes = ReadFile(yulcore::ToUTF8(path));
    // rfind from position 0 is a starts-with test; it shows that the rewrite kept the form the
    // file had.
    EXPECT_EQ(bytes.rfind(std::string(name).find(".xml") != std::string::npos ? "<?xml" : "QDPROPST", 0), 0u);
    EXPECT_EQ(Value(u"prop://<" + path + u">Clips/Clip[2]/Notes[3]"), "new notes") << name;
    EXPECT_EQ(Value(u"prop://<" + path + u">Clips/Clip[2]/Name"), "second clip") << name;
    {
      // Overwriting an existing value keeps its type.
      FileRef file(OpenFile((u"prop://<" + path + u">Clips/Clip[2]/Name").c_str(), 0));
      ASSERT_EQ(file->IsOpen(), 0);
      file->Seek(0, 0);
      EXPECT_EQ(file->Write("renamed", 7, nullptr), 7);
      // Without the cut, the seven new bytes would leave the tail of the old value: "renamedclip".
      EXPECT_EQ(file->SetSize(7), 0);
      EXPECT_EQ(file->Flush(), 0);
    }
    IPropertySet* back = qd::property::CreatePropertySet();
    ASSERT_EQ(qd::property::LoadPropertySetFile(path.c_str(), back, 0x14), 0);
    IPropertySet* clips = back->GetChildSet(QDGetAtom("Clips"), 0);
    ASSERT_NE(clips, nullptr);
    IPropertySet* clip = clips->GetChildSet(QDGetAtom("Clip"), 2);
    ASSERT_NE(clip, nullptr);
    qd::property::QDAtom type = 0;
    char text[16] = {};
    // Holds the buffer's capacity going in and the value's length coming out.
    std::int32_t size = sizeof text;
    EXPECT_EQ(clip->GetProp(&type, 0, QDGetAtom("Name"), text, &size), 0);
    EXPECT_EQ(type, qd::property::kTypeString);
    EXPECT_EQ(std::string(text, static_cast<std::size_t>(size)), "renamed");
    EXPECT_EQ(clip->GetProp(&type, 3, QDGetAtom("Notes"), text, &size), 0);
    // A value made through the file layer is typed as data, whereas the overwritten Name above is
    // still a string.
    EXPECT_EQ(type, qd::property::kTypeData);
    clip->Release();
    clips->Release();
    back->Release();
  }
  // A child-set value is not bytes: it does not open as a file.
  const std::u16string path = Wide(TempPath("store.xml"));
  EXPECT_EQ(Value(u"prop://<" + path + u">Clips/Clip[2]"), "<not open>");
}

}  // namespace
}  // namespace qd::os
