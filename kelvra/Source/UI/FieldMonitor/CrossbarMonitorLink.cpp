/*
 * Forwards the field monitor views' requests to the crossbar and the application object, both
 * looked up on each call, so the link keeps no state of its own. Window queries and listener
 * removal go through Crossbar::Peek and accept that the crossbar may be gone, while the operations
 * on sources and devices go through Bar(). Without an application object, the clip and project
 * queries return empty or false and the commands do nothing. FieldMonitorLink::Get is defined here
 * too and hands out either the link set for tests or one static instance of this class.
 */
#include "Source/UI/FieldMonitor/CrossbarMonitorLink.h"

#include <QWidget>

#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/FieldMonitor/MPEGDecompressionDialog.h"
#include "Source/UI/FieldMonitor/MonitorSettingsDialog.h"
#include "Source/UI/FieldMonitor/ZebraDialog.h"
#include "Source/UI/ProjectPanel/ClipList_TabPanel.h"
#include "Source/UI/Utility.h"
#include "Source/UI/WorkspaceAccess.h"
#include "capture/device/DeviceManager.h"
#include "mezzanine/controls/VideoBitmapControl.h"
#include "mezzanine/controls/VideoDeviceControl.h"
#include "mezzanine/windows/VideoWindow.h"
#include "model/CClipInfo.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {

namespace {

// For calls made while the crossbar is expected to exist: callers use the result without a null
// check. Code that may run at shutdown takes Crossbar::Peek instead and tests what it gets.
mezzanine::Crossbar* Bar() { return mezzanine::Crossbar::GetInstance(); }

// The colour-bar picture of the still source.
constexpr std::int32_t kColorBars = 2;

}  // namespace

mezzanine::VideoWindow* CrossbarMonitorLink::RecreateVideoWindow(void* parent) {
  // A view that goes after the crossbar (at the program's end) has no
  // window to hand back.
  mezzanine::Crossbar* bar = parent != nullptr ? Bar() : mezzanine::Crossbar::Peek();
  return bar != nullptr ? bar->RecreateVideoWindow(parent) : nullptr;
}

bool CrossbarMonitorLink::IsVideoWindowAlive(const mezzanine::VideoWindow* window) {
  mezzanine::Crossbar* bar = mezzanine::Crossbar::Peek();
  // Only the address is compared and `window` is never dereferenced, so a view may ask about a
  // window that has already been deleted.
  return window != nullptr && bar != nullptr && bar->GetMainWindow() == window;
}

const void* CrossbarMonitorLink::GetVideoWindowParent() {
  mezzanine::Crossbar* bar = mezzanine::Crossbar::Peek();
  mezzanine::VideoWindow* window = bar != nullptr ? bar->GetMainWindow() : nullptr;
  const QWidget* widget = window != nullptr ? window->GetWidget() : nullptr;
  // The address returned is that of the parent QWidget, so it can be matched only against another
  // widget pointer, not against a system window handle. A missing crossbar, window or widget gives
  // null, the same answer as a window without a parent.
  return widget != nullptr ? widget->parentWidget() : nullptr;
}

bool CrossbarMonitorLink::HasVideoWindow() {
  mezzanine::Crossbar* bar = mezzanine::Crossbar::Peek();
  return bar != nullptr && bar->GetMainWindow() != nullptr;
}

// A negative result from the crossbar means there is no format; zero and above count as success.
bool CrossbarMonitorLink::GetVideoFormat(float format[3]) { return Bar()->GetVideoFormat(format) >= 0; }

std::int32_t CrossbarMonitorLink::GetCurrentInput() {
  mezzanine::Crossbar* bar = Bar();
  if (bar->IsDeviceSourceActive()) return kInputDevice;
  if (bar->IsPlayerSourceActive()) return kInputPlayer;
  mezzanine::VideoControlBase* active = bar->GetActiveSource();
  // The null test matters: with no active source and no still control both sides would be null,
  // and the comparison alone would report kInputStill.
  if (active != nullptr && active == static_cast<mezzanine::VideoControlBase*>(bar->GetBitmapControl()))
    return kInputStill;
  return kInputNone;
}

bool CrossbarMonitorLink::HasActiveInput() { return Bar()->HasActiveInput(); }

void CrossbarMonitorLink::SetVideoStreamOption(std::int32_t lines) { Bar()->SetVideoStreamOption(lines); }
void CrossbarMonitorLink::ShareGrabbedFrame() { Bar()->ShareGrabbedFrame(); }
void CrossbarMonitorLink::ClearGrabbedFrame() { Bar()->ClearGrabbedFrame(); }
void CrossbarMonitorLink::RefreshPausedFrame() { Bar()->RefreshPausedFrame(); }

