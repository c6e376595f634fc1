/*
 * Lets the Field Monitor tests run without the real application: it loads fresh preferences, reads
 * and writes their keys, and stands in for the crossbar and the application behind the monitor. A
 * test creates Preferences and a RecordingLink first, then the view or panel, which finds the link
 * through FieldMonitorLink. The link answers from public fields that the test sets and notes
 * requests in its logs. Some requests change those fields too, so later answers agree with them.
 * It owns the video window and deletes it when it is replaced or when the link goes.
 */
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Source/UI/CAppProps.h"
#include "Source/UI/FieldMonitor/FieldMonitorLink.h"
#include "com/Result.h"
#include "framework/property/Atom.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/windows/VideoWindow.h"
#include "testing/TempFiles.h"
#include "yului/utility/ResourceManager.h"

namespace fieldmonitortest {

// Fresh preferences (no file) for one test, gone with it.
struct Preferences {
  // A file left at this path would bring old keys into the test, so it is removed before loading.
  Preferences() {
    const std::string path = kelvra::testkit::TempPath("AppPropsKelv.xml");
    std::remove(path.c_str());
    const std::u16string path16(path.begin(), path.end());
    kelvra::appProps::CAppProps::Get()->Load(path16.c_str());
  }
  // Ends the shared object, so property sets obtained through Application or Analyzer must not be
  // used after this.
  ~Preferences() { kelvra::appProps::CAppProps::Destroy(); }
  qd::property::IPropertySet* Application() const {
    return kelvra::appProps::CAppProps::Get()->application.Get();
  }
  qd::property::IPropertySet* Analyzer() const { return kelvra::appProps::CAppProps::Get()->analyzer.Get(); }
};

// Writes a key as another view would: through a handle of its own, which
// publishes the value to every other listener of the set.
template <class T>
void Write(qd::property::IPropertySet* set, const char* key, T value) {
  // The type of the value picks the type the key is stored with: 1u is written as UInt32 and a
  // std::int32_t as Int32. Types without a branch of their own are cast to UInt32.
  if constexpr (std::is_same_v<T, float>) {
    qd::property::Property<float, qd::property::kTypeFloat32> handle(QDGetAtom(key), value, set);
    handle = value;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    qd::property::Property<std::int32_t, qd::property::kTypeInt32> handle(QDGetAtom(key), value, set);
    handle = value;
  } else {
    qd::property::Property<std::uint32_t, qd::property::kTypeUInt32> handle(QDGetAtom(key), value, set);
    handle = static_cast<std::uint32_t>(value);
  }
}

// T has to be the type the key is kept in: FileFormatDV is read as std::int32_t, VisibleLines as
// std::uint32_t. Zero is the default given to the handle.
template <class T>
T Read(qd::property::IPropertySet* set, const char* key) {
  if constexpr (std::is_same_v<T, float>) {
    return qd::property::Property<float, qd::property::kTypeFloat32>(QDGetAtom(key), 0.0f, set).Get();
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return qd::property::Property<std::int32_t, qd::property::kTypeInt32>(QDGetAtom(key), 0, set).Get();
  } else {
    return qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>(QDGetAtom(key), 0u, set).Get();
  }
}

// A crossbar and application that record what the monitor asks of them.
// The video windows it makes are real ones, so tests read back what the
// view did to the effect, the guides and the view port.
class RecordingLink : public kelvra::ui::FieldMonitorLink {
 public:
  RecordingLink() { SetForTesting(this); }
  // The window is closed while the link is still registered, and only then is the link withdrawn.
  ~RecordingLink() override {
    Drop();
    SetForTesting(nullptr);
  }

