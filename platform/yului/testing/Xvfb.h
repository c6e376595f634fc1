#pragma once

#include <functional>
#include <string>

namespace yului::harness {

// Smoke tests start a window once in a real X server: the test program runs
// again under xvfb-run, with Qt's X11 platform and only the tests named by
// `filter`, which check IsXvfbChild and skip everywhere else.
bool IsXvfbChild();
// The child's exit status (0: its tests passed), its output in `output`; -1
// when xvfb-run cannot be started.
int RunInXvfb(const std::string& filter, std::string* output);
// Runs Qt's event loop for up to `ms` of real time, or until `done`.
bool WaitReal(int ms, const std::function<bool()>& done);

}  // namespace yului::harness
