#include "yulcore/DebugDatabase.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace yulcore::debug {

namespace {

std::mutex lock;
std::map<std::string, bool, std::less<>>& Values() {
  static std::map<std::string, bool, std::less<>> values;
  return values;
}

}  // namespace

bool DebugDatabase::GetBool(std::string_view name, bool defaultValue) {
  {
    std::lock_guard<std::mutex> hold(lock);
    const auto found = Values().find(name);
    if (found != Values().end()) return found->second;
  }
  const char* switches = std::getenv("KELVRA_DEBUG_SWITCHES");
  if (switches == nullptr) return defaultValue;
  const std::string_view text(switches);
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(at, end - at);
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos && item.substr(0, equals) == name) {
      const std::string_view value = item.substr(equals + 1);
      return value == "1" || value == "true" || value == "on";
    }
    at = end + 1;
  }
  return defaultValue;
}

void DebugDatabase::SetBool(std::string_view name, bool value) {
  std::lock_guard<std::mutex> hold(lock);
  Values()[std::string(name)] = value;
}

void DebugDatabase::Clear() {
  std::lock_guard<std::mutex> hold(lock);
  Values().clear();
}

}  // namespace yulcore::debug
