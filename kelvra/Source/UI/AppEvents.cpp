// What the application does on events that are no commands: the quit guard,
// the free-disk survey, changes of its own settings, status-line messages,
// the media bin's messages, the crossbar's start; and the Preferences dialog
// and the main window's title.
#include <filesystem>

#include "Source/UI/App.h"
#include "Source/UI/CAppProps.h"
#include "Source/UI/CUserNotification.h"
#include "Source/UI/MessageBoxes.h"
#include "Source/UI/PreferencesPages.h"
#include "Source/UI/WorkspaceAccess.h"
#include "capture/ctrl/ImporterMediaInfoReadyMessage.h"
#include "capture/ctrl/ImporterStatusMessage.h"
#include "framework/property/Atom.h"
#include "model/Localize.h"
#include "yulcore/Utf16.h"
#include "yului/dialogs/UI_MessageBox.h"
#include "yului/dialogs/UI_PagedDialog.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"
#include "zul/utility/ParamString.h"

namespace kelvra::ui {

namespace {

namespace button = yului::dialogs::button;

// The thresholds are kept in megabytes and the free space arrives in bytes; this factor is 2^20,
// the unit that the shift by 20 in SurveyDiskSpace undoes.
constexpr std::uint64_t kMegabyte = 1048576;
// Audio analysis requests of the crossbar.
constexpr std::uint32_t kClippingAlerts = 0x10000000;
constexpr std::uint32_t kPopAlerts = 0x40000000;
// Asked for at every crossbar start, while the two alert requests above follow their preferences.
constexpr std::uint32_t kAudioPeaks = 0x8000000;

// The two forms of the application's status messages: an error (red, in
// bold) and a warning (red).
void PostError(const std::u16string& text, double seconds) {
  CUserNotification::Get()->PostMessage(text, seconds, CUserNotification::kError, 2, false);
}
void PostWarning(const std::u16string& text, double seconds) {
  CUserNotification::Get()->PostMessage(text, seconds, CUserNotification::kError, 1, false);
}

std::u16string Number(std::uint64_t value) { return yulcore::ToUTF16(std::to_string(value)); }

}  // namespace

// True only when neither a recording nor a rough cut save is under way. The recording is checked
// first, so when both are running the user gets the recording question and not the other box.
bool App::CanQuit() {
  yului::ui::UI_Node* window = MainWindowNode();
  if (recording != 0u) {
    std::uint32_t answer = yului::dialogs::messagebox::Messagebox(
        DialogSupplier(),
        Localize("$$$/App/UserMessages/AppExit/QuitWhileRecordingTitle=Recording in Progress"),
        Localize("$$$/App/UserMessages/AppExit/QuitWhileRecordingMsg=Kelvra is currently recording. To stop "
                 "recording and quit Kelvra, click OK."),
        button::kOK | button::kCancel, button::kOK, yului::dialogs::icon::kCaution, window);
    if (answer == button::kOK) {
      // The program ends when the recording has stopped.
      StopRecordingForReason(RecordingMode, false);
      quitAfterRecording_ = true;
    }
    // Even after OK this attempt to quit is refused: quitAfterRecording_ carries the wish on past
    // the stop. Cancel leaves the flag as it was.
    return false;
  }
  // The user has no choice here: OK is the only button, its answer is not read, and quitting has
  // to be asked for again once the count is back at zero.
  if (services_->SubprojectSavesInProgress() > 0) {
    yului::dialogs::messagebox::Messagebox(
        DialogSupplier(), Localize("$$$/App/UserMessages/AppExit/QuitWhileCreatingRoughCutTitle=Warning"),
        Localize(
            "$$$/App/UserMessages/AppExit/QuitWhileCreatingRoughCutMsg=Kelvra cannot close until saving your "
            "rough cut project has completed."),
        button::kOK, button::kOK, yului::dialogs::icon::kCaution, window);
    return false;
  }
  return true;
}

// Compares the free space of the base folder with two thresholds, the stop threshold first. A
// warning threshold at or below the stop threshold therefore never gets its own message: with stop
// at 1000 and warning at 500, 400 MB free already takes the first branch.
void App::SurveyDiskSpace() {
  // The survey's box is modal: the survey due meanwhile waits for it
  // rather than stacking a second box on it.
  if (surveying_) return;
  std::u16string folder = BaseFolder.Get();
  std::error_code ec;
  // The error_code form makes a failed check count as "no folder" instead of throwing; without an
  // existing folder there is no disk to survey.
  if (folder.empty() || !std::filesystem::is_directory(yulcore::ToUTF8(folder), ec)) return;
  bool ok = false;
  const std::uint64_t free = services_->FreeDiskSpace(folder, &ok);
  // Without a figure no threshold is judged, so a failed query cannot stop a recording.
  if (!ok) return;
  // The shift rounds down: 1048575999 bytes, one short of 1000 MB, is shown as 999.
  const std::uint64_t freeMegabytes = free >> 20;
  // Set only after the early returns above, so that none of them leaves the flag standing and
  // blocks later surveys. The end of the method clears it.
  surveying_ = true;
  // The product is formed in 64 bits, since 4096 MB is already 2^32 bytes. The test is strict:
  // free space equal to the threshold does not count as below it.
  if (free < static_cast<std::uint64_t>(StopRecordingMegabytes.Get()) * kMegabyte) {
    if (recording != 0u) {
      std::u16string text =
          Localize("$$$/App/UserMessages/SystemSurvey/DiskFullError1=Disk Full. Recording Stopped. ") +
          Number(freeMegabytes) +
          Localize("$$$/App/UserMessages/SystemSurvey/DiskFullError2= MB remaining.") +
          Localize(
              "$$$/App/UserMessages/SystemSurvey/DiskFullErrorMoreInfo=^n^nThe Stop Recording threshold can "
              "be adjusted in the Preferences dialog. ");
      // The text holds the free megabytes, so an unchanged figure is not posted again while it is
      // the last status text; a fall from 499 to 498 makes a new text and is posted.
      if (text != lastStatusText_) PostError(text, 0);
      // The stop is asked for before the box opens; the other way round the recording would go on
      // filling the disk until the user answered.
      StopRecordingForReason(0, false);
      ShowCautionAlert(
          Localize("$$$/App/UserMessages/SystemSurvey/DiskFullErrorTitle=Disk Full"),
          Localize("$$$/App/UserMessages/SystemSurvey/DiskFullErrorMsg=Disk Full. Recording Stopped."));
      LogUsageEvent("Application", "UserMessages", "DiskFullError", 0, 0);
    } else {
      std::u16string text = Localize(
                                "$$$/App/UserMessages/SystemSurvey/DiskFullWarning1=Disk Full! Disk space "
                                "below Stop threshold. ") +
                            Number(freeMegabytes) +
                            Localize("$$$/App/UserMessages/SystemSurvey/DiskFullWarning2= MB remaining.");
      if (text != lastStatusText_) PostWarning(text, 0);
      // Logged outside the text check, so a survey that posts nothing new is counted too.
      LogUsageEvent("Application", "UserMessages", "DiskFullWarning", 0, 0);
    }
  } else if (free < static_cast<std::uint64_t>(WarningThresholdMegabytes.Get()) * kMegabyte) {
    // The warning names the threshold it fell below.
    std::u16string text =
        Localize("$$$/App/UserMessages/SystemSurvey/DiskAlmostFullWarning1=Warning: Disk space below ") +
        Number(WarningThresholdMegabytes.Get()) +
        Localize("$$$/App/UserMessages/SystemSurvey/DiskAlmostFullWarning2= MB.");
    // This text names the threshold and not the free space, so it stays the same while the disk
    // fills, and further surveys stay quiet until another message has taken its place.
    if (text != lastStatusText_) {
      PostWarning(text, 8);
      CUserNotification::Get()->QueueClear();
    }
    LogUsageEvent("Application", "UserMessages", "DiskAlmostFullWarning", 0, 0);
  }
  surveying_ = false;
}

void App::ShowStopAlert(const std::u16string& title, const std::u16string& text) {
  // The full qualification is needed: the member hides the free function of the same name, and a
  // bare call would call this method again without end.
  kelvra::ui::ShowStopAlert(title, text);
}

// Remembers the latest message text, against which SurveyDiskSpace checks its own before posting.
// The receiver must not be null.
void App::UserNotificationChanged(UserNotificationReceiver* current) { lastStatusText_ = current->Text(); }

void App::ShowPreferences(zul::uisupport::CommandID page) {
  boost::intrusive_ptr<yului::dialogs::UI_PagedDialog> dialog(new yului::dialogs::UI_PagedDialog(
      DialogSupplier(), Localize("$$$/AppSettingsDialog/AppSettingsDialogTitle=Preferences"),
      MainWindowNode()));
  for (const auto& p : MakePreferencesPages(DialogSupplier(), GetAppResourceManager(), this))
    dialog->AddPage(p);
  // The sizes are worked out once all pages are in, and the page to show is chosen after that.
  dialog->UpdateDialogSizes();
  // The command's id itself serves as the page's id, so the two must stay equal.
  dialog->SetActivePage(static_cast<std::uint32_t>(page));
  dialog->RunModalAndProcessResponse(true);
}

// Does nothing while there is no workspace or main window. An open project adds its name after the
// product name and a dash; otherwise the product name stands alone.
void App::UpdateMainWindowTitle() {
  yulworkspace::workspace::TopLevelWindow* window =
      GetWorkspace() ? GetWorkspace()->GetMainTopLevelWindow() : nullptr;
  if (window == nullptr) return;
  std::u16string title = kProductName;
  if (IsProjectOpen()) title = zul::utility::ParamString(u"^1 - ^2", kProductName, ProjectName.Get());
  window->SetTitle(title);
}

// Mute silences both sources, AutoMute only the live one. The result depends on the active source,
// so it has to be worked out again when the source changes, as OnInputChanged does.
void App::ApplyAudioMute() {
  services_->SetAudioMute(Mute != 0u || (AutoMute != 0u && services_->IsLiveSourceActive()));
}

// Copies the preference into the root property set, the one StartCrossbar hands to the crossbar as
// its settings.
void App::ApplyPreRollLength() {
  if (preferences_ == nullptr || preferences_->Root() == nullptr) return;
  const std::uint32_t seconds = PreRollBufferSeconds.Get();
  preferences_->Root()->SetProp(qd::property::kTypeUInt32, 0, QDGetAtom("PreRollBufferSeconds", true),
                                &seconds, sizeof seconds);
}

// Starts the crossbar and pushes the stored preferences to it once; later changes come through
// OnPropertyChanged. A refused startup and an exception in any step both give false.
bool App::StartCrossbar() {
  try {
    // Comes before the startup so that the settings handed over already hold the pre-roll length.
    ApplyPreRollLength();
    CrossbarClients clients;
    clients.settings = preferences_ != nullptr ? preferences_->Root() : nullptr;
    GetAnalyzerSettings(&clients.analysisSettings);
    clients.itemListener = this;
    clients.audioListener = this;
    clients.videoListener = this;
    clients.uiListener = this;
    clients.recorderListener = this;
    if (!services_->CrossbarStartup(clients)) return false;
    for (std::int32_t kind : {2, 3, 4, 1, 5}) services_->AddDeviceKind(kind);
    ApplyMPEGDecompressionSettings(false);
    // Depends on the kind of the live device, which is why OnVideoTextureChanged makes this call
    // again.
    SetRemoveFlaggedFrames(RemoveFlaggedFrames != 0u);
    services_->SelectInput(0);
    // Follows the input selection, because AutoMute asks whether the live source is active.
    ApplyAudioMute();
    if (EnableAudioClippingAlerts != 0u) services_->AddAudioAnalysisRequest(kClippingAlerts);
    if (EnableAudioPopAlerts != 0u) services_->AddAudioAnalysisRequest(kPopAlerts);
    // The crossbar's analyzers are new: nothing is asked of them yet.
    liveOverbrightHeld_ = false;
    HoldLiveOverbrightChecks(EnableVideoOverbrightAlerts != 0u);
    services_->AddAudioAnalysisRequest(kAudioPeaks);
    services_->SetScrubAudio(PlayAudioWhileScrubbing != 0u);
    // The cameras: the plug-ins load, and the last camera of a kind the
    // program takes opens; its start connects it to the monitor.
    services_->LoadDevicePlugins();
    services_->SelectLastPresentDevice();
    return true;
  } catch (...) {
    return false;
  }
}

// Carries a changed preference to the services. The notice only tells which one changed; the value
// is read from the application's own property.
void App::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t,
                            std::uint32_t) {
  // Notices from other property sets are dropped, even when a property there has the same name.
  if (preferences_ == nullptr || set == nullptr || set != preferences_->application.Get()) return;
  const char* name = QDAtomName(atom);
  if (name == nullptr) return;
  const std::string key = name;
  if (key == "MPEGDecompResolution" || key == "MPEGDecompFramesDisplayed") {
    ApplyMPEGDecompressionSettings(false);
  } else if (key == "Mute" || key == "AutoMute") {
    ApplyAudioMute();
  } else if (key == "BaseNameNewShots" || key == "BaseNameNewShotsCustom" || key == "RecordingMode") {
    // A selection that has media survives a change of naming or recording mode; one without is
    // cleared.
    if (!services_->SelectionHasMedia(false)) services_->ClearClipSelection();
  } else if (key == "EnableAudioClippingAlerts") {
    if (EnableAudioClippingAlerts != 0u)
      services_->AddAudioAnalysisRequest(kClippingAlerts);
    else
      services_->RemoveAudioAnalysisRequest(kClippingAlerts);
  } else if (key == "EnableAudioPopAlerts") {
    if (EnableAudioPopAlerts != 0u)
      services_->AddAudioAnalysisRequest(kPopAlerts);
    else
      services_->RemoveAudioAnalysisRequest(kPopAlerts);
  } else if (key == "EnableVideoOverbrightAlerts") {
    HoldLiveOverbrightChecks(EnableVideoOverbrightAlerts != 0u);
  } else if (key == "PlayAudioWhileScrubbing") {
    services_->SetScrubAudio(PlayAudioWhileScrubbing != 0u);
  } else if (key == "PreRollBufferSeconds") {
    ApplyPreRollLength();
  }
}

