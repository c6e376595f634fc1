#pragma once

#include "messaging/core/SoLock.h"

namespace TellwynData {

// The process's two digest switches: whether incoming texts are verified
// (and refused when they fail) and whether outgoing texts are signed.
class MessageGlobals : public ZqObjects::SoLockable {
 public:
  static MessageGlobals& create();
  static MessageGlobals& get() { return create(); }
  static void destroy();

  void setAuthentication(bool on);
  bool getAuthentication() const;
  void setDigest(bool on);
  bool getDigest() const;

 private:
  bool authentication_ = true;
  bool digest_ = true;
};

}  // namespace TellwynData
