#include "model/ProjectCacheEnumClipsRequest.h"

#include <memory>
#include <span>
#include <unordered_map>

#include "model/CClipBin.h"
#include "model/ClipModelHost.h"
#include "model/ClipNameTables.h"
#include "model/Localize.h"
#include "model/StringUtility.h"
#include "model/ThumbnailBlob.h"

namespace kelvra::ui {

namespace {

// The alert or comment-marker rows of a bin's clips, read in one go, by clip:
// each clip's rows lie together. A failed read leaves the clips to be read
// one by one.
template <typename Row>
class BinRows {
 public:
  void Keep(bool read, std::vector<Row> rows) {
    read_ = read;
    rows_ = std::move(rows);
    for (std::size_t i = 0; read_ && i < rows_.size(); ++i) {
      auto [at, added] = ranges_.try_emplace(rows_[i].clip_guid, i, i);
      at->second.second = i + 1;
    }
  }
  bool Complete() const { return read_; }
  std::span<const Row> Of(const std::u16string& clipGuid) const {
    const auto at = ranges_.find(clipGuid);
    if (at == ranges_.end()) return {};
    return std::span<const Row>(rows_.data() + at->second.first, at->second.second - at->second.first);
  }

 private:
  bool read_ = false;
  std::vector<Row> rows_;
  std::unordered_map<std::u16string, std::pair<std::size_t, std::size_t>> ranges_;
};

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
  // of the six reads of every clip; the pages come from a map of the file
  // rather than a read call each. Without it the reads still run, each on
  // its own.
  const bool reading = database.BeginMappedRead();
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
  // Alerts and comment markers come in two reads for the whole bin instead
  // of two for each clip.
  BinRows<tagvault::DefectsTblStruct> binAlerts;
  BinRows<tagvault::UserDefectsTblStruct> binMarkers;
  {
    std::vector<tagvault::DefectsTblStruct> alerts;
    const bool read = database.RetrieveBinDefects(binGuid, alerts);
    binAlerts.Keep(read, std::move(alerts));
    std::vector<tagvault::UserDefectsTblStruct> markers;
    const bool markersRead = database.RetrieveBinUserDefects(binGuid, markers);
    binMarkers.Keep(markersRead, std::move(markers));
  }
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

    // The blobs go straight from the database's buffer into the clip.
    bool historyLoaded = true;
    if (!database.ReadAudioHistory(guid,
                                   [&](const unsigned char* bytes, std::int32_t size) {
                                     historyLoaded = size <= 0 || clip->LoadAudioHistory(
                                                                      bytes, static_cast<std::size_t>(size));
                                   }) ||
        !historyLoaded)
      failed(clip->GetClipName());

    if (binAlerts.Complete()) {
      clip->LoadDefectRows(binAlerts.Of(guid));
    } else {
      std::vector<tagvault::DefectsTblStruct> alerts;
      if (database.RetrieveDefects(guid, alerts))
        clip->LoadDefectRows(alerts);
      else
        failed(clip->GetClipName());
    }
    if (binMarkers.Complete()) {
      clip->LoadUserDefectRows(binMarkers.Of(guid));
    } else {
      std::vector<tagvault::UserDefectsTblStruct> markers;
      if (database.RetrieveUserDefects(guid, markers))
        clip->LoadUserDefectRows(markers);
      else
        failed(clip->GetClipName());
    }

    bool thumbnailLoaded = true;
    if (!database.ReadThumbnail(guid,
                                [&](const unsigned char* bytes, std::int32_t size) {
                                  if (size <= 0) return;
                                  const auto n = static_cast<std::size_t>(size);
                                  qd::bitmap::bitmap_t description;
                                  thumbnailLoaded =
                                      DecodeThumbnailBlob(bytes, n, description) &&
                                      clip->LoadThumbnail(description, n - kThumbnailRecordBytes);
                                }) ||
        !thumbnailLoaded)
      failed(clip->GetClipName());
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
