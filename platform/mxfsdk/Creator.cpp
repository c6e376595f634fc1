/*
 * Lays an OP-Atom MXF file out front to back: a header partition with padded metadata, a body
 * partition with one clip-wrapped essence element, then a footer with the index segment. The first
 * writeUnit(false) writes all that stands ahead of the essence through begin, further calls append
 * units until the status is finished, and writeUnit(true) adds the footer. After that
 * updatePartition can go back and put the footer's place into the header. The steps share the
 * sink's file position, headerBytes_ and the partition offsets, so they depend on this order.
 */
#include "mxfsdk/Creator.h"

#include "mxfsdk/Exceptions.h"

namespace MXF::SDK::MXFIO {

namespace {
using Metadata::PutBe;
using Metadata::PutFill;
using Types::UniversalLabel;

const UniversalLabel kPartitionPack =
    UniversalLabel::fromString("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.02.04.00");
const UniversalLabel kPrimerPack =
    UniversalLabel::fromString("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.05.01.00");
const UniversalLabel kIndexSegment =
    UniversalLabel::fromString("06.0e.2b.34.02.53.01.01.0d.01.02.01.01.10.01.00");
const UniversalLabel kRandomIndexPack =
    UniversalLabel::fromString("06.0e.2b.34.02.05.01.01.0d.01.02.01.01.11.01.00");

// The partition pack: 80 bytes before its batch of one label.
constexpr std::uint64_t kPackBytes = 20 + 80 + 8 + 16;
}  // namespace

Creator::Creator(std::shared_ptr<OPBuilders::OPAtomBuilder> builder,
                 std::shared_ptr<DataIO::File::FileDataSink> sink, std::uint64_t headerRoom, std::uint64_t)
    : builder_(std::move(builder)), sink_(std::move(sink)), headerRoom_(headerRoom) {
  if (!builder_ || !sink_) throw Exceptions::BadData("a creator needs a builder and a file");
}

void Creator::addEssenceContainer(std::shared_ptr<GenericContainer::EssenceSource> source, int, int, bool,
                                  int) {
  if (!source || !source->analyzer) throw Exceptions::BadData("no essence container");
  if (essence_) throw Exceptions::BadData("an OP-Atom file holds one essence container");
  essence_ = std::move(source);
}

void Creator::headerPartitionHasEssence(bool yes) {
  if (yes) throw Exceptions::BadData("OP-Atom keeps its essence out of the header partition");
}

void Creator::footerHasMetadata(bool yes) {
  if (yes) throw Exceptions::BadData("the footer is written without metadata");
}

// Besides its arguments the pack takes footerPartition_, the builder's pattern and the essence
// label, so essence_ must be set. footerPartition_ is 0 until the footer is made, and packs built
// earlier carry that 0. `kind` replaces byte 13 of the key: 0x02 header, 0x03 body, 0x04 footer.
std::vector<std::uint8_t> Creator::partitionPack(std::uint8_t kind, std::uint64_t thisPartition,
                                                 std::uint64_t previous, std::uint64_t headerBytes,
                                                 std::uint64_t indexBytes, std::uint32_t indexSID,
                                                 std::uint64_t bodyOffset, std::uint32_t bodySID) const {
  UniversalLabel key = kPartitionPack;
  key.bytes[13] = kind;
  std::vector<std::uint8_t> out;
  // The 20 bytes taken off are the key and its length field. The value is 64 bytes of numbers, the
  // 16-byte pattern, 8 bytes of batch header and one 16-byte label: 104.
  Metadata::PutKeyAndLength(out, key, kPackBytes - 20, 3);
  PutBe(out, 1, 2);  // major version
  PutBe(out, 3, 2);  // minor version
  PutBe(out, 1, 4);  // KAG: packets follow one another
  PutBe(out, thisPartition, 8);
  PutBe(out, previous, 8);
  PutBe(out, footerPartition_, 8);
  PutBe(out, headerBytes, 8);
  PutBe(out, indexBytes, 8);
  PutBe(out, indexSID, 4);
  PutBe(out, bodyOffset, 8);
  PutBe(out, bodySID, 4);
  const auto& pattern = builder_->operationalPattern();
  out.insert(out.end(), pattern.bytes.begin(), pattern.bytes.end());
  PutBe(out, 1, 4);
  PutBe(out, 16, 4);
  out.insert(out.end(), essence_->label.bytes.begin(), essence_->label.bytes.end());
  return out;
}

std::vector<std::uint8_t> Creator::headerMetadata() const {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> primer = essence_->analyzer->primerPack();
  // A primer value starts with an 8-byte batch header. Anything shorter is replaced by an empty
  // batch: no entries, with an entry size of 18, a 2-byte tag and a 16-byte label.
  if (primer.size() < 8) {
    primer.clear();
    PutBe(primer, 0, 4);
    PutBe(primer, 18, 4);
  }
  Metadata::PutKeyAndLength(out, kPrimerPack, primer.size(), 3);
  out.insert(out.end(), primer.begin(), primer.end());
  for (const auto& set : builder_->sets()) {
    const auto bytes = set.encode();
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

void Creator::begin() {
  if (!essence_) throw Exceptions::BadData("no essence container to write");
  if (builder_->sets().empty()) builder_->update();
  std::vector<std::uint8_t> metadata = headerMetadata();
  // The 20 bytes leave space for the key and length of the fill item. With 1000 bytes of metadata,
  // a room of 1010 grows to 1020, while a room of 4096 leaves 3096 bytes to fill.
  headerBytes_ = metadata.size() + 20 > headerRoom_ ? metadata.size() + 20 : headerRoom_;
  PutFill(metadata, headerBytes_ - metadata.size());
  std::vector<std::uint8_t> out = partitionPack(0x02, 0, 0, headerBytes_, 0, 0, 0, 0);
  out.insert(out.end(), metadata.begin(), metadata.end());
  bodyPartition_ = out.size();
  const auto body = partitionPack(0x03, bodyPartition_, 0, 0, 0, 0, 0, builder_->bodySID());
  out.insert(out.end(), body.begin(), body.end());
  const auto& analyzer = *essence_->analyzer;
  // The element's length is declared before its units are written, so writeUnit has to deliver
  // exactly this many bytes. The product is taken in 64 bits: 40000 units of 120000 bytes already
  // pass 32.
  Metadata::PutKeyAndLength(out, analyzer.elementKey(),
                            static_cast<std::uint64_t>(analyzer.unitCount()) * analyzer.unitBytes());
  sink_->seek(0);
  sink_->write(out.data(), out.size());
  // Set last: if a step above throws, the status stays idle and the next writeUnit(false) starts
  // again at offset 0.
  status_ = kWriting;
}

void Creator::writeUnit(bool last) {
  auto& analyzer = *essence_->analyzer;
  if (last) {
    if (status_ != kFinished) throw Exceptions::BadData("the footer comes after the last unit");
    if (footerPartition_ != 0) return;
    footerPartition_ = sink_->position();
    Metadata::LocalSet index(kIndexSegment, builder_->sets().front().id());
    index.rational(0x3f0b, essence_->editRate);
    index.i64(0x3f0c, 0);
    // Every unit has the same size, so the segment gives the number of units and that one size
    // instead of an entry for each unit.
    index.i64(0x3f0d, static_cast<std::int64_t>(unitsWritten_));
    index.u32(0x3f05, analyzer.unitBytes());
    index.u32(0x3f06, builder_->indexSID());
    index.u32(0x3f07, builder_->bodySID());
    index.u8(0x3f08, 0);
    index.u8(0x3f0e, 0);
    // The id is changed inside the encoded bytes: 20 for the set's key and length, 4 for the
    // item's tag and length, then the id at 24 to 39. This relies on encode putting the instance
    // id first.
    auto segment = index.encode();
    // A fresh instance id for the segment (the preface's was borrowed).
    for (std::size_t i = 0; i < 16; ++i) segment[20 + 4 + i] ^= 0x5a;
    std::vector<std::uint8_t> out =
        partitionPack(0x04, footerPartition_, bodyPartition_, 0, segment.size(), builder_->indexSID(), 0, 0);
    out.insert(out.end(), segment.begin(), segment.end());
    if (writeRip_) {
      std::vector<std::uint8_t> rip;
      for (const auto& [sid, at] : {std::pair<std::uint32_t, std::uint64_t>{0, 0},
                                    {builder_->bodySID(), bodyPartition_},
                                    {0, footerPartition_}}) {
        PutBe(rip, sid, 4);
        PutBe(rip, at, 8);
      }
      Metadata::PutKeyAndLength(out, kRandomIndexPack, rip.size() + 4, 3);
      out.insert(out.end(), rip.begin(), rip.end());
      // The pack closes with its own whole size, so that it can be found from the end of the file:
      // 20 + 3 entries of 12 + 4 = 60.
      PutBe(out, 20 + rip.size() + 4, 4);
    }
    sink_->write(out.data(), out.size());
    return;
  }
  if (status_ == kFinished) return;
  if (status_ == kIdle) begin();
  buffer_.clear();
  // The last pull may be smaller: 10 units at 4 a pull come as 4, 4 and 2. With no units at all
  // nothing is read and the status goes straight to finished.
  const std::uint64_t want =
      std::min<std::uint64_t>(analyzer.unitsPerPull(), analyzer.unitCount() - unitsWritten_);
  const std::uint64_t got = want == 0 ? 0 : analyzer.read(want, buffer_);
  // Checked before the write, so a short pull adds nothing to the file.
  if (got != want || buffer_.size() != got * analyzer.unitBytes())
    throw Exceptions::NotEnoughData("the essence ended before its length");
  if (!buffer_.empty()) sink_->write(buffer_.data(), buffer_.size());
  unitsWritten_ += got;
  if (unitsWritten_ >= analyzer.unitCount()) status_ = kFinished;
}

void Creator::updatePartition(std::uint64_t offset, bool metadata) {
  if (offset != 0) throw Exceptions::BadData("only the header partition is written again");
  // The end is kept and restored because units and the footer are written wherever the sink
  // stands.
  const std::uint64_t end = sink_->position();
  auto out = partitionPack(0x02, 0, 0, headerBytes_, 0, 0, 0, 0);
  if (metadata) {
    auto header = headerMetadata();
    // The body partition's place is fixed, so the new metadata must fit the old headerBytes_ with
    // 20 bytes left for the fill item. The check precedes the seek, so a refusal leaves the file
    // as it was.
    if (header.size() + 20 > headerBytes_) throw Exceptions::BadData("the header metadata outgrew its room");
    PutFill(header, headerBytes_ - header.size());
    out.insert(out.end(), header.begin(), header.end());
  }
  sink_->seek(0);
  sink_->write(out.data(), out.size());
  sink_->seek(end);
}

void Creator::finishWork(DataIO::File::FileDataSink& sink) { sink.close(); }

}  // namespace MXF::SDK::MXFIO
