#include "model/ClipModelHost.h"

#include <atomic>

namespace kelvra::ui {

namespace {

ClipModelHost& BaseHost() {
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

std::int32_t ClipModelHost::GetMetadataMergePrecedence() { return 1; }

std::uint32_t ClipModelHost::GetRecordingMode() { return 0; }

std::int32_t ClipModelHost::GetMetadataEditCountdown() { return 0; }

void ClipModelHost::SetMetadataEditCountdown(std::int32_t) {}

std::int32_t ClipModelHost::CountSelectedClips(bool) { return 0; }

void ClipModelHost::WriteProjectMetadata(SXMPMeta&, const boost::shared_ptr<CClipInfo>&) {}

std::int64_t ClipModelHost::GetAnalysedAudioTime(bool) { return 0; }

bool ClipModelHost::GetAudioAnalysisAt(std::int64_t, bool, std::int8_t[4]) { return false; }

bool ClipModelHost::MediaBinHasImporter(const std::u16string&) { return false; }

std::int32_t ClipModelHost::WriteMediaMetadata(const std::u16string&, const YW::BinaryData&) {
  return static_cast<std::int32_t>(0x80004005);
}

ClipModelHost& GetClipModelHost() {
  ClipModelHost* host = registered.load(std::memory_order_acquire);
  return host != nullptr ? *host : BaseHost();
}

void SetClipModelHost(ClipModelHost* host) { registered.store(host, std::memory_order_release); }

}  // namespace kelvra::ui
