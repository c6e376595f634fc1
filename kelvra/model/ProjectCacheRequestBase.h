#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/ThreadedQueueRequest.h"
#include "model/ProjectCache.h"

namespace kelvra::ui {

// What every request of the project cache holds: a copy of the cache's
// database reference (so the database lives until the last request is gone),
// the abort check (the cache's abandon flag) and the cache that queued it
// (not counted: the cache stops its worker before it goes).
class ProjectCacheRequestBase : public KWB::ThreadedQueueRequest {
 public:
  using AbortCheck = bool (*)(void* context);

 protected:
  // Everything the project file holds of one clip, copied under the clip's
  // lock so the clip may change while the rows are written.
  struct ClipRows {
    tagvault::ClipsTblStruct clip;
    tagvault::xmpBlobsTblStruct xmp;
    bool hasHistory = false;
    std::vector<std::uint8_t> history;
    std::vector<tagvault::DefectsTblStruct> alerts;
    std::vector<tagvault::UserDefectsTblStruct> markers;
    std::vector<std::uint8_t> thumbnail;
  };
  // The rows of `clip`: its cached m_clips row (refilled first for an
  // update), its XMP packet with its media file's modification time, its
  // audio history unless AnalysisPosition is the invalid time, its alerts,
  // comment markers and thumbnail. With `storing` the clip's stored mark
  // becomes CClipInfo::kStoring in the same step.
  static ClipRows GatherRows(CClipInfo& clip, bool refill, bool storing);
  // Writes them as one transaction: inserted, or (`update`) replacing the
  // clip's stored rows, where a missing m_clips row is inserted and empty
  // alerts, markers remove theirs, no history or thumbnail keeps the stored
  // one. False (and nothing written) on any failure.
  static bool WriteRows(tagvault::KelProjectDB& database, ClipRows& rows, bool update);

  ProjectCacheRequestBase(ProjectCache::Database database, ProjectCache* context)
      : m_database(std::move(database)),
        m_abortCheck(&trovan::skeleton::WorkQueueHelper::IsAbandoned),
        m_context(context) {}

  // The guard every run begins with: false when the request lacks what it
  // needs or the cache abandons its queue.
  bool MayRun(bool needsDatabase, bool hasCompletion, bool hasSubject) const {
    if ((needsDatabase && !m_database) || !hasCompletion || !hasSubject) return false;
    return m_abortCheck == nullptr ||
           !m_abortCheck(static_cast<trovan::skeleton::WorkQueueHelper*>(m_context));
  }

  ProjectCache::Database m_database;
  AbortCheck m_abortCheck;
  ProjectCache* m_context;
};

}  // namespace kelvra::ui
