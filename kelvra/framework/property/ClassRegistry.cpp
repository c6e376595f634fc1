/*
 * Maps class ids to factories in a fixed table that only grows. Creation scans it from the newest
 * entry down and turns to the platform's CoCreateInstance when no id matches.
 */
#include "framework/property/ClassRegistry.h"

#include <atomic>

#include "com/Com.h"

namespace {

constexpr std::uint32_t kMaxEntries = 64;

struct Entry {
  const com::CLSID* classId;
  com::IClassFactory* factory;
};

Entry g_entries[kMaxEntries];
std::atomic<std::uint32_t> g_count{0};

}  // namespace

com::HRESULT QDRegisterClassFactory(const com::CLSID* classId, com::IClassFactory* factory) {
  std::uint32_t n = g_count.load(std::memory_order_relaxed);
  if (n >= kMaxEntries) return com::E_FAIL;
  g_entries[n] = {classId, factory};
  // Published after the entry is written: a reader whose acquire load sees n + 1 also sees the
  // complete entry n.
  g_count.store(n + 1, std::memory_order_release);
  return com::S_OK;
}

com::HRESULT QDCoCreateInstanceEx(const com::CLSID& classId, com::IUnknown* outer, const com::IID& iid,
                                  void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  // Newest first, so a later registration of a class id wins.
  for (std::uint32_t i = g_count.load(std::memory_order_acquire); i-- > 0;) {
    if (QDIsEqualGuid(*g_entries[i].classId, classId)) {
      // The first match decides: its failure is returned as it is, without trying an older entry
      // or the platform.
      return g_entries[i].factory->CreateInstance(outer, iid, object);
    }
  }
  return com::CoCreateInstance(classId, outer, com::CLSCTX_INPROC_SERVER, iid, object);
}

com::HRESULT QDCoCreateInstance(const com::CLSID& classId, const com::IID& iid, void** object) {
  return QDCoCreateInstanceEx(classId, nullptr, iid, object);
}

bool QDIsEqualGuid(const com::GUID& a, const com::GUID& b) { return a == b; }

std::uint32_t QDClassFactoryCount() { return g_count.load(std::memory_order_acquire); }
