#pragma once

// A walk through the real program: a python script driving it from outside
// with xdotool, in an X server of its own.

#include <string>

#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace kelvra::ui::walktest {

// Runs `script` (relative to the source tree) as
// `script PROGRAM SOURCE WORK TAPES`, at most `seconds` long; its output,
// and its exit status in `status`. The camera material is shared by every
// walk of the test run.
inline std::string RunWalk(const std::string& source, const std::string& program, const std::string& script,
                           const std::string& work, int seconds, int* status) {
  using testkit::Quote;
  return testkit::RunTool(testkit::InOwnXServer() + "timeout " + std::to_string(seconds) +
                              " /usr/bin/python3 " + Quote(source + "/" + script) + " " + Quote(program) +
                              " " + Quote(source) + " " + Quote(work) + " " +
                              Quote(testkit::SharedTempDir() + "/crew-walk-tapes") + " 2>&1",
                          status);
}

}  // namespace kelvra::ui::walktest
