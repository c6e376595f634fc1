#pragma once

#include "Source/UI/CUserNotification.h"

namespace kelvra::ui {

// The base of whatever posts to the status line: holds the process's
// status-line queue, created on first use.
class CUserNotificationManager {
 public:
  CUserNotificationManager() : notification_(CUserNotification::Get()) {}
  CUserNotification* GetUserNotification() const { return notification_; }

 protected:
  CUserNotification* notification_;
};

}  // namespace kelvra::ui
