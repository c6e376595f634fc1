/*
 * Builds a scope panel around one shared property set: the settings bar and the scope display are
 * both given it, and the panel listens to it. A flyout command just writes currentScope into the
 * set; the resulting notice makes the display change its renderer and the panel its name. The
 * constructor takes the set from ScopeLink by panel kind and the destructor hands it back, so the
 * set has to be in place before BuildPanel runs.
 */
#include "Source/UI/Scopes/Scope_TabPanel.h"

#include <string>

#include "Source/UI/Scopes/ScopeSettings_SubView.h"
#include "Source/UI/Scopes/Scope_SubWindowView.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "yului/ui/UI_NodeBuilder.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/utility/Resources.h"

namespace kelvra::ui {

// The initial type is just a default: the Waveform Monitor passes 5, but a set that already holds
// 7 opens on the red waveform.
Scope_TabPanel::Scope_TabPanel(yulworkspace::workspace::Workspace* workspace,
                               yulworkspace::workspace::Frame* frame, std::string kindId, std::u16string name,
                               Kind kind, std::uint32_t initialType, const char* usageAction,
                               const char* usageName, std::vector<FlyoutItem> flyout)
    : TabPanel(workspace, frame, true, std::move(kindId), std::move(name), {}, true),
      kind_(kind),
      usageAction_(usageAction),
      usageName_(usageName),
      flyout_(std::move(flyout)),
      currentScope_(QDGetAtom("currentScope"), initialType) {
  settings_ = ScopeLink::Get().TakePanelSettings(kind_);
  // The Vectorscope without a stored set starts from the defaults each time.
  if (settings_ != nullptr)
    settings_->AddRef();
  else
    settings_ = qd::property::CreatePropertySet();
  // A type already stored in the set wins over the kind's first one.
  currentScope_.Bind(settings_, true);
  BuildPanel();
  // The Vectorscope kind is left out here and in the destructor, so PanelOpened and PanelClosed
  // stay paired.
  if (kind_ != Kind::kVectorscope) ScopeLink::Get().PanelOpened(kind_, this);
  ScopeLink::Get().LogUsageEvent("Analyzer", usageAction_, (std::string(usageName_) + " Opened").c_str());
}

Scope_TabPanel::~Scope_TabPanel() {
  if (kind_ != Kind::kVectorscope) ScopeLink::Get().PanelClosed(kind_, this);
  ScopeLink::Get().LogUsageEvent("Analyzer", usageAction_, (std::string(usageName_) + " Closed").c_str());
  if (settings_ != nullptr) {
    settings_->Unadvise(this, 0, 2);
    currentScope_.Bind(nullptr, false);
    // The set's index is free for the next panel of the kind.
    ScopeLink::Get().GivePanelSettingsBack(kind_, settings_);
    // The display took its own reference to the set, so it can still unbind from it when it is
    // destroyed later.
    settings_->Release();
  }
  bar_.reset();
  view_.reset();
  root_.reset();
}

// Called by the layout builder for class names it meets in the XML; the settings bar that
// BuildPanel looks up comes from here.
yului::ui::UI_NodeP Scope_TabPanel::CreateCustomView(const std::u16string& className) {
  if (className == u"ScopeSettingsViewDCC") return new ScopeSettings_SubView(settings_);
  if (className == u"ScopeSubViewDCC") return new Scope_SubWindowView(settings_);
  return nullptr;
}

// A missing layout costs just the settings bar: root_ and bar_ stay null, and the display is still
// made and fills the panel.
void Scope_TabPanel::BuildPanel() {
  yului::utility::ResourceManager* resources = zul::utility::GetResourceManager();
  yulworkspace::workspace::Workspace* workspace = GetWorkspace();
  yului::ui::UI_NodeMap nodes;
  if (resources != nullptr) {
    std::vector<std::uint8_t> layout;
    if (resources->LoadResource("ScopePanel", "xml", layout)) {
      yului::ui::UI_NodeBuilder builder(layout, "ScopePanel");
      root_ = builder.Build(workspace != nullptr ? workspace->GetDrawSupplier() : UI_GetDrawSupplier(),
                            &nodes, [this](const std::u16string& name) { return CreateCustomView(name); });
    }
  }
  if (root_) {
    ChildPushBack(root_);
    root_->UI_Show(true);
  }
  settings_->Advise(this, 0, 0, 2);
  if (root_) {
    // The panel node may be the layout's root or lie below it, so both are tried. If a lookup
    // fails, the cast of a null pointer leaves bar_ null.
    yului::ui::UI_NodeP panel = root_->GetID() == "ID_VIEW_SCOPEPANEL" ? root_ : nullptr;
    if (!panel) panel = root_->UI_ChildGetFromID("ID_VIEW_SCOPEPANEL");
    yului::ui::UI_NodeP settings = panel ? panel->UI_ChildGetFromID("ID_VIEW_SETTINGS") : nullptr;
    bar_ = dynamic_cast<ScopeSettings_SubView*>(settings.get());
    if (bar_) {
      bar_->SetupControls();
      bar_->UI_Show(true);
    }
  }
  view_ = new Scope_SubWindowView(settings_);
  ChildPushBack(view_);
  // The order matters: the scope window needs the parent given above, and SetScopeType sends
  // graticule and tint just to a window that exists.
  view_->CreateScopeWindow();
  view_->SetScopeType(currentScope_.Get());
  view_->UI_Show(true);
  SetName(view_->GetTabName());
  LayoutChildren(UI_GetLocalRectF(false));
}

// Puts the display under the bar with a margin of 4 at the left, right and bottom. For a 400 by
// 300 panel at the origin and a bar 30 high it gets {4, 30, 392, 266}, ending at 396 and 296.
void Scope_TabPanel::LayoutChildren(const yului::ui::RectF& r) {
  if (root_) root_->UI_SetLocalRectF(r);
  float top = 0;
  if (bar_) {
    yului::ui::RectF bar = bar_->UI_GetLocalRectF(true);
    bar.width = r.width;
    bar_->UI_SetLocalRectF(bar);
    top = bar.y + bar.height;
  }
  if (view_) view_->UI_SetLocalRectF({4, top, r.x + r.width - 8, r.y + r.height - top - 4});
}

void Scope_TabPanel::UI_SizeChanged(const yului::ui::RectF& localRect) {
  LayoutChildren(localRect);
  TabPanel::UI_SizeChanged(localRect);
}

void Scope_TabPanel::UI_FocusChanged() {
  if (bar_) bar_->ShowAnalyzerLine(UI_HasKeyboardFocus(false));
  TabPanel::UI_FocusChanged();
}

void Scope_TabPanel::DoGetSnapSizes(std::vector<yului::ui::PointF>& sizes) {
  TabPanel::DoGetSnapSizes(sizes);
  sizes.push_back({360, 0});
}

void Scope_TabPanel::PopulateFlyoutMenu(yului::utility::OS_Menu& menu) {
  // Returns before the separator, so a kind without scope items adds nothing to the menu.
  if (flyout_.empty()) return;
  menu.AddSeparator();
  for (const FlyoutItem& item : flyout_)
    menu.AddItem(Localize(item.label), item.command, true, currentScope_.Get() == item.type);
}

// Writing the property is enough, as OnPropertyChanged does the switch. In the Waveform Monitor,
// command 35904 stores type 2; a command not in the list changes nothing and returns false.
bool Scope_TabPanel::DoFlyoutMenuCommand(std::uint32_t command) {
  for (const FlyoutItem& item : flyout_)
    if (item.command == command) {
      currentScope_ = item.type;
      return true;
    }
  return false;
}

void Scope_TabPanel::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                                       std::int32_t, std::uint32_t) {
  // The listener is registered before view_ is made, hence the null test; BuildPanel itself
  // applies the type the set holds by then.
  if (set != settings_ || std::string(QDAtomName(atom)) != "currentScope" || !view_) return;
  view_->SetScopeType(currentScope_.Get());
  SetName(view_->GetTabName());
}

}  // namespace kelvra::ui
