#pragma once

#include <string>
#include <string_view>

// The program's debug switches: named values a developer sets without a
// build. A value set here wins; otherwise KELVRA_DEBUG_SWITCHES
// ("Name=1,Other=0") is read at every question, so a switch changed in the
// environment counts from the next question on. Safe from several threads.
namespace yulcore::debug {

class DebugDatabase {
 public:
  static bool GetBool(std::string_view name, bool defaultValue);
  static void SetBool(std::string_view name, bool value);
  // Forgets the values set here.
  static void Clear();
};

}  // namespace yulcore::debug
