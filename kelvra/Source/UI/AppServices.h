#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KWBMessaging/Station.h"
#include "framework/property/IPropertySet.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "model/CClipInfo.h"
#include "yului/ui/UI_NodeManager.h"
#include "yului/utility/ResourceManager.h"

class QWidget;

namespace qd::ctrl {
class CallBackDelayer;
}

namespace qd::ctrl {
struct MediaInfo;
}

namespace kelvra::ui {

class UserNotification_MessageReceiver;

// The crossbar's list of audio devices, which the audio drivers fill.
struct AudioInputs;

// What the application hands the crossbar when it starts it: its property
// sets and listeners.
struct CrossbarClients {
  qd::property::IPropertySet* settings = nullptr;
  qd::property::IPropertySet* analysisSettings = nullptr;
  qd::ctrl::ControllerItem::ItemListener* itemListener = nullptr;
  qd::ctrl::AudioStreamAnalyzer::AudioStreamAnalyzerListener* audioListener = nullptr;
  qd::ctrl::VideoStreamAnalyzer::VideoStreamAnalyzerListener* videoListener = nullptr;
  mezzanine::Crossbar::CrossbarUIListener* uiListener = nullptr;
  qd::ctrl::RecorderListener* recorderListener = nullptr;
};

// Every call the application object makes of a service outside itself while
// it is built, starts and stops, each under the name its owner gives it, in
// the order of the start-up and shut-down steps. ProductionAppServices
// forwards each to the real service (or does nothing while that service does
// not exist); tests watch the calls through the observer.
class AppServices {
 public:
  virtual ~AppServices();

  // `observer` hears the name of every call, in order (null: nobody).
  void SetObserver(std::function<void(std::string_view call)> observer) { observer_ = std::move(observer); }

  // --- while the application object is built
  // The folder of the running program (where "TestScriptToken.txt" is looked for).
  virtual std::u16string PackageDir() = 0;
  // The process-wide crossbar, made on first use.
  virtual void CrossbarGetInstance() = 0;
  // The plug-in module library learns the host: type 9, name, version.
  virtual void CVMInitialize(int applicationType, const std::u16string& name, const std::u16string& version,
                             bool flag) = 0;

  // --- start-up, by step
  virtual void VostrelFaultpostInitialize() = 0;                 // 1
  virtual void StartFramework() = 0;                             // 2
  virtual void InitDispatch() = 0;                               // 3
  virtual void RegisterQDPropertySetCOMFactory() = 0;            // 4
  virtual void RegisterQDPropertySetCastCOMFactory() = 0;        // 4
  virtual void RegisterQDPropertyLockCOMFactory() = 0;           // 4
  virtual void RegisterQDXMLCOMFactory() = 0;                    // 4
  virtual void RegisterImageIOClasses() = 0;                     // 4, the still-image codecs
  virtual qd::property::IPropertySet* QDCoCreateInstance() = 0;  // 5: a new empty property set
  virtual std::u16string GetDefaultProjectFolder() = 0;          // 6
  virtual std::int64_t GetTicksPerFrame() = 0;                   // 6: of NTSC video
  virtual std::u16string PrefDir() = 0;                          // 7, and shut-down 11
  virtual void SetHostIdentity(const std::u16string& name, const std::u16string& version,
                               const std::u16string& edition) = 0;  // 10
  // 11: the crossbar's start with the application's settings and listeners;
  // false when it failed.
  virtual bool CrossbarStartup(const CrossbarClients& clients) = 0;
  virtual void XMPInitialize(const std::string& product) = 0;               // 12
  virtual void LocaleInitialize(const std::string& uiLocale) = 0;           // 13
  virtual void InitializeMetadata() = 0;                                    // 14
  virtual void ProviderHostInitialize() = 0;                                // 15
  virtual void RegisterStaticImages() = 0;                                  // 16
  virtual bool ScriptParserCreate(qd::ctrl::CallBackDelayer* delayer) = 0;  // 17: true when it exists
  virtual std::int32_t UserNotificationStart(UserNotification_MessageReceiver* receiver) = 0;  // 18
  virtual void SetUndoLimit(int limit) = 0;                                                    // 19
  // 21: the framework's own start-up (`frameworkInit`), whose result counts.
  virtual bool FrameworkInitApplication(const std::function<bool()>& frameworkInit) = 0;
  virtual AudioInputs* GetAudioInputs() = 0;                             // 23, 24
  virtual void RegisterASIODevices(AudioInputs* inputs) = 0;             // 23
  virtual void SetMainWindow(QWidget* window) = 0;                       // 24
  virtual void AddWaveOutDevices(AudioInputs* inputs) = 0;               // 24
  virtual void SetAudioOutput(const std::u16string& device) = 0;         // 25
  virtual void PrefManagerInitialize(const std::u16string& folder) = 0;  // 27
  // 30: keeps the screen saver off; true when it did.
  virtual bool ScreenSaverOff() = 0;
  // 32: the colour themes from the program's resources, at `brightness`.
  virtual void LoadColorThemes(yului::utility::ResourceManager* resources, float brightness) = 0;
  virtual void InstallApplicationActivationChangedFunction(
      std::shared_ptr<yului::ui::UI_NodeManager::ActivationFunction> function) = 0;  // 33
  virtual void InitializeVostrelHelpClient(const std::string& product,
                                           const std::string& uiLocale) = 0;  // 35
  // 35: the usage-data programme; its log handle, or null when it does not run.
  virtual void* StartUsageDataProgramme(const std::string& uiLocale) = 0;
  // 37: the preset-comment command handler, which the application holds.
  virtual std::shared_ptr<void> CreatePellnoteCreator() = 0;
  virtual void SetDefaultCursorSupport(bool on) = 0;  // 38
  virtual void TestScriptLayerInitialize() = 0;       // 39
  virtual void IdleMessageBroadcasterCreate() = 0;    // 39
  virtual std::string GetStationName() = 0;           // 40, and shut-down 20: the media bin's station
  virtual void StationAddListener(const std::string& station, KWB::Listener* listener) = 0;  // 40

