#pragma once

#include <cstdint>
#include <vector>

#include "ks/Ks.h"

namespace qd::audio {

// A kernel-streaming handle (a filter or a pin) with synchronous I/O control
// and property access.
class CKsIrpTarget {
 public:
  explicit CKsIrpTarget(ks::HANDLE handle = ks::INVALID_HANDLE_VALUE) : handle_(handle) {}
  virtual ~CKsIrpTarget() = default;

  ks::HANDLE GetHandle() const { return handle_; }
  static bool IsValidHandle(ks::HANDLE handle) {
    return handle != nullptr && handle != ks::INVALID_HANDLE_VALUE;
  }
  // Closes the handle (when valid) and leaves it invalid; true when it was
  // valid and closed.
  static bool SafeCloseHandle(ks::HANDLE& handle);

  // One request, waited for when it pends: 0, 0x80004005 (any failure,
  // `*returned` 0) or 0x8007000E (no event). A property read with no output
  // buffer that is refused for its size answers 0 with the size needed.
  static std::int32_t SyncIoctl(ks::HANDLE handle, ks::DWORD code, void* in, ks::DWORD inSize, void* out,
                                ks::DWORD outSize, ks::DWORD* returned);

  // A property of variable size, read twice: its size, then the value.
  std::int32_t GetPropertyMulti(const ks::GUID& set, ks::ULONG id, std::vector<std::uint8_t>* value);
  // Sets a property whose value is `size` bytes at `value`.
  std::int32_t SetPropertySimple(const ks::GUID& set, ks::ULONG id, void* value, ks::ULONG size);

 protected:
  ks::HANDLE handle_;
};

}  // namespace qd::audio
