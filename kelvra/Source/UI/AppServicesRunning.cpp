// The defaults of the services that the menus, commands and events call and
// that are not built yet: each notes its call and does nothing.
#include "KWBFoundation/DiskUtils.h"
#include "Source/UI/AppServices.h"

namespace kelvra::ui {

// The running program's project operations are the application's own
// (ProductionAppServices); these defaults answer as a dialog the user
// confirmed would.
bool AppServices::NewProjectWithDialog() {
  // __func__ is the bare function name, so the observer hears "NewProjectWithDialog" without class
  // or namespace. Renaming a method therefore changes the text that a watching test compares.
  Note(__func__);
  return true;
}
bool AppServices::OpenProjectWithDialog() {
  Note(__func__);
  return true;
}
// Unlike the two dialog defaults, opening by path answers false, so a caller must be ready to
// carry on without an opened project.
bool AppServices::OpenProject(const std::u16string&) {
  Note(__func__);
  return false;
}
// Queries that return a fixed answer, like this one, skip Note. The observer's record therefore
// shows the actions asked for and not how often state was polled.
int AppServices::SubprojectSavesInProgress() { return 0; }
void AppServices::ExportSubproject() { Note(__func__); }
void AppServices::ExportShotList(bool) { Note(__func__); }
void AppServices::ImportScriptFile(const std::u16string&) { Note(__func__); }
void AppServices::TimestampPlaceholders() { Note(__func__); }
void AppServices::ClearTimestamps() { Note(__func__); }
void AppServices::StartClipAnalysis() { Note(__func__); }
void AppServices::StopClipAnalysis() { Note(__func__); }
// The parameters are unnamed because only the method name reaches the observer. A test that has to
// check the four switches needs its own override.
void AppServices::ApplyMPEGDecompressionSettings(bool, bool, bool, bool) { Note(__func__); }
void AppServices::SyncMPEGDecompressionSettings() { Note(__func__); }
void AppServices::SetRemoveFlaggedFrames(bool) { Note(__func__); }
void AppServices::ClearClipSelection() { Note(__func__); }
std::uint32_t AppServices::GetClipAddCounter() { return 0; }
bool AppServices::HasClipListPanel() { return false; }
int AppServices::CountSelectedClips(bool) { return 0; }
bool AppServices::SelectionHasMedia(bool) { return false; }
bool AppServices::SelectionHasTimestampedPlaceholder() { return false; }
void AppServices::LinkSelectedMedia() { Note(__func__); }
// The rows are left exactly as the caller passed them, not cleared. App::ExportShotListAsCSV
// passes a new vector, so with this default it goes on with no rows, not even the column titles.
void AppServices::GetExportRows(std::vector<std::vector<std::u16string>>&, bool) { Note(__func__); }
std::vector<CClipInfoPtr> AppServices::GetSelectedClips() { return {}; }
// The offset string is not written, so the caller keeps the value it came with, as if nothing had
// been changed in the dialog.
void AppServices::RunCameraOffsetDialog(std::string&) { Note(__func__); }
bool AppServices::IsLiveSourceActive() { return false; }
bool AppServices::IsPlayerSourceActive() { return false; }
void AppServices::ReloadPlayerClip() { Note(__func__); }
void AppServices::SeekPlayer(std::int64_t) { Note(__func__); }
bool AppServices::HasActiveSource() { return false; }
// The answer for no input is -1, not 0, so a caller has to test for it before using the result as
// an input number.
std::int32_t AppServices::GetSelectedInput() { return -1; }
// On false the name is not written, so the caller may read it only after a true result.
bool AppServices::GetSelectedDeviceName(std::u16string&) { return false; }
void AppServices::SetAudioMute(bool) { Note(__func__); }
void AppServices::AddDeviceKind(std::int32_t) { Note(__func__); }
void AppServices::SelectInput(std::int32_t) { Note(__func__); }
void AppServices::AddAudioAnalysisRequest(std::uint32_t) { Note(__func__); }
void AppServices::RemoveAudioAnalysisRequest(std::uint32_t) { Note(__func__); }
std::int64_t AppServices::GetAnalysedAudioTime(bool) { return 0; }
std::uint32_t AppServices::GetAudioPeakEntryAt(bool, std::int64_t) { return 0; }
void AppServices::SetScrubAudio(bool) { Note(__func__); }
bool AppServices::HasLiveDeviceItem() { return false; }
std::int32_t AppServices::GetLiveDeviceKind() { return -1; }
void AppServices::SetPreRollDisabled(bool) { Note(__func__); }
void AppServices::StartRecorder(const std::u16string&, const std::u16string&, std::int32_t) {
  Note(__func__);
}
void AppServices::StopRecorder(bool) { Note(__func__); }
void AppServices::SetRecordingXMP(const std::string&) { Note(__func__); }
void AppServices::AddVideoAnalysisRequest(std::uint32_t) { Note(__func__); }
void AppServices::RemoveVideoAnalysisRequest(std::uint32_t) { Note(__func__); }
void AppServices::AddLiveVideoAnalysisRequest(std::uint32_t) { Note(__func__); }
void AppServices::RemoveLiveVideoAnalysisRequest(std::uint32_t) { Note(__func__); }
void AppServices::PauseMediaBinAnalysis() { Note(__func__); }
void AppServices::ResumeMediaBinAnalysis() { Note(__func__); }
void AppServices::LoadDevicePlugins() { Note(__func__); }
void AppServices::SelectLastPresentDevice() { Note(__func__); }
// Null means that no clip was found; callers must test the pointer before they use it.
CClipInfoPtr AppServices::FindClipByPath(const std::u16string&) { return nullptr; }
CClipInfoPtr AppServices::FindClipForAnalysis(void*) { return nullptr; }
void AppServices::PostClipChanged(CClipInfo&) { Note(__func__); }
CClipInfoPtr AppServices::GetSelectedClip() { return nullptr; }
bool AppServices::IsSingleRowSelected() { return false; }
void AppServices::DeselectAllRows() { Note(__func__); }
// Neither the mask nor the settings record is touched before E_FAIL comes back, so the caller must
// not take the record's contents for the device's choice.
std::int32_t AppServices::ApplyLiveDeviceSettings(std::uint32_t*, trovan::device::DeviceSettings*) {
  Note(__func__);
  return com::E_FAIL;
}
// Runs the whole conversation on the calling thread: when this returns, both functions have
// finished. It does not note its own name; the observer hears only what the device calls note. If
// `calls` uses its argument twice, this class's ApplyLiveDeviceSettings is noted twice, and `done`
// follows. Both functions must hold a target, since calling an empty std::function throws.
void AppServices::SynchronizeDeviceSettings(std::function<void(const LiveDeviceCall&)> calls,
                                            std::function<void()> done) {
  // The call goes through the virtual method, so a subclass that overrides only
  // ApplyLiveDeviceSettings is reached from here too. The lambda holds a plain `this`; a copy of
  // it that `calls` keeps must not be used after this object is gone.
  calls([this](std::uint32_t* mask, trovan::device::DeviceSettings* settings) {
    return ApplyLiveDeviceSettings(mask, settings);
  });
  // Comes after `calls` has returned, so `done` can rely on what the device calls left behind. An
  // exception from `calls` would skip it.
  done();
}
void AppServices::SaveClipsOnDeactivate() { Note(__func__); }
// Asked every five seconds by the idle pass: not noted.
std::uint64_t AppServices::FreeDiskSpace(const std::u16string& path, bool* ok) {
  // `ok` is handed straight on, so the caller has to look at it to tell a full volume from one
  // that could not be read.
  return KWB::DiskUtils::GetFreeSpaceFromPath(path, ok);
}

}  // namespace kelvra::ui
