// The reference layout holds every kind of control; these tests build it as
// a dialog and work it as a user would.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/ResourceTable.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/ErrorManager.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_HotTextNumber.h"
#include "yului/controls/UI_HotTextTimecode.h"
#include "yului/controls/UI_MultiColumnTree.h"
#include "yului/controls/UI_PictureButton.h"
#include "yului/controls/UI_Popup.h"
#include "yului/controls/UI_RadioGroup.h"
#include "yului/controls/UI_SectionView.h"
#include "yului/controls/UI_Slider.h"
#include "yului/controls/UI_SplitterView.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/controls/UI_TextEdit.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiDriver.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/Theme.h"
#include "yului/ui/UI_ArchivedDialog.h"
#include "yului/ui/UI_NodeManager.h"
#include "yului/utility/DrawbotImageResourceCache.h"
#include "yului/utility/ResourceManager.h"

namespace {

using namespace yului;
using namespace yului::ui;
using namespace yului::controls;
namespace fs = std::filesystem;

// The environment variable wins. Without it the path comes from __FILE__, which can be relative,
// so the data is then found only if that path holds from the directory the tests run in.
fs::path DataDir() {
  if (const char* source = std::getenv("KELVRA_SOURCE_DIR"))
    return fs::path(source) / "platform/yului/tests/data";
  return fs::path(__FILE__).parent_path() / "data";
}

// A command's status, with its standard output and error in `output`.
int RunTool(const std::string& command, std::string* output = nullptr) {
  // Starts at -1 so that a status left unset cannot pass for the 0 of success.
  int status = -1;
  // The error stream is joined to the text because some tools report there: compare prints its
  // pixel count on standard error.
  std::string text = kelvra::testkit::RunTool(command + " 2>&1", &status);
  if (output) *output = text;
  return status;
}

// The layout is registered once, as the program's own resources are.
void RegisterReference() {
  // A local static is set up once per process, on the first call, so every later fixture reuses
  // the registered bytes. The string is not deleted, which keeps the bytes handed to the table
  // valid until the process ends.
  static std::string* bytes = [] {
    std::ifstream in(DataDir() / "REFERENCE.xml", std::ios::binary);
    auto* text = new std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    base::ResourceTable::Get().Add("xml", "REFERENCE",
                                   {reinterpret_cast<const std::uint8_t*>(text->data()), text->size()});
    return text;
  }();
  // A file that did not open reads as an empty string and is caught here. The fatal check leaves
  // this function only; SetUp goes on to its own check of the layout root.
  ASSERT_FALSE(bytes->empty()) << "no " << (DataDir() / "REFERENCE.xml");
}

// Builds a new dialog from the registered layout for each test. SetUp does not show it, so a test
// can first add rows, nodes or callbacks and then call ShowDialog, to work it from the test body,
// or RunModal, to work it from a scripted answer.
class ReferenceLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterReference();
    dialog_.reset(
        new UI_ArchivedDialog(drawbot::DefaultSupplier(), &resources_, "REFERENCE", u"Reference", nullptr));
    // The lines below use nodes of the layout without checking them, so SetUp stops here if there
    // is no root.
    ASSERT_TRUE(dialog_->GetLayoutRoot());
    dialog_->SetButtons(Get<UI_TextButton>("ID_BTN_OK"), Get<UI_TextButton>("ID_BTN_CANCEL"));
    // The play button's face comes from the toolkit's drawn pictures, as a
    // panel's buttons come from the program's.
    Get<UI_PictureButton>("ID_PICBTN_PLAY")->SetImageSupplyFunction([this](UI_PictureSupplyMessage& m) {
      // The name is put together from the state: YUL_Play, then _R while pressed or _N otherwise,
      // then _D when the icon type is not 0. An idle button at icon type 0 thus asks for
      // YUL_Play_N.
      std::string name =
          std::string("YUL_Play") + (m.GetStateFlags() & UI_PictureSupplyMessage::kPressed ? "_R" : "_N");
      if (GetIconType() != 0) name += "_D";
      m.SetImage(images_.GetImage(&resources_, drawbot::DefaultSupplier(), name));
    });
    driver_ = std::make_unique<harness::UiDriver>(pump_, dialog_.get());
  }
  void TearDown() override {
    // Tests that use ShowDialog leave the dialog open. It is ended here and the pump drained, so
    // that pending work runs while the fixture's members still exist.
    if (dialog_->IsOpen()) dialog_->EndDialog(UI_DialogViewContainer::kCancel);
    pump_.Drain();
  }

  template <class T>
  boost::intrusive_ptr<T> Get(const char* id) {
    // Null when the id is unknown and also when the node is of another type. T can be a base
    // class, which lets tests treat different controls alike. The pointer from GetNodeForID lasts
    // until the returned one holds its own reference.
    return boost::intrusive_ptr<T>(dynamic_cast<T*>(dialog_->GetNodeForID(id).get()));
  }
  void ShowDialog() {
    // Unlike RunModal this returns at once; the drain lets the window come up before the test
    // sends input or takes a picture.
    dialog_->Show();
    pump_.Drain();
  }

  // Members are destroyed from the last to the first: the driver before the dialog it works, the
  // dialog before the picture cache and the resource manager its play button draws on, and the
  // pump at the end. Keep this order when adding one.
  harness::UiPump pump_;
  utility::OS_ResourceManager resources_;
  utility::DrawbotImageResourceCache images_;
  boost::intrusive_ptr<UI_ArchivedDialog> dialog_;
  std::unique_ptr<harness::UiDriver> driver_;
};

