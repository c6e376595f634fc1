#pragma once

#include <map>
#include <mutex>
#include <string>

namespace yulcore::debug {

// Named debug values of the process (developer switches such as
// "IgnorePlayerStop"), in memory for the run; tests and developers set them.
class DebugDatabase {
 public:
  static DebugDatabase& Instance();
  // The value, or `fallback` when none is set.
  std::string GetEntry(const std::string& key, const std::string& fallback);
  void SetEntry(const std::string& key, const std::string& value);
  void RemoveEntry(const std::string& key);

 private:
  std::mutex lock_;
  std::map<std::string, std::string> entries_;
};

// A debug value read as the words "true" or "false"; anything else is false.
bool DebugBool(const std::string& key);

}  // namespace yulcore::debug
