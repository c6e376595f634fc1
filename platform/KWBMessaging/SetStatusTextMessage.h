#pragma once

#include <string>

#include "KWBMessaging/Allocator.h"
#include "KWBMessaging/Message.h"

namespace KWB {

// A status text for whoever shows progress (start-up, plug-in loading).
class SetStatusTextMessage : public MessageImpl<SetStatusTextMessage>,
                             public Allocated<SetStatusTextMessage> {
 public:
  explicit SetStatusTextMessage(std::u16string text) : text_(std::move(text)) {}

  const std::u16string& GetStatusText() const { return text_; }

 private:
  std::u16string text_;
};

}  // namespace KWB
