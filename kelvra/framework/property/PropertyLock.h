#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "framework/property/IPropertyLock.h"
#include "framework/property/PropertyRecord.h"

namespace qd::property {

class PropertySet;

// Readers-writer lock over one property of a set. The property record owns
// the creation reference; each hold owns one more, and Release gives one hold
// back. A shared hold may be given back by another thread than the one that
// took it, so the holds are counted rather than owned by threads; an
// exclusive holder may take the lock again on its own thread.
class PropertyLock final : public IPropertyLock {
 public:
  // A new lock object with the creation reference, or null.
  static PropertyLock* Create();

  com::HRESULT QueryInterface(const com::IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  std::int32_t GetEntryCount(std::int32_t* count) override;
  std::int32_t GetEntryPointer(QDAtom* type, std::int32_t index, void** pointer, std::int32_t* size) override;
  std::int32_t GetLockState(std::uint32_t* state) override;

  // First acquisition, by the set that creates the lock (never waits).
  std::int32_t Init(PropertySet* set, PropertyRecord* record, bool shared);
  // Further acquisitions: kAccessWrite for an exclusive hold, kAccessNoWait
  // to fail with kErrLockNotAvailable instead of waiting.
  std::int32_t Acquire(std::uint32_t mode);

  bool Held() const { return count_.load() >= 2; }
  bool HeldExclusively() const;

  // The set deleted the property record: drop the creation reference.
  void RecordDeleted();

  PropertyLock();

 private:
  ~PropertyLock();

  std::atomic<std::int32_t> count_{1};
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::int32_t sharedHolders_ = 0;
  std::int32_t exclusiveDepth_ = 0;
  std::thread::id exclusiveOwner_{};
  PropertyRecord* record_ = nullptr;
  PropertySet* set_ = nullptr;
};

// The framework's registrar of the property lock class.
void RegisterQDPropertyLockClass();

}  // namespace qd::property
