#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace d3d9::raster {

// Threads that share one job at a time with the thread that posts it: the
// job is a count of pieces that the caller and the helpers take one after
// another, so a helper that starts late only takes fewer of them. Helpers
// stay awake a short while after a job, as a frame's next draw follows
// within microseconds, and then sleep until the next one.
class StripeTeam {
 public:
  using Piece = void (*)(void* context, int piece);

  // `helpers` threads besides the callers of Run.
  explicit StripeTeam(int helpers);
  ~StripeTeam();
  StripeTeam(const StripeTeam&) = delete;
  StripeTeam& operator=(const StripeTeam&) = delete;

  int Helpers() const { return static_cast<int>(threads_.size()); }

  // Calls piece(context, i) once for every i in [0, pieces), on this thread
  // and the helpers, and returns when all calls have returned. False, with
  // nothing called, when another thread's job holds the team.
  bool TryRun(int pieces, Piece piece, void* context);

 private:
  static constexpr std::uint32_t kClosed = 0xFFFFFFFFu;

  void Help();
  // Takes pieces of job `job` while there are any; false when the job is
  // closed or replaced.
  void TakePieces(std::uint32_t job);

  std::mutex run_;  // one job at a time
  // Job number in the high half; the next piece to take in the low half, or
  // kClosed while the job's fields below are being set.
  std::atomic<std::uint64_t> ticket_{kClosed};
  std::atomic<int> inside_{0};  // helpers that may read the job's fields
  std::atomic<int> done_{0};    // pieces of the job that have returned
  int pieces_ = 0;
  Piece piece_ = nullptr;
  void* context_ = nullptr;

  std::mutex sleep_;
  std::condition_variable wake_;      // helpers: a job or the end
  std::condition_variable finished_;  // the caller: the last piece returned
  int sleepers_ = 0;
  bool callerWaits_ = false;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace d3d9::raster
