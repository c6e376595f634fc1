#pragma once

#include <atomic>
#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBExport.h"
#include "KWBFoundation/KWBUnknown.h"

namespace KWB {

// A weak reference to a counted object: it does not keep the object alive
// and turns into a counted reference only while the object still lives.
//
// The object and all weak references share one block holding the object's
// pointer and its strong count. The object counts through the block
// (AddStrong / ReleaseStrong), so a weak reference racing the last release
// either raises the count before it reaches zero (and gets a live object) or
// finds it at zero (and gets nothing): once zero, the count never rises
// again. The block itself lives until the object and every weak reference
// have let go of it.
class KWB_API WeakReference {
 public:
  // An empty reference; Lock gives nothing.
  WeakReference() = default;
  WeakReference(const WeakReference& other);
  WeakReference(WeakReference&& other) noexcept;
  WeakReference& operator=(WeakReference other) noexcept;
  ~WeakReference();

  // A new block with no object yet (strong count 0): the holder an object
  // keeps for itself. Attach points it at the object.
  static WeakReference CreateBlock();

  // Points the block at `object` with one strong count: the reference its
  // creator gets. Called once, before any weak reference is handed out.
  void Attach(KWBUnknown* object);

  // The object's own counting. AddStrong raises the count unless it has
  // reached zero and answers the new count (0: the object is gone).
  // ReleaseStrong lowers it and answers the new count; at 0 the block no
  // longer names the object and the caller destroys it.
  std::int32_t AddStrong() const;
  std::int32_t ReleaseStrong() const;
  // Lowers the count only while another reference remains, so that this
  // one never destroys the object: false, and the count as it was, when it
  // is the last.
  bool ReleaseStrongUnlessLast() const;

  // A counted reference to the object, or an empty one when it is gone.
  InterfaceRef<KWBUnknown> Lock() const;
  bool Expired() const;
  // True when both refer to the same object's block.
  bool SameObject(const WeakReference& other) const { return block_ == other.block_; }

 private:
  struct Block {
    std::atomic<std::int32_t> strong{0};
    // One for every WeakReference naming the block, the object's own among them.
    std::atomic<std::int32_t> weak{1};
    std::atomic<KWBUnknown*> object{nullptr};
  };
  explicit WeakReference(Block* block) : block_(block) {}
  void Drop();

  Block* block_ = nullptr;
};

// {F30494F3-AFD0-4490-94B8-0ED6670526FF}
inline constexpr com::GUID kIID_IWeakReferenceCapable{
    0xF30494F3, 0xAFD0, 0x4490, {0x94, 0xB8, 0x0E, 0xD6, 0x67, 0x05, 0x26, 0xFF}};

// An object that hands out weak references to itself. After the four
// members of KWBUnknown, its fifth member gives a copy of its holder.
class KWB_API IWeakReferenceCapable : public KWBUnknown {
 public:
  virtual WeakReference GetWeakReference() = 0;
};

// A weak reference to `object` through its IWeakReferenceCapable side;
// empty when the object is null or has none.
KWB_API WeakReference GetWeakReferenceOf(KWBUnknown* object);

}  // namespace KWB
