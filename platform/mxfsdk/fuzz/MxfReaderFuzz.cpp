// Fuzz harness: an MXF file as any writer or a damaged card left it. The
// reader either throws one of its own errors or answers partitions, header
// metadata, index segments and essence that lie inside the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "mxfsdk/Exceptions.h"
#include "mxfsdk/Reader2.h"
#include "testing/FuzzCheck.h"
#include "yulcore/Utf16.h"

namespace {
// Loaded once and shared by all inputs, because loading it for each run would slow the fuzzer
// down.
std::shared_ptr<const MXF::SDK::MetaMetadata::Dictionary> Dictionary() {
  static const auto dictionary = [] {
    auto d = std::make_shared<MXF::SDK::MetaMetadata::Dictionary>();
    MXF::SDK::MetaMetadata::Loading::BinaryLoader::load(yulcore::ToUTF16(KELVRA_MXF_DICTIONARY), *d);
    return d;
  }();
  return dictionary;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader's source is opened by path, so the input goes into a memory file that is reached
  // through /proc/self/fd and never touches the disk.
  const int fd = memfd_create("mxf", MFD_CLOEXEC);
  if (fd < 0) return 0;
  // A failed setup says nothing about the reader, so the run ends quietly. Empty input skips the
  // write but is still read as an empty file.
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  // Just the library's own errors are caught; an exception of another type escapes and counts as a
  // crash.
  try {
    auto source = std::make_shared<MXF::SDK::DataIO::File::FileDataSource>(
        yulcore::ToUTF16("/proc/self/fd/" + std::to_string(fd)), -1);
    MXF::SDK::MXFIO::Reader2 reader(source, Dictionary());
    reader.loadRIP();
    for (const auto& partition : reader.partitions()) {
      KELVRA_FUZZ_CHECK(partition.offset < size);
      KELVRA_FUZZ_CHECK(partition.headerByteCount <= size && partition.indexByteCount <= size);
    }
    if (const auto* final = reader.firstPartitionWithFinalMetadata()) {
      const auto metadata = reader.readHeaderMetadata(*final);
      // The packages and tracks are discarded: the point is to resolve references that the input
      // may have broken.
      if (const auto preface = metadata->getPreface())
        if (const auto storage = preface->getContentStorage())
          for (const auto& container : storage->getEssenceContainerData())
            if (const auto package = container->getLinkedPackage()) package->getTracks();
    }
    for (const auto& partition : reader.partitions()) reader.readIndexSegments(partition);
    if (const auto element = reader.findEssenceElement(0)) {
      KELVRA_FUZZ_CHECK(element->end() <= size);
      MXF::SDK::MXFIO::EssenceElementReader essence(reader, *element);
      std::uint8_t buffer[4096];
      // The buffer may be larger than the element, and the count returned must still not exceed
      // the element's length.
      KELVRA_FUZZ_CHECK(essence.read(buffer, sizeof buffer) <= element->valueLength);
    }
  } catch (const MXF::SDK::Exceptions::BaseException&) {
  }
  close(fd);
  return 0;
}
