#pragma once

#include <cstdint>

#include "framework/os/File.h"

namespace qd::os {

// A file on disk. Opened at construction; the object exists even when the
// open failed (IsOpen is then -1 and every operation fails).
//
// Files opened overlapped (mode bit 2) keep their position in the object:
// every read or write runs at that position on the I/O threads and advances
// it by the requested count at once, so several requests can be in flight.
// Their Seek counts origin 2 back from the end (size - offset); other files
// seek as the platform does (origin 2 adds the offset to the end).
class DiskFile : public File {
 public:
  DiskFile(const char16_t* path, std::uint32_t mode);

  std::int32_t Read(void* buffer, std::int32_t count, IORequest* request) override;
  std::int32_t Write(const void* buffer, std::int32_t count, IORequest* request) override;
  std::int32_t GetResult(IORequest* request, bool wait) override;
  std::int32_t CancelAll() override;
  std::int64_t Seek(std::int64_t offset, std::int32_t origin) override;
  std::int64_t GetSize() override;
  std::int32_t SetSize(std::int64_t size) override;
  std::int64_t GetMaxSize() override;
  std::int32_t Lock(std::uint64_t offset, std::uint64_t length, bool shared, IORequest* request) override;
  std::int32_t Unlock(std::uint64_t offset, std::uint64_t length, IORequest* request) override;
  std::int32_t Flush() override;
  std::int32_t IsOpen() override;
  std::int32_t GetAttributes() override;
  std::int32_t SetAttributes(std::int32_t attributes) override;
  std::uint32_t GetFlags() override;
  Map* CreateMap() override;
  std::int32_t GetTimes(FileTime* creation, FileTime* lastWrite) override;
  std::int32_t SetTimes(const FileTime* creation, const FileTime* lastWrite) override;

 protected:
  ~DiskFile() override;

 private:
  std::int32_t Transfer(void* buffer, std::int32_t count, IORequest* request, bool write);
  std::int32_t RangeLock(std::uint64_t offset, std::uint64_t length, short type, IORequest* request);

  int fd_ = -1;
  bool overlapped_ = false;
  std::int64_t position_ = 0;
  std::int64_t maxSize_ = 0;
};

}  // namespace qd::os