TEST_F(ReferenceLayoutTest, PassesXmllintAndItsIdsAreUnique) {
  std::string file = (DataDir() / "REFERENCE.xml").string();
  std::string out;
  ASSERT_EQ(RunTool("xmllint --noout '" + file + "'", &out), 0) << out;
  // Selects the string of each property pair whose key is id; the loop below reads them one to a
  // line and skips blank lines.
  ASSERT_EQ(RunTool("xmlstarlet sel -t -v \"//prop.pair[key='id']/string\" -n '" + file + "'", &out), 0)
      << out;
  std::istringstream lines(out);
  std::vector<std::string> ids;
  for (std::string id; std::getline(lines, id);)
    if (!id.empty()) ids.push_back(id);
  std::vector<std::string> sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  // Sorting brings equal ids together, so reaching the end means that no id occurs twice.
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  // A query that matched nothing would pass the uniqueness check, so a lower bound is set on the
  // count.
  EXPECT_GE(ids.size(), 25u);
  // Every id of the file is findable in the built dialog.
  for (const std::string& id : ids) EXPECT_TRUE(dialog_->GetNodeForID(id)) << id;
}

TEST_F(ReferenceLayoutTest, BuildsEveryControlWithItsLayoutValues) {
  EXPECT_EQ(Get<UI_StaticText>("ID_TEXT_TITLE")->GetValue(), u"Every control");
  EXPECT_EQ(Get<UI_Checkbox>("ID_CHECK_LOOP")->GetValue(), 1);
  EXPECT_EQ(Get<UI_RadioGroup>("ID_RADIO_SOURCE")->GetValue(), 0);
  auto popup = Get<UI_Popup>("ID_POPUP_RATE");
  EXPECT_EQ(popup->GetItems().size(), 3u);
  EXPECT_EQ(popup->GetValueString(), u"25 fps");
  EXPECT_EQ(Get<UI_TextEdit>("ID_EDIT_NAME")->GetValue(), u"Shot 1");
  EXPECT_EQ(Get<UI_Slider>("ID_SLIDER_GAIN")->GetValue(), 50);
  EXPECT_DOUBLE_EQ(Get<UI_HotTextNumber>("ID_HOTTEXT_LEVEL")->GetValue(), 2.5);
  // 3661 seconds is one hour, one minute and one second; the control holds it in ticks.
  EXPECT_EQ(Get<UI_HotTextTimecode>("ID_HOTTEXT_TC")->GetTime(), 3661 * yulmediatypes::kTicksPerSecond);
  EXPECT_TRUE(Get<UI_SectionView>("ID_SECTION_MORE")->GetOpened());
  EXPECT_EQ(dialog_->UI_GetLocalRectF(false), (RectF{0, 0, 420, 444}));
  auto tree = Get<UI_MultiColumnTree>("ID_TREE_CLIPS");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->GetHeaderRow()->GetCountOfColumns(), 2u);
  // Columns count from one, so 2 is the last of the two.
  EXPECT_EQ(tree->GetHeaderRow()->GetColumnCaption(2), u"Duration");
  // Section content sits below the header.
  EXPECT_EQ(Get<UI_StaticText>("ID_TEXT_SECTION")->UI_GetLocalRectF(true).y, 22);
}

