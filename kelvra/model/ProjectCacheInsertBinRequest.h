/*
 * Carries one bin insertion to the worker thread. The bin's record is read when the request runs,
 * not when it is queued, so changes made in between go into the row.
 */
#pragma once

#include "model/ProjectCacheRequestBase.h"

namespace kelvra::ui {

// Writes a bin's row.
class ProjectCacheInsertBinRequest : public ProjectCacheRequestBase {
 public:
  using Completion = void (*)(ProjectCache* cache, CClipBin* bin);

  ProjectCacheInsertBinRequest(ProjectCache::Database database, ProjectCache* context, Completion completion,
                               CClipBin* bin)
      : ProjectCacheRequestBase(std::move(database), context), m_completion(completion), m_bin(bin) {}

  void Execute() override;

 private:
  Completion m_completion;
  CClipBin* m_bin;  // not owned
};

}  // namespace kelvra::ui
