#pragma once

#include <string_view>

namespace KWB {

// File operations over UTF-16 POSIX paths ("\" separators of stored paths
// are accepted).
class File {
 public:
  // Renames the file at `source` to `destination`, which must not exist yet:
  // an existing destination is never replaced. Within one volume the rename
  // is atomic. False when the source is missing, the destination exists or
  // the system refuses (another volume, no permission).
  static bool Move(std::u16string_view source, std::u16string_view destination);
};

}  // namespace KWB
