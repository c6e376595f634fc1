// Fuzz harness: a TAR archive (ustar and GNU long names), a member looked up by name, read through the file
// layer as the program reads it (see ContainerReader.h for the input's layout).
#include <cstddef>
#include <cstdint>

#include "framework/os/fuzz/ContainerReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qd::os::fuzz::ReadMember(data, size, u"tar://", true);
  return 0;
}
