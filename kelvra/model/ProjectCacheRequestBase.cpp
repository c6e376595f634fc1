/*
 * Stores a clip in two steps. GatherRows copies all that is to be written while it holds the
 * clip's XMP lock; WriteRows then puts the copy into the database as one transaction, without
 * touching the clip, so the disk work does not hold that lock.
 */
#include "model/ProjectCacheRequestBase.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <mutex>

#include "model/ThumbnailBlob.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {

ProjectCacheRequestBase::ClipRows ProjectCacheRequestBase::GatherRows(CClipInfo& clip, bool refill,
                                                                      bool storing) {
  ClipRows rows;
  std::lock_guard<CClipInfo::ClipLock> hold(clip.XMPLock());
  // Must come before the copy below, which would otherwise take the stale cached row.
  if (refill) clip.FillClipsTblStruct();
  // Set under the same lock as the copying, before the write starts; the outcome is settled later
  // by FinishMetadataStore.
  if (storing) clip.SetMetadataSaved(CClipInfo::kStoring);
  rows.clip = clip.CopyClipsTblStruct();
  rows.xmp.clip_guid = rows.clip.clip_guid;
  rows.xmp.xmp_blob = clip.GetXMPPacketForSave();
  boost::posix_time::ptime modified;
  clip.GetMediaFileModifiedTime(modified);
  rows.xmp.modified = boost::posix_time::to_iso_string(modified);
  // Without a valid analysis position no history is gathered, and WriteRows skips that table.
  if (clip.GetAnalysisPosition() != yulmediatypes::kTime_Invalid) {
    const ClipAudioHistory history = clip.GetAudioHistory();
    rows.history.assign(history.Bytes(), history.Bytes() + ClipAudioHistory::kBytes);
    rows.hasHistory = true;
  }
  clip.FillDefectRows(rows.alerts);
  clip.FillUserDefectRows(rows.markers);
  if (clip.HasThumbnail()) {
    qd::bitmap::bitmap_t thumbnail;
    clip.GetThumbnail(thumbnail);
    rows.thumbnail = EncodeThumbnailBlob(thumbnail);
  }
  return rows;
}

bool ProjectCacheRequestBase::WriteRows(tagvault::KelProjectDB& database, ClipRows& rows, bool update) {
  const std::u16string& guid = rows.clip.clip_guid;
  tagvault::AudioHistoriesTblStruct history;
  history.clip_guid = guid;
  // Points into the buffer of `rows`, as the thumbnail does below, so `rows` must stay unchanged
  // until the writes are done.
  history.audio_hist = rows.history.data();
  history.audio_hist_size = static_cast<std::int32_t>(rows.history.size());
  tagvault::ThumbnailsTblStruct thumbnail;
  thumbnail.clip_guid = guid;
  thumbnail.thumbnail = rows.thumbnail.data();
  thumbnail.thumbnail_size = static_cast<std::int32_t>(rows.thumbnail.size());

  if (!database.BeginTransaction()) return false;
  bool ok = false;
  if (!update) {
    // The chain stops at the first write that fails, and the transaction is then rolled back.
    ok = database.InsertClip(rows.clip) && database.InsertXMP(rows.xmp) &&
         (!rows.hasHistory || database.InsertAudioHistory(history)) &&
         (rows.alerts.empty() || database.InsertDefects(rows.alerts)) &&
         (rows.markers.empty() || database.InsertUserDefects(rows.markers)) &&
         (rows.thumbnail.empty() || database.InsertThumbnail(thumbnail));
  } else {
    // A clip whose insert never landed (a full disk at the time) gets its
    // row now, so an update never leaves rows without their clip.
    const bool present = database.HasClip(guid);
    // Empty alerts or markers mean that the clip has none now, so the stored ones are removed:
    // with 0 alerts and 2 markers, RemoveDefects and UpdateUserDefects run. A missing history or
    // thumbnail leaves the stored one in place.
    ok = (present ? database.UpdateClip(rows.clip) : database.InsertClip(rows.clip)) &&
         database.UpdateXMP(rows.xmp) && (!rows.hasHistory || database.UpdateAudioHistory(history)) &&
         (rows.alerts.empty() ? database.RemoveDefects(guid) : database.UpdateDefects(rows.alerts)) &&
         (rows.markers.empty() ? database.RemoveUserDefects(guid)
                               : database.UpdateUserDefects(rows.markers)) &&
         (rows.thumbnail.empty() || database.UpdateThumbnail(thumbnail));
  }
  // A commit that fails makes the whole write count as failed.
  if (ok) return database.CommitTransaction();
  database.RollbackTransaction();
  return false;
}

}  // namespace kelvra::ui
