// The reader over files of ffmpeg's OP-Atom writer and over damaged copies
// of them: every length that runs past its file or set is an error of the
// library, never an allocation of that size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mxfsdk/Exceptions.h"
#include "mxfsdk/Reader2.h"
#include "mxfsdk/TimeCode.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

using namespace MXF::SDK;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::TempPath;
using kelvra::testkit::WriteFile;

// Loads a fresh dictionary on each call, so no state passes from one reader to the next.
std::shared_ptr<const MetaMetadata::Dictionary> Dictionary() {
  auto dictionary = std::make_shared<MetaMetadata::Dictionary>();
  MetaMetadata::Loading::BinaryLoader::load(yulcore::ToUTF16(KELVRA_MXF_DICTIONARY), *dictionary);
  return dictionary;
}

// Encoded on the first call and reused by the later tests in the same process. Treat the file as
// read-only and make changes through Damaged(), which works on a copy.
const std::string& DVFile() {
  static const std::string path = [] {
    const std::string out = TempPath("dv.mxf");
    RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo "
        "-pix_fmt yuv420p -f mxf_opatom " +
        Quote(out));
    return out;
  }();
  return path;
}

// Loading the partition list is part of opening, so damage that shows there throws from this
// function, before the caller has a reader.
std::unique_ptr<MXFIO::Reader2> Open(const std::string& path) {
  auto source = std::make_shared<DataIO::File::FileDataSource>(yulcore::ToUTF16(path), -1);
  auto reader = std::make_unique<MXFIO::Reader2>(source, Dictionary());
  reader->loadRIP();
  return reader;
}

