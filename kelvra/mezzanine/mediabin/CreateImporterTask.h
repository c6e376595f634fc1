#pragma once

#include "mezzanine/mediabin/BaseTask.h"

namespace kelvra::mezzanine {

// Makes the importer of one file on the create worker: caches it (and
// starts its audio conforming when asked), or marks the file failed.
struct CreateImporterTask : BaseTask {
  bool startConforming = false;
  // Set by a cancellation while the request is being worked on: the new
  // importer is then released instead of cached.
  bool cancelled = false;

  void Run();
};

}  // namespace kelvra::mezzanine
