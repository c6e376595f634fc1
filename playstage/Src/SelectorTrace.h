#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace QV {

inline constexpr const char* kSelectorTraceCategory = "qv.playmodule.selectors";

// Whether one traced call site writes at its level: the answer is asked
// again only when the trace settings changed. Each call site keeps one.
class SelectorTraceSite {
 public:
  explicit SelectorTraceSite(int level) : level_(level) {}
  bool Enabled();
  // "<thread> <qv.playmodule.selectors> <level> text", when enabled.
  void Write(const std::string& text);

 private:
  int level_;
  std::atomic<std::uint32_t> seenChange_{0xFFFFFFFFu};
  std::atomic<bool> enabled_{false};
};

}  // namespace QV
