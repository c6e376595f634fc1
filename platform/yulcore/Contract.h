#pragma once

#include <string_view>

namespace yulcore::debug {

inline constexpr const char* kInputContractViolationKey =
    "$$$/yulcore/utility/Error/Contract/InputContractViolation=An input contract violation has occurred!";

// Tells the developer that an expression the code relies on did not hold:
// the expression, the source and the line go to standard error (the
// original showed a dialog here).
void BreakAfterContractDialog(std::string_view expression, std::string_view source, int line);

// The contract report: BreakAfterContractDialog, then the input contract
// violation raised through ThrowError at level 0 with the numbers 105 and
// 25. What level 0 does is the process error manager's (the application's
// ends its event loop).
void ReportInputContractViolation(std::string_view expression, std::string_view source, int line);

}  // namespace yulcore::debug
