#pragma once

#include <cstdint>
#include <string>

// A fault filter hook for tests of guarded plug-in calls: it keeps what it
// was asked about the last fault and lets the caller's handler run.
namespace hookwell_testing {

struct FilterSeen {
  std::uint32_t code = 0;
  std::u16string kind, title;
};

inline int RecordingFilter(std::uint32_t code, const std::u16string& kind, const std::u16string& title,
                           void* context) {
  auto* seen = static_cast<FilterSeen*>(context);
  seen->code = code;
  seen->kind = kind;
  seen->title = title;
  return 1;
}

}  // namespace hookwell_testing
