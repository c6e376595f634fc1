#pragma once

// The application object: the one kelvra::ui::App of the process, on the
// application framework. Every part of the program reaches it through
// zul::app::App::GetApp. Its operations live in .cpp files by subject:
//   App.cpp                construction, identity, the framework's factories
//   AppLifecycle.cpp       start-up (InitApplication) and shut-down
//                          (TerminateApplication), step by step
//   AppPreferences.cpp     the preferences file and the binding of the
//                          properties, the panels' settings
//   AppOSEvents.cpp        operating-system events and the project handed over
//   AppListeners.cpp       the eight UI listener lists
//   AppPending.cpp         operations whose parts are not built yet
//   AppClipCreation.cpp    new clip records, their names and numbers
//   AppRecording.cpp       recording from the program into the shot list
//   AppFieldMonitor.cpp    what the Field Monitor asks of the application
// Parts built later add their members below, each with .cpp files of its own.
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/weak_ptr.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KWBMessaging/Message.h"
#include "KWBMessaging/Station.h"
#include "Source/UI/AppProperty.h"
#include "Source/UI/AppPropertyTable.h"
#include "Source/UI/AppServices.h"
#include "Source/UI/AudioUIListener.h"
#include "Source/UI/ClipListPanelAccess.h"
#include "Source/UI/ClipMediaAccess.h"
#include "Source/UI/ClipUIListener.h"
#include "Source/UI/IdlePass.h"
#include "Source/UI/KeyboardShortcutsUIListener.h"
#include "Source/UI/PlayerUIListener.h"
#include "Source/UI/ProjectUIListener.h"
#include "Source/UI/RecordingUIListener.h"
#include "Source/UI/TimecodeUIListener.h"
#include "Source/UI/UserNotificationReceiver.h"
#include "capture/ctrl/ControllerItem.h"
#include "capture/recorder/RecorderListener.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "framework/ctrl/ListenerList.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "model/CClipBin.h"
#include "model/ClipModelHost.h"
#include "model/ProjectCache.h"
#include "shotlist/AutoMatchVerdict.h"
#include "shotlist/ScriptParser.h"
#include "xmp/XMP_Const.h"
#include "yulcore/filesupport/File.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmetadata/MetadataPath.h"
#include "yulmetadata/SchemaDefinition.h"
#include "yului/ui/OSEvent.h"
#include "yului/ui/UI_NodeManager.h"
#include "zul/app/DocumentApplication.h"
#include "zul/uisupport/CommandHandler.h"
#include "zul/uisupport/Menus.h"

namespace kelvra::appProps {
class CAppProps;
}

namespace yulworkspace::workspace {
class BuiltInWorkspaceProviderBase;
class ManagerBase;
class TabPanel;
class Workspace;
}  // namespace yulworkspace::workspace

