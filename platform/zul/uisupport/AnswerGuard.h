#pragma once

#include <functional>

namespace zul::uisupport {

// Runs one link of a command chain behind the error manager's top-level
// handler: what it throws is reported, and the link counts as not having
// answered. True when it answered without a fault.
bool AnsweredWithoutFault(const std::function<bool()>& link);

}  // namespace zul::uisupport