void CrossbarMonitorLink::ShowColorBarSource() {
  mezzanine::Crossbar* bar = Bar();
  // The picture is chosen before the switch, so the still source already has the bars when it
  // becomes active. The switch is made even when there is no still control.
  if (mezzanine::VideoBitmapControl* still = bar->GetBitmapControl()) still->ShowTestPattern(kColorBars);
  bar->SelectInput(kInputStill, true);
}

void CrossbarMonitorLink::RestorePreviousSource() {
  mezzanine::Crossbar* bar = Bar();
  // The still source is stopped before the earlier input is selected, so the bars are no longer
  // running when that input takes over.
  if (mezzanine::VideoBitmapControl* still = bar->GetBitmapControl()) still->Stop();
  bar->SelectInput(bar->GetPreviousInput(), true);
}

std::int32_t CrossbarMonitorLink::GetCurrentDeviceKind() { return Bar()->GetCurrentDeviceKind(); }

std::int32_t CrossbarMonitorLink::GetCurrentDeviceId() { return Bar()->GetCurrentDeviceId(); }

std::vector<FieldMonitorLink::Device> CrossbarMonitorLink::GetPresentDevices() {
  mezzanine::Crossbar* bar = Bar();
  // Refreshed first, so the presence checks below work on the current device state. Without a
  // device control or a manager the list comes back empty.
  bar->RefreshCaptureDevice();
  std::vector<Device> devices;
  mezzanine::VideoDeviceControl* control = bar->GetDeviceControl();
  trovan::device::DeviceManager* manager = control != nullptr ? control->GetDeviceManager() : nullptr;
  if (manager == nullptr) return devices;
  for (const trovan::device::DeviceRecord& record : manager->GetDevices())
    if (bar->IsDevicePresent(static_cast<std::int32_t>(record.kind)))
      devices.push_back({record.name, static_cast<std::int32_t>(record.id)});
  return devices;
}

void CrossbarMonitorLink::SelectDevice(std::int32_t id) { Bar()->SelectDevice(id, false); }

void CrossbarMonitorLink::SelectInput(std::int32_t input) { Bar()->SelectInput(input, true); }

void CrossbarMonitorLink::AddUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) {
  Bar()->AddUIListener(listener);
}

void CrossbarMonitorLink::RemoveUIListener(mezzanine::Crossbar::CrossbarUIListener* listener) {
  // Removal may come after the crossbar has gone; there is then nothing to remove from, and the
  // call does nothing.
  if (mezzanine::Crossbar* bar = mezzanine::Crossbar::Peek()) bar->RemoveUIListener(listener);
}

std::int32_t CrossbarMonitorLink::GrabFrame(const std::u16string& path, std::int32_t format, GrabDone done) {
  // The callback is moved into the closure because the grab finishes after this call has returned.
  // Outcomes other than kWritten reach it as false, and an empty `done` is allowed.
  return Bar()->GrabFrame(path, format, [done = std::move(done)](mezzanine::Crossbar::GrabOutcome outcome) {
    if (done) done(outcome == mezzanine::Crossbar::GrabOutcome::kWritten);
  });
}

yului::utility::ResourceManager* CrossbarMonitorLink::GetResources() { return GetAppResourceManager(); }

std::u16string CrossbarMonitorLink::GetProjectFolder() {
  App* app = App::Get();
  return app != nullptr && app->IsProjectOpen() ? app->GetProjectFolder() : std::u16string();
}

std::u16string CrossbarMonitorLink::GetProjectName() {
  App* app = App::Get();
  return app != nullptr && app->IsProjectOpen() ? app->GetProjectName() : std::u16string();
}

bool CrossbarMonitorLink::GetPlayingClipName(std::u16string* name) {
  App* app = App::Get();
  CClipInfoPtr clip = app != nullptr ? app->GetPlayingClip() : nullptr;
  // On false `name` is left untouched, so the caller must not read it as a result.
  if (!clip) return false;
  *name = clip->GetClipName();
  return true;
}

void CrossbarMonitorLink::PostStatusMessage(const std::u16string& text) {
  CUserNotification* status = CUserNotification::Get();
  status->PostMessage(text, 5.0, CUserNotification::kOrdinary, 0, true);
  status->QueueClear();
}

