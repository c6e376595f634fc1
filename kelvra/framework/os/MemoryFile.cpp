/*
 * Implements a file over one heap block, or over foreign bytes, with data_ as the pointer that
 * reads and writes go through and block_ as the memory to free. Writes pass the read-only check,
 * then Store grows the block through Resize when needed, copies, and moves the position. Requests
 * are completed inside the call itself, so GetResult only hands back the stored count.
 * MemoryFileMap gives out pointers straight into data_ and counts them in views_; while that count
 * is above zero Resize refuses to run, since a moved block would leave the views dangling.
 */
#include "framework/os/MemoryFile.h"

#include <cstdlib>
#include <cstring>

#include "com/Result.h"
#include "framework/os/MemoryFileMap.h"

namespace qd::os {

namespace {

constexpr std::uint32_t kInitialBlock = 4096;
constexpr std::uint32_t kBlockStep = 4096;

}  // namespace

MemoryFile::MemoryFile(unsigned char* block, std::uint32_t blockSize, std::uint32_t mode,
                       const char16_t* name)
    : File(name != nullptr ? name : u"Mem:", mode) {
  if (block != nullptr) {
    block_ = block;
    capacity_ = blockSize;
    size_ = mode == kOpenCreate ? 0 : blockSize;
  } else {
    // If this allocation fails the capacity stays 0 and both pointers null, which IsOpen reports
    // as -1.
    block_ = static_cast<unsigned char*>(std::calloc(kInitialBlock, 1));
    capacity_ = block_ != nullptr ? kInitialBlock : 0;
  }
  data_ = block_;
}

MemoryFile::~MemoryFile() { FreeBlock(); }

// data_ is cleared only when it points into the block; foreign bytes set by SetExternalData stay
// readable.
void MemoryFile::FreeBlock() {
  if (data_ == block_) data_ = nullptr;
  std::free(block_);
  block_ = nullptr;
  capacity_ = 0;
}

void MemoryFile::SetExternalData(const unsigned char* data, std::uint32_t size) {
  // Only read-only files point at foreign bytes, so they are never written.
  data_ = const_cast<unsigned char*>(data);
  size_ = size;
}

std::int32_t MemoryFile::Read(void* buffer, std::int32_t count, IORequest* request) {
  // A position equal to the size already fails with -1, even for a count of 0; the end of the data
  // is not reported as a read of 0 bytes.
  if (count < 0 || position_ < 0 || position_ >= size_) return -1;
  if (block_ == nullptr && data_ == nullptr) return -2;
  if (request != nullptr && request->Begin(this) < 0) return -1;
  // With size 10, position 8 and count 5, this reads 2 bytes.
  const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(count),
                                                  size_ - static_cast<std::uint32_t>(position_));
  if (data_ != nullptr && n > 0) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  if (request != nullptr) {
    request->result = static_cast<std::int32_t>(n);
    request->Signal();
  }
  return static_cast<std::int32_t>(n);
}

std::int32_t MemoryFile::Write(const void* buffer, std::int32_t count, IORequest* request) {
  if (ReadOnly()) return -2;
  return Store(buffer, count, request);
}

std::int32_t MemoryFile::Store(const void* buffer, std::int32_t count, IORequest* request) {
  if (block_ == nullptr && data_ == nullptr) return 0;
  if (count < 0 || position_ < 0) return -1;
  // A write that would reach past the largest size is refused whole.
  if (position_ + count > kMaxSize) return -1;
  if (request != nullptr && request->Begin(this) < 0) return -1;
  const std::uint32_t at = static_cast<std::uint32_t>(position_);
  std::uint32_t n = static_cast<std::uint32_t>(count);
  // The same test as in Resize, so the block grows as soon as the write would fill it, not only
  // when it would overflow.
  if (static_cast<std::uint64_t>(at) + n + reserve_ >= capacity_) {
    if (block_ != nullptr) {
      const std::int32_t rc = Resize(at + n);
      if (rc < 0) {
        // The request was begun above; clearing pending makes it idle again, as no result will
        // follow.
        if (request != nullptr) request->pending = nullptr;
        return rc;
      }
      // Out of memory turns into a short write: with capacity 4096 and position 4000, a write of
      // 200 bytes stores 96.
      if (rc == 1) n = capacity_ > at ? capacity_ - at : 0;
    } else {
      // Without an own block nothing can be reallocated, so the write is cut to the capacity.
      n = capacity_ > at ? std::min(n, capacity_ - at) : 0;
    }
  }
  if (n > 0) std::memcpy(data_ + at, buffer, n);
  position_ = at + n;
  if (static_cast<std::uint32_t>(position_) > size_) {
    size_ = static_cast<std::uint32_t>(position_);
    modified_ = true;
  }
  if (request != nullptr) {
    request->result = static_cast<std::int32_t>(n);
    request->Signal();
  }
  return static_cast<std::int32_t>(n);
}

