#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qd::os {

// Fresh zero-filled read-write pages, page-aligned; null on failure or for 0.
void* VirtualAllocate(std::size_t size);

// Releases a whole region from VirtualAllocate; false for anything else.
bool VirtualRelease(void* region);

// Total physical memory in bytes; with `clamp`, at most 2 GiB.
std::uint64_t GetPhysicalMemorySize(bool clamp);

// An empty name gives the program itself; otherwise the named library is
// loaded by the platform's search rules. Null on failure.
void* LoadModule(const std::u16string& name);

// Unloads a module from LoadModule; null is ignored.
void FreeModule(void* module);

}  // namespace qd::os
