// The application's start-up and shut-down. Every step runs once, in this
// order; no step's failure stops the sequence. The order decides, among
// other things, that the preferences are bound before anything reads them
// and that a running recording is stopped before the services under it go.
#include <algorithm>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "yulcore/Utf16.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {

namespace {

// The main window of the workspace, or null.
yulworkspace::workspace::TopLevelWindow* MainWindow(App& app) {
  return app.GetWorkspace() ? app.GetWorkspace()->GetMainTopLevelWindow() : nullptr;
}

}  // namespace

bool App::InitApplication(const zul::app::AppInitArgs& args) {
  AppServices& s = *services_;
  s.VostrelFaultpostInitialize();       // 1 crash reporter
  s.StartFramework();                   // 2 framework base
  s.InitDispatch();                     // 3 signal primitives for this processor
  s.RegisterQDPropertySetCOMFactory();  // 4 class factories
  s.RegisterQDPropertySetCastCOMFactory();
  s.RegisterQDPropertyLockCOMFactory();
  s.RegisterQDXMLCOMFactory();
  s.RegisterImageIOClasses();
  for (qd::property::ChildSetProperty* working : {&workingSet1, &workingSet2}) {  // 5
    qd::property::IPropertySet* fresh = s.QDCoCreateInstance();
    *working = fresh;
    if (fresh != nullptr) fresh->Release();
  }
  ApplyStartValues();                                                 // 6 to 9
  s.SetHostIdentity(GetAppName(), GetAppVersion(), GetAppEdition());  // 10
  StartCrossbar();                                                    // 11
  s.XMPInitialize("Kelvra MK9");                                      // 12
  s.LocaleInitialize(uiLocale_);                                      // 13
  s.InitializeMetadata();                                             // 14
  s.ProviderHostInitialize();                                         // 15
  s.RegisterStaticImages();                                           // 16
  scriptParserExists_ = s.ScriptParserCreate(this);                   // 17
  s.UserNotificationStart(&statusReceiver_);                          // 18
  s.SetUndoLimit(250);                                                // 19
  projectFolder_ = BaseFolder.Get();                                  // 20 (read under the set's lock)
  // 21: the framework's own start; from here on the workspace and its main
  // window exist.
  frameworkStarted_ = s.FrameworkInitApplication([&] { return DocumentApplication::InitApplication(args); });
  RunStartupSteps(args);
  return frameworkStarted_;  // 41
}

void App::ApplyStartValues() {
  AppServices& s = *services_;
  // 6: computed start values; a stored value replaces them at binding.
  BaseFolder = s.GetDefaultProjectFolder();
  FrameDuration2 = s.GetTicksPerFrame();
  appTicksPerFrame = appTicksPerFrame2 = FrameDuration2;
  // 7, 8: the preferences, read and bound.
  preferences_ = appProps::CAppProps::Get();
  LoadPreferences();
  BindPreferences();
  // 9: what a previous run left of its running state does not carry over.
  if (SlaveRecord > 1u) SlaveRecord = 1u;
  BatteryState = 0xFFFFFFFFu;
  recording = 0u;
}

void App::RunStartupSteps(const zul::app::AppInitArgs&) {
  AppServices& s = *services_;
  yulworkspace::workspace::TopLevelWindow* window = MainWindow(*this);
  if (window) window->UI_SetDisabled(true);                       // 22: until the welcome step
  s.RegisterASIODevices(s.GetAudioInputs());                      // 23
  s.SetMainWindow(window ? window->GetNativeWindow() : nullptr);  // 24
  s.AddWaveOutDevices(s.GetAudioInputs());
  s.SetAudioOutput(DefaultAudioDevice.Get());                                                  // 25
  SetMaximumRecentFiles(static_cast<std::size_t>(std::max<std::int32_t>(MaxRecentFiles, 0)));  // 26
  PruneRecentProjects();
  s.PrefManagerInitialize(s.PrefDir());                                               // 27
  UpdateMainWindowTitle();                                                            // 28
  if (window) InstallOSEventFunction(window);                                         // 29
  screenSaverOff_ = s.ScreenSaverOff();                                               // 30
  BuildMainMenu();                                                                    // 31
  s.LoadColorThemes(GetAppResourceManager(), UIBrightness);                           // 32
  auto activation = std::make_shared<yului::ui::UI_NodeManager::ActivationFunction>(  // 33
      [this](bool active) { OnActivate(active); });
  activationHandlers_.push_back(activation);
  s.InstallApplicationActivationChangedFunction(activation);
  LoadKeyMaps();            // 34
  if (frameworkStarted_) {  // 35
    s.InitializeVostrelHelpClient("Kelvra_5.0", uiLocale_);
    usageLogHandle_ = s.StartUsageDataProgramme(uiLocale_.empty() ? std::string("en_us") : uiLocale_);
  }
  idle_.GetStopwatch().Start();                  // 36
  pellnoteCreator_ = s.CreatePellnoteCreator();  // 37
  s.SetDefaultCursorSupport(true);               // 38
  if (scriptLayerEnabled_) {                     // 39
    s.TestScriptLayerInitialize();
    s.IdleMessageBroadcasterCreate();
  }
  s.StationAddListener(s.GetStationName(), this);  // 40
}

void App::TerminateApplication() {
  AppServices& s = *services_;
  idle_.GetStopwatch().Stop();  // 1
  if (scriptLayerEnabled_) {    // 2
    s.IdleMessageBroadcasterDestroy();
    s.TestScriptLayerTerminate();
  }
  // 3: a running recording is closed while everything under it still runs.
  if (recording != 0u) StopRecordingForReason(recordingStopReason, true);
  CloseMetadataCache(false);  // 4
  if (scriptParserExists_) {  // 5
    s.ScriptParserDestroy();
    scriptParserExists_ = false;
  }
  CloseProject();          // 6
  ReleaseProjectCaches();  // 7
  s.ProjectCacheDestroy();
  s.MetadataUITerminate();     // 8
  s.StopUsageDataProgramme();  // 9
  usageLogHandle_ = nullptr;
  s.PrefManagerFinalize();  // 10
  SavePreferences();        // 11: while the properties are still bound
  UnbindPreferences();      // 12
  if (preferences_ != nullptr) {
    appProps::CAppProps::Destroy();
    preferences_ = nullptr;
  }
  s.UserNotificationDestroy();  // 13
  s.UndoRedoMgrDestroy();
  s.XMPTerminate();                       // 14
  s.RemoveCrossbarListeners(this, this);  // 15
  s.CrossbarShutdown(this);
  activationHandlers_.clear();  // 16
  s.UnregisterFunctions();
  if (screenSaverOff_) {  // 17
    s.ScreenSaverOn();
    screenSaverOff_ = false;
  }
  s.ProviderHostShutdown();  // 18
  s.UnregisterStaticImages();
  // The Workspace submenu's attachment listens to the workspace manager,
  // which the framework's shut-down below deletes.
  if (workspacesAttachment_) {
    RemoveAttachment(workspacesAttachment_.get());
    workspacesAttachment_.reset();
  }
  s.FrameworkTerminateApplication([&] { DocumentApplication::TerminateApplication(); });  // 19
  s.StationRemoveListener(s.GetStationName(), this);                                      // 20
}

}  // namespace kelvra::ui
