/*
 * Implements a COM class factory around one creator function. CreateInstance hands the creator's
 * object to the caller, and all factories share one server lock count.
 */
#include "framework/property/ClassFactory.h"

#include <atomic>

namespace qd::property {

namespace {

std::atomic<std::int32_t> g_serverLocks{0};

}  // namespace

// classId_ is the factory's own copy, so the address of classId() stays valid as long as the
// factory does; the registry keeps that address.
ClassFactory::ClassFactory(const com::CLSID& classId, const com::IID& interfaceId, Creator create)
    : classId_(classId), interfaceId_(interfaceId), create_(create) {}

com::HRESULT ClassFactory::QueryInterface(const com::IID& iid, void** object) {
  if (!object) return com::E_POINTER;
  if (iid == com::IID_IUnknown || iid == com::IID_IClassFactory) {
    *object = static_cast<com::IClassFactory*>(this);
    AddRef();
    return com::S_OK;
  }
  *object = nullptr;
  return com::E_NOINTERFACE;
}

std::uint32_t ClassFactory::AddRef() { return ++count_; }

std::uint32_t ClassFactory::Release() {
  std::uint32_t left = --count_;
  if (left == 0) delete this;
  return left;
}

com::HRESULT ClassFactory::CreateInstance(com::IUnknown* outer, const com::IID& iid, void** object) {
  if (!object) return com::E_POINTER;
  *object = nullptr;
  if (outer) return com::CLASS_E_NOAGGREGATION;
  // Asking for IClassFactory returns this factory with one more reference, not a new object.
  if (iid == com::IID_IClassFactory) {
    *object = static_cast<com::IClassFactory*>(this);
    AddRef();
    return com::S_OK;
  }
  // Objects are handed out as their own interface only; they answer IUnknown
  // through their own QueryInterface.
  if (iid != interfaceId_) return com::E_NOINTERFACE;
  *object = create_();
  // The creator's one reference passes to the caller; a null is reported as lack of memory.
  return *object ? com::S_OK : com::E_OUTOFMEMORY;
}

com::HRESULT ClassFactory::LockServer(int lock) {
  if (lock) {
    ++g_serverLocks;
  } else {
    --g_serverLocks;
  }
  return com::S_OK;
}

std::int32_t ClassFactory::ServerLockCount() { return g_serverLocks.load(); }

}  // namespace qd::property
