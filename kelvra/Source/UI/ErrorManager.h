#pragma once

#include <atomic>

#include "yulcore/ErrorManager.h"

namespace kelvra::ui {

// The application's error manager: an error of level 0 ends the event loop
// (the application then closes through its orderly shut-down); every other
// level throws an int of value 1 back through ThrowError to its caller.
class ErrorManager : public yulcore::config::ErrorManager {
 public:
  // A level-0 report from any thread ends the loop once, on the UI thread;
  // later ones add nothing.
  void ReportError(int level, std::string_view messageKey, std::int32_t number1, std::int32_t number2,
                   bool flag, const Replacements& replacements) override;

 private:
  std::atomic<bool> ending_{false};
};

}  // namespace kelvra::ui
