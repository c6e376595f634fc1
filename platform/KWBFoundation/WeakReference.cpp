/*
 * Implements weak references over a shared block with two counts: strong for the object's users,
 * weak for the holders of the block. An object makes the block with CreateBlock, names itself
 * through Attach and forwards its own counting to AddStrong and ReleaseStrong. Lock turns a holder
 * back into a counted reference, and the last holder to drop deletes the block.
 */
#include "KWBFoundation/WeakReference.h"

#include <utility>

namespace KWB {

WeakReference::WeakReference(const WeakReference& other) : block_(other.block_) {
  if (block_ != nullptr) block_->weak.fetch_add(1, std::memory_order_relaxed);
}

WeakReference::WeakReference(WeakReference&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}

// Taking other by value serves copy, move and self-assignment; the old block is dropped when the
// parameter is destroyed.
WeakReference& WeakReference::operator=(WeakReference other) noexcept {
  std::swap(block_, other.block_);
  return *this;
}

WeakReference::~WeakReference() { Drop(); }

void WeakReference::Drop() {
  Block* block = std::exchange(block_, nullptr);
  if (block != nullptr && block->weak.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
}

WeakReference WeakReference::CreateBlock() { return WeakReference(new Block); }

void WeakReference::Attach(KWBUnknown* object) {
  if (block_ == nullptr) return;
  block_->object.store(object, std::memory_order_release);
  // Stored after the pointer, so a thread whose AddStrong succeeds on this count also sees the
  // object.
  block_->strong.store(object != nullptr ? 1 : 0, std::memory_order_release);
}

std::int32_t WeakReference::AddStrong() const {
  if (block_ == nullptr) return 0;
  std::int32_t count = block_->strong.load(std::memory_order_relaxed);
  // A failed exchange reloads count, so zero is tested again before each try; a plain increment
  // could revive an object already being destroyed.
  while (count > 0) {
    if (block_->strong.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
      return count + 1;
  }
  return 0;
}

std::int32_t WeakReference::ReleaseStrong() const {
  if (block_ == nullptr) return 0;
  const std::int32_t left = block_->strong.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) block_->object.store(nullptr, std::memory_order_release);
  return left;
}

bool WeakReference::ReleaseStrongUnlessLast() const {
  if (block_ == nullptr) return false;
  std::int32_t count = block_->strong.load(std::memory_order_relaxed);
  // From 2 it lowers to 1 and answers true; at 1 nothing changes.
  while (count > 1) {
    if (block_->strong.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
      return true;
  }
  return false;
}

InterfaceRef<KWBUnknown> WeakReference::Lock() const {
  if (AddStrong() == 0) return {};
  // The count was above zero and is held now, so the object cannot be
  // cleared or destroyed until this reference lets it go.
  return InterfaceRef<KWBUnknown>::Adopt(block_->object.load(std::memory_order_acquire));
}

bool WeakReference::Expired() const {
  return block_ == nullptr || block_->strong.load(std::memory_order_acquire) == 0;
}

WeakReference GetWeakReferenceOf(KWBUnknown* object) {
  if (object == nullptr) return {};
  void* found = nullptr;
  if (object->QueryInterface(kIID_IWeakReferenceCapable, &found) != 0 || found == nullptr) return {};
  auto* capable = static_cast<IWeakReferenceCapable*>(found);
  WeakReference weak = capable->GetWeakReference();
  // Gives back the reference QueryInterface added; the weak reference does not need it.
  capable->Release();
  return weak;
}

}  // namespace KWB
