/*
 * Supplies the device facts that texture creation depends on: the format to use when none is
 * requested and the largest side that all recorded devices share. AddDevice fills the table, and
 * the two queries search it under the same lock.
 */
#include "mezzanine/ui/UITextureManagerDX9.h"

#include <algorithm>

#include "mezzanine/ui/UITextureDX9.h"

namespace qd::ui {

UITexture* UITextureManagerDX9::CreateTextureObject() { return new UITextureDX9(this); }

// The device entries are written on the drawing thread and read by texture
// creation on any thread: both under the manager's lock.
com::HRESULT UITextureManagerDX9::AddDevice(d3d9::IDirect3DDevice9* device, std::uint32_t format) {
  qd::os::CriticalSectionLock l(lock);
  DeviceEntry* entry = nullptr;
  for (DeviceEntry& e : deviceEntries)
    if (e.device == device) {
      // A device added again updates its own entry instead of taking a second one.
      entry = &e;
      break;
    }
  if (entry == nullptr)
    for (DeviceEntry& e : deviceEntries)
      if (e.device == nullptr) {
        entry = &e;
        break;
      }
  // A null device matches a free entry in the first search, so it has to be refused here.
  if (entry == nullptr || device == nullptr) return com::E_FAIL;
  entry->device = device;
  entry->format = format;
  d3d9::D3DCAPS9 caps{};
  if (device->GetDeviceCaps(&caps) >= 0) {
    entry->maxWidth = caps.MaxTextureWidth;
    entry->maxHeight = caps.MaxTextureHeight;
  }
  return 0;
}

std::uint32_t UITextureManagerDX9::GetTextureFormat(d3d9::IDirect3DDevice9* device, std::uint32_t requested) {
  if (requested != 0) return requested;
  qd::os::CriticalSectionLock l(lock);
  for (const DeviceEntry& e : deviceEntries)
    if (e.device == device && device != nullptr) return e.format;
  return 0;
}

std::uint32_t UITextureManagerDX9::MaxTextureSide() {
  qd::os::CriticalSectionLock l(lock);
  std::uint32_t side = 0;
  for (const DeviceEntry& e : deviceEntries) {
    // An entry whose capabilities were never read has width 0 and must not pull the limit down to
    // 0.
    if (e.device == nullptr || e.maxWidth == 0) continue;
    const std::uint32_t m = std::min(e.maxWidth, e.maxHeight);
    // Devices allowing 4096 x 4096 and 8192 x 2048 give 2048.
    side = side == 0 ? m : std::min(side, m);
  }
  return side;
}

}  // namespace qd::ui
