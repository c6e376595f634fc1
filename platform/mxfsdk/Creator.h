#pragma once

#include <cstdint>
#include <memory>

#include "mxfsdk/FileDataSink.h"
#include "mxfsdk/OPAtomBuilder.h"

namespace MXF::SDK::MXFIO {

// Writes one OP-Atom file from a builder's header metadata and its linked
// essence, pulled one edit unit (or one group of sound units) a call:
// the header partition with the metadata (no essence in it), a body
// partition holding the essence as one clip-wrapped element, and a footer
// partition with the index table and no metadata. No random index pack
// unless asked.
class Creator {
 public:
  enum Status { kIdle = 0, kWriting = 1, kFinished = 3 };

  // `headerRoom`: the least room kept for the header metadata, so that it
  // can be written again in place; `indexRoom` is kept for the index.
  Creator(std::shared_ptr<OPBuilders::OPAtomBuilder> builder,
          std::shared_ptr<DataIO::File::FileDataSink> sink, std::uint64_t headerRoom,
          std::uint64_t indexRoom);

  void addEssenceContainer(std::shared_ptr<GenericContainer::EssenceSource> source, int indexGeneration,
                           int indexKind, bool sparse, int segmentType);
  // Only false is written (the essence and the metadata stay where OP-Atom
  // puts them).
  void headerPartitionHasEssence(bool yes);
  void footerHasMetadata(bool yes);
  void writeRIP(bool yes) { writeRip_ = yes; }

  int status() const { return status_; }
  // `last` false: the next unit (the header and body partitions first);
  // the status becomes finished with the last unit. `last` true: the footer
  // partition, once every unit is written.
  void writeUnit(bool last);
  // Writes the header partition pack again, closed and complete, with the
  // footer's place; `metadata` writes the header metadata again too.
  void updatePartition(std::uint64_t offset, bool metadata);
  // Syncs and closes the file.
  void finishWork(DataIO::File::FileDataSink& sink);

 private:
  void begin();
  std::vector<std::uint8_t> partitionPack(std::uint8_t kind, std::uint64_t thisPartition,
                                          std::uint64_t previous, std::uint64_t headerBytes,
                                          std::uint64_t indexBytes, std::uint32_t indexSID,
                                          std::uint64_t bodyOffset, std::uint32_t bodySID) const;
  std::vector<std::uint8_t> headerMetadata() const;

  std::shared_ptr<OPBuilders::OPAtomBuilder> builder_;
  std::shared_ptr<DataIO::File::FileDataSink> sink_;
  std::shared_ptr<GenericContainer::EssenceSource> essence_;
  std::uint64_t headerRoom_;
  bool writeRip_ = false;
  int status_ = kIdle;
  std::uint64_t unitsWritten_ = 0;
  std::uint64_t headerBytes_ = 0;
  std::uint64_t bodyPartition_ = 0;
  std::uint64_t footerPartition_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace MXF::SDK::MXFIO
