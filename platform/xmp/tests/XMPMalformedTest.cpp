// Outside packets that are broken or hostile end in XMP_Error, never in a crash
// or a half-filled object.

#include <gtest/gtest.h>

#include "xmp/XMP.h"

namespace {

// Put before and after a piece of RDF, kHead and kTail make a complete packet, so a refusal is due
// to the piece between them. Only the prefixes x, rdf and dc are declared; a case that uses
// another has to declare it itself.
const std::string kHead =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
const std::string kTail = "</rdf:Description></rdf:RDF></x:xmpmeta>";

// Gives the id of the error that the text causes, or -1 when it parses, so an accepted packet
// shows up as a mismatch in the caller's comparison.
XMP_Int32 ParseError(const std::string& text) {
  SXMPMeta meta;
  // Set before the parse, so that a failure which clears or replaces the tree can be noticed.
  meta.SetProperty(kXMP_NS_DC, "dc:format", "kept");
  try {
    meta.ParseFromBuffer(text.data(), static_cast<XMP_StringLen>(text.size()));
  } catch (const XMP_Error& e) {
    // A failed parse leaves the object as it was.
    EXPECT_TRUE(meta.DoesPropertyExist(kXMP_NS_DC, "dc:format"));
    return e.GetID();
  }
  return -1;
}

TEST(XMPMalformedTest, BrokenPacketsAreRefused) {
  std::string good;
  SXMPMeta sample;
  sample.AppendArrayItem(kXMP_NS_DC, "dc:subject", kXMP_PropValueIsArray, "a");
  sample.SerializeToBuffer(&good);

  struct Case {
    const char* what;
    std::string text;
    XMP_Int32 id;
  };
  // The id tells which stage refused: BadXML for text that is not well-formed, BadRDF for XML that
  // breaks the RDF rules, BadXMP for a packet without RDF, with a property twice or with an entity
  // declared. The truncated case cuts at half the way to the closing tag, not at half the packet,
  // so that padding after the tag cannot move the cut behind it.
  const Case cases[] = {
      {"truncated", good.substr(0, good.find("</x:xmpmeta>") / 2), kXMPErr_BadXML},
      {"not XML", "this is not a packet", kXMPErr_BadXML},
      {"no RDF", "<foo/>", kXMPErr_BadXMP},
      {"li outside an array", kHead + "<dc:subject><rdf:li>x</rdf:li></dc:subject>" + kTail, kXMPErr_BadRDF},
      {"literal parse type", kHead + "<dc:format rdf:parseType=\"Literal\"><b/></dc:format>" + kTail,
       kXMPErr_BadRDF},
      {"text beside elements", kHead + "<dc:subject>x<rdf:Bag/></dc:subject>" + kTail, kXMPErr_BadRDF},
      {"text inside an array", kHead + "<dc:subject><rdf:Bag>x</rdf:Bag></dc:subject>" + kTail,
       kXMPErr_BadRDF},
      {"non-li item", kHead + "<dc:subject><rdf:Bag><dc:x>1</dc:x></rdf:Bag></dc:subject>" + kTail,
       kXMPErr_BadRDF},
      {"two node elements", kHead + "<dc:subject><rdf:Bag/><rdf:Seq/></dc:subject>" + kTail, kXMPErr_BadRDF},
      {"property without namespace", kHead + "<format>x</format>" + kTail, kXMPErr_BadRDF},
      {"duplicate property", kHead + "<dc:format>a</dc:format><dc:format>b</dc:format>" + kTail,
       kXMPErr_BadXMP},
      {"control character", kHead + "<dc:format>a&#1;b</dc:format>" + kTail, kXMPErr_BadXML},
      {"outside entity",
       "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + kHead + "<dc:format>&e;</dc:format>" +
           kTail,
       kXMPErr_BadXMP},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.text), c.id) << c.what;
}

TEST(XMPMalformedTest, EntityBombIsRefused) {
  std::string dtd = "<!DOCTYPE x [<!ENTITY a0 \"lollollollollollollollollollol\">";
  // Each step repeats the entity before it ten times, so a9 stands for 10^9 copies of a0.
  for (int i = 1; i < 10; ++i) {
    std::string prev = "&a" + std::to_string(i - 1) + ";";
    std::string ten;
    for (int k = 0; k < 10; ++k) ten += prev;
    dtd += "<!ENTITY a" + std::to_string(i) + " \"" + ten + "\">";
  }
  dtd += "]>";
  const std::string bomb = dtd + kHead + "<dc:format>&a9;</dc:format>" + kTail;
  EXPECT_EQ(ParseError(bomb), kXMPErr_BadXMP);
  // The same in UTF-16 is refused just as well.
  std::string wide = "\xFF\xFE";
  // Each character becomes its own byte and a zero byte, which is UTF-16 in little-endian order.
  // This holds because the text is pure ASCII. A search for the bytes of "<!ENTITY" finds nothing
  // in the result.
  for (char c : bomb) {
    wide += c;
    wide += '\0';
  }
  EXPECT_EQ(ParseError(wide), kXMPErr_BadXMP);
}

