#pragma once

#include <cstdint>

#include "framework/os/File.h"

namespace qd::os {

// A file whose bytes live in one growable, zero-filled memory block, or in
// data that belongs to someone else (a resource). The base of resource, text
// and property-value files.
//
// Seek: origin 1 adds to the position, origin 2 counts back from the size
// (size - offset), any other origin sets the offset; there is no bounds
// check, and reads beyond the size return -1.
class MemoryFile : public File {
 public:
  static constexpr std::int64_t kMaxSetSize = 134217727;  // 0x7FFFFFF
  static constexpr std::int64_t kMaxSize = 2147483647;

  // With `block` (allocated with std::malloc; the file takes it over) the
  // capacity and size are `blockSize`, except that mode exactly 2 (create)
  // starts empty. Without, a 4096-byte block is allocated. The default name
  // is "Mem:".
  MemoryFile(unsigned char* block, std::uint32_t blockSize, std::uint32_t mode, const char16_t* name);

  std::int32_t Read(void* buffer, std::int32_t count, IORequest* request) override;
  std::int32_t Write(const void* buffer, std::int32_t count, IORequest* request) override;
  std::int32_t GetResult(IORequest* request, bool wait) override;
  std::int64_t Seek(std::int64_t offset, std::int32_t origin) override;
  std::int64_t GetSize() override;
  std::int32_t SetSize(std::int64_t size) override;
  std::int64_t GetMaxSize() override;
  std::int32_t IsOpen() override;
  std::int32_t Cut(std::uint64_t position, std::uint32_t count, bool keepPosition) override;
  std::uint32_t GetFlags() override;
  Map* CreateMap() override;
  // Writes a mapped range back to wherever the bytes came from; nothing to
  // do for plain memory.
  virtual std::int32_t FlushRange(std::uint64_t offset, void* address, std::uint32_t size);

  // The bytes (null when there are none); valid until the next change of size.
  const unsigned char* Data() const { return data_; }

 protected:
  ~MemoryFile() override;

  // Grows or shrinks the data; -2 while views are mapped; 1 when memory ran
  // out (the size is then the capacity).
  std::int32_t Resize(std::uint32_t newSize);
  // Write without the read-only check, for classes that fill the memory.
  std::int32_t Store(const void* buffer, std::int32_t count, IORequest* request);
  // Points the file at bytes it does not own (read-only files only).
  void SetExternalData(const unsigned char* data, std::uint32_t size);
  void FreeBlock();
  bool ReadOnly() const { return (Mode() & kOpenReadOnly) != 0; }

  unsigned char* block_ = nullptr;
  std::uint32_t capacity_ = 0;
  unsigned char* data_ = nullptr;
  std::uint32_t size_ = 0;
  std::int64_t position_ = 0;
  std::uint32_t views_ = 0;
  bool modified_ = false;
  std::uint32_t reserve_ = 0;

 private:
  friend class MemoryFileMap;
};

}  // namespace qd::os
