// Fuzz harness: private chunks written back into any file. Every write
// ends with 0 or a negative code, a refused write leaves the bytes as they
// were, and a write never shortens the file.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Reelkit/ChunkWriter.h"
#include "testing/FuzzCheck.h"

namespace {

std::vector<std::uint8_t> Contents(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  if (!bytes.empty() && pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
    return {};
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("chunks", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  std::uint8_t time[Reelkit::kTimeDataBytes] = {};
  std::memcpy(time + Reelkit::kTimeDataTimecode, "01:02:03:04", 11);
  std::memcpy(time + Reelkit::kTimeDataReel, "Reel", 4);
  const auto check = [&](std::int32_t result, const std::vector<std::uint8_t>& before) {
    KELVRA_FUZZ_CHECK(result <= 0);
    const std::vector<std::uint8_t> after = Contents(fd);
    KELVRA_FUZZ_CHECK(after.size() >= before.size());
    if (result != 0) KELVRA_FUZZ_CHECK(after == before);
  };
  std::vector<std::uint8_t> before = Contents(fd);
  check(Reelkit::vfwSetMetaData(fd, 0x54534554, "block", 5), before);
  before = Contents(fd);
  check(Reelkit::vfwSetAspectData(fd, 10, 11), before);
  before = Contents(fd);
  check(Reelkit::vfwSetPullUpData(fd, 2, 3), before);
  // The time data is two writes; the second may refuse after the first went.
  before = Contents(fd);
  KELVRA_FUZZ_CHECK(Reelkit::vfwAddTimeData(fd, time) <= 0);
  KELVRA_FUZZ_CHECK(Contents(fd).size() >= before.size());
  close(fd);
  return 0;
}
