/*
 * Checks how UI_NodeBuilder turns layout archives into node trees, and how it refuses bad ones.
 * Node and Archive write small layouts as property lists and serialise them, so each test also
 * goes through the builder's parser. The fixture puts a recording error manager in place, and the
 * tests compare what was built with what was reported: a tree comes with no message, a refusal
 * with exactly one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "yulcore/ErrorManager.h"
#include "yulcore/proplist/PropListUtils.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_Slider.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/UI_LayoutView.h"
#include "yului/ui/UI_NodeAdapterBase.h"
#include "yului/ui/UI_NodeBuilder.h"

namespace {

using namespace yului::ui;
using yulcore::proplist::PropList;

// A layout node written as a property list.
PropList Node(const std::string& adapter, const std::string& id, const std::vector<PropList>& children = {},
              const std::string& className = {}) {
  // Builds the shape the builder reads: the adapter names the node's class, the id and the bounds
  // sit in "section-0", and children are numbered from "child-0" with their number in "count". An
  // empty id, class name or child list leaves its key out altogether. The bounds are the same for
  // every node, which lets a test check them on whatever root it built.
  PropList node;
  node.SetString("adapter", adapter);
  if (!className.empty()) node.SetUString("className", yulcore::ToUTF16(className));
  PropList& sections = node.SetList("sections");
  sections.SetInt32("count", 1);
  PropList& section = sections.SetList("section-0");
  if (!id.empty()) section.SetString("id", id);
  PropList& bounds = section.SetList("bounds");
  bounds.SetFloat("left", 1);
  bounds.SetFloat("top", 2);
  bounds.SetFloat("width", 30);
  bounds.SetFloat("height", 40);
  if (!children.empty()) {
    PropList& kids = node.SetList("children");
    kids.SetInt32("count", static_cast<std::int32_t>(children.size()));
    for (std::size_t i = 0; i < children.size(); ++i)
      kids.Set("child-" + std::to_string(i),
               yulcore::proplist::PropValue::List(std::make_shared<PropList>(children[i])));
  }
  return node;
}

// The version marker and the "root" list form the outer frame of a layout; the result is the text
// that the builder takes.
std::string Archive(const PropList& root) {
  PropList archive;
  archive.SetInt32("UINodeArchive", 1);
  archive.Set("root", yulcore::proplist::PropValue::List(std::make_shared<PropList>(root)));
  return yulcore::proplist::utils::WritePropList(archive);
}

// Keeps each report as its level and its formatted text, such as "1: The layout TESTLAYOUT cannot
// be built", so that tests can count reports and search their wording.
struct RecordingErrors : yulcore::config::ErrorManager {
  std::vector<std::string> messages;
  void ReportError(int level, std::string_view key, std::int32_t, std::int32_t, bool,
                   const Replacements& r) override {
    messages.push_back(std::to_string(level) + ": " + yulcore::ToUTF8(FormatMessage(key, r)));
  }
};

// The recorder is the process-wide error manager only while a test runs; TearDown takes it out
// again so that later tests do not report into it. The pump member sets up the application before
// any node is made.
class BuilderTest : public ::testing::Test {
 protected:
  void SetUp() override { yulcore::config::ErrorManager::Set(errors_); }
  void TearDown() override { yulcore::config::ErrorManager::Set(nullptr); }
  yului::harness::UiPump pump_;
  std::shared_ptr<RecordingErrors> errors_ = std::make_shared<RecordingErrors>();
};

// A program view the factory makes for "ProgramViewDCC".
struct ProgramView : UI_LayoutView {};

// One table covers good and bad layouts. An empty `error` means the layout must build with the
// given root class; otherwise the text must appear in the single report, including the path of the
// faulty node, such as "root/child-1" for the second child of the root.
TEST_F(BuilderTest, FactoryNodesOwnNodesAndLayoutFaults) {
  const std::string layoutView = "yului::ui::UI_LayoutView";
  const std::string text = "yului::controls::UI_StaticText";
  PropList badType = Node(text, "ID_T");
  // Overwrites the rectangle that Node wrote with a string, so the key is present but has the
  // wrong type.
  badType.GetList("sections")->GetList("section-0")->SetString("bounds", "wide");
  PropList badValue = Node("yului::controls::UI_Slider", "ID_S");
  badValue.GetList("sections")->GetList("section-0")->SetString("value", "high");
  PropList deep = Node(text, "ID_LEAF");
  // Each turn wraps the tree in one more view. With the limit at 64, as the expected message has
  // it, 64 views around the leaf make a chain of 65 nodes, one more than allowed.
  for (int i = 0; i < UI_NodeBuilder::kMaxDepth; ++i) deep = Node(layoutView, "", {deep});

  struct Case {
    const char* what;
    std::string layout;
    std::string error;      // empty: builds
    const char* rootClass;  // class of the built root
  } cases[] = {
      {"factory node", Archive(Node(layoutView, "ID_ROOT", {}, "ProgramViewDCC")), "", "ProgramView"},
      {"own node when the factory declines", Archive(Node(layoutView, "ID_ROOT", {}, "OtherDCC")), "",
       "yului::ui::UI_LayoutView"},
      {"class name without DCC is not asked", Archive(Node(layoutView, "ID_ROOT", {}, "ProgramView")), "",
       "yului::ui::UI_LayoutView"},
      {"wrong class from the factory",
       Archive(Node(layoutView, "ID_ROOT", {Node(layoutView, "ID_X", {}, "TextDCC")})),
       "node root/child-0: the node made for class \"TextDCC\" is a "
       "yului::controls::UI_StaticText, not a yului::ui::UI_LayoutView",
       nullptr},
      {"unknown adapter",
       Archive(Node(layoutView, "ID_ROOT", {Node(text, "ID_A"), Node("yului::ui::UI_Gadget", "ID_B")})),
       "node root/child-1: unknown adapter \"yului::ui::UI_Gadget\"", nullptr},
      {"wrong type", Archive(Node(layoutView, "", {badType})),
       "node root/child-0 (yului::controls::UI_StaticText): \"bounds\" is string, not a rectangle", nullptr},
      {"wrong value type", Archive(badValue),
       "node root (yului::controls::UI_Slider): \"value\" is string, not a number", nullptr},
      {"duplicate id", Archive(Node(layoutView, "ID_ROOT", {Node(text, "ID_A"), Node(text, "ID_A")})),
       "node root/child-1 (yului::controls::UI_StaticText): the id \"ID_A\" is used twice", nullptr},
      {"toolkit ids may repeat",
       Archive(Node(layoutView, "ID_ROOT", {Node(text, "UI_StaticText"), Node(text, "UI_StaticText")})), "",
       "yului::ui::UI_LayoutView"},
      {"deep nesting", Archive(deep), "nested deeper than 64 levels", nullptr},
      {"not an archive", "<prop.map version=\"3\"/>",
       "not a property archive (only prop.map version 4 is read)", nullptr},
  };
  // Null means the factory declines, and the builder then makes the node from its adapter.
  // "TextDCC" gives a static text where the layout asks for a layout view, which is the class
  // mismatch one case expects to be refused.
  UI_NodeFactory factory = [](const std::u16string& name) -> UI_NodeP {
    if (name == u"ProgramViewDCC") return new ProgramView;
    if (name == u"TextDCC") return new yului::controls::UI_StaticText;
    return nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder is shared by all the cases, so an earlier case's message would spoil the count
    // below.
    errors_->messages.clear();
    UI_NodeMap ids;
    UI_NodeBuilder builder(c.layout, "TESTLAYOUT");
    UI_NodeP root = builder.Build(nullptr, &ids, factory);
    if (c.error.empty()) {
      ASSERT_TRUE(root) << builder.GetError();
      EXPECT_TRUE(errors_->messages.empty());
      // ProgramView declares no class name of its own, so only the cast can tell that the
      // factory's node was used.
      if (std::string(c.rootClass) == "ProgramView")
        EXPECT_TRUE(dynamic_cast<ProgramView*>(root.get()));
      else
        EXPECT_STREQ(root->UI_GetClassName(), c.rootClass);
      // These are the numbers Node writes: left 1, top 2, width 30, height 40.
      EXPECT_EQ(root->UI_GetLocalRectF(true), (RectF{1, 2, 30, 40}));
      // The toolkit id that two nodes share in one case must stay out of the map, where a single
      // entry could not stand for both.
      EXPECT_EQ(ids.count("UI_StaticText"), 0u);
    } else {
      EXPECT_FALSE(root);
      // Exactly one report: a fault deep in the tree must not be reported again by each level
      // above it.
      ASSERT_EQ(errors_->messages.size(), 1u);
      EXPECT_NE(errors_->messages[0].find("1: The layout TESTLAYOUT cannot be built: layout \"TESTLAYOUT\""),
                std::string::npos)
          << errors_->messages[0];
      EXPECT_NE(errors_->messages[0].find(c.error), std::string::npos) << errors_->messages[0];
    }
  }
}

// Texts of the form "$$$/key=default" must come out as their default, here with and without
// parentheses, and from both 8-bit and UTF-16 strings.
TEST_F(BuilderTest, IdsAreMappedAndTextsLocalised) {
  PropList root = Node(
      "yului::ui::UI_LayoutView", "ID_ROOT",
      {Node("yului::controls::UI_Popup", "ID_POPUP"), Node("yului::controls::UI_StaticText", "ID_TEXT")});
  PropList* popup =
      root.GetList("children")->GetList("child-0")->GetList("sections")->GetList("section-0").get();
  std::vector<yulcore::proplist::PropValue> items = {yulcore::proplist::PropValue::String("($$$/T/A=Alpha)"),
                                                     yulcore::proplist::PropValue::UString(u"$$$/T/B=Beta")};
  popup->Set("popupItems", yulcore::proplist::PropValue::Array(items));
  // Items count from 0, so value 1 selects the second one, "Beta".
  popup->SetInt32("value", 1);
  root.GetList("children")
      ->GetList("child-1")
      ->GetList("sections")
      ->GetList("section-0")
      ->SetString("text", "($$$/T/Label=Label:)");
  UI_NodeMap ids;
  UI_NodeP built = UI_NodeBuilder(Archive(root), "IDS").Build(nullptr, &ids);
  ASSERT_TRUE(built);
  // The root, the popup and the text.
  EXPECT_EQ(ids.size(), 3u);
  auto p = CheckedNodeCast<yului::controls::UI_Popup>(ids["ID_POPUP"]);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->GetItems(), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
  EXPECT_EQ(p->GetValueString(), u"Beta");
  EXPECT_EQ(CheckedNodeCast<yului::controls::UI_StaticText>(ids["ID_TEXT"])->GetValue(), u"Label:");
  // The map and a search of the tree must lead to the same node object, not to two copies.
  EXPECT_EQ(built->UI_ChildGetFromID("ID_TEXT").get(), ids["ID_TEXT"].get());
}

// Damaged copies of the reference layout: every one either builds or gives
// an error, and nothing crashes (the sanitizer build runs this too).
TEST_F(BuilderTest, MutatedArchivesFailCleanly) {
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  // Without the variable the path is taken from the folder above the working directory.
  std::string path = std::string(source ? source : "..") + "/platform/yului/tests/data/REFERENCE.xml";
  std::ifstream in(path, std::ios::binary);
  std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(original.empty()) << path;
  // A fixed seed, with plain remainders instead of library distributions, gives the same damage on
  // every run, so a failing round can be repeated.
  std::mt19937 random(22);
  const std::vector<std::string> tokens = {"<prop.list>", "</prop.list>", "<int>x</int>", "<true/>",
                                           "child-0",     "section-0",    "count",        "-1",
                                           "<array>",     "bounds"};
  int built = 0, failed = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text = original;
    int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      // The remainder needs a text that is not empty; the check on `original` and the "<" put in
      // after an edit see to that.
      std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text[at] = static_cast<char>(random() % 256);
          break;
        case 1:
          // Removes 1 to 40 characters, or fewer at the end of the text, where erase stops by
          // itself.
          text.erase(at, 1 + random() % 40);
          break;
        case 2:
          text.insert(at, tokens[random() % tokens.size()]);
          break;
        case 3:
          // Cuts off everything from `at` on, like a file written only in part; at 0 nothing is
          // left.
          text.resize(at);
          break;
      }
      if (text.empty()) text = "<";
    }
    errors_->messages.clear();
    UI_NodeMap ids;
    UI_NodeP root = UI_NodeBuilder(text, "MUTANT").Build(nullptr, &ids);
    if (root) {
      ++built;
      EXPECT_TRUE(errors_->messages.empty());
    } else {
      ++failed;
      EXPECT_EQ(errors_->messages.size(), 1u);
    }
  }
  // More than 200 of the 300 copies must be refused. Otherwise the edits would be too mild to
  // exercise the error paths, and the test would pass without showing much.
  EXPECT_GT(failed, 200);
  std::cout << "mutants built: " << built << ", refused: " << failed << "\n";
}

}  // namespace
