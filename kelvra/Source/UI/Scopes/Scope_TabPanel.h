#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Source/UI/CAppPropsManager.h"
#include "Source/UI/Scopes/ScopeLink.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "yulworkspace/workspace/TabPanel.h"

namespace kelvra::ui {

class Scope_SubWindowView;
class ScopeSettings_SubView;

// A workspace panel of video scopes: the settings bar (from the layout
// SCOPEPANEL) above the scope display, both bound to the panel settings
// set. The kinds (Histogram, Vectorscope, Waveform Monitor) decide the
// types their flyout offers, the first type and where the set comes from.
// UI thread.
class Scope_TabPanel : public yulworkspace::workspace::TabPanel,
                       public appProps::CAppPropsManager,
                       public qd::property::PropertyNotification {
 public:
  using Kind = ScopeLink::Kind;
  // One scope item of a kind's flyout: the type and its command.
  struct FlyoutItem {
    std::uint32_t type;
    std::uint32_t command;
    const char* label;  // localisation key with its default text
  };

  ~Scope_TabPanel() override;
  const char* UI_GetClassName() const override { return "kelvra::ui::Scope_TabPanel"; }

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void UI_FocusChanged() override;
  void DoGetSnapSizes(std::vector<yului::ui::PointF>& sizes) override;
  void PopulateFlyoutMenu(yului::utility::OS_Menu& menu) override;
  bool DoFlyoutMenuCommand(std::uint32_t command) override;
  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

  Scope_SubWindowView* GetScopeView() const { return view_.get(); }
  ScopeSettings_SubView* GetSettingsBar() const { return bar_.get(); }
  std::uint32_t GetCurrentScope() const { return currentScope_.Get(); }
  qd::property::IPropertySet* GetSettings() const { return settings_; }

 protected:
  // The kind's panel: its first type and usage action.
  Scope_TabPanel(yulworkspace::workspace::Workspace* workspace, yulworkspace::workspace::Frame* frame,
                 std::string kindId, std::u16string name, Kind kind, std::uint32_t initialType,
                 const char* usageAction, const char* usageName, std::vector<FlyoutItem> flyout);

 private:
  void BuildPanel();
  void LayoutChildren(const yului::ui::RectF& rect);
  yului::ui::UI_NodeP CreateCustomView(const std::u16string& className);

  Kind kind_;
  const char* usageAction_;
  const char* usageName_;  // "Histogram", "Vectorscope" or "Waveform Monitor"
  std::vector<FlyoutItem> flyout_;
  yului::ui::UI_NodeP root_;
  boost::intrusive_ptr<Scope_SubWindowView> view_;
  boost::intrusive_ptr<ScopeSettings_SubView> bar_;
  qd::property::IPropertySet* settings_ = nullptr;
  qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> currentScope_;
};

}  // namespace kelvra::ui
