#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "KWBFoundation/KWBExport.h"

namespace KWB {

// Questions about the volume that holds a path.
class KWB_API DiskUtils {
 public:
  // Largest file size in bytes that the volume holding `path` (a UTF-8 POSIX path of a
  // file or folder that exists) allows; negative when the volume cannot be asked.
  static int64_t GetMaxFileSize(const char* path);

  // Free bytes that the user may write on the volume holding `path` (a file
  // or folder that exists). When the volume cannot be asked, the answer is
  // UINT64_MAX with `*ok` false: an unknown figure never reads as a full disk.
  static std::uint64_t GetFreeSpaceFromPath(const std::u16string& path, bool* ok = nullptr);
  // Tests stand in for the volume (a disk that fills up); the function
  // answers for a path, or nothing to ask the volume. Null restores the volume.
  using FreeSpaceOverride = std::function<std::optional<std::uint64_t>(const std::u16string& path)>;
  static void SetFreeSpaceOverride(FreeSpaceOverride override);

  // The transfer size the volume holding `path` (a file or folder that
  // exists) reads and writes best, a power of two of at least 16, in
  // `*size`: 0, or kFileResult_Failed when the volume cannot be asked.
  static std::int32_t GetEfficientDiskBufferSizeFromPath(const std::u16string& path, std::uint32_t* size);

  // A byte count as people read it: "0 bytes", "1 byte", "1023 bytes",
  // then "1.50 KB", "2.00 MB", "3.25 GB", "1.00 TB" in steps of 1024, with
  // two decimals.
  static std::u16string MakeDiskSpaceString(std::uint64_t bytes);
};

}  // namespace KWB
