#include "yulcore/Contract.h"

#include <cstdio>
#include <string>

#include "yulcore/ErrorManager.h"
#include "yulcore/Trace.h"

namespace yulcore::debug {

void BreakAfterContractDialog(std::string_view expression, std::string_view source, int line) {
  Log("yulcore.contract", kTraceError, "contract \"%s\" failed at %s:%d", std::string(expression).c_str(),
      std::string(source).c_str(), line);
}

void ReportInputContractViolation(std::string_view expression, std::string_view source, int line) {
  BreakAfterContractDialog(expression, source, line);
  config::ThrowError(0, kInputContractViolationKey, 105, 25, true);
}

}  // namespace yulcore::debug
