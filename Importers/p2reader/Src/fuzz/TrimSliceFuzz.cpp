// Fuzz harness: a clip file as any card holds it, cut as a trim cuts it. The
// slice either throws one of the MXF library's errors or gives units inside
// the file; a DV or sound slice written as a new OP-Atom file reads back
// with exactly those units in its one essence element.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MxfHelpers.h"
#include "PartialP2SliceSource.h"
#include "mxfsdk/Creator.h"
#include "mxfsdk/Exceptions.h"
#include "testing/FuzzCheck.h"
#include "yulcore/Utf16.h"

namespace SDK = MXF::SDK;

namespace {

struct MemoryFile {
  int fd = memfd_create("mxf", MFD_CLOEXEC);
  ~MemoryFile() {
    if (fd >= 0) close(fd);
  }
  std::u16string path() const { return yulcore::ToUTF16("/proc/self/fd/" + std::to_string(fd)); }
};

// The units of `slice` written as a new file, read back through a slice of
// that file.
void WriteAndReadBack(const std::shared_ptr<p2reader::PartialP2SliceSource>& slice,
                      const std::shared_ptr<SDK::GenericContainer::EssenceAnalyzer>& analyzer,
                      const std::vector<std::uint8_t>& units) {
  std::shared_ptr<SDK::OPBuilders::OPAtomBuilder> builder;
  p2reader::CreateOpAtomBuilder(&builder);
  SDK::GenericContainer::ClipWrapper::Wrapper wrapper(builder.get(), analyzer->universalLabel(),
                                                      analyzer->editRate(), nullptr);
  wrapper.addAnalyzer(analyzer);
  const auto source = wrapper.commit();
  builder->createMaterialPackage(SDK::Utils::TimeCode(0, 25, false), {25, 1}).link(source);
  builder->update();
  MemoryFile out;
  if (out.fd < 0) return;
  auto sink = std::make_shared<SDK::DataIO::File::FileDataSink>(out.path(), true, -1);
  SDK::MXFIO::Creator creator(builder, sink, 0x7E00, 0x7E00);
  creator.addEssenceContainer(source, 1, 1, false, 5);
  while (creator.status() != SDK::MXFIO::Creator::kFinished) creator.writeUnit(false);
  creator.writeUnit(true);
  creator.updatePartition(0, true);
  const p2reader::PartialP2SliceSource again(out.path(), 0, slice->unitCount(),
                                             p2reader::SharedMxfDictionary());
  KELVRA_FUZZ_CHECK(again.unitCount() == slice->unitCount());
  KELVRA_FUZZ_CHECK(again.unitBytes() == slice->unitBytes());
  std::vector<std::uint8_t> read;
  const_cast<p2reader::PartialP2SliceSource&>(again).read(again.unitCount(), read);
  KELVRA_FUZZ_CHECK(read == units);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool loaded = p2reader::LoadMxfDictionaryFrom(yulcore::ToUTF16(KELVRA_MXF_DICTIONARY));
  if (!loaded) return 0;
  MemoryFile in;
  if (in.fd < 0 || (size > 0 && write(in.fd, data, size) != static_cast<ssize_t>(size))) return 0;
  try {
    auto slice =
        std::make_shared<p2reader::PartialP2SliceSource>(in.path(), 1, 3, p2reader::SharedMxfDictionary());
    KELVRA_FUZZ_CHECK(slice->unitCount() >= 1 && slice->unitCount() <= 2);
    KELVRA_FUZZ_CHECK(slice->unitCount() * slice->unitBytes() <= size);
    std::vector<std::uint8_t> units;
    KELVRA_FUZZ_CHECK(slice->read(slice->unitCount(), units) == slice->unitCount());
    KELVRA_FUZZ_CHECK(units.size() == slice->unitCount() * slice->unitBytes());
    // A second slice of the same range, for the writer to pull from.
    auto pulled =
        std::make_shared<p2reader::PartialP2SliceSource>(in.path(), 1, 3, p2reader::SharedMxfDictionary());
    std::shared_ptr<SDK::GenericContainer::EssenceAnalyzer> analyzer;
    if (const auto sound = p2reader::FindSoundDescriptor(pulled->metadata())) {
      SDK::Essence::Converters::WaveHeader header;
      header.channels = static_cast<std::uint16_t>(sound->getChannelCount());
      header.bitsPerSample = static_cast<std::uint16_t>(sound->getQuantizationBits());
      header.blockAlign = static_cast<std::uint16_t>(header.bitsPerSample / 8 * header.channels);
      auto wave = std::make_shared<SDK::Essence::Converters::PCMToWave>(pulled, header);
      auto waveAnalyzer = std::make_shared<SDK::GenericContainer::Wave::WaveEssenceAnalyzer>(wave);
      waveAnalyzer->editRate({48000, 1});
      analyzer = waveAnalyzer;
    } else {
      analyzer = std::make_shared<SDK::GenericContainer::DV::DVEssenceAnalyzer>(pulled, nullptr);
      analyzer->editRate({25, 1});
    }
    analyzer->wrappingScheme(2);
    analyzer->preload();
    WriteAndReadBack(slice, analyzer, units);
  } catch (const SDK::Exceptions::BaseException&) {
  }
  return 0;
}
