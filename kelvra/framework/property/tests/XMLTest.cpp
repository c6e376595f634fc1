/*
 * Exercises the XML writer and reader over in-memory streams. Written runs a callback against a
 * fresh engine and returns the bytes; Tokens reads a document back as a list, so several tests are
 * round trips through both. Each helper attaches the stream before any other call and detaches it
 * at the end, which also closes elements still open. Tests that need a precise return code drive
 * an Engine directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/property/ClassRegistry.h"
#include "framework/property/FrameworkClassIds.h"
#include "framework/property/TypeIds.h"
#include "framework/property/XML.h"
#include "framework/property/tests/MemoryStreamTestSupport.h"

namespace qd::property {
namespace {

using testing::MemoryStream;

// Owns one engine object.
class Engine {
 public:
  Engine() : xml_(CreateXML()) {}
  ~Engine() { xml_->Release(); }
  IXML* operator->() const { return xml_; }

 private:
  IXML* xml_;
};

// One ReadToken result in owning types. The tag stays empty when the reader gives no named atom,
// and the text stays empty when it gives null.
struct Token {
  std::int32_t code;
  std::string tag;
  std::u16string text;
  AttributeList attributes;
};

// Every token of a document until the reader stops.
std::vector<Token> Tokens(const std::string& document) {
  // Declared before the engine, so the stream is destroyed after it.
  MemoryStream stream(document);
  Engine xml;
  xml->SetStream(stream.get());
  std::vector<Token> tokens;
  // The bound keeps a reader that never reports an end from hanging the test; a document of more
  // than 100 tokens would be cut short.
  for (int guard = 0; guard < 100; ++guard) {
    Token t;
    QDAtom tag = 0;
    char16_t* text = nullptr;
    t.code = xml->ReadToken(&tag, &t.attributes, &text);
    // End of input and real errors both arrive as negative codes. The code is dropped here, so a
    // test that cares about it must call ReadToken itself.
    if (t.code < 0) break;
    if (tag > 0 && QDAtomName(tag) != nullptr) t.tag = QDAtomName(tag);
    if (text != nullptr) t.text = text;
    // The text array belongs to the caller once ReadToken returns it; deleting null does nothing.
    delete[] text;
    tokens.push_back(t);
  }
  xml->SetStream(nullptr);
  return tokens;
}

// A negative encoding leaves the header out. The body is a plain function pointer, so the lambdas
// passed in cannot capture anything.
std::string Written(std::int32_t encoding, void (*body)(IXML*)) {
  MemoryStream stream;
  Engine xml;
  xml->SetStream(stream.get());
  if (encoding >= 0) xml->WriteHeader(encoding);
  body(xml.operator->());
  // Detaching comes before the bytes are taken, so that the end tags of open elements are among
  // them.
  xml->SetStream(nullptr);
  return stream.Bytes();
}

TEST(XMLTest, HeaderIsTheDeclarationAndLineEnd) {
  const std::string out = Written(kXmlUtf8, [](IXML*) {});
  EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
  // The declaration is 38 characters, and CR LF makes 40; the formatted-write test relies on this
  // length to skip the header.
  EXPECT_EQ(out.size(), 40u);
  // Nothing is written before a header chooses the encoding.
  EXPECT_EQ(Written(-1, [](IXML* x) { x->WriteRawA("<a>text</a>"); }), "");
}

TEST(XMLTest, AttributeValuesAreEscapedAndReadBackAsGiven) {
  const std::string out = Written(kXmlUtf8, [](IXML* x) {
    AttributeList attributes;
    attributes.Set(u"NAME", u"a<b&\"c\"");
    attributes.Set(u"PATH", u"x/y>z");
    // The element is left open on purpose: the end tag expected below is written when Written
    // detaches the stream.
    x->StartElement(QDGetAtom("PROPERTY"), &attributes);
  });
  EXPECT_NE(out.find("<PROPERTY NAME=\"a&lt;b&amp;&quot;c&quot;\" PATH=\"x/y&gt;z\"></PROPERTY>"),
            std::string::npos)
      << out;
  const auto tokens = Tokens(out);
  ASSERT_GE(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].code, kXmlStartTag);
  EXPECT_EQ(tokens[0].tag, "PROPERTY");
  EXPECT_EQ(std::u16string(tokens[0].attributes.Get("NAME")), u"a<b&\"c\"");
  EXPECT_EQ(std::u16string(tokens[0].attributes.Get("PATH")), u"x/y>z");
  EXPECT_EQ(tokens[1].code, kXmlEndTag);
}

TEST(XMLTest, Utf16DocumentsCarryTheirMarkAndEveryUnitOnce) {
  for (std::int32_t encoding : {kXmlUtf16LE, kXmlUtf16BE}) {
    const std::string out = Written(encoding, [](IXML* x) {
      x->StartElement(kTypeString, nullptr);
      x->WriteText(u"\u00e9\u4e2d");
      x->EndElement(kTypeString);
    });
    const std::string mark = encoding == kXmlUtf16LE ? "\xFF\xFE" : "\xFE\xFF";
    EXPECT_EQ(out.substr(0, 2), mark);
    EXPECT_EQ(out.size() % 2, 0u);
    const auto tokens = Tokens(out);
    // Start tag, text and end tag: neither the mark nor the header yields a token.
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].tag, "STRING");
    EXPECT_EQ(tokens[1].text, u"\u00e9\u4e2d");
  }
}

TEST(XMLTest, ReaderDetectsByteOrderMarks) {
  const std::string body = "<A x=\"1\"/>";
  auto utf16 = [&](bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : body) {
      // The braces build a two-character string that keeps the zero byte. For '<' this gives 3C 00
      // in little-endian order and 00 3C in big-endian.
      out += little ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
  };
  for (const std::string& document : {body, "\xEF\xBB\xBF" + body, utf16(true), utf16(false)}) {
    const auto tokens = Tokens(document);
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].code, kXmlEmptyElement);
    EXPECT_EQ(tokens[0].tag, "A");
    EXPECT_EQ(std::u16string(tokens[0].attributes.Get("x")), u"1");
  }
  // A broken mark is an error, not a character.
  MemoryStream stream("\xFF\x41<A/>");
  Engine xml;
  xml->SetStream(stream.get());
  QDAtom tag;
  AttributeList attributes;
  char16_t* text = nullptr;
  EXPECT_LT(xml->ReadToken(&tag, &attributes, &text), 0);
  EXPECT_EQ(text, nullptr);
}

// Only literal white space collapses: "a&#32;&#32;b&#9;" keeps both blanks and the tab because
// they come from references. An unknown entity loses just its ampersand, so "&unknown;" reads as
// "unknown;".
TEST(XMLTest, TextTokensCollapseWhiteSpaceAndReplaceEntities) {
  struct Case {
    const char* text;
    std::u16string expected;
  } cases[] = {
      {"   a    b   ", u"a b"},        {"&lt;x&gt;", u"<x>"},         {"&amp;&quot;&apos;", u"&\"'"},
      {"&unknown;", u"unknown;"},      {"&#65;&#x42;&#X43;", u"ABC"}, {"&#x1F600;", u"\U0001F600"},
      {"&#xD800;", u"#xD800;"},  // not a character: kept as text
      {"a&#32;&#32;b&#9;", u"a  b\t"},
  };
  for (const Case& c : cases) {
    const auto tokens = Tokens(std::string("<T>") + c.text + "</T>");
    ASSERT_EQ(tokens.size(), 3u) << c.text;
    EXPECT_EQ(tokens[1].code, kXmlText);
    EXPECT_EQ(tokens[1].text, c.expected) << c.text;
  }
}

TEST(XMLTest, EscapedTextKeepsItsWhiteSpaceExactly) {
  const std::u16string values[] = {u"  leading",     u"trailing ", u"two  blanks", u"tab\there",
                                   u"line\r\nbreak", u" ",         u"a b c",       u"\t \n"};
  for (const std::u16string& value : values) {
    MemoryStream stream;
    Engine xml;
    xml->SetStream(stream.get());
    xml->WriteHeader(kXmlUtf8);
    xml->StartElement(kTypeWcString, nullptr);
    // The reader collapses literal white space, so the value must be written in a form that
    // escapes this. Only the round trip is checked, not the form chosen.
    dynamic_cast<XML*>(xml.operator->())->WriteTextExact(value.data(), value.size());
    xml->EndElement(kTypeWcString);
    xml->SetStream(nullptr);
    const auto tokens = Tokens(stream.Bytes());
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[1].text, value);
  }
}

// In UTF-16 U+1F600 is the pair D83D DE00. The writer must join the pair into F0 9F 98 80; encoded
// one by one, the halves would be ED A0 BD and ED B8 80.
TEST(XMLTest, CharactersOutsideTheBasicPlaneUseFourByteUtf8) {
  const std::string out = Written(kXmlUtf8, [](IXML* x) {
    x->StartElement(kTypeWcString, nullptr);
    x->WriteText(u"x\U0001F600y");
    x->EndElement(kTypeWcString);
  });
  EXPECT_NE(out.find("x\xF0\x9F\x98\x80y"), std::string::npos);
  EXPECT_EQ(Tokens(out)[1].text, u"x\U0001F600y");
  // The older form, each surrogate as three bytes, still reads.
  EXPECT_EQ(Tokens("<T>x\xED\xA0\xBD\xED\xB8\x80y</T>")[1].text, u"x\U0001F600y");
}

TEST(XMLTest, ElementStackRefusesWrongEndsAndTooDeepNesting) {
  MemoryStream stream;
  Engine xml;
  xml->SetStream(stream.get());
  xml->WriteHeader(kXmlUtf8);
  EXPECT_EQ(xml->EndElement(kTypeString), kErrXmlNothingOpen);
  xml->StartElement(kTypeString, nullptr);
  // A mismatched end reports the error but still removes the open element, so the matching end
  // that follows finds an empty stack.
  EXPECT_EQ(xml->EndElement(kTypeInt32), kErrXmlWrongEnd);
  EXPECT_EQ(xml->EndElement(kTypeString), kErrXmlNothingOpen);  // it was popped
  // Fifty open elements fill the stack, and the fifty-first is refused. The count of end tags
  // below shows that the refused one was never put on it.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(xml->StartElement(kTypeInt32, nullptr), 0);
  EXPECT_EQ(xml->StartElement(kTypeInt32, nullptr), kErrXmlTooDeep);
  xml->SetStream(nullptr);
  // Closing the stream ended the fifty open elements.
  const std::string out = stream.Bytes();
  std::size_t ends = 0;
  for (std::size_t at = 0; (at = out.find("</INT32>", at)) != std::string::npos; ++at) ++ends;
  EXPECT_EQ(ends, 50u);
}

TEST(XMLTest, ReaderSkipsDeclarationsCommentsAndStopsAtStrayBytes) {
  const auto tokens = Tokens(
      "<?xml version=\"1.0\"?>\r\n<!DOCTYPE x [ <!ELEMENT x (#PCDATA)> ]>\n<!-- a -- comment -->"
      "<A>t</A><B>\x80</B>");
  // The four are <A>, its text, </A> and <B>. The '>' inside the DOCTYPE brackets and the "--"
  // inside the comment must not end those constructs early.
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].tag, "A");
  EXPECT_EQ(tokens[1].text, u"t");
  EXPECT_EQ(tokens[3].tag, "B");  // the stray byte ended the input after <B>
}

TEST(XMLTest, MalformedTagsGiveTheirCodes) {
  struct Case {
    const char* document;
    std::int32_t code;
  } cases[] = {
      {"", kErrXmlEndOfInput},    {"   ", kErrXmlEndOfInput},   {"<", kErrXmlEndAfterOpen},
      {"</A/>", kErrXmlBadSlash}, {"<A / x>", kErrXmlBadSlash}, {"</A x=\"1\">", kErrXmlEndTagAttributes},
      {"</A>", kXmlEndTag},       {"<A>", kXmlStartTag},        {"<A/>", kXmlEmptyElement},
  };
  for (const Case& c : cases) {
    MemoryStream stream(c.document);
    Engine xml;
    xml->SetStream(stream.get());
    QDAtom tag;
    AttributeList attributes;
    char16_t* text = nullptr;
    // Called directly because Tokens would discard the negative codes this table compares.
    EXPECT_EQ(xml->ReadToken(&tag, &attributes, &text), c.code) << c.document;
    delete[] text;
  }
  Engine unattached;
  QDAtom tag;
  EXPECT_EQ(unattached->ReadToken(&tag, nullptr, nullptr), kErrXmlNoStream);
}

TEST(XMLTest, HexAndNewLineAndFormattedWrites) {
  const std::string out = Written(kXmlUtf8, [](IXML* x) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    x->WriteHex(bytes, 3);
    x->NewLine(3);
    x->PrintA("%d<%s>", 42, "q");
    x->PrintRawA("<%s/>", "raw");
  });
  // WriteHex puts a blank after every byte, the last included, and NewLine(3) adds three blanks
  // after the line end. PrintA escapes its formatted result, while PrintRawA leaves the markup
  // alone.
  EXPECT_EQ(out.substr(40), "00 AB 7F \r\n   42&lt;q&gt;<raw/>");
}

TEST(XMLTest, CreatedThroughTheClassRegistry) {
  void* object = nullptr;
  RegisterQDXMLClass();
  ASSERT_EQ(QDCoCreateInstance(kCLSID_QDXML, kIID_IXML, &object), com::S_OK);
  auto* xml = static_cast<IXML*>(object);
  void* again = nullptr;
  EXPECT_EQ(xml->QueryInterface(com::IID_IUnknown, &again), com::S_OK);
  // Creation holds one reference and the successful query adds a second, so this leaves one. The
  // refused query below adds none, which is why the last Release returns 0.
  EXPECT_EQ(xml->Release(), 1u);
  EXPECT_EQ(xml->QueryInterface(kIID_IPropertySet, &again), com::E_NOINTERFACE);
  EXPECT_EQ(xml->Release(), 0u);
}

}  // namespace
}  // namespace qd::property
