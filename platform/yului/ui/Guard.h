#pragma once

#include <functional>

namespace yului::ui {

// Runs `function` behind the error manager's top-level handler: nothing it
// throws crosses into Qt's event dispatch; what it throws is reported on
// standard error. Every entry from Qt into toolkit or program code goes
// through here. Returns false when something was caught.
bool Guarded(const std::function<void()>& function);

}  // namespace yului::ui