namespace kelvra::ui {

class AppMetadataIndex;
class MetadataCache;
class PellnoteCreator;
class MetadataEditor_TabPanel;

class App : public zul::app::DocumentApplication,
            public zul::uisupport::CommandHandler,
            public qd::property::PropertyNotification,
            public qd::ctrl::CallBackDelayer,
            public ClipModelHost,
            public kelvra::mezzanine::Crossbar::CrossbarUIListener,
            public qd::ctrl::ControllerItem::ItemListener,
            public qd::ctrl::AudioStreamAnalyzer::AudioStreamAnalyzerListener,
            public qd::ctrl::VideoStreamAnalyzer::VideoStreamAnalyzerListener,
            public qd::ctrl::RecorderListener,
            public UserNotificationsUIListener,
            public KWB::Listener,
            public ProjectCache::ProjectListener,
            public ScriptParser::ScriptListener {
 public:
  // The services of the running program unless `services` stands in for
  // them (tests); the object owns them.
  explicit App(std::unique_ptr<AppServices> services = nullptr);
  ~App() override;

  // The application object, when the framework's application is one.
  static App* Get();

  // --- identity
  std::u16string GetAppName() override { return u"Kelvra"; }
  std::u16string GetAppVersion() override { return u"5.0"; }
  std::u16string GetAppVersionNumber() override { return u"5.0"; }
  std::u16string GetCompanyName() override { return u"Vostrel"; }
  std::u16string GetAppCode() override { return u"831q"; }
  std::u16string GetAppEdition() override { return u"MK9"; }
  // The product name, which titles the main window.
  static constexpr char16_t kProductName[] = u"Vostrel Kelvra";

  // --- start and stop (AppLifecycle.cpp)
  bool InitApplication(const zul::app::AppInitArgs& args) override;
  void TerminateApplication() override;
  // Marks the workspace as ending while the framework keeps its layout.
  void TerminateWorkspace() override;
  bool IsWorkspaceTerminating() const { return workspaceTerminating_; }

  // --- the project to open once the application is ready (AppOSEvents.cpp)
  // A text that holds ".kvproj" becomes the pending project path, without
  // its quotes when it begins with one; any other text leaves it as it was
  // and is kept to tell the user that it names no project (a clip file
  // given to open, say).
  static void SetPendingProjectPath(const std::u16string& text);
  // The last text that named no project, which is then empty again.
  static std::u16string TakeRefusedCommandLine();
  static const std::u16string& GetPendingProjectPath();
  // The pending path, which is then empty again.
  static std::u16string TakePendingProjectPath();
  // The client function of the main window's node: device arrivals and
  // removals, and the command line handed over by a second instance.
  static void OnOSEvent(const yului::ui::OSEvent& event);

  // --- preferences (AppPreferences.cpp)
  void LoadPreferences();
  void SavePreferences();
  // The path of "AppPropsKelv.xml" in the preferences folder, at most 1,023 units.
  std::u16string PreferencesPath();
  std::int32_t BindPreferences();
  void UnbindPreferences();
  // The settings of the scope panels; the preferences hold them, no
  // reference is added (except for a stand-in analyzer set, see the .cpp).
  void GetAnalyzerSettings(qd::property::IPropertySet** settings);
  qd::property::IPropertySet* GetVectorScopePanelSettings();
  qd::property::IPropertySet* NextWaveformPanelSettings();
  qd::property::IPropertySet* NextHistogramPanelSettings();
  // A closing panel gives its settings set back (see CAppProps).
  void ReleaseWaveformPanelSettings(qd::property::IPropertySet* settings);
  void ReleaseHistogramPanelSettings(qd::property::IPropertySet* settings);
  AppPropertyTable& GetPropertyTable() { return properties_; }

  // --- UI listener lists (AppListeners.cpp)
  void AddRecordingUIListener(RecordingUIListener* listener);
  void RemoveRecordingUIListener(RecordingUIListener* listener);
  void AddPlayerUIListener(PlayerUIListener* listener);
  void RemovePlayerUIListener(PlayerUIListener* listener);
  void AddProjectUIListener(ProjectUIListener* listener);
  void RemoveProjectUIListener(ProjectUIListener* listener);
  void AddTimecodeUIListener(TimecodeUIListener* listener);
  void RemoveTimecodeUIListener(TimecodeUIListener* listener);
  void AddAudioUIListener(AudioUIListener* listener);
  void RemoveAudioUIListener(AudioUIListener* listener);
  void AddClipUIListener(ClipUIListener* listener);
  void RemoveClipUIListener(ClipUIListener* listener);
  void AddUserNotificationsUIListener(UserNotificationsUIListener* listener);
  void RemoveUserNotificationsUIListener(UserNotificationsUIListener* listener);
  void AddKeyboardShortcutsUIListener(KeyboardShortcutsUIListener* listener);
  void RemoveKeyboardShortcutsUIListener(KeyboardShortcutsUIListener* listener);

  // --- state
  std::u16string GetProjectFolder() override { return projectFolder_; }
  const std::u16string& GetGrabbedStillsFolderName() const { return grabbedStillsFolderName_; }
  const std::string& GetUILocale() const { return uiLocale_; }
  bool IsProjectOpen() const { return projectOpen_; }
  // Set once, by the first project opened or created; never cleared.
  bool IsAppInitialized() const { return appInitialized_; }
  bool IsScriptLayerEnabled() const { return scriptLayerEnabled_; }
  IdlePass& GetIdlePass() { return idle_; }
  UserNotificationReceiver& GetStatusReceiver() { return statusReceiver_; }
  AppServices& GetServices() { return *services_; }
  // The start-up's step 21 (the framework's own start) succeeded.
  bool IsFrameworkStarted() const { return frameworkStarted_; }

  // --- commands and the main menu (AppMenus.cpp, AppCommands.cpp)
  void BuildMainMenu();
  // The menu bar of the main window, or null when there is none.
  zul::uisupport::MenuHandle GetMainMenu() const;
  // Every Waveform Monitor and Histogram panel registers here for its item
  // in the Window menu (its constructor adds, its destructor removes).
  void AddWaveformMonitorPanel(yulworkspace::workspace::TabPanel* panel);
  void AddHistogramPanel(yulworkspace::workspace::TabPanel* panel);
  void RemoveWaveformMonitorPanel(yulworkspace::workspace::TabPanel* panel);
  void RemoveHistogramPanel(yulworkspace::workspace::TabPanel* panel);
  const std::vector<yulworkspace::workspace::TabPanel*>& GetScopePanels() const { return scopePanels_; }
  bool OnCommand(zul::uisupport::CommandID command) override;
  bool UpdateCommandState(zul::uisupport::CommandID command, bool& enabled, bool& checked,
                          std::u16string& text) override;
  // Brings the panel after the focused one of the type to the front; false
  // when there is none of the type.
  bool FocusNextTabOfType(const std::string& tabType);
  // The scope panel whose Window-menu item has the id, or null.
  yulworkspace::workspace::TabPanel* ScopePanelOfItem(zul::uisupport::CommandID command) const;
  // The first command id of the scope panels' Window-menu items (plus the
  // panel's id).
  static constexpr zul::uisupport::CommandID kScopePanelItemBase = 36521;

  // --- keyboard shortcuts (AppKeyboard.cpp)
  void LoadKeyCommands() override;
  std::vector<std::uint8_t> GetDefaultKeyMap() const;
  void LoadKeyMaps();
  void EditKeyboardShortcuts();
  // Tells every keyboard-shortcuts listener that the shortcuts changed.
  void NotifyKeyboardShortcutsChanged();

  // --- workspaces, splash and the welcome screen (AppWorkspaces.cpp)
  yulworkspace::workspace::BuiltInWorkspaceProviderBase* CreateWorkspaceProvider() override;
  yulworkspace::workspace::ManagerBase* CreateWorkspaceManager() override;
  void InitMainWindowAndWorkspace() override;
  void InitCommandAttachments() override;
  void RegisterTabCreators(yulworkspace::workspace::Workspace* workspace) override;
  boost::intrusive_ptr<yului::ui::OS_Dialog> CreateSplashDialog() override;
  void ShowAboutDialog();
  void NewWaveformMonitorPanel();
  void NewHistogramPanel();
  void ToggleTabPanel(yulworkspace::workspace::TabPanel* panel);
  // The welcome screen over `parent`; its action, the path of a recent
  // project in `selectedPath`.
  int RunWelcomeDialog(yului::ui::UI_Node* parent,
                       const std::vector<std::pair<std::u16string, std::u16string>>& recent,
                       std::u16string& selectedPath);
  void ShowWhatsNew();
  void PruneRecentProjects();
  int GetWelcomeStage() const { return welcomeStage_; }

  // --- events (AppEvents.cpp)
  void SurveyDiskSpace();
  void ShowPreferences(zul::uisupport::CommandID page);
  // Edit > Camera Date/Time: the camera clock's offset in "CameraOffsetString",
  // set in its dialog (AppCameraDateTime.cpp).
  void SetCameraDateTime();
  void UpdateMainWindowTitle();
  void ApplyAudioMute();
  // The recorder reads its pre-roll length from the crossbar's settings, the
  // root of the preferences; the Recording page sets it in the Application
  // group, whose value this hands on.
  void ApplyPreRollLength();
  bool StartCrossbar();
  bool QuitsAfterRecording() const { return quitAfterRecording_; }
  // The media bin's messages to the application's station.
  void HandleMessage(const KWB::ImmutableString& station, const KWB::Message& message) override;
  void OnImporterStatus(const std::u16string& path, std::int32_t status, const qd::ctrl::MediaInfo& info);
  const std::u16string& GetLastStatusText() const { return lastStatusText_; }
  void UserNotificationChanged(UserNotificationReceiver* current) override;

  // --- the crossbar's reports (AppCrossbar.cpp)
  void OnInputChanged(kelvra::mezzanine::Crossbar*, std::int32_t input, std::u16string sourceName) override;
  void OnVideoTextureChanged(kelvra::mezzanine::Crossbar*, std::uint32_t value) override;
  void OnLiveMonitoringOverload(kelvra::mezzanine::Crossbar*) override;
  void OnCurrentClipChanged(kelvra::mezzanine::Crossbar*, std::u16string path) override;
  void OnPlayingClipChanged(kelvra::mezzanine::Crossbar*, std::u16string path) override;
  void OnDeviceStarted(kelvra::mezzanine::Crossbar*) override;
  void OnDeviceArrived(kelvra::mezzanine::Crossbar*) override;
  void OnVideoInputLost(kelvra::mezzanine::Crossbar*) override;
  void OnDeviceStatus(kelvra::mezzanine::Crossbar*, std::int32_t status) override;
  void OnFileAnalysisStarted(void* context) override;
  void OnFileAnalysisFinished(void* context) override;
  void OnFileAnalysisStopped(void* context) override;
  void OnStarted(qd::ctrl::ControllerItem* item) override;
  void OnPaused(qd::ctrl::ControllerItem* item) override;
  void OnStopped(qd::ctrl::ControllerItem* item) override;
  void OnSeekCompleted(qd::ctrl::ControllerItem* item, std::int64_t time1, std::int64_t time2) override;
  void OnFramePresented(qd::ctrl::ControllerItem* item, std::int64_t time1, std::int64_t time2) override;
  // The audio analyzer's levels go to the audio listeners (AppAudio.cpp);
  // the analyses of files the media bin analyses are left out.
  void NewAnalysis(qd::ctrl::AudioStreamAnalyzer* analyzer, qd::ctrl::AudioAnalysisPtr analysis) override;
  // The analyzers' alerts become the alerts of the clip they name, or of
  // the recording clip when they name none (AppRecordingAlerts.cpp).
  void DefectBegins(qd::ctrl::VideoStreamAnalyzer* analyzer, qd::ctrl::AnalyzerDefectPtr defect) override;
  void DefectEnds(qd::ctrl::VideoStreamAnalyzer* analyzer, qd::ctrl::AnalyzerDefectPtr defect) override;
  void DefectBegins(qd::ctrl::AudioStreamAnalyzer* analyzer, qd::ctrl::AnalyzerDefectPtr defect) override;
  void DefectEnds(qd::ctrl::AudioStreamAnalyzer* analyzer, qd::ctrl::AnalyzerDefectPtr defect) override;
  void ChecksRestarted(qd::ctrl::AudioStreamAnalyzer* analyzer, std::int64_t endedAt, std::uint32_t closed,
                       std::int64_t restartAt, std::int64_t resumeAt, std::uint32_t sourceTag) override;
  // The live sound's alerts that ended before the take's file started but
  // lie in its pre-roll go on the take, once both the file's start and
  // the analyzer's restart there have been reported.
  void PlacePreRollAlerts();
  void TimeBaseMoved(qd::ctrl::VideoStreamAnalyzer* analyzer, std::int64_t base,
                     std::uint32_t sourceTag) override;
  // The live pictures' alerts of the take's file, pre-roll included, go on
  // the take once both the file's start and the analyzer's move of its
  // time base to the file's first frame have been reported.
  void PlacePreRollVideoAlerts();
  // Keeps the live camera's pictures checked for overbright between takes,
  // so that the pre-roll a take opens with has been checked.
  void HoldLiveOverbrightChecks(bool on);
  void OnVideoAlertBegin(const qd::ctrl::AnalyzerDefect& alert);
  void OnVideoAlertEnd(const qd::ctrl::AnalyzerDefect& alert);
  void OnAudioAlertBegin(const qd::ctrl::AnalyzerDefect& alert);
  void OnAudioAlertEnd(const qd::ctrl::AnalyzerDefect& alert);
  // The clip an alert's source tag names: 0 is the live signal (the
  // recording clip); any other tag is a media bin analysis context, whose
  // clip must still be alive and in the project, else nothing.
  CClipInfoPtr FindClipOfAlert(std::uint32_t sourceTag);
  // The clip record a file analysis was started for, while that analysis
  // runs (the media bin hands back the record's address only).
  CClipInfoPtr FindClipOfAnalysis(const void* context);
  void ForgetAnalysedClip(const void* context);
  // The frame durations of the live source and of the played clip, and the
  // application's own; the shot-list services set them as formats become known.
  // 0 until a source reports one: the rate the last run stored stands until then.
  std::int64_t liveFrameDuration = 0;
  std::int64_t playerFrameDuration = 0;
  std::int64_t GetAppFrameDuration() const { return appFrameDuration_; }
  // The rate the program's time displays follow: kept as FrameDuration2,
  // which the displays read; they hear of it at the next idle pass.
  void ApplyAppFrameDuration(std::int64_t ticks);
  // The played clip's frame duration; it becomes the application's while
  // the clip player is the source shown.
  void SetAppFrameRate(std::int64_t ticks);
  // The live stream's frame duration as its reports give it (the invalid
  // time when the stream has not said: NTSC); it becomes the application's
  // while the live device is the source shown.
  void SetLiveFrameDuration(std::int64_t ticks);
  // A remote record start that waits for a project.
  bool IsDeferredRecordPending() const { return idle_.DeferredRecordStart(); }
  CClipInfoPtr GetPlayingClip() const { return playingClip_; }
  // Tells every player listener that playback was asked for.
  void NotifyPlaybackRequested();

  // --- the Field Monitor's requests (AppFieldMonitor.cpp)
  // The clip being recorded while the recorder runs, else the clip in the
  // player; null when there is neither.
  CClipInfoPtr GetMonitoredClip() const { return recordingClip_ ? recordingClip_ : playingClip_; }
  // The clip whose media file is `path`: the current clip, then the
  // project's clips, then what the services know; null when none.
  CClipInfoPtr FindClipByPath(const std::u16string& path);
  // The clips the media bin's answers about `path` belong to: the one
  // FindClipByPath finds and, while a Media Browser preview of the file is
  // the current clip, the project's own clip of it too (imported during
  // the preview, it would otherwise never hear of its file).
  std::vector<CClipInfoPtr> ClipsOfMediaPath(const std::u16string& path);
  // The clip becomes the current clip and sets the application's frame
  // rate; the clip listeners hear of it when `notify`.
  void SetCurrentClip(const CClipInfoPtr& clip, bool notify);
  // With the clip player showing, the current clip (when its media can be
  // played) is loaded into it again at its stored position.
  void ReloadCurrentClip();
  // The player shows the clip's stored position.
  void SeekToClipPosition(const CClipInfoPtr& clip);
  // The monitor shows the live device; without a video input the status
  // line says so and the result is 0x80004005, else 0.
  std::int32_t ViewLiveSource();
  // The recorder's flagged-frames option, forced off unless the current
  // device can flag frames (kind 4).
  void SetRemoveFlaggedFrames(bool remove);
  // A raw camera that starts while no project is open takes the program's
  // stored video and audio selection; the values the device chose are
  // stored back. E_FAIL for any other kind of camera. The device is asked
  // away from the UI thread: the result when its answer came at once,
  // otherwise E_PENDING, and the answer is stored when it comes (a device
  // that has not answered within kDeviceAnswerMicroseconds is reported on
  // the status line, once). One conversation at a time: a second start
  // while one runs is E_PENDING as well.
  std::int32_t SynchronizeDeviceSettings();
  static constexpr std::int64_t kDeviceAnswerMicroseconds = 5'000'000;
  // The HDV live-decoding preferences handed to the first video control
  // (and, unless `firstOnly`, the second).
  void ApplyMPEGDecompressionSettings(bool firstOnly);
  // The open project's name (its file's name without the extension).
  std::u16string GetProjectName() const { return projectBaseName_; }

  // --- usage events (AppUsage.cpp)
  // Sends one usage event while the programme runs; UTLogEvent's result, else 0.
  std::int32_t LogUsageEvent(const char* category, const char* action, const char* label, std::int32_t value1,
                             std::int32_t value2);
  void* GetUsageLogHandle() const { return usageLogHandle_; }
  void SetUsageLogHandle(void* handle) { usageLogHandle_ = handle; }
  // The summary of a recording: the clip it filled, whether that was a
  // placeholder and whether the camera started it.
  void LogRecordingUsage(const CClipInfo& clip, bool intoPlaceholder, bool startedByCamera);
  void LogZebraSettingsUsage();
  void LogColorBarsSettingsUsage();

  // --- new clip records (AppClipCreation.cpp). A record is built from a
  // reference (or fresh), numbered and named; it joins the project through
  // an UndoRedoClipAdd record.
  CClipInfoPtr CreateClipRecord(bool fromReference, std::int32_t take, const CClipInfoPtr& reference,
                                bool scriptBase, const std::string& packet, const std::u16string& shotGuid);
  CClipInfoPtr CreateClip(bool fromReference, std::int32_t take, const CClipInfoPtr& reference);
  // Index in the project bin of the first clip whose FileName (without its
  // extension unless `withExtension`) equals `name` without case; -1.
  std::int32_t FindClipIndexByFileName(const std::u16string& name, const CClipInfoPtr& skip,
                                       bool withExtension);
  // The largest FileCounter of the project bin's clips of `root`; 0.
  std::int32_t GetHighestShotNumber(const std::u16string& root);
  // The largest Take of the shot's clips plus 1; 0 when the shot has none.
  std::int32_t GetNextTakeNumber(const std::u16string& shotGuid);
  // The first take from 1 on whose built, legal name no clip file has.
  std::int32_t GetNextTakeNumber(std::u16string& name, const std::u16string& root, std::int32_t namingMode,
                                 std::int32_t shot, std::int32_t discontinuity) override;
  CClipInfoPtr FindTakeOfShot(const std::u16string& shotGuid, std::int32_t take);
  void SetInsertRowAfterPreviousTake(const CClipInfoPtr& take);
  // The name of the base, shot, take and discontinuity count (see ClipNaming.h).
  void BuildClipName(std::u16string& out, const std::u16string& base, std::int32_t take, std::int32_t shot,
                     std::int32_t discontinuity);
  // The first free name counting up from `shot` (or from `take`); the number used.
  std::int32_t MakeUniqueClipName(std::u16string& out, const std::u16string& base, std::int32_t take,
                                  std::int32_t shot, bool keepTake, std::int32_t discontinuity);
  static void AppendShotNumber(std::u16string& text, std::int32_t shot);
  static void AppendTakeNumber(std::u16string& text, std::int32_t take);
  static void AppendThirdCounter(std::u16string& text, std::int32_t count);
  static std::int32_t MakeLegalFileName(const std::u16string& name, std::u16string& out);
  std::int32_t GetInsertionRow() const { return insertionRow_; }
  void SetInsertionRow(std::int32_t row) { insertionRow_ = row; }
  std::int32_t GetClipCreationCounter() const { return clipCreationCounter_; }
  // The clip the user works on; with the Project panel closed the
  // application makes a clip current itself (the listeners hear of it).
  CClipInfoPtr GetSelectedClip() const { return selectedClip_; }
  void OnClipSelectionChanged(const CClipInfoPtr& clip, bool notify);

  // A record for a scene of a screenplay: a fresh shot (or take) with the
  // scene's packet as its XMP and its object id as ShotGUID.
  CClipInfoPtr CreateScriptClip(std::int32_t take, const std::string& packet, const std::u16string& shotGuid,
                                bool scriptBase);
  // Makes a placeholder and adds it to the project after the reference's
  // row (or the last row); a negative take is the reference's Take + 1. The
  // caller owns the undo group. Empty (and a status-line error) on failure.
  CClipInfoPtr CreatePlaceholderClip(bool insertAfterReference, std::int32_t take,
                                     const CClipInfoPtr& reference, bool noSelect, bool editName);
  // --- placeholders by hand (AppPlaceholders.cpp): each one undo step.
  void AddShotPlaceholder();
  void AddTakePlaceholder();
  void DuplicatePlaceholder();
  std::int32_t TimestampPlaceholders();
  std::int32_t ClearTimestamps();
  void RemoveSelectedClips();
  // Break Out Scene once its counts are chosen: after each selected item a
  // run of new shots, one group per shot size, as one undo step. Each count
  // of the preferences is taken as at most 100.
  void BreakOutSelectedItems();
  // Break Out Scene: the counts asked for in the dialog, then the run as
  // above when it is answered OK.
  void BreakOutScene();
  std::u16string GetScriptShotBaseName() const { return scriptBaseName_; }
  void SetScriptShotBaseName(const std::u16string& name) { scriptBaseName_ = name; }

  // --- the clips the user works on (AppClipSelection.cpp): current,
  // selected, preview and playing clips, the player and the analysis
  // commands. UI thread only.
  void ClearClipSelection();
  void SetSelectedClip(const CClipInfoPtr& clip, std::int32_t count);
  void ClearSelectedClip();
  void SetPreviewClip(const CClipInfoPtr& clip);
  CClipInfoPtr GetPreviewClip() const { return previewClip_; }
  CClipInfoPtr GetCurrentClip() const { return currentClip_; }
  // The media information of the clip arrived: the current clip, alone
  // selected and waiting for its file, goes into the player.
  void OnClipMediaReady(const CClipInfoPtr& clip);
  std::int32_t CountSelectedClips(bool editableOnly) override;
  bool SelectionHasMedia(bool requireFile);
  void LoadClipIntoPlayer(const CClipInfoPtr& clip);
  void UnloadClipIfLoaded(const CClipInfoPtr& clip);
  void UnloadPathIfLoaded(const std::u16string& path);
  void PlayClip(const CClipInfoPtr& clip, bool allowUnplayable, bool flag);
  void PlayPreviewClip();
  bool ReleaseSelectedClipIfUnsaved(bool flag);
  std::int32_t StartClipAnalysis();
  std::int32_t StopClipAnalysis();
  // The media bin reads the clip's media information (at the front of its
  // queue when `urgent`); 0, or 0x80004005 for a clip without media.
  std::int32_t RequestClipMediaInfo(const CClipInfoPtr& clip, bool urgent);
  std::int32_t RequestClipMediaInfo(const boost::shared_ptr<CClipInfo>& clip) override {
    return RequestClipMediaInfo(clip, false);
  }
  void CancelClipMediaTasks(const boost::shared_ptr<CClipInfo>& clip) override;
  void CancelMediaTasksForPath(const std::u16string& path);
  void CancelAllClipMediaTasks();
  void UnloadFileFromPlayer(const std::u16string& path) override { UnloadPathIfLoaded(path); }
  bool MediaBinHasImporter(const std::u16string& path) override;
  // The crossbar and media bin as the shot list uses them; tests stand in
  // their own (null restores the program's).
  void SetClipMediaAccess(ClipMediaAccess* access);
  ClipMediaAccess& GetClipMediaAccess();

  // --- media files on the wall clock (AppImportMediaStart.cpp)
  // The file's recording start (left as it was when the file gives none)
  // and its length in ticks; 0, or 0x80004005 without media information
  // (then neither is written). The camera clock offset applies; a malformed
  // one is left out and said once on the status line.
  std::int32_t GetMediaStartAndDuration(const std::u16string& path, boost::posix_time::ptime& start,
                                        std::int64_t& duration);
  // The file's xmpDM:shotDate and xmp:CreateDate (all fields 0 when
  // missing or unreadable).
  void ReadMediaXMPDates(const std::u16string& path, XMP_DateTime& shotDate, XMP_DateTime& createDate);

  // --- the media bin as the clip model asks it, and the played clip's rate
  // (AppImportMediaBin.cpp)
  bool GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo& info) override;
  void GetMediaInfoAsync(const std::u16string& path) override;
  std::int32_t GetImporterStatus(const std::u16string& path) override;
  std::int32_t WriteMediaMetadata(const std::u16string& path, const YW::BinaryData& data) override;
  void ReleaseMediaFile(const std::u16string& path) override;
  // The clip's frame duration becomes the player's, and the application's
  // while the player is the source shown.
  void SetAppFrameRateFromClip(const CClipInfo& clip);

