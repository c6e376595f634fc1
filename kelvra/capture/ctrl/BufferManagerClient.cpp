/*
 * Hands out buffers and finds memory for them, reusing blocks that idle buffers still hold.
 * GetBuffer returns a counted buffer that may have no memory yet; its first Use comes to
 * AcquireMemory for some, and its last Unuse ends in ReturnBuffer. One list reference travels with
 * a buffer between the free and in-use lists. lock_ guards both lists and the byte count, and is
 * let go before the pool's lock is taken.
 */
#include "capture/ctrl/BufferManager.h"
#include "framework/os/Memory.h"

namespace qd::ctrl {

BufferManager::Client::Client() = default;

BufferManager::Client::~Client() {
  if (manager_ != nullptr) manager_->DetachClient(this);
  ReleaseAll();
  // Buffers still in use keep their memory until their last use; they lose
  // their owner, so system memory then goes back to the system and pool
  // memory is simply let go. The in-use list's reference goes with the last
  // use, as a free-standing buffer's does.
  qd::os::CriticalSectionLock hold(lock_);
  while (Buffer* b = inUse_.head) {
    inUse_.Remove(b);
    b->owner_ = nullptr;
  }
  wake_.Close();
}

// Reuses a free buffer whose block is at most an eighth larger than asked: for 800 bytes, a
// capacity of 800 to 900 will do. The match is not unlinked here; AcquireMemory does that at its
// first use. The added reference is the caller's.
BufferManager::Buffer* BufferManager::Client::GetBuffer(std::uint32_t size) {
  qd::os::CriticalSectionLock hold(lock_);
  for (Buffer* b = free_.head; b != nullptr; b = b->next_) {
    if (b->owner_ == this && b->capacity_ >= size && b->capacity_ <= size + size / 8) {
      b->size_ = size;
      b->AddRef();
      return b;
    }
  }
  return new Buffer(size, this);
}

std::int32_t BufferManager::Client::AcquireMemory(Buffer* buffer) {
  if (manager_ == nullptr) {
    buffer->memory_ = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(buffer->size_));
    if (buffer->memory_ == nullptr) return -1;
    buffer->capacity_ = buffer->size_;
    // A null region marks system memory; ReturnBuffer goes by it to choose where the block goes.
    buffer->region_ = nullptr;
    qd::os::CriticalSectionLock hold(lock_);
    buffer->AddRef();
    inUse_.PushBack(buffer);
    bytesInUse_ += buffer->size_;
    return 0;
  }
  if (closing_) return -1;
  {
    qd::os::CriticalSectionLock hold(lock_);
    if (buffer->onFreeList_) {
      // Its list reference moves to the in-use list.
      free_.Remove(buffer);
      buffer->onFreeList_ = false;
      inUse_.PushBack(buffer);
      bytesInUse_ += buffer->size_;
      return 0;
    }
    // An idle buffer of exactly the same size gives its block away, which saves a pool allocation.
    // A donor that somebody still holds lives on without memory and has to acquire a block at its
    // next use.
    for (Buffer* donor = free_.head; donor != nullptr; donor = donor->next_) {
      if (donor->size_ != buffer->size_ || donor->memory_ == nullptr) continue;
      free_.Remove(donor);
      donor->onFreeList_ = false;
      buffer->TakeMemoryOf(donor);
      donor->Release();
      buffer->AddRef();
      inUse_.PushBack(buffer);
      bytesInUse_ += buffer->size_;
      return 0;
    }
  }
  if (manager_->Allocate(buffer, this) != 0) return -1;
  qd::os::CriticalSectionLock hold(lock_);
  buffer->AddRef();
  inUse_.PushBack(buffer);
  bytesInUse_ += buffer->size_;
  return 0;
}

void BufferManager::Client::ReturnBuffer(Buffer* buffer) {
  bool toPool = false;
  bool toSystem = false;
  {
    qd::os::CriticalSectionLock hold(lock_);
    bytesInUse_ -= buffer->size_;
    inUse_.Remove(buffer);
    if (buffer->region_ == nullptr) {
      toSystem = true;
    } else if (closing_ || manager_ == nullptr) {
      toPool = true;
    } else {
      free_.PushBack(buffer);
      buffer->onFreeList_ = true;
    }
  }
  if (toSystem) {
    qd::os::VirtualRelease(buffer->memory_);
    // Cleared before Release, as the destructor would otherwise hand the same block back again.
    buffer->memory_ = nullptr;
    buffer->capacity_ = 0;
    buffer->Release();
    return;
  }
  if (toPool) {
    BufferManager* manager = manager_;
    if (manager != nullptr) {
      qd::os::CriticalSectionLock pool(manager->lock_);
      manager->FreeBlockOf(buffer);
      manager->WakeClients();
    }
    buffer->Release();
    return;
  }
  if (manager_ != nullptr) manager_->NotifyClients(this);
}

// Keeps the first `keep` free buffers and drops the rest: with 10 free and `keep` 7, the last 3
// go. They are unlinked under lock_ and freed afterwards under the pool's lock.
void BufferManager::Client::ReleaseFree(std::uint32_t keep) {
  BufferList taken;
  {
    qd::os::CriticalSectionLock hold(lock_);
    Buffer* b = free_.head;
    for (std::uint32_t i = 0; b != nullptr && i < keep; ++i) b = b->next_;
    while (b != nullptr) {
      Buffer* next = b->next_;
      free_.Remove(b);
      b->onFreeList_ = false;
      taken.PushBack(b);
      b = next;
    }
  }
  if (taken.count == 0) return;
  BufferManager* manager = manager_;
  if (manager != nullptr) manager->lock_.Lock();
  while (Buffer* b = taken.head) {
    taken.Remove(b);
    if (b->region_ != nullptr && manager != nullptr) {
      manager->FreeBlockOf(b);
    } else if (b->region_ == nullptr && b->memory_ != nullptr) {
      qd::os::VirtualRelease(b->memory_);
      b->memory_ = nullptr;
      b->capacity_ = 0;
    }
    b->Release();
  }
  if (manager != nullptr) {
    manager->WakeClients();
    manager->lock_.Unlock();
  }
}

void BufferManager::Client::Trim(int level) {
  // Level 3 keeps seven free buffers; level 10 and above keeps none.
  ReleaseFree(level >= 10 ? 0 : static_cast<std::uint32_t>(10 - level));
}

BufferManager::Buffer* BufferManager::Client::Reclaim(std::uint32_t) { return nullptr; }

void BufferManager::Client::Close() {
  // Set before the free list is emptied: a buffer returned after that sees the flag and gives its
  // block to the pool instead of joining the list.
  closing_ = true;
  wake_.Set();
  ReleaseAll();
}

void BufferManager::Client::Reopen() { closing_ = false; }

void BufferManager::Client::ReleaseAll() { ReleaseFree(0); }

std::uint32_t BufferManager::Client::InUseCount() {
  qd::os::CriticalSectionLock hold(lock_);
  return inUse_.count;
}

std::uint32_t BufferManager::Client::FreeCount() {
  qd::os::CriticalSectionLock hold(lock_);
  return free_.count;
}

// Adds up requested sizes, not capacities: a 900-byte block reused for 800 bytes counts as 800.
std::uint32_t BufferManager::Client::BytesInUse() {
  qd::os::CriticalSectionLock hold(lock_);
  return static_cast<std::uint32_t>(bytesInUse_);
}

}  // namespace qd::ctrl
