// The user-editable rules file: every rule kept is a pixel aspect ratio in
// range, made of 16-bit integers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Importer/InterpretationRules.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QV::InterpretationRules rules(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& rule : rules.Rules()) {
    KELVRA_FUZZ_CHECK(rule.numerator > 0 && rule.denominator > 0);
    KELVRA_FUZZ_CHECK(rule.numerator <= 65535 && rule.denominator <= 65535);
    const double ratio = static_cast<double>(rule.numerator) / rule.denominator;
    KELVRA_FUZZ_CHECK(ratio <= 10.5 && ratio >= 0.09);
  }
  return 0;
}
