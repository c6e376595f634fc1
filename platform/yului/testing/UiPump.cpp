/*
 * Brings a test's UI to rest and moves its clock by hand. Drain is the base: Advance drains before
 * it looks for the next timer and again after each one, since handling one may start or stop
 * others, and RunUntil repeats Advance until its condition holds.
 */
#include "yului/testing/UiPump.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "base/UiQueue.h"
#include "yului/testing/DialogScript.h"
#include "yului/testing/UiTestApplication.h"

namespace yului::harness {

UiPump::UiPump() : clock_(1'000'000), scoped_(clock_) {
  EnsureTestApplication();
  InstallUnexpectedDialogGuards();
  Drain();
}

UiPump::~UiPump() {
  Drain();
  RemoveDialogGuards();
}

std::size_t UiPump::Drain() {
  std::size_t total = 0;
  base::UiQueue& queue = base::UiQueue::Get();
  for (int step = 0; step < kMaxSteps; ++step) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    std::size_t ran = queue.Drain();
    total += ran;
    // A queue task may post Qt events, so a pass that ran any task is followed by another; only an
    // idle pass ends the loop.
    if (ran == 0 && queue.Pending() == 0) return total;
  }
  ADD_FAILURE() << "the UI did not come to rest within " << kMaxSteps << " steps";
  return total;
}

void UiPump::Advance(std::int64_t ms) {
  Drain();
  // The clock counts microseconds: 5 ms from 1'000'000 gives 1'005'000.
  const std::int64_t target = clock_.Microseconds() + ms * 1000;
  for (int step = 0; step < kMaxSteps; ++step) {
    std::optional<std::int64_t> due = clock_.NextTimerDue();
    if (!due || *due > target) break;
    // A timer may be due already; the clock then advances by 0, never backwards.
    if (*due > clock_.Microseconds())
      clock_.Advance(*due - clock_.Microseconds());
    else
      clock_.Advance(0);
    Drain();
  }
  if (target > clock_.Microseconds()) clock_.Advance(target - clock_.Microseconds());
  Drain();
}

bool UiPump::RunUntil(const std::function<bool()>& done, std::int64_t timeoutMs, std::int64_t stepMs) {
  Drain();
  // `done` is asked before the time is checked, so whole steps are waited: a timeout of 25 with
  // steps of 10 gives up after 30 ms.
  for (std::int64_t waited = 0; !done(); waited += stepMs) {
    if (waited >= timeoutMs) return false;
    Advance(stepMs);
  }
  return true;
}

}  // namespace yului::harness
