// Controls of an archived dialog looked up by id and class.
#include <gtest/gtest.h>

#include "Source/UI/Dialogs/GetDialogNode.h"
#include "Source/UI/WorkspaceAccess.h"
#include "Source/UI/tests/PanelTestSupport.h"
#include "yulcore/ErrorManager.h"
#include "yului/controls/UI_Checkbox.h"
#include "yului/controls/UI_StaticText.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/testing/UiPump.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {
namespace {

using yului::controls::UI_Checkbox;
using yului::controls::UI_StaticText;
using yului::controls::UI_TextButton;

// Looks up controls in a dialog built from an archived layout, by id and expected class. A match
// gives the node itself, an unknown id gives null quietly, and a node of another class gives null
// after an error report. The fixture builds the pump and the application before the dialog, and
// the error test swaps in its own error manager around the lookups.
struct GetDialogNodeTest : ::testing::Test {
  yului::harness::UiPump pump;
  testsupport::PanelApp app;
  yului::ui::UI_ArchivedDialog dialog{DialogSupplier(), zul::utility::GetResourceManager(),
                                      "LocateClipDialog", u"Locate", nullptr};
};

TEST_F(GetDialogNodeTest, GivesTheControlOfItsClass) {
  UI_TextButton* skip = GetDialogNode<UI_TextButton>(dialog, "ID_BTN_SKIP");
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(skip, dialog.GetNodeForID("ID_BTN_SKIP").get());
  EXPECT_NE(GetDialogNode<UI_Checkbox>(dialog, "ID_CHECK_APPLY_TO_ALL"), nullptr);
  EXPECT_NE(GetDialogNode<UI_StaticText>(dialog, "ID_TEXT_MESSAGE"), nullptr);
}

TEST_F(GetDialogNodeTest, ANodeOfAnotherClassRaisesInvalidTypeConversion) {
  // An error manager that records instead of throwing, so the lookup's own
  // result after the report is seen too.
  struct Recording : yulcore::config::ErrorManager {
    // Holds the level and the finished message text of each report, in the order they came.
    std::vector<std::pair<int, std::u16string>> reports;
    void ReportError(int level, std::string_view key, std::int32_t, std::int32_t, bool,
                     const Replacements& r) override {
      reports.emplace_back(level, FormatMessage(key, r));
    }
  };
  auto errors = std::make_shared<Recording>();
  yulcore::config::ErrorManager::Set(errors);
  // The id exists but belongs to a text button, so asking for a check box must report and then
  // give null.
  UI_Checkbox* wrong = GetDialogNode<UI_Checkbox>(dialog, "ID_BTN_SKIP");
  UI_TextButton* absent = GetDialogNode<UI_TextButton>(dialog, "ID_NOT_IN_THE_LAYOUT");
  // Taken out before the checks, so that an ASSERT returning early cannot leave the recorder in
  // place for later tests.
  yulcore::config::ErrorManager::Set(nullptr);
  EXPECT_EQ(wrong, nullptr);
  EXPECT_EQ(absent, nullptr);
  // ASSERT rather than EXPECT, because the lines below index the first report.
  ASSERT_EQ(errors->reports.size(), 1u);  // an absent id is no error
  EXPECT_EQ(errors->reports[0].first, 1);
  EXPECT_EQ(errors->reports[0].second, u"Invalid type conversion.");
}

}  // namespace
}  // namespace kelvra::ui
