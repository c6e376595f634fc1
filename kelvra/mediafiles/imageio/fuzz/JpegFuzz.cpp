// Fuzz harness: a JPEG file (baseline and progressive, sampling factors, markers), read by its codec and by
// the image I/O manager (see ImageLoad.h).
#include <cstddef>
#include <cstdint>

#include "mediafiles/imageio/fuzz/ImageLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qd::imageio::fuzz::LoadWith(qd::imageio::kCLSID_ImageIO_JPEG, data, size);
  return 0;
}
