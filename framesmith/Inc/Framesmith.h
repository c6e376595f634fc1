#pragma once

#include <cstdint>

// The render library's counted start and stop: the first Initialize
// installs the cutlist factory in the media layer's slot (its last step),
// the Shutdown that balances the first removes it (its first step).
namespace QV::framesmith {

// The count after the call.
std::int32_t Initialize();
// The count after the call; a Shutdown without an Initialize does nothing
// and answers 0.
std::int32_t Shutdown();

}  // namespace QV::framesmith
