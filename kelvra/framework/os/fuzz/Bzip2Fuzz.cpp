// Fuzz harness: a bzip2 file (concatenated streams), read through the file layer as the program reads
// it (see ContainerReader.h for the input's layout).
#include <cstddef>
#include <cstdint>

#include "framework/os/fuzz/ContainerReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qd::os::fuzz::ReadMember(data, size, u"bz2://", false);
  return 0;
}
