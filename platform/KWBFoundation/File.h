#pragma once

#include <cstdint>
#include <string_view>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// File operations over UTF-16 POSIX paths ("\" separators of stored paths
// are accepted).
class KWB_API File {
 public:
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
  // or stopped copy leaves the destination as it was. `progress` (may be
  // null) hears after every piece and at the end. 0; kFileResult_NotFound
  // when the source is missing, kFileResult_Stopped when the progress
  // function stopped it, kFileResult_Failed otherwise (the same file for
  // both, a read or write error, a full disk).
  static std::int32_t CopyWithProgress(std::u16string_view source, std::u16string_view destination,
                                       CopyProgressFunction progress, void* context);
};

// Results of the file calls.
inline constexpr std::int32_t kFileResult_Failed = static_cast<std::int32_t>(0xA00F0001u);
inline constexpr std::int32_t kFileResult_NotFound = static_cast<std::int32_t>(0xA00F0003u);
inline constexpr std::int32_t kFileResult_Stopped = static_cast<std::int32_t>(0xA00F0007u);

}  // namespace KWB
