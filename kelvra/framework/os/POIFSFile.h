#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/os/File.h"

namespace qd::os {

// One stream of an OLE2 compound file as a read-only file ("ole2://"
// names): ole2://<doc.xls>Workbook, or a path of storages such as
// Storage/Stream below the root. Names match regardless of case and of
// slash or backslash. Sectors of 512 bytes (version 3) and 4096 bytes
// (version 4) are read; small streams come from the mini stream.
//
// Every chain (directory, stream, mini stream, mini allocation table) is
// followed once at open and kept; a chain that loops or leaves the file
// makes the open fail, so reads and seeks never walk a chain again.
class POIFSFile : public File {
 public:
  static constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
  static constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;

  // `text` is the name after "ole2://"; the stream is found at once.
  POIFSFile(const char16_t* text, std::uint32_t mode);

  // 0 at or beyond the end; stops early where the stream's chain ends.
  std::int32_t Read(void* buffer, std::int32_t count, IORequest* request) override;
  std::int32_t Write(const void*, std::int32_t, IORequest*) override { return -1; }
  // Origin 0 start, 1 current, 2 back from the size; any position is taken.
  std::int64_t Seek(std::int64_t offset, std::int32_t origin) override;
  std::int64_t GetSize() override { return opened_ ? size_ : -1; }
  std::int32_t SetSize(std::int64_t) override { return -1; }
  std::int32_t Flush() override;
  std::int32_t IsOpen() override;
  std::uint32_t GetFlags() override { return 0; }
  std::int32_t GetTimes(FileTime* creation, FileTime* lastWrite) override;

 protected:
  ~POIFSFile() override;

 private:
  struct Entry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint32_t left = kFreeSector, right = kFreeSector, child = kFreeSector;
    FileTime created = 0, modified = 0;
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
  };

  std::int32_t Open(const char16_t* streamPath);
  // Reads `length` bytes at a container offset.
  bool ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length);
  // The FAT entry of regular sector `n`: the next sector of its chain, or a
  // negative result when the table cannot be read.
  std::int64_t NextSector(std::uint32_t n);
  // Follows a chain of the FAT (or, with `mini`, of the mini FAT) from
  // `start`; false when it loops or names a sector that cannot exist.
  bool FollowChain(std::uint32_t start, bool mini, std::vector<std::uint32_t>* chain);
  bool ReadEntry(std::uint32_t index, Entry* entry);
  // The stream entry at `target` below the root; false when there is none.
  bool FindStream(const std::u16string& target, Entry* found);
  // Loads the sector (or mini sector) holding stream offset `at`.
  bool LoadSectorOf(std::uint64_t at);

  std::array<unsigned char, 512> header_{};
  File* container_ = nullptr;
  std::u16string containerName_;
  bool opened_ = false;
  bool version3_ = true;
  std::uint32_t sectorShift_ = 9;
  std::uint32_t sectorSize_ = 512;
  std::uint64_t sectorCount_ = 0;  // regular sectors the file can hold
  std::vector<std::uint32_t> directoryChain_;
  std::vector<std::uint32_t> miniStreamChain_;  // the root entry's chain
  std::vector<std::uint32_t> miniFatChain_;
  std::uint64_t miniStreamSize_ = 0;
  // The FAT sector last read, for NextSector.
  std::int64_t fatSectorCached_ = -1;
  std::vector<unsigned char> fatSector_;

  Entry stream_;
  bool mini_ = false;
  std::uint32_t unit_ = 512;  // the stream's sector size (64 in the mini stream)
  std::vector<std::uint32_t> chain_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
  std::int64_t loadedIndex_ = -1;
  std::vector<unsigned char> sector_;
};

}  // namespace qd::os
