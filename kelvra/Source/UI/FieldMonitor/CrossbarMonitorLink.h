#pragma once

#include <mutex>
#include <vector>

#include "Source/UI/FieldMonitor/FieldMonitorLink.h"

namespace kelvra::ui {

// The program's field-monitor link. The crossbar's sources are not there
// yet: the link keeps the main video window itself (made inside the view's
// window, gone when the view gives it back), knows no source and so reports
// no format, and the source and device switches do nothing. The
// application's usage log, clips and the settings dialogs are not built
// yet either: events are dropped, there is no monitored clip and the
// dialogs do not open.
//
// The crossbar keeps its UI listeners until it goes, so the link registers
// one relay of its own and hands each notification to the listeners added
// here, under a lock that removal also takes: a listener that has been
// removed hears nothing more, whatever thread sends.
class CrossbarMonitorLink : public FieldMonitorLink {
 public:
  ~CrossbarMonitorLink() override;

  mezzanine::VideoWindow* RecreateVideoWindow(void* parent) override;
  bool GetVideoFormat(float format[3]) override;
  std::int32_t GetCurrentInput() override { return kInputNone; }
  void SetVideoStreamOption(std::int32_t) override {}
  void ShareGrabbedFrame() override {}
  void ClearGrabbedFrame() override {}
  void RefreshPausedFrame() override {}
  void ShowColorBarSource() override {}
  void RestorePreviousSource() override {}
  std::int32_t GetCurrentDeviceKind() override;
  std::int32_t GetCurrentDeviceId() override;
  std::vector<Device> GetPresentDevices() override { return {}; }
  void SelectDevice(std::int32_t) override {}
  void SelectInput(std::int32_t) override {}
  void AddUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) override;
  void RemoveUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) override;
  yului::utility::ResourceManager* GetResources() override;
  void LogUsageEvent(const char*, const char*, const char*) override {}
  bool ShowMonitoredClipPosition() override { return false; }
  bool GetClipName(const std::u16string&, std::u16string*) override { return false; }
  MonitoredClip GetMonitoredClip() override { return {}; }
  void ViewLiveSource() override {}
  void SeekToMonitoredClip() override {}
  void SetRemoveFlaggedFrames(bool) override {}
  void ApplyMPEGDecompressionSettings() override {}
  void ReloadMonitoredClip() override {}
  void RunDialog(Dialog) override {}

 private:
  class Relay;
  void DropWindow();
  mezzanine::VideoWindow* window_ = nullptr;
  Relay* relay_ = nullptr;
  mezzanine::Crossbar* relayCrossbar_ = nullptr;
};

}  // namespace kelvra::ui
