/*
 * Hands out shared memory views of one file descriptor and remembers each by the address it
 * returned. FlushView and UnmapView look that address up to find the page-aligned mapping behind
 * it, and a mutex guards the table. The destructor unmaps what is left and closes the descriptor,
 * so no view outlives the map.
 */
#include "framework/os/Win32Map.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qd::os {

Win32Map::Win32Map(int fd, bool readOnly) : fd_(fd), readOnly_(readOnly) {}

Win32Map::~Win32Map() {
  for (auto& [address, view] : views_) ::munmap(view.base, view.length);
  if (fd_ >= 0) ::close(fd_);
}

void* Win32Map::MapView(std::uint64_t offset, std::uint32_t size, bool readOnly) {
  if (!readOnly && readOnly_) return nullptr;
  std::uint64_t length = size;
  if (length == 0) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) <= offset) return nullptr;
    length = static_cast<std::uint64_t>(st.st_size) - offset;
  }
  // mmap accepts only page-aligned offsets, so the mapping starts earlier and the result points
  // into it. With 4096-byte pages, offset 5000 and size 100 map 1004 bytes from 4096 and return
  // base + 904.
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t start = offset / page * page;
  const std::size_t span = static_cast<std::size_t>(length + (offset - start));
  void* base = ::mmap(nullptr, span, PROT_READ | (readOnly ? 0 : PROT_WRITE), MAP_SHARED, fd_,
                      static_cast<off_t>(start));
  if (base == MAP_FAILED) return nullptr;
  void* address = static_cast<unsigned char*>(base) + (offset - start);
  std::lock_guard hold(mutex_);
  views_[address] = View{base, span};
  return address;
}

std::int32_t Win32Map::FlushView(void* address, std::uint32_t size) {
  std::lock_guard hold(mutex_);
  auto it = views_.find(address);
  if (it == views_.end()) return -1;
  const std::size_t head = static_cast<std::size_t>(static_cast<unsigned char*>(address) -
                                                    static_cast<unsigned char*>(it->second.base));
  // msync needs the aligned base, so the bytes before the view's address are added to the length,
  // which is capped at the mapping.
  const std::size_t length = size == 0 ? it->second.length : std::min(it->second.length, head + size);
  return ::msync(it->second.base, length, MS_SYNC) == 0 ? 0 : -1;
}

void Win32Map::UnmapView(void* address) {
  std::lock_guard hold(mutex_);
  auto it = views_.find(address);
  if (it == views_.end()) return;
  ::munmap(it->second.base, it->second.length);
  views_.erase(it);
}

}  // namespace qd::os
