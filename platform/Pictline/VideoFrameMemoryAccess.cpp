/*
 * Hands out zeroed, page-aligned memory straight from mmap, wrapped in a reference-counted object.
 * CreateVideoFrameMemoryAccess checks the size, rounds it up to whole pages and maps them;
 * PageMemory then owns the mapping and unmaps it when its last reference goes.
 */
#include "Pictline/VideoFrameMemoryAccess.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "Pictline/FrameLayout.h"
#include "Pictline/VideoFrames.h"

namespace PQ {

namespace {

class PageMemory final : public IVideoFrameMemoryAccess {
 public:
  PageMemory(std::uint8_t* pages, std::int64_t size, std::int64_t held)
      : pages_(pages), size_(size), held_(held) {}
  ~PageMemory() override { munmap(pages_, static_cast<std::size_t>(held_)); }

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    // The result is kept in a local because the member is gone after `delete this`; the atomic
    // decrement lets just one thread see 0.
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override {
    if (iid == kIID_IVideoFrameMemoryAccess || iid == KWB::kIID_KWBUnknown) {
      *object = static_cast<IVideoFrameMemoryAccess*>(this);
      // The pointer handed out carries its own reference, which the caller must release.
      AddRef();
      return 0;
    }
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::uint8_t* GetMemory() override { return pages_; }
  std::int64_t GetSize() const override { return size_; }
  std::int64_t GetCost() const override { return held_; }

 private:
  // Starts at 0, so an object needs an AddRef before its first Release.
  std::atomic<std::int32_t> references_{0};
  std::uint8_t* pages_;
  std::int64_t size_;
  std::int64_t held_;
};

}  // namespace

std::int32_t CreateVideoFrameMemoryAccess(KWB::InterfaceRef<IVideoFrameMemoryAccess>& memory,
                                          std::int64_t bytes) {
  // Lets go of what the caller held even when the request is then refused.
  memory.Reset();
  if (bytes <= 0 || bytes > kMaxFrameBytes) return kResult_BadSize;
  const std::int64_t page = sysconf(_SC_PAGESIZE);
  // With 4096-byte pages, 5000 bytes give 9095 / 4096 = 2 pages, so 8192 are held.
  const std::int64_t held = (bytes + page - 1) / page * page;
  void* pages = mmap(nullptr, static_cast<std::size_t>(held), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return kResult_OutOfMemory;
  memory = KWB::InterfaceRef<IVideoFrameMemoryAccess>(
      new PageMemory(static_cast<std::uint8_t*>(pages), bytes, held));
  return 0;
}

}  // namespace PQ
