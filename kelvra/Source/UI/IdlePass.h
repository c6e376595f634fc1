#pragma once

#include <functional>

#include "Source/UI/Stopwatch.h"
#include "framework/ctrl/CallBackDelayer.h"

namespace kelvra::ui {

class UserNotificationReceiver;

// The application's idle work, run whenever the framework reports idle
// time: at most every 33.3 ms the pending status-line message and the
// delayed listener calls (the crossbar's, then the application's), every
// 5 s the free-disk survey, and a deferred recording start once a project
// is open. The application owns one and calls OnIdle from its idle hook.
class IdlePass {
 public:
  struct Hooks {
    // The crossbar's UI-notification delayer, or null while there is none.
    std::function<qd::ctrl::CallBackDelayer*()> crossbarDelayer;
    std::function<void()> surveyDiskSpace;
    std::function<bool()> projectOpen;
    // Starts a recording from the UI side (the argument is true here).
    std::function<void(bool)> startRecording;
  };

  // The pass of the delayed calls runs when more than this many
  // milliseconds have passed (100/3 in single precision).
  static constexpr double kCallPeriodMs = 33.33333206176758;
  static constexpr double kSurveyPeriodMs = 5000;

  IdlePass(qd::ctrl::CallBackDelayer& applicationDelayer, UserNotificationReceiver* statusLine, Hooks hooks,
           utility::Stopwatch::Sources clock = utility::Stopwatch::ProcessClock());

  void OnIdle();

  // Asks for a recording start at the next idle pass with a project open.
  void SetDeferredRecordStart(bool deferred) { deferredRecordStart_ = deferred; }
  bool DeferredRecordStart() const { return deferredRecordStart_; }

  // The stopwatch starts near the end of the start-up and stops at the
  // beginning of the shut-down.
  utility::Stopwatch& GetStopwatch() { return stopwatch_; }

 private:
  double NowMs() { return stopwatch_.Seconds() * 1000.0; }

  qd::ctrl::CallBackDelayer& applicationDelayer_;
  UserNotificationReceiver* statusLine_;
  Hooks hooks_;
  utility::Stopwatch stopwatch_;
  double lastCallPass_ = 0;
  double lastDiskSurvey_ = 0;
  bool deferredRecordStart_ = false;
};

}  // namespace kelvra::ui
