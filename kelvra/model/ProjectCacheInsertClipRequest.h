#pragma once

#include "model/ProjectCacheRequestBase.h"

namespace kelvra::ui {

// Writes a new clip's rows as one transaction, then posts ClipInserted
// (whether or not they landed).
class ProjectCacheInsertClipRequest : public ProjectCacheRequestBase {
 public:
  using Completion = void (*)(ProjectCache* cache, const CClipInfoPtr& clip);

  ProjectCacheInsertClipRequest(ProjectCache::Database database, ProjectCache* context, Completion completion,
                                CClipInfoPtr clip, bool absolutePath = false)
      : ProjectCacheRequestBase(std::move(database), context),
        m_completion(completion),
        m_clip(std::move(clip)),
        m_absolutePath(absolutePath) {}

  void Execute() override;

 private:
  Completion m_completion;
  CClipInfoPtr m_clip;
  // The stored copy of the row keeps the media path absolute.
  bool m_absolutePath;
};

}  // namespace kelvra::ui