void CrossbarMonitorLink::LogUsageEvent(const char* category, const char* action, const char* label) {
  if (App* app = App::Get()) app->LogUsageEvent(category, action, label, 0, 0);
}

bool CrossbarMonitorLink::ShowMonitoredClipPosition() {
  App* app = App::Get();
  CClipInfoPtr clip = app != nullptr ? app->GetMonitoredClip() : nullptr;
  if (!clip) return false;
  app->SeekToClipPosition(clip);
  return true;
}

bool CrossbarMonitorLink::GetClipName(const std::u16string& mediaPath, std::u16string* name) {
  App* app = App::Get();
  if (app == nullptr) return false;
  CClipInfoPtr clip = app->FindClipByPath(mediaPath);
  // A path that matches no clip falls back to the monitored clip, so true does not prove that the
  // name belongs to `mediaPath`.
  if (!clip) clip = app->GetMonitoredClip();
  if (!clip) return false;
  *name = clip->GetClipName();
  return true;
}

FieldMonitorLink::MonitoredClip CrossbarMonitorLink::GetMonitoredClip() {
  App* app = App::Get();
  CClipInfoPtr clip = app != nullptr ? app->GetMonitoredClip() : nullptr;
  // The default value has `exists` false, an empty name and `canPlay` false.
  if (!clip) return {};
  return {true, clip->GetClipName(), clip->CanPlay(false)};
}

void CrossbarMonitorLink::ViewLiveSource() {
  if (App* app = App::Get()) app->ViewLiveSource();
}

void CrossbarMonitorLink::SeekToMonitoredClip() {
  if (App* app = App::Get()) app->SeekToClipPosition(app->GetMonitoredClip());
}

void CrossbarMonitorLink::SetRemoveFlaggedFrames(bool on) {
  if (App* app = App::Get()) app->SetRemoveFlaggedFrames(on);
}

void CrossbarMonitorLink::ApplyMPEGDecompressionSettings() {
  if (App* app = App::Get()) app->ApplyMPEGDecompressionSettings(true);
}

void CrossbarMonitorLink::ReloadMonitoredClip() {
  App* app = App::Get();
  CClipInfoPtr clip = app != nullptr ? app->GetMonitoredClip() : nullptr;
  if (!clip) return;
  // ReloadCurrentClip takes no argument and works on the current clip, so the monitored clip has
  // to be made current first.
  app->SetCurrentClip(clip, true);
  app->ReloadCurrentClip();
}

void CrossbarMonitorLink::RunDialog(Dialog dialog) {
  App* app = App::Get();
  // Without an application or a workspace the parent is null, and the dialog is still created and
  // run.
  yului::ui::UI_Node* parent = app != nullptr && app->GetWorkspace() != nullptr
                                   ? app->GetWorkspace()->GetMainTopLevelWindow()
                                   : nullptr;
  // Holds the dialog for the length of the modal run and releases it on return; each call makes a
  // new one. A value outside the switch leaves it null, and nothing is shown.
  boost::intrusive_ptr<yului::ui::UI_Dialog> shown;
  switch (dialog) {
    case Dialog::kZebra:
      shown = new ZebraDialog(DialogSupplier(), parent);
      break;
    case Dialog::kMonitorSettings:
      shown = new MonitorSettingsDialog(DialogSupplier(), parent);
      break;
    case Dialog::kHDVLiveMonitoring:
      shown = new MPEGDecompressionDialog(DialogSupplier(), parent);
      break;
  }
  if (!shown) return;
  shown->SetOkButtonOnFocus(true);
  shown->RunModal();
}

// The Project panel grabs the player's frame for the clip it plays.
void CrossbarMonitorLink::SetPosterFrameFromPlayer() {
  App* app = App::Get();
  // The cast gives null when there is no panel or it is of another type, and the request is then
  // dropped silently.
  if (auto* panel = app != nullptr ? dynamic_cast<ClipList_TabPanel*>(app->GetClipListPanel()) : nullptr)
    panel->SetPosterFrame();
}

// Not owned: whoever sets a test link keeps it alive until it is replaced or reset to null.
FieldMonitorLink* testLink = nullptr;

FieldMonitorLink& FieldMonitorLink::Get() {
  // Checked on every call, so setting or clearing a test link takes effect at the next Get.
  // References handed out earlier still point to the old link. The static link is first
  // constructed when Get runs without a test link.
  if (testLink != nullptr) return *testLink;
  static CrossbarMonitorLink link;
  return link;
}

void FieldMonitorLink::SetForTesting(FieldMonitorLink* link) { testLink = link; }

}  // namespace kelvra::ui