  // --- import of media files as clips (AppImportClips.cpp). UI thread.
  // Imports each supported file as a new clip after `row` (-1: after the
  // last row), one undo step "Import Clips", with its notices and summary;
  // always 0.
  std::int32_t ImportClips(std::list<yulcore::filesupport::File> files, std::int32_t row);
  // One file as a clip of the project bin; false when none was made, with
  // the reason (a duplicate, or a record that could not be made).
  enum class ImportRefusal { kNone, kDuplicate, kNotCreated, kPathTooLong };
  bool ImportMediaFile(const std::u16string& path, ImportRefusal* refusal = nullptr);
  // Index in the project bin of the clip whose media path is `path`
  // (compared exactly); -1.
  std::int32_t FindClipIndexByMediaPath(const std::u16string& path);
  // The "Duplicate File" note with its "Skip all duplicates." box bound to
  // `skipAll`.
  void ShowDuplicateFileNotice(const std::u16string& fileName, bool& skipAll);
  // False, after the "Protected Content Warning" box, when a file is
  // read-only.
  bool CheckFilesWritable(const std::list<yulcore::filesupport::File>& files);
  // A browsed file as the preview clip (not part of the project).
  bool PreviewMediaFile(const std::u16string& path);

  // --- Auto-Match (AppImportAutoMatch.cpp)
  // Appends the project's timestamped placeholders in bin order; true when
  // there were none.
  bool CollectTimestampedPlaceholders(std::list<CClipInfoPtr>& placeholders);
  // False, after the "Auto-Match Warning" box, without a timestamped
  // placeholder.
  bool CanAutoMatch(const std::list<yulcore::filesupport::File>& files);
  // 0x80004005 without a timestamped placeholder, else 0 (also when nothing
  // was merged).
  std::int32_t AutoMatchClips(std::list<yulcore::filesupport::File> files);
  // The verdict on a run's counts, told to the crew; true: merge.
  bool ConfirmAutoMatchResult(const AutoMatchCounts& counts);

