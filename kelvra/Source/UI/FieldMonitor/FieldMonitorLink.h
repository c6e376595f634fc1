#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mezzanine/crossbar/Crossbar.h"

namespace kelvra::mezzanine {
class VideoWindow;
}

namespace yului::utility {
class ResourceManager;
}

namespace kelvra::ui {

// What the field monitor's views ask of the crossbar and of the application
// object: one narrow door, so the views stay the same while the crossbar
// grows and tests can stand in for both. The program's own link
// (CrossbarMonitorLink) forwards to the real ones. UI thread, unless said.
class FieldMonitorLink {
 public:
  // The crossbar's source numbers.
  static constexpr std::int32_t kInputNone = -1;
  static constexpr std::int32_t kInputDevice = 0;
  static constexpr std::int32_t kInputPlayer = 1;
  static constexpr std::int32_t kInputStill = 2;

  virtual ~FieldMonitorLink() = default;

  // ---- the crossbar ----
  // A new main video window inside `parent` (the view's native window, or
  // null to move it out of a view that goes); the crossbar keeps it.
  virtual mezzanine::VideoWindow* RecreateVideoWindow(void* parent) = 0;
  // Whether `window` is still the monitor's window: the crossbar deletes it
  // when it shuts down, which can come before the views go.
  virtual bool IsVideoWindowAlive(const mezzanine::VideoWindow* window) { return window != nullptr; }
  // The native window the crossbar's main window lies in now (null when it
  // lies in none), so a view can tell whether the picture is still its own:
  // a freed window's address may come back for the next one.
  virtual const void* GetVideoWindowParent() = 0;
  // Whether the crossbar is there with a main window (not at the program's
  // end, when it has gone).
  virtual bool HasVideoWindow() = 0;
  // Width, height and display aspect of the active source; false when there
  // is none.
  virtual bool GetVideoFormat(float format[3]) = 0;
  virtual std::int32_t GetCurrentInput() = 0;
  // Whether any source (device, player or still) is active.
  virtual bool HasActiveInput() { return GetCurrentInput() != kInputNone; }
  virtual void SetVideoStreamOption(std::int32_t visibleLines) = 0;
  virtual void ShareGrabbedFrame() = 0;
  virtual void ClearGrabbedFrame() = 0;
  virtual void RefreshPausedFrame() = 0;
  // Colour bars: the still source shows its bar picture and becomes the
  // active source.
  virtual void ShowColorBarSource() = 0;
  // The still source stops and the source before it is selected again.
  virtual void RestorePreviousSource() = 0;
  // The kind code of the current capture device (5 HDV), -1 without one.
  virtual std::int32_t GetCurrentDeviceKind() = 0;
  virtual std::int32_t GetCurrentDeviceId() = 0;
  // The capture devices present now, in the device manager's order, after
  // the crossbar refreshed its device.
  struct Device {
    std::u16string name;
    std::int32_t id = -1;
  };
  virtual std::vector<Device> GetPresentDevices() = 0;
  virtual void SelectDevice(std::int32_t id) = 0;
  // 0 live device, 1 clip player; refused by the crossbar while recording.
  virtual void SelectInput(std::int32_t input) = 0;
  virtual void AddUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) = 0;
  virtual void RemoveUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) = 0;

  // Saves the next frame of the active source at `path` (format code 0 BMP,
  // 1 JPEG, 2 PNG) on a thread of its own and returns at once; negative
  // when nothing will be written. `done` hears on the UI thread whether the
  // file was written.
  using GrabDone = std::function<void(bool written)>;
  virtual std::int32_t GrabFrame(const std::u16string& path, std::int32_t format, GrabDone done) = 0;

  // ---- the application ----
  // The open project's folder and name (empty without a project).
  virtual std::u16string GetProjectFolder() = 0;
  virtual std::u16string GetProjectName() = 0;
  // The name of the clip loaded in the player; false when there is none.
  virtual bool GetPlayingClipName(std::u16string* name) = 0;
  // A message on the status line for five seconds, in place of any still
  // waiting.
  virtual void PostStatusMessage(const std::u16string& text) = 0;
  // The program's layouts and pictures; null without them.
  virtual yului::utility::ResourceManager* GetResources() = 0;
  virtual void LogUsageEvent(const char* category, const char* action, const char* label) = 0;
  // After colour bars with the player active: the monitored clip's stored
  // position is shown again. False when there is no monitored clip.
  virtual bool ShowMonitoredClipPosition() = 0;
  // The clip being recorded, else the clip in the player.
  struct MonitoredClip {
    bool exists = false;
    std::u16string name;
    bool canPlay = false;
  };
  virtual MonitoredClip GetMonitoredClip() = 0;
  // Whether the clip in the player is the Media Browser's preview clip (a
  // browsed file outside the project). The program has no Media Browser yet.
  virtual bool IsPlayingPreviewClip() { return false; }
  // The player's frame becomes the playing clip's poster frame (through
  // the Project panel, when the clip is its current row).
  virtual void SetPosterFrameFromPlayer() {}
  // The crossbar to the live device; the application reports a missing
  // video input on the status line.
  virtual void ViewLiveSource() = 0;
  // The player shows the monitored clip at its stored position.
  virtual void SeekToMonitoredClip() = 0;
  // The recorder's flagged-frames option (forced off unless the device can
  // flag frames).
  virtual void SetRemoveFlaggedFrames(bool on) = 0;
  // The HDV live-decoding options applied again (first video control).
  virtual void ApplyMPEGDecompressionSettings() = 0;
  // Opening the Field Monitor tab makes the monitored clip current again and
  // reloads it into the player.
  virtual void ReloadMonitoredClip() = 0;
  // The monitor's settings dialogs, run modally.
  enum class Dialog { kZebra, kMonitorSettings, kHDVLiveMonitoring };
  virtual void RunDialog(Dialog dialog) = 0;
  // The name shown for the clip at `mediaPath` (else the monitored clip's);
  // false when there is neither.
  virtual bool GetClipName(const std::u16string& mediaPath, std::u16string* name) = 0;

  // The process's link: the one set for tests, else the program's.
  static FieldMonitorLink& Get();
  // Null gives the program's link back.
  static void SetForTesting(FieldMonitorLink* link);
};

}  // namespace kelvra::ui
