#pragma once

#include <cstdint>

namespace qd::os {

// Small file-system helpers over wide paths.

// -1 when the path does not exist, else the sum of 1 (read only), 2
// (archive; never set here) and 4 (directory).
std::int32_t GetFileFlags(const char16_t* path);

// Renames `source` to `destination` (the new name comes first). 0 or -1.
std::int32_t MoveFile(const char16_t* destination, const char16_t* source);

// 0 or -1.
std::int32_t DeleteFile(const char16_t* path);

// 0 when created or already there, else 0x80070000 plus the low 16 bits of
// the platform error.
std::int32_t CreateDirectory(const char16_t* path);

// Creates every folder named before a separator ("/" or "\"), outermost
// first, ignoring those that exist: for a file path the file's folders, and a
// folder itself only when the path ends with a separator. A leading drive
// ("C:" and a separator) is skipped. Returns 0 or the first error.
std::int32_t CreateDirectoryPath(const char16_t* path);

}  // namespace qd::os
