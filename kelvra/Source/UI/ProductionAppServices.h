/*
 * Declares the AppServices implementation that the running program uses, so that code written
 * against the interface can reach startup, shutdown, project and media work without naming what
 * performs it. The declarations run in rough life order: calls that bring services up, calls that
 * take them down again, operations on the open project, then work on sources, devices, the
 * recorder and analysis. Many startup calls have a counterpart further down that takes the same
 * arguments or none. Apart from the audio mute flag the class declares no data of its own.
 */
#pragma once

#include "Source/UI/AppServices.h"

namespace kelvra::ui {

// The services of the running program. A service that does not exist yet
// (the crash reporter, the help client, the usage-data
// programme, the metadata views, the media browser providers, the still
// images, the screenplay parser, the script layer)
// is a call that does nothing; its owner fills it in here when it is built.
class ProductionAppServices : public AppServices {
 public:
  std::u16string PackageDir() override;
  void CrossbarGetInstance() override;
  void CVMInitialize(int applicationType, const std::u16string& name, const std::u16string& version,
                     bool flag) override;

  void VostrelFaultpostInitialize() override;
  void StartFramework() override;
  void InitDispatch() override;
  void RegisterQDPropertySetCOMFactory() override;
  void RegisterQDPropertySetCastCOMFactory() override;
  void RegisterQDPropertyLockCOMFactory() override;
  void RegisterQDXMLCOMFactory() override;
  void RegisterImageIOClasses() override;
  qd::property::IPropertySet* QDCoCreateInstance() override;
  std::u16string GetDefaultProjectFolder() override;
  std::int64_t GetTicksPerFrame() override;
  std::u16string PrefDir() override;
  void SetHostIdentity(const std::u16string& name, const std::u16string& version,
                       const std::u16string& edition) override;
  bool CrossbarStartup(const CrossbarClients& clients) override;
  void XMPInitialize(const std::string& product) override;
  void LocaleInitialize(const std::string& uiLocale) override;
  void InitializeMetadata() override;
  void ProviderHostInitialize() override;
  void RegisterStaticImages() override;
  bool ScriptParserCreate(qd::ctrl::CallBackDelayer* delayer) override;
  // The receiver is a plain pointer, so the signature hands over no ownership.
  // UserNotificationDestroy takes no argument and cannot be told which receiver is meant.
  std::int32_t UserNotificationStart(UserNotification_MessageReceiver* receiver) override;
  void SetUndoLimit(int limit) override;
  // The framework's own start comes in as a callable, so this class needs no direct tie to it.
  // Both the callable and the method return bool, which leaves room to hand a failed start back to
  // the caller.
  bool FrameworkInitApplication(const std::function<bool()>& frameworkInit) override;
  AudioInputs* GetAudioInputs() override;
  void RegisterASIODevices(AudioInputs* inputs) override;
  void SetMainWindow(QWidget* window) override;
  void AddWaveOutDevices(AudioInputs* inputs) override;
  void SetAudioOutput(const std::u16string& device) override;
  void PrefManagerInitialize(const std::u16string& folder) override;
  bool ScreenSaverOff() override;
  void LoadColorThemes(yului::utility::ResourceManager* resources, float brightness) override;
  // Taking the shared pointer by value lets the callee keep a share in the function object after
  // the caller has let go of its own.
  void InstallApplicationActivationChangedFunction(
      std::shared_ptr<yului::ui::UI_NodeManager::ActivationFunction> function) override;
  void InitializeVostrelHelpClient(const std::string& product, const std::string& uiLocale) override;
  void* StartUsageDataProgramme(const std::string& uiLocale) override;
  // A shared_ptr<void> made from a typed one keeps the right deleter, so a caller can hold and
  // release the object without knowing its type.
  std::shared_ptr<void> CreatePellnoteCreator() override;
  void SetDefaultCursorSupport(bool on) override;
  void TestScriptLayerInitialize() override;
  void IdleMessageBroadcasterCreate() override;
  std::string GetStationName() override;
  // A registration is named by the station string and the listener pointer together.
  // StationRemoveListener takes the same pair, so a caller has to keep both.
  void StationAddListener(const std::string& station, KWB::Listener* listener) override;

