#include "capture/ctrl/BufferManager.h"

#include <algorithm>

#include "framework/os/Memory.h"
#include "framework/os/WaitObject.h"

namespace qd::ctrl {

void BufferManager::BufferList::PushBack(Buffer* buffer) {
  buffer->next_ = nullptr;
  buffer->prev_ = tail;
  if (tail != nullptr) {
    tail->next_ = buffer;
  } else {
    head = buffer;
  }
  tail = buffer;
  ++count;
}

void BufferManager::BufferList::Remove(Buffer* buffer) {
  if (buffer->prev_ != nullptr) {
    buffer->prev_->next_ = buffer->next_;
  } else {
    head = buffer->next_;
  }
  if (buffer->next_ != nullptr) {
    buffer->next_->prev_ = buffer->prev_;
  } else {
    tail = buffer->prev_;
  }
  buffer->next_ = buffer->prev_ = nullptr;
  --count;
}

BufferManager::BufferManager() : RefCounted(1) {}

BufferManager::~BufferManager() {
  shutdown_ = true;
  // Clients still attached lose their manager; their pool memory goes with
  // the regions.
  for (Client* c = firstClient_; c != nullptr; c = c->nextClient_) c->manager_ = nullptr;
  for (auto& region : regions_) qd::os::VirtualRelease(region->base);
}

BufferManager::RegionCounts BufferManager::CountRegions(std::uint64_t memory, std::uint32_t initialPercent,
                                                        std::uint32_t maximumPercent) {
  memory = std::min<std::uint64_t>(memory, 0x80000000ull);
  RegionCounts counts;
  counts.initial =
      std::max<std::uint32_t>(4, static_cast<std::uint32_t>(memory * initialPercent / 100 / kRegionSize));
  counts.maximum =
      static_cast<std::uint32_t>(memory * std::min<std::uint32_t>(maximumPercent, 90) / 100 / kRegionSize);
  return counts;
}

std::int32_t BufferManager::Reserve(std::uint32_t initialPercent, std::uint32_t maximumPercent) {
  const RegionCounts counts =
      CountRegions(qd::os::GetPhysicalMemorySize(true), initialPercent, maximumPercent);
  return ReserveRegions(counts.initial, counts.maximum);
}

std::int32_t BufferManager::ReserveRegions(std::uint32_t initial, std::uint32_t maximum) {
  qd::os::CriticalSectionLock hold(lock_);
  maxRegions_ = maximum;
  regions_.reserve(std::max(initial, maximum));
  for (std::uint32_t i = 0; i < initial; ++i)
    if (!AddRegion()) break;
  return regions_.empty() ? -1 : 0;
}

bool BufferManager::AddRegion() {
  auto* base = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(kRegionSize));
  if (base == nullptr) return false;
  auto region = std::make_unique<Region>();
  region->base = base;
  region->size = kRegionSize;
  region->freeBytes = kRegionSize;
  auto* block = reinterpret_cast<FreeBlock*>(base);
  *block = FreeBlock{nullptr, nullptr, kRegionSize};
  region->first = region->last = block;
  regions_.push_back(std::move(region));
  freeBytes_ += kRegionSize;
  totalBytes_ += kRegionSize;
  return true;
}

std::uint32_t BufferManager::RegionCount() {
  qd::os::CriticalSectionLock hold(lock_);
  return static_cast<std::uint32_t>(regions_.size());
}

std::uint32_t BufferManager::FreeBytes() {
  qd::os::CriticalSectionLock hold(lock_);
  return freeBytes_;
}

