#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "IngesthubExport.h"

namespace QV {

// The pixel aspect ratios that frame sizes carry when a file does not state
// one, from the user-editable "Interpretation Rules.txt" in the localized
// plug-ins folder. Each object reads the file anew, so an edit counts at
// the next lookup.
//
// A line reads: width, height, free text, "=", numerator/denominator/, and
// a name in double quotes, e.g. 720, 480 D1 = 10/11/"NTSC". Lines starting
// with "#", and lines of six characters or fewer, are skipped.
class INGESTHUB_API InterpretationRules {
 public:
  struct Rule {
    std::int32_t width;
    std::int32_t height;
    std::uint32_t numerator;
    std::uint32_t denominator;
  };

  // The largest rules file read; a larger one gives no rules (it is meant
  // to hold a few dozen lines).
  static constexpr std::int64_t kMaxFileBytes = 1 << 20;

  // Reads the rules file; a missing, empty, unreadable or oversized one
  // gives no rules.
  InterpretationRules();
  // The rules of `text` (for tests and the fuzz harness).
  explicit InterpretationRules(std::string_view text);

  // The first rule of the size: true and its ratio; false and the outputs
  // untouched when there is none.
  bool LookupAspect(std::int32_t width, std::int32_t height, std::uint32_t* numerator,
                    std::uint32_t* denominator) const;
  const std::vector<Rule>& Rules() const { return rules_; }

  // Reduces a ratio to integers of at most 16 bits; false when it is not a
  // pixel aspect ratio (zero, non-finite, above 10 or below 0.1).
  static bool NormalizeRatio(double numerator, double denominator, std::uint32_t* outNumerator,
                             std::uint32_t* outDenominator);

 private:
  void ParseRules(std::string_view text);
  std::vector<Rule> rules_;
};

}  // namespace QV
