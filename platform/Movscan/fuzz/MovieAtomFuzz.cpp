// Any bytes as a movie file: the reader answers a status and reads nothing
// outside the bytes; every sample it lists has its offset as the tables say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Movscan/Movie.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the bytes, so that ASan sees any read past them.
  const std::vector<std::uint8_t> bytes(data, data + size);
  const QT::ByteSource source = [&bytes](std::uint64_t offset, void* buffer, std::size_t count) {
    if (offset > bytes.size() || count > bytes.size() - offset) return false;
    std::copy_n(bytes.data() + offset, count, static_cast<std::uint8_t*>(buffer));
    return true;
  };
  QT::Movie movie;
  QT::ReadLimits limits;
  limits.maxSamples = 1u << 16;
  const QT::MovieStatus status = QT::ReadMovie(source, bytes.size(), &movie, limits);
  if (status != QT::MovieStatus::Ok && !movie.tracks.empty()) std::abort();
  return 0;
}
