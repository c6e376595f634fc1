/*
 * Runs the periodic idle work off one stopwatch: each periodic task keeps the reading of its last
 * run and is due once the difference exceeds its period.
 */
#include "Source/UI/IdlePass.h"

#include "Source/UI/UserNotificationReceiver.h"

namespace kelvra::ui {

IdlePass::IdlePass(qd::ctrl::CallBackDelayer& applicationDelayer, UserNotificationReceiver* statusLine,
                   Hooks hooks, utility::Stopwatch::Sources clock)
    : applicationDelayer_(applicationDelayer),
      statusLine_(statusLine),
      hooks_(std::move(hooks)),
      stopwatch_(std::move(clock)) {}

void IdlePass::OnIdle() {
  if (NowMs() - lastCallPass_ > kCallPeriodMs) {
    if (statusLine_ != nullptr) statusLine_->DeliverPending();
    if (hooks_.crossbarDelayer) {
      if (qd::ctrl::CallBackDelayer* crossbar = hooks_.crossbarDelayer()) crossbar->RunPending();
    }
    applicationDelayer_.RunPending();
    // Read again after the calls, so the time they took does not count towards the next period.
    lastCallPass_ = NowMs();
  }
  if (NowMs() - lastDiskSurvey_ > kSurveyPeriodMs) {
    if (hooks_.surveyDiskSpace) hooks_.surveyDiskSpace();
    lastDiskSurvey_ = NowMs();
  }
  if (deferredRecordStart_ && hooks_.projectOpen && hooks_.projectOpen()) {
    // Cleared before the call, so an idle pass reached from inside it cannot start a second
    // recording.
    deferredRecordStart_ = false;
    if (hooks_.startRecording) hooks_.startRecording(true);
  }
  // The stopwatch never runs much longer than the survey period, so its
  // readings stay small and exact.
  if (NowMs() > kSurveyPeriodMs) {
    stopwatch_.Start();
    // Old marks near 5000 would hold the tasks back for seconds.
    lastCallPass_ = lastDiskSurvey_ = NowMs();
  }
}

}  // namespace kelvra::ui
