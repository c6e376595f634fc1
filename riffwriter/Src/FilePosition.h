#pragma once

#include <unistd.h>

#include <cstdint>

namespace riffle {

// The current position of a file; false when it has none (a pipe) or cannot say.
inline bool Tell(int file, uint64_t* position) {
  const off_t at = lseek(file, 0, SEEK_CUR);
  if (at < 0) return false;
  *position = static_cast<uint64_t>(at);
  return true;
}

}  // namespace riffle
