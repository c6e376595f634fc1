/*
 * Supplies the base behaviour of a workspace panel: identity, empty hooks for derived panels, and
 * reports of focus and destruction to the Workspace.
 */
#include "yulworkspace/workspace/TabPanel.h"

#include <atomic>

#include "yului/ui/Theme.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/Workspace.h"

namespace yulworkspace::workspace {

namespace {
// Atomic, so panels made on different threads still get distinct numbers.
std::atomic<std::uint32_t> nextPanelId{1};
}  // namespace

TabPanel::TabPanel(Workspace* workspace, Frame* frame, bool, std::string tabType, std::u16string name,
                   EventHandler handler, bool)
    : workspace_(workspace),
      frame_(frame),
      tabType_(std::move(tabType)),
      name_(std::move(name)),
      handler_(std::move(handler)),
      id_(nextPanelId++) {
  // Uses the member because the parameter of the same purpose has already been moved from.
  SetID(tabType_);
}

TabPanel::~TabPanel() {
  // Derived parts are already destroyed at this point, so virtual calls on the panel reach the
  // versions of this class.
  if (workspace_) workspace_->PanelDestroyed(this);
}

void TabPanel::SetName(const std::u16string& name) {
  name_ = name;
  if (frame_) frame_->UI_Invalidate();
}

void TabPanel::PopulateFlyoutMenu(yului::utility::OS_Menu&) {}
bool TabPanel::DoFlyoutMenuCommand(std::uint32_t) { return false; }
void TabPanel::DoGetSnapSizes(std::vector<yului::ui::PointF>&) {}
void TabPanel::HandleMultiPaneClick(const yului::ui::RectF&) {}
void TabPanel::DoSaveStateData(yulcore::proplist::PropList*) {}
void TabPanel::DoLoadStateData(yulcore::proplist::PropList*) {}
bool TabPanel::DoTabCommand(std::int32_t) { return false; }
bool TabPanel::DoTabCommandEnablement(std::int32_t, bool&, bool&, std::u16string&) { return false; }

void TabPanel::UI_FocusChanged() {
  // Focus changes also arrive when focus leaves, and only gaining it is reported.
  if (workspace_ && UI_HasKeyboardFocus(false)) workspace_->PanelFocused(this);
}

void TabPanel::UI_Draw(yului::drawbot::DrawContext& context) {
  // The background goes first, since it would otherwise cover the children.
  context.FillRect(UI_GetLocalRectF(false), yului::ui::GetColor(277));
  UI_DrawChildren(context);
}

}  // namespace yulworkspace::workspace
