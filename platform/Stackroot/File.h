#pragma once

#include <cstdint>
#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "com/Guid.h"

namespace JQ {

// {EEB95A78-8EF6-44B9-8994-F7AFBB8844D9}
inline constexpr com::GUID kIID_IFile{
    0xEEB95A78, 0x8EF6, 0x44B9, {0x89, 0x94, 0xF7, 0xAF, 0xBB, 0x88, 0x44, 0xD9}};

// A file of the back end by path, opened and closed on request, in the
// order of its table after the four reference and query operations. The
// open results are those of the foundation library's file opening.
class IFile : public KWB::KWBUnknown {
 public:
  // An existing file with that access.
  virtual std::int32_t Open(std::uint32_t access) = 0;
  // With a creation disposition and share mode.
  virtual std::int32_t Open(std::uint32_t access, std::uint32_t disposition, std::uint32_t share) = 0;
  // The same, for a file the system may keep out of its caches.
  virtual std::int32_t OpenUncached(std::uint32_t access, std::uint32_t disposition, std::uint32_t share) = 0;
  // Renames the file (never over one that exists): non-zero and the new
  // path on success, 0 and the old path otherwise.
  virtual std::int32_t Move(const std::u16string& newPath) = 0;
  virtual std::int32_t Close() = 0;
  // Closes and removes the file.
  virtual std::int32_t Delete() = 0;
  virtual std::u16string GetPath() = 0;
  // The open file's size in bytes (-1 while closed).
  virtual std::int64_t GetSize() = 0;
  virtual std::int64_t GetReserved64() = 0;
  virtual std::int32_t GetReserved32() = 0;
  virtual void SetPath(const std::u16string& path) = 0;
  virtual std::intptr_t GetPlatformFileHandle() = 0;
  virtual KWB::InterfaceRef<IFile> GetSelf() = 0;
};

}  // namespace JQ
