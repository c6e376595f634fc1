/*
 * Answers questions about named debug values from the process-wide map first, then the
 * KELVRA_DEBUG_SWITCHES variable, then the caller's default. Each lookup copies its value out
 * under the lock and reads the environment only after releasing it.
 */
#include "yulcore/DebugDatabase.h"

#include <cstdlib>
#include <optional>

namespace yulcore::debug {

namespace {

// The value KELVRA_DEBUG_SWITCHES gives `name`, if it names it.
std::optional<std::string> FromEnvironment(std::string_view name) {
  const char* switches = std::getenv("KELVRA_DEBUG_SWITCHES");
  if (switches == nullptr) return std::nullopt;
  const std::string_view text(switches);
  // Each round takes one comma-separated item: "A=1,B=0" gives positions 0 to 3, then 4 to 7, and
  // at = 8 ends the loop. An item without "=" is skipped, spaces count as part of a name, and the
  // first match wins over later duplicates.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(at, end - at);
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos && item.substr(0, equals) == name)
      return std::string(item.substr(equals + 1));
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

DebugDatabase& DebugDatabase::Instance() {
  static auto* database = new DebugDatabase;
  return *database;
}

std::string DebugDatabase::GetEntry(const std::string& key, const std::string& fallback) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = entries_.find(key);
    if (it != entries_.end()) return it->second;
  }
  // A name given as "Name=" counts as set, so it yields an empty string and not the fallback.
  return FromEnvironment(key).value_or(fallback);
}

void DebugDatabase::SetEntry(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_[key] = value;
}

void DebugDatabase::RemoveEntry(const std::string& key) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.erase(key);
}

bool DebugDatabase::GetBool(std::string_view name, bool defaultValue) {
  DebugDatabase& database = Instance();
  std::optional<std::string> value;
  {
    std::lock_guard<std::mutex> hold(database.lock_);
    auto it = database.entries_.find(name);
    if (it != database.entries_.end()) value = it->second;
  }
  if (!value) value = FromEnvironment(name);
  if (!value) return defaultValue;
  // Matched exactly: "True" or "yes" reads as off, and so does an empty value.
  return *value == "1" || *value == "true" || *value == "on";
}

void DebugDatabase::SetBool(std::string_view name, bool value) {
  std::lock_guard<std::mutex> hold(Instance().lock_);
  Instance().entries_[std::string(name)] = std::string(1, value ? '1' : '0');
}

void DebugDatabase::Clear() {
  std::lock_guard<std::mutex> hold(Instance().lock_);
  Instance().entries_.clear();
}

bool DebugBool(const std::string& key) { return DebugDatabase::GetBool(key, false); }

}  // namespace yulcore::debug
