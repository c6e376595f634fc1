#pragma once

#include <cstdint>
#include <functional>

namespace base {

// Runs `work` on a thread of its own and waits for it at most `milliseconds`
// of the process clock. True when the work ended in that time; otherwise the
// caller goes on and the work ends by itself later, so it must own (or share)
// everything it touches. For calls into systems that can block for as long
// as they like (a sound system's close waiting on D-Bus) on a path that must
// not hang, such as the program's exit.
bool RunWithin(std::function<void()> work, std::uint32_t milliseconds);

}  // namespace base
