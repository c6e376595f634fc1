/*
 * Finds one entry inside a container file, or appends a new one, and then confines reads, writes
 * and seeks to that entry's bytes. Open does the locating and leaves behind the header start, data
 * start and size that the other methods rest on; position_ counts from the data start. When
 * writing, FinishEntry must run after the last write, since the header carries size 0 until then.
 */
#include "framework/os/FileCabinet.h"

#include <algorithm>

#include "framework/os/FileSubMap.h"
#include "framework/os/OpenFile.h"

namespace qd::os {

FileCabinet::FileCabinet(const char16_t* text, std::uint32_t mode) : openMode_(mode) {
  const char16_t* inner = SplitContainerPath(text, &containerName_);
  innerName_ = NormalizePath(inner);
}

FileCabinet::~FileCabinet() { CloseContainer(); }

void FileCabinet::CloseContainer() {
  if (container_ != nullptr) container_->Release();
  container_ = nullptr;
}

std::int64_t FileCabinet::ContainerPosition() { return container_->Seek(0, 1); }

File* FileCabinet::OpenContainer(const char16_t* name, std::uint32_t mode) {
  if ((mode & kOpenCreate) == 0) return OpenFile(name, mode);
  // An existing archive is extended rather than replaced.
  File* existing = OpenFile(name, mode & ~static_cast<std::uint32_t>(kOpenCreate));
  // IsOpen answers 0 for an open file. A handle that fails one of these tests is released before
  // the name is opened again with the create bit.
  if (existing != nullptr && (existing->GetFlags() & kFileNotOpen) == 0 && existing->IsOpen() == 0) {
    return existing;
  }
  if (existing != nullptr) existing->Release();
  return OpenFile(name, mode);
}

std::int32_t FileCabinet::RemoveEntry() {
  const std::int32_t skipped = SkipEntry();
  // Open takes only negative results as failure, so a positive answer from SkipEntry becomes -1
  // here.
  if (skipped != 0) return skipped < 0 ? skipped : -1;
  const std::int64_t end = ContainerPosition();
  if (end < static_cast<std::int64_t>(entryHeaderStart_)) return -1;
  return CutEntry(static_cast<std::uint64_t>(end));
}

std::int32_t FileCabinet::CutEntry(std::uint64_t end) {
  if (end < entryHeaderStart_) return -1;
  // Cut takes at most 4 GiB at a time.
  std::uint64_t remaining = end - entryHeaderStart_;
  while (remaining > 0) {
    // The start stays the same because the bytes behind a cut move down to it. Removing 5 GiB
    // takes steps of 2, 2 and 1 GiB.
    const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, 0x80000000u));
    if (container_->Cut(entryHeaderStart_, step, false) < 0) return -1;
    remaining -= step;
  }
  return 0;
}

std::int32_t FileCabinet::Open() {
  opened_ = false;
  position_ = 0;
  if (container_ == nullptr) container_ = OpenContainer(containerName_.c_str(), openMode_);
  if (openMode_ == 0 || container_ == nullptr) return -1;
  const std::int32_t isOpen = container_->IsOpen();
  if (isOpen != 0) return isOpen;
  const bool creating = Creating();
  const char16_t* inner = innerName_.c_str();

  std::int32_t r = 0;
  if (!creating || container_->GetSize() > 0) {
    r = ReadArchiveHeader();
    if (r < 0) return r;
    // NextEntry moves past the header, so its start is recorded beforehand; removing the entry and
    // rewriting its header both need it.
    entryHeaderStart_ = static_cast<std::uint64_t>(ContainerPosition());
    r = NextEntry();
    bool found = false;
    while (r >= 0) {
      entryDataStart_ = static_cast<std::uint64_t>(ContainerPosition());
      if (MatchEntry(inner)) {
        if (creating) {
          const std::int32_t removed = RemoveEntry();
          if (removed < 0) return removed;
          entryHeaderStart_ = static_cast<std::uint64_t>(ContainerPosition());
        }
        const std::int32_t init = InitStream();
        if (init < 0) return init;
        if (!creating) {
          entrySize_ = GetEntrySize();
          opened_ = true;
          return r;
        }
        found = true;
        break;
      }
      const std::int32_t skipped = SkipEntry();
      if (skipped != 0) {
        if (!creating) return skipped;
        // The new entry goes where the walk stopped.
        entryHeaderStart_ = static_cast<std::uint64_t>(ContainerPosition());
        found = true;
        break;
      }
      // When no further header follows, this still marks the end of the last entry, where a new
      // one belongs. If the data starts at 512 and the skip ends at 612, a failing NextEntry is
      // followed by a seek back to 612.
      entryHeaderStart_ = static_cast<std::uint64_t>(ContainerPosition());
      r = NextEntry();
    }
    if (!found) {
      // The entries are exhausted: go back to the end of the last one.
      container_->Seek(static_cast<std::int64_t>(entryHeaderStart_), 0);
      if (!creating) return r;
    }
  } else {
    r = WriteArchiveHeader();
    if (r < 0) return r;
    entryHeaderStart_ = static_cast<std::uint64_t>(ContainerPosition());
    MatchEntry(inner);  // formats read their options here
  }

  // The final size is not known yet. FinishEntry writes the header again at the same place, so a
  // format must give it the same length whatever the size, or it would run into the data behind
  // it.
  r = WriteEntryHeader(inner, 0);
  if (r >= 0) {
    entryDataStart_ = static_cast<std::uint64_t>(ContainerPosition());
    entrySize_ = 0;
    opened_ = true;
  }
  return r;
}

