#pragma once

namespace ingesthub_test {

// Runs `End` when the scope ends, however it ends: a test that changes
// process-wide state this way puts it back for the next test in the process.
template <void (*End)()>
struct AtScopeEnd {
  AtScopeEnd() = default;
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;
  ~AtScopeEnd() { End(); }
};

}  // namespace ingesthub_test
