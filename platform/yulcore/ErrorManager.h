#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "yulcore/Utf16.h"

namespace yulcore::config {

// Decides what an error raised with ThrowError does to the running program.
// The application derives its own and registers it with Set. The base writes
// the localised message to standard error and, for every level but 0, throws
// an int of value 1 back through ThrowError.
class ErrorManager {
 public:
  // The four values that replace "^1" .. "^4" in the message.
  using Replacements = std::array<UTF16String, 4>;

  virtual ~ErrorManager();

  virtual void PurgeMemory() {}
  virtual void IncrementLazilyDisplayErrors();
  virtual void DecrementLazilyDisplayErrors();

  // Runs `function`; an exception that leaves it (the int of a ThrowError, a
  // standard exception or anything else) is caught and written to standard
  // error, so it never crosses into the event loop. Returns false when one was
  // caught.
  virtual bool ExecuteFunctionWithTopLevelExceptionHandler(const std::function<void()>& function);

  // Called by ThrowError on the raising thread. Level 0 is fatal to the
  // current operation in the application (its manager ends the event loop);
  // the base only reports it.
  virtual void ReportError(int level, std::string_view messageKey, std::int32_t number1, std::int32_t number2,
                           bool flag, const Replacements& replacements);

  int LazyDisplayCount() const { return lazyDisplay_; }

  // The registered manager, or the base one when none is registered.
  static std::shared_ptr<ErrorManager> Get();
  // Registers the process error manager; null restores the base one.
  static void Set(std::shared_ptr<ErrorManager> manager);

  // The localised message with its replacements filled in.
  static UTF16String FormatMessage(std::string_view messageKey, const Replacements& replacements);

  // The message of the last error raised on this thread (UTF-8), which the
  // top-level handler names when the error's int reaches it.
  static const std::string& LastMessageOnThread();

 private:
  int lazyDisplay_ = 0;
};

// Raises an error through the process error manager: `messageKey` is a
// localisation key, the numbers identify the raising area and the error.
void ThrowError(int level, std::string_view messageKey, std::int32_t number1 = 0, std::int32_t number2 = 0,
                bool flag = true, const ErrorManager::Replacements& replacements = {});

}  // namespace yulcore::config
