/*
 * Builds the assistant's panel from a layout resource and hands its events on to the controls view
 * inside it. The layout builder creates that view through a callback, and the constructor then
 * looks it up by id and binds it once. Later size changes go to the controls, the layout root and
 * the base class, while Help goes to the help page.
 */
#include "Source/UI/Aimwell/Aimwell_TabPanel.h"

#include "Source/UI/Aimwell/AimwellControls_SubView.h"
#include "Source/UI/HelpPage.h"
#include "Source/UI/Scopes/ScopeLink.h"
#include "model/Localize.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

Aimwell_TabPanel::Aimwell_TabPanel(yulworkspace::workspace::Workspace* workspace,
                                   yulworkspace::workspace::Frame* frame)
    : TabPanel(workspace, frame, true, kKindId, Localize(kTabName), {}, true) {
  yului::utility::ResourceManager* resources = zul::utility::GetResourceManager();
  // Without the resources or the layout the panel stays empty: root_ and controls_ are null, and
  // the other methods test for that.
  if (resources == nullptr) return;
  std::vector<std::uint8_t> layout;
  if (!resources->LoadResource("AimwellPanel", "xml", layout)) return;
  yului::ui::UI_NodeBuilder builder(layout, "AimwellPanel");
  yului::ui::UI_NodeMap nodes;
  root_ =
      builder.Build(UI_GetDrawSupplier(), &nodes, [](const std::u16string& className) -> yului::ui::UI_NodeP {
        // Answers for the one class name the layout builder is to get from here; other names get
        // null.
        if (className == u"AimwellDCC") return new AimwellControls_SubView;
        return nullptr;
      });
  if (!root_) return;
  // Gives the tree a size before BindLayout, which places the meters from the rectangles it finds.
  root_->UI_SetLocalRectF({0, 0, 387, 389});
  ChildPushBack(root_);
  auto it = nodes.find("ID_LAYOUT_AIMWELL");
  controls_ = it != nodes.end() ? dynamic_cast<AimwellControls_SubView*>(it->second.get()) : nullptr;
  if (controls_) {
    controls_->BindLayout();
    controls_->UI_Show(true);
  }
  ScopeLink::Get().LogUsageEvent("Aimwell", "Aimwell Panel", "Aimwell Opened");
}

Aimwell_TabPanel::~Aimwell_TabPanel() {
  ScopeLink::Get().LogUsageEvent("Aimwell", "Aimwell Panel", "Aimwell Closed");
  // The layout also refers to this view, so both references are dropped here.
  controls_.reset();
  root_.reset();
}

void Aimwell_TabPanel::UI_SizeChanged(const yului::ui::RectF& localRect) {
  if (controls_) controls_->UI_SetLocalRectF(localRect);
  if (root_) root_->UI_SetLocalRectF(localRect);
  TabPanel::UI_SizeChanged(localRect);
}

void Aimwell_TabPanel::PopulateFlyoutMenu(yului::utility::OS_Menu& menu) {
  menu.AddSeparator();
  menu.AddItem(Localize("$$$/AimwellPanel/FlyoutMenu/Help=Help..."), kHelpCommand);
}

bool Aimwell_TabPanel::DoFlyoutMenuCommand(std::uint32_t command) {
  if (command == kHelpCommand) DisplayHelpPage("ID_HELP_AIMWELL");
  return false;
}

void Aimwell_TabPanel::DoGetSnapSizes(std::vector<yului::ui::PointF>& sizes) {
  TabPanel::DoGetSnapSizes(sizes);
  sizes.push_back({360, 0});
}

}  // namespace kelvra::ui
