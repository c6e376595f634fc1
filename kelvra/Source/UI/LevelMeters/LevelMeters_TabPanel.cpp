/*
 * Hosts the level meter view inside a workspace tab. The constructor builds the outer layout,
 * whose factory creates the view, then finds that view by id and has it lay itself out. Later size
 * changes go to both the root and the view. Without a layout the panel stays empty but still works
 * as a tab.
 */
#include "Source/UI/LevelMeters/LevelMeters_TabPanel.h"

#include "Source/UI/FieldMonitor/TransportServices.h"
#include "Source/UI/LevelMeters/LevelMetersView.h"
#include "model/Localize.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yului/utility/ResourceManager.h"

namespace kelvra::ui {

LevelMeters_TabPanel::LevelMeters_TabPanel(yulworkspace::workspace::Workspace* workspace,
                                           yulworkspace::workspace::Frame* frame)
    : TabPanel(workspace, frame, true, kKindId, Localize(kTabName), {}, true) {
  TransportServices& services = TransportServices::Get();
  yului::ui::UI_NodeMap nodes;
  if (yului::utility::ResourceManager* resources = services.GetResourceManager()) {
    std::vector<std::uint8_t> layout;
    if (resources->LoadResource("LevelMeters", "xml", layout)) {
      yului::ui::UI_NodeBuilder builder(layout, "LevelMeters");
      root_ = builder.Build(UI_GetDrawSupplier(), &nodes,
                            [](const std::u16string& className) -> yului::ui::UI_NodeP {
                              if (className == u"LevelMetersDCC") return new LevelMetersView;
                              return nullptr;
                            });
    }
  }
  if (root_) {
    ChildPushBack(root_);
    auto it = nodes.find("ID_LAYOUT_LEVELMETERS");
    // The view stays null when the id is missing or belongs to a node of another class, and the
    // later steps skip it.
    view_ = it != nodes.end() ? dynamic_cast<LevelMetersView*>(it->second.get()) : nullptr;
    if (view_) view_->LayoutView();
    root_->UI_SetLocalRectF(UI_GetLocalRectF());
    root_->UI_Show(true);
  }
  // Logged even when no layout could be built, so it pairs with the closing event in the
  // destructor.
  services.LogUsageEvent("Audio", "Audio Panel", "Audio Panel Opened");
}

LevelMeters_TabPanel::~LevelMeters_TabPanel() {
  TransportServices::Get().LogUsageEvent("Audio", "Audio Panel", "Audio Panel Closed");
  view_.reset();
  root_.reset();
}

void LevelMeters_TabPanel::UI_SizeChanged(const yului::ui::RectF& localRect) {
  // The root is sized first, so that the view's own rectangle, set afterwards, has the last word.
  if (root_) root_->UI_SetLocalRectF(localRect);
  // The view fills the panel whatever the layout's own rules say.
  if (view_) view_->UI_SetLocalRectF(localRect);
  TabPanel::UI_SizeChanged(localRect);
}

void LevelMeters_TabPanel::DoGetSnapSizes(std::vector<yului::ui::PointF>& sizes) {
  sizes.push_back({100, 0});
}

}  // namespace kelvra::ui
