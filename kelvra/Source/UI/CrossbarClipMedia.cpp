#include "Source/UI/CrossbarClipMedia.h"

#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/mediabin/MediaBin.h"

namespace kelvra::ui {

namespace {

mezzanine::Crossbar* Started() {
  mezzanine::Crossbar* crossbar = mezzanine::Crossbar::Peek();
  return crossbar != nullptr && crossbar->IsStarted() ? crossbar : nullptr;
}

mezzanine::MediaBin* Bin() { return mezzanine::MediaBin::Peek(); }

}  // namespace

bool CrossbarClipMedia::IsPlayerSourceActive() {
  mezzanine::Crossbar* crossbar = Started();
  return crossbar != nullptr && crossbar->IsPlayerSourceActive();
}

bool CrossbarClipMedia::IsDeviceSourceActive() {
  mezzanine::Crossbar* crossbar = Started();
  return crossbar != nullptr && crossbar->IsDeviceSourceActive();
}

bool CrossbarClipMedia::IsRecording() {
  mezzanine::Crossbar* crossbar = Started();
  return crossbar != nullptr && crossbar->IsRecording();
}

bool CrossbarClipMedia::IsCurrentClipPath(const std::u16string& path) {
  mezzanine::Crossbar* crossbar = Started();
  return crossbar != nullptr && crossbar->IsCurrentClipPath(path);
}

void CrossbarClipMedia::SetClipPath(const std::u16string& path) {
  if (mezzanine::Crossbar* crossbar = Started()) crossbar->SetClipPath(path);
}

void CrossbarClipMedia::ReloadClip() {
  if (mezzanine::Crossbar* crossbar = Started()) crossbar->ReloadClip();
}

void CrossbarClipMedia::StopPlayer() {
  if (mezzanine::Crossbar* crossbar = Started()) crossbar->StopPlayer();
}

void CrossbarClipMedia::UnloadClip() {
  if (mezzanine::Crossbar* crossbar = Started()) crossbar->UnloadClip();
}

void CrossbarClipMedia::SelectPlayerInput() {
  if (mezzanine::Crossbar* crossbar = Started()) crossbar->SelectInput(mezzanine::Crossbar::kInputPlayer);
}

void CrossbarClipMedia::PlayRange(std::int64_t start, std::int64_t end) {
  if (mezzanine::Crossbar* crossbar = Started()) crossbar->PlayRange(start, end);
}

void CrossbarClipMedia::SeekPlayer(std::int64_t time) {
  if (mezzanine::Crossbar* crossbar = Started()) crossbar->SeekPlayer(time);
}

void CrossbarClipMedia::AnalyzeFile(const std::u16string& path, std::int64_t start, void* clip) {
  if (mezzanine::Crossbar* crossbar = Started()) crossbar->AnalyzeFile(path, start, clip);
}

void CrossbarClipMedia::StopAnalysis(const std::u16string& path) {
  if (mezzanine::Crossbar* crossbar = Started()) crossbar->StopAnalysis(path, false);
}

bool CrossbarClipMedia::HasOpenedFile(const std::u16string& path) {
  mezzanine::MediaBin* bin = Bin();
  return bin != nullptr && bin->HasImporter(path);
}

void CrossbarClipMedia::CancelPathTasks(const std::u16string& path) {
  if (mezzanine::MediaBin* bin = Bin()) bin->CancelPathTasks(path);
}

void CrossbarClipMedia::RequestImporter(const std::u16string& path, bool front) {
  if (mezzanine::MediaBin* bin = Bin()) bin->RequestImporter(path, front, nullptr, false);
}

const void* CrossbarClipMedia::GetClipOfContext(std::uint32_t context) {
  mezzanine::MediaBin* bin = Bin();
  return bin != nullptr ? bin->GetClipOfContext(context) : nullptr;
}

std::int32_t CrossbarClipMedia::GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo* info) {
  mezzanine::MediaBin* bin = Bin();
  return bin != nullptr ? bin->GetMediaInfo(path, info) : static_cast<std::int32_t>(0x80004005);
}

std::int32_t CrossbarClipMedia::GetMediaInfoAsync(const std::u16string& path) {
  mezzanine::MediaBin* bin = Bin();
  return bin != nullptr ? bin->GetMediaInfoAsync(path) : static_cast<std::int32_t>(0x80004005);
}

std::int32_t CrossbarClipMedia::GetImporterStatus(const std::u16string& path) {
  mezzanine::MediaBin* bin = Bin();
  return bin != nullptr ? bin->GetImporterStatus(path) : -1;
}

std::int32_t CrossbarClipMedia::WriteMetaData(const std::u16string& path,
                                              const std::vector<std::uint8_t>& metadata) {
  mezzanine::MediaBin* bin = Bin();
  return bin != nullptr ? bin->WriteMetaDataAsync(path, metadata) : static_cast<std::int32_t>(0x80004005);
}

void CrossbarClipMedia::ReleaseFile(const std::u16string& path) {
  if (mezzanine::MediaBin* bin = Bin()) bin->ReleaseFile(path);
}

bool CrossbarClipMedia::IsSupportedMediaFile(const std::u16string& path) {
  mezzanine::MediaBin* bin = Bin();
  return bin != nullptr && bin->IsSupportedExtension(path);
}

}  // namespace kelvra::ui
