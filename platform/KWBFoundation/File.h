#pragma once

#include <cstdint>
#include <string_view>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// File operations over UTF-16 POSIX paths ("\" separators of stored paths
// are accepted).
class KWB_API File {
 public:
  // An open file: made closed, opened by Create, closed by Close or when it
  // goes. Reads and writes move the file position.
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path`: `access` of the kAccess_ flags, `share` (kept for the
  // callers; POSIX files are always shared), `disposition` one of the
  // kDisposition_ values, `attributes` (1, ordinary; unused). 0, or
  // kFileResult_Exists (kDisposition_CreateNew and a file stands there),
  // kFileResult_NotFound or kFileResult_Failed. An open file is closed first.
  std::int32_t Create(std::u16string_view path, std::uint32_t access, std::uint32_t share,
                      std::uint32_t disposition, std::uint32_t attributes);
  bool IsOpen() const { return fd_ >= 0; }
  // 0, or -1 when nothing was open.
  std::int32_t Close();
  // Up to `size` bytes at the file position; `*done` gets what was read (0
  // at the end). 0, or kFileResult_Failed.
  std::int32_t Read(void* data, std::uint32_t size, std::uint32_t* done);
  // All of `size` bytes at the file position; `*done` gets what was
  // written. 0, or kFileResult_Failed (a full disk too).
  std::int32_t Write(const void* data, std::uint32_t size, std::uint32_t* done);
  // Moves the file position to `offset` from the start. 0, or
  // kFileResult_Failed.
  std::int32_t Seek(std::int64_t offset);
  // Cuts or grows the file to end at the file position.
  std::int32_t SetEndOfFile();
  // The open file's size in bytes, or -1.
  std::int64_t GetSize() const;
  // The operating system's handle of the open file (its descriptor), or -1.
  std::intptr_t GetPlatformFileHandle() const { return fd_; }

  // Removes the file at `path`: 0, kFileResult_NotFound or kFileResult_Failed.
  static std::int32_t Delete(std::u16string_view path);
  // Copies `source` to `destination`, replacing it when `failIfExists` is
  // false (with CopyWithProgress: the old destination stays whole until the
  // copy is). kFileResult_Exists when it must not be replaced.
  static std::int32_t Copy(std::u16string_view source, std::u16string_view destination, bool failIfExists);

  // Renames the file at `source` to `destination`, which must not exist yet:
  // an existing destination is never replaced. Within one volume the rename
  // is atomic. False when the source is missing, the destination exists or
  // the system refuses (another volume, no permission).
  static bool Move(std::u16string_view source, std::u16string_view destination);

  // The size of the file at `path` in bytes in `*size`: 0, or
  // kFileResult_NotFound for a missing file and kFileResult_Failed for one
  // that cannot be read or is not a plain file.
  static std::int32_t SizeOnDisk(std::u16string_view path, std::int64_t* size);

  // When the file at `path` was last written, in 100 ns units since
  // 1601-01-01 UTC (the process clock's wall reading); negative (a file
  // result) when it cannot be read.
  static std::int64_t GetLastModificationTime(std::u16string_view path);

  // The file's operating-system type code. Files here carry none: always 0,
  // so callers go by the extension.
  static std::uint32_t GetOSFileType(std::u16string_view path);

  // Told how much of a copy is done (0 to 1); answering false stops it.
  using CopyProgressFunction = bool (*)(double fraction, void* context);
  // Copies the file at `source` to `destination`, replacing what stands
  // there only once the copy is whole: the bytes go to a temporary file in
  // the destination's folder that is renamed over it at the end, so a failed
  // or stopped copy leaves the destination as it was. A file it replaces is
  // only given up once the new bytes are on the disk; a copy to a new name
  // is left to the system's write-back, as `cp` leaves it (a power cut soon
  // after can leave it empty or short). `progress` (may be
  // null) hears after every piece and at the end. 0; kFileResult_NotFound
  // when the source is missing, kFileResult_Stopped when the progress
  // function stopped it, kFileResult_Failed otherwise (the same file for
  // both, a read or write error, a full disk).
  static std::int32_t CopyWithProgress(std::u16string_view source, std::u16string_view destination,
                                       CopyProgressFunction progress, void* context);

 private:
  int fd_ = -1;
};

// Access flags of File::Create.
inline constexpr std::uint32_t kAccess_Read = 1;
inline constexpr std::uint32_t kAccess_Write = 2;
// Share flags: read and write (the only ones callers pass).
inline constexpr std::uint32_t kShare_ReadWrite = 3;
// Creation dispositions: a new file that must not exist yet, a new or
// emptied file, an existing file.
inline constexpr std::uint32_t kDisposition_CreateNew = 1;
inline constexpr std::uint32_t kDisposition_CreateAlways = 2;
inline constexpr std::uint32_t kDisposition_OpenExisting = 8;
inline constexpr std::uint32_t kAttributes_Normal = 1;

// Results of the file calls.
inline constexpr std::int32_t kFileResult_Failed = static_cast<std::int32_t>(0xA00F0001u);
inline constexpr std::int32_t kFileResult_NotFound = static_cast<std::int32_t>(0xA00F0003u);
inline constexpr std::int32_t kFileResult_Stopped = static_cast<std::int32_t>(0xA00F0007u);
inline constexpr std::int32_t kFileResult_Exists = static_cast<std::int32_t>(0xA00F0002u);

}  // namespace KWB
