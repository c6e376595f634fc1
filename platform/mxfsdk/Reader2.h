#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "mxfsdk/Dictionary.h"
#include "mxfsdk/FileDataSource.h"
#include "mxfsdk/PartitionMetadata.h"
#include "mxfsdk/Types.h"

namespace MXF::SDK {

// Keys of the file structure (SMPTE 377M), compared without their version
// byte.
namespace Keys {
bool isPartitionPack(const Types::UniversalLabel& key);
bool isPrimerPack(const Types::UniversalLabel& key);
bool isFill(const Types::UniversalLabel& key);
bool isRandomIndexPack(const Types::UniversalLabel& key);
bool isIndexTableSegment(const Types::UniversalLabel& key);
bool isEssenceElement(const Types::UniversalLabel& key);
// The track number an essence element key carries (its last four bytes).
std::uint32_t essenceTrackNumber(const Types::UniversalLabel& key);
}  // namespace Keys

// One KLV packet's key and length, where it lies, and its value when it was
// read.
struct KLVPacket {
  Types::UniversalLabel key;
  std::uint64_t keyOffset = 0;
  std::uint64_t valueOffset = 0;
  std::uint64_t valueLength = 0;
  std::uint8_t berSize = 0;  // bytes of the length field
  bool valueRead = false;
  std::vector<std::uint8_t> value;
  std::uint64_t end() const { return valueOffset + valueLength; }
};

namespace MXFIO {

struct Partition {
  std::uint8_t kind = 0;    // 2 header, 3 body, 4 footer
  std::uint8_t status = 0;  // 1 open incomplete, 2 closed incomplete, 3 open complete, 4 closed complete
  std::uint64_t offset = 0;
  std::uint64_t packEnd = 0;  // the first byte after the partition pack
  std::uint32_t kagSize = 0;
  std::uint64_t thisPartition = 0;
  std::uint64_t previousPartition = 0;
  std::uint64_t footerPartition = 0;
  std::uint64_t headerByteCount = 0;
  std::uint64_t indexByteCount = 0;
  std::uint32_t indexSID = 0;
  std::uint64_t bodyOffset = 0;
  std::uint32_t bodySID = 0;
  Types::UniversalLabel operationalPattern;
  bool hasFinalMetadata() const { return headerByteCount > 0 && (status == 3 || status == 4); }
};

struct IndexEntry {
  std::int8_t temporalOffset = 0;
  std::int8_t keyFrameOffset = 0;
  std::uint8_t flags = 0;
  std::uint64_t streamOffset = 0;
};

struct IndexTableSegment {
  Types::Rational editRate;
  std::int64_t startPosition = 0;
  std::int64_t duration = 0;
  std::uint32_t editUnitByteCount = 0;
  std::uint32_t indexSID = 0;
  std::uint32_t bodySID = 0;
  std::vector<IndexEntry> entries;
};

// Reads an MXF file: its partitions (through the random index pack, or by
// walking the file when it has none), KLV packets, header metadata and
// index segments. Every length is checked against the file and its
// partition before anything is read or allocated; a length past them is a
// BadData error. Not for several threads at once.
class Reader2 {
 public:
  // `maxValue`: the largest KLV value read into memory by nextKLV.
  Reader2(std::shared_ptr<DataIO::File::FileDataSource> source,
          std::shared_ptr<const MetaMetadata::Dictionary> dictionary, std::uint64_t maxValue = 0x10000);

  // Finds every partition: from the random index pack when it is there and
  // sound, else by walking the file's KLV packets from the start.
  void loadRIP();
  bool hasRIP() const { return hasRip_; }
  const std::vector<Partition>& partitions() const { return partitions_; }
  const Partition& headerPartition() const;
  // The first partition whose header metadata is complete (closed or open
  // complete); none when no partition's is.
  const Partition* firstPartitionWithFinalMetadata() const;
  // The partition after `from` with `bodySID`; null when none follows.
  const Partition* nextPartition(const Partition& from, std::uint32_t bodySID) const;

  // The KLV packet at the source's position; the position moves past it.
  // The value is read when it is no longer than `maxValue` (0: the
  // reader's limit). Throws NotEnoughData at the end of the file and BadData
  // for a length past the file.
  KLVPacket nextKLV(std::uint64_t maxValue = 0);
  void seek(std::uint64_t position) { source_->seek(position); }
  std::uint64_t position() const { return source_->position(); }
  DataIO::File::FileDataSource& source() { return *source_; }

  // The partition's header metadata with every set the dictionary knows.
  std::shared_ptr<Metadata::PartitionMetadata> readHeaderMetadata(const Partition& partition);
  // Where the partition's metadata and index end and its essence begins.
  std::uint64_t bodyAbsoluteOffset(const Partition& partition);
  // The index table segments of a partition.
  std::vector<IndexTableSegment> readIndexSegments(const Partition& partition);
  // The edit unit byte count of the first index segment of `indexSID` in
  // any partition (0 when none gives one).
  std::uint32_t editUnitByteCount(std::uint32_t indexSID);
  // The first essence element of `trackNumber` in a body of `bodySID` (any
  // body when 0); none when the file has none.
  std::optional<KLVPacket> findEssenceElement(std::uint32_t trackNumber, std::uint32_t bodySID = 0);

  const std::shared_ptr<const MetaMetadata::Dictionary>& dictionary() const { return dictionary_; }

 private:
  Partition readPartitionAt(std::uint64_t offset);
  bool readRandomIndexPack();
  void walkPartitions();
  std::uint64_t partitionEnd(const Partition& partition) const;
  // Past the fill packets at the position.
  void skipFill(std::uint64_t limit);

  std::shared_ptr<DataIO::File::FileDataSource> source_;
  std::shared_ptr<const MetaMetadata::Dictionary> dictionary_;
  std::uint64_t maxValue_;
  std::vector<Partition> partitions_;
  bool hasRip_ = false;
};

// Reads the bytes of one clip-wrapped essence element edit unit by edit
// unit: positions are byte offsets into the element's value, reads stop at
// its end.
class EssenceElementReader {
 public:
  EssenceElementReader(Reader2& reader, const KLVPacket& element) : reader_(reader), element_(element) {}
  const KLVPacket& packet() const { return element_; }
  void positionAt(std::uint64_t valueOffset) { at_ = valueOffset; }
  bool atEnd() const { return at_ >= element_.valueLength; }
  // Up to `count` bytes from the position; fewer at the value's end.
  std::size_t read(void* into, std::size_t count);

 private:
  Reader2& reader_;
  KLVPacket element_;
  std::uint64_t at_ = 0;
};

}  // namespace MXFIO
}  // namespace MXF::SDK
