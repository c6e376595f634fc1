/*
 * Feeds small documents to the parser from GetParser and checks the events its handler receives.
 * Most tests go through Parse with a Recorder, which turns events into narrow text lines that can
 * be compared as a list. Others check that malformed, externally referring or hugely expanding
 * documents are refused with an error text, and that ordinary entities are not caught by the same
 * limits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yulcore/Utf16.h"
#include "yulcore/XmlParser.h"

namespace {

// Records the events as text lines.
class Recorder : public yulcore::xml::AbstractParseHandler {
 public:
  void StartDocument() override { log.push_back("start-doc"); }
  void StartElement(const std::u16string& name, const yulcore::xml::AttributeMap& attrs) override {
    std::u16string line = u"<" + name;
    // Attributes come in the map's order, not the document's: x="1" b="&amp;2" is logged as b=&2
    // x=1.
    for (const auto& [k, v] : attrs) line += u" " + k + u"=" + v;
    Push(line);
  }
  void EndElement(const std::u16string& name) override { Push(u"</" + name); }
  void Characters(const std::u16string& text) override {
    // A parser may deliver one run of text in several calls, for instance around &lt;, so adjacent
    // pieces are joined into one line. The rfind at position 0 is a prefix test.
    if (!log.empty() && log.back().rfind("text:", 0) == 0) {
      log.back() += yulcore::Narrow(text);
    } else {
      log.push_back("text:" + yulcore::Narrow(text));
    }
  }
  void EndDocument() override { log.push_back("end-doc"); }

  std::vector<std::string> log;

 private:
  void Push(const std::u16string& s) { log.push_back(yulcore::Narrow(s)); }
};

// The error text is copied whether or not the parse succeeded; the handler must outlive the
// parser, which holds for the local one here.
bool Parse(const std::string& xml, Recorder& r, std::string* error = nullptr) {
  auto parser = yulcore::xml::GetParser(&r);
  bool ok = parser->ParseBuffer(xml.data(), xml.size());
  if (error) *error = parser->ErrorText();
  return ok;
}

TEST(XmlParserTest, EventsInDocumentOrder) {
  Recorder r;
  ASSERT_TRUE(Parse("<?xml version=\"1.0\"?><a x=\"1\" b=\"&amp;2\"><b>hi &lt;there&gt;</b>tail<c/></a>", r));
  const std::vector<std::string> expected = {
      "start-doc", "<a b=&2 x=1", "<b", "text:hi <there>", "</b", "text:tail", "<c", "</c", "</a", "end-doc"};
  EXPECT_EQ(r.log, expected);
}

TEST(XmlParserTest, NonAsciiArrivesAsUtf16) {
  struct Capture : yulcore::xml::AbstractParseHandler {
    void StartDocument() override {}
    void StartElement(const std::u16string&, const yulcore::xml::AttributeMap&) override {}
    void EndElement(const std::u16string&) override {}
    // Appends, because the text may arrive in more than one piece.
    void Characters(const std::u16string& t) override { text += t; }
    void EndDocument() override {}
    std::u16string text;
  } capture;
  std::string xml =
      "<a>Gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x8E\xAC</a>";
  auto parser = yulcore::xml::GetParser(&capture);
  ASSERT_TRUE(parser->ParseBuffer(xml.data(), xml.size()));
  EXPECT_EQ(capture.text, u"Grüße 🎬");
}

TEST(XmlParserTest, RefusesBrokenAndHostileDocuments) {
  std::string bomb = "<!DOCTYPE a [<!ENTITY e0 \"lollollollol\">";
  // Each entity names the one before it ten times, so e9 stands for 10^9 copies of the
  // 12-character e0, about 12 GB from a document of under a thousand characters.
  for (int i = 1; i < 10; ++i) {
    std::string ten;
    for (int k = 0; k < 10; ++k) ten += "&e" + std::to_string(i - 1) + ";";
    bomb += "<!ENTITY e" + std::to_string(i) + " \"" + ten + "\">";
  }
  bomb += "]><a>&e9;</a>";
  // Few references to one big entity: under the reference limit, far over any sane size.
  std::string big = "<!DOCTYPE a [<!ENTITY big \"" + std::string(50000, 'x') + "\">]><a>";
  // 5000 references to 50000 characters would give 250 million characters.
  for (int i = 0; i < 5000; ++i) big += "&big;";
  big += "</a>";
  const struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"unclosed", "<a><b></a>"},
      {"truncated", "<a><b>text"},
      {"outside entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a>&e;</a>"},
      {"outside parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file:///etc/hostname\"> %p;]><a/>"},
      {"entity bomb", bomb},
      {"entity blow-up", big},
  };
  for (const auto& c : cases) {
    Recorder r;
    std::string error;
    EXPECT_FALSE(Parse(c.xml, r, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // Whatever the handler saw before the refusal stays small.
    size_t seen = 0;
    for (const auto& line : r.log) seen += line.size();
    // The bound is 2 MiB, counted over the logged lines, so a refusal that comes only after the
    // expansion was delivered fails too.
    EXPECT_LT(seen, 2u << 20) << c.what;
  }
}

TEST(XmlParserTest, OrdinaryDoctypesAndEntitiesStillWork) {
  // An external DTD is not fetched but does not stop the parse; small internal
  // entities and many character references are fine.
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "&amp;";
  Recorder r;
  std::string error;
  ASSERT_TRUE(Parse("<!DOCTYPE a SYSTEM \"props.dtd\"><a>" + many + "</a>", r, &error)) << error;
  Recorder r2;
  ASSERT_TRUE(Parse("<!DOCTYPE a [<!ENTITY co \"Kelvra\">]><a>&co;</a>", r2, &error)) << error;
  // Entry 2 follows start-doc and the opening of a.
  EXPECT_EQ(r2.log[2], "text:Kelvra");
}

TEST(XmlParserTest, MissingFileFails) {
  Recorder r;
  auto parser = yulcore::xml::GetParser(&r);
  EXPECT_FALSE(parser->ParseFile("/nonexistent/file.xml"));
  EXPECT_FALSE(parser->ErrorText().empty());
  // Without a handler there is no parser at all, rather than one that fails later.
  EXPECT_EQ(yulcore::xml::GetParser(nullptr), nullptr);
}

}  // namespace