  // --- merge of media files into placeholders (AppImportMerge.cpp)
  std::int32_t ManualMerge(CClipInfoPtr target, std::list<yulcore::filesupport::File> files);
  bool ConfirmManualMerge(CClipInfoPtr target, std::list<yulcore::filesupport::File>& files);

  // --- the Project panel as the application sees it (null while closed).
  // Setting a panel refills it from the project, keeping the selection.
  void SetClipListPanel(ClipListPanelAccess* panel);
  ClipListPanelAccess* GetClipListPanel() const { return clipListPanel_; }
  std::int32_t FindClipRow(const boost::shared_ptr<CClipInfo>& clip) override;
  void RemoveClipRow(const boost::shared_ptr<CClipInfo>& clip) override;
  void InsertClipRow(const boost::shared_ptr<CClipInfo>& clip, std::int32_t position) override;

  // --- the clip listeners hear of changed clips (AppListeners.cpp):
  // ClipChanged later, at the idle pass; CommentMarkersChanged at once.
  void PostClipChanged(const boost::shared_ptr<CClipInfo>& clip) override;
  void NotifyCommentMarkersChanged(const boost::shared_ptr<CClipInfo>& clip) override;

  // --- shot-list state of the open project (AppProject.cpp)
  void GetSelectedClips(std::vector<CClipInfoPtr>& clips);
  bool IsProjectClipMediaPresent(CClipInfoPtr& clip, const std::u16string& fileName,
                                 const CClipInfoPtr& skip);
  void FindProjectClipRow(const CClipInfoPtr& reference);
  std::int32_t GetMetadataEditCountdown() override { return metadataEditCountdown_; }
  void SetMetadataEditCountdown(std::int32_t count) override { metadataEditCountdown_ = count; }
  // Rebuilds the Project panel's rows from the bins; with `restoreSelection`
  // the selection is kept (or the first row selected) and its last clip
  // handed to the selection change.
  void PopulateProjectPanel(bool restoreSelection);
  // The first clip of the project's bins whose ShotGUID (`shot`) or GUID is
  // `text` with the take (-1: any).
  CClipInfoPtr FindClipByGUID(const std::u16string& text, std::int32_t take, bool shot);

  // --- screenplay import (AppScriptImport.cpp)
  // Hands the ".pltx" file to the screenplay parser; its result, or the
  // failure code after the alert when the parser cannot take it.
  std::int32_t RequestScriptParse(const std::u16string& path);
  void ScriptParseStarted(ScriptParser*) override;
  void ScriptMetadataParsed(ScriptParser*) override { ApplyParsedScript(); }
  void ScriptParseFailed(ScriptParser*, std::int32_t code) override;
  // Turns the parser's last scenes into placeholders or updates of the
  // script-based clips, as one undo step; 0, or 0x80004005 for empty or
  // mismatched lists.
  std::int32_t ApplyParsedScript();
  // Asks whether a recorded clip takes the screenplay's metadata (the Script
  // Import Warning dialog); tests stand in their own answer.
  std::function<std::int32_t(const CClipInfoPtr&)> askScriptUpdate;

  // --- custom metadata schemas (AppSchemas.cpp)
  // Writes the schemas of the chosen definition files into the user's
  // custom definitions folder, one file per schema, after asking about
  // namespaces already known; they show after a restart.
  void ImportCustomSchemas(std::vector<std::u16string> files);
  // Writes the custom schemas (the properties ticked in the preferences
  // dialog) into a folder the user picks, merged with the files there.
  void ExportCustomSchemas();
  // The first known schema of the same namespace, or null.
  yulmetadata::SchemaDefinitionPtr FindSchemaWithSameNamespace(
      const yulmetadata::SchemaDefinitionPtr& schema) const;
  // The file lies in the common custom definitions folder.
  bool IsInCommonDefinitionsFolder(const std::u16string& path) const;
  // One box over the last import's conflicts; whether the import goes on.
  bool ConfirmSchemaImportConflicts();
  // The Metadata Display dialog over `schemas` with `ticked` paths; schemas
  // it creates are appended. True when confirmed.
  bool RunSchemaPreferencesDialog(yulmetadata::SchemaDefinitions& schemas,
                                  std::set<yulmetadata::Path>& ticked);
  // The working lists of the last import, in the order read.
  struct SchemaImportLists {
    yulmetadata::SchemaDefinitions candidates, replacements, replaced, standardConflicts, commonConflicts;
  };
  const SchemaImportLists& GetSchemaImportLists() const { return schemaImport_; }
  std::int32_t AskScriptUpdate(const CClipInfoPtr& clip);

