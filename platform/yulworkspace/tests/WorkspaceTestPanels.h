/*
 * RegisterTestCreators must run on a workspace before a layout names one of the four types;
 * CountingCreator then makes the panel, and its counter travels through the save and load methods.
 * The menu command raises the same counter, so a test can see that a choice arrived.
 */
#pragma once
// Panels for the workspace's tests: each keeps a counter as its state and
// counts the panels alive.

#include <string>

#include "yulcore/Utf16.h"
#include "yulworkspace/workspace/TabCreator.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "yulworkspace/workspace/Workspace.h"

namespace wstest {

using namespace yulworkspace::workspace;

inline int& LivePanels() {
  static int live = 0;
  return live;
}

class CountingPanel : public TabPanel {
 public:
  // The title is what follows the first underscore: Test_Monitor shows as Monitor. Without an
  // underscore, npos + 1 wraps to 0 and the whole type is used.
  CountingPanel(Workspace* w, Frame* f, const std::string& type)
      : TabPanel(w, f, true, type, yulcore::ToUTF16(type.substr(type.find('_') + 1)), {}, true) {
    ++LivePanels();
  }
  ~CountingPanel() override { --LivePanels(); }
  void DoSaveStateData(yulcore::proplist::PropList* state) override { state->SetInt32("counter", counter); }
  void DoLoadStateData(yulcore::proplist::PropList* state) override {
    // State without a counter loads as 0.
    counter = static_cast<int>(state->GetInt("counter").value_or(0));
  }
  void PopulateFlyoutMenu(yului::utility::OS_Menu& menu) override { menu.AddItem(u"Bump", 7); }
  bool DoFlyoutMenuCommand(std::uint32_t command) override {
    if (command == 7) ++counter;
    return command == 7;
  }
  int counter = 0;
};

class CountingCreator : public TabCreator {
 public:
  explicit CountingCreator(std::string type) : TabCreator(std::move(type)) {}
  TabPanel* CreateTabPanel(Workspace* w, Frame* f) override { return new CountingPanel(w, f, GetTabType()); }
};

inline void RegisterTestCreators(Workspace& ws) {
  for (const char* type : {"Test_Monitor", "Test_Scope", "Test_List", "Test_Meters"})
    ws.RegisterTabCreator(new CountingCreator(type));
}

}  // namespace wstest
