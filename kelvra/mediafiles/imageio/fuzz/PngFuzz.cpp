// Fuzz harness: a PNG file (every colour type and depth, interlacing, ancillary chunks), read by its codec
// and by the image I/O manager (see ImageLoad.h).
#include <cstddef>
#include <cstdint>

#include "mediafiles/imageio/fuzz/ImageLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qd::imageio::fuzz::LoadWith(qd::imageio::kCLSID_ImageIO_PNG, data, size);
  return 0;
}
