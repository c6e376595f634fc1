#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "d3d9/StripeTeam.h"

namespace d3d9::raster {
namespace {

struct Counts {
  std::vector<std::atomic<int>> calls;
  explicit Counts(int n) : calls(static_cast<std::size_t>(n)) {}
  static void Piece(void* context, int i) {
    static_cast<Counts*>(context)->calls[static_cast<std::size_t>(i)]++;
  }
  bool EachOnce() const {
    for (const auto& c : calls)
      if (c.load() != 1) return false;
    return true;
  }
};

// Every piece of every job runs exactly once, and all of them have returned
// when TryRun does: with no helpers, with more helpers than pieces, with
// helpers that stay awake between jobs and with ones that went to sleep.
TEST(StripeTeamTest, EveryPieceOfEveryJobRunsOnceBeforeTheCallReturns) {
  struct Case {
    int helpers, pieces;
  };
  for (const Case k : {Case{0, 5}, Case{1, 1}, Case{1, 135}, Case{3, 2}, Case{3, 135}, Case{7, 0}}) {
    StripeTeam team(k.helpers);
    EXPECT_EQ(team.Helpers(), k.helpers);
    for (int job = 0; job < 300; ++job) {
      Counts counts(k.pieces);
      ASSERT_TRUE(team.TryRun(k.pieces, &Counts::Piece, &counts));
      ASSERT_TRUE(counts.EachOnce()) << k.helpers << " helpers, " << k.pieces << " pieces, job " << job;
      // Now and then long enough for the helpers to sleep.
      if (job % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

// The caller's last piece returns long before a helper's: the caller stops
// waiting actively, and the helper that finishes wakes it.
TEST(StripeTeamTest, ACallerThatWaitsLongIsWokenByTheLastPiece) {
  StripeTeam team(1);
  struct Pair {
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> started{0}, returned{0};
    static void Piece(void* context, int) {
      auto* p = static_cast<Pair*>(context);
      // Both pieces run at once, so one is the helper's.
      ++p->started;
      while (p->started < 2) std::this_thread::yield();
      if (std::this_thread::get_id() != p->caller) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++p->returned;
    }
  };
  for (int job = 0; job < 3; ++job) {
    Pair pair;
    ASSERT_TRUE(team.TryRun(2, &Pair::Piece, &pair));
    EXPECT_EQ(pair.returned.load(), 2);
  }
}

// A job that finds another thread's job holding the team runs nothing and
// says so; two threads drawing at once lose no piece and run none twice.
TEST(StripeTeamTest, AJobThatFindsTheTeamBusyRunsNothing) {
  StripeTeam team(2);
  struct Hold {
    std::atomic<bool> entered{false}, release{false};
    static void Piece(void* context, int) {
      auto* h = static_cast<Hold*>(context);
      h->entered = true;
      while (!h->release) std::this_thread::yield();
    }
  } hold;
  std::thread holder([&] { EXPECT_TRUE(team.TryRun(1, &Hold::Piece, &hold)); });
  while (!hold.entered) std::this_thread::yield();
  Counts refused(8);
  EXPECT_FALSE(team.TryRun(8, &Counts::Piece, &refused));
  for (const auto& c : refused.calls) EXPECT_EQ(c.load(), 0);
  hold.release = true;
  holder.join();

  auto drive = [&] {
    for (int job = 0; job < 400; ++job) {
      Counts counts(40);
      if (team.TryRun(40, &Counts::Piece, &counts)) {
        EXPECT_TRUE(counts.EachOnce());
      } else {
        for (const auto& c : counts.calls) EXPECT_EQ(c.load(), 0);
      }
    }
  };
  std::thread other(drive);
  drive();
  other.join();
}

}  // namespace
}  // namespace d3d9::raster