TEST(XMPMalformedTest, DeepNestingIsRefusedWithoutRecursingAway) {
  std::string open, close;
  // parseType="Resource" makes each element a struct that directly holds the next one. The 5000
  // levels are closed properly, so the depth is the one thing to refuse.
  for (int i = 0; i < 5000; ++i) {
    open += "<dc:s rdf:parseType=\"Resource\">";
    close += "</dc:s>";
  }
  EXPECT_EQ(ParseError(kHead + open + close + kTail), kXMPErr_BadRDF);
}

TEST(XMPMalformedTest, HugeArraysParseAndBadIndexesFail) {
  std::string items;
  const int count = 100000;
  for (int i = 0; i < count; ++i) items += "<rdf:li>" + std::to_string(i) + "</rdf:li>";
  std::string text = kHead + "<dc:subject><rdf:Bag>" + items + "</rdf:Bag></dc:subject>" + kTail;
  SXMPMeta meta(text.data(), static_cast<XMP_StringLen>(text.size()));
  EXPECT_EQ(meta.CountArrayItems(kXMP_NS_DC, "dc:subject"), count);
  std::string v;
  ASSERT_TRUE(meta.GetArrayItem(kXMP_NS_DC, "dc:subject", kXMP_ArrayLastItem, &v, nullptr));
  // The values count from 0 and the items from 1, so item 100000 holds "99999".
  EXPECT_EQ(v, std::to_string(count - 1));
  // 2147483647 is the largest signed 32-bit number: a valid index with no item behind it, so the
  // answer is false. One more no longer fits and is an error.
  EXPECT_FALSE(meta.GetProperty(kXMP_NS_DC, "dc:subject[2147483647]", &v, nullptr));
  EXPECT_THROW(meta.GetProperty(kXMP_NS_DC, "dc:subject[2147483648]", &v, nullptr), XMP_Error);
  // Index count + 1 would be the place right after the last item; count + 2 would leave a gap.
  EXPECT_THROW(meta.SetArrayItem(kXMP_NS_DC, "dc:subject", count + 2, "x"), XMP_Error);
}

TEST(XMPMalformedTest, PacketInPiecesAndEmptyPacket) {
  std::string good;
  SXMPMeta sample;
  sample.SetProperty(kXMP_NS_DC, "dc:format", "video/avi");
  sample.SerializeToBuffer(&good);
  SXMPMeta meta;
  size_t half = good.size() / 2;
  // kXMP_ParseMoreBuffers says that more text follows, so half a packet is not an error yet. The
  // second call leaves the flag out and thereby ends the input.
  meta.ParseFromBuffer(good.data(), static_cast<XMP_StringLen>(half), kXMP_ParseMoreBuffers);
  meta.ParseFromBuffer(good.data() + half, static_cast<XMP_StringLen>(good.size() - half));
  std::string v;
  EXPECT_TRUE(meta.GetProperty(kXMP_NS_DC, "dc:format", &v, nullptr));
  EXPECT_EQ(v, "video/avi");

  // An empty buffer is no error but gives an object without properties.
  SXMPMeta empty("", 0);
  SXMPIterator it(empty);
  EXPECT_FALSE(it.Next());
}

}  // namespace

namespace {

// Every cut and a spread of byte changes of a real packet either parse or give
// XMP_Error; run under the sanitizers this also shows no memory fault.
TEST(XMPMalformedTest, CutsAndFlippedBytesNeverCrash) {
  // The sample mixes an escaped character, an array, a language alternative, a struct and a
  // qualifier, so that the cuts and changes land in different kinds of markup.
  SXMPMeta sample;
  sample.SetProperty(kXMP_NS_XMP, "xmp:Label", "a & b");
  sample.AppendArrayItem(kXMP_NS_DC, "dc:subject", kXMP_PropValueIsArray, "x");
  sample.SetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", "T");
  sample.SetStructField(kXMP_NS_DM, "xmpDM:duration", kXMP_NS_DM, "value", "9");
  sample.SetQualifier(kXMP_NS_XMP, "xmp:Label", kXMP_NS_DC, "source", "q");
  std::string packet;
  // Without the wrapper there is no padding, where a cut or a changed byte would test little.
  sample.SerializeToBuffer(&packet, kXMP_OmitPacketWrapper);

  // Only XMP_Error is caught, so another kind of exception fails the test. A changed packet that
  // still parses is also written out, which runs the serialiser on odd trees.
  auto attempt = [](const std::string& text) {
    try {
      SXMPMeta meta(text.data(), static_cast<XMP_StringLen>(text.size()));
      std::string out;
      meta.SerializeToBuffer(&out);
    } catch (const XMP_Error&) {
    }
  };
  // The range takes in both ends: the empty text at 0 and the whole packet at its size.
  for (size_t cut = 0; cut <= packet.size(); ++cut) attempt(packet.substr(0, cut));
  // A fixed start value gives the same 3000 changes on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  const char replacements[] = {'<', '>', '/', '"', '&', ':', ' ', 'x', '\0', '\xC3'};
  for (int i = 0; i < 3000; ++i) {
    // Unsigned arithmetic wraps by definition, so the overflow is harmless here.
    seed = seed * 1103515245u + 12345u;
    std::string changed = packet;
    // The low bits of such a generator repeat after a short cycle, so both picks shift them away.
    // The array has no terminator, so its sizeof is 10, the number of replacements.
    changed[(seed >> 8) % changed.size()] = replacements[(seed >> 4) % sizeof replacements];
    attempt(changed);
  }
}

}  // namespace
