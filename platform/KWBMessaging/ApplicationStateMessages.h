#pragma once
#include "KWBMessaging/ImmutableString.h"
#include "KWBMessaging/Message.h"

namespace KWB {

// The stations on which the application announces that it went to the
// background (suspended) and came back (resumed); the host posts them.
inline const ImmutableString kStation_AppSuspend{"KWB.AppSuspend"};
inline const ImmutableString kStation_AppResume{"KWB.AppResume"};

class ApplicationSuspendedMessage : public MessageImpl<ApplicationSuspendedMessage> {};
class ApplicationResumedMessage : public MessageImpl<ApplicationResumedMessage> {};

}  // namespace KWB
