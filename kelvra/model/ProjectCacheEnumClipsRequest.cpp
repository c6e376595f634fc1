#include "model/ProjectCacheEnumClipsRequest.h"

#include <cstdlib>
#include <memory>

#include "model/CClipBin.h"
#include "model/ClipModelHost.h"
#include "model/ClipNameTables.h"
#include "model/Localize.h"
#include "model/StringUtility.h"
#include "model/ThumbnailBlob.h"

namespace kelvra::ui {

namespace {

// A buffer the database allocated, freed once copied.
struct Freed {
  void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using Blob = std::unique_ptr<unsigned char, Freed>;

}  // namespace

void ProjectCacheEnumClipsRequest::Execute() {
  if (!MayRun(true, m_completion != nullptr, m_bin != nullptr)) return;
  tagvault::KelProjectDB& database = *m_database;
  const std::u16string binGuid = m_bin->GetBinRecord().bin_guid;
  const std::u16string folder = m_bin->GetClipsFolderPath();
  std::vector<tagvault::ClipsTblStruct> rows;
  std::vector<CClipInfoPtr> clips;
  // Every row is read in one read transaction: one snapshot of the file, and
  // the file lock and the log's read mark are taken once instead of for each
  // of the six reads of every clip. Without it the reads still run, each on
  // its own.
  const bool reading = database.BeginTransaction();
  if (!database.RetrieveClips(binGuid, rows))
    ProjectCache::ReportFailure(
        m_context,
        "$$$/App/UserMessages/ProjectCache/ClipsNotRead=The clips of bin \"^1\" could not be "
        "read from the project file: ^2",
        m_bin->GetBinName(), database);
  // Every clip is kept: a part that cannot be read (a damaged blob among
  // them) is left empty, and the first such failure is reported once.
  std::int32_t damaged = 0;
  std::u16string firstDamaged;
  auto failed = [&](const std::u16string& name) {
    if (damaged++ == 0) firstDamaged = name;
  };
  clips.reserve(rows.size());
  for (tagvault::ClipsTblStruct& row : rows) {
    qd::property::IPropertySet* set = qd::property::CreatePropertySet();
    if (set == nullptr) break;
    CClipInfoPtr clip(new CClipInfo(set, folder, binGuid));
    set->Release();
    const std::u16string guid = row.clip_guid;
    clip->LoadFromClipsTblStruct(std::move(row));

    tagvault::xmpBlobsTblStruct xmp;
    if (!database.RetrieveXMP(guid, xmp))
      failed(clip->GetClipName());
    else if (!xmp.xmp_blob.empty())
      clip->SetXMPRecord(std::move(xmp));

    tagvault::AudioHistoriesTblStruct history;
    const bool historyRead = database.RetrieveAudioHistory(guid, history);
    const Blob historyBytes(history.audio_hist);
    if (!historyRead ||
        (history.audio_hist_size > 0 &&
         !clip->LoadAudioHistory(historyBytes.get(), static_cast<std::size_t>(history.audio_hist_size))))
      failed(clip->GetClipName());

    std::vector<tagvault::DefectsTblStruct> alerts;
    if (database.RetrieveDefects(guid, alerts))
      clip->LoadDefectRows(alerts);
    else
      failed(clip->GetClipName());
    std::vector<tagvault::UserDefectsTblStruct> markers;
    if (database.RetrieveUserDefects(guid, markers))
      clip->LoadUserDefectRows(markers);
    else
      failed(clip->GetClipName());

    tagvault::ThumbnailsTblStruct thumbnail;
    const bool thumbnailRead = database.RetrieveThumbnail(guid, thumbnail);
    const Blob thumbnailBytes(thumbnail.thumbnail);
    if (!thumbnailRead) {
      failed(clip->GetClipName());
    } else if (thumbnail.thumbnail_size > 0) {
      const auto size = static_cast<std::size_t>(thumbnail.thumbnail_size);
      qd::bitmap::bitmap_t description;
      if (!DecodeThumbnailBlob(thumbnailBytes.get(), size, description) ||
          !clip->LoadThumbnail(description, size - kThumbnailRecordBytes))
        failed(clip->GetClipName());
    }
    clips.push_back(std::move(clip));
  }
  if (damaged > 0) {
    std::u16string message;
    database.GetDBErrorString(message);
    GetClipModelHost().ReportProjectStoreFailure(utility::FillParameters(
        Localize(
            "$$$/App/UserMessages/ProjectCache/ClipPartsNotRead=^1 parts of clips (the first of clip \"^2\") "
            "could not be read from the project file and were left empty: ^3"),
        {IntToUTF16(damaged), firstDamaged, message}));
  }
  if (reading) database.CommitTransaction();
  m_completion(m_context, clips, m_bin);
}

}  // namespace kelvra::ui