// Applies `damage` to the bytes of the good file in memory and writes them under a new name. Give
// each case its own name, or one overwrites another's file.
std::string Damaged(const std::string& name, const std::function<void(std::vector<std::uint8_t>&)>& damage) {
  std::vector<std::uint8_t> bytes = ReadBytes(DVFile());
  damage(bytes);
  const std::string path = TempPath(name);
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

// Position of the first match of a byte pattern given as pairs of hexadecimal digits, or npos when
// there is none. A prefix of a key is enough to find it.
std::size_t Find(const std::vector<std::uint8_t>& bytes, const char* hex) {
  std::vector<std::uint8_t> key;
  for (std::size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
    key.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
  return at == bytes.end() ? std::string::npos : static_cast<std::size_t>(at - bytes.begin());
}

TEST(MxfReader, WalksAnOPAtomFileOfFfmpegs) {
  auto reader = Open(DVFile());
  EXPECT_TRUE(reader->hasRIP());
  ASSERT_EQ(reader->partitions().size(), 3u);  // header, body, footer
  const MXFIO::Partition* final = reader->firstPartitionWithFinalMetadata();
  ASSERT_NE(final, nullptr);
  EXPECT_EQ(final->kind, 2);
  const auto metadata = reader->readHeaderMetadata(*final);
  const auto preface = metadata->getPreface();
  ASSERT_TRUE(preface);
  // The chain used throughout this test: the container data leads to its package, and its stream
  // ids select the essence and the index further down.
  const auto containers = preface->getContentStorage()->getEssenceContainerData();
  ASSERT_EQ(containers.size(), 1u);
  const auto source =
      std::dynamic_pointer_cast<Metadata::Structural::SourcePackage>(containers[0]->getLinkedPackage());
  ASSERT_TRUE(source);
  const auto descriptor =
      std::dynamic_pointer_cast<Metadata::Structural::CDCIEssenceDescriptor>(source->getDescriptor());
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(descriptor->getSampleRate(), (Types::Rational{25, 1}));
  EXPECT_EQ(descriptor->getPictureEssenceCoding()->toString(),
            "06.0e.2b.34.04.01.01.01.04.01.02.02.02.01.02.00");
  const auto tracks = source->getTracks();
  ASSERT_FALSE(tracks.empty());
  std::uint32_t number = 0;
  // Takes the last track number that is not 0. Tracks numbered 0 are passed over, as they do not
  // lead to an essence element.
  for (const auto& track : tracks)
    if (track->getTrackNumber() != 0) number = track->getTrackNumber();
  const auto element = reader->findEssenceElement(number, containers[0]->getBodySID());
  ASSERT_TRUE(element);
  // Each of the three frames takes 144000 bytes at this size and rate, 432000 in total. The index
  // must report the same size for one edit unit.
  EXPECT_EQ(element->valueLength, 3u * 144000);
  EXPECT_EQ(reader->editUnitByteCount(containers[0]->getIndexSID()), 144000u);
  // The frames as ffmpeg's own packets.
  const std::string packets = TempPath("dv.raw");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -i " + Quote(DVFile()) + " -c copy -f rawvideo " + Quote(packets)));
  const auto expected = ReadBytes(packets);
  MXFIO::EssenceElementReader frames(*reader, *element);
  std::vector<std::uint8_t> bytes(3 * 144000);
  // Asks for 100 bytes more than the vector holds. The read has to stop at the end of the element;
  // if it went on, it would write past the buffer.
  EXPECT_EQ(frames.read(bytes.data(), bytes.size() + 100), bytes.size());
  EXPECT_EQ(bytes, expected);
}

TEST(MxfReader, WalksAFileWithoutItsRandomIndexPack) {
  // The pack's own length, which the reader finds it by, is gone.
  const std::string path = Damaged("norip.mxf", [](std::vector<std::uint8_t>& b) {
    // Clears the last four bytes of the file. The reader must then find the same three partitions
    // without the pack.
    for (std::size_t i = b.size() - 4; i < b.size(); ++i) b[i] = 0;
  });
  auto reader = Open(path);
  EXPECT_FALSE(reader->hasRIP());
  EXPECT_EQ(reader->partitions().size(), 3u);
}

// Each damage ends in an error of the library (ASan would see an
// allocation of the claimed size).
TEST(MxfReader, RefusesLengthsPastTheirFileOrSet) {
  // `atOpen` says where the error has to appear: true when Open() itself must throw, false when
  // the file must open and fail later, while it is being read.
  const struct {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    bool atOpen;
  } cases[] = {
      {"cut", [](std::vector<std::uint8_t>& b) { b.resize(b.size() / 2); }, true},
      {"huge-essence",
       [](std::vector<std::uint8_t>& b) {
         // The pattern is the start of a 16-byte key, so 16 bytes past the match is the first byte
         // of the length.
         const std::size_t at = Find(b, "060e2b34010201010d010301") + 16;
         // 0x88 announces a length of eight bytes, and the loop sets each to 0xff, which makes the
         // largest 64-bit length. Adding it to an offset would overflow, so a plain end-of-file
         // comparison could be fooled.
         b[at] = 0x88;
         for (int i = 1; i <= 8; ++i) b[at + static_cast<std::size_t>(i)] = 0xff;
       },
       false},
      {"huge-header-count",
       [](std::vector<std::uint8_t>& b) {
         // The header partition's header byte count (bytes 32 to 39 of its pack).
         const std::size_t at = Find(b, "060e2b34020501010d01020101020400") + 16 + 4 + 32;
         // With 0x7f in front the count is huge yet stays positive when read as a signed number,
         // so a test for negative values would not catch it.
         for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = 0x7f;
       },
       true},
      {"set-item-past-set",
       [](std::vector<std::uint8_t>& b) {
         const std::size_t at = Find(b, "060e2b34025301010d01010101012800") + 16;
         // Steps over the length field: in the long form the low seven bits of its first byte say
         // how many length bytes follow. With 0x83 the value starts at at + 4.
         const std::size_t value = at + 1 + (b[at] & 0x7f);
         b[value + 2 + 16 + 4 + 2] = 0xff;  // the second item's length
         b[value + 2 + 16 + 4 + 3] = 0xff;
       },
       false},
      {"primer-count",
       [](std::vector<std::uint8_t>& b) {
         const std::size_t at = Find(b, "060e2b34020501010d01020101050100") + 16;
         const std::size_t value = at + 1 + (b[at] & 0x7f);
         // The value opens with a four-byte count of entries. Setting its high byte to 0x7f claims
         // more than two thousand million of them, far more than the pack can hold.
         b[value] = 0x7f;
       },
       false},
  };
  for (const auto& c : cases) {
    // Adds the name of the case to a failure message, as all cases share the same assertions.
    SCOPED_TRACE(c.name);
    const std::string path = Damaged(std::string(c.name) + ".mxf", c.damage);
    if (c.atOpen) {
      EXPECT_THROW(Open(path), Exceptions::BaseException);
      continue;
    }
    // Outside the EXPECT_THROW on purpose: for these cases an error while opening would be a
    // failure of the test.
    auto reader = Open(path);
    EXPECT_THROW(
        {
          const auto metadata = reader->readHeaderMetadata(*reader->firstPartitionWithFinalMetadata());
          for (const auto& partition : reader->partitions())
            if (partition.bodySID != 0) reader->findEssenceElement(0, partition.bodySID);
          // Reached only when the damage did not show.
          reader->seek(0);
          while (true) reader->nextKLV();
        },
        Exceptions::BaseException);
  }
}

TEST(MxfTypes, LabelsTimecodesAndUmids) {
  const auto label = Types::UniversalLabel::fromString("06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.03.00");
  EXPECT_EQ(label.toString(), "06.0e.2b.34.04.01.01.01.04.01.02.02.02.02.03.00");
  EXPECT_THROW(Types::UniversalLabel::fromString("06.0e"), Exceptions::BadData);
  // Drop-frame rows sit on the edges of the rule. Frame 1800 is the first after a skip, 17982 is
  // one full ten minutes, where nothing is skipped, and 107892 is six times that. Frame 3599 at 60
  // is the last before the first skip. Without drop frame, 90061 = 3602 * 25 + 11.
  const struct {
    std::int64_t frames;
    std::uint16_t base;
    bool drop;
    const char* text;
  } codes[] = {{0, 25, false, "00:00:00:00"},     {90061, 25, false, "01:00:02:11"},
               {1800, 30, true, "00:01:00;02"},   {17982, 30, true, "00:10:00;00"},
               {107892, 30, true, "01:00:00;00"}, {3599, 60, true, "00:00:59;59"}};
  for (const auto& c : codes)
    EXPECT_EQ(Utils::TimeCode(c.frames, c.base, c.drop).toString(), c.text) << c.frames;
  const auto umid = Types::Factories::UID::generateBasicUMID(13, 16, 2, 1, 0);
  // Eight groups of eight digits with seven dots between them.
  EXPECT_EQ(umid.toString(0).size(), 64u + 7u);
  EXPECT_EQ(umid.toString(0).substr(0, 8), "060a2b34");
}

}  // namespace
