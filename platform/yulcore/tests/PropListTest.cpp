/*
 * Checks property archives in both directions: a list with each kind of value is written, read
 * back and compared, then damaged XML is fed to the reader to see the error text and the emptied
 * output. Both tests go through Read, which hands the reader a string's bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "yulcore/proplist/PropListUtils.h"

namespace {

using namespace yulcore::proplist;

// The span only borrows the bytes of `xml`, which must live until the call returns.
bool Read(const std::string& xml, PropList& out, std::string* error = nullptr) {
  return utils::ReadPropList({reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()}, out, error);
}

TEST(PropListTest, EveryValueKindSurvivesWritingAndReading) {
  PropList list;
  list.SetInt32("signed", -7);
  // 4000000000 is above the signed 32-bit maximum of 2147483647, so the value survives only if
  // "unsigned" is written and read too.
  list.SetUInt32("unsigned", 4000000000u);
  // Minus 2 to the power 40 does not fit in 32 bits, so the size must travel with the value.
  list.Set("wide", PropValue::Int(-(std::int64_t(1) << 40), true, 64));
  list.SetFloat("float", 0.1);
  list.SetBool("yes", true);
  list.SetBool("no", false);
  list.SetString("bytes", "a < b & \"c\"");
  list.SetUString("text", u"Gr\u00fc\u00dfe \u65e5\u672c");
  PropList& nested = list.SetList("nested");
  nested.SetInt32("inner", 3);
  list.Set("array", PropValue::Array({PropValue::Int(1), PropValue::String("two"), PropValue::Float(3.5)}));

  PropList back;
  std::string error;
  ASSERT_TRUE(Read(utils::WritePropList(list), back, &error)) << error;
  EXPECT_EQ(back.GetInt("signed"), -7);
  EXPECT_EQ(back.GetInt("unsigned"), 4000000000);
  EXPECT_FALSE(back.Find("unsigned")->isSigned);
  EXPECT_EQ(back.GetInt("wide"), -(std::int64_t(1) << 40));
  // Exact equality holds only if the writer puts out enough digits to get the same double back.
  EXPECT_EQ(back.GetFloat("float"), 0.1);
  EXPECT_EQ(back.GetBool("yes"), true);
  EXPECT_EQ(back.GetBool("no"), false);
  EXPECT_EQ(back.GetString("bytes"), "a < b & \"c\"");
  EXPECT_EQ(back.GetUString("text"), u"Gr\u00fc\u00dfe \u65e5\u672c");
  ASSERT_TRUE(back.GetList("nested"));
  EXPECT_EQ(back.GetList("nested")->GetInt("inner"), 3);
  const PropValue* array = back.Find("array");
  ASSERT_TRUE(array);
  ASSERT_EQ(array->array.size(), 3u);
  EXPECT_EQ(array->array[1].text, "two");
  // Writing the copy again compares the whole tree, including parts not looked up above.
  EXPECT_EQ(utils::WritePropList(back), utils::WritePropList(list));
}

TEST(PropListTest, DamagedArchivesAreRefusedWithTheKeyPath) {
  auto map = [](const std::string& body) { return "<prop.map version=\"4\">" + body + "</prop.map>"; };
  auto pair = [](const std::string& key, const std::string& value) {
    return "<prop.pair><key>" + key + "</key>" + value + "</prop.pair>";
  };
  struct Case {
    std::string xml;
    // A part of the expected message, found anywhere in the error; the empty one of the last case
    // matches any text, so there only the refusal and the emptied list count.
    const char* error;
  } cases[] = {
      {"<prop.map version=\"3\"/>", "only prop.map version 4"},
      {"<other/>", "not a prop.map"},
      {map(pair("a", "<int>12x</int>")), "at \"a\": \"12x\" is not an int of 32 bits"},
      {map(pair("a", "<int size=\"8\">300</int>")), "not an int of 8 bits"},
      {map(pair("a", "<int type=\"unsigned\">-1</int>")), "not an int"},
      {map(pair("a", "<float>nan</float>")), "not a float"},
      {map(pair("a", "<prop.list>" + pair("b", "<bogus/>") + "</prop.list>")),
       "at \"a/b\": unknown value <bogus>"},
      {map(pair("a", "<true/>") + pair("a", "<false/>")), "the key appears twice"},
      {map("<prop.pair><int>1</int></prop.pair>"), "before the pair's key"},
      {map("<prop.pair><key>k</key></prop.pair>"), "no value for the key"},
      {map(pair("a", "<true/><false/>")), "a second value"},
      {map(pair("a", "<int>1")), ""},  // not well-formed: the parser's own message
  };
  for (const Case& c : cases) {
    PropList out;
    // An entry from before the call shows that a failed read clears the list, rather than merely
    // adding nothing.
    out.SetInt32("stale", 1);
    std::string error;
    EXPECT_FALSE(Read(c.xml, out, &error)) << c.xml;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.xml << " -> " << error;
    EXPECT_TRUE(out.Empty());
  }
  // Nesting is bounded, so a hostile archive cannot exhaust the stack.
  std::string deep;
  // Each round opens one more list and none is closed, so the depth error has to come while
  // elements are still open, before the parser can complain about the missing end tags.
  for (int i = 0; i < utils::kMaxDepth; ++i) deep += "<prop.pair><key>k</key><prop.list>";
  PropList out;
  std::string error;
  EXPECT_FALSE(Read("<prop.map version=\"4\">" + deep, out, &error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

}  // namespace
