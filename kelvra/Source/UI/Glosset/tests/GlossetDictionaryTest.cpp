/*
 * Checks dictionary loading, lookup, escape decoding and writing through the public calls of
 * GlossetDictionary and DecodeValueEscapes. Text input comes from kTextDictionary, and
 * ExpectTextEntries holds the expected values for its direct, converted and rewritten forms.
 * Binary input is generated by a python script in a fresh folder, together with an entries.txt
 * that serves as the reference. Most lookups carry a default after "=" that differs from the
 * stored value, so a missed entry shows up as the default. The tests need a shell with iconv and
 * /usr/bin/python3.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Source/UI/Glosset/GlossetDictionary.h"
#include "Source/UI/Glosset/ValueEscapes.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace orbek_private {
namespace {

namespace fs = std::filesystem;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadFile;
using kelvra::testkit::RunCommand;
using kelvra::testkit::WriteFile;

// A fresh folder of this test process.
fs::path TempFolder(const std::string& name) {
  // Removing the folder first keeps files of an earlier run from standing in for ones that a
  // failed command did not write. Tests that could run at the same time need different names.
  fs::path folder = fs::path(kelvra::testkit::TempPath("glosset-" + name));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// Maps success to 0, as a shell does, so that callers can compare with 0.
int Shell(const std::string& command) { return RunCommand(command) ? 0 : 1; }

// The fallback is the current directory, so without the variable the tests that run the python
// script must start in the source root.
std::string SourceDir() {
  const char* dir = std::getenv("KELVRA_SOURCE_DIR");
  return dir != nullptr ? dir : ".";
}

// The key may carry its default behind "=": "$$$/A=x" looks up "$$$/A" and gives "x" when there is
// no such entry.
std::u16string Text(const GlossetDictionary& d, const std::string& key) {
  return d.Lookup(key, GlossetDictionary::kUTF8Defaults)->Text();
}

// The entries the python script wrote, as key and UTF-16 value.
std::map<std::string, std::u16string> Entries(const fs::path& file) {
  std::map<std::string, std::u16string> entries;
  std::istringstream lines(ReadFile(file.string()));
  for (std::string line; std::getline(lines, line);) {
    // The first tab separates key and value, so a value may contain further tabs. A line without a
    // tab becomes both key and value, because npos + 1 wraps to 0.
    const auto tab = line.find('\t');
    entries[line.substr(0, tab)] = yulcore::ToUTF16(line.substr(tab + 1));
  }
  return entries;
}

// Mixes LF and CR LF ends, a repeated key, both escape styles and characters of two and three
// UTF-8 bytes. The C++ escapes leave "^n" and the backslash before each inner quote in the file
// text, for the dictionary to decode.
constexpr const char* kTextDictionary =
    "# a comment line without quotes is an entry of its own key\n"
    "\"$$$/MainMenu/File=&Datei\"\r\n"
    "\"$$$/Status/Lines=Zeile 1^nZeile 2\"   text after the closing quote is ignored\n"
    "\"$$$/Status/Quote=Er sagte \\\"Ton ab\\\"\"\n"
    "\"$$$/Status/Twice=first\"\n"
    "\"$$$/Status/Twice=second\"\n"
    "\"$$$/Status/Umlaut=Aufnahme l\xC3\xA4uft \xE2\x82\xAC\"\n";

// The default of "$$$/MainMenu/File" is "&File" and the stored text "&Datei", so the first lookup
// also proves that a stored value beats the default. Contains is asked with the bare key, without
// a default.
void ExpectTextEntries(const GlossetDictionary& d) {
  EXPECT_TRUE(d.IsValid());
  EXPECT_EQ(Text(d, "$$$/MainMenu/File=&File"), u"&Datei");
  EXPECT_EQ(Text(d, "$$$/Status/Lines=x"), u"Zeile 1\nZeile 2");
  EXPECT_EQ(Text(d, "$$$/Status/Quote=x"), u"Er sagte \"Ton ab\"");
  EXPECT_EQ(Text(d, "$$$/Status/Twice=x"), u"second") << "a later line of the same key wins";
  EXPECT_EQ(Text(d, "$$$/Status/Umlaut=x"), u"Aufnahme läuft €");
  EXPECT_EQ(Text(d, "$$$/Missing=Fallback ^1"), u"Fallback ^1");
  EXPECT_TRUE(d.Contains("$$$/MainMenu/File"));
}

// The same text as UTF-8, and converted by iconv to UTF-16 in both byte
// orders behind a byte-order mark, gives the same entries.
TEST(GlossetDictionary, TextInUtf8AndUtf16OfBothByteOrders) {
  const fs::path dir = TempFolder("text");
  WriteFile((dir / "utf8.txt").string(), kTextDictionary);
  // The mark is written by hand (octal 377 376 is FF FE) because iconv adds none when the byte
  // order is named in the target encoding. The text must be appended after it with ">>".
  ASSERT_EQ(Shell("printf '\\377\\376' > " + (dir / "le.txt").string() + " && iconv -f UTF-8 -t UTF-16LE " +
                  (dir / "utf8.txt").string() + " >> " + (dir / "le.txt").string()),
            0);
  ASSERT_EQ(Shell("printf '\\376\\377' > " + (dir / "be.txt").string() + " && iconv -f UTF-8 -t UTF-16BE " +
                  (dir / "utf8.txt").string() + " >> " + (dir / "be.txt").string()),
            0);
  for (const char* name : {"utf8.txt", "le.txt", "be.txt"}) {
    SCOPED_TRACE(name);
    GlossetDictionary d;
    EXPECT_EQ(d.Load(ReadFile((dir / name).string())), GlossetDictionary::LoadResult::kOk);
    ExpectTextEntries(d);
  }
}

TEST(GlossetDictionary, MalformedAndEmptyTextFiles) {
  GlossetDictionary empty;
  // A length of 0 with a real pointer is an empty but valid dictionary; the null pointer further
  // down is a missing stream and leaves the dictionary invalid.
  EXPECT_EQ(empty.Load("", 0), GlossetDictionary::LoadResult::kOk);
  EXPECT_TRUE(empty.IsValid());
  EXPECT_EQ(Text(empty, "$$$/A/B=Default text"), u"Default text");

  GlossetDictionary twoDollars;
  // One malformed line decides the result and makes IsValid false, but it does not stop the load:
  // the line after it is still stored.
  EXPECT_EQ(twoDollars.Load(std::string("\"$$/A=x\"\n\"$$$/B=y\"\n")),
            GlossetDictionary::LoadResult::kMalformedLine);
  EXPECT_FALSE(twoDollars.IsValid());
  EXPECT_EQ(Text(twoDollars, "$$$/B=z"), u"y") << "the other lines still load";
  EXPECT_EQ(Text(twoDollars, "$$/B=z"), u"") << "a key text with two dollar signs has no value";

  GlossetDictionary none;
  EXPECT_EQ(none.Load(nullptr, 0), GlossetDictionary::LoadResult::kNoStream);
  EXPECT_FALSE(none.IsValid());

  // Bytes that are not UTF-8 become U+FFFD; a NUL ends the input.
  GlossetDictionary bad;
  // The explicit length of 30 keeps the NUL at offset 22 and the start of the line behind it; a
  // plain C string would end at the NUL and leave nothing to ignore.
  EXPECT_EQ(bad.Load(std::string("\"$$$/A=\xFF ok\"\n\"$$$/B=b\"\0\"$$$/C=c\"", 30)),
            GlossetDictionary::LoadResult::kOk);
  EXPECT_EQ(Text(bad, "$$$/A=x"), u"\uFFFD ok");
  EXPECT_EQ(Text(bad, "$$$/B=x"), u"b");
  EXPECT_EQ(Text(bad, "$$$/C=x"), u"x");
}

TEST(GlossetDictionary, ValueEscapes) {
  struct Row {
    std::u16string in, out;
  };
  // The rows with equal sides pin down what must stay as written: unknown pairs, a lone caret at
  // the end, a name in the wrong case, an unclosed brace, five hex digits and an empty name. In
  // "##{amp}" the first "#" is plain text and the second opens the reference.
  const Row rows[] = {
      {u"^Q^[^]^{^}", u"\"\u201C\u201D\u2018\u2019"},
      {u"^C^R^T^D^B^#^!^I^S", u"\u00A9\u00AE\u2122\u00B0\u2022\u2318\u00AC\u2206\u2211"},
      {u"a^nb^rc", u"a\nb\rc"},
      {u"\\\"\\n\\r\\t\\b", u"\"\n\r\t\b"},
      {u"^^ and \\\\", u"^ and \\"},
      {u"^1 of ^2, ^x", u"^1 of ^2, ^x"},
      {u"trailing ^", u"trailing ^"},
      {u"#{endl}#{tab}#{cr}#{lf}", u"\r\n\t\r\n"},
      {u"#{nbsp}#{yuml}#{plusm}#{quot}#{Dagger}#{rsaquo}", u"\u00A0\u00FF\u00B1\"\u2021\u203A"},
      {u"#{EURO} #{nosuch} #{20AC", u"#{EURO} #{nosuch} #{20AC"},
      {u"#{12345} #{}", u"#{12345} #{}"},
      {u"##{amp}", u"#&"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(yulcore::ToUTF8(row.in));
    EXPECT_EQ(DecodeValueEscapes(row.in), row.out);
  }
  // The four forms of the euro sign.
  for (const char16_t* form : {u"#{U+20AC}", u"#{u20AC}", u"#{20ac}", u"#{euro}"})
    EXPECT_EQ(DecodeValueEscapes(form), u"€");
}

TEST(GlossetDictionary, DefaultTexts) {
  // Nothing is loaded here, so each value comes from the default in the key; a key without "="
  // gives an empty text.
  GlossetDictionary d;
  EXPECT_EQ(Text(d, "$$$/A=Gr\xC3\xBC\xC3\x9F #{euro}"), u"Grüß €") << "UTF-8, one unit per letter";
  EXPECT_EQ(d.Lookup("$$$/A=Gr\xC3\xBC", 0)->Text(), u"Gr\u00C3\u00BC")
      << "without a selector, one unit per byte";
  EXPECT_EQ(Text(d, "$$$/NoDefault"), u"");
  EXPECT_EQ(Text(d, "Plain=text"), u"text");
  char16_t buffer[4];
  auto value = d.Lookup("$$$/A=abc", 1);
  // Three letters and their terminating NUL need exactly 4 units, so 4 is the smallest size that
  // is accepted.
  EXPECT_TRUE(GlossetDictionary::Copy(*value, buffer, 4));
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_FALSE(GlossetDictionary::Copy(*value, buffer, 3)) << "too small a buffer is refused, not overrun";
}

// Binary files written by a python script from the layouts: every version
// reads the same entries, and the big-endian 2.1 file reads as its
// little-endian twin.
TEST(GlossetDictionary, BinaryFormsWrittenFromTheLayouts) {
  const fs::path dir = TempFolder("binary");
  ASSERT_EQ(Shell("/usr/bin/python3 " + SourceDir() + "/kelvra/Source/UI/Glosset/tests/make_glosset.py " +
                  dir.string()),
            0);
  const auto entries = Entries(dir / "entries.txt");
  // Without this count an empty entries.txt would let the loop over the entries pass without
  // checking anything.
  ASSERT_EQ(entries.size(), 6u);
  for (const char* name : {"v10.dat", "v15.dat", "v20.dat", "v21be.dat"}) {
    SCOPED_TRACE(name);
    GlossetDictionary d;
    EXPECT_EQ(d.Load(ReadFile((dir / name).string())), GlossetDictionary::LoadResult::kOk);
    EXPECT_TRUE(d.IsValid());
    for (const auto& [key, value] : entries) EXPECT_EQ(Text(d, "$$$" + key + "=default"), value) << key;
    EXPECT_EQ(Text(d, "$$$/Absent=default"), u"default");
    if (std::string(name).starts_with("v2")) {
      EXPECT_TRUE(d.IsBinary());
      EXPECT_EQ(d.Info(), "Kelvra test dictionary");
    }
  }
}

// Text lines added to a binary dictionary replace or append; a second page
// without a base of its own replaces known keys in place.
TEST(GlossetDictionary, LoadsMergeIntoTheBinaryStore) {
  const fs::path dir = TempFolder("merge");
  ASSERT_EQ(Shell("/usr/bin/python3 " + SourceDir() + "/kelvra/Source/UI/Glosset/tests/make_glosset.py " +
                  dir.string()),
            0);
  GlossetDictionary d;
  ASSERT_EQ(d.Load(ReadFile((dir / "v20.dat").string())), GlossetDictionary::LoadResult::kOk);
  // One line replaces a key of the binary file and 150 lines add new ones; the first and the last
  // of these are looked up afterwards.
  std::string lines = "\"$$$/MainMenu/File=&Fichier\"\n";
  for (int i = 0; i < 150; ++i)
    lines += "\"$$$/Added/" + std::to_string(i) + "=v" + std::to_string(i) + "\"\n";
  ASSERT_EQ(d.Load(lines), GlossetDictionary::LoadResult::kOk);
  EXPECT_EQ(Text(d, "$$$/MainMenu/File=x"), u"&Fichier");
  EXPECT_EQ(Text(d, "$$$/Added/0=x"), u"v0");
  EXPECT_EQ(Text(d, "$$$/Added/149=x"), u"v149");
  // Loads into the same object, so the last load wins for a shared key ("&Fichier" turns back into
  // "&Datei"), while "$$$/Added/77" shows that the earlier lines survive.
  ASSERT_EQ(d.Load(ReadFile((dir / "v21be.dat").string())), GlossetDictionary::LoadResult::kOk);
  EXPECT_EQ(Text(d, "$$$/MainMenu/File=x"), u"&Datei") << "the later page's value, in place";
  EXPECT_EQ(Text(d, "$$$/Added/77=x"), u"v77");
}

// Damaged binary files: every cut and many flipped bytes either load or are
// refused, never read outside the file (run under ASan in CI).
TEST(GlossetDictionary, CorruptBinaryFilesAreRefusedCleanly) {
  const fs::path dir = TempFolder("corrupt");
  ASSERT_EQ(Shell("/usr/bin/python3 " + SourceDir() + "/kelvra/Source/UI/Glosset/tests/make_glosset.py " +
                  dir.string()),
            0);
  // The fixed seed repeats the same damage in each run, so a failure can be reproduced.
  std::mt19937 random(24);
  for (const char* name : {"v10.dat", "v15.dat", "v20.dat", "v21be.dat"}) {
    SCOPED_TRACE(name);
    const std::string whole = ReadFile((dir / name).string());
    int refused = 0;
    // The format name takes 21 bytes, so the shortest cut keeps it and one byte more.
    for (std::size_t cut = 22; cut < whole.size(); ++cut) {
      GlossetDictionary d;
      const auto result = d.Load(whole.substr(0, cut));
      if (result != GlossetDictionary::LoadResult::kOk) {
        ++refused;
        EXPECT_FALSE(d.IsValid());
      }
      // The value does not matter here: the lookup is made to walk whatever tables were left after
      // the load, so that a bad read shows up.
      Text(d, "$$$/MainMenu/File=x");
    }
    EXPECT_GT(refused, static_cast<int>(whole.size()) / 2) << "most cuts leave tables that do not fit";
    for (int round = 0; round < 2000; ++round) {
      std::string damaged = whole;
      // Up to three bytes are overwritten, all at offset 21 or later, so the format name stays
      // intact.
      for (int flips = 0; flips < 3; ++flips)
        damaged[21 + random() % (damaged.size() - 21)] = static_cast<char>(random());
      GlossetDictionary d;
      d.Load(damaged);
      for (const char* key : {"$$$/MainMenu/File=x", "$$$/Status/Euro=x", "$$$/Japanese"}) Text(d, key);
    }
  }
  // Counts that would need more memory than the file could describe.
  GlossetDictionary huge;
  // The whole file is 45 bytes long, yet two of its little-endian numbers are 0x7FFFFFFF. The
  // pieces with zero bytes are built with explicit lengths, as a C string would stop at the first
  // zero.
  std::string bomb = "Glosset Binary Format";
  bomb += std::string("\x02\x00\x00", 3) + std::string(4, '\0') + std::string(4, '\0') + "Y" +
          std::string("\xFF\xFF\xFF\x7F\xFF\xFF\xFF\x7F\x01\x00\x00\x00", 12);
  EXPECT_EQ(huge.Load(bomb), GlossetDictionary::LoadResult::kPageRefused);
  // A listed bucket index past the table.
  GlossetDictionary unknown;
  EXPECT_EQ(unknown.Load(std::string("Glosset Binary Format\x03\x00\x00", 24)),
            GlossetDictionary::LoadResult::kUnknownVersion);
  // An unknown version is reported but leaves the dictionary valid, unlike a malformed line or a
  // missing stream.
  EXPECT_TRUE(unknown.IsValid());
}

// A dictionary written in text form reads back the same.
TEST(GlossetDictionary, TextFormRoundTrip) {
  GlossetDictionary d;
  ASSERT_EQ(d.Load(std::string(kTextDictionary)), GlossetDictionary::LoadResult::kOk);
  GlossetDictionary again;
  // The values are compared, not the bytes, so the written text may differ from the source as long
  // as quotes, line feeds and non-ASCII letters read back the same.
  ASSERT_EQ(again.Load(d.WriteText()), GlossetDictionary::LoadResult::kOk);
  ExpectTextEntries(again);
}

}  // namespace
}  // namespace orbek_private
