/*
 * Hands out anonymous private mappings and records each length by its start address under one
 * lock, so a release needs only the pointer. The memory query and module loading are thin platform
 * calls that share no state with this.
 */
#include "framework/os/Memory.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "yulcore/Utf16.h"

namespace qd::os {

namespace {

// munmap needs the length, which callers do not keep.
std::mutex g_regionsLock;
// Allocated once and never deleted, so regions can still be released while static objects are
// being destroyed.
std::map<void*, std::size_t>& Regions() {
  static auto* regions = new std::map<void*, std::size_t>;
  return *regions;
}

}  // namespace

void* VirtualAllocate(std::size_t size) {
  if (size == 0) return nullptr;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard lock(g_regionsLock);
  Regions()[p] = size;
  return p;
}

bool VirtualRelease(void* region) {
  std::size_t size;
  {
    // The entry goes before the unmapping; once munmap has run, another thread may be given the
    // same address and must not lose its new entry.
    std::lock_guard lock(g_regionsLock);
    auto it = Regions().find(region);
    if (it == Regions().end()) return false;
    size = it->second;
    Regions().erase(it);
  }
  return munmap(region, size) == 0;
}

std::uint64_t GetPhysicalMemorySize(bool clamp) {
  long pages = sysconf(_SC_PHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  // A failed sysconf gives -1, which makes the total 0.
  std::uint64_t total = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
  constexpr std::uint64_t kClamp = 2147483648ull;
  return clamp && total > kClamp ? kClamp : total;
}

void* LoadModule(const std::u16string& name) {
  if (name.empty()) return dlopen(nullptr, RTLD_NOW);
  return dlopen(yulcore::ToUTF8(name).c_str(), RTLD_NOW);
}

void FreeModule(void* module) {
  if (module) dlclose(module);
}

}  // namespace qd::os
