#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "Tapewell/MediaManager.h"
#include "yulcore/Contract.h"

namespace YW {

// A fixed number of slots of cached media (an audio source's blocks) that
// the media manager may thin out. Each stored slot is booked with the
// manager with its cost; the manager's purge empties a slot only while its
// use word counts no hold, that is while no reader holds it through a Use.
// A slot's value `T` is a plain copyable value (a counted buffer and its
// state); an empty slot holds T{}.
//
// Lookups take no lock: they are the hot path of every cached sound read
// (64-frame reads at real time and in the self test). Each slot's use word
// carries the holds (low 32 bits), the lookups copying the value just now
// (bits 32-62) and a writer flag (bit 63). A writer (Store, Clear, a purge)
// holds the vector's lock, raises the flag and waits for the copies under
// way (a few nanoseconds) before it changes the value; a lookup that meets
// the flag steps back and waits on the lock. Holds never hold a writer
// back: a Use keeps its own copy of the value.
//
// Counted (AddRef/Release) so that a source can hand it round; the last
// release takes the slots out of the manager's book. The slot lock is never
// held while the manager is called.
template <class T>
class MediaVector final : public IMediaManagerClient {
  static constexpr std::uint64_t kHold = 1;
  static constexpr std::uint64_t kCopier = std::uint64_t{1} << 32;
  static constexpr std::uint64_t kWriter = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kHoldMask = kCopier - 1;
  static constexpr std::uint64_t kCopierMask = kWriter - kCopier;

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
    // The value moved out (the hold stays until it ends): saves a reader
    // that keeps the value a second copy.
    T Take() { return std::move(value_); }

   private:
    friend class MediaVector;
    Use(std::atomic<std::uint64_t>* word, T value) : word_(word), value_(std::move(value)) {}
    void End() {
      if (word_ != nullptr) word_->fetch_sub(kHold, std::memory_order_release);
      word_ = nullptr;
    }
    std::atomic<std::uint64_t>* word_ = nullptr;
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

  std::size_t Size() const { return size_; }

  // Stores `value` in slot `key` with its cost in bytes (replacing what was
  // there).
  void Store(std::size_t key, T value, std::int64_t cost) {
    Check(key);
    T dropped;
    {
      std::lock_guard lock(mutex_);
      Slot& slot = slots_[key];
      const Writing writing(slot);
      dropped = std::exchange(slot.value, std::move(value));
      slot.present = true;
    }
    manager_->AddEntry(this, key, cost, priority_);
  }

  // A hold on slot `key`: empty when the slot is empty (never stored, or
  // purged). Tells the manager the slot was used.
  Use Find(std::size_t key) {
    Check(key);
    Slot& slot = slots_[key];
    if (slot.word.fetch_add(kHold + kCopier, std::memory_order_acquire) & kWriter) {
      // A writer has the slot for a moment; it holds the lock while it does,
      // and nobody raises the flag while we hold it.
      slot.word.fetch_sub(kHold + kCopier, std::memory_order_release);
      std::lock_guard lock(mutex_);
      slot.word.fetch_add(kHold + kCopier, std::memory_order_acquire);
    }
    Use use;
    try {
      if (!slot.present) {
        slot.word.fetch_sub(kHold + kCopier, std::memory_order_release);
        return use;
      }
      use = Use(&slot.word, slot.value);
    } catch (...) {
      slot.word.fetch_sub(kHold + kCopier, std::memory_order_release);
      throw;
    }
    slot.word.fetch_sub(kCopier, std::memory_order_release);
    Touch(slot, key);
    return use;
  }

  // Runs `read` on the value of slot `key` in place and answers true, or
  // answers false when the slot is empty. Tells the manager the slot was
  // used. No writer can change or drop the value while `read` runs, so it
  // must be short (a copy of samples) and must not call the vector.
  template <class F>
  bool Read(std::size_t key, F&& read) {
    Check(key);
    Slot& slot = slots_[key];
    if (slot.word.fetch_add(kCopier, std::memory_order_acquire) & kWriter) {
      slot.word.fetch_sub(kCopier, std::memory_order_release);
      std::lock_guard lock(mutex_);
      slot.word.fetch_add(kCopier, std::memory_order_acquire);
    }
    struct Leave {
      ~Leave() { word.fetch_sub(kCopier, std::memory_order_release); }
      std::atomic<std::uint64_t>& word;
    };
    {
      const Leave leave{slot.word};
      if (!slot.present) return false;
      read(std::as_const(slot.value));
    }
    Touch(slot, key);
    return true;
  }

  // Empties every slot.
  void Clear() {
    std::vector<T> dropped;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t key = 0; key < size_; ++key) {
        Slot& slot = slots_[key];
        if (!slot.present) continue;
        const Writing writing(slot);
        dropped.push_back(std::exchange(slot.value, T{}));
        slot.present = false;
      }
    }
    for (std::size_t key = 0; key < size_; ++key) manager_->RemoveEntry(this, key);
  }

  bool PurgeMediaEntry(std::uint64_t id) override {
    T dropped;
    std::lock_guard lock(mutex_);
    if (id >= size_) return true;
    Slot& slot = slots_[id];
    if (!slot.present) return true;
    const Writing writing(slot);
    if (writing.holds != 0) return false;
    dropped = std::exchange(slot.value, T{});
    slot.present = false;
    return true;
  }

 private:
  struct Slot {
    // Written only under the vector's lock with the writer flag raised;
    // read by lookups between their count and their step back.
    T value{};
    bool present = false;
    std::atomic<std::uint64_t> word{0};
    // The manager's stamp of this slot's last use (0: none yet).
    std::atomic<std::uint64_t> touched{0};
  };

  // The writer flag on one slot, raised once no lookup is copying from it;
  // `holds` counts the readers holding it then. Only under the lock.
  struct Writing {
    explicit Writing(Slot& s) : slot(s) {
      std::uint64_t word = slot.word.fetch_or(kWriter, std::memory_order_acq_rel);
      for (int spins = 0; (word & kCopierMask) != 0; ++spins) {
        if (spins >= 64) std::this_thread::yield();
        word = slot.word.load(std::memory_order_acquire);
      }
      holds = word & kHoldMask;
    }
    ~Writing() { slot.word.fetch_and(~kWriter, std::memory_order_release); }
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    Slot& slot;
    std::uint64_t holds = 0;
  };

  // The manager's own stamp still being the one it gave this slot's last
  // use means nothing was stored or used since: the slot is already the
  // newest in the purge order, and telling the manager again would change
  // nothing.
  void Touch(Slot& slot, std::size_t key) {
    if (slot.touched.load(std::memory_order_relaxed) != manager_->GetUseStamp())
      slot.touched.store(manager_->TouchEntry(this, key), std::memory_order_relaxed);
  }

  MediaVector(std::size_t size, std::int32_t priority)
      : manager_(GetMediaManager()), priority_(priority), size_(size), slots_(new Slot[size]) {}
  ~MediaVector() { manager_->RemoveClient(this); }

  void Check(std::size_t key) const {
    if (key >= size_)
      yulcore::debug::ThrowInputContractViolation("inKey < mMap.size()", "MediaVector", __LINE__);
  }

  std::atomic<std::int32_t> references_{1};
  KWB::InterfaceRef<IMediaManager> manager_;
  std::int32_t priority_;
  std::mutex mutex_;
  const std::size_t size_;
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace YW
