#include "framework/os/TimerThread.h"

#include "framework/os/Clock.h"
#include "framework/os/Format.h"
#include "framework/property/Framework.h"

namespace qd::os {

namespace {

constexpr std::int64_t kMaximumLead = 10000000;  // a due time further ahead means the clock jumped
constexpr std::int32_t kShortestSleep = 1000;    // waits up to 1 ms are not slept
constexpr std::int32_t kLongWait = 1000000;

}  // namespace

TimerThread::TimerThread(double frequency, Timed* client)
    : RefCounted(1), frequency_(frequency), client_(client) {}

TimerThread::~TimerThread() { wake_.Close(); }

TimerThread* TimerThread::Start(double frequency, Timed* client, const char* name) {
  // The period is 1000000 / frequency microseconds; it must be at least one.
  if (!(frequency > 0.0) || !(frequency <= 1000000.0)) {
    QDReportError(-1, __FILE__, __LINE__, "Timer frequency %f refused", frequency);
    return nullptr;
  }
  auto* timer = new TimerThread(frequency, client);
  timer->thread_ = Thread::Create(timer, name);
  if (!timer->thread_) {
    timer->Release();
    return nullptr;
  }
  timer->thread_->Start();
  timer->thread_->SetPriority(6);
  return timer;
}

void TimerThread::Resume() { suspended_ = false; }

void TimerThread::Stop() {
  suspended_ = true;
  running_ = false;
  if (!thread_) return;
  // End the current wait now rather than up to a period later.
  wake_.Set();
  thread_->Wait(kInfinite);
  thread_->Release();
  thread_ = nullptr;
}

int TimerThread::Run() {
  AddRef();
  startTime_ = GetMicroseconds();
  tickCount_ = 0;
  const auto period = static_cast<std::int64_t>(1000000.0 / frequency_);
  while (running_) {
    ++tickCount_;
    std::int64_t due = startTime_ + static_cast<std::int64_t>(tickCount_) * period;
    std::int64_t now = GetMicroseconds();
    if (due < now || due > now + kMaximumLead) {
      // Late, or the clock went backward: continue from the first grid point
      // strictly after now, dropping the ticks in between.
      tickCount_ = static_cast<std::uint64_t>((now - startTime_) / period + 1);
      due = startTime_ + static_cast<std::int64_t>(tickCount_) * period;
    }
    auto wait = static_cast<std::int32_t>(due - now);
    if (wait > kShortestSleep) {
      if (wait > kLongWait) Printf("Going to wait a VERY long time : %d\n", wait);
      Event::TimerWait(static_cast<std::uint32_t>(wait / 1000), wake_);
    }
    if (!running_) break;
    if (!suspended_) client_->OnTimer(DivisorMask(static_cast<std::uint32_t>(tickCount_)));
  }
  Release();
  return 0;
}

}  // namespace qd::os