  // --- recording from the program (AppRecording.cpp). `trigger` 0 is the
  // program's Record command, 1 the camera's record button.
  void StartRecording(std::uint32_t trigger);
  void StopRecordingForReason(std::uint32_t trigger, bool immediately);
  // The recorder's reports, each posted to the application's delayer and
  // handled on the UI thread in the recorder's order.
  void OnFileStarted(qd::ctrl::Recorder* recorder, std::uint32_t queuedFrames, const std::u16string& fileName,
                     std::int64_t sampleTime, const infos_t& infos) override;
  void OnFileFinished(qd::ctrl::Recorder* recorder, const std::u16string& fileName, std::int32_t value,
                      std::int64_t duration, std::int64_t startTimecode, std::int64_t endTimecode,
                      bool split) override;
  void OnTimecode(qd::ctrl::Recorder* recorder, std::int64_t position, std::uint32_t queuedFrames,
                  std::int64_t timecodeTicks, std::int64_t sampleTime, std::int64_t frameDuration) override;
  void OnMessage(qd::ctrl::Recorder* recorder, std::int32_t result, const std::u16string& text) override;
  void OnRecordingInterrupted(qd::ctrl::Recorder* recorder, std::int64_t sampleTime) override;
  void OnFramesDropped(qd::ctrl::Recorder* recorder, std::uint32_t frames) override;
  void OnRecordingStarted(qd::ctrl::Recorder* recorder, std::uint32_t bufferFill, const std::u16string& path,
                          std::int64_t value, const infos_t& infos);
  // The file-finished report: the clip becomes online (or keeps status 2
  // when the file failed), and a quit confirmed during the recording ends
  // the program now.
  void OnRecordingStopped(qd::ctrl::Recorder* recorder, const std::u16string& path, std::int32_t result,
                          std::int64_t duration, std::int64_t startTimecode, std::int64_t endTimecode,
                          bool flag);
  void OnRecordingProgress(qd::ctrl::Recorder* recorder, std::int64_t position, std::uint32_t bufferFill,
                           std::int64_t timecode, std::int64_t value, std::int64_t frameDuration);
  void OnRecorderMessage(qd::ctrl::Recorder* recorder, std::int32_t code, const std::u16string& text);
  void OnStreamDiscontinuity(qd::ctrl::Recorder* recorder, std::int64_t time);
  // Frames of the take that never reached its file: the status line says
  // so (at most once a second), the record controls show it until the next
  // take, and the clip gets a dropped-frames alert at the first drop whose
  // intensity is the take's count.
  void OnRecordingFramesDropped(std::uint32_t frames);
  // A file producer's analysis progress: its cookie is the analysis context.
  void OnAnalysisProgress(std::int64_t mediaTime, std::uint32_t cookie) override;
  // The position a file analysis reached in the clip (identity only).
  void OnClipPositionReport(std::int64_t position, const CClipInfo* clip);
  // Frames the current (or last) take dropped.
  std::uint32_t GetFramesDropped() const { return framesDropped_; }
  void CheckRecordingBuffer(std::uint32_t bufferFill);
  void PauseMediaBinForRecording();
  void ResumeMediaBinAfterRecording();
  CClipInfoPtr GetRecordingClip() const { return recordingClip_; }
  // The clip model's removal of a recording clip: the recorder stops and
  // its reports are handled.
  void StopRecording() override { StopRecordingForReason(recordingStopReason, false); }
  void RunIdlePass() override { idle_.OnIdle(); }
  CClipInfoPtr GetPreparedClip() const { return preparedClip_; }
  bool RecordedIntoPlaceholder() const { return recordedIntoPlaceholder_; }
  std::uint32_t GetBufferWarningLevel() const { return bufferWarningLevel_; }

  // --- operations of parts built later (AppPending.cpp)
  void OnActivate(bool active);
  // The program came to the front again: every clip's status follows its
  // media file; clips other than the one playing take their editable state
  // again and, when metadata goes into the media, re-read the XMP of media
  // that changed since the clip was stored.
  void RefreshClipsOnActivation();
  void SetProjectOpen(bool open) { projectOpen_ = open; }

  // --- the open project (AppProject.cpp). A project is the file
  // "<name>.kvproj" in a folder "<name>"; its rows are written and read on
  // the project cache's worker, whose results arrive as ProjectListener
  // calls at the next idle pass.
  // True (and, with `showMessage`, a message box) while a recording runs.
  bool RefuseWhileRecording(bool showMessage);
  bool NewProjectWithDialog();
  bool OpenProjectWithDialog();
  // The save dialog for a project name: the path as chosen, "" when
  // cancelled; a name whose project exists is refused and asked again.
  std::u16string AskProjectFileName(bool skipExistsCheck);
  // "/Shoots/Day1.kvproj" -> "/Shoots/Day1/Day1.kvproj"; a file already in
  // the folder of its name (case-sensitive) stays as it is.
  static std::u16string MakeProjectFilePath(const std::u16string& path);
  // Creates the project at `path` (opens it when the file exists).
  bool CreateProject(const std::u16string& path);
  // Opens a project database, or converts a project of the previous format
  // (after the user's consent, keeping the original as "<path>.bak"). A
  // missing file is refused before the open project is unloaded.
  bool OpenProject(const std::u16string& path);
  // The project of the last run, else a new default project.
  void OpenProjectAtStartup();
  // Hands every modified clip to the project cache; true.
  bool SaveModifiedClips();
  void SaveModifiedClipsIfProjectOpen();
  void SaveClipIfModified(const CClipInfoPtr& clip);
  void RefreshProjectMediaFileList();
  // Forgets the bins and the undo history before a project loads.
  void ResetProjectState();
  // Takes the open project out of the user interface (its clips are stored).
  void UnloadProject();
  // At shut-down: unloads the project (CloseProject is the shut-down's step),
  // then lets go of the subproject cache and the project cache's listener.
  void TerminateProject();
  void CloseProject() { TerminateProject(); }
  void ReleaseProjectCaches();
  // The folder new projects go to by default (created on the way), the
  // first free "Untitled[_NN].kvproj" there, and the two joined.
  std::u16string GetDefaultProjectsFolder();
  std::u16string MakeDefaultProjectFileName();
  std::u16string GetDefaultNewProjectPath();
  const std::u16string& GetProjectBaseName() const { return projectBaseName_; }
  const std::u16string& GetProjectGuidText() const { return projectGuid_; }
  bool IsProjectUnloading() const { return projectUnloading_; }
  std::int32_t GetMetadataSavesInProgress() const { return metadataSaves_; }
  // The subproject export (File > Export > Selected Project Items as
  // Subproject) of `clips` to the project file `path`, which must not be the
  // open project's; false when it cannot start. Success is reported on the
  // status line once every clip is in.
  bool SaveSubproject();
  bool ExportSubproject(const std::u16string& path, const std::vector<CClipInfoPtr>& clips);
  // 1 while a subproject is being written, else 0.
  int GetSubprojectSavesInProgress() const { return subprojectExpected_ > 0 ? 1 : 0; }
  // File > Export > Filtered (or Selected) Project Items as Shot List: the
  // Project panel's rows into a CSV file the user names.
  void ExportShotListAsCSV(bool selectedOnly);
  // The save dialog for the shot list's file: its path, "" when cancelled.
  std::u16string AskCSVFileName();
  bool HasProjectPanel() override;
  ProjectCache* GetSubprojectCache() const { return subprojectCache_.get(); }

  // --- the bins of the open project
  CClipBin* CreateProjectBin();
  // Appends the bin (the application owns it); `registerInCache` queues its
  // insertion into the project file.
  void AddBin(CClipBin* bin, bool registerInCache);
  void SetProjectBin(CClipBin* bin) { projectBin_ = bin; }
  CClipBin* GetProjectBin() const { return projectBin_; }
  std::size_t GetBinCount() const { return bins_.size(); }
  CClipBin* GetBinAt(std::size_t index) const { return index < bins_.size() ? bins_[index].get() : nullptr; }
  CClipInfoPtr FindClipPtr(const CClipInfo* clip) override;
  CClipBin* FindBinOfClip(const CClipInfo* clip) const;
  void RecomputeClipAddCounter();
  // Appends the camera label of every timestamped placeholder of every bin
  // that `labels` does not hold yet (empty labels are skipped); the count
  // appended.
  std::int32_t CollectTimestampedCameraLabels(std::vector<std::u16string>& labels);

  // --- the project cache's results
  void BinsEnumerated(std::vector<tagvault::BinsTblStruct> bins) override;
  void ClipInserted(CClipInfoPtr clip) override;
  void ClipsEnumerated(std::vector<CClipInfoPtr> clips, CClipBin* bin) override;
  void ClipMetadataSaved(CClipInfoPtr clip) override;

  // --- the clip model's host: the open project
  std::int32_t AddClipToProjectBin(const CClipInfoPtr& clip) override;
  bool RemoveClipFromBins(const CClipInfoPtr& clip) override;
  bool FindClipByFileName(const std::u16string& name, const CClipInfo* skip, CClipInfoPtr& found) override;
  bool AffectsClipAddCounter(const CClipInfoPtr& clip) override;
  std::int32_t GetClipAddCounter() override { return clipAddCounter_; }
  void SetClipAddCounter(std::int32_t count) override { clipAddCounter_ = count; }
  void BeginMetadataSave() override { ++metadataSaves_; }
  void ReportProjectStoreFailure(const std::u16string& text) override;

  // --- the property system tells the application of changes of its sets
  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

  // --- the clip model's host; also the values of InjectMetadata,
  // MetadataMergePrecedence and RecordingMode for everyone
  bool HasApplication() override { return true; }
  std::int32_t GetInjectMetadata() override { return static_cast<std::int32_t>(InjectMetadata.Get()); }
  std::int32_t GetMetadataMergePrecedence() override {
    return static_cast<std::int32_t>(MetadataMergePrecedence.Get());
  }
  std::uint32_t GetRecordingMode() override { return RecordingMode; }
  // The crossbar's audio peak analysis, from which a recorded or analysed
  // clip's audio history grows.
  std::int64_t GetAnalysedAudioTime(bool live) override;
  bool GetAudioAnalysisAt(std::int64_t time, bool live, std::int8_t sample[4]) override;
  // The clip model's stop boxes show over the main window.
  void ShowStopAlert(const std::u16string& title, const std::u16string& text) override;
  // --- the metadata and comment panels (CommentMarkers/, MetadataPanel/)
  // The preset comment handler the start-up made (empty before, or when
  // the services made none).
  std::shared_ptr<PellnoteCreator> GetPellnoteCreator() const;
  // The open Metadata panel, or null.
  MetadataEditor_TabPanel* GetMetadataEditorPanel() const { return metadataEditorPanel_; }
  void SetMetadataEditorPanel(MetadataEditor_TabPanel* panel) { metadataEditorPanel_ = panel; }

