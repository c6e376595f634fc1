/*
 * Runs the open and save file dialogs modally with answers given in code, and switches the pages
 * of a paged dialog directly. An answer comes either from a script, which pairs it with a dialog
 * by title, or from an observer that gets the running dialog and chooses for it. It has to be in
 * place before RunModal, which returns 1 when files were chosen and 0 when none were. The fixture
 * writes the files that the open dialogs pick.
 */
#include <gtest/gtest.h>

#include <QFileDialog>

#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"
#include "yului/dialogs/OS_FileOpenDialog.h"
#include "yului/dialogs/OS_FileSaveAsDialog.h"
#include "yului/dialogs/UI_PageBase.h"
#include "yului/dialogs/UI_PagedDialog.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"

namespace {

using namespace yului;
using dialogs::FileDialogFilterInfo;

struct FileDialogFixture : ::testing::Test {
  harness::UiPump pump;
  std::string dir = kelvra::testkit::TempPath("files");
  void SetUp() override {
    for (const char* name : {"a.xml", "b.xml", "c.pltx", "Shot 1.kvproj"})
      kelvra::testkit::WriteFile(dir + "/" + name, "x");
  }
};

TEST_F(FileDialogFixture, OpenDialogsFilterAndReturnTheChosenFiles) {
  harness::DialogScript script;
  // Two answers carry the same title and are used in the order given: the first run of Open
  // Project gets a file, the second an empty list.
  script.ChooseFiles("Import Schema", {dir + "/a.xml", dir + "/b.xml"})
      .ChooseFiles("Open Project", {dir + "/Shot 1.kvproj"})
      .ChooseFiles("Open Project", {});
  dialogs::OS_FileOpenDialog several(nullptr, {{u"Custom Metadata Schema (*.xml)", u"xml", u"xml"}}, 0,
                                     dialogs::OS_FileOpenDialog::kSeveralFiles, yulcore::ToUTF16(dir),
                                     u"Import Schema");
  ASSERT_EQ(several.RunModal(), 1);
  EXPECT_EQ(several.GetFiles(), (std::vector<std::u16string>{yulcore::ToUTF16(dir + "/a.xml"),
                                                             yulcore::ToUTF16(dir + "/b.xml")}));
  std::vector<FileDialogFilterInfo> filters{{u"Plotwell Script (*.PLTX)", u"pltx", u"pltx"},
                                            {u"Kelvra Projects (*.kvproj)", u"kvproj", u"kvproj"}};
  dialogs::OS_FileOpenDialog one(nullptr, filters, 2, 0, yulcore::ToUTF16(dir), u"Open Project");
  ASSERT_EQ(one.RunModal(), 1);
  EXPECT_EQ(one.GetFile(), yulcore::ToUTF16(dir + "/Shot 1.kvproj"));
  // A second run drops the result of the first: an empty choice gives 0 and leaves no files
  // behind.
  EXPECT_EQ(one.RunModal(), 0);
  EXPECT_TRUE(one.GetFiles().empty());
}

TEST_F(FileDialogFixture, SaveDialogsStartWithTheFilterAskedForAndAddItsExtension) {
  // Answered by hand, to look at the dialog as Qt has it.
  QStringList shown;
  QString selected;
  std::vector<FileDialogFilterInfo> filters{{u"Comma-Separated Values (*.csv)", u"csv", u"csv"},
                                            {u"Kelvra Projects", u"kvproj;kvp", u"kvproj"}};
  // The 2 counts filters from one, so Kelvra Projects is the one selected when the dialog comes
  // up.
  dialogs::OS_FileSaveAsDialog save(nullptr, filters, 2, u"Untitled", 0, yulcore::ToUTF16(dir),
                                    u"Save Project");
  // The observer refers to this test's locals, so it must not be called once the test has
  // returned.
  dialogs::OS_FileDialogBase::SetModalObserver([&](dialogs::OS_FileDialogBase& d) {
    shown = d.GetQFileDialog()->nameFilters();
    selected = d.GetQFileDialog()->selectedNameFilter();
    d.ChooseFiles({yulcore::ToUTF16(dir + "/New Shoot")});
  });
  ASSERT_EQ(save.RunModal(), 1);
  // A filter name without a pattern gets one made from its extensions: kvproj;kvp becomes
  // (*.kvproj *.kvp). The first name has a pattern already and stays as it is.
  EXPECT_EQ(shown, (QStringList{"Comma-Separated Values (*.csv)", "Kelvra Projects (*.kvproj *.kvp)"}));
  EXPECT_EQ(selected, "Kelvra Projects (*.kvproj *.kvp)");
  // The chosen name has no extension, so the selected filter supplies it: New Shoot becomes New
  // Shoot.kvproj.
  EXPECT_EQ(save.GetFile(), yulcore::ToUTF16(dir + "/New Shoot.kvproj"));
  harness::InstallUnexpectedDialogGuards();
}

TEST(PagedDialogPagesTest, AnUnknownPageIdShowsTheFirstPage) {
  harness::UiPump pump;
  struct Page : dialogs::UI_PageBase {
    Page(std::uint32_t id, std::u16string name) : UI_PageBase(id, std::move(name)) {}
  };
  boost::intrusive_ptr<dialogs::UI_PagedDialog> dialog(
      new dialogs::UI_PagedDialog(nullptr, u"Preferences", nullptr));
  boost::intrusive_ptr<Page> one(new Page(35211, u"Appearance")), two(new Page(35206, u"File Handling"));
  dialog->AddPage(one);
  dialog->AddPage(two);
  EXPECT_TRUE(dialog->SetActivePage(35206));
  EXPECT_EQ(dialog->GetActivePage(), two.get());
  // No page has this id. The false result does not mean that nothing changed: the active page goes
  // from the second back to the first one added.
  EXPECT_FALSE(dialog->SetActivePage(35213));
  EXPECT_EQ(dialog->GetActivePage(), one.get());
  EXPECT_TRUE(one->UI_IsShown());
  EXPECT_FALSE(two->UI_IsShown());
}

}  // namespace