  // --- shut-down, by step
  virtual void IdleMessageBroadcasterDestroy() = 0;  // 2
  virtual void TestScriptLayerTerminate() = 0;       // 2
  virtual void ScriptParserDestroy() = 0;            // 5
  virtual void ProjectCacheDestroy() = 0;            // 7
  virtual void MetadataUITerminate() = 0;            // 8
  virtual void StopUsageDataProgramme() = 0;         // 9
  virtual void PrefManagerFinalize() = 0;            // 10
  virtual void UserNotificationDestroy() = 0;        // 13
  virtual void UndoRedoMgrDestroy() = 0;             // 13
  virtual void XMPTerminate() = 0;                   // 14
  virtual void RemoveCrossbarListeners(mezzanine::Crossbar::CrossbarUIListener* uiListener,
                                       qd::ctrl::ControllerItem::ItemListener* itemListener) = 0;  // 15
  // Shuts the crossbar down and destroys it.
  virtual void CrossbarShutdown(qd::ctrl::ControllerItem::ItemListener* itemListener) = 0;  // 15
  virtual void UnregisterFunctions() = 0;                                                   // 16
  virtual void ScreenSaverOn() = 0;                                                         // 17
  virtual void ProviderHostShutdown() = 0;                                                  // 18
  virtual void UnregisterStaticImages() = 0;                                                // 18
  // 19: the framework's own shut-down (`frameworkTerminate`).
  virtual void FrameworkTerminateApplication(const std::function<void()>& frameworkTerminate) = 0;
  virtual void StationRemoveListener(const std::string& station, KWB::Listener* listener) = 0;  // 20

  // --- while running
  // A capture device arrived or left: the crossbar looks again.
  virtual void RefreshCaptureDevice() = 0;

