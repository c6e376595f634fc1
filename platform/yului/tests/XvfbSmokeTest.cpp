// The reference dialog once in a real X server: it shows something, and a
// click made by xdotool reaches its OK button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/ResourceTable.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yului/controls/UI_TextButton.h"
#include "yului/testing/UiTestApplication.h"
#include "yului/testing/Xvfb.h"
#include "yului/ui/UI_ArchivedDialog.h"
#include "yului/utility/ResourceManager.h"

namespace {

// A command's status, with its standard output and error in `output`.
int Shell(const std::string& command, std::string* output) {
  // Stays -1 until RunTool stores a status, so a command that yields none is not taken for a
  // success, which is 0.
  int status = -1;
  *output = kelvra::testkit::RunTool(command + " 2>&1", &status);
  return status;
}

using namespace yului;

TEST(XvfbSmoke, TheReferenceDialogShowsAndTakesAClick) {
  // A missing tool fails the test rather than skipping it.
  for (const char* tool : {"xdotool", "import", "identify"})
    ASSERT_TRUE(kelvra::testkit::HaveTool(tool)) << tool;
  // Comes before the application is made, because Qt connects to its display when the application
  // is constructed. On false the test ends here without checking anything.
  if (!harness::InItsOwnXServer()) return;
  harness::EnsureTestApplication();
  const char* source = std::getenv("KELVRA_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : "..") + "/platform/yului/tests/data/REFERENCE.xml");
  // Static because the resource table is handed a pointer to these bytes, which so remain valid
  // after the test returns.
  static std::string layout((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(layout.empty());
  base::ResourceTable::Get().Add("xml", "REFERENCE",
                                 {reinterpret_cast<const std::uint8_t*>(layout.data()), layout.size()});
  utility::OS_ResourceManager resources;
  boost::intrusive_ptr<ui::UI_ArchivedDialog> dialog(
      new ui::UI_ArchivedDialog(drawbot::DefaultSupplier(), &resources, "REFERENCE", u"Reference", nullptr));
  auto ok = boost::intrusive_ptr<controls::UI_TextButton>(
      dynamic_cast<controls::UI_TextButton*>(dialog->GetNodeForID("ID_BTN_OK").get()));
  // Null if the layout has no such node or if it is not a text button.
  ASSERT_TRUE(ok);
  bool clicked = false;
  ok->NotifyWhenChanged([&](const controls::UI_ControlChangedMessage&) { clicked = true; });
  dialog->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog->GetQDialog(), 5000));
  // The condition is never met, so the whole time is waited out.
  harness::WaitReal(300, [] { return false; });  // let the window manager place and draw it

  // The screen as X has it: not one flat colour.
  std::string shot = kelvra::testkit::TempPath("xvfb-reference.png");
  std::string out;
  ASSERT_EQ(Shell("import -window root '" + shot + "'", &out), 0) << out;
  ASSERT_EQ(Shell("identify -format %k '" + shot + "'", &out), 0) << out;
  // %k prints the number of distinct colours. Output that is not a number reads as 0 and fails
  // here too.
  EXPECT_GT(std::atoi(out.c_str()), 20) << "colours on screen: " << out;

  ui::RectF r = ok->UI_GetLocalRectF(false);
  ui::PointF at = ok->UI_LocalToGlobalF(ui::PointF{r.width / 2, r.height / 2});
  // The button's centre in screen coordinates, cut to whole pixels. --sync makes xdotool wait for
  // the pointer to arrive before it clicks.
  ASSERT_EQ(Shell("xdotool mousemove --sync " + std::to_string(int(at.x)) + " " + std::to_string(int(at.y)) +
                      " click 1",
                  &out),
            0)
      << out;
  // The click comes back as an X event, so it needs time and a running event loop.
  EXPECT_TRUE(harness::WaitReal(3000, [&] { return clicked; }))
      << "the click did not arrive at " << at.x << "," << at.y;
}

}  // namespace
