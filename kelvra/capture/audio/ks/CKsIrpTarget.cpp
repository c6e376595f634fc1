/*
 * Sends device requests over an overlapped handle and waits, so that callers see plain synchronous
 * calls. The property helpers wrap their request in a KSPROPERTY and go through SyncIoctl, which
 * turns the outcome into 0 or a failure code and a byte count.
 */
#include "capture/audio/ks/CKsIrpTarget.h"

#include "com/Result.h"

namespace qd::audio {

bool CKsIrpTarget::SafeCloseHandle(ks::HANDLE& handle) {
  if (!IsValidHandle(handle)) return false;
  const bool closed = ks::CloseHandle(handle) != 0;
  // Resetting the handle makes a second call do nothing and return false.
  handle = ks::INVALID_HANDLE_VALUE;
  return closed;
}

// Blocks without a time limit until the driver completes the request. On failure the byte count is
// 0, except when the event cannot be created, where `returned` is left untouched.
std::int32_t CKsIrpTarget::SyncIoctl(ks::HANDLE handle, ks::DWORD code, void* in, ks::DWORD inSize, void* out,
                                     ks::DWORD outSize, ks::DWORD* returned) {
  ks::DWORD moved = 0;
  if (!IsValidHandle(handle)) {
    if (returned != nullptr) *returned = 0;
    return com::E_FAIL;
  }
  ks::OVERLAPPED overlapped;
  ks::HANDLE event = ks::CreateEventW(nullptr, ks::FALSE, ks::FALSE, nullptr);
  if (event == nullptr) return com::E_OUTOFMEMORY;
  // The lowest bit keeps a completion port, were one bound, from hearing of it.
  overlapped.hEvent = reinterpret_cast<ks::HANDLE>(reinterpret_cast<std::uintptr_t>(event) | 1);
  std::int32_t result = 0;
  if (!ks::DeviceIoControl(handle, code, in, inSize, out, outSize, &moved, &overlapped)) {
    const ks::DWORD error = ks::GetLastError();
    if (error == ks::ERROR_IO_PENDING) {
      // Waits on the untagged event; the lowest bit belongs only in the OVERLAPPED.
      if (ks::WaitForSingleObject(event, ks::INFINITE) != ks::WAIT_OBJECT_0) {
        result = com::E_FAIL;
        moved = 0;
      } else {
        // A pending call has not filled in `moved`; the transferred byte count is in InternalHigh
        // once the request completes.
        moved = static_cast<ks::DWORD>(overlapped.InternalHigh);
      }
    } else if ((error == ks::ERROR_INSUFFICIENT_BUFFER || error == ks::ERROR_MORE_DATA) &&
               code == ks::IOCTL_KS_PROPERTY && outSize == 0) {
      result = 0;  // a size query: `moved` is the size
    } else {
      result = com::E_FAIL;
      moved = 0;
    }
  }
  ks::CloseHandle(event);
  if (returned != nullptr) *returned = moved;
  return result;
}

std::int32_t CKsIrpTarget::GetPropertyMulti(const ks::GUID& set, ks::ULONG id,
                                            std::vector<std::uint8_t>* value) {
  ks::KSPROPERTY property{set, id, ks::KSPROPERTY_TYPE_GET};
  ks::DWORD size = 0;
  std::int32_t result =
      SyncIoctl(handle_, ks::IOCTL_KS_PROPERTY, &property, sizeof property, nullptr, 0, &size);
  // A size of 0 counts as failure, and `value` keeps its old content.
  if (result < 0 || size == 0) return result < 0 ? result : com::E_FAIL;
  value->assign(size, 0);
  return SyncIoctl(handle_, ks::IOCTL_KS_PROPERTY, &property, sizeof property, value->data(), size, &size);
}

std::int32_t CKsIrpTarget::SetPropertySimple(const ks::GUID& set, ks::ULONG id, void* value, ks::ULONG size) {
  ks::KSPROPERTY property{set, id, ks::KSPROPERTY_TYPE_SET};
  ks::DWORD returned = 0;
  // The request record takes the input buffer, so the new value travels in the output buffer even
  // though it is being set.
  return SyncIoctl(handle_, ks::IOCTL_KS_PROPERTY, &property, sizeof property, value, size, &returned);
}

}  // namespace qd::audio
