/*
 * Logs a broken contract, then raises it in one of two ways: ReportInputContractViolation leaves
 * the outcome to the registered error manager, while the Throw functions give the caller a
 * ContractViolation.
 */
#include "yulcore/Contract.h"

#include <cstdio>
#include <string>

#include "yulcore/ErrorManager.h"
#include "yulcore/Trace.h"

namespace yulcore::debug {

void BreakAfterContractDialog(std::string_view expression, std::string_view source, int line) {
  // The views need not end in a zero, so %s gets std::string copies, which live until the call
  // ends.
  Log("yulcore.contract", kTraceError, "contract \"%s\" failed at %s:%d", std::string(expression).c_str(),
      std::string(source).c_str(), line);
}

void ReportInputContractViolation(std::string_view expression, std::string_view source, int line) {
  BreakAfterContractDialog(expression, source, line);
  // The base manager only logs level 0, so this can return to the caller.
  config::ThrowError(0, kInputContractViolationKey, 105, 25, true);
}

namespace {

[[noreturn]] void ThrowViolation(const char* key, std::string_view expression, std::string_view source,
                                 int line) {
  BreakAfterContractDialog(expression, source, line);
  // Formatted directly, not by ThrowError, so LastMessageOnThread keeps its earlier value.
  const std::string text = ToUTF8(config::ErrorManager::FormatMessage(key, {}));
  throw ContractViolation(text, key, expression, source, line);
}

}  // namespace

void ThrowInputContractViolation(std::string_view expression, std::string_view source, int line) {
  ThrowViolation(kInputContractViolationKey, expression, source, line);
}

void ThrowOutputContractViolation(std::string_view expression, std::string_view source, int line) {
  ThrowViolation(kOutputContractViolationKey, expression, source, line);
}

}  // namespace yulcore::debug
