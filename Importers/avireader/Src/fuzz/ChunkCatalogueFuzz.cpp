// Fuzz harness: the chunk catalogue over any file. The scan ends, every
// entry lies inside the file, and the time record's texts end inside their
// fields; a file the reader takes gets a details text within its limit.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ChunkCatalogue.h"
#include "DetailsText.h"
#include "VfWFileReader.h"
#include "testing/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("catalogue", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  avireader::ChunkCatalogue catalogue;
  catalogue.Scan(fd);
  for (const avireader::CatalogueEntry& e : catalogue.Entries()) {
    KELVRA_FUZZ_CHECK(e.parent < static_cast<std::int32_t>(catalogue.Entries().size()));
    if (e.id != avireader::Code("movi") && e.id != 0) KELVRA_FUZZ_CHECK(e.position <= size);
  }
  ImporterTimeInfoRecord record{};
  std::memset(record.bytes, 'x', sizeof record.bytes);
  if (catalogue.GetTimeInfo(&record)) {
    const auto* text = reinterpret_cast<const char*>(record.bytes);
    KELVRA_FUZZ_CHECK(strnlen(text + kCvTimeInfo_Timecode, 18) < 18 ||
                      std::memcmp(text + kCvTimeInfo_Timecode, "xxxxxxxxxxxxxxxxxx", 18) == 0);
  }
  std::int32_t n = 0, d = 0;
  catalogue.GetAspect(&n, &d);
  catalogue.GetPullUp(&n, &d);
  std::uint32_t bytes = 0;
  if (catalogue.ReadChunk(avireader::Code("cmnt"), nullptr, &bytes) && bytes <= 4096) {
    std::uint8_t buffer[4096];
    catalogue.ReadChunk(avireader::Code("cmnt"), buffer, &bytes);
  }
  avireader::VfWFileReader reader;
  if (reader.Open("/proc/self/fd/" + std::to_string(fd), false) == avireader::kAviOk) {
    avireader::ChunkCatalogue own;
    own.Scan(reader.GetFileHandle());
    const std::string text = avireader::DetailsText::Make(reader, own, true);
    KELVRA_FUZZ_CHECK(text.size() <= avireader::DetailsText::kMostCharacters);
  }
  close(fd);
  return 0;
}
