/*
 * Passes what the transport views ask for on to the crossbar, FieldMonitorLink and the application
 * object, and chooses which TransportServices object the views talk to. Playback and scrubbing go
 * straight to the crossbar instance, while the current input and the crossbar listeners go through
 * the link. Recording, usage logging, clip lookup and the other listeners go to the application,
 * which is looked up again for each call and tested for null first. Nothing is queued: a listener
 * or analysis request handed over while its target is absent is dropped, so it has to be
 * registered once the target exists.
 */
#include "Source/UI/FieldMonitor/ProductionTransportServices.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "Source/UI/App.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/FieldMonitor/FieldMonitorLink.h"
#include "Source/UI/Utility.h"
#include "capture/ctrl/ControllerItem.h"
#include "mezzanine/controls/VideoPlayerControl.h"

namespace kelvra::ui {

namespace {

// Borrowed, not owned; null selects the production object.
TransportServices* g_testServices = nullptr;

}  // namespace

// The production object is built on the first call, even if a replacement is already set. The
// choice is made again on each call, but a view that stored the returned reference, as
// RecordControls_View does, stays with the object it got at construction.
TransportServices& TransportServices::Get() {
  static ProductionTransportServices production;
  return g_testServices != nullptr ? *g_testServices : production;
}

// Set the replacement before building the views that should use it, and keep it alive until they
// are gone, since their destructors still call it to remove their listeners. Null brings the
// production object back.
void TransportServices::SetForTesting(TransportServices* services) { g_testServices = services; }

namespace {

// The result is dereferenced without a test, so callers need an instance to exist. The audio
// analysis requests use Peek() instead because they must also work when there is none.
kelvra::mezzanine::Crossbar& Xbar() { return *kelvra::mezzanine::Crossbar::GetInstance(); }

}  // namespace

// Inputs outside the three named ones all become kNone. HasVideoInput() compares with kInputNone
// instead, so the two answers come from different tests of the same value.
TransportServices::Source ProductionTransportServices::ActiveSource() {
  switch (FieldMonitorLink::Get().GetCurrentInput()) {
    case FieldMonitorLink::kInputDevice:
      return Source::kDevice;
    case FieldMonitorLink::kInputPlayer:
      return Source::kPlayer;
    case FieldMonitorLink::kInputStill:
      return Source::kStill;
    default:
      return Source::kNone;
  }
}

bool ProductionTransportServices::IsClipLoaded() { return Xbar().IsClipLoaded(); }
bool ProductionTransportServices::IsRecording() { return Xbar().IsRecording(); }
bool ProductionTransportServices::HasPlayerControl() { return Xbar().GetPlayerControl() != nullptr; }
// A scrub is a sequence: BeginScrub, any number of ScrubTo calls, then EndScrub. Positions count
// from the clip's start, not from its timecode; the timecode view subtracts the start time before
// calling.
bool ProductionTransportServices::BeginScrub(std::int64_t position) { return Xbar().BeginScrub(position); }
void ProductionTransportServices::ScrubTo(std::int64_t position) { Xbar().ScrubTo(position); }
void ProductionTransportServices::EndScrub() { Xbar().EndScrub(); }
bool ProductionTransportServices::IsScrubbing() { return Xbar().IsScrubbing(); }

// Both the player control and its controller item can be absent, and either case counts as
// inactive. A paused item counts as active, so this does not tell whether the picture is moving.
bool ProductionTransportServices::IsPlayerItemActive() {
  kelvra::mezzanine::VideoPlayerControl* player = Xbar().GetPlayerControl();
  if (player == nullptr) return false;
  qd::ctrl::ControllerItem* item = player->GetControllerItem();
  if (item == nullptr) return false;
  const std::int32_t state = item->GetState();
  return state == 1 || state == 2;  // paused or running
}

void ProductionTransportServices::StepBackOneFrame() { Xbar().StepBackOneFrame(); }
void ProductionTransportServices::StepForwardOneFrame() { Xbar().StepForwardOneFrame(); }
void ProductionTransportServices::SeekPlayerToStart() { Xbar().SeekPlayerToStart(); }
void ProductionTransportServices::SeekPlayerToEnd() { Xbar().SeekPlayerToEnd(); }
void ProductionTransportServices::SeekPlayer(std::int64_t time) { Xbar().SeekPlayer(time); }
void ProductionTransportServices::PlayRange(std::int64_t start, std::int64_t end) {
  Xbar().PlayRange(start, end);
}
void ProductionTransportServices::TogglePlayback(std::int64_t start, std::int64_t end) {
  Xbar().TogglePlayback(start, end);
}
void ProductionTransportServices::StopPlayer() { Xbar().StopPlayer(); }
// The scrub audio setting is read and written through static members of Crossbar, so neither call
// needs an instance.
bool ProductionTransportServices::GetScrubAudio() { return kelvra::mezzanine::Crossbar::GetScrubAudio(); }
void ProductionTransportServices::SetScrubAudio(bool on) { kelvra::mezzanine::Crossbar::SetScrubAudio(on); }

// The listener is registered with the link rather than with the crossbar itself, so it must also
// be taken off through the link, as RemoveCrossbarListener() does.
void ProductionTransportServices::AddCrossbarListener(
    kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) {
  FieldMonitorLink::Get().AddUIListener(listener);
}

void ProductionTransportServices::RemoveCrossbarListener(
    kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) {
  FieldMonitorLink::Get().RemoveUIListener(listener);
}

void ProductionTransportServices::AddAudioAnalysisRequest(std::uint32_t mask) {
  // Before the crossbar has started there are no analyzers to ask.
  if (kelvra::mezzanine::Crossbar* crossbar = kelvra::mezzanine::Crossbar::Peek())
    crossbar->AddAudioAnalysisRequest(mask);
}

void ProductionTransportServices::RemoveAudioAnalysisRequest(std::uint32_t mask) {
  // With no crossbar there is no request to take back, so a null result simply ends the call.
  if (kelvra::mezzanine::Crossbar* crossbar = kelvra::mezzanine::Crossbar::Peek())
    crossbar->RemoveAudioAnalysisRequest(mask);
}

void ProductionTransportServices::AddAudioListener(AudioUIListener* listener) {
  if (App* app = App::Get()) app->AddAudioUIListener(listener);
}

void ProductionTransportServices::RemoveAudioListener(AudioUIListener* listener) {
  if (App* app = App::Get()) app->RemoveAudioUIListener(listener);
}

bool ProductionTransportServices::HasVideoInput() {
  return FieldMonitorLink::Get().GetCurrentInput() != FieldMonitorLink::kInputNone;
}

App* ProductionTransportServices::GetApp() { return App::Get(); }

void ProductionTransportServices::StartRecording(std::int32_t trigger) {
  // The cast keeps the bits of the trigger: a negative value wraps, so -1 would arrive as
  // 4294967295.
  if (App* app = App::Get()) app->StartRecording(static_cast<std::uint32_t>(trigger));
}

void ProductionTransportServices::StopRecordingForReason(std::uint32_t reason, bool immediately) {
  if (App* app = App::Get()) app->StopRecordingForReason(reason, immediately);
}

void ProductionTransportServices::ViewLiveSource() {
  if (App* app = App::Get()) app->ViewLiveSource();
}

void ProductionTransportServices::NotifyPlaybackRequested() {
  if (App* app = App::Get()) app->NotifyPlaybackRequested();
}

void ProductionTransportServices::LogUsageEvent(const char* category, const char* action, const char* label) {
  if (App* app = App::Get()) app->LogUsageEvent(category, action, label, 0, 0);
}

void ProductionTransportServices::PostStatusMessage(const std::u16string& text, double seconds, int kind,
                                                    bool flush) {
  // This goes to the notification object and not to the application, so no application test stands
  // before it. The fourth argument is fixed at 0.
  CUserNotification::Get()->PostMessage(text, seconds, kind, 0, flush);
}

bool ProductionTransportServices::IsProjectOpen() {
  App* app = App::Get();
  return app != nullptr && app->IsProjectOpen();
}

// Lets a caller tell whether keystrokes belong to a text field. Without a focused widget the
// pointer is null, each qobject_cast then yields null and the answer is false. QPlainTextEdit
// needs its own test because it does not derive from QTextEdit; subclasses of all three match too.
bool ProductionTransportServices::TextFieldHasFocus() {
  QWidget* focus = QApplication::focusWidget();
  return qobject_cast<QLineEdit*>(focus) != nullptr || qobject_cast<QTextEdit*>(focus) != nullptr ||
         qobject_cast<QPlainTextEdit*>(focus) != nullptr;
}

void ProductionTransportServices::AddCommandAttachment(zul::uisupport::CommandAttachment* attachment) {
  if (App* app = App::Get()) app->AddAttachment(attachment);
}

void ProductionTransportServices::RemoveCommandAttachment(zul::uisupport::CommandAttachment* attachment) {
  if (App* app = App::Get()) app->RemoveAttachment(attachment);
}

// A null argument means that the caller does not want that kind of event, so one call can register
// any subset of the three.
void ProductionTransportServices::AddTransportListeners(PlayerUIListener* player, ProjectUIListener* project,
                                                        KeyboardShortcutsUIListener* shortcuts) {
  App* app = App::Get();
  if (app == nullptr) return;
  if (player != nullptr) app->AddPlayerUIListener(player);
  if (project != nullptr) app->AddProjectUIListener(project);
  if (shortcuts != nullptr) app->AddKeyboardShortcutsUIListener(shortcuts);
}

// Pass the same pointers that were given to AddTransportListeners(): an argument left null here
// leaves that registration in place.
void ProductionTransportServices::RemoveTransportListeners(PlayerUIListener* player,
                                                           ProjectUIListener* project,
                                                           KeyboardShortcutsUIListener* shortcuts) {
  App* app = App::Get();
  if (app == nullptr) return;
  if (player != nullptr) app->RemovePlayerUIListener(player);
  if (project != nullptr) app->RemoveProjectUIListener(project);
  if (shortcuts != nullptr) app->RemoveKeyboardShortcutsUIListener(shortcuts);
}

yului::utility::ResourceManager* ProductionTransportServices::GetResourceManager() {
  return GetAppResourceManager();
}

CClipInfoPtr ProductionTransportServices::FindClipByPath(const std::u16string& path) {
  App* app = App::Get();
  // Without an application the caller gets an empty pointer, so the result must be tested before
  // use.
  return app != nullptr ? app->FindClipByPath(path) : CClipInfoPtr();
}

void ProductionTransportServices::AddListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                                               ClipUIListener* clip) {
  App* app = App::Get();
  if (app == nullptr) return;
  // The kinds are registered independently. RecordControls_View passes itself for recording alone,
  // whereas TimeCodeCurrent_View passes itself for all three.
  if (recording != nullptr) app->AddRecordingUIListener(recording);
  if (timecode != nullptr) app->AddTimecodeUIListener(timecode);
  if (clip != nullptr) app->AddClipUIListener(clip);
}

void ProductionTransportServices::RemoveListeners(RecordingUIListener* recording,
                                                  TimecodeUIListener* timecode, ClipUIListener* clip) {
  // A view calls this from its destructor, when the application may already be gone; there is then
  // nothing left to unregister from.
  App* app = App::Get();
  if (app == nullptr) return;
  if (recording != nullptr) app->RemoveRecordingUIListener(recording);
  if (timecode != nullptr) app->RemoveTimecodeUIListener(timecode);
  if (clip != nullptr) app->RemoveClipUIListener(clip);
}

}  // namespace kelvra::ui