std::uint32_t BufferManager::TotalBytes() {
  qd::os::CriticalSectionLock hold(lock_);
  return totalBytes_;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> BufferManager::FreeBlocksOf(std::uint32_t index) {
  qd::os::CriticalSectionLock hold(lock_);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;
  if (index >= regions_.size()) return blocks;
  const Region& region = *regions_[index];
  for (FreeBlock* b = region.first; b != nullptr; b = b->next)
    blocks.emplace_back(static_cast<std::uint32_t>(reinterpret_cast<std::uint8_t*>(b) - region.base),
                        b->size);
  return blocks;
}

void BufferManager::AttachClient(Client* client, float share) {
  qd::os::CriticalSectionLock hold(lock_);
  client->prevClient_ = lastClient_;
  client->nextClient_ = nullptr;
  if (lastClient_ != nullptr) {
    lastClient_->nextClient_ = client;
  } else {
    firstClient_ = client;
  }
  lastClient_ = client;
  ++clientCount_;
  client->manager_ = this;
  client->share_ = share;
  RecomputeShares();
}

void BufferManager::DetachClient(Client* client) {
  qd::os::CriticalSectionLock hold(lock_);
  if (client->manager_ != this) return;
  client->ReleaseAll();
  if (client->prevClient_ != nullptr) {
    client->prevClient_->nextClient_ = client->nextClient_;
  } else {
    firstClient_ = client->nextClient_;
  }
  if (client->nextClient_ != nullptr) {
    client->nextClient_->prevClient_ = client->prevClient_;
  } else {
    lastClient_ = client->prevClient_;
  }
  client->nextClient_ = client->prevClient_ = nullptr;
  --clientCount_;
  client->manager_ = nullptr;
  RecomputeShares();
}

void BufferManager::Shutdown() {
  shutdown_ = true;
  qd::os::CriticalSectionLock hold(lock_);
  WakeClients();
}

void BufferManager::RecomputeShares() {
  // With fewer than three clients the bounds keep what they had.
  if (clientCount_ < 3) return;
  smallestShare_ = largestShare_ = firstClient_->share_;
  for (Client* c = firstClient_; c != nullptr; c = c->nextClient_) {
    smallestShare_ = std::min(smallestShare_, c->share_);
    largestShare_ = std::max(largestShare_, c->share_);
  }
}

void BufferManager::RecomputeRatio(Client* client) {
  if (clientCount_ <= 1) {
    client->ratio_ = 1.0f;
    return;
  }
  const float part =
      totalBytes_ == 0 ? 0.0f : static_cast<float>(client->bytesInUse_) / static_cast<float>(totalBytes_);
  // Equal bounds give the share term no weight: the ratio is then the
  // client's part of the pool.
  const float spread = largestShare_ - smallestShare_;
  const float share = spread > 0.0f ? (client->share_ - smallestShare_) / spread : 0.0f;
  client->ratio_ = part / (share + 1.0f);
}

void BufferManager::WakeClients() {
  for (Client* c = firstClient_; c != nullptr; c = c->nextClient_) c->wake_.Set();
}

void BufferManager::NotifyClients(Client* owner) {
  qd::os::CriticalSectionLock hold(lock_);
  // The owner may be waiting for memory itself: the buffer that came back to
  // its free list serves that allocation.
  owner->wake_.Set();
  if (owner->notify_) return;
  for (Client* c = firstClient_; c != nullptr; c = c->nextClient_)
    if (c->notify_) c->wake_.Set();
}

void BufferManager::Unlink(Region& region, FreeBlock* block) {
  if (block->prev != nullptr) {
    block->prev->next = block->next;
  } else {
    region.first = block->next;
  }
  if (block->next != nullptr) {
    block->next->prev = block->prev;
  } else {
    region.last = block->prev;
  }
}

// Gives `buffer` `size` bytes of `block`: the whole block when it fits
// exactly, else cut from its end (the block keeps its start).
bool BufferManager::TakeBlock(Region& region, FreeBlock* block, std::uint32_t size, Buffer* buffer) {
  std::uint8_t* memory;
  if (block->size == size) {
    Unlink(region, block);
    memory = reinterpret_cast<std::uint8_t*>(block);
    if (lastBlock_ == block) lastBlock_ = nullptr;
  } else if (block->size > size + kGranule) {
    block->size -= size;
    memory = reinterpret_cast<std::uint8_t*>(block) + block->size;
  } else {
    return false;
  }
  region.freeBytes -= size;
  freeBytes_ -= size;
  buffer->memory_ = memory;
  buffer->capacity_ = size;
  buffer->region_ = &region;
  return true;
}

bool BufferManager::TakeFromRegion(Region& region, std::uint32_t size, Buffer* buffer) {
  if (region.freeBytes < size) return false;
  FreeBlock* best = nullptr;
  for (FreeBlock* b = region.first; b != nullptr; b = b->next) {
    if (b->size == size) return TakeBlock(region, b, size, buffer);
    if (b->size > size + kGranule && (best == nullptr || b->size < best->size)) best = b;
  }
  return best != nullptr && TakeBlock(region, best, size, buffer);
}

void BufferManager::FreeBlockOf(Buffer* buffer) {
  qd::os::CriticalSectionLock hold(lock_);
  Region& region = *buffer->region_;
  auto* block = reinterpret_cast<FreeBlock*>(buffer->memory_);
  const std::uint32_t size = buffer->capacity_;
  block->size = size;
  // Insert in address order.
  FreeBlock* after = nullptr;  // the last block below ours
  for (FreeBlock* b = region.first; b != nullptr && b < block; b = b->next) after = b;
  block->prev = after;
  block->next = after != nullptr ? after->next : region.first;
  if (block->next != nullptr) {
    block->next->prev = block;
  } else {
    region.last = block;
  }
  if (after != nullptr) {
    after->next = block;
  } else {
    region.first = block;
  }
  // Merge with the block that ends where ours starts, then with every block
  // that starts where ours ends.
  if (after != nullptr &&
      reinterpret_cast<std::uint8_t*>(after) + after->size == reinterpret_cast<std::uint8_t*>(block)) {
    after->size += block->size;
    Unlink(region, block);
    if (lastBlock_ == block) lastBlock_ = nullptr;
    block = after;
  }
  while (block->next != nullptr && reinterpret_cast<std::uint8_t*>(block) + block->size ==
                                       reinterpret_cast<std::uint8_t*>(block->next)) {
    FreeBlock* next = block->next;
    block->size += next->size;
    Unlink(region, next);
    if (lastBlock_ == next) lastBlock_ = nullptr;
  }
  region.freeBytes += size;
  freeBytes_ += size;
  buffer->memory_ = nullptr;
  buffer->capacity_ = 0;
  // The requested size stays: a holder of the buffer may Use it again.
  buffer->region_ = nullptr;
  lastRegion_ = &region;
  lastBlock_ = block;
}

bool BufferManager::TakeFromRegions(std::uint32_t size, Buffer* buffer) {
  if (freeBytes_ < size) return false;
  for (auto& region : regions_)
    if (TakeFromRegion(*region, size, buffer)) return true;
  return false;
}

bool BufferManager::TakeFromOwnFreeList(Client* client, std::uint32_t size, Buffer* buffer) {
  BufferList giveBack;
  {
    qd::os::CriticalSectionLock hold(client->lock_);
    Buffer* best = nullptr;
    for (Buffer* b = client->free_.head; b != nullptr; b = b->next_) {
      if (b->memory_ == nullptr || b->region_ == nullptr || b->capacity_ < size) continue;
      if (best == nullptr || b->capacity_ < best->capacity_) best = b;
    }
    if (best != nullptr) {
      client->free_.Remove(best);
      best->onFreeList_ = false;
      buffer->TakeMemoryOf(best);
      giveBack.PushBack(best);
    } else {
      // None is large enough on its own; together, given back to their
      // regions, they may be.
      while (Buffer* b = client->free_.head) {
        client->free_.Remove(b);
        b->onFreeList_ = false;
        giveBack.PushBack(b);
      }
    }
  }
  const bool taken = buffer->memory_ != nullptr;
  bool freed = false;
  while (Buffer* b = giveBack.head) {
    giveBack.Remove(b);
    if (b->region_ != nullptr) {
      FreeBlockOf(b);
      freed = true;
    }
    b->Release();  // the free list's reference
  }
  return taken || (freed && TakeFromRegions(size, buffer));
}

std::int32_t BufferManager::Allocate(Buffer* buffer, Client* client) {
  // An empty request still takes one granule, so that its block has room for
  // the free-block header when it comes back; a request larger than a region
  // could never be met and would wait for ever.
  const std::uint32_t size = std::max(RoundSize(buffer->size_), kGranule);
  if (buffer->size_ > kRegionSize) return -1;
  bool waitedInVain = false;
  while (!client->Closing() && !shutdown_) {
    lock_.Lock();
    // Cleared before looking, so memory freed from here on wakes the wait below.
    client->wake_.Reset();

    // a. The regions as they are, then the client's own free buffers: those
    //    that came back while it waited serve it first.
    if (TakeFromRegions(size, buffer) || TakeFromOwnFreeList(client, size, buffer)) {
      lock_.Unlock();
      return 0;
    }

    // b. Memory back from clients that hold more than their share.
    RecomputeRatio(client);
    bool freed = true;
    for (int pass = 0; freed && pass <= 10; ++pass) {
      freed = false;
      for (Client* other = firstClient_; other != nullptr; other = other->nextClient_) {
        if (other == client) continue;
        if (pass > 0 && !(other->ratio_ > client->ratio_)) continue;
        const std::uint32_t before = freeBytes_;
        const std::uint32_t ownBefore = client->FreeCount();
        other->Trim(pass);
        RecomputeRatio(other);
        if (freeBytes_ > before) {
          freed = true;
          if (lastBlock_ != nullptr && TakeBlock(*lastRegion_, lastBlock_, size, buffer)) {
            lock_.Unlock();
            return 0;
          }
        }
        // What another client held may have been buffers of ours (a queue of
        // a recorder holds the device's frames): they came back to our list.
        if (client->FreeCount() > ownBefore && TakeFromOwnFreeList(client, size, buffer)) {
          lock_.Unlock();
          return 0;
        }
      }
    }

    // c. Grow the pool.
    if (regions_.size() < maxRegions_ && AddRegion()) {
      lock_.Unlock();
      continue;
    }

    // d. One of the client's own buffers.
    client->lock_.Lock();
    Buffer* donor = client->Reclaim(size);
    if (donor != nullptr) {
      if (donor->capacity_ >= size && donor->useCount_.load() == 1 && donor->owner_ == client &&
          donor->memory_ != nullptr) {
        buffer->TakeMemoryOf(donor);
        donor->useCount_ = 0;
        client->bytesInUse_ -= donor->size_;
        client->inUse_.Remove(donor);
        client->lock_.Unlock();
        lock_.Unlock();
        donor->Release();  // the in-use list's reference
        return 0;
      }
      donor->Unuse();
    }
    client->lock_.Unlock();
    lock_.Unlock();

    // e. Wait until memory comes back (to the pool or to this client's own
    //    free list) or this client is closed. A client with a wait limit
    //    gives up after one wait that brought nothing.
    if (waitedInVain) break;
    const std::uint32_t limit = client->waitLimit_.load();
    if (client->wake_.Wait(limit) && limit != qd::os::kInfinite) waitedInVain = true;
  }
  return -1;
}

}  // namespace qd::ctrl
