#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "Tapewell/MediaManager.h"
#include "yulcore/Contract.h"

namespace YW {

// A fixed number of slots of cached media (an audio source's blocks) that
// the media manager may thin out. Each stored slot is booked with the
// manager with its cost; the manager's purge empties a slot only while its
// use word is 0, that is while no reader holds it through a Use. A slot's
// value `T` is a plain copyable value (a counted buffer and its state); an
// empty slot holds T{}.
//
// Counted (AddRef/Release) so that a source can hand it round; the last
// release takes the slots out of the manager's book. The slot lock is never
// held while the manager is called.
template <class T>
class MediaVector final : public IMediaManagerClient {
 public:
  // A reader's hold on one slot: the value as it was when taken, and the
  // slot kept from purges until the hold ends.
  class Use {
   public:
    Use() = default;
    Use(Use&& other) noexcept : word_(std::exchange(other.word_, nullptr)), value_(std::move(other.value_)) {}
    Use& operator=(Use&& other) noexcept {
      if (this != &other) {
        End();
        word_ = std::exchange(other.word_, nullptr);
        value_ = std::move(other.value_);
      }
      return *this;
    }
    ~Use() { End(); }
    // Whether the slot held a value.
    explicit operator bool() const { return word_ != nullptr; }
    const T& Value() const { return value_; }

   private:
    friend class MediaVector;
    Use(std::atomic<std::int32_t>* word, T value) : word_(word), value_(std::move(value)) {}
    void End() {
      if (word_ != nullptr) word_->fetch_sub(1, std::memory_order_acq_rel);
      word_ = nullptr;
    }
    std::atomic<std::int32_t>* word_ = nullptr;
    T value_{};
  };

  static KWB::InterfaceRef<MediaVector> Create(std::size_t size, std::int32_t priority = 0) {
    return KWB::InterfaceRef<MediaVector>::Adopt(new MediaVector(size, priority));
  }

  std::int32_t AddRef() { return ++references_; }
  std::int32_t Release() {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

  std::size_t Size() const { return slots_.size(); }

  // Stores `value` in slot `key` with its cost in bytes (replacing what was
  // there).
  void Store(std::size_t key, T value, std::int64_t cost) {
    Check(key);
    T dropped;
    {
      std::lock_guard lock(mutex_);
      Slot& slot = slots_[key];
      dropped = std::exchange(slot.value, std::move(value));
      slot.present = true;
    }
    manager_->AddEntry(this, key, cost, priority_);
  }

  // A hold on slot `key`: empty when the slot is empty (never stored, or
  // purged). Tells the manager the slot was used.
  Use Find(std::size_t key) {
    Check(key);
    Use use;
    {
      std::lock_guard lock(mutex_);
      Slot& slot = slots_[key];
      if (!slot.present) return use;
      slot.use.fetch_add(1, std::memory_order_acq_rel);
      use = Use(&slot.use, slot.value);
    }
    manager_->TouchEntry(this, key);
    return use;
  }

  // Empties every slot.
  void Clear() {
    std::vector<T> dropped;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t key = 0; key < slots_.size(); ++key) {
        if (!slots_[key].present) continue;
        dropped.push_back(std::exchange(slots_[key].value, T{}));
        slots_[key].present = false;
      }
    }
    for (std::size_t key = 0; key < slots_.size(); ++key) manager_->RemoveEntry(this, key);
  }

  bool PurgeMediaEntry(std::uint64_t id) override {
    T dropped;
    std::lock_guard lock(mutex_);
    if (id >= slots_.size()) return true;
    Slot& slot = slots_[id];
    if (!slot.present) return true;
    if (slot.use.load(std::memory_order_acquire) != 0) return false;
    dropped = std::exchange(slot.value, T{});
    slot.present = false;
    return true;
  }

 private:
  struct Slot {
    T value{};
    bool present = false;
    std::atomic<std::int32_t> use{0};
  };

  MediaVector(std::size_t size, std::int32_t priority)
      : manager_(GetMediaManager()), priority_(priority), slots_(size) {}
  ~MediaVector() { manager_->RemoveClient(this); }

  void Check(std::size_t key) const {
    if (key >= slots_.size())
      yulcore::debug::ThrowInputContractViolation("inKey < mMap.size()", "MediaVector", __LINE__);
  }

  std::atomic<std::int32_t> references_{1};
  KWB::InterfaceRef<IMediaManager> manager_;
  std::int32_t priority_;
  std::mutex mutex_;
  std::vector<Slot> slots_;
};

}  // namespace YW