  void IdleMessageBroadcasterDestroy() override;
  void TestScriptLayerTerminate() override;
  void ScriptParserDestroy() override;
  void ProjectCacheDestroy() override;
  void MetadataUITerminate() override;
  void StopUsageDataProgramme() override;
  void PrefManagerFinalize() override;
  void UserNotificationDestroy() override;
  void UndoRedoMgrDestroy() override;
  void XMPTerminate() override;
  // Both listeners are plain pointers still owned elsewhere. CrossbarShutdown takes the item
  // listener too, so that object has to outlive both calls.
  void RemoveCrossbarListeners(mezzanine::Crossbar::CrossbarUIListener* uiListener,
                               qd::ctrl::ControllerItem::ItemListener* itemListener) override;
  void CrossbarShutdown(qd::ctrl::ControllerItem::ItemListener* itemListener) override;
  void UnregisterFunctions() override;
  void ScreenSaverOn() override;
  void ProviderHostShutdown() override;
  void UnregisterStaticImages() override;
  // Mirrors FrameworkInitApplication, but neither the callable nor the method has a result, so a
  // caller cannot learn of a failure here.
  void FrameworkTerminateApplication(const std::function<void()>& frameworkTerminate) override;
  void StationRemoveListener(const std::string& station, KWB::Listener* listener) override;

  void RefreshCaptureDevice() override;

  // The project operations of the application object.
  bool NewProjectWithDialog() override;
  bool OpenProjectWithDialog() override;
  bool OpenProject(const std::u16string& path) override;
  int SubprojectSavesInProgress() override;
  void ExportSubproject() override;
  void ExportShotList(bool selectedOnly) override;
  void ImportScriptFile(const std::u16string& path) override;
  void ClearClipSelection() override;
  void StartClipAnalysis() override;
  void StopClipAnalysis() override;
  bool HasClipListPanel() override;
  int CountSelectedClips(bool editableOnly) override;
  bool SelectionHasMedia(bool testMedia) override;
  bool SelectionHasTimestampedPlaceholder() override;
  // The list comes back by value, so a later change of selection does not alter a list the caller
  // already holds. Its pointers still refer to the clips themselves, not to copies of them.
  std::vector<CClipInfoPtr> GetSelectedClips() override;
  // The table is written through the reference, a vector of lines each holding its cells, which is
  // the same shape ClipList_TabPanel::BuildExportTable fills.
  void GetExportRows(std::vector<std::vector<std::u16string>>& rows, bool selectedOnly) override;
  void SaveClipsOnDeactivate() override;

  bool IsLiveSourceActive() override;
  bool IsPlayerSourceActive() override;
  bool HasActiveSource() override;
  std::int32_t GetSelectedInput() override;
  bool GetSelectedDeviceName(std::u16string& name) override;
  void AddDeviceKind(std::int32_t kind) override;
  void SelectInput(std::int32_t input) override;
  void AddAudioAnalysisRequest(std::uint32_t bits) override;
  std::int64_t GetAnalysedAudioTime(bool live) override;
  std::uint32_t GetAudioPeakEntryAt(bool live, std::int64_t time) override;
  void RemoveAudioAnalysisRequest(std::uint32_t bits) override;
  void SetScrubAudio(bool on) override;
  bool HasLiveDeviceItem() override;
  void ReloadPlayerClip() override;
  void SeekPlayer(std::int64_t time) override;
  void ApplyMPEGDecompressionSettings(bool halfResolution, bool skipB, bool skipP, bool firstOnly) override;
  std::int32_t GetLiveDeviceKind() override;
  void SetRemoveFlaggedFrames(bool remove) override;
  std::int32_t ApplyLiveDeviceSettings(std::uint32_t* mask,
                                       trovan::device::DeviceSettings* settings) override;
  // Both callbacks are taken by value and may therefore be kept beyond the call. Whatever they
  // capture has to stay alive until they can no longer run.
  void SynchronizeDeviceSettings(std::function<void(const LiveDeviceCall&)> calls,
                                 std::function<void()> done) override;
  void SetPreRollDisabled(bool disabled) override;
  // The offset is a reference that can be changed, so it can carry the starting value in and the
  // chosen one out.
  void RunCameraOffsetDialog(std::string& offset) override;
  void StartRecorder(const std::u16string& folder, const std::u16string& pattern,
                     std::int32_t format) override;
  void StopRecorder(bool immediately) override;
  void SetRecordingXMP(const std::string& packet) override;
  void AddVideoAnalysisRequest(std::uint32_t bits) override;
  void RemoveVideoAnalysisRequest(std::uint32_t bits) override;
  void AddLiveVideoAnalysisRequest(std::uint32_t bits) override;
  void RemoveLiveVideoAnalysisRequest(std::uint32_t bits) override;
  void PauseMediaBinAnalysis() override;
  void ResumeMediaBinAnalysis() override;
  // Mutes the crossbar's audio output; the setting outlives a change of
  // output device.
  void SetAudioMute(bool mute) override;
  void LoadDevicePlugins() override;
  void SelectLastPresentDevice() override;

 private:
  // Separate from SetAudioMute so that the stored flag can be put onto an output again without a
  // new value being given.
  void ApplyAudioMute();

  // The wanted state, kept here because an output device that is replaced cannot be asked for it.
  // It starts unmuted.
  bool audioMuted_ = false;
};

}  // namespace kelvra::ui
