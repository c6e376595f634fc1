#pragma once

#include <functional>

namespace yulcore::debug {

// Runs `call`; whatever it throws is logged as an error of `category`
// ("<what> failed: <reason>") and goes no further. For queues and event
// loops that must go on with their next call. False when it threw.
bool RunLogged(const char* category, const char* what, const std::function<void()>& call);

}  // namespace yulcore::debug
