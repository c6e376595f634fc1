// The four built-in workspaces as the started program lays them out on
// fresh preferences (no workspace saved by the user): each frame holds the
// panel its layout names, the panels of the program's own kinds are the
// real ones, and every scope and meter panel on screen has its renderer on
// the crossbar, which feeds it the live picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "Source/UI/Aimwell/Aimwell_TabPanel.h"
#include "Source/UI/FieldMonitor/FieldMonitor_TabPanel.h"
#include "Source/UI/LevelMeters/LevelMeters_TabPanel.h"
#include "Source/UI/PlaceholderPanel.h"
#include "Source/UI/Scopes/Histogram_TabPanel.h"
#include "Source/UI/Scopes/VectorScope_TabPanel.h"
#include "Source/UI/Scopes/WaveformMonitor_TabPanel.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "yului/testing/UiPump.h"
#include "yulworkspace/workspace/Frame.h"
#include "yulworkspace/workspace/ManagerBase.h"
#include "yulworkspace/workspace/TabPanel.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using testsupport::AppHome;
using testsupport::FakeServices;
using yulworkspace::workspace::TabPanel;

struct AppWorkspaces : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;
  std::unique_ptr<App> app;

  ~AppWorkspaces() override {
    if (app) app->Terminate();
    app.reset();
    pump.Drain();
    // The scope panels drew on the crossbar's render thread: it ends before
    // the drawing layer goes.
    mezzanine::Crossbar::DestroyInstance();
    qd::ui::ShutdownSurfaceManagers();
  }
};

// Whether the panel of `type` is the program's own panel of that kind.
bool IsTheRealPanel(const std::string& type, TabPanel* panel) {
  if (type == "Kelvra_FieldMonitor")
    return dynamic_cast<yulworkspace::workspace::FieldMonitor_TabPanel*>(panel) != nullptr;
  if (type == "Kelvra_WaveformMonitor") return dynamic_cast<WaveformMonitor_TabPanel*>(panel) != nullptr;
  if (type == "Kelvra_VectorScope") return dynamic_cast<VectorScope_TabPanel*>(panel) != nullptr;
  if (type == "Kelvra_Histogram") return dynamic_cast<Histogram_TabPanel*>(panel) != nullptr;
  if (type == "Kelvra_Aimwell") return dynamic_cast<Aimwell_TabPanel*>(panel) != nullptr;
  if (type == "Kelvra_LevelMeters") return dynamic_cast<LevelMeters_TabPanel*>(panel) != nullptr;
  // Kinds still built elsewhere stand as placeholders meanwhile.
  return panel != nullptr;
}

TEST_F(AppWorkspaces, EachBuiltInWorkspaceLaysOutItsPanelsAndItsScopesReachTheCrossbar) {
  auto services = std::make_unique<FakeServices>(home.package);
  FakeServices* fake = services.get();
  app = std::make_unique<App>(std::move(services));
  fake->app = app.get();
  ASSERT_TRUE(app->Initialize({}));
  yulworkspace::workspace::ManagerBase* manager = app->GetWorkspaceManager();
  ASSERT_NE(manager, nullptr);
  // Production is the first workspace of a first start.
  EXPECT_EQ(manager->GetCurrentWorkspaceName(), u"Production");

  const struct {
    const char16_t* name;
    std::vector<std::string> panels;  // frame by frame, in the layout's order
    std::size_t renderers;            // scope and meter renderers on the crossbar
  } cases[] = {
      {u"Production",
       {"Kelvra_FieldMonitor", "Kelvra_LevelMeters", "Kelvra_WaveformMonitor", "Kelvra_ClipList",
        "Kelvra_MetadataEditor"},
       1},
      {u"Pre Production", {"Kelvra_ClipList", "Kelvra_MetadataEditor", "Kelvra_MediaBrowser"}, 0},
      // Three scopes and the assistant's three meters.
      {u"Calibration",
       {"Kelvra_FieldMonitor", "Kelvra_Aimwell", "Kelvra_WaveformMonitor", "Kelvra_VectorScope",
        "Kelvra_Histogram"},
       6},
      {u"Full Screen", {"Kelvra_FieldMonitor"}, 0},
      // Back to the first: nothing of the others stays behind.
      {u"Production",
       {"Kelvra_FieldMonitor", "Kelvra_LevelMeters", "Kelvra_WaveformMonitor", "Kelvra_ClipList",
        "Kelvra_MetadataEditor"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(yulcore::ToUTF8(c.name));
    ASSERT_TRUE(manager->SetCurrentWorkspace(c.name));
    pump.Drain();
    yulworkspace::workspace::Workspace* workspace = app->GetWorkspace();
    std::vector<std::string> types;
    for (yulworkspace::workspace::Frame* frame : workspace->GetFrames()) {
      ASSERT_EQ(frame->GetTabs().size(), 1u);
      TabPanel* panel = frame->GetActiveTab();
      ASSERT_NE(panel, nullptr);
      types.push_back(panel->GetTabType());
      EXPECT_TRUE(IsTheRealPanel(panel->GetTabType(), panel)) << panel->GetTabType();
      const yului::ui::RectF r = frame->GetContentRect();
      EXPECT_GT(r.width, 50) << panel->GetTabType();
      EXPECT_GT(r.height, 50) << panel->GetTabType();
    }
    EXPECT_EQ(types, c.panels);
    EXPECT_EQ(mezzanine::Crossbar::GetInstance()->GetScopeRendererCount(), c.renderers);
  }
}

}  // namespace
}  // namespace kelvra::ui
