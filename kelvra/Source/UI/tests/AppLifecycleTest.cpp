/*
 * Starts and stops the application object against services that record the outside calls made
 * through them, and compares those records with fixed lists. Two helpers build the expected
 * start-up and shut-down lists from a few flags. The first test replays them for three kinds of
 * start, and hooks keyed by call name look at the application's own steps between the recorded
 * ones. The other tests check what a start leaves behind: locale, still images, drag cursors, the
 * main window's enabling, and the command that ends the event loop. A test builds the App, calls
 * Initialize, checks, then calls Terminate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "CVM/CVM.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/WinAppCmdAttachment.h"
#include "framesmith/StaticImageFactory.h"
#include "model/ClipModelHost.h"
#include "yulcore/Locale.h"
#include "yului/datatransfer/DefaultCursorSupport.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiPump.h"
#include "yului/ui/PrefManager.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {
namespace {

using testsupport::AppHome;
using testsupport::RecordingServices;
using Calls = std::vector<std::string>;

// The outside calls of the start-up, step by step; `script` adds step 39,
// `frameworkStarted` step 35.
Calls StartupCalls(bool script, bool frameworkStarted) {
  // The comparison is by position, so repeated names matter: five AddDeviceKind entries mean five
  // calls in a row. This unconditional part holds 52 entries; a new outside call in the start-up
  // needs its entry at the exact place where it happens.
  Calls calls = {
      "VostrelFaultpostInitialize",                   // 1
      "StartFramework",                               // 2
      "InitDispatch",                                 // 3
      "RegisterQDPropertySetCOMFactory",              // 4
      "RegisterQDPropertySetCastCOMFactory",          //
      "RegisterQDPropertyLockCOMFactory",             //
      "RegisterQDXMLCOMFactory",                      //
      "RegisterImageIOClasses",                       //
      "QDCoCreateInstance",                           // 5
      "QDCoCreateInstance",                           //
      "GetDefaultProjectFolder",                      // 6
      "GetTicksPerFrame",                             //
      "PrefDir",                                      // 7 (8, 9 are the application's own)
      "SetHostIdentity",                              // 10
      "CrossbarStartup",                              // 11, with the crossbar's set-up:
      "AddDeviceKind",                                //   the five device kinds
      "AddDeviceKind",                                //
      "AddDeviceKind",                                //
      "AddDeviceKind",                                //
      "AddDeviceKind",                                //
      "ApplyMPEGDecompressionSettings",               //
      "SetRemoveFlaggedFrames",                       //
      "SelectInput",                                  //
      "SetAudioMute",                                 //   the input-changed report's
      "SetAudioMute",                                 //
      "AddAudioAnalysisRequest",                      //   clipping and pop alerts,
      "AddAudioAnalysisRequest",                      //
      "AddLiveVideoAnalysisRequest",                  //   the live pictures' overbright checks,
      "AddAudioAnalysisRequest",                      //   peaks
      "SetScrubAudio",                                //
      "LoadDevicePlugins",                            //   the cameras
      "SelectLastPresentDevice",                      //
      "XMPInitialize",                                // 12
      "LocaleInitialize",                             // 13
      "InitializeMetadata",                           // 14
      "ProviderHostInitialize",                       // 15
      "RegisterStaticImages",                         // 16
      "ScriptParserCreate",                           // 17
      "UserNotificationStart",                        // 18
      "SetUndoLimit",                                 // 19 (20 is the application's own)
      "FrameworkInitApplication",                     // 21 (22 the application's own)
      "GetAudioInputs",                               // 23
      "RegisterASIODevices",                          //
      "SetMainWindow",                                // 24
      "GetAudioInputs",                               //
      "AddWaveOutDevices",                            //
      "SetAudioOutput",                               // 25 (26 the framework's)
      "PrefDir",                                      // 27
      "PrefManagerInitialize",                        //
      "ScreenSaverOff",                               // 30 (28, 29, 31 the application's own)
      "LoadColorThemes",                              // 32
      "InstallApplicationActivationChangedFunction",  // 33 (34 the application's own)
  };
  // The optional pairs go in the middle of the sequence, so the order of these appends is part of
  // the expectation. An ordinary start gives 52 + 2 + 2 + 2 = 58 calls, one with the script token
  // 60, and one whose framework fails 56.
  if (frameworkStarted) calls.insert(calls.end(), {"InitializeVostrelHelpClient", "StartUsageDataProgramme"});
  calls.insert(calls.end(), {"CreatePellnoteCreator", "SetDefaultCursorSupport"});  // 37, 38 (36 own)
  if (script) calls.insert(calls.end(), {"TestScriptLayerInitialize", "IdleMessageBroadcasterCreate"});
  calls.insert(calls.end(), {"GetStationName", "StationAddListener"});  // 40
  return calls;
}

// The outside calls of the shut-down; `screenSaverWasOn` adds step 17.
Calls ShutdownCalls(bool script, bool screenSaverWasOn) {
  // With neither flag the list has 12 + 5 = 17 calls; the script layer adds two at the front and
  // the screen saver one before the last five.
  Calls calls;
  // The reverse of the start-up, where the layer is initialized first and the broadcaster created
  // after it.
  if (script) calls = {"IdleMessageBroadcasterDestroy", "TestScriptLayerTerminate"};  // 2 (1 own)
  // StopUsageDataProgramme belongs to the unconditional part: it is expected even after a start
  // whose framework failed, where StartUsageDataProgramme was never called.
  calls.insert(calls.end(), {
                                "ScriptParserDestroy",      // 5 (3, 4, 6 own)
                                "ProjectCacheDestroy",      // 7
                                "MetadataUITerminate",      // 8
                                "StopUsageDataProgramme",   // 9
                                "PrefManagerFinalize",      // 10
                                "PrefDir",                  // 11 (12 own)
                                "UserNotificationDestroy",  // 13
                                "UndoRedoMgrDestroy",       //
                                "XMPTerminate",             // 14
                                "RemoveCrossbarListeners",  // 15
                                "CrossbarShutdown",         //
                                "UnregisterFunctions",      // 16
                            });
  // The start-up list has ScreenSaverOff whether or not the saver was active; only the switching
  // back on depends on the state found.
  if (screenSaverWasOn) calls.push_back("ScreenSaverOn");  // 17
  calls.insert(calls.end(), {
                                "ProviderHostShutdown",           // 18
                                "UnregisterStaticImages",         //
                                "FrameworkTerminateApplication",  // 19
                                "GetStationName",                 // 20
                                "StationRemoveListener",
                            });
  return calls;
}

// Googletest builds a new fixture for each test, so tests do not share a home. The tests hold
// their App as a local variable, so it is destroyed before the home and the pump.
struct Lifecycle : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;
};

TEST_F(Lifecycle, StartAndStopRunEveryStepInOrder) {
  struct Row {
    const char* what;
    bool scriptToken;
    bool frameworkFails;
    bool screenSaverActive;
  };
  // The third row also covers an inactive screen saver, so its shut-down expects 17 calls where
  // the ordinary row expects 18.
  const Row rows[] = {
      {"an ordinary start", false, false, true},
      {"with the script token beside the program", true, false, true},
      {"the framework's start fails: no help client, no usage programme", false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string token = home.package + "/TestScriptToken.txt";
    // The rows share one home, so a token left by the second row would turn the script layer on in
    // the third. Removing a file that does not exist is no error here.
    std::filesystem::remove(token);
    // Opening the stream creates the file. It has to exist before the App is constructed, because
    // IsScriptLayerEnabled is checked ahead of Initialize.
    if (row.scriptToken) std::ofstream(token) << "";
    auto services = std::make_unique<RecordingServices>(home.package);
    // Taken before the pointer is moved into the App. The move hands over ownership but leaves the
    // object where it is, so the reference stays good as long as its new owner keeps the services.
    RecordingServices& rec = *services;
    rec.frameworkFails = row.frameworkFails;
    rec.screenSaverActive = row.screenSaverActive;
    App app(std::move(services));
    // Construction alone makes these three calls. They are checked here and cleared before
    // Initialize, so that the start-up list can begin at its own step 1.
    EXPECT_EQ(rec.calls, (Calls{"CrossbarGetInstance", "CVMInitialize", "PackageDir"}));
    // The media layer and its plug-ins know their host.
    EXPECT_EQ(CVM::GetApplicationType(), 9);
    EXPECT_EQ(CVM::GetApplicationName() + " " + CVM::GetApplicationVersion(), "Kelvra 5.0");
    EXPECT_FALSE(CVM::GetIsHeadless());
    EXPECT_EQ(app.IsScriptLayerEnabled(), row.scriptToken);
    // The App is itself the clip model's host, and is registered as such by its constructor,
    // before any start-up step.
    EXPECT_EQ(&GetClipModelHost(), &app);

    // The application's own steps, seen from the outside calls around them.
    rec.before["SetHostIdentity"] = [&] {  // after 7 to 9
      EXPECT_EQ(app.BatteryState.Get(), 0xFFFFFFFFu);
      EXPECT_TRUE(app.BatteryState.Attached()) << "bound to the preferences";
    };
    // A hook runs ahead of the call it is named after, so it sees the state left by the steps
    // before. The workspace must still be null here and exist by the next hook, which places its
    // creation between the two calls.
    rec.before["FrameworkInitApplication"] = [&] {  // after 20, before 21
      EXPECT_EQ(app.GetProjectFolder(), app.BaseFolder.Get());
      EXPECT_EQ(app.GetWorkspace(), nullptr);
    };
    // GetAudioInputs, the first call of step 23, occurs again in step 24; this name occurs once in
    // the list, so it marks a single moment.
    rec.before["RegisterASIODevices"] = [&] {  // after 22
      EXPECT_TRUE(app.GetWorkspace()->GetMainTopLevelWindow()->UI_IsDisabled());
    };
    rec.before["ScreenSaverOff"] = [&] {  // after 26 to 29
      EXPECT_EQ(app.GetMaximumRecentFiles(), 10u);
      EXPECT_EQ(app.GetWorkspace()->GetMainTopLevelWindow()->GetTitle(), u"Vostrel Kelvra");
      EXPECT_TRUE(app.GetWorkspace()->GetMainTopLevelWindow()->UI_GetClientOSEventFunc());
    };
    rec.calls.clear();
    // A failed framework start makes Initialize return false, yet the remaining steps still run
    // and Terminate is still owed.
    EXPECT_EQ(app.Initialize({}), !row.frameworkFails);
    // This also guards the hooks: had one of their calls been missing, its checks would have been
    // skipped silently, but the lists would differ.
    EXPECT_EQ(rec.calls, StartupCalls(row.scriptToken, !row.frameworkFails));
    EXPECT_TRUE(CUserNotification::Get()->IsRunning());
    EXPECT_TRUE(yului::ui::PrefManager::IsInitialized());

    rec.before.clear();
    // Installed only now because the start-up calls PrefDir twice, in steps 7 and 27, while the
    // shut-down calls it once. Together with the next hook it brackets the save: no file and a
    // bound property before, a file and an unbound property after.
    rec.before["PrefDir"] = [&] {  // 11: the save, while the properties are bound
      EXPECT_TRUE(app.BatteryState.Attached());
      EXPECT_FALSE(std::filesystem::exists(home.PreferencesFile()));
    };
    rec.before["UserNotificationDestroy"] = [&] {  // after 11 and 12
      EXPECT_TRUE(std::filesystem::exists(home.PreferencesFile()));
      EXPECT_FALSE(app.BatteryState.Attached());
    };
    rec.calls.clear();
    app.Terminate();
    EXPECT_EQ(rec.calls, ShutdownCalls(row.scriptToken, row.screenSaverActive));
    EXPECT_FALSE(yului::ui::PrefManager::IsInitialized());
    // The next row's shut-down expects no preferences file before its own save, so this one must
    // not stay behind.
    std::filesystem::remove(home.PreferencesFile());
  }
}

// What three start-up steps leave for later steps and the user: the core
// library's locale follows the UI language, the still images are served by
// id, and drags show the toolkit's cursors; the shut-down takes the still
// images away again.
TEST_F(Lifecycle, StartUpSetsTheCoreLocaleTheStillImagesAndTheDragCursors) {
  // Locale and cursor support start at values other than the expected ones, so that only the
  // start-up can account for fr_FR and for cursor support being on.
  yulcore::Locale::Initialize("en_US");
  yului::datatransfer::SetDefaultCursorSupport(false);
  const char* language = std::getenv("LANGUAGE");
  // Copied because setenv may invalidate the text getenv pointed to. Afterwards the old pointer is
  // only compared with null, to tell a variable that was unset from one that was set.
  const std::string savedLanguage = language != nullptr ? language : "";
  setenv("LANGUAGE", "fr_FR", 1);
  App app(std::make_unique<RecordingServices>(home.package));
  ASSERT_TRUE(app.Initialize({}));
  if (language != nullptr)
    setenv("LANGUAGE", savedLanguage.c_str(), 1);
  else
    unsetenv("LANGUAGE");

  EXPECT_EQ(app.GetUILocale(), "fr_FR");
  EXPECT_EQ(yulcore::Locale::GetName(), "fr_FR");
  EXPECT_EQ(yulcore::Locale::GetLanguage(), "fr");
  EXPECT_EQ(yulcore::Locale::GetRegion(), "FR");
  EXPECT_TRUE(yului::datatransfer::GetDefaultCursorSupport());
  QV::StaticImageFactory::StillImageProvider provide = QV::StaticImageFactory::GetProvider();
  // Fatal, because the next statement calls through this pointer.
  ASSERT_NE(provide, nullptr);
  KWB::InterfaceRef<YW::IVideoFrame> soundClip = provide(10000);
  ASSERT_TRUE(soundClip);
  EXPECT_EQ(soundClip->GetWidth(), 18);
  EXPECT_EQ(soundClip->GetPixelFormat(), YW::kPixelFormat_BGRA_4444_8u);

  app.Terminate();
  EXPECT_EQ(QV::StaticImageFactory::GetProvider(), nullptr);
  // The locale is process-wide, so it is put back for the tests that run later in the same
  // process.
  yulcore::Locale::Initialize("en_US");
}

TEST_F(Lifecycle, TheMainWindowIsUsableFromTheFirstIdleTurn) {
  App app(std::make_unique<RecordingServices>(home.package));
  ASSERT_TRUE(app.Initialize({}));
  auto* window = app.GetWorkspace()->GetMainTopLevelWindow();
  // Initialize returns with the window still disabled; the enabling comes from the turns the pump
  // runs below.
  EXPECT_TRUE(window->UI_IsDisabled());
  bool enabledUnderWelcome = false;
  {
    // The welcome screen comes over the enabled main window; Exit ends the
    // event loop.
    yului::harness::DialogScript script;
    // The handler only notes what it saw, and the check follows after the pump. If the dialog
    // never appears the flag stays false and the test fails instead of passing unnoticed.
    script.Answer("Welcome to Vostrel Kelvra", [&](yului::ui::OS_Dialog& dialog) {
      enabledUnderWelcome = !window->UI_IsDisabled();
      dialog.EndDialog(102);
    });
    pump.Advance(20);
  }
  EXPECT_TRUE(enabledUnderWelcome);
  EXPECT_FALSE(window->UI_IsDisabled());
  EXPECT_TRUE(window->IsWindowShown());
  EXPECT_TRUE(app.IsEventLoopEnded());
  app.Terminate();
}

TEST_F(Lifecycle, CommandHundredFiveIsAlwaysEnabledAndEndsTheEventLoop) {
  // Declared before the App so that it outlives it, as the App is handed a plain pointer to this
  // local object.
  WinAppCmdAttachment attachment;
  App app(std::make_unique<RecordingServices>(home.package));
  ASSERT_TRUE(app.Initialize({}));
  app.AddAttachment(&attachment);
  bool enabled = false, checked = false;
  std::u16string text;
  // Both flags start as false, so enabled can only become true through this query.
  EXPECT_TRUE(app.GetCommandState(105, enabled, checked, text));
  EXPECT_TRUE(enabled);
  // Only the return value counts here: enabled still holds true from the query before.
  EXPECT_FALSE(app.GetCommandState(106, enabled, checked, text)) << "other commands are left to others";
  // Asking for the state of 105 must have no effect; only executing it ends the loop.
  EXPECT_FALSE(app.IsEventLoopEnded());
  EXPECT_TRUE(app.ExecuteCommand(105));
  EXPECT_TRUE(app.IsEventLoopEnded());
  app.RemoveAttachment(&attachment);
  app.Terminate();
}

}  // namespace
}  // namespace kelvra::ui
