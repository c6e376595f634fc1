#include "WinCachedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KWBFoundation/AsyncFileReader.h"
#include "KWBFoundation/DiskUtils.h"
#include "yulcore/Utf16.h"

namespace avireader {

void WinCachedFile::Init(const std::string& path, std::uint32_t blockSize) {
  path_ = path;
  blockSize_ = blockSize != 0 ? blockSize : kBlockSize;
  host_ = {};
  hosted_ = false;
}

void WinCachedFile::Init(const std::string& path, const HostCache& host, std::uint32_t blockSize) {
  Init(path, blockSize);
  hosted_ = host.cache != nullptr && host.cache->AddRawPage != nullptr && host.cache->GetRawPage != nullptr &&
            host.creator != nullptr && host.pix != nullptr && host.pix2 != nullptr;
  if (hosted_) host_ = host;
}

std::int32_t WinCachedFile::Open(bool writable) {
  if (unbuffered_ >= 0 || plain_ >= 0) return kNotOpen;
  // Unbuffered reads where the file system takes them (tmpfs, for one,
  // refuses O_DIRECT): the blocks are this file's cache, the page cache
  // would only hold them twice.
  unbuffered_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
  direct_ = unbuffered_ >= 0;
  if (unbuffered_ < 0) unbuffered_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (unbuffered_ < 0) return errno;
  std::uint32_t alignment = 0;
  if (KWB::DiskUtils::GetEfficientDiskBufferSizeFromPath(yulcore::ToUTF16(path_), &alignment) != 0)
    return errno != 0 ? errno : EIO;
  // Unbuffered buffers need the volume's alignment, and whole blocks must
  // be whole multiples of it.
  alignment_ = std::max<std::uint32_t>(512, alignment);
  if (alignment_ > blockSize_ || blockSize_ % alignment_ != 0) alignment_ = 512;
  plain_ = ::open(path_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (plain_ < 0) return errno;
  struct stat st {};
  if (::fstat(plain_, &st) != 0) return errno;
  fileSize_ = static_cast<std::uint64_t>(st.st_size);
  return 0;
}

std::int32_t WinCachedFile::ReadBlock(std::uint64_t offset, std::shared_ptr<const Block>* block,
                                      std::uint64_t* offsetInBlock) {
  block->reset();
  if (unbuffered_ < 0) return kNotOpen;
  if (FindBlock(offset, block, offsetInBlock)) return 0;
  return ReadNewBlock(offset / blockSize_, block);
}

bool WinCachedFile::FindBlock(std::uint64_t offset, std::shared_ptr<const Block>* block,
                              std::uint64_t* offsetInBlock) {
  const std::uint64_t number = offset / blockSize_;
  *offsetInBlock = offset % blockSize_;
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    // A block the file did not fill when it was read (a take still being
    // written) is read again once a request reaches past what it holds.
    if ((*it)->number != number || ((*it)->valid < (*it)->size && *offsetInBlock >= (*it)->valid)) continue;
    *block = *it;
    if (it != kept_.begin()) {
      std::shared_ptr<Block> found = std::move(*it);
      kept_.erase(it);
      kept_.push_front(std::move(found));
    }
    return true;
  }
  std::erase_if(kept_, [&](const auto& b) { return b->number == number; });
  if (std::shared_ptr<Block> cached = FromHost(number)) {
    kept_.push_front(cached);
    if (kept_.size() > kBlocksKept) kept_.pop_back();
    *block = std::move(cached);
    return true;
  }
  return false;
}

std::int32_t WinCachedFile::ReadNewBlock(std::uint64_t number, std::shared_ptr<const Block>* block) {
  std::shared_ptr<Block> made;
  if (hosted_) {
    // A host buffer, which the host's cache will hold beside this file.
    made = std::make_shared<Block>();
    made->size = blockSize_;
    char* pixels = nullptr;
    if (host_.creator->CreateRaw(&made->pix, 2, static_cast<std::int32_t>(blockSize_),
                                 static_cast<std::int32_t>(alignment_)) != 0 ||
        made->pix == nullptr)
      return kNoBuffer;
    made->pixSuite = host_.pix;
    if (host_.pix->GetPixels(made->pix, 2, &pixels) != 0 || pixels == nullptr) return kNoBuffer;
    made->data = reinterpret_cast<std::uint8_t*>(pixels);
  } else if (kept_.size() >= kBlocksKept && kept_.back().use_count() == 1) {
    // The oldest block, when no caller holds it any more, lends its buffer:
    // a fresh megabyte a block would be a megabyte of page faults.
    made = std::move(kept_.back());
    kept_.pop_back();
  } else {
    made = std::make_shared<Block>();
    made->size = blockSize_;
    made->storage = {static_cast<std::uint8_t*>(std::aligned_alloc(alignment_, blockSize_)), std::free};
    made->data = made->storage.get();
    if (made->data == nullptr) return kNoBuffer;
  }
  made->number = number;
  made->valid = 0;
  const std::uint64_t start = number * blockSize_;
  const std::int64_t got = ReadInto(made->data, start);
  if (got < 0) return kReadFailed;
  ++blockReads_;
  const auto filled = static_cast<std::size_t>(got);
  std::memset(made->data + filled, 0, blockSize_ - filled);
  made->valid = filled;
  fileSize_ = std::max<std::uint64_t>(fileSize_, start + filled);
  // Only whole blocks go to the host: the file's last, short one may grow
  // (a take still being written) and is read again past what it held.
  if (hosted_ && filled == blockSize_ && number <= UINT32_MAX)
    host_.cache->AddRawPage(host_.instanceId, made->pix, static_cast<std::uint32_t>(number));
  kept_.push_front(made);
  if (kept_.size() > kBlocksKept) kept_.pop_back();
  *block = std::move(made);
  return 0;
}

std::shared_ptr<WinCachedFile::Block> WinCachedFile::FromHost(std::uint64_t number) {
  if (!hosted_ || number > UINT32_MAX) return nullptr;
  auto found = std::make_shared<Block>();
  if (host_.cache->GetRawPage(host_.instanceId, static_cast<std::uint32_t>(number), &found->pix) < 0 ||
      found->pix == nullptr)
    return nullptr;
  found->pixSuite = host_.pix;
  char* pixels = nullptr;
  std::uint32_t size = 0;
  if (host_.pix->GetPixels(found->pix, 0, &pixels) != 0 || pixels == nullptr ||
      host_.pix2->GetSize(found->pix, &size) != 0 || size < blockSize_)
    return nullptr;
  found->number = number;
  found->size = found->valid = blockSize_;
  found->data = reinterpret_cast<std::uint8_t*>(pixels);
  return found;
}

bool WinCachedFile::InPageCache(std::uint64_t start, std::size_t size) const {
  if (plain_ < 0 || size == 0) return false;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  if (start % page != 0) return false;
  // Counted without mapping the file where the kernel can; mapped and
  // asked page by page where it cannot.
  if (const std::int32_t counted = KWB::AsyncFileReader::InMemory(plain_, start, size); counted >= 0)
    return counted == 1;
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, plain_, static_cast<off_t>(start));
  if (map == MAP_FAILED) return false;
  std::vector<unsigned char> resident((size + page - 1) / page);
  const bool all =
      ::mincore(map, size, resident.data()) == 0 &&
      std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; });
  ::munmap(map, size);
  return all;
}