  // --- while running: what the menus, commands and events ask of services
  // that are not built yet. Each default notes the call and does nothing (a
  // query answers as if nothing were there); the owner overrides it in
  // ProductionAppServices when it is built, tests override it in fakes.
  // Project operations.
  virtual bool NewProjectWithDialog();
  virtual bool OpenProjectWithDialog();
  virtual bool OpenProject(const std::u16string& path);
  virtual int SubprojectSavesInProgress();
  virtual void ExportSubproject();
  virtual void ExportShotList(bool selectedOnly);
  // Shot-list services.
  virtual void ImportScriptFile(const std::u16string& path);
  virtual void TimestampPlaceholders();
  virtual void ClearTimestamps();
  virtual void StartClipAnalysis();
  virtual void StopClipAnalysis();
  // HDV live decoding: half resolution, B frames and P frames skipped, on
  // the first video control only or on both.
  virtual void ApplyMPEGDecompressionSettings(bool halfResolution, bool skipB, bool skipP, bool firstOnly);
  virtual void SyncMPEGDecompressionSettings();
  virtual void SetRemoveFlaggedFrames(bool remove);
  virtual void ClearClipSelection();
  virtual std::uint32_t GetClipAddCounter();
  // The Project panel: whether it exists, its selection.
  virtual bool HasClipListPanel();
  virtual int CountSelectedClips(bool countPlaceholders);
  virtual bool SelectionHasMedia(bool testMedia);
  virtual bool SelectionHasTimestampedPlaceholder();
  virtual void LinkSelectedMedia();
  // The Project panel's rows for a shot list: its column titles first, then
  // the selected rows or the rows it shows (nothing without the panel).
  virtual void GetExportRows(std::vector<std::vector<std::u16string>>& rows, bool selectedOnly);
  // The clips selected in the Project panel, in the panel's order.
  virtual std::vector<CClipInfoPtr> GetSelectedClips();
  // Settings dialogs: the camera's date and time offset ("00:00:00").
  virtual void RunCameraOffsetDialog(std::string& offset);
  // The crossbar.
  virtual bool IsLiveSourceActive();
  virtual bool IsPlayerSourceActive();
  // The clip player loads its clip's file again; it shows the frame at `time`.
  virtual void ReloadPlayerClip();
  virtual void SeekPlayer(std::int64_t time);
  virtual bool HasActiveSource();
  virtual std::int32_t GetSelectedInput();
  virtual bool GetSelectedDeviceName(std::u16string& name);
  virtual void SetAudioMute(bool mute);
  virtual void AddDeviceKind(std::int32_t kind);
  virtual void SelectInput(std::int32_t input);
  virtual void AddAudioAnalysisRequest(std::uint32_t bits);
  virtual void RemoveAudioAnalysisRequest(std::uint32_t bits);
  // The audio peak analysis of the live device (`live`) or of the media
  // bin's file analysis: the time it has reached (ticks from the recording's
  // or the file's start; 0 without an analyzer) and the peak entry at a time
  // (maximum and minimum of channel 1, then of channel 2, one signed byte
  // each from the lowest).
  virtual std::int64_t GetAnalysedAudioTime(bool live);
  virtual std::uint32_t GetAudioPeakEntryAt(bool live, std::int64_t time);
  virtual void SetScrubAudio(bool on);
  // The live device's recorder. Whether a capture device is open (the live
  // device control holds an item), its kind code (5 HDV, -1 without one),
  // the pre-roll switch, and the recorder itself: started into `folder`
  // with the file-name pattern in `format`, stopped (at once, or after the
  // frames it holds), and given the XMP packet of the file it writes.
  virtual bool HasLiveDeviceItem();
  virtual std::int32_t GetLiveDeviceKind();
  virtual void SetPreRollDisabled(bool disabled);
  virtual void StartRecorder(const std::u16string& folder, const std::u16string& pattern,
                             std::int32_t format);
  virtual void StopRecorder(bool immediately);
  virtual void SetRecordingXMP(const std::string& packet);
  virtual void AddVideoAnalysisRequest(std::uint32_t bits);
  virtual void RemoveVideoAnalysisRequest(std::uint32_t bits);
  // The live camera's video analyzer alone (the player's is left as it is).
  virtual void AddLiveVideoAnalysisRequest(std::uint32_t bits);
  virtual void RemoveLiveVideoAnalysisRequest(std::uint32_t bits);
  // The media bin's background analysis held while a recording runs.
  virtual void PauseMediaBinAnalysis();
  virtual void ResumeMediaBinAnalysis();
  // The capture plug-ins load (once; a later call does nothing).
  virtual void LoadDevicePlugins();
  // The last camera of an enabled kind that is present opens (nothing when
  // it is open already).
  virtual void SelectLastPresentDevice();
  // Clips of the project: found by media path or by the crossbar's analysis
  // context; what the clip model does not do itself yet.
  virtual CClipInfoPtr FindClipByPath(const std::u16string& path);
  virtual CClipInfoPtr FindClipForAnalysis(void* context);
  virtual void PostClipChanged(CClipInfo& clip);
  // The clip selected in the Project panel, whether exactly one row is
  // selected, and clearing it.
  virtual CClipInfoPtr GetSelectedClip();
  virtual bool IsSingleRowSelected();
  virtual void DeselectAllRows();
  // Hands a settings record to the live device, which fills in what it
  // chose (E_FAIL without a device).
  virtual std::int32_t ApplyLiveDeviceSettings(std::uint32_t* mask, trovan::device::DeviceSettings* settings);
  // A conversation with the live device's settings calls: `calls` gets the
  // device's own settings call, and `done` runs on the UI thread once it is
  // over. The running program talks to the device on a worker thread, so a
  // device slow to answer does not hold the UI; these defaults run both at
  // once through ApplyLiveDeviceSettings.
  using LiveDeviceCall =
      std::function<std::int32_t(std::uint32_t* mask, trovan::device::DeviceSettings* settings)>;
  virtual void SynchronizeDeviceSettings(std::function<void(const LiveDeviceCall&)> calls,
                                         std::function<void()> done);
  // The free bytes of the volume that holds `path`; `ok` false when they
  // cannot be read.
  virtual std::uint64_t FreeDiskSpace(const std::u16string& path, bool* ok);
  // The clips of the open project when the program comes to the front
  // (their media files looked at again) and when it goes to the back (the
  // changed ones saved).
  virtual void SaveClipsOnDeactivate();

 protected:
  void Note(std::string_view call) {
    if (observer_) observer_(call);
  }

 private:
  std::function<void(std::string_view)> observer_;
};

}  // namespace kelvra::ui
