/*
 * Keeps the process-wide list of drawing drivers and the chain of top-level surfaces. A driver is
 * a factory filed under a kind; the first request for a manager runs the factories, and the
 * manager that succeeds is handed to later callers until shutdown. Two locks are involved, one for
 * the driver registry and one inside the manager for the chain. The first surface to join starts
 * the fonts, and the last to leave releases the devices.
 */
#include "mezzanine/ui/UISurfaceManager.h"

#include <vector>

#include "mezzanine/ui/UISurfaceBase.h"

namespace qd::ui {
namespace {

struct DriverRecord {
  const char16_t* name;
  SurfaceManagerFactory factory;
  int kind;
};

struct Registry {
  std::vector<DriverRecord> drivers;
  UISurfaceManager* current = nullptr;
};

qd::os::CriticalSection& RegistryMutex() {
  // Never destroyed, so a thread still running at exit can take it.
  static auto* mutex = new qd::os::CriticalSection;
  return *mutex;
}

Registry*& TheRegistry() {
  static Registry* registry = nullptr;
  return registry;
}

// Only the first record of the kind is tried: when its factory fails, the manager it made is
// destroyed and a later record of the same kind is not asked. The caller holds RegistryMutex.
UISurfaceManager* CreateOfKind(int kind) {
  Registry* r = TheRegistry();
  if (r == nullptr) return nullptr;
  for (const DriverRecord& d : r->drivers) {
    if (d.kind != kind) continue;
    bool ok = false;
    UISurfaceManager* m = d.factory(&ok);
    if (!ok) {
      delete m;
      return nullptr;
    }
    r->current = m;
    return m;
  }
  return nullptr;
}

}  // namespace

UISurfaceManager::UISurfaceManager() = default;
UISurfaceManager::~UISurfaceManager() = default;

void UISurfaceManager::AddSurface(UISurfaceBase* surface) {
  qd::os::CriticalSectionLock chain(lock);
  for (UISurfaceBase* s = surfaces; s; s = s->next)
    if (s == surface) return;
  if (surfaces == nullptr) {
    const std::uint32_t formats[5] = {d3d9::D3DFMT_A8, d3d9::D3DFMT_A4L4, d3d9::D3DFMT_A8L8,
                                      d3d9::D3DFMT_A4R4G4B4, d3d9::D3DFMT_A8R8G8B8};
    InitFonts(this, static_cast<std::uint32_t>(ChooseTextureFormat(formats, 5)));
  }
  surface->next = surfaces;
  surface->registeredLink = nullptr;
  surfaces = surface;
}

void UISurfaceManager::RemoveSurface(UISurfaceBase* surface) {
  qd::os::CriticalSectionLock chain(lock);
  bool found = false;
  for (UISurfaceBase** p = &surfaces; *p; p = &(*p)->next)
    if (*p == surface) {
      *p = surface->next;
      surface->next = nullptr;
      found = true;
      break;
    }
  // Called even when the surface was not in the chain, and still under the chain lock.
  SurfaceRemoved(surface);
  // Only the surface that leaves the chain last releases the devices: a
  // surface unregistered before (by the drawing thread) changes nothing.
  if (found && surfaces == nullptr) ReleaseDevices();
}

com::HRESULT UISurfaceManager::OnDeviceCreated(d3d9::IDirect3DDevice9* device) {
  const std::uint32_t formats[2] = {d3d9::D3DFMT_A8R8G8B8, d3d9::D3DFMT_A4R4G4B4};
  AddDevice(device, static_cast<std::uint32_t>(ChooseTextureFormat(formats, 2)));
  return 0;
}

UISurfaceManager* GetSurfaceManager(int kind) {
  qd::os::CriticalSectionLock lock(RegistryMutex());
  // Once a manager exists the kind no longer matters. Registering the driver below takes
  // RegistryMutex again on this thread, so the lock has to be re-enterable.
  if (TheRegistry() && TheRegistry()->current) return TheRegistry()->current;
  // The Direct3D 9 manager is the driver of this program.
  if (TheRegistry() == nullptr || TheRegistry()->drivers.empty()) RegisterDX9SurfaceManager();
  if (kind == 5) {
    for (int k : {1, 0})
      if (UISurfaceManager* m = CreateOfKind(k)) return m;
    return nullptr;
  }
  if (kind == 6) {
    for (int k : {1, 0, 3})
      if (UISurfaceManager* m = CreateOfKind(k)) return m;
    return nullptr;
  }
  return CreateOfKind(kind);
}

// Duplicates are not filtered here. Only the pointer to the name is kept, so the string must
// outlive the registry.
bool RegisterSurfaceManagerDriver(const char16_t* name, int kind, SurfaceManagerFactory factory) {
  qd::os::CriticalSectionLock lock(RegistryMutex());
  if (TheRegistry() == nullptr) TheRegistry() = new Registry();
  TheRegistry()->drivers.push_back(DriverRecord{name, factory, kind});
  return true;
}

bool IsSurfaceManagerDriverRegistered(SurfaceManagerFactory factory) {
  qd::os::CriticalSectionLock lock(RegistryMutex());
  if (TheRegistry() == nullptr) return false;
  for (const DriverRecord& d : TheRegistry()->drivers)
    if (d.factory == factory) return true;
  return false;
}

void ShutdownSurfaceManagers() {
  qd::os::CriticalSectionLock lock(RegistryMutex());
  Registry* r = TheRegistry();
  if (r == nullptr) return;
  delete r->current;
  delete r;
  TheRegistry() = nullptr;
}

}  // namespace qd::ui
