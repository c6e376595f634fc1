#pragma once

#include <cstdint>
#include <vector>

#include "ImporterSDK.h"

namespace avireader {

// One chunk of the catalogue. A LIST or RIFF keeps that id; its form type
// is the parent type of its members. The "movi" list is one entry of id
// "movi", its full size, positioned at its end; its members are left out.
struct CatalogueEntry {
  std::uint64_t position = 0;  // of the data (after the form type of a list)
  std::uint32_t id = 0;
  std::uint32_t size = 0;        // of the data (less the form type of a list)
  std::int32_t parent = -1;      // entry number of the list holding it; -1 at the top
  std::uint32_t parentType = 0;  // form type of that list; 0 at the top
};

// Every chunk of every RIFF piece of an AVI file outside "movi", built by
// one scan and searched by chunk id and parent list type: the private
// chunks that carry the timecode and reel texts, the log comment, the pixel
// aspect and the pull-up values. Reads with pread on the caller's
// descriptor.
class ChunkCatalogue {
 public:
  // Lists nested deeper than this are kept as one chunk, their members not
  // walked (a hostile file would otherwise recurse without end).
  static constexpr int kMostDepth = 32;
  // A scan stops after this many entries.
  static constexpr std::size_t kMostEntries = 1u << 20;

  void Scan(int fd);
  void Clear() { entries_.clear(); }
  bool Empty() const { return entries_.empty(); }
  const std::vector<CatalogueEntry>& Entries() const { return entries_; }
  // Position of the last RIFF header met and its size word.
  std::uint64_t LastRiffPosition() const { return lastRiffPosition_; }
  std::uint32_t LastRiffSize() const { return lastRiffSize_; }

  // The last entry in file order of `id` under a list of `listType`; 0
  // matches any id or type, an all-zero entry matches no id.
  bool Find(std::uint32_t id, std::uint32_t listType, CatalogueEntry* entry) const;
  // The data of chunk `id` in any list. `*size` is the buffer's bytes on
  // entry and the chunk's on return; no buffer only asks for the size, and a
  // chunk larger than the buffer is not read (false, its size reported).
  bool ReadChunk(std::uint32_t id, void* buffer, std::uint32_t* size) const;

  // The first min(its size, `*size`) bytes of an entry's data; `*size` the
  // bytes read. False when the read fails.
  bool ReadEntryData(const CatalogueEntry& entry, void* buffer, std::uint32_t* size) const {
    return ReadEntry(entry, buffer, *size, size);
  }

  // The timecode, reel and comment texts and the timecode scales of the
  // time chunks found; true when a timecode chunk was found. Fields of
  // chunks that are missing or do not read keep their values.
  bool GetTimeInfo(ImporterTimeInfoRecord* record) const;
  // The pixel aspect of a valid "CvmA" (else "AmvC") record.
  bool GetAspect(std::int32_t* numerator, std::int32_t* denominator) const;
  // Both pull-up values; `first` is set as soon as "Tlup" reads.
  bool GetPullUp(std::int32_t* first, std::int32_t* second) const;

 private:
  struct Header {
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    std::uint32_t formType = 0;
  };
  bool ReadAt(std::uint64_t position, void* out, std::size_t size) const;
  // Walks the members of entry `parent` (form type `type`) from `position`
  // within `budget` bytes; the bytes counted. `*stopped` is set when a
  // header did not read.
  std::uint64_t Walk(std::uint64_t position, std::uint64_t budget, std::int32_t parent, std::uint32_t type,
                     int depth, bool* stopped);
  // Reads the first min(size, capacity) bytes of an entry; false when the
  // read fails.
  bool ReadEntry(const CatalogueEntry& entry, void* buffer, std::uint32_t capacity, std::uint32_t* got) const;

  int fd_ = -1;
  std::uint64_t fileSize_ = 0;
  std::uint64_t lastRiffPosition_ = 0;
  std::uint32_t lastRiffSize_ = 0;
  std::vector<CatalogueEntry> entries_;
};

}  // namespace avireader
