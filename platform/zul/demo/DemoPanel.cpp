/*
 * Draws a coloured panel with a counter and handles the commands that change it. The Edit commands
 * and the flyout menu both go through SetCounter, which also asks for a redraw, so UI_Draw shows
 * the new value. Saving and loading share the key "counter" and must keep using the same one.
 */
#include "DemoPanel.h"

#include "yulcore/Utf16.h"
#include "yului/ui/Theme.h"
#include "yulworkspace/workspace/Frame.h"

namespace zuldemo {

namespace {

// These repeat the values of DemoApp::kCount and DemoApp::kUndo, so a change there must be made
// here too.
constexpr std::int32_t kCountUp = 35220;
constexpr std::int32_t kCountDown = 35208;
constexpr std::uint32_t kResetCounter = 1;

// "Demo_Monitor" gives "Monitor". Without an underscore, find returns npos, adding 1 wraps to 0,
// and the whole type becomes the name.
std::u16string NameOf(const std::string& type) { return yulcore::ToUTF16(type.substr(type.find('_') + 1)); }

yului::ui::UI_Color ColourOf(const std::string& type) {
  if (type == "Demo_Monitor") return {0.10f, 0.18f, 0.26f, 1};
  if (type == "Demo_Notes") return {0.20f, 0.22f, 0.16f, 1};
  return {0.22f, 0.16f, 0.18f, 1};
}

}  // namespace

DemoPanel::DemoPanel(yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame,
                     const std::string& tabType)
    : TabPanel(workspace, frame, true, tabType, NameOf(tabType), {}, true) {}

void DemoPanel::SetCounter(int counter) {
  counter_ = counter;
  UI_Invalidate();
}

bool DemoPanel::DoTabCommand(std::int32_t command) {
  if (command == kCountUp) {
    SetCounter(counter_ + 1);
    return true;
  }
  // At zero the command is left unhandled and passes on along the chain, so it cannot take the
  // counter negative.
  if (command == kCountDown && counter_ > 0) {
    SetCounter(counter_ - 1);
    return true;
  }
  return false;
}

bool DemoPanel::DoTabCommandEnablement(std::int32_t command, bool& enabled, bool&, std::u16string&) {
  if (command == kCountUp) {
    enabled = true;
    return true;
  }
  if (command == kCountDown) {
    enabled = counter_ > 0;
    return true;
  }
  return false;
}

void DemoPanel::DoSaveStateData(yulcore::proplist::PropList* state) { state->SetInt32("counter", counter_); }

void DemoPanel::DoLoadStateData(yulcore::proplist::PropList* state) {
  // A state without the key resets the counter to 0 instead of keeping the current value.
  counter_ = static_cast<int>(state->GetInt("counter").value_or(0));
}

void DemoPanel::PopulateFlyoutMenu(yului::utility::OS_Menu& menu) {
  menu.AddItem(u"Reset Counter", kResetCounter);
}

bool DemoPanel::DoFlyoutMenuCommand(std::uint32_t command) {
  if (command != kResetCounter) return false;
  SetCounter(0);
  return true;
}

void DemoPanel::UI_Draw(yului::drawbot::DrawContext& context) {
  yului::ui::RectF r = UI_GetLocalRectF(false);
  context.FillRect(r, ColourOf(GetTabType()));
  auto* supplier = UI_GetDrawSupplier();
  auto big = supplier->NewFont(yului::ui::GetFontName(0), 20, yului::drawbot::Font::kBold);
  auto small = supplier->NewFont(yului::ui::GetFontName(0), 12);
  yului::ui::UI_Color text{0.92f, 0.92f, 0.90f, 1};
  // The text starts at 16 and is 32 narrower than the panel, which leaves 16 on both sides: a
  // width of 200 gives 168.
  context.DrawText(GetDisplayName(), {16, 16, r.width - 32, 28}, big, text);
  context.DrawText(u"Counter: " + yulcore::ToUTF16(std::to_string(counter_)), {16, 50, r.width - 32, 20},
                   small, text);
  // Children come last, since the fill above covers the whole panel.
  UI_DrawChildren(context);
}

yulworkspace::workspace::TabPanel* DemoPanelCreator::CreateTabPanel(
    yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame) {
  return new DemoPanel(workspace, frame, GetTabType());
}

}  // namespace zuldemo
