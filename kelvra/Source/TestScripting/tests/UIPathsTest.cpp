/*
 * Feeds literal path texts to the parsers of the test scripting module and checks what comes out:
 * node elements split into index, type and name, menu elements sorted into position, command or
 * text, doubles turned into ints, and strings cut at delimiters. Each test builds its own input
 * and shares no state with the others. The node cases and the PathFieldToInt cases expect the same
 * number rules: cut toward zero, NaN as 0, and values held at the ends of 32 bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Source/TestScripting/StringTokenizer.h"
#include "Source/TestScripting/UIPaths.h"

namespace kelvra::objmodel {
namespace {

namespace au = yului::automateui;

// Each case goes in as a path of one element. The name is the third field alone, so "1/2/a/b"
// gives "a" and drops the rest, and a missing third field gives an empty name.
TEST(UIPathsTest, NodePathElementsGiveIndexTypeAndName) {
  struct Case {
    std::u16string element;
    int index;
    int type;
    std::string name;
  };
  const std::vector<Case> cases = {
      {u"3/0/Project", 3, 0, "Project"},
      {u"2/1/Record", 2, 1, "Record"},
      {u"1/2", 1, 2, ""},
      {u"1/2/a/b", 1, 2, "a"},
      {u"0//x", 0, 0, "x"},  // an empty field is the number 0
      {u"-1/3/Vostrel Kelvra", -1, 3, "Vostrel Kelvra"},
      {u"4.9/1.7/Grüße", 4, 1, "Grüße"},                      // cut toward zero; the name in UTF-8
      {u"NaN/2/x", 0, 2, "x"},                                // NaN is 0
      {u"1e300/-1e300/x", 2147483647, -2147483647 - 1, "x"},  // held at the ends of 32 bits
      {u"x/y/z", 0, 0, "z"},
      {u"", 0, 0, ""},
  };
  for (const Case& c : cases) {
    const au::ParentToChildIdContainer ids = MakeParentToChildIdContainer({c.element});
    // Stops here on a wrong count, since the checks below index ids[0].
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].GetIdIndex(), c.index) << std::string(c.element.begin(), c.element.end());
    EXPECT_EQ(static_cast<int>(ids[0].GetType()), c.type);
    EXPECT_EQ(ids[0].GetName(), c.name);
  }
  EXPECT_TRUE(MakeParentToChildIdContainer({}).empty());
  const au::ParentToChildIdContainer two = MakeParentToChildIdContainer({u"0/1/TopLevelWindow", u"0/0/ID_X"});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].GetName(), "TopLevelWindow");
  EXPECT_EQ(two[1].GetName(), "ID_X");
  // No node, no menu: the toolkit is asked and answers none.
  EXPECT_FALSE(GetMenuForNodePath({}).first);
  EXPECT_FALSE(GetMenuForNodePath({}).second);
}

TEST(UIPathsTest, MenuItemPathElementsGivePositionCommandOrText) {
  const au::MultiMenuItemId id =
      MakeMultiMenuItemId({u"File", u"###2", u"$$$39001", u"x###1", u"###", u"###$$$5", u"$$$", u"$$$-1"});
  ASSERT_EQ(id.Ids().size(), 8u);
  // The three lambdas probe the concrete class of an id. A wrong class yields a marker that no
  // check expects, so the check fails without a null pointer being read.
  auto text = [&](std::size_t i) {
    auto* p = dynamic_cast<const au::MenuItemStringId*>(id.Ids()[i].get());
    return p ? p->Text() : u"(not text)";
  };
  auto index = [&](std::size_t i) {
    auto* p = dynamic_cast<const au::MenuItemIndexId*>(id.Ids()[i].get());
    return p ? p->Index() : -999L;
  };
  auto command = [&](std::size_t i) {
    auto* p = dynamic_cast<const au::MenuItemCommandId*>(id.Ids()[i].get());
    return p ? p->Command() : -999L;
  };
  EXPECT_EQ(text(0), u"File");
  EXPECT_EQ(index(1), 2);
  EXPECT_EQ(command(2), 39001);
  EXPECT_EQ(text(3), u"x###1");  // the prefix must stand at the start
  EXPECT_EQ(index(4), 0);        // a position from an empty text
  EXPECT_EQ(index(5), 0);        // "###" is tested first; "$$$5" is no number
  EXPECT_EQ(command(6), 0);
  EXPECT_EQ(command(7), -1);
}

TEST(UIPathsTest, FieldsBecomeIntegersWithoutUndefinedConversions) {
  // In C++ the cast of a NaN or of a double outside the int range is undefined, so these inputs
  // need handling before the cast.
  EXPECT_EQ(PathFieldToInt(std::nan("")), 0);
  EXPECT_EQ(PathFieldToInt(1e300), 2147483647);
  EXPECT_EQ(PathFieldToInt(-1e300), -2147483647 - 1);
  EXPECT_EQ(PathFieldToInt(std::numeric_limits<double>::infinity()), 2147483647);
  EXPECT_EQ(PathFieldToInt(-1), -1);
  EXPECT_EQ(PathFieldToInt(-2.7), -2);
  EXPECT_EQ(PathFieldToInt(10.9), 10);
}

TEST(StringTokenizerTest, PiecesBetweenDelimiters) {
  const std::u16string text = u"a//b/";
  // Three pieces end at a slash and one follows the last slash, so "a//b/" has four. A spent
  // tokenizer also returns an empty text, which leaves AtEnd to tell the end from an empty piece.
  StringTokenizer kept(text, u"/", false);
  EXPECT_EQ(kept.NextToken(), u"a");
  EXPECT_EQ(kept.NextToken(), u"");
  EXPECT_EQ(kept.NextToken(), u"b");
  EXPECT_EQ(kept.NextToken(), u"");
  EXPECT_TRUE(kept.AtEnd());
  EXPECT_EQ(kept.NextToken(), u"");
  // With empty pieces skipped, two remain, and the third call already finds the end.
  StringTokenizer skipping(text, u"/", true);
  EXPECT_EQ(skipping.NextToken(), u"a");
  EXPECT_EQ(skipping.NextToken(), u"b");
  EXPECT_EQ(skipping.NextToken(), u"");
}

}  // namespace
}  // namespace kelvra::objmodel