std::int32_t FileCabinet::RawRead(void* buffer, std::int32_t count) {
  if (Creating() || container_ == nullptr || count < 0) return -1;
  if (position_ < 0 || position_ > entrySize_) return -2;
  // Reading stops at the entry's end: at position 8 of 10 bytes a request for 5 becomes 2. No seek
  // happens here, so the container must already stand at position_.
  const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, entrySize_ - position_));
  const std::int32_t got = container_->Read(buffer, n, nullptr);
  if (got > 0) position_ += got;
  // A container that ends while the entry still owes bytes was cut short:
  // that is a failure, not the end of a shorter entry.
  if (got == 0 && n > 0) return kEntryCut;
  return got;
}

std::int32_t FileCabinet::RawWrite(const void* buffer, std::int32_t count) {
  if ((openMode_ & kOpenReadOnly) != 0 || container_ == nullptr || count < 0) return -1;
  if (position_ < 0 || position_ > entrySize_) return -2;
  const std::int32_t written = container_->Write(buffer, count, nullptr);
  if (written > 0) {
    position_ += written;
    // Overwriting inside the entry leaves its size alone: 30 bytes at position 20 of 100 keep it
    // at 100, while at position 90 they raise it to 120.
    entrySize_ = std::max(entrySize_, position_);
  }
  return written;
}

std::int64_t FileCabinet::StoredSeek(std::int64_t offset, std::int32_t origin) {
  if (container_ == nullptr) return -1;
  // Origin 2 counts backwards: offset 10 in a 100-byte entry gives 90, which is container position
  // 602 when the data starts at 512. A target outside the entry is not refused here but by the
  // next RawRead or RawWrite, with -2.
  const std::int64_t target = origin == 0 ? offset : origin == 1 ? position_ + offset : entrySize_ - offset;
  const std::int64_t reached = container_->Seek(static_cast<std::int64_t>(entryDataStart_) + target, 0);
  if (reached < 0) return -1;
  position_ = reached - static_cast<std::int64_t>(entryDataStart_);
  return position_;
}

std::int32_t FileCabinet::SetEntrySize(std::int64_t size) {
  if (!Creating() || container_ == nullptr || size < 0) return -1;
  const std::int32_t r = container_->SetSize(static_cast<std::int64_t>(entryDataStart_) + size);
  if (r >= 0) entrySize_ = size;
  // Setting the size may move the container; keep it at the entry position.
  container_->Seek(static_cast<std::int64_t>(entryDataStart_) + position_, 0);
  return r;
}

std::int32_t FileCabinet::FinishEntry() {
  if (!Creating() || !opened_ || container_ == nullptr) return 0;
  const auto headerAt = static_cast<std::int64_t>(entryHeaderStart_);
  // A header written anywhere else would overwrite other bytes, so the seek must land exactly.
  // Finish runs afterwards from the container's end.
  if (container_->Seek(headerAt, 0) != headerAt) return -1;
  std::int32_t r = WriteEntryHeader(innerName_.c_str(), static_cast<std::uint64_t>(entrySize_));
  if (r < 0) return r;
  container_->Seek(0, 2);
  r = Finish();
  // Later writes continue in the entry, not after the trailer.
  container_->Seek(static_cast<std::int64_t>(entryDataStart_) + position_, 0);
  return r;
}

std::uint32_t FileCabinet::CabinetFlags() {
  std::uint32_t flags = container_ != nullptr ? container_->GetFlags() : kFileNotOpen;
  flags |= 0x103C | (openMode_ & 3);
  if (Creating()) flags |= 0x40;
  if (position_ == entrySize_) flags |= kFileAtEnd;
  return flags;
}

File::Map* FileCabinet::CreateSubMap() {
  if (container_ == nullptr || !opened_) return nullptr;
  File::Map* map = container_->CreateMap();
  if (map == nullptr) return nullptr;
  // The bounds are fixed now, so later growth of the entry does not show in this map.
  return new FileSubMap(entryDataStart_, entryDataStart_ + static_cast<std::uint64_t>(entrySize_), map);
}

std::int32_t FileCabinet::EntryIsOpen() {
  if (!opened_ || container_ == nullptr) return -1;
  return container_->IsOpen();
}

}  // namespace qd::os
