#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "Source/UI/UserNotificationReceiver.h"
#include "framework/os/CriticalSection.h"
#include "framework/os/Event.h"
#include "framework/os/Thread.h"

namespace kelvra::ui {

// The status-line queue of the process. Any thread posts short messages;
// the thread "QDUser Messaging Thread" hands them one at a time to the
// receiver (the application) on a 100 ms cadence of the process clock, each
// once the previous one has been shown for its time.
class CUserNotification : public qd::os::Thread::Runnable {
 public:
  // Colour kinds of PostMessage.
  enum Kind : int { kOrdinary = 1, kError = 2, kCaution = 3 };
  static constexpr std::uint32_t kCycleMs = 100;

  // The instance, created on first use (not yet running).
  static CUserNotification* Get();
  // Stops the thread and deletes the instance.
  static void Destroy();

  // Starts the thread that delivers to `receiver`; its start status.
  std::int32_t Start(UserNotification_MessageReceiver* receiver);

  // Queues a message for `seconds`; flush drops the queued ones first and
  // ends the time of the one on screen. Dropped (and 0) while not running.
  std::int32_t PostMessage(const std::u16string& text, double seconds, int kind, std::int8_t emphasis,
                           bool flush);
  // Queues a message that stands for the latest value of something (a
  // running count), with a blank of the strip after it: one of the same
  // `tag` still waiting is out of date, and the new one takes its place in
  // the queue, so a value posted more often than it is shown never falls
  // behind and is never held back by the messages posted after it.
  std::int32_t PostUpdate(const char* tag, const std::u16string& text, double seconds, int kind,
                          std::int8_t emphasis);
  // Blanks the strip at once, dropping everything queued.
  void ClearAll() { PostMessage(u"", 0, kOrdinary, 0, true); }
  // Blanks the strip once the queued messages have been shown.
  void QueueClear() { PostMessage(u"", 0, kOrdinary, 0, false); }

  int Run() override;

  bool IsRunning() const { return running_; }

  // The colours of the toolkit's theme by id (277 strip background, 282 and
  // 305 text); tests may stand in their own, null restores the toolkit's.
  using ThemeColors = std::function<NotificationColor(int id)>;
  static void SetThemeColors(ThemeColors colors);
  static NotificationColor ThemeColor(int id);

 private:
  struct Record {
    std::u16string text;
    NotificationColor textColor = ThemeColor(282);
    NotificationColor background = ThemeColor(277);
    std::int8_t emphasis = 0;
    double seconds = 0;
    const char* tag = nullptr;  // PostUpdate's
  };
  std::int32_t Post(Record record, bool flush);
  static Record MakeRecord(const std::u16string& text, double seconds, int kind, std::int8_t emphasis);

  CUserNotification() = default;
  ~CUserNotification() override;

  bool running_ = false;
  qd::os::Thread* thread_ = nullptr;
  std::atomic<std::int32_t> startStatus_{-1};
  std::atomic<bool> stop_{false};
  std::int32_t remaining_ = 0;
  UserNotification_MessageReceiver* receiver_ = nullptr;
  std::deque<Record> queue_;
  qd::os::CriticalSection lock_;
  qd::os::Event started_;
  // Set to end the thread's sleep at once when it is asked to stop.
  qd::os::Event wake_;
};

}  // namespace kelvra::ui
