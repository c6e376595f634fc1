/*
 * Carries one clip deletion to the worker thread. The request keeps its own pointer to the clip,
 * so the GUID and name can still be read when its turn comes, after the caller has let go.
 */
#pragma once

#include "model/ProjectCacheRequestBase.h"

namespace kelvra::ui {

// Removes every row of a clip.
class ProjectCacheDeleteClipRequest : public ProjectCacheRequestBase {
 public:
  using Completion = void (*)(ProjectCache* cache, const CClipInfoPtr& clip);

  ProjectCacheDeleteClipRequest(ProjectCache::Database database, ProjectCache* context, Completion completion,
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
