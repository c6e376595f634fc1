#pragma once

#include <cstdint>

#include "framework/os/MemoryFile.h"

namespace qd::os {

// A resource of the program, served read-only from the resource table built
// into the binary. The text after "res://" is a container part (the module;
// empty for the program itself), then the resource type, a separator and the
// resource name: "res://?PNG/Scope_Vector_709.png". Other modules are never
// loaded: a named module gives a file that does not open, as do a missing
// type or name. A resource that is not found gives an open, empty file.
class ResourceFile : public MemoryFile {
 public:
  ResourceFile(const char16_t* text, std::uint32_t mode);

  // Points the file at the resource; returns its size, or 0 when it is not
  // found (the data is then left as it was).
  std::uint32_t LoadResource(const char16_t* type, const char16_t* name);
};

}  // namespace qd::os
