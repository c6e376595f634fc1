#include "yulcore/DebugDatabase.h"

namespace yulcore::debug {

DebugDatabase& DebugDatabase::Instance() {
  static auto* database = new DebugDatabase;
  return *database;
}

std::string DebugDatabase::GetEntry(const std::string& key, const std::string& fallback) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(key);
  return it == entries_.end() ? fallback : it->second;
}

void DebugDatabase::SetEntry(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_[key] = value;
}

void DebugDatabase::RemoveEntry(const std::string& key) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.erase(key);
}

bool DebugBool(const std::string& key) { return DebugDatabase::Instance().GetEntry(key, "") == "true"; }

}  // namespace yulcore::debug
