/*
 * Finds the partitions of an MXF file and reads packets, metadata, index segments and essence from
 * them. loadRIP must run first, because the partition list it fills sets the bounds used by the
 * other partition-based reads. Those start at a partition's pack, step over fill, then use its
 * header and index byte counts to reach the part they want. nextKLV does the packet parsing
 * throughout. All of this moves the one position of the shared source, so a caller that needs its
 * place must save it and seek back.
 */
#include "mxfsdk/Reader2.h"

#include <algorithm>
#include <cstring>

#include "mxfsdk/Exceptions.h"

namespace MXF::SDK {

namespace {

constexpr std::uint8_t kPrefix[4] = {0x06, 0x0e, 0x2b, 0x34};
// Bytes 4 to 13 of partition packs, the primer pack and the random index
// pack; byte 13 tells them apart.
constexpr std::uint8_t kStructure[9] = {0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01};
constexpr std::uint64_t kRunInLimit = 65536;

bool HasPrefix(const Types::UniversalLabel& key) { return std::memcmp(key.bytes.data(), kPrefix, 4) == 0; }

// Compares key bytes 4 to 12 with kStructure and then byte 13 with the wanted kind; byte 14 is
// left to the callers.
bool IsStructure(const Types::UniversalLabel& key, std::uint8_t kind) {
  return HasPrefix(key) && std::memcmp(key.bytes.data() + 4, kStructure, 9) == 0 && key.bytes[13] == kind;
}

std::uint64_t Be(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

namespace Keys {
bool isPartitionPack(const Types::UniversalLabel& key) {
  // Byte 13 gives the kind (2 to 4) and byte 14 the status (1 to 4). readPartitionAt copies both
  // into the Partition, so this test is what keeps them in those ranges.
  return HasPrefix(key) && std::memcmp(key.bytes.data() + 4, kStructure, 9) == 0 && key.bytes[13] >= 2 &&
         key.bytes[13] <= 4 && key.bytes[14] >= 1 && key.bytes[14] <= 4;
}
bool isPrimerPack(const Types::UniversalLabel& key) {
  return IsStructure(key, 0x05) && key.bytes[14] == 0x01;
}
bool isRandomIndexPack(const Types::UniversalLabel& key) {
  return IsStructure(key, 0x11) && key.bytes[14] == 0x01;
}
bool isFill(const Types::UniversalLabel& key) {
  static constexpr std::uint8_t kFill[] = {0x01, 0x01, 0x01, 0x00, 0x03, 0x01,
                                           0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
  // Byte 7 is left out of the comparison, so fill keys that differ only there are both accepted.
  return HasPrefix(key) && key.bytes[4] == 0x01 && key.bytes[5] == 0x01 && key.bytes[6] == 0x01 &&
         std::memcmp(key.bytes.data() + 8, kFill + 4, 8) == 0;
}
bool isIndexTableSegment(const Types::UniversalLabel& key) {
  static constexpr std::uint8_t kIndex[] = {0x02, 0x53, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01};
  return HasPrefix(key) && std::memcmp(key.bytes.data() + 4, kIndex, sizeof kIndex) == 0;
}
bool isEssenceElement(const Types::UniversalLabel& key) {
  static constexpr std::uint8_t kEssence[] = {0x01, 0x02, 0x01};
  return HasPrefix(key) && std::memcmp(key.bytes.data() + 4, kEssence, 3) == 0 && key.bytes[8] == 0x0d &&
         key.bytes[9] == 0x01 && key.bytes[10] == 0x03 && key.bytes[11] == 0x01;
}
std::uint32_t essenceTrackNumber(const Types::UniversalLabel& key) {
  return static_cast<std::uint32_t>(Be(key.bytes.data() + 12, 4));
}
}  // namespace Keys

namespace MXFIO {

Reader2::Reader2(std::shared_ptr<DataIO::File::FileDataSource> source,
                 std::shared_ptr<const MetaMetadata::Dictionary> dictionary, std::uint64_t maxValue)
    : source_(std::move(source)), dictionary_(std::move(dictionary)), maxValue_(maxValue) {
  if (!source_) throw Exceptions::BaseException("no data source");
  if (!dictionary_ || dictionary_->empty()) throw Exceptions::BaseException("no dictionary");
}

KLVPacket Reader2::nextKLV(std::uint64_t maxValue) {
  // Zero means the reader's own limit, so callers that only want to step over a value pass 1
  // instead.
  if (maxValue == 0) maxValue = maxValue_;
  KLVPacket packet;
  packet.keyOffset = source_->position();
  if (source_->eof()) throw Exceptions::NotEnoughData("end of file");
  source_->readExactly(packet.key.bytes.data(), 16);
  std::uint8_t first = 0;
  source_->readExactly(&first, 1);
  std::uint64_t length = first;
  packet.berSize = 1;
  // A set high bit means the low seven bits count the length bytes that follow. For example 83 00
  // 01 00 has n = 3, a length of 256 and a berSize of 4. A bare 0x80 carries no length and is
  // refused, as is anything over 8 bytes, which would not fit the buffer.
  if (first & 0x80) {
    const unsigned n = first & 0x7f;
    if (n == 0 || n > 8) throw Exceptions::BadData("KLV length of an unusable form");
    std::uint8_t bytes[8];
    source_->readExactly(bytes, n);
    length = Be(bytes, n);
    packet.berSize = static_cast<std::uint8_t>(1 + n);
  }
  packet.valueOffset = source_->position();
  // Subtracting keeps a huge length from wrapping round, as valueOffset + length could. It also
  // lets end() be computed later without overflow.
  if (length > source_->size() - packet.valueOffset)
    throw Exceptions::BadData("KLV value runs past the file");
  packet.valueLength = length;
  // Either branch leaves the source at the packet's end. Callers must look at valueRead before
  // using value, because an oversized value is skipped without an error.
  if (length <= maxValue) {
    packet.value.resize(static_cast<std::size_t>(length));
    source_->readExactly(packet.value.data(), packet.value.size());
    packet.valueRead = true;
  } else {
    source_->seek(packet.end());
  }
  return packet;
}

// Reads packets until one is not fill, then seeks back to that packet's key so the caller can read
// it again. A position already at the limit is left alone.
void Reader2::skipFill(std::uint64_t limit) {
  while (source_->position() < limit) {
    const std::uint64_t at = source_->position();
    const KLVPacket packet = nextKLV(1);
    if (!Keys::isFill(packet.key)) {
      source_->seek(at);
      return;
    }
  }
}

Partition Reader2::readPartitionAt(std::uint64_t offset) {
  source_->seek(offset);
  const KLVPacket packet = nextKLV(4096);
  if (!Keys::isPartitionPack(packet.key)) throw Exceptions::BadData("no partition pack where one belongs");
  // The fixed fields take 80 bytes, and the 8-byte header of the essence container list follows
  // them; that list is not read. A pack over 4096 bytes comes back unread and is refused here too.
  if (!packet.valueRead || packet.value.size() < 88) throw Exceptions::BadData("partition pack too short");
  const std::uint8_t* v = packet.value.data();
  Partition p;
  p.kind = packet.key.bytes[13];
  p.status = packet.key.bytes[14];
  p.offset = offset;
  p.packEnd = packet.end();
  p.kagSize = static_cast<std::uint32_t>(Be(v + 4, 4));
  p.thisPartition = Be(v + 8, 8);
  p.previousPartition = Be(v + 16, 8);
  p.footerPartition = Be(v + 24, 8);
  p.headerByteCount = Be(v + 32, 8);
  p.indexByteCount = Be(v + 40, 8);
  p.indexSID = static_cast<std::uint32_t>(Be(v + 48, 4));
  p.bodyOffset = Be(v + 52, 8);
  p.bodySID = static_cast<std::uint32_t>(Be(v + 60, 4));
  std::memcpy(p.operationalPattern.bytes.data(), v + 64, 16);
  // The counts are checked one after the other so that their sum cannot overflow. With 1000 bytes
  // of room and a header of 600, an index of 500 fails because only 400 are left.
  const std::uint64_t room = source_->size() - p.packEnd;
  if (p.headerByteCount > room || p.indexByteCount > room - p.headerByteCount)
    throw Exceptions::BadData("partition counts run past the file");
  return p;
}

// Returns false for anything unsound, so that loadRIP can fall back to walking the file. The
// pack's last 4 bytes hold its whole length, which is how its start is found from the end of the
// file. Two partitions with a 4-byte length field give 16 + 4 + 2 * 12 + 4 = 48.
bool Reader2::readRandomIndexPack() {
  const std::uint64_t size = source_->size();
  if (size < 16 + 2 + 4) return false;
  std::uint8_t tail[4];
  source_->seek(size - 4);
  source_->readExactly(tail, 4);
  const std::uint64_t length = Be(tail, 4);
  if (length < 16 + 2 + 4 || length > size) return false;
  source_->seek(size - length);
  KLVPacket packet;
  try {
    // Passing the pack's own length as the limit makes nextKLV read the value even when it exceeds
    // the reader's usual limit.
    packet = nextKLV(length);
  } catch (const Exceptions::BaseException&) {
    return false;
  }
  if (!Keys::isRandomIndexPack(packet.key) || packet.end() != size || !packet.valueRead) return false;
  const std::size_t entries = (packet.value.size() - 4) / 12;
  if (packet.value.size() < 4 || (packet.value.size() - 4) % 12 != 0 || entries == 0) return false;
  std::vector<Partition> found;
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    // The first 4 bytes of each 12-byte entry are skipped; the stream id is taken from the
    // partition pack itself.
    const std::uint64_t offset = Be(packet.value.data() + i * 12 + 4, 8);
    // Offsets must rise strictly, because partitionEnd and nextPartition rely on the list being in
    // file order.
    if (offset >= size || (i > 0 && offset <= last)) return false;
    try {
      found.push_back(readPartitionAt(offset));
    } catch (const Exceptions::BaseException&) {
      return false;
    }
    last = offset;
  }
  // The list is replaced only after every entry has led to a readable partition pack.
  partitions_ = std::move(found);
  return true;
}

void Reader2::walkPartitions() {
  partitions_.clear();
  // The header partition may follow a run-in of up to 64 KiB.
  std::uint64_t start = 0;
  {
    // The extra 16 bytes let a key that starts exactly at offset 65536 be compared whole.
    std::vector<std::uint8_t> head(
        static_cast<std::size_t>(std::min<std::uint64_t>(source_->size(), kRunInLimit + 16)));
    source_->seek(0);
    source_->readExactly(head.data(), head.size());
    bool found = false;
    for (std::size_t i = 0; i + 16 <= head.size() && !found; ++i) {
      Types::UniversalLabel key;
      std::memcpy(key.bytes.data(), head.data() + i, 16);
      if (Keys::isPartitionPack(key) && key.bytes[13] == 2) {
        start = i;
        found = true;
      }
    }
    if (!found) throw Exceptions::BadData("no header partition");
  }
  source_->seek(start);
  while (!source_->eof()) {
    const std::uint64_t at = source_->position();
    // Packets are stepped over with a limit of 1, so large essence values are not loaded during
    // the walk.
    const KLVPacket packet = nextKLV(1);
    if (Keys::isPartitionPack(packet.key)) {
      partitions_.push_back(readPartitionAt(at));
      // readPartitionAt seeks back and reads the pack again, so the position is set explicitly
      // before the walk goes on.
      source_->seek(packet.end());
    } else if (Keys::isRandomIndexPack(packet.key)) {
      break;
    }
  }
}

void Reader2::loadRIP() {
  hasRip_ = readRandomIndexPack();
  if (!hasRip_) walkPartitions();
  if (partitions_.empty() || partitions_.front().kind != 2) throw Exceptions::BadData("no header partition");
}

// The reference points into the partition list, so it does not outlive another loadRIP call. The
// same holds for the pointers returned by the two searches below.
const Partition& Reader2::headerPartition() const {
  if (partitions_.empty()) throw Exceptions::BaseException("partitions not loaded");
  return partitions_.front();
}

const Partition* Reader2::firstPartitionWithFinalMetadata() const {
  for (const Partition& p : partitions_)
    if (p.hasFinalMetadata()) return &p;
  return nullptr;
}

const Partition* Reader2::nextPartition(const Partition& from, std::uint32_t bodySID) const {
  bool past = false;
  for (const Partition& p : partitions_) {
    if (past && p.bodySID == bodySID) return &p;
    // Matching by offset as well as by address lets a caller pass a copy of a partition. The flag
    // is set after the test, so `from` itself is never returned.
    if (&p == &from || p.offset == from.offset) past = true;
  }
  return nullptr;
}

// A partition runs up to the next higher offset in the list, and the last one runs to the end of
// the file.
std::uint64_t Reader2::partitionEnd(const Partition& partition) const {
  for (const Partition& p : partitions_)
    if (p.offset > partition.offset) return p.offset;
  return source_->size();
}

std::shared_ptr<Metadata::PartitionMetadata> Reader2::readHeaderMetadata(const Partition& partition) {
  auto metadata = std::make_shared<Metadata::PartitionMetadata>();
  if (partition.headerByteCount == 0) return metadata;
  source_->seek(partition.packEnd);
  skipFill(partitionEnd(partition));
  // The header byte count is measured from the primer pack, after any fill behind the partition
  // pack.
  const std::uint64_t end = source_->position() + partition.headerByteCount;
  if (end > partitionEnd(partition)) throw Exceptions::BadData("header metadata runs past its partition");
  const KLVPacket primer = nextKLV();
  if (!Keys::isPrimerPack(primer.key) || !primer.valueRead) throw Exceptions::BadData("no primer pack");
  const Metadata::PartitionDictionary dictionary(dictionary_, primer.value);
  while (source_->position() < end) {
    const KLVPacket packet = nextKLV();
    if (packet.end() > end) throw Exceptions::BadData("metadata set runs past the header metadata");
    // Sets longer than the reader's limit are left out without an error. Fill and other keys
    // without a dictionary class go to loadSet, which ignores them.
    if (packet.valueRead) metadata->loadSet(packet.key, packet.value, dictionary);
  }
  return metadata;
}

// Adds the header and index byte counts to the first position after the fill, then skips fill once
// more. If that position is 512, the header 16384 and the index 0, the search for essence starts
// at 16896.
std::uint64_t Reader2::bodyAbsoluteOffset(const Partition& partition) {
  const std::uint64_t end = partitionEnd(partition);
  source_->seek(partition.packEnd);
  skipFill(end);
  std::uint64_t at = source_->position();
  if (partition.headerByteCount > end - at)
    throw Exceptions::BadData("header metadata runs past its partition");
  at += partition.headerByteCount;
  if (partition.indexByteCount > end - at) throw Exceptions::BadData("index runs past its partition");
  at += partition.indexByteCount;
  source_->seek(at);
  skipFill(end);
  return source_->position();
}

std::vector<IndexTableSegment> Reader2::readIndexSegments(const Partition& partition) {
  std::vector<IndexTableSegment> segments;
  if (partition.indexByteCount == 0) return segments;
  const std::uint64_t partEnd = partitionEnd(partition);
  source_->seek(partition.packEnd);
  skipFill(partEnd);
  std::uint64_t at = source_->position();
  if (partition.headerByteCount > partEnd - at)
    throw Exceptions::BadData("header metadata runs past its partition");
  at += partition.headerByteCount;
  if (partition.indexByteCount > partEnd - at) throw Exceptions::BadData("index runs past its partition");
  const std::uint64_t end = at + partition.indexByteCount;
  source_->seek(at);
  while (source_->position() < end) {
    const KLVPacket packet = nextKLV();
    // Fill between segments and segments too large to be read are passed over.
    if (!Keys::isIndexTableSegment(packet.key) || !packet.valueRead) continue;
    IndexTableSegment segment;
    const auto& v = packet.value;
    std::size_t i = 0;
    // Items are matched by tag number without consulting a primer pack. One whose length does not
    // fit its field leaves the default in place, and fewer than 4 trailing bytes are ignored.
    while (i + 4 <= v.size()) {
      const auto tag = static_cast<std::uint16_t>(Be(v.data() + i, 2));
      const auto length = static_cast<std::size_t>(Be(v.data() + i + 2, 2));
      i += 4;
      if (v.size() - i < length) throw Exceptions::BadData("index item runs past its segment");
      const std::uint8_t* p = v.data() + i;
      switch (tag) {
        case 0x3f0b:
          if (length == 8)
            segment.editRate = {static_cast<std::int32_t>(Be(p, 4)), static_cast<std::int32_t>(Be(p + 4, 4))};
          break;
        case 0x3f0c:
          if (length == 8) segment.startPosition = static_cast<std::int64_t>(Be(p, 8));
          break;
        case 0x3f0d:
          if (length == 8) segment.duration = static_cast<std::int64_t>(Be(p, 8));
          break;
        case 0x3f05:
          if (length == 4) segment.editUnitByteCount = static_cast<std::uint32_t>(Be(p, 4));
          break;
        case 0x3f06:
          if (length == 4) segment.indexSID = static_cast<std::uint32_t>(Be(p, 4));
          break;
        case 0x3f07:
          if (length == 4) segment.bodySID = static_cast<std::uint32_t>(Be(p, 4));
          break;
        case 0x3f0a:
          if (length >= 8) {
            const std::uint64_t count = Be(p, 4);
            const std::uint64_t size = Be(p + 4, 4);
            // The 11 bytes are the two offsets, the flags and the 8-byte stream offset. Larger
            // entries are accepted, and stepping by size passes over their extra bytes: with size
            // 15, the second entry starts at 8 + 15 = 23.
            if (size < 11 || count > (length - 8) / size)
              throw Exceptions::BadData("index entries run past their array");
            for (std::uint64_t e = 0; e < count; ++e) {
              const std::uint8_t* entry = p + 8 + e * size;
              segment.entries.push_back({static_cast<std::int8_t>(entry[0]),
                                         static_cast<std::int8_t>(entry[1]), entry[2], Be(entry + 3, 8)});
            }
          }
          break;
        default:
          break;
      }
      i += length;
    }
    segments.push_back(std::move(segment));
  }
  return segments;
}

// An indexSID of 0 accepts a segment of any index. Segments with a zero byte count are passed
// over, so the search goes on to later ones. Each call reads the segments from the source again.
std::uint32_t Reader2::editUnitByteCount(std::uint32_t indexSID) {
  for (const Partition& p : partitions_) {
    if (p.indexByteCount == 0) continue;
    for (const auto& segment : readIndexSegments(p))
      if ((indexSID == 0 || segment.indexSID == indexSID) && segment.editUnitByteCount != 0)
        return segment.editUnitByteCount;
  }
  return 0;
}

std::optional<KLVPacket> Reader2::findEssenceElement(std::uint32_t trackNumber, std::uint32_t bodySID) {
  for (const Partition& p : partitions_) {
    // Partitions with a bodySID of 0 are not searched, whichever body is asked for.
    if (p.bodySID == 0 || (bodySID != 0 && p.bodySID != bodySID)) continue;
    const std::uint64_t end = partitionEnd(p);
    source_->seek(bodyAbsoluteOffset(p));
    while (source_->position() < end) {
      KLVPacket packet = nextKLV(1);
      if (Keys::isPartitionPack(packet.key)) break;
      if (Keys::isEssenceElement(packet.key) &&
          (trackNumber == 0 || Keys::essenceTrackNumber(packet.key) == trackNumber)) {
        // A value of at most one byte will have been read by nextKLV(1). Clearing it gives callers
        // the same result for each size: offsets and length only, which is what
        // EssenceElementReader uses.
        packet.value.clear();
        packet.valueRead = false;
        return packet;
      }
    }
  }
  return std::nullopt;
}

std::size_t EssenceElementReader::read(void* into, std::size_t count) {
  if (at_ >= element_.valueLength) return 0;
  const std::uint64_t left = element_.valueLength - at_;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
  // Seeks before each read because the source is shared, and other calls on the reader may have
  // moved it. Only at_ keeps this element's place, and it advances by the bytes actually read.
  reader_.seek(element_.valueOffset + at_);
  const std::size_t got = reader_.source().read(into, n);
  at_ += got;
  return got;
}

}  // namespace MXFIO
}  // namespace MXF::SDK
