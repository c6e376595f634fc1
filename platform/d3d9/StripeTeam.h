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
  // Takes pieces of job `job` while it is open and has any left.
  void TakePieces(std::uint32_t job);

  std::mutex run_;  // one job at a time
  // Job number in the high half; the next piece to take in the low half, or
  // kClosed once the job is over. A thread takes a piece by moving the
  // ticket on; the job's fields it read before are that job's when it
  // succeeds, as they change only after the job is over and every piece
  // taken has returned. So no thread waits for another that took nothing.
  // On cache lines of their own: the ticket and the count of pieces done
  // change with every piece, the job's fields once a job.
  alignas(64) std::atomic<std::uint64_t> ticket_{kClosed};
  alignas(64) std::atomic<int> done_{0};  // pieces of the job that have returned
  alignas(64) std::atomic<int> pieces_{0};
  std::atomic<Piece> piece_{nullptr};
  std::atomic<void*> context_{nullptr};

  alignas(64) std::mutex sleep_;
  std::condition_variable wake_;      // helpers: a job or the end
  std::condition_variable finished_;  // the caller: the last piece returned
  int sleepers_ = 0;
  bool callerWaits_ = false;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

}  // namespace d3d9::raster
