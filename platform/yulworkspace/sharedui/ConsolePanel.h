#pragma once
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace yulworkspace::sharedui {

// The workspace's console: lines written to its output stream are kept for
// the panel to show. One per process, while it is open.
class ConsolePanel {
 public:
  // The open console, or null.
  static ConsolePanel* GetInstance();
  // Opens the console (once) and returns it; Close ends it.
  static ConsolePanel* Open();
  static void Close();

  std::ostream& Out() { return out_; }
  // Everything written so far.
  std::string Text() const { return out_.str(); }

 private:
  ConsolePanel() = default;
  std::ostringstream out_;
};

}  // namespace yulworkspace::sharedui
