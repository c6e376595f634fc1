#include "Heapwell/Heapwell.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// Every live block and its size. Plug-ins hand back pointers of their own
// or ones they already freed; only what this table holds is ever freed.
struct LiveBlocks {
  std::mutex lock;
  std::unordered_map<const void*, std::int32_t> sizes;
};

LiveBlocks& Blocks() {
  // Never destroyed: plug-ins may dispose of blocks while the process ends.
  static LiveBlocks* blocks = new LiveBlocks;
  return *blocks;
}

char* Allocate(std::int32_t size, bool clear) {
  if (size < 0) return nullptr;
  // One byte at least, so that an empty block is still a pointer of its own.
  const std::size_t bytes = size == 0 ? 1 : static_cast<std::size_t>(size);
  void* block = clear ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (block == nullptr) return nullptr;
  LiveBlocks& blocks = Blocks();
  std::lock_guard hold(blocks.lock);
  blocks.sizes[block] = size;
  return static_cast<char*>(block);
}

}  // namespace

extern "C" {

char* CvNewPtr(std::int32_t size) { return Allocate(size, false); }

char* CvNewPtrClear(std::int32_t size) { return Allocate(size, true); }

std::int32_t CvGetPtrSize(const void* block) {
  LiveBlocks& blocks = Blocks();
  std::lock_guard hold(blocks.lock);
  auto found = blocks.sizes.find(block);
  return found != blocks.sizes.end() ? found->second : -1;
}

void CvDisposePtr(void* block) {
  LiveBlocks& blocks = Blocks();
  {
    std::lock_guard hold(blocks.lock);
    if (blocks.sizes.erase(block) == 0) return;
  }
  std::free(block);
}

std::int64_t CvLivePtrCount() {
  LiveBlocks& blocks = Blocks();
  std::lock_guard hold(blocks.lock);
  return static_cast<std::int64_t>(blocks.sizes.size());
}
}
