// Weak references: they follow the object's life, and a weak reference racing
// the last release gives either a live object or nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KWBFoundation/WeakReference.h"

namespace KWB {
namespace {

// What a test learns of an object after it is gone.
struct Tracker {
  std::atomic<int> destroyed{0};
};

// A weak-reference-capable object counting through its block, as the
// importers do.
class Counted final : public IWeakReferenceCapable {
 public:
  static Counted* Create(Tracker* tracker) {
    WeakReference holder = WeakReference::CreateBlock();
    auto* object = new Counted(tracker, holder);
    holder.Attach(object);
    return object;
  }
  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override {
    const std::int32_t left = holder_.ReleaseStrong();
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == kIID_IWeakReferenceCapable || iid == kIID_KWBUnknown) {
      AddRef();
      *object = static_cast<IWeakReferenceCapable*>(this);
      return 0;
    }
    *object = nullptr;
    return kResult_NoInterface;
  }
  WeakReference GetWeakReference() override { return holder_; }
  int Value() const { return value_; }

 private:
  Counted(Tracker* tracker, WeakReference holder) : tracker_(tracker), holder_(std::move(holder)) {}
  ~Counted() override {
    value_ = 0;
    tracker_->destroyed.fetch_add(1);
  }

  Tracker* tracker_;
  WeakReference holder_;
  int value_ = 42;
};

TEST(WeakReference, FollowsTheObjectsLifeWithoutKeepingItAlive) {
  Tracker tracker;
  Counted* object = Counted::Create(&tracker);
  WeakReference weak = GetWeakReferenceOf(object);
  const WeakReference copy = weak;
  EXPECT_TRUE(weak.SameObject(copy));
  EXPECT_FALSE(weak.Expired());
  {
    InterfaceRef<KWBUnknown> strong = weak.Lock();
    ASSERT_TRUE(strong);
    EXPECT_EQ(static_cast<Counted*>(static_cast<IWeakReferenceCapable*>(strong.Get()))->Value(), 42);
    EXPECT_EQ(object->Release(), 1) << "the lock holds the object";
    EXPECT_EQ(tracker.destroyed.load(), 0);
  }
  EXPECT_EQ(tracker.destroyed.load(), 1) << "the last strong reference was the lock's";
  EXPECT_TRUE(weak.Expired());
  EXPECT_FALSE(weak.Lock());
  EXPECT_FALSE(copy.Lock());
  EXPECT_EQ(weak.AddStrong(), 0) << "a count that reached zero never rises again";

  EXPECT_FALSE(WeakReference().Lock());
  EXPECT_TRUE(WeakReference().Expired());
  EXPECT_FALSE(GetWeakReferenceOf(nullptr).Lock());
}

// Eight threads lock weak references while the owner lets the object go. A
// lock that succeeds must see the object whole until it lets go (the
// sanitizers catch a use after free), and the object dies exactly once.
TEST(WeakReference, RacingTheLastReleaseGivesALiveObjectOrNothing) {
  constexpr int kRounds = 2000;
  constexpr int kThreads = 8;
  std::atomic<int> round{-1};
  std::atomic<int> ready{0};
  std::atomic<long> live{0};
  std::atomic<long> gone{0};
  std::vector<WeakReference> weaks(kRounds);
  std::vector<Tracker> trackers(kRounds);
  std::vector<Counted*> objects(kRounds);
  for (int r = 0; r < kRounds; ++r) {
    objects[r] = Counted::Create(&trackers[r]);
    weaks[r] = objects[r]->GetWeakReference();
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        while (round.load(std::memory_order_acquire) < r) std::this_thread::yield();
        ready.fetch_add(1);
        WeakReference mine = weaks[r];
        if (InterfaceRef<KWBUnknown> strong = mine.Lock()) {
          auto* counted = static_cast<Counted*>(static_cast<IWeakReferenceCapable*>(strong.Get()));
          EXPECT_EQ(counted->Value(), 42);
          EXPECT_EQ(trackers[r].destroyed.load(), 0);
          live.fetch_add(1);
        } else {
          EXPECT_EQ(mine.AddStrong(), 0);
          gone.fetch_add(1);
        }
      }
    });
  for (int r = 0; r < kRounds; ++r) {
    ready.store(0);
    round.store(r, std::memory_order_release);
    // Let go while the threads are locking.
    while (ready.load() < kThreads / 2) std::this_thread::yield();
    objects[r]->Release();
  }
  for (std::thread& thread : threads) thread.join();
  for (int r = 0; r < kRounds; ++r) {
    EXPECT_EQ(trackers[r].destroyed.load(), 1) << r;
    EXPECT_TRUE(weaks[r].Expired());
  }
  EXPECT_EQ(live.load() + gone.load(), static_cast<long>(kRounds) * kThreads);
  // Both outcomes happen, or the race was never run.
  EXPECT_GT(live.load(), 0);
  EXPECT_GT(gone.load(), 0);
}

}  // namespace
}  // namespace KWB