std::int32_t MemoryFile::GetResult(IORequest* request, bool) {
  if (request == nullptr) return -1;
  // Memory requests complete at once: collecting the count makes them idle.
  request->pending = nullptr;
  return request->result;
}

std::int64_t MemoryFile::Seek(std::int64_t offset, std::int32_t origin) {
  if (origin == 1) {
    position_ += offset;
  } else if (origin == 2) {
    position_ = static_cast<std::int64_t>(size_) - offset;
  } else {
    position_ = offset;
  }
  return position_;
}

std::int64_t MemoryFile::GetSize() { return size_; }

std::int32_t MemoryFile::SetSize(std::int64_t size) {
  if (ReadOnly()) return -2;
  if (size < 0 || size > kMaxSetSize) return -1;
  if (block_ == nullptr) return -1;
  return Resize(static_cast<std::uint32_t>(size));
}

std::int64_t MemoryFile::GetMaxSize() { return kMaxSize; }

std::int32_t MemoryFile::IsOpen() { return (block_ != nullptr || data_ != nullptr) ? 0 : -1; }

std::int32_t MemoryFile::Resize(std::uint32_t newSize) {
  if (views_ > 0) return -2;
  modified_ = true;
  if (static_cast<std::uint64_t>(newSize) + reserve_ >= capacity_) {
    const std::uint64_t wanted =
        (static_cast<std::uint64_t>(newSize) + reserve_ + kBlockStep) / kBlockStep * kBlockStep;
    void* grown = wanted <= UINT32_MAX ? std::realloc(block_, static_cast<std::size_t>(wanted)) : nullptr;
    if (grown == nullptr) {
      size_ = capacity_;
      return 1;
    }
    block_ = static_cast<unsigned char*>(grown);
    // realloc does not clear what it adds, and the file promises zeros beyond its old data.
    std::memset(block_ + capacity_, 0, static_cast<std::size_t>(wanted - capacity_));
    capacity_ = static_cast<std::uint32_t>(wanted);
    data_ = block_;
  }
  // Dropped bytes are cleared so that growing again within the capacity shows zeros, not old
  // contents.
  if (newSize < size_ && data_ == block_) std::memset(block_ + newSize, 0, size_ - newSize);
  size_ = newSize;
  return 0;
}

std::int32_t MemoryFile::Cut(std::uint64_t position, std::uint32_t count, bool keepPosition) {
  if (ReadOnly()) return -2;
  // At least one byte must remain behind the removed range, so the tail of the file cannot be cut
  // off this way.
  if (data_ == nullptr || position > size_ || position + count >= size_) return -1;
  const std::uint32_t at = static_cast<std::uint32_t>(position);
  // With size 10, removing 3 bytes at 2 moves the 5 bytes at 5 down to 2; the size becomes 7 and
  // bytes 7 to 9 are cleared.
  std::memmove(data_ + at, data_ + at + count, size_ - at - count);
  size_ -= count;
  std::memset(data_ + size_, 0, count);
  modified_ = true;
  if (!keepPosition) position_ = size_;
  return 0;
}

std::uint32_t MemoryFile::GetFlags() {
  std::uint32_t flags = 0x8007F;
  if (position_ == size_) flags |= kFileAtEnd;
  if (data_ != nullptr) flags |= 0x600;
  return flags;
}

File::Map* MemoryFile::CreateMap() { return new MemoryFileMap(this); }

std::int32_t MemoryFile::FlushRange(std::uint64_t, void*, std::uint32_t) { return 0; }

// --------------------------------------------------------------- mapping

MemoryFileMap::MemoryFileMap(MemoryFile* file) : file_(file) { file_->AddRef(); }

MemoryFileMap::~MemoryFileMap() { file_->Release(); }

void* MemoryFileMap::MapView(std::uint64_t offset, std::uint32_t, bool readOnly) {
  if (file_->data_ == nullptr) return nullptr;
  if (!readOnly && file_->ReadOnly()) return nullptr;
  ++file_->views_;
  // Writes through the returned pointer go unseen, so the file counts as modified from the moment
  // a writable view exists.
  if (!readOnly) file_->modified_ = true;
  return file_->data_ + offset;
}

std::int32_t MemoryFileMap::FlushView(void* address, std::uint32_t size) {
  if (file_->data_ == nullptr) return com::E_FAIL;
  // The view is a pointer into data_, so its file offset is recovered by subtraction.
  const auto offset = static_cast<std::uint64_t>(static_cast<unsigned char*>(address) - file_->data_);
  return file_->FlushRange(offset, address, size);
}

void MemoryFileMap::UnmapView(void*) {
  if (file_->views_ > 0) --file_->views_;
}

}  // namespace qd::os
