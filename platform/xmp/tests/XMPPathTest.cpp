/*
 * Checks XMPPath::Parse with two tables: one long valid path is compared step by step with the
 * steps it should give, and a list of malformed paths is compared by error id and exact message
 * text. A scoped trace ties failures inside either loop to their step or path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xmp/XMP.h"
#include "xmp/XMPPath.h"

namespace {

using xmp::XMPPath;
using xmp::XMPPathStep;

// A path of every step kind, longer than most: each step comes back in order
// with its namespace, name, index or language.
TEST(XMPPathTest, StepsOfEveryKindInOrder) {
  // A bracket gives a step of its own, so "xmpDM:Tracks[2]" yields a field and then an index, and
  // the ten slash-separated parts here make fourteen steps.
  const std::vector<XMPPathStep> steps = XMPPath::Parse(
      kXMP_NS_DM,
      "xmpDM:Tracks[2]/xmpDM:markers[last()]/xmpDM:name/?dc:note[?xml:lang=\"EN-us\"]/dc:a/dc:b/dc:c/dc:d/"
      "xmpDM:e[17]/dc:f");
  // Members a kind doesn't use are expected empty or zero, so a [last()] step has index 0. The
  // language is expected in lower case: "EN-us" comes back as "en-us".
  struct Expected {
    XMPPathStep::Kind kind;
    const char* ns;
    const char* local;
    XMP_Index index;
    const char* lang;
  };
  const Expected expected[] = {
      {XMPPathStep::kField, kXMP_NS_DM, "Tracks", 0, ""},
      {XMPPathStep::kIndex, "", "", 2, ""},
      {XMPPathStep::kField, kXMP_NS_DM, "markers", 0, ""},
      {XMPPathStep::kLast, "", "", 0, ""},
      {XMPPathStep::kField, kXMP_NS_DM, "name", 0, ""},
      {XMPPathStep::kQualifier, kXMP_NS_DC, "note", 0, ""},
      {XMPPathStep::kLangSelector, "", "", 0, "en-us"},
      {XMPPathStep::kField, kXMP_NS_DC, "a", 0, ""},
      {XMPPathStep::kField, kXMP_NS_DC, "b", 0, ""},
      {XMPPathStep::kField, kXMP_NS_DC, "c", 0, ""},
      {XMPPathStep::kField, kXMP_NS_DC, "d", 0, ""},
      {XMPPathStep::kField, kXMP_NS_DM, "e", 0, ""},
      {XMPPathStep::kIndex, "", "", 17, ""},
      {XMPPathStep::kField, kXMP_NS_DC, "f", 0, ""},
  };
  // Fatal on a mismatch, because the loop runs to steps.size() and extra steps would read past the
  // table.
  ASSERT_EQ(steps.size(), std::size(expected));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i].kind, expected[i].kind);
    EXPECT_EQ(steps[i].ns, expected[i].ns);
    EXPECT_EQ(steps[i].local, expected[i].local);
    EXPECT_EQ(steps[i].index, expected[i].index);
    EXPECT_EQ(steps[i].lang, expected[i].lang);
  }
}

// Malformed paths fail with their kind of error and a message naming the
// step at fault.
TEST(XMPPathTest, MalformedPathsNameTheirFault) {
  struct Bad {
    const char* ns;
    const char* path;
    XMP_Int32 id;
    const char* message;
  };
  // A message that ends after the colon belongs to an empty step, from "//" or a trailing "/".
  // "1x:b" must be reported as a bad name, not as an unregistered prefix.
  const Bad bad[] = {
      {"", "", kXMPErr_BadXPath, "Empty property path"},
      {"", "[1]", kXMPErr_BadXPath, "Path must begin with a name"},
      {"", "dc:title//dc:x", kXMPErr_BadXPath, "Path step is not a qualified name: "},
      {"", "dc:title/", kXMPErr_BadXPath, "Path step is not a qualified name: "},
      {"", "dc:title/dc:", kXMPErr_BadXPath, "Path step is not a qualified name: dc:"},
      {"", "dc:title/:x", kXMPErr_BadXPath, "Path step is not a qualified name: :x"},
      {"", "dc:title x", kXMPErr_BadXPath, "Path step is not a valid XML name: dc:title x"},
      {"", "dc:a/1x:b", kXMPErr_BadXPath, "Path step is not a valid XML name: 1x:b"},
      {"", "dc:a/nope:b", kXMPErr_BadSchema, "Unregistered namespace prefix: nope"},
      {kXMP_NS_XMP, "dc:title", kXMPErr_BadSchema, "Schema namespace does not match the path prefix"},
      {"", "dc:title[1", kXMPErr_BadXPath, "Missing ] in path"},
      {"", "dc:title[1]x", kXMPErr_BadXPath, "Expected / or [ in path"},
      {"", "dc:title[x]", kXMPErr_BadXPath, "Unsupported array selector: [x]"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.path);
    try {
      XMPPath::Parse(b.ns, b.path);
      // Reached only when Parse returns; non-fatal, so the remaining paths are still tried.
      ADD_FAILURE() << "accepted";
    } catch (const XMP_Error& e) {
      EXPECT_EQ(e.GetID(), b.id);
      EXPECT_STREQ(e.GetErrMsg(), b.message);
    }
  }
}

}  // namespace
