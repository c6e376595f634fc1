#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvra::mezzanine {

// Writes metadata through a file's importer on a detached thread; the
// result is not reported.
struct WriteMetaDataAsyncTask {
  std::u16string path;
  std::vector<std::uint8_t> metadata;
  void Run();
};

}  // namespace kelvra::mezzanine
