#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace yulcore::debug {

inline constexpr const char* kInputContractViolationKey =
    "$$$/yulcore/utility/Error/Contract/InputContractViolation=An input contract violation has occurred!";
inline constexpr const char* kOutputContractViolationKey =
    "$$$/yulcore/utility/Error/Contract/OutputContractViolation=An output contract violation has occurred!";

// A broken contract thrown to the caller: what() is the localised text of
// the violation ("An input contract violation has occurred!"); the failed
// expression, the source and the line come with it.
class ContractViolation : public std::runtime_error {
 public:
  ContractViolation(const std::string& text, std::string_view key, std::string_view expression,
                    std::string_view source, int line)
      : std::runtime_error(text), key_(key), expression_(expression), source_(source), line_(line) {}
  const std::string& Key() const { return key_; }
  const std::string& Expression() const { return expression_; }
  const std::string& Source() const { return source_; }
  int Line() const { return line_; }

 private:
  std::string key_;
  std::string expression_;
  std::string source_;
  int line_;
};

// The contract check of library code: BreakAfterContractDialog (the
// expression, source and line logged), then a ContractViolation thrown to
// the caller, which may catch it. Unlike ReportInputContractViolation it
// never ends the program's event loop.
[[noreturn]] void ThrowInputContractViolation(std::string_view expression, std::string_view source, int line);
[[noreturn]] void ThrowOutputContractViolation(std::string_view expression, std::string_view source,
                                               int line);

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
