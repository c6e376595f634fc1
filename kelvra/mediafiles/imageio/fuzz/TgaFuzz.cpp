// Fuzz harness: a TGA file (colour-mapped, true-colour and grey, run-length compression), read by its codec
// and by the image I/O manager (see ImageLoad.h).
#include <cstddef>
#include <cstdint>

#include "mediafiles/imageio/fuzz/ImageLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qd::imageio::fuzz::LoadWith(qd::imageio::kCLSID_ImageIO_TGA, data, size);
  return 0;
}
