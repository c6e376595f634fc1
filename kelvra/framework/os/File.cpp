/*
 * Supplies what the file classes share: time conversion, the life cycle of an IORequest, and
 * defaults for operations a class does not override. ReadLine and Cut are built on the virtual
 * Read, Write, Seek and SetSize, and seek only with origins 0 and 1, whose meaning does not differ
 * between classes. Begin makes a request pending on one file, and End collects or cancels what is
 * left and closes the event.
 */
#include "framework/os/File.h"

#include <cstring>

#include "com/Result.h"
#include "framework/os/AsyncOperation.h"
#include "framework/os/Memory.h"

namespace qd::os {

namespace {

constexpr std::uint32_t kCutStep = 8192;
constexpr std::int64_t kEpochDifference = 116444736000000000;  // 1601 -> 1970 in 100 ns

}  // namespace

// One second after 1970 is 1000000000 / 100 + 116444736000000000 = 116444736010000000; a remainder
// below 100 ns is dropped.
FileTime FileTimeFromUnixNanoseconds(std::int64_t nanoseconds) {
  return static_cast<FileTime>(nanoseconds / 100 + kEpochDifference);
}

std::int64_t UnixNanosecondsFromFileTime(FileTime time) {
  return (static_cast<std::int64_t>(time) - kEpochDifference) * 100;
}

// ------------------------------------------------------------- IORequest

File::IORequest::IORequest() = default;

File::IORequest::~IORequest() { End(); }

std::int32_t File::IORequest::Begin(File* file) {
  if (pending != nullptr) return com::E_FAIL;
  if (!event) {
    event = std::make_unique<Event>();
  } else {
    // Clears the signal of the previous operation, which would otherwise end the next wait early.
    event->Reset();
  }
  pending = file;
  offset = file->Seek(0, 1);
  return 0;
}

std::int32_t File::IORequest::Signal() {
  if (!event) return com::E_FAIL;
  event->Set();
  return 0;
}

void File::IORequest::End() {
  if (pending != nullptr) {
    File* file = pending;
    // A negative result with `pending` cleared is a failed transfer already collected. With it
    // still set, the wait itself failed, so the file's I/O is cancelled before trying again.
    if (file->GetResult(this, true) < 0 && pending != nullptr) {
      file->CancelAll();
      file->GetResult(this, true);
    }
    pending = nullptr;
  }
  if (event) {
    event->Close();
    event.reset();
  }
}

// -------------------------------------------------------------- defaults

File::File(const char16_t* name, std::uint32_t mode) : RefCounted(1), mode_(mode) { SetName(name); }

File::~File() = default;

void File::SetName(const char16_t* name) {
  name_ = name != nullptr ? std::u16string(name) : std::u16string();
  if (name_.size() > kMaxNameLength) name_.resize(kMaxNameLength);
}

std::int32_t File::GetResult(IORequest* request, bool) { return request != nullptr ? request->result : -1; }

std::int32_t File::CancelAll() { return 0; }

std::int64_t File::GetMaxSize() { return INT64_MAX; }

std::int32_t File::Lock(std::uint64_t, std::uint64_t, bool, IORequest*) { return -1; }

std::int32_t File::Unlock(std::uint64_t, std::uint64_t, IORequest*) { return -1; }

std::int32_t File::Flush() { return 0; }

// The buffer needs room for count + 1 bytes. For "ab\r\ncd" with count 6 the line ends at index 2
// and 4 is returned, so ReadLine seeks back by 2. A whole run of CR and LF is consumed as one line
// end.
std::int32_t File::SplitLine(char* buffer, std::int32_t count) {
  buffer[count] = 0;
  std::int32_t i = 0;
  while (i < count && buffer[i] != '\r' && buffer[i] != '\n') ++i;
  if (i == count) return count;  // no line end within the data read
  buffer[i++] = 0;
  while (i < count && (buffer[i] == '\r' || buffer[i] == '\n')) ++i;
  return i;
}

std::int32_t File::ReadLine(char* buffer, std::int32_t size) {
  if (buffer == nullptr || size < 2) return -1;
  const std::int32_t n = Read(buffer, size - 1, nullptr);
  if (n < 1) return -1;
  const std::int32_t consumed = SplitLine(buffer, n);
  if (consumed != n) Seek(consumed - n, 1);
  return consumed;
}

// Moves the tail down block by block; reading stays `count` bytes ahead of writing, so no unread
// data is overwritten. Cutting 50 bytes at 100 from a file of 20000 copies from 150 to 100 onwards
// and ends with SetSize(19950).
std::int32_t File::Cut(std::uint64_t position, std::uint32_t count, bool keepPosition) {
  if (count == 0) return 0;
  auto* buffer = static_cast<unsigned char*>(VirtualAllocate(kCutStep));
  if (buffer == nullptr) return -1;
  std::int32_t result = 0;
  std::int64_t readAt = static_cast<std::int64_t>(position + count);
  std::int64_t writeAt = static_cast<std::int64_t>(position);
  if (Seek(readAt, 0) != readAt) {
    result = -1;
  } else {
    for (;;) {
      const std::int32_t n = Read(buffer, kCutStep, nullptr);
      if (n < 0) {
        result = n;
        break;
      }
      if (n == 0) {
        result = SetSize(writeAt) < 0 ? -1 : 0;
        if (result == 0 && keepPosition && Seek(static_cast<std::int64_t>(position), 0) < 0) result = -1;
        break;
      }
      readAt += n;
      // Reads and writes share one file position, so each must first seek to its own place.
      if (Seek(writeAt, 0) != writeAt) {
        result = -1;
        break;
      }
      const std::int32_t w = Write(buffer, n, nullptr);
      if (w == 0) break;
      if (w != n) {
        result = -1;
        break;
      }
      writeAt += w;
      if (Seek(readAt, 0) != readAt) {
        result = -1;
        break;
      }
    }
  }
  VirtualRelease(buffer);
  return result;
}

std::int32_t File::GetAttributes() { return 0; }

std::int32_t File::SetAttributes(std::int32_t) { return -1; }

std::uint32_t File::GetFlags() { return 0; }

File::Map* File::CreateMap() { return nullptr; }

std::int32_t File::GetTimes(FileTime*, FileTime*) { return -1; }

std::int32_t File::SetTimes(const FileTime*, const FileTime*) { return -1; }

}  // namespace qd::os
