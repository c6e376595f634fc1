#pragma once

#include <functional>
#include <string>

namespace yului::harness {

// A test that needs a real X server begins with
//
//   if (!yului::harness::InItsOwnXServer()) return;
//
// Run by ctest, the call runs the same test again, alone, in a process of
// its own inside an X server of its own with a window manager
// (scripts/with-xserver) and Qt's X11 platform, makes that run's result this
// test's and returns false; in that process it returns true and the test
// goes on. Each test gets its own display, so they run in parallel.
bool InItsOwnXServer();
// True in the process that runs in the X server started for it.
bool IsXvfbChild();
// Runs the test program again in an X server of its own with only the tests
// named by `filter`; the child's exit status (0: its tests passed), its
// output in `output`.
int RunInXvfb(const std::string& filter, std::string* output);
// Runs Qt's event loop for up to `ms` of real time, or until `done`.
bool WaitReal(int ms, const std::function<bool()>& done);

}  // namespace yului::harness