  // The old window goes before a new one is made, so there is at most one. The caller gets a
  // borrowed pointer that is good until the next call or the end of the link; a null parent just
  // removes the window.
  kelvra::mezzanine::VideoWindow* RecreateVideoWindow(void* parent) override {
    calls.push_back(parent != nullptr ? "RecreateVideoWindow" : "RecreateVideoWindow(none)");
    Drop();
    if (parent == nullptr) return nullptr;
    // What makeWindow returns must come from new, because Drop deletes it.
    window = makeWindow ? makeWindow() : new kelvra::mezzanine::VideoWindow(true);
    window->Create(parent, 0, 0, 720, 400, false);
    return window;
  }
  bool HasVideoWindow() override { return window != nullptr; }
  const void* GetVideoWindowParent() override {
    return window != nullptr && window->GetWidget() != nullptr ? window->GetWidget()->parentWidget()
                                                               : nullptr;
  }
  // The numbers are filled in even when there is no format, so the caller has to go by the return
  // value.
  bool GetVideoFormat(float f[3]) override {
    f[0] = format[0], f[1] = format[1], f[2] = format[2];
    return haveFormat;
  }
  std::int32_t GetCurrentInput() override { return input; }
  void SetVideoStreamOption(std::int32_t lines) override {
    calls.push_back("SetVideoStreamOption " + std::to_string(lines));
  }
  void ShareGrabbedFrame() override { calls.push_back("ShareGrabbedFrame"); }
  void ClearGrabbedFrame() override { calls.push_back("ClearGrabbedFrame"); }
  void RefreshPausedFrame() override { calls.push_back("RefreshPausedFrame"); }
  // Remembers one earlier input for RestorePreviousSource: from the device it goes to the still
  // input and back to the device.
  void ShowColorBarSource() override {
    calls.push_back("ShowColorBarSource");
    previousInput = input;
    input = kInputStill;
  }
  void RestorePreviousSource() override {
    calls.push_back("RestorePreviousSource");
    input = previousInput;
  }
  std::int32_t GetCurrentDeviceKind() override { return deviceKind; }
  std::int32_t GetCurrentDeviceId() override { return deviceId; }
  std::vector<Device> GetPresentDevices() override { return devices; }
  void SelectDevice(std::int32_t id) override {
    calls.push_back("SelectDevice " + std::to_string(id));
    deviceId = id;
  }
  // Changes the input as well as noting the call, so menus and command states asked for afterwards
  // see the new source.
  void SelectInput(std::int32_t to) override {
    calls.push_back("SelectInput " + std::to_string(to));
    input = to;
  }
  // A refused grab is noted in calls but its callback is dropped. An accepted one is kept in
  // grabs, where the test runs the callback when it wants the grab to finish.
  std::int32_t GrabFrame(const std::u16string& path, std::int32_t format, GrabDone done) override {
    calls.push_back("GrabFrame " + std::to_string(format));
    if (!grabAccepted) return com::E_FAIL;
    grabs.push_back({path, std::move(done)});
    return 0;
  }
  std::u16string GetProjectFolder() override { return projectFolder; }
  std::u16string GetProjectName() override { return projectName; }
  bool GetPlayingClipName(std::u16string* name) override {
    *name = playingClip;
    return !playingClip.empty();
  }
  void PostStatusMessage(const std::u16string& text) override { status.push_back(text); }
  // Null makes the panel open without its layout.
  yului::utility::ResourceManager* GetResources() override { return withResources ? &resources : nullptr; }
  MonitoredClip GetMonitoredClip() override { return monitoredClip; }
  void ViewLiveSource() override {
    calls.push_back("ViewLiveSource");
    input = kInputDevice;
  }
  void SeekToMonitoredClip() override { calls.push_back("SeekToMonitoredClip"); }
  void SetRemoveFlaggedFrames(bool on) override {
    calls.push_back(std::string("SetRemoveFlaggedFrames ") + (on ? "1" : "0"));
  }
  void ApplyMPEGDecompressionSettings() override { calls.push_back("ApplyMPEGDecompressionSettings"); }
  void ReloadMonitoredClip() override { calls.push_back("ReloadMonitoredClip"); }
  void RunDialog(Dialog dialog) override {
    calls.push_back("RunDialog " + std::to_string(static_cast<int>(dialog)));
  }
  void AddUIListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* l) override { listeners.push_back(l); }
  void RemoveUIListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* l) override {
    // Removes each entry equal to l, so a double registration can be seen only before the removal.
    std::erase(listeners, l);
  }
  void LogUsageEvent(const char* category, const char* action, const char* label) override {
    usage.push_back(std::string(category) + "|" + action + "|" + label);
  }
  bool ShowMonitoredClipPosition() override {
    calls.push_back("ShowMonitoredClipPosition");
    return haveMonitoredClip;
  }
  // The clip list is searched first; after that a non-empty monitoredClipName answers for whatever
  // path was asked. On false the name is left untouched.
  bool GetClipName(const std::u16string& path, std::u16string* name) override {
    for (const auto& [p, n] : clips)
      if (p == path) {
        *name = n;
        return true;
      }
    if (!monitoredClipName.empty()) {
      *name = monitoredClipName;
      return true;
    }
    return false;
  }

  // Closes before deleting and clears the pointer, so calling it again does nothing.
  void Drop() {
    if (window == nullptr) return;
    window->Close(true);
    delete window;
    window = nullptr;
  }

  kelvra::mezzanine::VideoWindow* window = nullptr;
  std::function<kelvra::mezzanine::VideoWindow*()> makeWindow;
  // Requests in the order they came, with their arguments as text. Tests compare whole lists, so
  // they clear it before the step they look at.
  std::vector<std::string> calls;
  std::vector<std::string> usage;
  std::vector<kelvra::mezzanine::Crossbar::CrossbarUIListener*> listeners;
  bool haveFormat = true;
  // Width, lines and aspect, in the order GetVideoFormat hands them out.
  float format[3] = {1920, 1080, 16.0f / 9};
  std::int32_t input = kInputDevice;
  std::int32_t previousInput = kInputNone;
  bool haveMonitoredClip = false;
  std::int32_t deviceKind = 2;
  std::int32_t deviceId = -1;
  std::vector<Device> devices;
  MonitoredClip monitoredClip;
  bool withResources = true;
  bool grabAccepted = true;
  // One accepted grab, waiting for the test to call done.
  struct Grab {
    std::u16string path;
    GrabDone done;
  };
  std::vector<Grab> grabs;
  std::u16string projectFolder, projectName, playingClip;
  std::vector<std::u16string> status;
  yului::utility::OS_ResourceManager resources;
  std::vector<std::pair<std::u16string, std::u16string>> clips;
  std::u16string monitoredClipName;
};

}  // namespace fieldmonitortest
