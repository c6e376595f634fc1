#pragma once

namespace yulmetadataui {

// Readies the library once per process (later calls do nothing); true when
// it is ready.
bool Initialize();
bool IsInitialized();

}  // namespace yulmetadataui