TEST_F(ReferenceLayoutTest, RendersWithinHalfAPercentOfTheGoldenPicture) {
  auto tree = Get<UI_MultiColumnTree>("ID_TREE_CLIPS");
  const char16_t* rows[][2] = {{u"Scene 1 take 1", u"00:00:12:04"}, {u"Scene 1 take 2", u"00:00:09:17"}};
  for (const auto& cells : rows) {
    UI_MultiColumnTree::RowP row(new UI_MultiColumnTreeRow);
    row->SetCellText(1, cells[0]);
    row->SetCellText(2, cells[1]);
    tree->AddRow(row);
  }
  // Rows count from zero, unlike the cells filled in above: this selects take 2, so that the
  // picture also shows a selected row.
  tree->SelectRow(tree->GetRows()[1].get());
  ShowDialog();
  fs::path shot = kelvra::testkit::TempPath("reference.png");
  ASSERT_TRUE(driver_->SaveScreenshot(shot.string()));
  fs::path golden = DataDir() / "reference.png";
  // With the variable set, the new picture replaces the golden one before the comparison, which
  // then compares the picture with itself and cannot fail on differences.
  if (std::getenv("KELVRA_UPDATE_GOLDEN")) fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
  ASSERT_TRUE(fs::exists(golden)) << "no golden picture; run once with KELVRA_UPDATE_GOLDEN=1 and look at it";
  std::string out;
  // The AE metric counts the pixels that differ by more than the 2% fuzz. The exit status is 1
  // when the pictures differ, so only 2 is refused and the count decides.
  int status =
      RunTool("compare -metric AE -fuzz 2% '" + shot.string() + "' '" + golden.string() + "' null:", &out);
  ASSERT_NE(status, 2) << out;  // 2: the pictures could not be compared at all
  // Reads the number at the start of the output. Text without one would give 0, which is why the
  // status is checked first.
  double differing = std::atof(out.c_str());
  QImage image(QString::fromStdString(shot.string()));
  // Half a percent of the picture: at 420 by 444 that is 186480 pixels, of which 932 may differ.
  double limit = 0.005 * image.width() * image.height();
  EXPECT_LE(differing, limit) << "pixels differing: " << out << " (see " << shot << ")";
}