std::int64_t WinCachedFile::ReadInto(std::uint8_t* into, std::uint64_t start) {
  // What the page cache holds already costs no disk read and no second
  // copy in memory: read it through the plain descriptor. Only the rest
  // goes unbuffered.
  const std::uint64_t known = std::max<std::uint64_t>(fileSize_, start);
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, known - start));
  int fd = unbuffered_;
  bool direct = direct_;
  if (direct && wanted == blockSize_ && InPageCache(start, wanted)) {
    fd = plain_;
    direct = false;
  }
  if (direct) ++unbufferedReads_;
  std::size_t got = 0;
  while (got < blockSize_) {
    const ssize_t n = ::pread(fd, into + got, blockSize_ - got, static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && direct && errno == EINVAL) {
      // Some file systems open with O_DIRECT and then refuse the read.
      const int plain = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (plain < 0) return -1;
      ::close(unbuffered_);
      unbuffered_ = fd = plain;
      direct_ = direct = false;
      continue;
    }
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    // An unbuffered read ends short only at the end of the file.
    if (direct && got % alignment_ != 0) break;
  }
  return static_cast<std::int64_t>(got);
}

bool WinCachedFile::ReadSpan(void* destination, std::uint64_t offset, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(destination);
  if (plain_ < 0) return true;
  while (size > 0) {
    std::shared_ptr<const Block> block;
    std::uint64_t at = 0;
    if (!FindBlock(offset, &block, &at)) {
      // Bytes the page cache holds go straight to the caller: a block
      // would only copy them once more. What the disk must give comes in
      // whole unbuffered blocks.
      const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
      const std::uint64_t first = offset / page * page;
      if (direct_ && offset + size <= fileSize_ && InPageCache(first, offset + size - first)) {
        std::size_t got = 0;
        while (got < size) {
          const ssize_t n = ::pread(plain_, out + got, size - got, static_cast<off_t>(offset + got));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          got += static_cast<std::size_t>(n);
        }
        if (got == size) return false;
      }
      if (ReadNewBlock(offset / blockSize_, &block) != 0) return true;
    }
    // Bytes past the end of the file are not there to read.
    if (at >= block->valid) return true;
    const std::size_t take = std::min<std::size_t>(size, block->valid - static_cast<std::size_t>(at));
    std::memcpy(out, block->data + at, take);
    out += take;
    offset += take;
    size -= take;
  }
  return false;
}

void WinCachedFile::Close() {
  if (unbuffered_ >= 0) ::close(unbuffered_);
  if (plain_ >= 0) ::close(plain_);
  unbuffered_ = plain_ = -1;
  direct_ = false;
  kept_.clear();
}

}  // namespace avireader
