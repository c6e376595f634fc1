#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/property/IPropertySetCast.h"
#include "framework/property/PropertySetFile.h"
#include "framework/property/ResultCodes.h"
#include "framework/property/TypeIds.h"
#include "framework/property/XML.h"
#include "framework/property/tests/MemoryStreamTestSupport.h"
#include "framework/property/tests/PropertySetTestSupport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace qd::property {
namespace {

using testing::MemoryStream;
using testing::SetRef;

std::string Save(IPropertySet* set) {
  MemoryStream out;
  EXPECT_EQ(SavePropertySetXML(out.get(), set), kOk);
  return out.Bytes();
}

std::int32_t Load(const std::string& document, IPropertySet* set) {
  MemoryStream in(document);
  return LoadPropertySetXML(in.get(), set);
}

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

TEST(PropertySetXmlTest, TheExampleDocumentIsWrittenAndReadBackByteForByte) {
  // Atoms are the process's: names no other case of this program uses, so
  // that the order they are made in here holds.
  QDGetAtom("ExampleTags");
  QDGetAtom("ExampleGain");  // the larger atom, so it is written first
  SetRef set;
  const double gain = 1.5;
  ASSERT_EQ(set->SetProp(kTypeFloat64, 0, QDGetAtom("ExampleGain"), &gain, 8), kOk);
  ASSERT_EQ(set->SetProp(kTypeString, 0, QDGetAtom("ExampleTags"), "a", 1), kOk);
  ASSERT_EQ(set->SetProp(kTypeString, 1, QDGetAtom("ExampleTags"), "b", 1), kOk);
  const std::string expected =
      kDeclaration +
      "<PROPERTYSET>\r\n"
      "  <PROPERTY NAME=\"ExampleGain\"><ENTRY><FLOAT64>1.5</FLOAT64></ENTRY></PROPERTY>\r\n"
      "  <PROPERTY NAME=\"ExampleTags\">\r\n"
      "    <ENTRY ITEM=\"1\"><STRING>b</STRING></ENTRY>\r\n"
      "    <ENTRY><STRING>a</STRING></ENTRY>\r\n"
      "  </PROPERTY>\r\n"
      "</PROPERTYSET>";
  EXPECT_EQ(Save(set.get()), expected);
  SetRef loaded;
  ASSERT_EQ(Load(expected, loaded.get()), kOk);
  EXPECT_EQ(Save(loaded.get()), expected);
}

TEST(PropertySetXmlTest, EmptyReadOnlyAndChildSets) {
  SetRef empty;
  EXPECT_EQ(Save(empty.get()), kDeclaration + "<PROPERTYSET></PROPERTYSET>");
  SetRef loaded;
  ASSERT_EQ(testing::SetInt(loaded.get(), "Old", 1), kOk);
  ASSERT_EQ(Load(kDeclaration + "<PROPERTYSET></PROPERTYSET>", loaded.get()), kOk);
  EXPECT_EQ(loaded->HasValues(), 0);

  SetRef parent, child;
  ASSERT_EQ(testing::SetInt(child.get(), "Inside", 3), kOk);
  ASSERT_EQ(child->SetReadOnly(0, true), kOk);
  IPropertySet* p = child.get();
  ASSERT_EQ(parent->SetProp(kTypePropertySet, 0, QDGetAtom("Holder"), &p, kPointerValueSize), kOk);
  ASSERT_EQ(testing::SetInt(parent.get(), "Fixed", 1), kOk);
  ASSERT_EQ(parent->SetReadOnly(QDGetAtom("Fixed"), true), kOk);
  ASSERT_EQ(parent->SetReadOnly(0, true), kOk);
  const std::string text = Save(parent.get());
  EXPECT_NE(text.find("<PROPERTYSET READONLY=\"true\">"), std::string::npos);
  EXPECT_NE(text.find("<ENTRY><PROPERTYSET NAME=\"Holder\" READONLY=\"true\">\r\n"
                      "      <PROPERTY NAME=\"Inside\"><ENTRY><INT32>3</INT32></ENTRY></PROPERTY>\r\n"
                      "    </PROPERTYSET></ENTRY>"),
            std::string::npos)
      << text;
  SetRef back;
  ASSERT_EQ(Load(text, back.get()), kOk);
  std::int32_t order = -2;
  ASSERT_EQ(back->Compare(parent.get(), &order), kOk);
  EXPECT_EQ(order, 0);
  EXPECT_EQ(testing::SetInt(back.get(), "New", 1), kErrReadOnly);  // the root's flag came back
  IPropertySet* backChild = back->GetChildSet(QDGetAtom("Holder"), 0);
  ASSERT_NE(backChild, nullptr);
  EXPECT_EQ(testing::SetInt(backChild, "New", 1), kOk);  // a child's flag does not
  backChild->Release();
}

TEST(PropertySetXmlTest, ValuesKeepTypeSizeAndBytes) {
  SetRef set;
  const std::int64_t wide = -5000000000LL;
  const std::int16_t narrow = -2;
  const unsigned char pointer[kPointerValueSize] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(set->SetProp(kTypeInteger, 0, QDGetAtom("Wide"), &wide, 8), kOk);
  ASSERT_EQ(set->SetProp(kTypeInt16, 0, QDGetAtom("Narrow"), &narrow, 2), kOk);
  ASSERT_EQ(set->SetProp(kTypePointer, 0, QDGetAtom("Where"), pointer, kPointerValueSize), kOk);
  ASSERT_EQ(set->SetProp(kTypeWcString, 0, QDGetAtom("Text"), u"<&\"> x", 12), kOk);
  ASSERT_EQ(set->SetProp(kTypeString, 2, QDGetAtom("Gappy"), "two", 3), kOk);
  ASSERT_EQ(set->SetProp(kTypeString, 0, QDGetAtom("Gappy"), "zero", 4), kOk);
  const std::string text = Save(set.get());
  EXPECT_NE(text.find("<INTEGER TYPE=\"int64\">-5000000000</INTEGER>"), std::string::npos) << text;
  EXPECT_NE(text.find("<INT16>-2</INT16>"), std::string::npos);
  EXPECT_NE(text.find("<ENTRY RAWDATA=\"true\"><POINTER>01 02 03 04 05 06 07 08 </POINTER></ENTRY>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<WCSTRING>&lt;&amp;&quot;&gt; x</WCSTRING>"), std::string::npos);
  EXPECT_LT(text.find("ITEM=\"2\""), text.find("<STRING>zero"));
  SetRef back;
  ASSERT_EQ(Load(text, back.get()), kOk);
  std::int32_t order = -2;
  ASSERT_EQ(back->Compare(set.get(), &order), kOk);
  EXPECT_EQ(order, 0);
}

TEST(PropertySetXmlTest, MisplacedElementsAndBadIndicesAreRefused) {
  const std::string open = kDeclaration + "<PROPERTYSET><PROPERTY NAME=\"P\">";
  struct Case {
    std::string document;
    std::int32_t code;
  } cases[] = {
      {kDeclaration + "<PROPERTY NAME=\"P\"></PROPERTY>", kErrXmlUnexpectedStartTag},
      {kDeclaration + "</PROPERTYSET>", kErrXmlBadSlash},
      {kDeclaration + "<PROPERTYSET/>", kXmlEmptyElement},
      {open + "<ENTRY><INT32>1</INT32></ENTRY></ENTRY>", kErrXmlUnexpectedEndTag},
      {open + "<ENTRY><INT32>1</INT32></PROPERTY>", kErrXmlUnexpectedEndTag},
      {open + "<ENTRY><INT32><INT32>1</INT32></INT32></ENTRY>", kErrXmlStartTagInValue},
      {open + "<ENTRY><INT32>1</INT32><INT32>2</INT32></ENTRY>", kErrXmlStartTagInValue},
      {open + "<ITEM/>", kXmlEmptyElement},
      {kDeclaration + "<PROPERTYSET><PROPERTY><ENTRY/></PROPERTY></PROPERTYSET>", kErrXmlUnexpectedStartTag},
      {open + "<ENTRY ITEM=\"65536\"><INT32>1</INT32></ENTRY></PROPERTY></PROPERTYSET>", kErrIndexOutOfRange},
      {open + "<ENTRY ITEM=\"-2\"><INT32>1</INT32></ENTRY></PROPERTY></PROPERTYSET>", kErrIndexOutOfRange},
      {open + "<ENTRY ITEM=\"99999999999999999999\"><INT32>1</INT32></ENTRY></PROPERTY></PROPERTYSET>",
       kErrIndexOutOfRange},
      // An index is a whole number or nothing: no trailing text, no empty one.
      {open + "<ENTRY ITEM=-1-\">\"><INT32>1</INT32></ENTRY></PROPERTY></PROPERTYSET>", kErrIndexOutOfRange},
      {open + "<ENTRY ITEM=\"x\"><INT32>1</INT32></ENTRY></PROPERTY></PROPERTYSET>", kErrIndexOutOfRange},
      {open + "<ENTRY ITEM=\"\"><INT32>1</INT32></ENTRY></PROPERTY></PROPERTYSET>", kErrIndexOutOfRange},
      {open + "<ENTRY ITEM=\"2 \"><INT32>1</INT32></ENTRY></PROPERTY></PROPERTYSET>", kErrIndexOutOfRange},
      {open + "<ENTRY ITEM=\"0xFFFF\"><INT32>1</INT32></ENTRY></PROPERTY></PROPERTYSET>", kOk},
      {open + "<ENTRY ITEM=\"010\"><INT32>1</INT32></ENTRY></PROPERTY></PROPERTYSET>", kOk},
      {open + "<ENTRY ITEM=\"-1\"><INT32>1</INT32></ENTRY></PROPERTY></PROPERTYSET>", kOk},
      {open + "<ENTRY><STRING/></ENTRY></PROPERTY></PROPERTYSET>", kOk},
      {open + "<ENTRY><INT32>1</INT32></ENTRY>", kErrXmlEndOfInput},
      // The name of atom 0, which stands for the set itself.
      {kDeclaration +
           "<PROPERTYSET><PROPERTY NAME=\"unknown\"><ENTRY><INT32>3</INT32></ENTRY></PROPERTY></PROPERTYSET>",
       kErrInvalidAtom},
  };
  for (const Case& c : cases) {
    SetRef set;
    EXPECT_EQ(Load(c.document, set.get()), c.code) << c.document;
  }
  // Deep nesting is refused rather than followed to the bottom of the stack.
  std::string deep = kDeclaration + "<PROPERTYSET>";
  for (int i = 0; i < 300; ++i) deep += "<PROPERTY NAME=\"D\"><ENTRY><PROPERTYSET>";
  SetRef set;
  EXPECT_EQ(Load(deep, set.get()), kErrXmlUnexpectedStartTag);
}

// Values whose text would not read back (a zero unit in a string, half a
// UTF-16 unit, a boolean that is neither true nor false) travel as raw bytes
// and load back exactly; a document with a zero character in it never loads
// as a success with the value cut there.
TEST(PropertySetXmlTest, ValuesWhoseTextCannotCarryThemLoadBackExactly) {
  SetRef set;
  const std::uint32_t oddBoolean = 7;
  ASSERT_EQ(set->SetProp(kTypeString, 0, QDGetAtom("Narrow"), "a\0b", 3), kOk);
  ASSERT_EQ(set->SetProp(kTypeWcString, 0, QDGetAtom("Wide"), u"a\0b", 6), kOk);
  ASSERT_EQ(set->SetProp(kTypeWcString, 0, QDGetAtom("Odd"), "abc", 3), kOk);
  ASSERT_EQ(set->SetProp(kTypeBoolean, 0, QDGetAtom("Flag"), &oddBoolean, 4), kOk);
  ASSERT_EQ(set->SetProp(kTypeString, 0, QDGetAtom("Plain"), "ab", 2), kOk);
  const std::string text = Save(set.get());
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_NE(text.find("<ENTRY RAWDATA=\"true\"><STRING>61 00 62 </STRING></ENTRY>"), std::string::npos)
      << text;
  EXPECT_NE(text.find("<ENTRY><STRING>ab</STRING></ENTRY>"), std::string::npos) << text;
  SetRef back;
  ASSERT_EQ(Load(text, back.get()), kOk);
  std::int32_t order = -2;
  ASSERT_EQ(back->Compare(set.get(), &order), kOk);
  EXPECT_EQ(order, 0);

  const std::string open = kDeclaration + "<PROPERTYSET><PROPERTY NAME=\"P\"><ENTRY><STRING>a";
  for (const std::string& zero : {std::string(1, '\0'), std::string("\xC0\x80")}) {
    SetRef cut;
    EXPECT_NE(Load(open + zero + "b</STRING></ENTRY></PROPERTY></PROPERTYSET>", cut.get()), kOk);
  }
}

// The default entry (what an index without an entry of its own reads)
// travels as ITEM="-1" and comes back as the default; gaps stay gaps rather
// than becoming copies of it.
TEST(PropertySetXmlTest, TheDefaultEntryTravelsAndGapsStayGaps) {
  SetRef set;
  ASSERT_EQ(testing::SetInt(set.get(), "P", 7, -1), kOk);
  ASSERT_EQ(testing::SetInt(set.get(), "P", 2, 2), kOk);
  const std::string text = Save(set.get());
  EXPECT_NE(text.find("<ENTRY ITEM=\"2\"><INT32>2</INT32></ENTRY>"), std::string::npos) << text;
  EXPECT_NE(text.find("<ENTRY ITEM=\"-1\"><INT32>7</INT32></ENTRY>"), std::string::npos) << text;
  EXPECT_EQ(text.find("<ENTRY><INT32>"), std::string::npos) << text;
  SetRef back;
  ASSERT_EQ(Load(text, back.get()), kOk);
  std::int32_t value = 0;
  ASSERT_EQ(testing::GetInt(back.get(), "P", &value, 9), kOk);
  EXPECT_EQ(value, 7);
  std::int32_t property = -1, entries = 0;
  ASSERT_GE(back->FindProp(QDGetAtom("P"), &property, &entries), 0);
  EXPECT_EQ(entries, 3);
  EXPECT_EQ(back->GetEntryAt(property, 0, nullptr, nullptr), kErrNoValue);
  EXPECT_EQ(back->GetEntryAt(property, 2, nullptr, nullptr), kOk);
}

// Names come from binary files as they were stored. Property names of any
// text are written to read back; a type name that cannot be an element name
// (or a name that is no atom's) makes the save fail before anything is
// written, and a file saved over keeps its old content.
TEST(PropertySetXmlTest, NamesReadBackOrTheSaveIsRefused) {
  const std::int32_t value = 5;
  const std::string quotes(60, '"');
  struct Case {
    const char* what;
    QDAtom type;
    const char* property;
    bool readsBack;
  } cases[] = {
      {"empty property name", kTypeInt32, "", true},
      {"markup in a property name", kTypeInt32, "a&\"'><b c\t", true},
      {"type name with a blank", QDGetAtom("My Type"), "P", false},
      {"type name with markup", QDGetAtom("a&\"'>b"), "P", false},
      {"empty type name", QDGetAtom(""), "P", false},
      {"type id without a name", 200, "P", false},
      {"property name that is no UTF-8", kTypeInt32, "\xFF\xFE", false},
      {"property name too long once escaped", kTypeInt32, quotes.c_str(), false},
  };
  const std::string path = kelvra::testkit::TempPath("names.xml");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRef set;
    ASSERT_EQ(set->SetProp(c.type, 0, QDGetAtom(c.property), &value, 4), kOk);
    MemoryStream out;
    IPropertySetCast* cast = CreatePropertySetCast();
    IXML* xml = CreateXML();
    xml->SetStream(out.get());
    xml->WriteHeader(kXmlUtf8);
    cast->Attach(set.get());
    const std::int32_t rc = cast->Save(xml, nullptr);
    cast->Release();
    xml->Release();
    if (!c.readsBack) {
      EXPECT_EQ(rc, kErrInvalidAtom);
      EXPECT_EQ(out.Bytes(), kDeclaration);
      ASSERT_TRUE(kelvra::testkit::WriteFile(path, "old"));
      EXPECT_EQ(SavePropertySetXMLFile(yulcore::ToUTF16(path).c_str(), set.get()), kErrInvalidAtom);
      EXPECT_EQ(kelvra::testkit::ReadFile(path), "old");
      continue;
    }
    ASSERT_EQ(rc, kOk);
    // Well-formed for an independent reader too.
    ASSERT_TRUE(kelvra::testkit::WriteFile(path, out.Bytes()));
    EXPECT_TRUE(kelvra::testkit::RunCommand("xmllint --noout " + kelvra::testkit::Quote(path)))
        << out.Bytes();
    SetRef back;
    ASSERT_EQ(Load(out.Bytes(), back.get()), kOk) << out.Bytes();
    std::int32_t order = -2;
    ASSERT_EQ(back->Compare(set.get(), &order), kOk);
    EXPECT_EQ(order, 0) << out.Bytes();
  }
}