TEST_F(ReferenceLayoutTest, DragsReportBeginChangingCompleteAndEscapeAbandons) {
  ShowDialog();
  // The points go to the driver together with the control. The level starts at 2.5 and is dragged
  // 20 to the right, ending at 4.5, which is 0.1 for each unit of movement.
  struct Case {
    const char* id;
    PointF from, to;
    double dragged;  // the value after the drag
  } cases[] = {
      {"ID_SLIDER_GAIN", {100, 10}, {195, 10}, 100},
      {"ID_HOTTEXT_LEVEL", {10, 10}, {30, 10}, 4.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto control = Get<UI_InteractiveControlView>(c.id);
    auto value = [&] {
      // Get gives null for a control of another type, so one lambda reads either kind. Both
      // returns must have the same type, since the lambda's own is deduced from them.
      if (auto slider = Get<UI_Slider>(c.id)) return slider->GetValue();
      return Get<UI_HotTextNumber>(c.id)->GetValue();
    };
    std::vector<int> kinds;
    int committed = 0;
    // This callback follows the stages of the drag, while the one below counts finished changes: a
    // whole drag brings several of the first and one of the second.
    control->NotifyWhenChangedInteractively(
        [&](const UI_InteractiveControlChangedMessage& m) { kinds.push_back(m.GetChangeMessage()); });
    control->NotifyWhenChanged([&](const UI_ControlChangedMessage& m) {
      EXPECT_EQ(m.GetNode().get(), control.get());
      ++committed;
    });
    double before = value();
    driver_->Drag(control.get(), c.from, c.to);
    // Begin, at least one changing and complete; the fatal check also makes sure that the second
    // entry exists.
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.front(), kChangeBegin);
    EXPECT_EQ(kinds[1], kChangeChanging);
    EXPECT_EQ(kinds.back(), kChangeComplete);
    EXPECT_EQ(committed, 1);
    EXPECT_NEAR(value(), c.dragged, 1e-9);

    // Escape during a drag puts the value back before reporting it.
    double dragged = value();
    kinds.clear();
    std::vector<double> valueAtAbandon;
    control->NotifyWhenChangedInteractively([&](const UI_InteractiveControlChangedMessage& m) {
      kinds.push_back(m.GetChangeMessage());
      // The value is read inside the callback because the order matters: it must be back at the
      // dragged value by the time the abandon is reported.
      if (m.GetChangeMessage() == kChangeAbandoned) valueAtAbandon.push_back(value());
    });
    // Presses where the last drag ended and moves back towards its start, so Escape comes while
    // the button is down and the value has been pulled away.
    driver_->Press(control.get(), c.to);
    driver_->MoveTo(control.get(), {c.from.x, c.from.y});
    driver_->KeyDown(Qt::Key_Escape);
    // The release after Escape must add nothing: abandoned stays the last report, and the commit
    // count stays at 1 from the first drag.
    driver_->Release(control.get(), c.from);
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), kChangeBegin);
    EXPECT_EQ(kinds.back(), kChangeAbandoned);
    // Comparing whole vectors also checks that the abandon was reported exactly once.
    EXPECT_EQ(valueAtAbandon, std::vector<double>{dragged});
    EXPECT_EQ(committed, 1);
    EXPECT_TRUE(dialog_->IsOpen());  // the slider took the Escape, not the dialog
    (void)before;
  }
}

