#include "WinCachedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "KWBFoundation/DiskUtils.h"
#include "yulcore/Utf16.h"

namespace avireader {

void WinCachedFile::Init(const std::string& path, std::uint32_t blockSize) {
  path_ = path;
  blockSize_ = blockSize != 0 ? blockSize : kBlockSize;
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
    return 0;
  }
  std::erase_if(kept_, [&](const auto& b) { return b->number == number; });
  // The oldest block, when no caller holds it any more, lends its buffer:
  // a fresh megabyte a block would be a megabyte of page faults.
  std::shared_ptr<Block> made;
  if (kept_.size() >= kBlocksKept && kept_.back().use_count() == 1) {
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
  std::size_t got = 0;
  while (got < blockSize_) {
    const ssize_t n =
        ::pread(unbuffered_, made->data + got, blockSize_ - got, static_cast<off_t>(start + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && direct_ && errno == EINVAL) {
      // Some file systems open with O_DIRECT and then refuse the read.
      const int plain = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (plain < 0) return kReadFailed;
      ::close(unbuffered_);
      unbuffered_ = plain;
      direct_ = false;
      continue;
    }
    if (n < 0) return kReadFailed;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    // An unbuffered read ends short only at the end of the file.
    if (direct_ && got % alignment_ != 0) break;
  }
  ++blockReads_;
  std::memset(made->data + got, 0, blockSize_ - got);
  made->valid = got;
  fileSize_ = std::max<std::uint64_t>(fileSize_, start + got);
  kept_.push_front(made);
  if (kept_.size() > kBlocksKept) kept_.pop_back();
  *block = std::move(made);
  return 0;
}

bool WinCachedFile::ReadSpan(void* destination, std::uint64_t offset, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(destination);
  while (size > 0) {
    std::shared_ptr<const Block> block;
    std::uint64_t at = 0;
    if (ReadBlock(offset, &block, &at) != 0) return true;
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
