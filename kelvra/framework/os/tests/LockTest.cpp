/*
 * Checks the two lock classes by what other threads can observe. Short-lived threads try to enter
 * while the test thread holds a lock, and join() puts their results in order before they are read.
 * The last test instead runs eight threads against one ReadWriteLock and checks totals that come
 * out right only if writers were alone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/os/CriticalSection.h"
#include "framework/os/ReadWriteLock.h"

namespace {

TEST(CriticalSectionTest, RecursiveForOwnerAndTryLockFailsForOthers) {
  qd::os::CriticalSection section;
  section.Lock();
  EXPECT_TRUE(section.TryLock());  // the owner enters again
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = section.TryLock(); }).join();
  EXPECT_FALSE(otherGotIt);
  // The successful TryLock counted as a second entry, so it takes two Unlock calls before another
  // thread can get in.
  section.Unlock();
  section.Unlock();
  std::thread([&] {
    otherGotIt = section.TryLock();
    if (otherGotIt) section.Unlock();
  }).join();
  EXPECT_TRUE(otherGotIt);
}

TEST(ReadWriteLockTest, ReadersShareWritersExcludeAndWriterMayNest) {
  qd::os::ReadWriteLock lock;
  // Two readers hold the lock at once.
  lock.ReadLock();
  std::atomic<bool> secondReader{false};
  std::thread([&] {
    lock.ReadLock();
    secondReader = true;
    lock.Unlock();
  }).join();
  EXPECT_TRUE(secondReader);

  // A writer waits until the last reader leaves.
  std::atomic<bool> writerIn{false};
  std::thread writer([&] {
    lock.WriteLock();
    lock.WriteLock();  // nested on its own thread
    writerIn = true;
    lock.Unlock();
    lock.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(writerIn);
  lock.Unlock();
  writer.join();
  EXPECT_TRUE(writerIn);
}

TEST(ReadWriteLockTest, CountsStayConsistentUnderMixedLoad) {
  qd::os::ReadWriteLock lock;
  long value = 0;
  std::atomic<int> readersInside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // For any t, exactly one i in four passes, so each thread writes 2000 / 4 = 500 times.
        if ((i + t) % 4 == 0) {
          lock.WriteLock();
          // Readers raise the count after ReadLock and lower it before Unlock, so a nonzero count
          // here means a reader and a writer overlapped.
          if (readersInside.load() != 0) overlap = true;
          ++value;
          lock.Unlock();
        } else {
          lock.ReadLock();
          ++readersInside;
          (void)value;
          --readersInside;
          lock.Unlock();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(value, 8 * 500);
}

}  // namespace
