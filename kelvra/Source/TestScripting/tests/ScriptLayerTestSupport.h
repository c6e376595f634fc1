#pragma once
// The program's application object with the script layer started from its
// folder's token file, as the start-up starts it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Source/TestScripting/ScriptEnv.h"
#include "Source/UI/tests/AppTestSupport.h"
#include "base/UiQueue.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "model/UndoRedoMgr.h"
#include "yului/testing/UiPump.h"
#include "yului/testing/UiTestApplication.h"

namespace kelvra::scripttest {

// The application with Record and Stop answered here unless let through (the
// commands a script gives are what is judged, not a recording).
class CommandRecordingApp : public ui::App {
 public:
  using ui::App::App;
  std::vector<zul::uisupport::CommandID> commands;
  // True lets Record and Stop through to the application (a live camera
  // records).
  bool passRecordCommands = false;
  bool OnCommand(zul::uisupport::CommandID id) override {
    commands.push_back(id);
    if (!passRecordCommands && (id == 39001 || id == 39002)) return true;
    return ui::App::OnCommand(id);
  }
};

// The application and its script layer, on whatever clock the test runs.
struct ScriptLayerAppBase : ::testing::Test {
  ui::testsupport::AppHome home;
  ui::testsupport::RecordingServices* services = nullptr;
  std::unique_ptr<CommandRecordingApp> app;

  void Start(bool token) {
    yului::harness::EnsureTestApplication();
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
    DrainUi();
    mezzanine::Crossbar::DestroyInstance();
    qd::ui::ShutdownSurfaceManagers();
  }
  virtual void DrainUi() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    base::UiQueue::Get().Drain();
  }
  std::u16string Run(const std::u16string& text) {
    return testengine::ScriptEnv::GetInstance()->GetEngine()->ProcessJaxtel(text);
  }
};

// The same on a manual clock that the test advances by hand.
struct ScriptLayerApp : ScriptLayerAppBase {
  yului::harness::UiPump pump;
  void DrainUi() override { pump.Drain(); }
};

}  // namespace kelvra::scripttest
