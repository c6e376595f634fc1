#pragma once

#include <cstdint>

// The render library's counted start and stop: the first Initialize
// creates the render frame queue and installs the cutlist factory in the
// media layer's slot (its last step); the Shutdown that balances the first
// removes the factory (its first step) and shuts the queue down. A later
// first Initialize starts a fresh queue that renders again.
namespace QV::framesmith {

// The count after the call.
std::int32_t Initialize();
// The count after the call; a Shutdown without an Initialize does nothing
// and answers 0.
std::int32_t Shutdown();

}  // namespace QV::framesmith
