#pragma once

#include <cstdint>
#include <string>

#include "framework/os/File.h"

namespace qd::os {

// The machinery behind files that are one entry of a container (a TAR or ZIP
// member, the content of a gzip or bzip2 file): it opens the container, walks
// its entries until one matches the member name and then confines reads,
// writes and seeks to that entry's bytes. In create mode it appends a new
// entry, removing an older one of the same name first, and when the entry is
// finished rewrites its header with the final size and lets the format write
// its trailer. Formats plug in through the virtual operations.
class FileCabinet {
 public:
  FileCabinet(const FileCabinet&) = delete;
  FileCabinet& operator=(const FileCabinet&) = delete;

  // Finds or creates the entry; the result of the format's operations
  // (negative: no entry is open).
  virtual std::int32_t Open();
  // Sets up decoding once the entry is found.
  virtual std::int32_t InitStream() { return 0; }
  // Reads or writes what precedes the entries.
  virtual std::int32_t ReadArchiveHeader() { return 0; }
  virtual std::int32_t WriteArchiveHeader() { return 0; }
  // Reads the entry header at the container's position; negative when there
  // is none.
  virtual std::int32_t NextEntry() = 0;
  // Writes an entry header at the container's position.
  virtual std::int32_t WriteEntryHeader(const char16_t* name, std::uint64_t size) = 0;
  // Moves the container past the current entry's data; 0 when done.
  virtual std::int32_t SkipEntry() = 0;
  virtual std::int64_t GetEntrySize() = 0;
  // Whether the current entry is the one named by the inner part.
  virtual bool MatchEntry(const char16_t* inner) = 0;
  // Completes the archive after an entry was written.
  virtual std::int32_t Finish() = 0;
  // Removes the current entry from the container.
  virtual std::int32_t RemoveEntry();
  // Opens the container; the caller owns the reference.
  virtual File* OpenContainer(const char16_t* name, std::uint32_t mode);

 protected:
  // `text` is the name after the prefix: container name and inner part.
  FileCabinet(const char16_t* text, std::uint32_t mode);
  virtual ~FileCabinet();

  // RawRead's answer when the container ends inside the entry.
  static constexpr std::int32_t kEntryCut = -3;

  // Entry input and output shared by the member classes.
  std::int32_t RawRead(void* buffer, std::int32_t count);
  std::int32_t RawWrite(const void* buffer, std::int32_t count);
  // Origin 0 start, 1 current, 2 back from the entry's size.
  std::int64_t StoredSeek(std::int64_t offset, std::int32_t origin);
  std::int32_t SetEntrySize(std::int64_t size);
  // Rewrites the header with the final size and writes the trailer (create
  // mode only).
  std::int32_t FinishEntry();
  std::uint32_t CabinetFlags();
  // A map of the entry's bytes over the container's map, or null.
  File::Map* CreateSubMap();
  // The container's IsOpen once an entry is open, else -1.
  std::int32_t EntryIsOpen();
  // Releases the container.
  void CloseContainer();
  // Cuts the container's bytes from the entry header start up to `end`.
  std::int32_t CutEntry(std::uint64_t end);

  bool Creating() const { return (openMode_ & kOpenCreate) != 0; }
  std::int64_t ContainerPosition();

  std::uint64_t entryDataStart_ = 0;
  std::uint64_t entryHeaderStart_ = 0;
  std::int64_t entrySize_ = 0;
  std::int64_t position_ = 0;
  File* container_ = nullptr;
  std::u16string innerName_;
  std::u16string containerName_;
  std::uint32_t openMode_;
  bool opened_ = false;
};

}  // namespace qd::os
