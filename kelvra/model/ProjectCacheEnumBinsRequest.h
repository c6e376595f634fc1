#pragma once

#include <string>
#include <vector>

#include "model/ProjectCacheRequestBase.h"

namespace kelvra::ui {

// Reads the bins of a project, then posts BinsEnumerated with them (none
// when they cannot be read).
class ProjectCacheEnumBinsRequest : public ProjectCacheRequestBase {
 public:
  using Completion = void (*)(ProjectCache* cache, const std::vector<tagvault::BinsTblStruct>& bins);

  ProjectCacheEnumBinsRequest(ProjectCache::Database database, ProjectCache* context, Completion completion,
                              std::u16string projectGuid)
      : ProjectCacheRequestBase(std::move(database), context),
        m_completion(completion),
        m_projectGuid(std::move(projectGuid)) {}

  void Execute() override;

 private:
  Completion m_completion;
  std::u16string m_projectGuid;
};

}  // namespace kelvra::ui
