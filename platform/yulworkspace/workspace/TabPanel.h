#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "yulcore/proplist/PropList.h"
#include "yului/ui/OSEvent.h"
#include "yului/ui/UI_Node.h"
#include "yului/utility/OS_Menu.h"

namespace yulworkspace::workspace {

class Workspace;
class Frame;

// A panel of the workspace: one tab of a frame. The program derives its
// panels from it and registers a TabCreator per panel kind; the workspace
// creates, shows, hides and destroys them, and keeps their state across
// runs through DoSaveStateData / DoLoadStateData.
class TabPanel : public yului::ui::UI_Node {
 public:
  // Operating-system events for the panel (a hook the panel's creator may give).
  using EventHandler = std::function<void(const yului::ui::OSEvent&)>;

  // `tabType` names the panel kind ("Kelvra_FieldMonitor"); `name` is the
  // tab's text. The two flags are accepted for the callers' sake and have no
  // effect here.
  TabPanel(Workspace* workspace, Frame* frame, bool, std::string tabType, std::u16string name,
           EventHandler handler = {}, bool = true);
  ~TabPanel() override;
  const char* UI_GetClassName() const override { return "yulworkspace::workspace::TabPanel"; }

  Workspace* GetWorkspace() const { return workspace_; }
  // The frame that shows the tab (null while it is hidden).
  Frame* GetFrame() const { return frame_; }
  const std::string& GetTabType() const { return tabType_; }
  // The panel's number in the workspace, unique for the run.
  std::uint32_t GetID() const { return id_; }
  const std::u16string& GetDisplayName() const { return name_; }
  void SetName(const std::u16string& name);
  const EventHandler& GetEventHandler() const { return handler_; }

  // The panel menu of the frame's flyout button; the chosen command goes to
  // DoFlyoutMenuCommand (true when it was handled).
  virtual void PopulateFlyoutMenu(yului::utility::OS_Menu& menu);
  virtual bool DoFlyoutMenuCommand(std::uint32_t command);
  // Preferred sizes (width, height) for the frame.
  virtual void DoGetSnapSizes(std::vector<yului::ui::PointF>& sizes);
  virtual bool IsMultiPaned() const { return false; }
  // A click in the tab's own area of the tab strip of a multi-paned panel,
  // with the clicked rectangle in screen coordinates.
  virtual void HandleMultiPaneClick(const yului::ui::RectF& globalRect);
  // The panel's own state, written when the layout is saved and read back
  // right after the panel is created again.
  virtual void DoSaveStateData(yulcore::proplist::PropList* state);
  virtual void DoLoadStateData(yulcore::proplist::PropList* state);
  // Commands reach the panel that has the focus first (then its frame, then
  // the application). True when the panel carried the command out / answered
  // its state.
  virtual bool DoTabCommand(std::int32_t command);
  virtual bool DoTabCommandEnablement(std::int32_t command, bool& enabled, bool& checked,
                                      std::u16string& text);

  // Tells the workspace when the focus enters the panel. Overrides call it.
  void UI_FocusChanged() override;
  void UI_Draw(yului::drawbot::DrawContext& context) override;

 private:
  friend class Frame;
  friend class Workspace;
  Workspace* workspace_;
  Frame* frame_;
  std::string tabType_;
  std::u16string name_;
  EventHandler handler_;
  std::uint32_t id_;
};

using TabPanelP = boost::intrusive_ptr<TabPanel>;

}  // namespace yulworkspace::workspace
