#pragma once

#include "messaging/core/SoLock.h"

namespace ZqObjects {

// A messaging endpoint of this process. The library's record types live
// inside it: one message with its extension headers, and the application
// specifier that addresses endpoints.
class Tellwyn : public SoLockable {
 public:
  class Header;
  class Message;
  class Specifier;
};

}  // namespace ZqObjects
