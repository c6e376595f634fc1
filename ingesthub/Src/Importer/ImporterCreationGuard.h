#pragma once

#include <memory>
#include <string>

#include "IngesthubExport.h"
#include "ManualResetEvent.h"

namespace QV {

// At most one thread at a time makes the importer object of one path: a
// guard for a path that another guard holds waits until that one goes (and
// then finds its object in the importer pool). Paths compare unit by unit.
class INGESTHUB_API ImporterCreationGuard {
 public:
  explicit ImporterCreationGuard(std::u16string path);
  ~ImporterCreationGuard();
  ImporterCreationGuard(const ImporterCreationGuard&) = delete;
  ImporterCreationGuard& operator=(const ImporterCreationGuard&) = delete;

  // How many guards wait for `path` (for tests).
  static int WaitingFor(const std::u16string& path);

 private:
  std::u16string path_;
  std::shared_ptr<ManualResetEvent> event_;
};

}  // namespace QV