  // --- the metadata search index and the search (AppMetadata.cpp)
  // The index of the loaded project: opened at the end of a load, which
  // queues the clips whose rows are missing or out of date; closed with the
  // project (`projectClose`) and at shut-down.
  void OpenMetadataCache();
  void CloseMetadataCache(bool projectClose);
  MetadataCache* GetMetadataCache() const;
  void AddClipToMetadataCache(const CClipInfoPtr& clip) override;
  void RemoveClipFromMetadataCache(const CClipInfoPtr& clip) override;
  void UpdateClipInMetadataCache(const CClipInfoPtr& clip) override;
  void SuspendMetadataCache(bool suspend) override;
  bool ClipMatchesSearchFilter(const CClipInfoPtr& clip) override { return ClipPassesSearch(clip); }
  // Searches with SearchText and the search columns (index keys; none: all
  // columns), then fills the Project panel again.
  void ApplySearchFilter();
  void SearchMetadata(bool force);
  bool ClipPassesSearch(const CClipInfoPtr& clip);
  void SetSearchColumns(std::vector<std::u16string> keys);
  std::vector<std::u16string> GetSearchColumns() const;
  // While raised the search does nothing (screenplay placeholders).
  void SuspendSearch(bool suspend);

  // The Locate Missing Clips dialog over the main window (AppProject.cpp).
  std::int32_t RunLocateClipDialog(const CClipInfoPtr& clip, bool several, bool applyToAll, bool browseAtOnce,
                                   std::u16string& chosenPath) override;

 protected:
  yulcore::config::ErrorManager* CreateErrorManager() override;
  yulcore::config::Localizer* CreateLocalizer() override;
  void CreateXMLParserFactory(std::unique_ptr<yulcore::xml::XMLParserFactory>& factory) override;
  bool CanQuit() override;
  void RunWelcome() override;
  void OnIdle() override;

 private:
  // Project steps (AppProject.cpp).
  bool ReopenProjectCache(const std::u16string& path);
  void SetProjectPath(const std::u16string& path);
  void NewProjectGuid();
  bool InsertProjectRecord();
  void FinishProjectLoad();
  std::int32_t ConfirmProjectConversion(const std::u16string& path);
  // Whether `path` holds a project of the previous format (it loads as an XML
  // property set).
  bool IsOldProjectFile(const std::u16string& path);
  // Tells the user that `path` is no project and was left as it was.
  void RefuseNotAProject(const std::u16string& path);
  bool LoadOldProjectFile(const std::u16string& backupPath);
  void ConvertOldProject();
  // Tells on the status line why the project cache could not open `path`.
  void ReportProjectNotOpened(const std::u16string& path);
  // A take still marked as recording when its project opens: the program
  // ended before the recorder finished it. It takes its length and size
  // from what its file holds and goes online, or offline without a file.
  void RecoverTake(const CClipInfoPtr& clip);
  // Saves the takes recovered while the project loaded and names them on
  // the status line.
  void ReportRecoveredTakes();
  void DestroySubprojectCache();
  void FinishSubproject();
  void DeleteBins();
  static void SetCursor(int code);
  void ApplyStartValues();
  void RunStartupSteps(const zul::app::AppInitArgs& args);
  // Installs OnOSEvent as the node's client function, keeping the one
  // installed before, which OnOSEvent calls first.
  static void InstallOSEventFunction(yului::ui::UI_Node* node);
  // The preferences object, taken on first use.
  appProps::CAppProps& Preferences();

  std::unique_ptr<AppServices> services_;
  UserNotificationReceiver statusReceiver_;
  IdlePass idle_;
  std::vector<std::shared_ptr<yului::ui::UI_NodeManager::ActivationFunction>> activationHandlers_;

  qd::ctrl::ListenerList<RecordingUIListener> recordingListeners_;
  qd::ctrl::ListenerList<PlayerUIListener> playerListeners_;
  qd::ctrl::ListenerList<ProjectUIListener> projectListeners_;
  qd::ctrl::ListenerList<TimecodeUIListener> timecodeListeners_;
  qd::ctrl::ListenerList<AudioUIListener> audioListeners_;
  qd::ctrl::ListenerList<ClipUIListener> clipListeners_;
  // How many clip listeners are listed: PostClipChanged reads it instead of
  // the list, whose lock a broadcast holds while listeners read clips.
  std::atomic<std::int32_t> clipListenerCount_{0};
  // The user-notification list is the status receiver's own.
  qd::ctrl::ListenerList<KeyboardShortcutsUIListener> keyboardShortcutsListeners_;

  // The stage of the start-up's welcome flow: 1 once the object is built.
  int welcomeStage_ = 0;

  // The menu bar and its parts that change (AppMenus.cpp).
  // A bar that no main window took (none existed) is kept here.
  std::unique_ptr<QWidget> detachedMenu_;
  std::uint32_t recentMenuPosition_ = 0;
  // The two scope submenus, which the bar owns (null once it is gone).
  QPointer<QWidget> histogramMenu_;
  QPointer<QWidget> waveformMenu_;
  std::vector<yulworkspace::workspace::TabPanel*> scopePanels_;
  std::unique_ptr<zul::uisupport::CommandAttachment> workspacesAttachment_;
  // Clip creation and recording (AppClipCreation.cpp, AppRecording.cpp).
  // `queuedAfter` frames of `frameDuration` came from the camera after the
  // one the report is of and wait for the file: the current-time display
  // shows the newest frame's time.
  void UpdateTimecodeDisplay(std::int64_t position, std::int64_t timecode, std::int64_t frameDuration,
                             std::uint32_t queuedAfter = 0);
  CClipInfoPtr selectedClip_;
  CClipInfoPtr preparedClip_;
  CClipInfoPtr recordingClip_;
  std::int32_t insertionRow_ = -1;
  std::int32_t clipCreationCounter_ = 0;
  bool duplicating_ = false;
  double duplicateSequence_ = 0;
  bool discontinuityRestart_ = false;
  // What the writer said when it failed during this take (empty when not).
  std::u16string writerFailure_;
  std::u16string scriptBaseName_;
  bool recordedIntoPlaceholder_ = false;
  bool warned12BitAudio_ = false;
  std::int64_t clipStartPosition_ = 0;
  bool startTimecodeTaken_ = false;
  std::int64_t lastTimecode_ = 0;
  std::uint64_t timecodeRepeats_ = 0;
  std::uint32_t bufferMinimum_ = 0;
  std::uint32_t bufferMaximum_ = 0;
  std::uint32_t bufferWarningLevel_ = 0;
  // Dropped frames of the take (AppRecording.cpp).
  std::uint32_t lastQueuedFrames_ = 0;
  std::uint32_t framesDropped_ = 0;
  std::uint32_t framesDroppedBeforeStart_ = 0;
  std::int64_t dropAlertStart_ = 0;
  std::int64_t lastDropPosition_ = 0;
  std::int64_t lastDropNotice_ = 0;  // process clock, microseconds
  bool dropNoticeShown_ = false;
  bool dropNoticePending_ = false;
  void ShowFramesDroppedNotice();
  void CloseFramesDroppedAlert(std::int64_t duration);
  // Events (AppEvents.cpp).
  bool quitAfterRecording_ = false;
  bool surveying_ = false;
  std::u16string lastStatusText_;
  std::uint32_t importerStatusId_ = 0;
  std::uint32_t importerMediaInfoId_ = 0;
  // The crossbar's reports (AppCrossbar.cpp).
  std::int64_t appFrameDuration_ = 0;
  CClipInfoPtr playingClip_;
  // The shot list's clips (AppClipSelection.cpp).
  CClipInfoPtr currentClip_;
  CClipInfoPtr previewClip_;
  CClipInfoPtr pendingPlayerClip_;
  ClipMediaAccess* clipMedia_ = nullptr;
  std::unique_ptr<ClipMediaAccess> programClipMedia_;
  ClipListPanelAccess* clipListPanel_ = nullptr;
  std::int32_t metadataEditCountdown_ = 0;
  // Clips under file analysis by the address the media bin carries; a clip
  // gone meanwhile (another may take its address) is no longer found.
  std::map<const void*, boost::weak_ptr<CClipInfo>> analysedClips_;
  // The malformed camera offset last said on the status line.
  std::string refusedCameraOffset_;
  // Which merge notices this run has shown: timestamped placeholder,
  // placeholder, take.
  bool mergeNoticeShownTPH_ = false;
  bool mergeNoticeShownPH_ = false;
  bool mergeNoticeShownTake_ = false;
  // The live signal's open audio alerts by type (their start, -1 when
  // none), and how long one had run when the start of a take's file ended
  // it (-1 when none did) (AppRecordingAlerts.cpp).
  std::array<std::int64_t, 14> liveAudioBegins_ = MinusOnes();
  std::array<std::int64_t, 14> straddling_ = MinusOnes();
  // The live sound's alerts of the last seconds, on one time line across
  // the analyzer's restarts (its times plus liveAudioOffset_); those the
  // last restart picked for the take's pre-roll, counted back from that
  // restart; and which of the two reports of a file's start have come.
  std::deque<qd::ctrl::AnalyzerDefect> recentLiveAudio_;
  std::int64_t liveAudioOffset_ = 0;
  std::vector<qd::ctrl::AnalyzerDefect> preRollAudio_;
  // Where the file has the moment of that restart, by the sound's time
  // stamps (kNoStamp: unknown, then the frames queued at the file's start
  // tell).
  std::int64_t preRollRestartAt_ = qd::ctrl::AudioAnalyzer::kNoStamp;
  // And where the alerts after it count from, alike.
  std::int64_t preRollResumeAt_ = qd::ctrl::AudioAnalyzer::kNoStamp;
  // Where the file has the origin of the times of the take's sound alerts
  // heard after that restart, once the take's file start and the restart
  // are both known (-1 before, when the frames queued at the file's start
  // stand in).
  std::int64_t takeSoundOrigin_ = -1;
  std::int64_t TakeSoundOrigin() const {
    return takeSoundOrigin_ >= 0 ? takeSoundOrigin_ : clipStartPosition_;
  }
  bool preRollRestartSeen_ = false;
  bool preRollFileStarted_ = false;
  // The live pictures' alerts of the last seconds on the stream's own time
  // line (their times plus the analyzer's base then, liveVideoBase_), and
  // the one of each type still open; the base the take's file moved the
  // analyzer to, which of the two reports of its start have come, and
  // whether the live pictures' alerts now go on the take.
  std::deque<qd::ctrl::AnalyzerDefect> recentLiveVideo_;
  std::array<std::optional<qd::ctrl::AnalyzerDefect>, 2> openLiveVideo_;
  std::int64_t liveVideoBase_ = 0;
  std::int64_t takeVideoBase_ = 0;
  bool takeVideoBaseSeen_ = false;
  bool takeVideoFileStarted_ = false;
  bool videoAlertsOnTake_ = false;
  // The overbright checks asked of the live analyzer between takes, and of
  // both analyzers for the take.
  bool liveOverbrightHeld_ = false;
  bool takeOverbrightHeld_ = false;
  static constexpr std::uint32_t kOverbrightAnalysis = 0x2000;
  static constexpr std::array<std::int64_t, 14> MinusOnes() {
    std::array<std::int64_t, 14> all{};
    all.fill(-1);
    return all;
  }

