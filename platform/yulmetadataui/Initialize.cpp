#include "yulmetadataui/Initialize.h"

#include <atomic>

#include "yulmetadata/CommonSchemas.h"

namespace yulmetadataui {

namespace {
std::atomic<bool> initialized{false};
}

bool Initialize() {
  // The views list the standard schemas: have them read before any view opens.
  (void)yulmetadata::CommonSchemaDefinitions();
  initialized = true;
  return true;
}

bool IsInitialized() { return initialized; }

}  // namespace yulmetadataui
