#pragma once
// The program's application object with the script layer started from its
// folder's token file, as the start-up starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Source/TestScripting/ScriptEnv.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "model/UndoRedoMgr.h"
#include "yului/testing/UiPump.h"

namespace kelvra::scripttest {

// The application with Record and Stop answered here (the commands a script
// gives are what is judged, not a recording).
class CommandRecordingApp : public ui::App {
 public:
  using ui::App::App;
  std::vector<zul::uisupport::CommandID> commands;
  bool OnCommand(zul::uisupport::CommandID id) override {
    commands.push_back(id);
    if (id == 39001 || id == 39002) return true;
    return ui::App::OnCommand(id);
  }
};

struct ScriptLayerApp : ::testing::Test {
  yului::harness::UiPump pump;
  ui::testsupport::AppHome home;
  ui::testsupport::RecordingServices* services = nullptr;
  std::unique_ptr<CommandRecordingApp> app;

  void Start(bool token) {
    ui::UndoRedoMgr::Destroy();
    const std::string tokenFile = home.package + "/TestScriptToken.txt";
    if (token) {
      std::ofstream(tokenFile) << "\n";
    } else {
      std::filesystem::remove(tokenFile);
    }
    auto recording = std::make_unique<ui::testsupport::RecordingServices>(home.package);
    services = recording.get();
    app = std::make_unique<CommandRecordingApp>(std::move(recording));
    ASSERT_TRUE(app->Initialize({}));
  }
  void TearDown() override {
    if (app) app->Terminate();
    app.reset();
    ui::UndoRedoMgr::Destroy();
    pump.Drain();
    mezzanine::Crossbar::DestroyInstance();
    qd::ui::ShutdownSurfaceManagers();
  }
  std::u16string Run(const std::u16string& text) {
    return testengine::ScriptEnv::GetInstance()->GetEngine()->ProcessJaxtel(text);
  }
};

}  // namespace kelvra::scripttest