  // Before the properties: every property enters itself here.
  AppPropertyTable properties_;

 public:
  // --- the typed properties, in the order of appProps::kDefaults. Reading a
  // member reads the preferences once they are bound; assigning stores there.
  AppProperty<"GrabFileName"> GrabFileName{properties_};
  AppProperty<"RecordFileName"> RecordFileName{properties_};
  AppProperty<"Duration"> Duration{properties_};
  AppProperty<"BaseTimeCode"> BaseTimeCode{properties_};
  AppProperty<"recording"> recording{properties_};
  AppProperty<"RecordingMode"> RecordingMode{properties_};
  AppProperty<"GrabberMode"> GrabberMode{properties_};
  AppProperty<"GrabberMime"> GrabberMime{properties_};
  AppProperty<"LastGrabName"> LastGrabName{properties_};
  AppProperty<"FileFormatDV"> FileFormatDV{properties_};
  AppProperty<"FileFormatHDV"> FileFormatHDV{properties_};
  AppProperty<"ClipFormat"> ClipFormat{properties_};
  AppProperty<"imageWidth"> imageWidth{properties_};
  AppProperty<"imageHeight"> imageHeight{properties_};
  AppProperty<"FrameDuration2"> FrameDuration2{properties_};
  AppProperty<"BaseFolder"> BaseFolder{properties_};
  AppProperty<"ProjectName"> ProjectName{properties_};
  AppProperty<"ProjectGuid"> ProjectGuid{properties_};
  AppProperty<"lastDevice"> lastDevice{properties_};
  AppProperty<"SlaveRecord"> SlaveRecord{properties_};
  AppProperty<"SlaveMotionThreshold"> SlaveMotionThreshold{properties_};
  AppProperty<"SlaveMotionStart"> SlaveMotionStart{properties_};
  AppProperty<"SlaveMotionStop"> SlaveMotionStop{properties_};
  AppProperty<"SlaveAudioVolume"> SlaveAudioVolume{properties_};
  AppProperty<"BatteryState"> BatteryState{properties_};
  AppProperty<"UpBufferThreshold"> UpBufferThreshold{properties_};
  AppProperty<"DownBufferThreshold"> DownBufferThreshold{properties_};
  AppProperty<"Mute"> Mute{properties_};
  AppProperty<"AutoMute"> AutoMute{properties_};
  AppProperty<"SearchText"> SearchText{properties_};
  std::shared_ptr<AppMetadataIndex> metadataIndex_;
  AppProperty<"EnableVideoOverbrightAlerts"> EnableVideoOverbrightAlerts{properties_};
  AppProperty<"highLumaThreshold"> highLumaThreshold{properties_};
  AppProperty<"highLumaPercent"> highLumaPercent{properties_};
  AppProperty<"highLumaSamples"> highLumaSamples{properties_};
  AppProperty<"EnableAudioPopAlerts"> EnableAudioPopAlerts{properties_};
  AppProperty<"lnAttackDB"> lnAttackDB{properties_};
  AppProperty<"lnDecayDB"> lnDecayDB{properties_};
  AppProperty<"EnableAudioClippingAlerts"> EnableAudioClippingAlerts{properties_};
  AppProperty<"DefaultProjectPath"> DefaultProjectPath{properties_};
  AppProperty<"BaseNameNewShots"> BaseNameNewShots{properties_};
  AppProperty<"BaseNameNewShotsCustom"> BaseNameNewShotsCustom{properties_};
  AppProperty<"RevisionRights"> RevisionRights{properties_};
  AppProperty<"MaxRecentFiles"> MaxRecentFiles{properties_};
  AppProperty<"InjectMetadata"> InjectMetadata{properties_};
  AppProperty<"MetadataMergePrecedence"> MetadataMergePrecedence{properties_};
  AppProperty<"AutoLoadLastProject"> AutoLoadLastProject{properties_};
  AppProperty<"AnalyzeImportedFiles"> AnalyzeImportedFiles{properties_};
  AppProperty<"EnableRecordInSlaveToCamera"> EnableRecordInSlaveToCamera{properties_};
  AppProperty<"EnablePreRollBuffer"> EnablePreRollBuffer{properties_};
  AppProperty<"PreRollBufferSeconds"> PreRollBufferSeconds{properties_};
  AppProperty<"WarningThresholdMegabytes"> WarningThresholdMegabytes{properties_};
  AppProperty<"StopRecordingMegabytes"> StopRecordingMegabytes{properties_};
  AppProperty<"ShowRemainingDiscSpace"> ShowRemainingDiscSpace{properties_};
  AppProperty<"ColorSpaceSetup"> ColorSpaceSetup{properties_};
  AppProperty<"ColorSpace"> ColorSpace{properties_};
  AppProperty<"BaseNameCameraStream"> BaseNameCameraStream{properties_};
  AppProperty<"BaseNameCameraStreamCustom"> BaseNameCameraStreamCustom{properties_};
  AppProperty<"BaseNameRecordedClip"> BaseNameRecordedClip{properties_};
  AppProperty<"BaseNameRecordedClipCustom"> BaseNameRecordedClipCustom{properties_};
  AppProperty<"GrabbedStillFormat"> GrabbedStillFormat{properties_};
  AppProperty<"UIBrightness"> UIBrightness;  // the UI toolkit's default brightness
  AppProperty<"DefaultAudioDevice"> DefaultAudioDevice{properties_};
  AppProperty<"PlayAudioWhileScrubbing"> PlayAudioWhileScrubbing{properties_};
  AppProperty<"VideoSource"> VideoSource{properties_};
  AppProperty<"VideoInput"> VideoInput{properties_};
  AppProperty<"VideoFormat"> VideoFormat{properties_};
  AppProperty<"AudioSource"> AudioSource{properties_};
  AppProperty<"ExternalOutput"> ExternalOutput{properties_};
  AppProperty<"TimeCodeSource"> TimeCodeSource{properties_};
  AppProperty<"Brightness"> Brightness{properties_};
  AppProperty<"Chroma"> Chroma{properties_};
  AppProperty<"Phase"> Phase{properties_};
  AppProperty<"Contrast"> Contrast{properties_};
  AppProperty<"BlueFilterEnabled"> BlueFilterEnabled{properties_};
  AppProperty<"MonitorAR"> MonitorAR{properties_};
  AppProperty<"MonitorARCustom"> MonitorARCustom{properties_};
  AppProperty<"LetterboxEnabled"> LetterboxEnabled{properties_};
  AppProperty<"LetterboxMode"> LetterboxMode{properties_};
  AppProperty<"LetterboxAR"> LetterboxAR{properties_};
  AppProperty<"LetterboxARCustom"> LetterboxARCustom{properties_};
  AppProperty<"GridEnabled"> GridEnabled{properties_};
  AppProperty<"GridMode"> GridMode{properties_};
  AppProperty<"GridScale"> GridScale{properties_};
  AppProperty<"SafeAreaSize"> SafeAreaSize{properties_};
  AppProperty<"SplitVideoSetpoint"> SplitVideoSetpoint{properties_};
  AppProperty<"MPEGDecompResolution"> MPEGDecompResolution{properties_};
  AppProperty<"MPEGDecompFramesDisplayed"> MPEGDecompFramesDisplayed{properties_};
  AppProperty<"Zebra1Enabled"> Zebra1Enabled{properties_};
  AppProperty<"Zebra2Enabled"> Zebra2Enabled{properties_};
  AppProperty<"Zebra1Mode"> Zebra1Mode{properties_};
  AppProperty<"Zebra1Bright"> Zebra1Bright{properties_};
  AppProperty<"Zebra1Dark"> Zebra1Dark{properties_};
  AppProperty<"Zebra2Mode"> Zebra2Mode{properties_};
  AppProperty<"Zebra2Bright"> Zebra2Bright{properties_};
  AppProperty<"Zebra2Dark"> Zebra2Dark{properties_};
  AppProperty<"ColorBarsEnabled"> ColorBarsEnabled{properties_};
  AppProperty<"ViewPortConfig"> ViewPortConfig{properties_};
  AppProperty<"SafeAreaEnabled"> SafeAreaEnabled{properties_};
  AppProperty<"VisibleLines"> VisibleLines{properties_};
  AppProperty<"SplitVideo"> SplitVideo{properties_};
  AppProperty<"SplitVideoRect"> SplitVideoRect{properties_};
  AppProperty<"SplitVideoAlpha"> SplitVideoAlpha{properties_};
  AppProperty<"SplitVideoSetpointEnabled"> SplitVideoSetpointEnabled{properties_};
  AppProperty<"SplitVideoGrabbed"> SplitVideoGrabbed{properties_};
  AppProperty<"AimwellFrameEnabled"> AimwellFrameEnabled{properties_};
  AppProperty<"WhiteCenter"> WhiteCenter{properties_};
  AppProperty<"AimwellFrameSize"> AimwellFrameSize{properties_};
  AppProperty<"AnalyzerLine"> AnalyzerLine{properties_};
  AppProperty<"SweepedLine1"> SweepedLine1{properties_};
  AppProperty<"SweepedLine2"> SweepedLine2{properties_};
  AppProperty<"SweepedRGBLine1"> SweepedRGBLine1{properties_};
  AppProperty<"SweepedRGBLine2"> SweepedRGBLine2{properties_};
  AppProperty<"clippingThreshold"> clippingThreshold{properties_};
  AppProperty<"clippingDuration"> clippingDuration{properties_};
  AppProperty<"VideoScopesColor"> VideoScopesColor{properties_};
  AppProperty<"KeyboardShortcutSet"> KeyboardShortcutSet{properties_};
  AppProperty<"KeyboardShortcutDlgRect"> KeyboardShortcutDlgRect{properties_};
  AppProperty<"RemoveFlaggedFrames"> RemoveFlaggedFrames{properties_};
  AppProperty<"LocateClipsApplyToAll"> LocateClipsApplyToAll{properties_};
  AppProperty<"ScriptImportWrnApplyToAll"> ScriptImportWrnApplyToAll{properties_};
  AppProperty<"SchemaImportExportWrnApplyToAll"> SchemaImportExportWrnApplyToAll{properties_};
  AppProperty<"MultiCamera"> MultiCamera{properties_};
  AppProperty<"ImportCameraLabel"> ImportCameraLabel{properties_};
  AppProperty<"CameraOffsetString"> CameraOffsetString{properties_};
  AppProperty<"SchemaExportDefaultFolder"> SchemaExportDefaultFolder{properties_};
  AppProperty<"DefaultShotSize"> DefaultShotSize{properties_};
  AppProperty<"PlaceholdersUnspecified"> PlaceholdersUnspecified{properties_};
  AppProperty<"PlaceholdersExtremeCU"> PlaceholdersExtremeCU{properties_};
  AppProperty<"PlaceholdersMediumCU"> PlaceholdersMediumCU{properties_};
  AppProperty<"PlaceholdersCU"> PlaceholdersCU{properties_};
  AppProperty<"PlaceholdersExtremeWide"> PlaceholdersExtremeWide{properties_};
  AppProperty<"PlaceholdersWide"> PlaceholdersWide{properties_};
  AppProperty<"PlaceholdersMedium"> PlaceholdersMedium{properties_};
  AppProperty<"PlaceholdersMediumWide"> PlaceholdersMediumWide{properties_};
  AppProperty<"Pellnote1"> Pellnote1{properties_};
  AppProperty<"Pellnote2"> Pellnote2{properties_};
  AppProperty<"Pellnote3"> Pellnote3{properties_};
  AppProperty<"Pellnote4"> Pellnote4{properties_};
  AppProperty<"Pellnote5"> Pellnote5{properties_};
  AppProperty<"Pellnote6"> Pellnote6{properties_};
  AppProperty<"Pellnote7"> Pellnote7{properties_};
  AppProperty<"Pellnote8"> Pellnote8{properties_};
  AppProperty<"Pellnote9"> Pellnote9{properties_};
  AppProperty<"MediaBrowserSavedDirectory"> MediaBrowserSavedDirectory{properties_};
  AppProperty<"MediaBrowserProjectFilter"> MediaBrowserProjectFilter{properties_};
  AppProperty<"Use24HourClock"> Use24HourClock{properties_};

