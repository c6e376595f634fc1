/*
 * Checks saving and loading property sets as files, in binary and XML form, and reading values
 * with pgetf format strings. Seeded random trees are saved, loaded, compared and saved again, so
 * both the content and the file bytes must survive the trip. Outside tools act as a second opinion
 * on XML: xmllint reads what was written here, and Python writes documents to be loaded here. The
 * remaining tests fix how a name selects the form, what a failed load or save leaves untouched,
 * and how pgetf takes its arguments.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "base/Clock.h"
#include "framework/property/PropertySetFile.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/TypeIds.h"
#include "framework/property/pgetf.h"
#include "framework/property/tests/MemoryStreamTestSupport.h"
#include "framework/property/tests/PropertySetTestSupport.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace qd::property {
namespace {

using testing::SetRef;
using testing::TempPath;

std::u16string Wide(const std::string& s) { return yulcore::ToUTF16(s); }

using kelvra::testkit::ReadFile;
using kelvra::testkit::WriteFile;

// Random property trees. `clean` keeps to what any XML 1.0 reader accepts
// (no control characters); otherwise texts carry every kind of white space,
// control characters and markup characters.
class TreeMaker {
 public:
  // The seed determines the sequence of draws, so a failing seed can be run again. Adding or
  // reordering draws changes the trees of all seeds.
  TreeMaker(unsigned seed, bool clean, bool nullChildren)
      : rng_(seed), clean_(clean), nullChildren_(nullChildren) {}

  // With 41 possible names and entry indexes 0 to 4, draws can repeat: a property may be filled
  // twice, mix types among its entries, or have gaps in its indexes.
  void Fill(IPropertySet* set, int depth) {
    const int properties = Pick(1, 6);
    for (int p = 0; p < properties; ++p) {
      const QDAtom atom = QDGetAtom(("Prop" + std::to_string(Pick(0, 40))).c_str());
      const int entries = Pick(1, 3);
      for (int e = 0; e < entries; ++e) Value(set, atom, Pick(0, 4), depth);
    }
  }

 private:
  // Both limits are included, so Pick(0, 40) has 41 outcomes.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  std::string Bytes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(Pick(0, 255)));
    return s;
  }

  std::string Text8() {
    // The order matters: clean trees draw from the first 11 pieces, up to "\xFF", and the tab,
    // line breaks and control character must stay behind them.
    static const char* pieces[] = {" ", "  ",   "a",    "Zz", "&",    "<",  ">",   "\"",
                                   "'", "\xE9", "\xFF", "\t", "\r\n", "\n", "\x01"};
    std::string s;
    const int n = Pick(0, 8);
    for (int i = 0; i < n; ++i) {
      const int k = Pick(0, clean_ ? 10 : 14);
      s += pieces[k];
    }
    return s;
  }

  std::u16string Text16() {
    // As in Text8, the last pieces are kept out of clean trees; here these are the three after
    // U+FFFD. The emoji takes two UTF-16 units, so surrogate pairs are covered as well.
    static const char16_t* pieces[] = {u" ", u"  ", u"x", u"\u00e9", u"\u4e2d", u"\U0001F600", u"&",
                                       u"<", u"\"", u"'", u"\uFFFD", u"\t",     u"\r\n",       u"\x02"};
    std::u16string s;
    const int n = Pick(0, 8);
    for (int i = 0; i < n; ++i) s += pieces[Pick(0, clean_ ? 10 : 13)];
    return s;
  }

  void Value(IPropertySet* set, QDAtom atom, int index, int depth) {
    // Kinds 15 and 16 are child sets and can be drawn at depths 0 to 2 alone. That ends the
    // recursion: sets at depth 3 hold plain values.
    const int kind = Pick(0, depth < 3 ? 16 : 14);
    switch (kind) {
      case 0: {
        const std::int8_t v = static_cast<std::int8_t>(Pick(-128, 127));
        set->SetProp(kTypeInt8, index, atom, &v, 1);
        break;
      }
      case 1: {
        const std::uint16_t v = static_cast<std::uint16_t>(Pick(0, 65535));
        set->SetProp(kTypeUInt16, index, atom, &v, 2);
        break;
      }
      case 2: {
        const std::int32_t v = static_cast<std::int32_t>(rng_());
        set->SetProp(kTypeInt32, index, atom, &v, 4);
        break;
      }
      case 3: {
        // Two 32-bit draws form the high and low halves, so values beyond 32 bits are common.
        const std::uint64_t v = (std::uint64_t{rng_()} << 32) | rng_();
        set->SetProp(kTypeUInt64, index, atom, &v, 8);
        break;
      }
      case 4: {
        // The magnitude stays below 2^52, so the negation cannot overflow, and the result is zero
        // or negative.
        const std::int64_t v = -static_cast<std::int64_t>((std::uint64_t{rng_()} << 20) | rng_());
        set->SetProp(kTypeInteger, index, atom, &v, 8);
        break;
      }
      case 5: {
        // Dividing by 1024, a power of two, is exact in a double, so the value itself carries no
        // rounding error into the text form.
        const double v = static_cast<double>(static_cast<std::int32_t>(rng_())) / 1024.0;
        set->SetProp(kTypeFloat64, index, atom, &v, 8);
        break;
      }
      case 6: {
        // 100000 needs 17 bits and a float has 24, so dividing by 64 is exact here too.
        const float v = static_cast<float>(Pick(-100000, 100000)) / 64.0f;
        set->SetProp(kTypeFloat32, index, atom, &v, 4);
        break;
      }
      case 7: {
        const std::string t = Text8();
        // The length is passed without a terminator, and a text of no pieces gives a zero-length
        // entry.
        set->SetProp(kTypeString, index, atom, t.data(), static_cast<std::int32_t>(t.size()));
        break;
      }
      case 8: {
        const std::u16string t = Text16();
        // The size is in bytes, two for each UTF-16 unit.
        set->SetProp(kTypeWcString, index, atom, t.data(), static_cast<std::int32_t>(2 * t.size()));
        break;
      }
      case 9: {
        const std::string b = Bytes(Pick(0, 40));
        set->SetProp(kTypeData, index, atom, b.data(), static_cast<std::int32_t>(b.size()));
        break;
      }
      case 10: {
        const QDAtom a = QDGetAtom(("Named" + std::to_string(Pick(0, 9))).c_str());
        set->SetProp(kTypeAtom, index, atom, &a, 4);
        break;
      }
      case 11: {
        const std::string b = Bytes(Pick(1, 20));
        // The type is an ordinary atom made from a name, which tests a type without built-in
        // meaning. It gets at least one byte, unlike the data entries above.
        set->SetProp(QDGetAtom("UserKind"), index, atom, b.data(), static_cast<std::int32_t>(b.size()));
        break;
      }
      case 12: {
        const std::string b = Bytes(kPointerValueSize);
        set->SetProp(kTypePointer, index, atom, b.data(), kPointerValueSize);
        break;
      }
      case 13: {
        // The lower bound is zero or less and the upper zero or more, so a range is never
        // reversed.
        const std::int32_t r[2] = {-Pick(0, 1000), Pick(0, 1000)};
        set->SetProp(kTypeRangeInt32, index, atom, r, 8);
        break;
      }
      case 14: {
        const std::uint8_t v = static_cast<std::uint8_t>(Pick(0, 255));
        set->SetProp(kTypeUInt8, index, atom, &v, 1);
        break;
      }
      default: {
        // When empty slots are allowed, about half of the draws of kind 16 store a null child; the
        // others fall through to a real one.
        if (nullChildren_ && kind == 16 && Pick(0, 1) == 0) {
          IPropertySet* none = nullptr;
          set->SetProp(kTypePropertySet, index, atom, &none, kPointerValueSize);
          break;
        }
        SetRef child;
        // The child is filled completely before it is stored. The local reference ends with this
        // block, and the parent's own reference then keeps the child.
        Fill(child.get(), depth + 1);
        IPropertySet* p = child.get();
        set->SetProp(kTypePropertySet, index, atom, &p, kPointerValueSize);
      }
    }
  }

  std::mt19937 rng_;
  bool clean_;
  bool nullChildren_;
};

void ExpectSame(IPropertySet* a, IPropertySet* b, const std::string& what) {
  // Starting at -2 makes a Compare that succeeds without writing its result fail the check for 0.
  std::int32_t order = -2;
  ASSERT_EQ(a->Compare(b, &order), kOk) << what;
  EXPECT_EQ(order, 0) << what;
}

TEST(PropertySetFileTest, RandomTreesRoundTripInBothForms) {
  // Binary images carry the save time, so the clock has to stand still for the second save to give
  // the same bytes.
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  for (unsigned seed = 1; seed <= 40; ++seed) {
    for (const bool xml : {false, true}) {
      SetRef tree;
      // Empty child slots are generated for the binary form only.
      TreeMaker(seed, false, !xml).Fill(tree.get(), 0);
      const std::string path = TempPath("random" + std::to_string(seed) + (xml ? ".xml" : ".bin"));
      ASSERT_EQ(SavePropertySetFile(Wide(path).c_str(), tree.get()), kOk);
      const std::string first = ReadFile(path);
      SetRef back;
      ASSERT_EQ(LoadPropertySetFile(Wide(path).c_str(), back.get(), kLoadClearFirst | kLoadChildSets), kOk)
          << path;
      ExpectSame(back.get(), tree.get(), path);
      ASSERT_EQ(SavePropertySetFile(Wide(path).c_str(), back.get()), kOk);
      // Equal trees could still be written differently; comparing the bytes also fixes the order
      // and formatting of the output.
      EXPECT_EQ(ReadFile(path), first) << path;
    }
  }
}

using kelvra::testkit::HaveTool;

TEST(PropertySetFileTest, WrittenXmlPassesXmllint) {
  ASSERT_TRUE(HaveTool("xmllint")) << "xmllint (libxml2-utils) is needed";
  for (unsigned seed = 100; seed < 110; ++seed) {
    SetRef tree;
    // This tree must be a clean one, since XML 1.0 does not allow characters such as U+0001 and
    // xmllint would reject the file.
    TreeMaker(seed, true, false).Fill(tree.get(), 0);
    const std::string path = TempPath("lint" + std::to_string(seed) + ".xml");
    ASSERT_EQ(SavePropertySetFile(Wide(path).c_str(), tree.get()), kOk);
    // The tool exits with 0 for a well-formed document; --noout stops it from printing the parsed
    // tree. A failure shows the file's text.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << ReadFile(path);
  }
}

TEST(PropertySetFileTest, DocumentsMadeByPythonLoad) {
  ASSERT_TRUE(HaveTool("python3"));
  const std::string dir = TempPath("");
  const std::string script = TempPath("make_docs.py");
  WriteFile(script, R"PY(
import sys, xml.etree.ElementTree as ET
d = sys.argv[1]
def doc():
    root = ET.Element('PROPERTYSET')
    p = ET.SubElement(root, 'PROPERTY', NAME='Title')
    ET.SubElement(ET.SubElement(p, 'ENTRY'), 'WCSTRING').text = 'Caf\u00e9 <&> "q" \'a\' \U0001F600'
    p = ET.SubElement(root, 'PROPERTY', NAME='Count')
    ET.SubElement(ET.SubElement(p, 'ENTRY', ITEM='2'), 'INT32').text = '-17'
    p = ET.SubElement(root, 'PROPERTY', NAME='Empty')
    ET.SubElement(ET.SubElement(p, 'ENTRY'), 'STRING')
    return ET.ElementTree(root)
doc().write(d + '/py_bom.xml', encoding='utf-8-sig', xml_declaration=True)
doc().write(d + '/py_utf16.xml', encoding='utf-16', xml_declaration=True)
with open(d + '/py_refs.xml', 'w', encoding='utf-8') as f:
    f.write('<?xml version="1.0"?>\n<!-- made by hand -->\n<PROPERTYSET>\n <PROPERTY NAME="Title"><ENTRY>'
            '<WCSTRING>Caf&#233; &lt;&amp;&gt; &quot;q&quot; &apos;a&apos; &#x1F600;</WCSTRING></ENTRY></PROPERTY>\n'
            ' <PROPERTY NAME="Count"><ENTRY ITEM="2"><INT32>-17</INT32></ENTRY></PROPERTY>\n'
            ' <PROPERTY NAME="Empty"><ENTRY><STRING></STRING></ENTRY></PROPERTY>\n</PROPERTYSET>\n')
)PY");
  ASSERT_EQ(std::system(("python3 '" + script + "' '" + dir + "'").c_str()), 0);
  for (const char* name : {"py_bom.xml", "py_utf16.xml", "py_refs.xml"}) {
    SetRef set;
    ASSERT_EQ(LoadPropertySetFile(Wide(dir + name).c_str(), set.get(), 0), kOk) << name;
    char16_t title[64] = {};
    // The length counts UTF-16 units without the terminator: 17 up to the last space, and 2 for
    // the emoji's surrogate pair. The buffer size is given in bytes.
    EXPECT_EQ(set->GetWideString(QDGetAtom("Title"), title, sizeof title), 19) << name;
    EXPECT_EQ(std::u16string(title), u"Caf\u00e9 <&> \"q\" 'a' \U0001F600") << name;
    std::int32_t count = 0;
    // ITEM="2" in the document becomes entry index 2.
    EXPECT_EQ(testing::GetInt(set.get(), "Count", &count, 2), kOk) << name;
    EXPECT_EQ(count, -17);
    QDAtom type = 0;
    std::int32_t size = -1;
    EXPECT_EQ(set->GetProp(&type, 0, QDGetAtom("Empty"), nullptr, &size), kOk) << name;
    EXPECT_EQ(type, kTypeString);
    // An element without text is still an entry: it keeps its type and has length 0.
    EXPECT_EQ(size, 0);
  }
}

TEST(PropertySetFileTest, TheNameChoosesTheForm) {
  SetRef set;
  ASSERT_EQ(testing::SetInt(set.get(), "Value", 9), kOk);
  // The last extension decides, in upper or lower case, so "form.xml.bak" is binary although it
  // contains ".xml".
  struct Case {
    const char* name;
    bool xml;
  } cases[] = {{"form.XML", true}, {"form.xml.bak", false}, {"noextension", false}, {"form.Xml", true}};
  for (const Case& c : cases) {
    const std::string path = TempPath(c.name);
    ASSERT_EQ(SavePropertySetFile(Wide(path).c_str(), set.get()), kOk);
    // Searching backwards from position 0 can match at the start alone, so this tests the file's
    // prefix.
    EXPECT_EQ(ReadFile(path).rfind(c.xml ? "<?xml" : "QDPROPST", 0), 0u) << c.name;
    SetRef back;
    ASSERT_EQ(LoadPropertySetFile(Wide(path).c_str(), back.get(), 0), kOk) << c.name;
    ExpectSame(back.get(), set.get(), c.name);
  }
  // A binary file with a wrong signature leaves the set as it was.
  const std::string bad = TempPath("bad.bin");
  // The 56 bytes are longer than the 36-byte header, so the refusal comes from the signature and
  // not from a short read.
  WriteFile(bad, std::string("NOTAPROPERTYFILE") + std::string(40, '\0'));
  EXPECT_EQ(LoadPropertySetFile(Wide(bad).c_str(), set.get(), kLoadClearFirst), kErrBadSignature);
  std::int32_t value = 0;
  EXPECT_EQ(testing::GetInt(set.get(), "Value", &value), kOk);
  EXPECT_EQ(value, 9);
  // Missing files and null sets.
  EXPECT_EQ(LoadPropertySetFile(Wide(TempPath("missing.bin")).c_str(), set.get(), 0), com::E_FAIL);
  EXPECT_EQ(LoadPropertySetFile(Wide(TempPath("missing.xml")).c_str(), set.get(), 0), com::E_FAIL);
  EXPECT_EQ(SavePropertySetFile(Wide(TempPath("x.bin")).c_str(), nullptr), com::E_FAIL);
}

TEST(PropertySetFileTest, AFailedSaveLeavesTheOldFileWhole) {
  const std::string path = TempPath("keep.bin");
  SetRef good;
  ASSERT_EQ(testing::SetInt(good.get(), "Value", 1), kOk);
  ASSERT_EQ(SavePropertySetFile(Wide(path).c_str(), good.get()), kOk);
  const std::string before = ReadFile(path);
  SetRef unsavable;
  // A name of 200 characters is accepted by the set but not by the binary form, so the failure
  // happens during the save.
  ASSERT_EQ(testing::SetInt(unsavable.get(), std::string(200, 'x').c_str(), 1), kOk);
  EXPECT_EQ(SavePropertySetFile(Wide(path).c_str(), unsavable.get()), kErrNameTooLong);
  EXPECT_EQ(ReadFile(path), before);
  // The failed save must not leave a partial file under the side name either.
  EXPECT_FALSE(std::ifstream(path + ".saving~").good());
}

TEST(PropertySetFileTest, PgetfReadsThroughChildSets) {
  SetRef root, clips, clip;
  ASSERT_EQ(testing::SetInt(root.get(), "A", 11), kOk);
  ASSERT_EQ(testing::SetInt(root.get(), "B", 22), kOk);
  const std::int64_t big = 0x1122334455667788LL;
  ASSERT_EQ(root->SetProp(kTypeInt64, 0, QDGetAtom("Big"), &big, 8), kOk);
  const QDAtom yes = kAtomTrue;
  ASSERT_EQ(root->SetProp(kTypeBoolean, 0, QDGetAtom("Flag"), &yes, 4), kOk);
  ASSERT_EQ(root->SetProp(kTypeString, 0, QDGetAtom("Text"), "abcdefghijkl", 12), kOk);
  ASSERT_EQ(root->SetProp(kTypeWcString, 0, QDGetAtom("Name"), u"wide", 8), kOk);
  ASSERT_EQ(clip->SetProp(kTypeWcString, 0, QDGetAtom("Name"), u"clip2", 10), kOk);
  IPropertySet* p = clip.get();
  // The nested path is entry 0 of "Clips" in the root, then entry 2 of "Clip", then "Name". Index
  // 2 is used with nothing at 0 or 1.
  ASSERT_EQ(clips->SetProp(kTypePropertySet, 2, QDGetAtom("Clip"), &p, kPointerValueSize), kOk);
  p = clips.get();
  ASSERT_EQ(root->SetProp(kTypePropertySet, 0, QDGetAtom("Clips"), &p, kPointerValueSize), kOk);

  std::int32_t a = 0, b = 0;
  EXPECT_EQ(pgetf(root.get(), "A%i B%i", &a, &b), kOk);
  EXPECT_EQ(a, 11);
  EXPECT_EQ(b, 22);
  std::int64_t gotBig = 0;
  bool flag = false;
  // Tabs, blanks and line breaks around the items are skipped. %B turns the stored TRUE atom into
  // a bool.
  EXPECT_EQ(pgetf(root.get(), "\t Big%L\r\nFlag%B", &gotBig, &flag), kOk);
  EXPECT_EQ(gotBig, big);
  EXPECT_TRUE(flag);
  char text[16];
  // The width 10 includes the terminator, so nine of the twelve characters arrive.
  EXPECT_EQ(pgetf(root.get(), "Text%10s", text), kOk);
  EXPECT_STREQ(text, "abcdefghi");
  char16_t wide[16];
  EXPECT_EQ(pgetf(root.get(), "Name%S", wide), kOk);
  EXPECT_EQ(std::u16string(wide), u"wide");
  // Each star takes an argument in the order of the format: 2 for the index, 16 for the width, and
  // then the buffer.
  EXPECT_EQ(pgetf(root.get(), "Clips.Clip[*].Name%*S", 2, 16, wide), kOk);
  EXPECT_EQ(std::u16string(wide), u"clip2");
  // Each !s takes a name from the arguments, before the output pointer. "Clips" has no index here,
  // which means entry 0.
  EXPECT_EQ(pgetf(root.get(), "!s.!s[2].Name%S", "Clips", "Clip", wide), kOk);
  std::int32_t byAtom = 0;
  EXPECT_EQ(pgetf(root.get(), "!a%i", QDGetAtom("B"), &byAtom), kOk);
  EXPECT_EQ(byAtom, 22);
  EXPECT_EQ(pgetf(root.get(), ""), kOk);

  // The rows cover an unclosed index, an index that is no number, a missing name, an unknown
  // conversion, no conversion, a step into a property that is no child set, and an absent
  // property.
  struct Case {
    const char* format;
    std::int32_t code;
  } failures[] = {
      {"A[1%i", kErrInvalidArgument},    {"A[x]%i", kErrInvalidArgument}, {"%i", kErrInvalidArgument},
      {"A%q", kErrInvalidArgument},      {"A", kErrInvalidArgument},      {"A.B%i", kErrWrongType},
      {"Missing%i", kErrNoSuchProperty},
  };
  for (const Case& c : failures) {
    std::int32_t sink = 0;
    EXPECT_EQ(pgetf(root.get(), c.format, &sink), c.code) << c.format;
  }
  // A null set has its own code, different from the one for an absent property.
  EXPECT_EQ(pgetf(nullptr, "A%i", &a), kErrNoValue);
  std::string longName(128, 'n');
  // The 128-character name is refused as a bad format and not looked up, so the code is not
  // kErrNoSuchProperty.
  EXPECT_EQ(pgetf(root.get(), (longName + "%i").c_str(), &a), kErrInvalidArgument);
}

}  // namespace
}  // namespace qd::property
