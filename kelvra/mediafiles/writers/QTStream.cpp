/*
 * Manages a track's write buffer, which grows by moving to a larger allocation and never shrinks
 * until released.
 */
#include "mediafiles/writers/QTStream.h"

#include <cstring>

#include "framework/os/Memory.h"

namespace qd::mediaio {

QTStream::~QTStream() { ReleaseBuffer(); }

bool QTStream::AllocateBuffer(std::size_t bytes) {
  // Rounds up to whole 512-byte units: 513 becomes 1024.
  bytes = (bytes + 511) & ~static_cast<std::size_t>(511);
  if (bytes <= bufferBytes_) return true;
  auto* fresh = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(bytes));
  if (fresh == nullptr) return false;
  if (buffer_ != nullptr) {
    // Growth moves the data, so pointers taken earlier from Buffer() become invalid.
    std::memcpy(fresh, buffer_, bufferBytes_);
    qd::os::VirtualRelease(buffer_);
  }
  buffer_ = fresh;
  bufferBytes_ = bytes;
  return true;
}

void QTStream::ReleaseBuffer() {
  if (buffer_ != nullptr) qd::os::VirtualRelease(buffer_);
  buffer_ = nullptr;
  bufferBytes_ = 0;
}

}  // namespace qd::mediaio