TEST(PropertySetXmlTest, EveryTruncationOfADocumentEndsCleanly) {
  SetRef set, child;
  ASSERT_EQ(testing::SetInt(child.get(), "Inner", 5), kOk);
  IPropertySet* p = child.get();
  ASSERT_EQ(set->SetProp(kTypePropertySet, 0, QDGetAtom("Kid"), &p, kPointerValueSize), kOk);
  ASSERT_EQ(set->SetProp(kTypeWcString, 3, QDGetAtom("Text"), u" a&b ", 10), kOk);
  const std::string text = Save(set.get());
  // The reader takes the end of input as the close of the last tag, so only
  // the final ">" may go missing.
  for (std::size_t n = 0; n + 1 < text.size(); ++n) {
    SetRef back;
    EXPECT_NE(Load(text.substr(0, n), back.get()), kOk) << "cut at " << n;
  }
}

TEST(PropertySetXmlTest, DocTypeListsEachTypeOnce) {
  SetRef set;
  ASSERT_EQ(testing::SetInt(set.get(), "One", 1), kOk);
  ASSERT_EQ(testing::SetInt(set.get(), "Two", 2), kOk);
  ASSERT_EQ(set->SetProp(kTypeString, 0, QDGetAtom("Three"), "3", 1), kOk);
  MemoryStream out;
  IXML* xml = CreateXML();
  xml->SetStream(out.get());
  xml->WriteHeader(kXmlUtf8);
  IPropertySetCast* cast = CreatePropertySetCast();
  ASSERT_NE(cast, nullptr);
  cast->Attach(set.get());
  ASSERT_EQ(cast->WriteDocType(xml), kOk);
  ASSERT_EQ(cast->Save(xml, nullptr), kOk);
  cast->Release();
  xml->SetStream(nullptr);
  xml->Release();
  const std::string text = out.Bytes();
  const std::size_t begin = text.find("<!DOCTYPE Brasket:PropertySet [\r\n");
  const std::size_t end = text.find("]>\r\n<PROPERTYSET>");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string lines = text.substr(begin, end - begin);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\t'), 2) << lines;
  EXPECT_NE(lines.find("\t<!ELEMENT int32 (#PCDATA)>"), std::string::npos) << lines;
  // The declaration is skipped when the document is read.
  SetRef back;
  ASSERT_EQ(Load(text, back.get()), kOk);
  std::int32_t order = -2;
  ASSERT_EQ(back->Compare(set.get(), &order), kOk);
  EXPECT_EQ(order, 0);
}

