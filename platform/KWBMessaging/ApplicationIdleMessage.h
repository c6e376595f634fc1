#pragma once
#include "KWBMessaging/Allocator.h"
#include "KWBMessaging/ImmutableString.h"
#include "KWBMessaging/Message.h"

namespace KWB {

// The station on which the UI thread's idle calls are announced.
inline const ImmutableString kStation_Idle{"KWB.Idle"};

// Announces that the UI thread has time for its idle work.
class ApplicationIdleMessage : public MessageImpl<ApplicationIdleMessage>,
                               public Allocated<ApplicationIdleMessage> {
 public:
  ApplicationIdleMessage() = default;
};

}  // namespace KWB
