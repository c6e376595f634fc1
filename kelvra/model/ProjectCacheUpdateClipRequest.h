#pragma once

#include "model/ProjectCacheRequestBase.h"

namespace kelvra::ui {

// Rewrites a clip's rows from its properties as one transaction; the clip
// counts as stored only when they landed.
class ProjectCacheUpdateClipRequest : public ProjectCacheRequestBase {
 public:
  using Completion = void (*)(ProjectCache* cache, const CClipInfoPtr& clip, bool stored);

  ProjectCacheUpdateClipRequest(ProjectCache::Database database, ProjectCache* context, Completion completion,
                                CClipInfoPtr clip)
      : ProjectCacheRequestBase(std::move(database), context),
        m_completion(completion),
        m_clip(std::move(clip)) {}

  void Execute() override;

 private:
  Completion m_completion;
  CClipInfoPtr m_clip;
};

}  // namespace kelvra::ui