  // Working property sets without a key, never bound: the first holds a
  // project of the previous format while it is converted, the third the
  // clip a recording starts.
  qd::property::ChildSetProperty workingSet1{qd::property::kNoAtom};
  qd::property::ChildSetProperty workingSet2{qd::property::kNoAtom};
  qd::property::ChildSetProperty workingSet3{qd::property::kNoAtom};

  // The duration of one frame of the application's frame rate, in ticks
  // (NTSC until a clip sets another).
  std::int64_t appTicksPerFrame = 0;
  std::int64_t appTicksPerFrame2 = 0;
  // Why the running recording is to stop, should the program end during it.
  std::uint32_t recordingStopReason = 0;

 private:
  appProps::CAppProps* preferences_ = nullptr;
  std::u16string projectFolder_;
  std::u16string grabbedStillsFolderName_;
  std::string uiLocale_;
  void* usageLogHandle_ = nullptr;
  std::shared_ptr<void> pellnoteCreator_;
  MetadataEditor_TabPanel* metadataEditorPanel_ = nullptr;
  SchemaImportLists schemaImport_;
  bool projectOpen_ = false;
  bool appInitialized_ = false;
  std::atomic<bool> projectUnloading_{false};
  std::u16string projectGuid_;
  std::u16string projectBaseName_;
  std::u16string director_, directorOfPhotography_, client_, copyright_;
  std::int32_t clipCount_ = 0;
  std::vector<std::unique_ptr<CClipBin>> bins_;
  // Bins whose clips the project cache is still reading: media are looked
  // for once all of them are in, so that each missing clip is asked for once.
  std::size_t clipEnumerationsPending_ = 0;
  // Takes recovered by the load that runs (see RecoverTake).
  std::vector<CClipInfoPtr> recoveredTakes_;
  CClipBin* projectBin_ = nullptr;
  std::int32_t clipAddCounter_ = 0;
  std::int32_t metadataSaves_ = 0;
  // The subproject being written: its cache (on a temporary file beside the
  // chosen one), the clips handed to it and not yet inserted, how many were
  // handed over and how many are in.
  std::unique_ptr<ProjectCache> subprojectCache_;
  std::u16string subprojectPath_;
  std::u16string subprojectTemporary_;
  std::vector<CClipInfoPtr> subprojectPending_;
  std::int32_t subprojectExpected_ = 0;
  std::int32_t subprojectDone_ = 0;
  bool workspaceTerminating_ = false;
  bool screenSaverOff_ = false;
  bool scriptLayerEnabled_ = false;
  bool frameworkStarted_ = false;
  bool scriptParserExists_ = false;
  bool badPreferencesMoved_ = false;
  bool preferencesBound_ = false;

  // The device-settings conversation under way (none: empty). Its answer
  // comes back on the UI thread; an application that goes first lets go of
  // it, so a late answer finds no application and changes nothing.
  struct DeviceSettingsRun;
  class DeviceSettingsRunHolder {
   public:
    ~DeviceSettingsRunHolder();
    std::shared_ptr<DeviceSettingsRun> run;
  };
  void FinishDeviceSettings(DeviceSettingsRun& run);
  DeviceSettingsRunHolder deviceSettings_;
};

}  // namespace kelvra::ui
