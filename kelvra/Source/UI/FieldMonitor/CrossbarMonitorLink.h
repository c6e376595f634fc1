#pragma once

#include "Source/UI/FieldMonitor/FieldMonitorLink.h"

namespace kelvra::ui {

// The program's field-monitor link: the process's crossbar and the
// application object. The monitored clip is the clip loaded in the player;
// the settings dialogs are not built yet and do not open.
class CrossbarMonitorLink : public FieldMonitorLink {
 public:
  mezzanine::VideoWindow* RecreateVideoWindow(void* parent) override;
  bool IsVideoWindowAlive(const mezzanine::VideoWindow* window) override;
  const void* GetVideoWindowParent() override;
  bool HasVideoWindow() override;
  bool GetVideoFormat(float format[3]) override;
  std::int32_t GetCurrentInput() override;
  bool HasActiveInput() override;
  void SetVideoStreamOption(std::int32_t visibleLines) override;
  void ShareGrabbedFrame() override;
  void ClearGrabbedFrame() override;
  void RefreshPausedFrame() override;
  void ShowColorBarSource() override;
  void RestorePreviousSource() override;
  std::int32_t GetCurrentDeviceKind() override;
  std::int32_t GetCurrentDeviceId() override;
  std::vector<Device> GetPresentDevices() override;
  void SelectDevice(std::int32_t id) override;
  void SelectInput(std::int32_t input) override;
  void AddUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) override;
  void RemoveUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) override;
  std::int32_t GrabFrame(const std::u16string& path, std::int32_t format, GrabDone done) override;

  yului::utility::ResourceManager* GetResources() override;
  std::u16string GetProjectFolder() override;
  std::u16string GetProjectName() override;
  bool GetPlayingClipName(std::u16string* name) override;
  void PostStatusMessage(const std::u16string& text) override;
  void LogUsageEvent(const char* category, const char* action, const char* label) override;
  bool ShowMonitoredClipPosition() override;
  bool GetClipName(const std::u16string& mediaPath, std::u16string* name) override;
  MonitoredClip GetMonitoredClip() override;
  void ViewLiveSource() override;
  void SetPosterFrameFromPlayer() override;
  void SeekToMonitoredClip() override;
  void SetRemoveFlaggedFrames(bool on) override;
  void ApplyMPEGDecompressionSettings() override;
  void ReloadMonitoredClip() override;
  // Runs the dialog modally over the main window.
  void RunDialog(Dialog dialog) override;
};

}  // namespace kelvra::ui
