#include "Source/UI/CrossbarClipMedia.h"

#include <thread>

#include "KWBMessaging/Station.h"
#include "Source/UI/AppImportSupport.h"
#include "capture/ctrl/ImporterMediaInfoReadyMessage.h"
#include "com/Result.h"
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
  // A clip's information is complete only once its sound is conformed (an
  // MPEG clip's importer says ready then): the request starts the conform.
  if (mezzanine::MediaBin* bin = Bin()) bin->RequestImporter(path, front, nullptr, true);
}

const void* CrossbarClipMedia::GetClipOfContext(std::uint32_t context) {
  mezzanine::MediaBin* bin = Bin();
  return bin != nullptr ? bin->GetClipOfContext(context) : nullptr;
}

std::int32_t CrossbarClipMedia::GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo* info) {
  mezzanine::MediaBin* bin = Bin();
  const std::int32_t result = bin != nullptr ? bin->GetMediaInfo(path, info) : com::E_FAIL;
  // A file the media bin cannot open is read through the importer host.
  return result >= 0 ? result : importsupport::ReadMediaInfoThroughImporters(path, info);
}

std::int32_t CrossbarClipMedia::GetMediaInfoAsync(const std::u16string& path) {
  mezzanine::MediaBin* bin = Bin();
  if (bin == nullptr || path.empty()) return com::E_FAIL;
  // Read on a thread of its own, through the media bin or, for a file it
  // cannot open, the importer host; the answer reaches the UI thread as the
  // media bin's own answers do. A file the media bin opened has its sound
  // conformed next: its importer says ready (and the clip can play) once
  // that is done, without anyone asking for the clip.
  std::thread([path, station = bin->GetStationName()] {
    KWB::InterfaceRef<mezzanine::MediaBin> holder = mezzanine::MediaBin::Instance();
    qd::ctrl::MediaInfo info;
    std::int32_t result = holder ? holder->GetMediaInfo(path, &info) : com::E_FAIL;
    const bool opened = result >= 0;
    if (result < 0) result = importsupport::ReadMediaInfoThroughImporters(path, &info);
    if (result >= 0)
      KWB::StationUtils::PostMessageToUIThread(station, trovan::ImporterMediaInfoReadyMessage(path, info),
                                               false);
    if (opened) holder->StartConforming(path);
  }).detach();
  return 0;
}

std::int32_t CrossbarClipMedia::GetImporterStatus(const std::u16string& path) {
  mezzanine::MediaBin* bin = Bin();
  return bin != nullptr ? bin->GetImporterStatus(path) : -1;
}

std::int32_t CrossbarClipMedia::WriteMetaData(const std::u16string& path,
                                              const std::vector<std::uint8_t>& metadata) {
  mezzanine::MediaBin* bin = Bin();
  return bin != nullptr ? bin->WriteMetaDataAsync(path, metadata) : com::E_FAIL;
}

void CrossbarClipMedia::ReleaseFile(const std::u16string& path) {
  if (mezzanine::MediaBin* bin = Bin()) bin->ReleaseFile(path);
}

bool CrossbarClipMedia::IsSupportedMediaFile(const std::u16string& path) {
  mezzanine::MediaBin* bin = Bin();
  return bin != nullptr && bin->IsSupportedExtension(path);
}

}  // namespace kelvra::ui
