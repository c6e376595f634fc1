/*
 * Exercises two process-wide helpers under threads: a guard that lets one holder at a time work on
 * a path, and a reference-counted singleton. The guard case parks a second thread on a path
 * already held, then lets it in. The singleton case counts constructions and destructions, first
 * step by step and then under contention.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Importer/ImporterCreationGuard.h"
#include "Utilities/CountedSingleton.h"

namespace {

TEST(CreationGuard, OnePathAtATimeOtherPathsFreely) {
  std::atomic<bool> released{false};
  std::atomic<bool> secondRan{false};
  auto first = std::make_unique<QV::ImporterCreationGuard>(u"/card/A.MOV");
  {
    QV::ImporterCreationGuard other(u"/card/B.MOV");  // another path does not wait
    QV::ImporterCreationGuard otherCase(u"/card/a.mov");
  }
  std::thread second([&] {
    QV::ImporterCreationGuard guard(u"/card/A.MOV");
    EXPECT_TRUE(released.load());
    secondRan = true;
  });
  while (QV::ImporterCreationGuard::WaitingFor(u"/card/A.MOV") == 0) std::this_thread::yield();
  // The loop above ends only once the second thread is counted as waiting, so false here means
  // held back, not merely unstarted.
  EXPECT_FALSE(secondRan.load());
  // Set before the guard goes: the second thread checks the flag as soon as it gets in.
  released = true;
  first.reset();
  second.join();
  EXPECT_TRUE(secondRan.load());
  EXPECT_EQ(QV::ImporterCreationGuard::WaitingFor(u"/card/A.MOV"), 0);
}

struct Counted {
  Counted() { ++built; }
  ~Counted() { ++destroyed; }
  static inline int built = 0, destroyed = 0;
};
using Single = ingesthub::CountedSingleton<Counted>;

TEST(CountedSingleton, BuiltOnDemandAndDestroyedWithItsLastReference) {
  EXPECT_FALSE(Single::Exists());
  // The counts outlive a run of the case: a repeated run counts afresh.
  Counted::built = Counted::destroyed = 0;
  Counted* one = Single::Instance();
  Counted* two = Single::Instance();
  EXPECT_EQ(one, two);
  EXPECT_EQ(Counted::built, 1);
  // Release returns the references left: two getters minus one release is 1.
  EXPECT_EQ(Single::Release(), 1);
  EXPECT_EQ(Counted::destroyed, 0);
  EXPECT_EQ(Single::Release(), 0);
  EXPECT_EQ(Counted::destroyed, 1);
  EXPECT_FALSE(Single::Exists());
  Single::Instance();
  EXPECT_EQ(Counted::built, 2);
  Single::Release();

  // Getters and releases from several threads leave one object at a time.
  std::vector<std::thread> threads;
  // How many objects the 16000 pairs build depends on how they overlap, so only the balance is
  // checked.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        Single::Instance();
        Single::Release();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(Single::Exists());
  EXPECT_EQ(Counted::built, Counted::destroyed);
}

}  // namespace