void App::HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) {
  // The ids are worked out at the first message and kept for the run.
  if (importerStatusId_ == 0) {
    // Zero means not worked out yet. Both ids are set together, so testing one is enough.
    importerStatusId_ = trovan::ImporterStatusMessage::ID();
    importerMediaInfoId_ = trovan::ImporterMediaInfoReadyMessage::ID();
  }
  if (message.GetMessageID() == importerStatusId_) {
    // The matching id is what vouches for the message's type; the cast itself checks nothing.
    const auto& status = static_cast<const trovan::ImporterStatusMessage&>(message);
    OnImporterStatus(status.GetPath(), status.GetStatus(), status.GetMediaInfo());
  } else if (message.GetMessageID() == importerMediaInfoId_) {
    const auto& ready = static_cast<const trovan::ImporterMediaInfoReadyMessage&>(message);
    if (ready.GetPath().empty()) return;
    for (const CClipInfoPtr& clip : ClipsOfMediaPath(ready.GetPath()))
      clip->ApplyMediaInfo(ready.GetMediaInfo(), true);
  }
}

// Status 1 means the media can be played, 2 that it cannot; other values change nothing. A path
// that belongs to no clip brings no alert either.
void App::OnImporterStatus(const std::u16string& path, std::int32_t status, const qd::ctrl::MediaInfo& info) {
  if (path.empty() || status == 0) return;
  const std::vector<CClipInfoPtr> clips = ClipsOfMediaPath(path);
  if (clips.empty()) return;
  if (status == 1) {
    for (const CClipInfoPtr& clip : clips) {
      // A repeated report leaves a clip already marked ready alone, while another clip of the same
      // path is still handled.
      if (clip->GetMediaProbeState() == 1) continue;
      clip->ApplyMediaInfo(info, false);
      // Marked before the change is announced, so whoever reacts to it finds the clip in its new
      // state.
      clip->SetMediaProbeState(1);
      SetAppFrameRateFromClip(*clip);
      PostClipChanged(clip);
      OnClipMediaReady(clip);
    }
  } else if (status == 2) {
    // The file cannot be played: the clip goes offline and is not asked
    // for again.
    for (const CClipInfoPtr& clip : clips) {
      clip->SetMediaProbeState(2);
      clip->UpdateStatus(false, false, true);
      clip->SetNeverAskToLocate(true);
    }
    // Stands after the loop: one alert for the file, even when two clips share it.
    ShowStopAlert(
        Localize("$$$/App/ImportFailedTitle=Unsupported File"),
        zul::utility::ParamString(
            u"^1 ^2",
            Localize("$$$/App/ImportFailedMessage=File cannot be played, and will be imported as Offline:^n"),
            path));
  }
}

}  // namespace kelvra::ui
