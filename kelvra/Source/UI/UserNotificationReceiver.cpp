#include "Source/UI/UserNotificationReceiver.h"

namespace kelvra::ui {

namespace {
constexpr std::int32_t kRefused = static_cast<std::int32_t>(0x80004005);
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
  pending_.store(true, std::memory_order_release);
  return 0;
}

bool UserNotificationReceiver::DeliverPending() {
  if (!pending_.load(std::memory_order_acquire)) return false;
  listeners_.Notify(&UserNotificationsUIListener::UserNotificationChanged, this);
  pending_.store(false, std::memory_order_release);
  return true;
}

}  // namespace kelvra::ui
