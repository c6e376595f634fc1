#pragma once

#include <cstddef>
#include <cstdint>

#include "com/Unknown.h"

namespace com {

// {0C733A30-2A1C-11CE-ADE5-00AA0044773D}
inline constexpr IID IID_ISequentialStream{
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
// {0000000C-0000-0000-C000-000000000046}
inline constexpr IID IID_IStream{0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

enum : std::uint32_t { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum : std::uint32_t { STGTY_STORAGE = 1, STGTY_STREAM = 2 };
enum : std::uint32_t { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1 };
enum : std::uint32_t { LOCK_WRITE = 1, LOCK_EXCLUSIVE = 2, LOCK_ONLYONCE = 4 };
enum : std::uint32_t { STGC_DEFAULT = 0 };

// 100-nanosecond units since 1601-01-01 UTC.
using FILETIME = std::uint64_t;

// What Stat reports of a stream. The name, when present, was allocated with
// CoTaskMemAlloc and belongs to the caller.
struct STATSTG {
  char16_t* pwcsName = nullptr;
  std::uint32_t type = 0;
  std::uint64_t cbSize = 0;
  FILETIME mtime = 0;
  FILETIME ctime = 0;
  FILETIME atime = 0;
  std::uint32_t grfMode = 0;
  std::uint32_t grfLocksSupported = 0;
  CLSID clsid{};
  std::uint32_t grfStateBits = 0;
};

class ISequentialStream : public IUnknown {
 public:
  virtual HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
  virtual HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

// The byte stream through which files, property sets and codecs are read and
// written; operations in their customary order.
class IStream : public ISequentialStream {
 public:
  virtual HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* newPosition) = 0;
  virtual HRESULT SetSize(std::uint64_t size) = 0;
  virtual HRESULT CopyTo(IStream* target, std::uint64_t count, std::uint64_t* read,
                         std::uint64_t* written) = 0;
  virtual HRESULT Commit(std::uint32_t flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(std::uint64_t offset, std::uint64_t length, std::uint32_t lockType) = 0;
  virtual HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t length, std::uint32_t lockType) = 0;
  virtual HRESULT Stat(STATSTG* stat, std::uint32_t flags) = 0;
  virtual HRESULT Clone(IStream** clone) = 0;

 protected:
  ~IStream() = default;
};

// The task allocator for memory that crosses an interface (Stat's name).
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* memory);

}  // namespace com
