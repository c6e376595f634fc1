/*
 * Supplies the neutral answers the clip model gets while no application is registered, and holds
 * the pointer that selects between the two. Callers go through GetClipModelHost, which returns the
 * registered host or a shared base object, so they need no null check. An application overrides
 * the virtual methods; those it leaves alone keep the answers given here. Queries mostly report
 * nothing found, actions mostly do nothing, and a project store failure is still logged.
 */
#include "model/ClipModelHost.h"

#include <atomic>
#include <cstdio>

#include "com/Result.h"
#include "model/ClipNaming.h"
#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"

YUL_TRACE_CATEGORY("model.project")

namespace kelvra::ui {

namespace {

ClipModelHost& BaseHost() {
  // Created on first use, so it is ready even if another file's static initialisation asks for a
  // host.
  static ClipModelHost host;
  return host;
}

std::atomic<ClipModelHost*> registered{nullptr};

}  // namespace

ClipModelHost::~ClipModelHost() = default;

bool ClipModelHost::HasApplication() { return false; }

boost::shared_ptr<CClipInfo> ClipModelHost::FindClipPtr(const CClipInfo*) { return {}; }

void ClipModelHost::PostClipChanged(const boost::shared_ptr<CClipInfo>&) {}

void ClipModelHost::UpdateClipInMetadataCache(const boost::shared_ptr<CClipInfo>&) {}

std::int32_t ClipModelHost::GetInjectMetadata() { return 0; }

// 1 lets values read from XMP replace the clip's own, so this default is not a neutral zero.
std::int32_t ClipModelHost::GetMetadataMergePrecedence() { return 1; }

std::uint32_t ClipModelHost::GetRecordingMode() { return 0; }

std::int32_t ClipModelHost::GetMetadataEditCountdown() { return 0; }

// The count is dropped, which agrees with the getter's constant 0: no multi-clip undo group is
// open.
void ClipModelHost::SetMetadataEditCountdown(std::int32_t) {}

std::int32_t ClipModelHost::CountSelectedClips(bool) { return 0; }

void ClipModelHost::WriteProjectMetadata(SXMPMeta&, const boost::shared_ptr<CClipInfo>&) {}

std::u16string ClipModelHost::GetProjectFolder() { return {}; }

std::int32_t ClipModelHost::AddClipToProjectBin(const boost::shared_ptr<CClipInfo>&) { return -1; }

bool ClipModelHost::RemoveClipFromBins(const boost::shared_ptr<CClipInfo>&) { return false; }

bool ClipModelHost::FindClipByFileName(const std::u16string&, const CClipInfo*,
                                       boost::shared_ptr<CClipInfo>&) {
  // The output pointer is left as it was, so callers must look at the result first. For
  // ClipLocator this means that no file name counts as taken.
  return false;
}

std::int32_t ClipModelHost::GetNextTakeNumber(std::u16string& name, const std::u16string& root, std::int32_t,
                                              std::int32_t shot, std::int32_t discontinuity) {
  // Take 1 is used without looking for names already taken, and the naming mode is ignored.
  // GetRecordingMode is virtual, so a host that overrides just that method still changes the name
  // built here.
  MakeLegalFileName(BuildClipName(root, 1, shot, discontinuity, GetRecordingMode()), name);
  return 1;
}

bool ClipModelHost::AffectsClipAddCounter(const boost::shared_ptr<CClipInfo>&) { return false; }

std::int32_t ClipModelHost::GetClipAddCounter() { return 0; }

void ClipModelHost::SetClipAddCounter(std::int32_t) {}

void ClipModelHost::BeginMetadataSave() {}

void ClipModelHost::ReportProjectStoreFailure(const std::u16string& text) {
  // The text is passed as an argument and not as the format, so a percent sign in a localised
  // message is printed as it is. The project cache worker may call this as well as the UI thread.
  YUL_LOG_ERROR("%s", yulcore::ToUTF8(text).c_str());
}

void ClipModelHost::AddClipToMetadataCache(const boost::shared_ptr<CClipInfo>&) {}

void ClipModelHost::RemoveClipFromMetadataCache(const boost::shared_ptr<CClipInfo>&) {}

void ClipModelHost::SuspendMetadataCache(bool) {}

void ClipModelHost::NotifyCommentMarkersChanged(const boost::shared_ptr<CClipInfo>&) {}

void ClipModelHost::StopRecording() {}

void ClipModelHost::RunIdlePass() {}

bool ClipModelHost::HasProjectPanel() { return false; }

std::int32_t ClipModelHost::FindClipRow(const boost::shared_ptr<CClipInfo>&) { return -1; }

void ClipModelHost::RemoveClipRow(const boost::shared_ptr<CClipInfo>&) {}

void ClipModelHost::InsertClipRow(const boost::shared_ptr<CClipInfo>&, std::int32_t) {}

// True lets a clip through, so without a panel search nothing is filtered out.
bool ClipModelHost::ClipMatchesSearchFilter(const boost::shared_ptr<CClipInfo>&) { return true; }

std::int64_t ClipModelHost::GetAnalysedAudioTime(bool) { return 0; }

// The sample buffer is not written on false, so its bytes must not be used then.
bool ClipModelHost::GetAudioAnalysisAt(std::int64_t, bool, std::int8_t[4]) { return false; }

bool ClipModelHost::MediaBinHasImporter(const std::u16string&) { return false; }

std::int32_t ClipModelHost::WriteMediaMetadata(const std::u16string&, const YW::BinaryData&) {
  // Failure tells the caller that the data was not taken over and no write has started.
  return com::E_FAIL;
}

void ClipModelHost::CancelClipMediaTasks(const boost::shared_ptr<CClipInfo>&) {}

std::int32_t ClipModelHost::RequestClipMediaInfo(const boost::shared_ptr<CClipInfo>&) { return com::E_FAIL; }

void ClipModelHost::UnloadFileFromPlayer(const std::u16string&) {}

void ClipModelHost::ReleaseMediaFile(const std::u16string&) {}

bool ClipModelHost::GetMediaInfo(const std::u16string&, qd::ctrl::MediaInfo&) { return false; }

void ClipModelHost::GetMediaInfoAsync(const std::u16string&) {}

std::int32_t ClipModelHost::GetImporterStatus(const std::u16string&) { return 0; }

std::int32_t ClipModelHost::RunLocateClipDialog(const boost::shared_ptr<CClipInfo>&, bool, bool, bool,
                                                std::u16string&) {
  // 3 is ClipLocator::kSkipAll. It ends the dialog loop at the first question and settles the
  // remaining clips of the run, where an unknown value would make Locate ask for ever.
  return 3;
}

void ClipModelHost::ShowStopAlert(const std::u16string&, const std::u16string&) {}

ClipModelHost& GetClipModelHost() {
  // The acquire load pairs with the release store in SetClipModelHost, so a thread that sees the
  // new pointer also sees the host as it was set up before registration.
  ClipModelHost* host = registered.load(std::memory_order_acquire);
  return host != nullptr ? *host : BaseHost();
}

// Only the pointer is stored. References handed out earlier still lead to the previous host, so it
// must outlive their use.
void SetClipModelHost(ClipModelHost* host) { registered.store(host, std::memory_order_release); }

}  // namespace kelvra::ui
