#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "yului/ui/UI_Node.h"
#include "yulworkspace/workspace/TabPanel.h"

namespace yulworkspace::workspace {

class Workspace;

// One frame of the workspace grid: a strip of tabs on top and, below it, the
// active tab's panel. A click on a tab brings it to the front, a click on
// its close box hides it, and the button at the right end of the strip
// opens the active panel's menu.
class Frame : public yului::ui::UI_Node {
 public:
  static constexpr float kTabStripHeight = 24;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit Frame(Workspace* workspace);
  ~Frame() override;
  const char* UI_GetClassName() const override { return "yulworkspace::workspace::Frame"; }

  Workspace* GetWorkspace() const { return workspace_; }
  std::uint32_t GetFrameID() const { return id_; }

  const std::vector<TabPanelP>& GetTabs() const { return tabs_; }
  TabPanel* GetActiveTab() const;
  std::size_t GetActiveIndex() const { return active_; }
  // Adds `panel` at `index` (the end for npos); the first tab, or one added
  // with `activate`, becomes the active one.
  void AddTab(const TabPanelP& panel, bool activate, std::size_t index = npos);
  // Takes the panel out of the frame; the next tab becomes active.
  TabPanelP RemoveTab(TabPanel* panel);
  void ActivateTab(TabPanel* panel);
  std::size_t IndexOf(const TabPanel* panel) const;

  // Where the panels go, and where tab `index` is drawn, in the frame's
  // coordinates.
  yului::ui::RectF GetContentRect() const;
  yului::ui::RectF GetTabRect(std::size_t index) const;
  yului::ui::RectF GetFlyoutRect() const;

  // Commands of the focused panel's frame, asked after the panel. The base
  // knows none.
  virtual bool DoFrameCommand(std::int32_t command);
  virtual bool DoFrameCommandEnablement(std::int32_t command, bool& enabled, bool& checked,
                                        std::u16string& text);

  void UI_SizeChanged(const yului::ui::RectF& localRect) override;
  void UI_Draw(yului::drawbot::DrawContext& context) override;
  bool UI_DoMouseEvent(yului::ui::UI_Node* target, const yului::ui::MouseEvent& event) override;

 private:
  friend class Workspace;
  void PlacePanels();
  yului::ui::RectF CloseBoxRect(std::size_t index) const;
  float TabWidth(std::size_t index) const;

  Workspace* workspace_;
  std::uint32_t id_;
  std::vector<TabPanelP> tabs_;
  std::size_t active_ = 0;
};

using FrameP = boost::intrusive_ptr<Frame>;

}  // namespace yulworkspace::workspace
