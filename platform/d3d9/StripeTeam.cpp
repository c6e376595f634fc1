#include "d3d9/StripeTeam.h"

#include <chrono>

namespace d3d9::raster {
namespace {

using Clock = std::chrono::steady_clock;

// How long a helper keeps looking for the next job before it sleeps: longer
// than the gap between two draws of a frame, short beside a frame.
constexpr auto kLinger = std::chrono::microseconds(200);
// How long the caller spins for the pieces still running on helpers before
// it sleeps: a piece takes some tens of microseconds, so a longer wait means
// a helper lost its processor, which a spinning caller would keep from it.
constexpr auto kCallerSpin = std::chrono::microseconds(100);

void Pause() { __builtin_ia32_pause(); }

// Spins until `ready()` or `budget` has passed; true when ready.
template <typename Ready>
bool SpinFor(Clock::duration budget, Ready ready) {
  const Clock::time_point until = Clock::now() + budget;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (ready()) return true;
      Pause();
    }
    if (Clock::now() >= until) return ready();
  }
}

std::uint32_t JobOf(std::uint64_t ticket) { return static_cast<std::uint32_t>(ticket >> 32); }
std::uint32_t NextOf(std::uint64_t ticket) { return static_cast<std::uint32_t>(ticket); }

}  // namespace

StripeTeam::StripeTeam(int helpers) {
  for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Help(); });
}

StripeTeam::~StripeTeam() {
  {
    std::lock_guard lock(sleep_);
    stopping_.store(true);
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

bool StripeTeam::TryRun(int pieces, Piece piece, void* context) {
  if (pieces <= 0) return true;
  std::unique_lock run(run_, std::try_to_lock);
  if (!run.owns_lock()) return false;
  if (threads_.empty()) {
    for (int i = 0; i < pieces; ++i) piece(context, i);
    return true;
  }
  pieces_.store(pieces, std::memory_order_relaxed);
  piece_.store(piece, std::memory_order_relaxed);
  context_.store(context, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
  const std::uint32_t job = JobOf(ticket_.load(std::memory_order_relaxed)) + 1;
  ticket_.store(std::uint64_t{job} << 32, std::memory_order_release);
  {
    std::lock_guard lock(sleep_);
    if (sleepers_ > 0) wake_.notify_all();
  }
  TakePieces(job);
  auto finished = [&] { return done_.load(std::memory_order_acquire) == pieces; };
  if (!SpinFor(kCallerSpin, finished)) {
    std::unique_lock lock(sleep_);
    callerWaits_ = true;
    finished_.wait(lock, finished);
    callerWaits_ = false;
  }
  ticket_.store(std::uint64_t{job} << 32 | kClosed, std::memory_order_release);
  return true;
}

void StripeTeam::TakePieces(std::uint32_t job) {
  for (;;) {
    std::uint64_t t = ticket_.load(std::memory_order_acquire);
    const int pieces = pieces_.load(std::memory_order_relaxed);
    if (JobOf(t) != job || NextOf(t) == kClosed || NextOf(t) >= static_cast<std::uint32_t>(pieces)) return;
    if (!ticket_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel, std::memory_order_relaxed))
      continue;
    piece_.load(std::memory_order_relaxed)(context_.load(std::memory_order_relaxed),
                                           static_cast<int>(NextOf(t)));
    if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == pieces) {
      std::lock_guard lock(sleep_);
      if (callerWaits_) finished_.notify_one();
    }
  }
}

void StripeTeam::Help() {
  std::uint32_t seen = 0;  // the closed job the team starts with
  auto fresh = [&] {
    const std::uint64_t t = ticket_.load(std::memory_order_acquire);
    return JobOf(t) != seen && NextOf(t) != kClosed;
  };
  for (;;) {
    if (!SpinFor(kLinger, [&] { return fresh() || stopping_.load(std::memory_order_relaxed); })) {
      std::unique_lock lock(sleep_);
      ++sleepers_;
      wake_.wait(lock, [&] { return fresh() || stopping_.load(); });
      --sleepers_;
    }
    if (stopping_.load()) return;
    seen = JobOf(ticket_.load());
    TakePieces(seen);
  }
}

}  // namespace d3d9::raster
