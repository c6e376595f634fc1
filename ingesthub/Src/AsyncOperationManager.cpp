/*
 * Hands out operation numbers and keeps a map from number to object, so that an operation started
 * in one place can be found or dropped from another by its number alone. One object serves the
 * process; its reference count lives in the singleton helper, not in the object. A single lock
 * guards both the counter and the map. NewOperationID and AddOperation are separate steps, so a
 * number can be out before anything is stored under it.
 */
#include "AsyncOperationManager.h"

#include "Utilities/CountedSingleton.h"

namespace ingesthub {
namespace {
using Singleton = CountedSingleton<AsyncOperationManager>;
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);
}  // namespace

KWB::InterfaceRef<AsyncOperationManager> AsyncOperationManager::Instance() {
  return KWB::InterfaceRef<AsyncOperationManager>::Adopt(Singleton::Instance());
}

std::int32_t AsyncOperationManager::AddRef() { return Singleton::AddRef(); }
std::int32_t AsyncOperationManager::Release() { return Singleton::Release(); }

std::int32_t AsyncOperationManager::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == kIID_AsyncOperationManager || iid == KWB::kIID_KWBUnknown) {
    // The pointer handed out carries a reference of its own, which the caller must release.
    AddRef();
    *object = this;
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

KWB::InterfaceRef<AsyncOperationManager> AsyncOperationManager::GetSelfReference() {
  return KWB::InterfaceRef<AsyncOperationManager>(this);
}

std::int64_t AsyncOperationManager::NewOperationID() {
  KWB::CriticalSection::Lock hold(lock_, "AsyncOperationManager::NewOperationID");
  return nextID_++;
}

std::int32_t AsyncOperationManager::AddOperation(std::int64_t id,
                                                 const KWB::InterfaceRef<KWB::KWBUnknown>& object) {
  KWB::CriticalSection::Lock hold(lock_, "AsyncOperationManager::AddOperation");
  // emplace leaves an existing entry alone, so a second add under one number fails and the first
  // object stays.
  return operations_.emplace(id, object).second ? 0 : kFailed;
}

KWB::InterfaceRef<KWB::KWBUnknown> AsyncOperationManager::FindOperation(std::int64_t id) {
  KWB::CriticalSection::Lock hold(lock_, "AsyncOperationManager::FindOperation");
  auto found = operations_.find(id);
  // The reference is copied while the lock is held, so the object outlives a RemoveOperation on
  // another thread.
  return found != operations_.end() ? found->second : KWB::InterfaceRef<KWB::KWBUnknown>();
}

std::int32_t AsyncOperationManager::RemoveOperation(std::int64_t id) {
  KWB::InterfaceRef<KWB::KWBUnknown> removed;
  {
    KWB::CriticalSection::Lock hold(lock_, "AsyncOperationManager::RemoveOperation");
    auto found = operations_.find(id);
    // An unknown number counts as success, so removing twice is harmless.
    if (found == operations_.end()) return 0;
    removed = std::move(found->second);
    operations_.erase(found);
  }
  // Let go outside the lock: the object's end may start other operations.
  return 0;
}

void AsyncOperationManager::SetNextOperationIDForTesting(std::int64_t next) {
  KWB::CriticalSection::Lock hold(lock_, "AsyncOperationManager::SetNextOperationIDForTesting");
  nextID_ = next;
}

}  // namespace ingesthub
