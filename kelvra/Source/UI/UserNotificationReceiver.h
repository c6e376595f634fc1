#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "framework/ctrl/ListenerList.h"

namespace kelvra::ui {

// A colour of the status strip: red, green, blue and alpha from 0 to 1.
struct NotificationColor {
  float red = 0, green = 0, blue = 0, alpha = 1;
  friend bool operator==(const NotificationColor&, const NotificationColor&) = default;
};

// Where the status-line thread hands its messages, one at a time.
class UserNotification_MessageReceiver {
 public:
  virtual ~UserNotification_MessageReceiver() = default;
  // 0 when accepted; 0x80004005 while the previous message has not been shown.
  virtual std::int32_t ReceiveMessage(const std::u16string& text, const NotificationColor& textColor,
                                      const NotificationColor& background, std::int16_t emphasis) = 0;
};

class UserNotificationReceiver;

// The font style of the strip's text for a message's emphasis.
inline const char* NotificationFontStyle(std::int16_t emphasis) { return emphasis > 1 ? "Bold" : "Normal"; }

// Told on the UI thread that the current message changed (the status strip).
class UserNotificationsUIListener {
 public:
  virtual ~UserNotificationsUIListener() = default;
  virtual void UserNotificationChanged(UserNotificationReceiver* current) = 0;
};

// The application's side of the status line: the message in transit between
// the status-line thread and the UI thread, and the strips that show it.
// The thread stores a message and raises the pending flag; the UI thread's
// idle pass tells the listeners and lowers it, so at most one message is in
// transit and the UI reads the copy only while the flag is up.
class UserNotificationReceiver : public UserNotification_MessageReceiver {
 public:
  UserNotificationReceiver() = default;
  UserNotificationReceiver(const UserNotificationReceiver&) = delete;
  UserNotificationReceiver& operator=(const UserNotificationReceiver&) = delete;

  std::int32_t ReceiveMessage(const std::u16string& text, const NotificationColor& textColor,
                              const NotificationColor& background, std::int16_t emphasis) override;

  // UI thread: when a message is pending, tells every listener and clears
  // the flag. True when it did.
  bool DeliverPending();
  bool IsPending() const { return pending_.load(std::memory_order_acquire); }

  // The current message; read on the UI thread from the listener call.
  const std::u16string& Text() const { return text_; }
  const NotificationColor& TextColor() const { return textColor_; }
  const NotificationColor& BackgroundColor() const { return background_; }
  std::int16_t Emphasis() const { return emphasis_; }

  qd::ctrl::ListenerList<UserNotificationsUIListener>& Listeners() { return listeners_; }

 private:
  std::atomic<bool> pending_{false};
  std::u16string text_;
  NotificationColor textColor_;
  NotificationColor background_;
  std::int16_t emphasis_ = 0;
  qd::ctrl::ListenerList<UserNotificationsUIListener> listeners_;
};

}  // namespace kelvra::ui
