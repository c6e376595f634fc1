#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qd::ctrl {

// Runs body(item, lane, first) for every item 0 .. count - 1, on the calling
// thread (lane 0) and on up to `helpers` helpers posted to the shared
// executor (lanes 1 ..). Items go to whichever lane asks first, so the call
// never waits for a helper that has not started: the calling thread takes
// whatever is left. `first` is true for the first item a lane takes. Returns,
// per lane, whether it took any item. A helper that starts after the loop has
// ended touches nothing of it.
std::vector<bool> RunSharedLoop(
    std::uint32_t count, std::uint32_t helpers,
    const std::function<void(std::uint32_t item, std::uint32_t lane, bool first)>& body);

}  // namespace qd::ctrl
