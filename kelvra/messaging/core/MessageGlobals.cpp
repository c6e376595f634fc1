/*
 * Builds one settings object for the process on first demand; a file-level mutex guards whether it
 * exists, while the object's own lock guards the values of its switches.
 */
#include "messaging/core/MessageGlobals.h"

#include <memory>
#include <mutex>

namespace TellwynData {

namespace {
std::mutex gMutex;
std::unique_ptr<MessageGlobals> gGlobals;
}  // namespace

MessageGlobals& MessageGlobals::create() {
  std::lock_guard<std::mutex> guard(gMutex);
  if (!gGlobals) gGlobals = std::make_unique<MessageGlobals>();
  return *gGlobals;
}

// References handed out earlier must not be used after this; the next create() builds a new object
// with both switches back at true.
void MessageGlobals::destroy() {
  std::lock_guard<std::mutex> guard(gMutex);
  gGlobals.reset();
}

void MessageGlobals::setAuthentication(bool on) {
  ZqObjects::ObjectLock guard(*this);
  authentication_ = on;
}

bool MessageGlobals::getAuthentication() const {
  ZqObjects::ObjectLock guard(*this);
  return authentication_;
}

void MessageGlobals::setDigest(bool on) {
  ZqObjects::ObjectLock guard(*this);
  digest_ = on;
}

bool MessageGlobals::getDigest() const {
  ZqObjects::ObjectLock guard(*this);
  return digest_;
}

}  // namespace TellwynData
