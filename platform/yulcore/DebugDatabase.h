#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

// The program's debug values: named switches a developer or a test sets
// without a build (such as "IgnorePlayerStop" or "MPEGStampWithFrameNumber").
// A value set here wins; otherwise KELVRA_DEBUG_SWITCHES ("Name=1,Other=0")
// is read at every question, so a switch changed in the environment counts
// from the next question on. Safe from several threads.
namespace yulcore::debug {

class DebugDatabase {
 public:
  static DebugDatabase& Instance();

  // The value set here, else the environment's, else `fallback`.
  std::string GetEntry(const std::string& key, const std::string& fallback);
  void SetEntry(const std::string& key, const std::string& value);
  void RemoveEntry(const std::string& key);

  // A value read as a switch: "1", "true" or "on" are on, any other value
  // off; no value gives `defaultValue`.
  static bool GetBool(std::string_view name, bool defaultValue);
  static void SetBool(std::string_view name, bool value);
  // Forgets every value set here.
  static void Clear();

 private:
  std::mutex lock_;
  std::map<std::string, std::string, std::less<>> entries_;
};

// A debug switch that is off unless set on.
bool DebugBool(const std::string& key);

}  // namespace yulcore::debug