// The atom table is process-wide, so the next two run in a child process
// each: filling it would starve the other tests.

// With the table full, a document naming a type never seen before fails the
// load and the set keeps what it held: no entry of type -1 (which the binary
// form would read back as type 255) and no half-loaded set.
TEST(PropertySetXmlTest, ANameTheFullAtomTableCannotTakeFailsTheLoadAndKeepsTheSet) {
  EXPECT_EXIT(
      {
        SetRef set;
        bool ok = testing::SetInt(set.get(), "FullTableKept", 5) == kOk;
        for (int i = 0; QDGetAtom(("FullTableFill" + std::to_string(i)).c_str()) >= 0; ++i) {
        }
        const std::string document = kDeclaration +
                                     "<PROPERTYSET><PROPERTY NAME=\"FullTableKept\">"
                                     "<ENTRY><FULLTABLE-NEWTYPE>1</FULLTABLE-NEWTYPE></ENTRY>"
                                     "</PROPERTY></PROPERTYSET>";
        ok = ok && Load(document, set.get()) == kErrOutOfMemory;
        std::int32_t value = 0;
        QDAtom type = 0;
        std::int32_t size = 4;
        ok = ok && set->GetProp(&type, 0, QDFindAtom("FullTableKept"), &value, &size) == kOk &&
             type == kTypeInt32 && value == 5 && set->GetPropCount() == 1;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Outside documents cannot use up the table: one with more distinct names
// than it holds fails to load, the set stays as it was, and the program's own
// names still intern afterwards.
TEST(PropertySetXmlTest, OutsideNamesLeaveRoomForTheProgramsOwn) {
  EXPECT_EXIT(
      {
        SetRef set;
        bool ok = testing::SetInt(set.get(), "OutsideNamesKept", 7) == kOk;
        std::string document = kDeclaration + "<PROPERTYSET>";
        for (int i = 0; i < 70000; ++i)
          document += "<PROPERTY NAME=\"Outside" + std::to_string(i) +
                      "\"><ENTRY><INT32>1</INT32></ENTRY></PROPERTY>";
        document += "</PROPERTYSET>";
        ok = ok && Load(document, set.get()) == kErrOutOfMemory;
        std::int32_t value = 0;
        ok = ok && testing::GetInt(set.get(), "OutsideNamesKept", &value) == kOk && value == 7 &&
             set->GetPropCount() == 1;
        for (int i = 0; i < 1000; ++i) ok = ok && QDGetAtom(("ProgramsOwn" + std::to_string(i)).c_str()) >= 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(PropertySetXmlTest, NullArgumentsAreReported) {
  IPropertySetCast* cast = CreatePropertySetCast();
  IXML* xml = CreateXML();
  EXPECT_EQ(cast->Load(xml), kErrNoValue);
  EXPECT_EQ(cast->Save(xml, nullptr), kErrNoValue);
  SetRef set;
  cast->Attach(set.get());
  EXPECT_EQ(cast->Load(nullptr), kErrInvalidArgument);
  EXPECT_EQ(cast->Save(nullptr, nullptr), kErrInvalidArgument);
  cast->Release();
  xml->Release();
}

}  // namespace
}  // namespace qd::property
