#pragma once

#include <vector>

#include "model/ProjectCacheRequestBase.h"

namespace kelvra::ui {

// Reads the clips of a bin into new clip records (built on the worker, which
// owns them until they are posted), then posts ClipsEnumerated.
class ProjectCacheEnumClipsRequest : public ProjectCacheRequestBase {
 public:
  using Completion = void (*)(ProjectCache* cache, const std::vector<CClipInfoPtr>& clips, CClipBin* bin);

  ProjectCacheEnumClipsRequest(ProjectCache::Database database, ProjectCache* context, Completion completion,
                               CClipBin* bin)
      : ProjectCacheRequestBase(std::move(database), context), m_completion(completion), m_bin(bin) {}

  void Execute() override;

 private:
  Completion m_completion;
  CClipBin* m_bin;  // not owned
};

}  // namespace kelvra::ui