TEST_F(ReferenceLayoutTest, TabWalksTheFocusInLayoutOrder) {
  ShowDialog();
  std::vector<std::string> order;
  // The walk has thirteen stops, so the fourteenth Tab shows it wrapping to ID_CHECK_LOOP.
  for (int i = 0; i < 14; ++i) {
    driver_->Key(Qt::Key_Tab);
    UI_Node* focus = dialog_->UI_GetFocusedNode();
    // A lost focus is recorded as a name, so it shows up as a difference in the list and not as a
    // null dereference.
    order.push_back(focus ? focus->GetID() : "none");
  }
  // The picture button does not ask for the focus; the hidden-by-nothing
  // controls come in layout order and the walk wraps round.
  std::vector<std::string> expected = {
      "ID_CHECK_LOOP",  "ID_POPUP_RATE",  "ID_RADIO_CAMERA",  "ID_RADIO_CLIP", "ID_EDIT_NAME",
      "ID_EDIT_SEARCH", "ID_SLIDER_GAIN", "ID_HOTTEXT_LEVEL", "ID_HOTTEXT_TC", "ID_CHECK_INNER",
      "ID_TREE_CLIPS",  "ID_BTN_CANCEL",  "ID_BTN_OK",        "ID_CHECK_LOOP"};
  EXPECT_EQ(order, expected);
  driver_->Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(dialog_->UI_GetFocusedNode()->GetID(), "ID_BTN_OK");
  // A section that closes takes its content out of the walk.
  Get<UI_SectionView>("ID_SECTION_MORE")->SetOpened(false);
  Get<UI_Checkbox>("ID_CHECK_INNER")->UI_Hide();
  // From ID_BTN_OK the three steps back are ID_BTN_CANCEL, ID_TREE_CLIPS and, with ID_CHECK_INNER
  // out of the walk, ID_HOTTEXT_TC.
  for (int i = 0; i < 3; ++i) driver_->Key(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(dialog_->UI_GetFocusedNode()->GetID(), "ID_HOTTEXT_TC");
}

TEST_F(ReferenceLayoutTest, ClicksAndKeysChangeValuesAndReturnAndEscapeCloseTheDialog) {
  harness::DialogScript script;
  std::vector<std::string> changed;
  for (const char* id : {"ID_CHECK_LOOP", "ID_RADIO_SOURCE", "ID_POPUP_RATE", "ID_EDIT_NAME"})
    Get<UI_ControlView>(id)->NotifyWhenChanged(
        [&](const UI_ControlChangedMessage& m) { changed.push_back(m.GetNode()->GetID()); });
  // The answer works the dialog while RunModal blocks, so it has to be registered before that
  // call.
  script.Answer("REFERENCE", [&](OS_Dialog&) {
    driver_->Click("ID_CHECK_LOOP");
    driver_->Click("ID_RADIO_CLIP");
    driver_->Click("ID_POPUP_RATE");
    driver_->Click("ID_EDIT_NAME");
    // Moves the caret behind the existing text, so that the typing extends Shot 1 to Shot 1 take
    // 2.
    driver_->Key(Qt::Key_End);
    driver_->Type(" take 2");
    driver_->Key(Qt::Key_Return);  // commits the edit, then OK
  });
  script.ChooseMenuItem(3);  // the popup's menu, opened inside the dialog
  EXPECT_EQ(dialog_->RunModal(), UI_DialogViewContainer::kOK);
  // The edit comes last because its change is reported when Return commits it, not at each
  // character. The click on ID_RADIO_CLIP is reported by its group, ID_RADIO_SOURCE.
  EXPECT_EQ(changed,
            (std::vector<std::string>{"ID_CHECK_LOOP", "ID_RADIO_SOURCE", "ID_POPUP_RATE", "ID_EDIT_NAME"}));
  EXPECT_EQ(Get<UI_Checkbox>("ID_CHECK_LOOP")->GetValue(), 0);
  EXPECT_EQ(Get<UI_RadioGroup>("ID_RADIO_SOURCE")->GetValue(), 1);
  // The menu item was asked for as 3, while the popup's value is 2.
  EXPECT_EQ(Get<UI_Popup>("ID_POPUP_RATE")->GetValue(), 2);
  EXPECT_EQ(Get<UI_TextEdit>("ID_EDIT_NAME")->GetValue(), u"Shot 1 take 2");

  int closes = 0;
  // Set between the two runs, so only the second close is counted.
  dialog_->SetPostCloseCallback([&](int response) {
    ++closes;
    EXPECT_EQ(response, UI_DialogViewContainer::kCancel);
  });
  // The second run of the same dialog needs an answer of its own. Escape is typed with the focus
  // in an edit field and must still cancel the dialog.
  script.Answer("REFERENCE", [&](OS_Dialog&) {
    driver_->Click("ID_EDIT_SEARCH");
    driver_->Key(Qt::Key_Escape);
  });
  EXPECT_EQ(dialog_->RunModal(), UI_DialogViewContainer::kCancel);
  EXPECT_EQ(closes, 1);
}

TEST_F(ReferenceLayoutTest, PictureButtonsShowTheDrawnPicturesOfTheirState) {
  ShowDialog();
  auto play = Get<UI_PictureButton>("ID_PICBTN_PLAY");
  // Gives the colour at 13,11 inside the button. Subtracting the dialog's global origin from the
  // button's global point gives the position in the picture of the dialog. Each call takes a new
  // picture, so it shows the state of that moment.
  auto centre = [&] {
    ui::PointF p = play->UI_LocalToGlobalF(PointF{13, 11});
    QImage shot = driver_->Screenshot();
    PointF origin = dialog_->UI_LocalToGlobalF(PointF{0, 0});
    return shot.pixelColor(static_cast<int>(p.x - origin.x), static_cast<int>(p.y - origin.y));
  };
  EXPECT_EQ(centre(), QColor(220, 220, 220));  // "YUL_Play_N"
  driver_->Press(play.get(), {13, 11});
  EXPECT_EQ(centre(), QColor(245, 160, 50));  // "YUL_Play_R" while pressed
  driver_->Release(play.get(), {13, 11});
  // An unknown name gives null, not a blank picture.
  EXPECT_FALSE(images_.GetImage(&resources_, nullptr, "YUL_No_Such_Picture"));
  EXPECT_EQ(images_.GetImage(&resources_, nullptr, "YUL_Play_N")->GetWidth(), 18);
}

TEST_F(ReferenceLayoutTest, TimersOfTheLayoutsNodesFireOnAdvance) {
  struct Ticking : UI_Node {
    int ticks = 0;
    void UI_DoTimerNotify(std::uint32_t) override { ++ticks; }
  };
  boost::intrusive_ptr<Ticking> ticking(new Ticking);
  dialog_->GetLayoutRoot()->ChildPushBack(ticking);
  // A period of 0.25 seconds fits four times into the 1000 milliseconds advanced below. The dialog
  // is not shown, so the timer does not depend on that.
  ticking->UI_InstallTimer(0.25, UI_NodeManager::Get().GetUniqueTimerID());
  pump_.Advance(1000);
  EXPECT_EQ(ticking->ticks, 4);
}

// Stands in as the process's error manager and keeps each report as its level and its formatted
// text, with the replacements filled in.
struct RecordingErrors : yulcore::config::ErrorManager {
  std::vector<std::pair<int, std::u16string>> reports;
  void ReportError(int level, std::string_view key, std::int32_t, std::int32_t, bool,
                   const Replacements& r) override {
    reports.push_back({level, FormatMessage(key, r)});
  }
};

TEST_F(ReferenceLayoutTest, AWrongCheckedCastReportsInvalidTypeConversionAtLevelOne) {
  auto errors = std::make_shared<RecordingErrors>();
  yulcore::config::ErrorManager::Set(errors);
  EXPECT_TRUE(CheckedNodeCast<UI_Slider>(dialog_->GetNodeForID("ID_SLIDER_GAIN")));
  EXPECT_FALSE(CheckedNodeCast<UI_Popup>(dialog_->GetNodeForID("ID_SLIDER_GAIN")));
  // An id without a node counts as a failed cast too. With the wrong type above that makes the two
  // reports expected, while the correct cast adds none.
  EXPECT_FALSE(CheckedNodeCast<UI_Popup>(dialog_->GetNodeForID("ID_NOT_THERE")));
  // The recorder is taken out before the checks, so a fatal one cannot leave it installed for
  // later tests. The reports stay readable because the test shares ownership of it.
  yulcore::config::ErrorManager::Set(nullptr);
  ASSERT_EQ(errors->reports.size(), 2u);
  for (const auto& [level, text] : errors->reports) {
    EXPECT_EQ(level, 1);
    EXPECT_EQ(text, u"Invalid type conversion.");
  }
}

}  // namespace
