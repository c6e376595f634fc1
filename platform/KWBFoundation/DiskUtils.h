#pragma once

#include <cstdint>

namespace KWB {

// Questions about the volume that holds a path.
class DiskUtils {
 public:
  // Largest file size in bytes that the volume holding `path` (a UTF-8 POSIX path of a
  // file or folder that exists) allows; negative when the volume cannot be asked.
  static int64_t GetMaxFileSize(const char* path);
};

}  // namespace KWB
