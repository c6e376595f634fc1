#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/os/Event.h"
#include "framework/property/RefCounted.h"

namespace qd::os {

class AsyncOperation;

// Open-mode bits shared by every file class and by OpenFile. Mode 0 opens an
// existing file for reading and writing.
enum OpenMode : std::uint32_t {
  kOpenReadOnly = 1,
  kOpenCreate = 2,
  kOpenOverlapped = 4,
  kOpenUnbuffered = 16,
};

// Capability and state bits of File::GetFlags that callers test.
enum FileFlag : std::uint32_t {
  kFileSizeKnown = 0x20,
  kFileCompressed = 0x2000,
  kFileNotOpen = 0x20000,
  kFileAtEnd = 0x40000,
  kFileEncrypted = 0x400000,
};

// Attribute bits of File::GetAttributes and GetFileFlags.
enum FileAttribute : std::int32_t {
  kAttributeReadOnly = 1,
  kAttributeArchive = 2,
  kAttributeDirectory = 4,
};

// 100-nanosecond units since 1601-01-01 UTC.
using FileTime = std::uint64_t;

// The one abstract file of the framework: disk files, memory blocks, program
// resources, decoded text and property values all present these operations.
// Results are signed; negative means failure.
class File : public qd::RefCounted {
 public:
  // An asynchronous request, owned by the caller and reused for many
  // operations, one at a time. A request is idle (no pending file) or
  // pending until its count is collected with GetResult.
  struct IORequest {
    File* pending = nullptr;
    std::int32_t result = 0;
    std::int64_t offset = 0;
    std::unique_ptr<Event> event;
    // The operation in flight on a disk file's I/O threads.
    std::shared_ptr<AsyncOperation> operation;

    IORequest();
    ~IORequest();
    IORequest(const IORequest&) = delete;
    IORequest& operator=(const IORequest&) = delete;

    // Marks the request pending on `file` at the file's current position.
    // E_FAIL when it is pending already.
    std::int32_t Begin(File* file);
    // Completes the request's event at once (memory files).
    std::int32_t Signal();
    // Waits for a pending operation (cancelling the file's I/O if the wait
    // fails) and closes the event.
    void End();
  };

  // A memory mapping of a file; the caller deletes it.
  class Map {
   public:
    virtual ~Map() = default;
    virtual void* MapView(std::uint64_t offset, std::uint32_t size, bool readOnly) = 0;
    virtual std::int32_t FlushView(void* address, std::uint32_t size) = 0;
    virtual void UnmapView(void* address) = 0;
  };

  static constexpr std::size_t kMaxNameLength = 1023;

  File(const char16_t* name, std::uint32_t mode);

  virtual std::int32_t Read(void* buffer, std::int32_t count, IORequest* request) = 0;
  virtual std::int32_t Write(const void* buffer, std::int32_t count, IORequest* request) = 0;
  virtual std::int32_t GetResult(IORequest* request, bool wait);
  virtual std::int32_t CancelAll();
  // Origin 0 start, 1 current, 2 end; how origin 2 counts differs between
  // classes (see each class).
  virtual std::int64_t Seek(std::int64_t offset, std::int32_t origin) = 0;
  virtual std::int64_t GetSize() = 0;
  virtual std::int32_t SetSize(std::int64_t size) = 0;
  virtual std::int64_t GetMaxSize();
  virtual std::int32_t Lock(std::uint64_t offset, std::uint64_t length, bool shared, IORequest* request);
  virtual std::int32_t Unlock(std::uint64_t offset, std::uint64_t length, IORequest* request);
  virtual std::int32_t Flush();
  virtual std::int32_t ReadLine(char* buffer, std::int32_t size);
  virtual std::int32_t IsOpen() = 0;
  virtual std::int32_t Cut(std::uint64_t position, std::uint32_t count, bool keepPosition);
  virtual std::int32_t GetAttributes();
  virtual std::int32_t SetAttributes(std::int32_t attributes);
  virtual std::uint32_t GetFlags();
  virtual Map* CreateMap();
  virtual std::int32_t GetTimes(FileTime* creation, FileTime* lastWrite);
  virtual std::int32_t SetTimes(const FileTime* creation, const FileTime* lastWrite);

  const std::u16string& Name() const { return name_; }
  std::uint32_t Mode() const { return mode_; }

 protected:
  ~File() override;
  void SetName(const char16_t* name);

  // The generic line reader over any byte source: `data` holds `count` bytes
  // read at the current position; returns the bytes consumed.
  static std::int32_t SplitLine(char* buffer, std::int32_t count);

 private:
  std::u16string name_;
  std::uint32_t mode_;
};

// Platform file times <-> POSIX nanoseconds.
FileTime FileTimeFromUnixNanoseconds(std::int64_t nanoseconds);
std::int64_t UnixNanosecondsFromFileTime(FileTime time);

}  // namespace qd::os
