/*
 * Holds the client's name behind a mutex; readers get a copy made under the lock, so a later
 * change can't touch what they hold.
 */
#include "yulcore/ClientInfo.h"

#include <mutex>

namespace yulcore::config {

namespace {

std::mutex& NameMutex() {
  static std::mutex mutex;
  return mutex;
}

// Never freed, so a call during static destruction still finds a live string.
std::u16string& Name() {
  static std::u16string* name = new std::u16string;
  return *name;
}

}  // namespace

std::u16string GetClientName() {
  std::lock_guard hold(NameMutex());
  return Name();
}

void SetClientName(std::u16string name) {
  std::lock_guard hold(NameMutex());
  Name() = std::move(name);
}

std::int32_t GetClientBuildNumber() {
#ifdef KELVRA_BUILD_NUMBER
  return KELVRA_BUILD_NUMBER;
#else
  return 1;
#endif
}

}  // namespace yulcore::config
