#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shotlist/MetadataCache.h"

namespace kelvra::ui {

class App;

// The application's side of the metadata index: the index of the loaded
// project, the search settings the search band writes, and the counts that
// hold searches and index updates back. Its listener part disables the
// Project panel's search band while the index works.
class AppMetadataIndex : public MetadataCache::MetadataCacheListener {
 public:
  explicit AppMetadataIndex(App& app) : app_(app) {}
  void IndexingStarted() override;
  void IndexingFinished() override;

  std::unique_ptr<MetadataCache> cache;
  std::vector<std::u16string> searchColumns;
  std::int32_t searchSuspension = 0;
  std::int32_t updateSuppression = 0;

 private:
  App& app_;
};

}  // namespace kelvra::ui
