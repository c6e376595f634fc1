/*
 * Carries one status-line message at a time from the sending thread to the UI listeners, with an
 * atomic flag in place of a lock.
 */
#include "Source/UI/UserNotificationReceiver.h"

#include "com/Result.h"

namespace kelvra::ui {

namespace {
constexpr std::int32_t kRefused = com::E_FAIL;
}

std::int32_t UserNotificationReceiver::ReceiveMessage(const std::u16string& text,
                                                      const NotificationColor& textColor,
                                                      const NotificationColor& background,
                                                      std::int16_t emphasis) {
  if (pending_.load(std::memory_order_acquire)) return kRefused;
  text_ = text;
  textColor_ = textColor;
  background_ = background;
  emphasis_ = emphasis;
  // Raised last, with release order: a thread that sees it through an acquire load also sees the
  // four fields written above.
  pending_.store(true, std::memory_order_release);
  return 0;
}

bool UserNotificationReceiver::DeliverPending() {
  if (!pending_.load(std::memory_order_acquire)) return false;
  listeners_.Notify(&UserNotificationsUIListener::UserNotificationChanged, this);
  // Lowered after the listeners return, so the sender cannot overwrite what they read; messages
  // sent meanwhile are refused, not queued.
  pending_.store(false, std::memory_order_release);
  return true;
}

}  // namespace kelvra::ui
