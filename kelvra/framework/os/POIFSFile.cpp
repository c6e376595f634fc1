/*
 * Finds one stream inside an OLE2 container and serves reads from it one sector at a time. The
 * constructor splits the name and runs Open, which loads the header, the directory chain, the root
 * entry's mini stream and the mini FAT, then the wanted entry and its own chain; later steps rely
 * on the earlier ones. FollowChain turns linked sector numbers into vectors, which LoadSectorOf
 * indexes to compute a container offset. Apart from the header, container data comes in through
 * ReadAt, and sector_ with loadedIndex_ holds the sector Read copies from.
 */
#include "framework/os/POIFSFile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "framework/os/OpenFile.h"

namespace qd::os {

namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kEntrySize = 128;
constexpr std::uint32_t kHeaderFatEntries = 109;
constexpr std::uint8_t kStorage = 1;
constexpr std::uint8_t kStream = 2;
constexpr std::uint8_t kRoot = 5;

std::uint16_t LE16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t LE32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t LE64(const unsigned char* p) { return LE32(p) | static_cast<std::uint64_t>(LE32(p + 4)) << 32; }

}  // namespace

POIFSFile::POIFSFile(const char16_t* text, std::uint32_t mode)
    : File((u"ole2://" + std::u16string(text != nullptr ? text : u"")).c_str(), mode) {
  const char16_t* path = SplitContainerPath(text, &containerName_);
  // Read, Seek and GetTimes refuse to work while opened_ is false, so an Open that stops halfway
  // leaves no usable state.
  opened_ = Open(path) == 0;
}

POIFSFile::~POIFSFile() {
  // Open can fail after it has obtained the container, so the reference is given back here whether
  // or not the stream was found.
  if (container_ != nullptr) container_->Release();
}

bool POIFSFile::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length) {
  if (container_->Seek(static_cast<std::int64_t>(offset), 0) != static_cast<std::int64_t>(offset))
    return false;
  const std::int32_t n = container_->Read(buffer, static_cast<std::int32_t>(length), nullptr);
  // An offset wholly past the end fails; only a read that got at least one byte is padded.
  if (n <= 0) return false;
  // A last sector the file does not fill reads as zeros.
  if (static_cast<std::uint32_t>(n) < length) {
    std::memset(static_cast<unsigned char*>(buffer) + n, 0, length - static_cast<std::uint32_t>(n));
  }
  return true;
}

std::int64_t POIFSFile::NextSector(std::uint32_t n) {
  const std::uint32_t perSector = sectorSize_ / 4;
  const std::uint32_t k = n / perSector;
  // The header's count of FAT sectors bounds k. With 512-byte sectors one FAT sector holds 128
  // entries, so sector 300 is entry 44 of FAT sector 2.
  if (k >= LE32(header_.data() + 44)) return -10;
  if (fatSectorCached_ != static_cast<std::int64_t>(k)) {
    std::uint32_t fatSector;
    if (k < kHeaderFatEntries) {
      fatSector = LE32(header_.data() + 76 + 4 * k);
    } else {
      // Further FAT sectors are listed in the DIFAT chain; each of its
      // sectors ends with the number of the next.
      const std::uint32_t perDifat = perSector - 1;
      std::uint32_t difat = LE32(header_.data() + 68);
      unsigned char word[4];
      // With 127 numbers per 512-byte DIFAT sector, k = 241 is 132 past the header's list: one
      // hop, then slot 5.
      for (std::uint32_t hops = (k - kHeaderFatEntries) / perDifat; hops > 0; --hops) {
        if (difat >= sectorCount_ ||
            !ReadAt((static_cast<std::uint64_t>(difat) + 1) * sectorSize_ + 4 * perDifat, word, 4)) {
          return -1;
        }
        difat = LE32(word);
      }
      const std::uint32_t slot = (k - kHeaderFatEntries) % perDifat;
      if (difat >= sectorCount_ ||
          !ReadAt((static_cast<std::uint64_t>(difat) + 1) * sectorSize_ + 4 * slot, word, 4)) {
        return -1;
      }
      fatSector = LE32(word);
    }
    if (fatSector >= sectorCount_ ||
        !ReadAt((static_cast<std::uint64_t>(fatSector) + 1) * sectorSize_, fatSector_.data(), sectorSize_)) {
      // The failed read may have overwritten part of the buffer, so it must not count as cached.
      fatSectorCached_ = -1;
      return -1;
    }
    fatSectorCached_ = k;
  }
  return LE32(fatSector_.data() + 4 * (n % perSector));
}

bool POIFSFile::FollowChain(std::uint32_t start, bool mini, std::vector<std::uint32_t>* chain) {
  chain->clear();
  const std::uint32_t perSector = sectorSize_ / 4;
  std::uint64_t limit = sectorCount_;
  if (mini) {
    const std::uint64_t held =
        static_cast<std::uint64_t>(miniStreamChain_.size()) * (sectorSize_ / kMiniSectorSize);
    // A mini sector must lie inside both the recorded size and the sectors really held. A size of
    // 1000 gives 16 mini sectors, but a chain of one 512-byte sector holds 8, so the limit is 8.
    limit = std::min<std::uint64_t>((miniStreamSize_ + kMiniSectorSize - 1) / kMiniSectorSize, held);
  }
  for (std::uint32_t n = start; n != kEndOfChain;) {
    // A sector that cannot exist, or a chain longer than the sectors there
    // are (it loops).
    if (n >= limit || chain->size() >= limit) return false;
    chain->push_back(n);
    std::int64_t next;
    if (mini) {
      const std::uint32_t index = n / perSector;
      unsigned char word[4];
      // Mini FAT entries are read straight from the container, so miniFatChain_ must be complete
      // before a mini chain is followed.
      if (index >= miniFatChain_.size() ||
          !ReadAt((static_cast<std::uint64_t>(miniFatChain_[index]) + 1) * sectorSize_ + 4 * (n % perSector),
                  word, 4)) {
        return false;
      }
      next = LE32(word);
    } else {
      next = NextSector(n);
    }
    if (next < 0) return false;
    n = static_cast<std::uint32_t>(next);
  }
  return true;
}

bool POIFSFile::ReadEntry(std::uint32_t index, Entry* entry) {
  const std::uint32_t perSector = sectorSize_ / kEntrySize;
  const std::uint32_t s = index / perSector;
  if (s >= directoryChain_.size()) return false;
  unsigned char e[kEntrySize];
  if (!ReadAt((static_cast<std::uint64_t>(directoryChain_[s]) + 1) * sectorSize_ +
                  (index % perSector) * kEntrySize,
              e, kEntrySize)) {
    return false;
  }
  // The stored length is in bytes and includes the terminator: "Workbook" has 18, giving 9 units
  // and then 8. The cap of 32 keeps the loop inside the 64-byte name field.
  std::size_t chars = std::min<std::size_t>(LE16(e + 64) / 2, 32);
  if (chars > 0) --chars;  // the terminator
  entry->name.clear();
  for (std::size_t i = 0; i < chars && LE16(e + 2 * i) != 0; ++i) entry->name.push_back(LE16(e + 2 * i));
  entry->type = e[66];
  entry->left = LE32(e + 68);
  entry->right = LE32(e + 72);
  entry->child = LE32(e + 76);
  entry->created = LE64(e + 100);
  entry->modified = LE64(e + 108);
  entry->start = LE32(e + 116);
  // Version 3 files leave the high half of the size undefined.
  entry->size = version3_ ? LE32(e + 120) : LE64(e + 120);
  return true;
}

bool POIFSFile::FindStream(const std::u16string& target, Entry* found) {
  const std::uint64_t entries =
      static_cast<std::uint64_t>(directoryChain_.size()) * (sectorSize_ / kEntrySize);
  std::vector<bool> visited(entries, false);
  Entry root;
  if (!ReadEntry(0, &root)) return false;
  visited[0] = true;
  // Each entry is visited once, so a tree that loops still ends.
  std::vector<std::pair<std::uint32_t, std::u16string>> pending;
  pending.emplace_back(root.child, u"");
  while (!pending.empty()) {
    auto [index, prefix] = std::move(pending.back());
    pending.pop_back();
    // This also drops kFreeSector, the mark for an absent sibling or child, since it is larger
    // than any entry index here.
    if (index >= entries || visited[index]) continue;
    visited[index] = true;
    Entry e;
    if (!ReadEntry(index, &e)) continue;
    const std::u16string path = prefix + e.name;
    if (e.type == kStream && MatchEntryName(target.c_str(), path.c_str())) {
      *found = e;
      return true;
    }
    // Left last, right before it, the children first.
    pending.emplace_back(e.left, prefix);
    pending.emplace_back(e.right, prefix);
    if (e.type == kStorage) pending.emplace_back(e.child, path + u"/");
  }
  return false;
}

std::int32_t POIFSFile::Open(const char16_t* streamPath) {
  if (Mode() != kOpenReadOnly) return -1;
  container_ = OpenFile(containerName_.c_str(), kOpenReadOnly);
  if (container_ == nullptr || container_->IsOpen() != 0) return -1;
  if (container_->Seek(0, 0) != 0 || container_->Read(header_.data(), 512, nullptr) != 512) return -1;
  if (std::memcmp(header_.data(), kSignature, 8) != 0) return -1;
  sectorShift_ = LE16(header_.data() + 30);
  // The mini sector shift must be 6, because kMiniSectorSize is fixed at 64 bytes.
  if ((sectorShift_ != 9 && sectorShift_ != 12) || LE16(header_.data() + 32) != 6) return -1;
  sectorSize_ = 1u << sectorShift_;
  version3_ = LE16(header_.data() + 26) == 3;
  const std::int64_t fileSize = container_->GetSize();
  // Subtracting one before dividing counts a partly filled last sector: with 512-byte sectors,
  // 1536 bytes give 2 sectors and 1537 give 3. A failed or tiny size gives 0, which makes the
  // directory chain fail.
  sectorCount_ =
      fileSize > static_cast<std::int64_t>(sectorSize_)
          ? (static_cast<std::uint64_t>(fileSize) - 1) / sectorSize_  // the header takes sector "-1"
          : 0;
  fatSector_.assign(sectorSize_, 0);

  if (!FollowChain(LE32(header_.data() + 48), false, &directoryChain_) || directoryChain_.empty()) return -1;
  Entry root;
  if (!ReadEntry(0, &root) || root.type != kRoot) return -1;
  miniStreamSize_ = root.size;
  if (root.start != kEndOfChain && !FollowChain(root.start, false, &miniStreamChain_)) return -1;
  const std::uint32_t miniFat = LE32(header_.data() + 60);
  if (miniFat != kEndOfChain && !FollowChain(miniFat, false, &miniFatChain_)) return -1;

  if (!FindStream(NormalizePath(streamPath), &stream_)) return -1;
  // A stream exactly as long as the header's cutoff lies in regular sectors; only shorter ones are
  // in the mini stream.
  mini_ = stream_.size < LE32(header_.data() + 56);
  unit_ = mini_ ? kMiniSectorSize : sectorSize_;
  // An empty stream needs no chain. A chain too short for the size is accepted here, and Read
  // stops where it ends.
  if (stream_.size > 0 && !FollowChain(stream_.start, mini_, &chain_)) return -1;
  size_ = static_cast<std::int64_t>(std::min<std::uint64_t>(stream_.size, INT64_MAX));
  sector_.assign(unit_, 0);
  position_ = 0;
  // Loading the first sector now makes an unreadable start fail the open instead of the first
  // Read.
  if (size_ > 0 && !LoadSectorOf(0)) return -1;
  return 0;
}

bool POIFSFile::LoadSectorOf(std::uint64_t at) {
  const std::uint64_t index = at / unit_;
  if (static_cast<std::int64_t>(index) == loadedIndex_) return true;
  if (index >= chain_.size()) return false;
  const std::uint32_t s = chain_[index];
  std::uint64_t offset;
  if (mini_) {
    const std::uint64_t inMini = static_cast<std::uint64_t>(s) * kMiniSectorSize;
    const std::uint64_t hold = inMini / sectorSize_;
    if (hold >= miniStreamChain_.size()) return false;
    // With 512-byte sectors, mini sector 10 starts at byte 640 of the mini stream: sector 1 of its
    // chain, 128 bytes in. As 64 divides the sector size, a mini sector never straddles two
    // sectors.
    offset = (static_cast<std::uint64_t>(miniStreamChain_[hold]) + 1) * sectorSize_ + inMini % sectorSize_;
  } else {
    offset = (static_cast<std::uint64_t>(s) + 1) * sectorSize_;
  }
  if (!ReadAt(offset, sector_.data(), unit_)) {
    // The buffer may be partly overwritten, so the next call has to load again.
    loadedIndex_ = -1;
    return false;
  }
  loadedIndex_ = static_cast<std::int64_t>(index);
  return true;
}

std::int32_t POIFSFile::Read(void* buffer, std::int32_t count, IORequest*) {
  if (!opened_ || count < 0 || (buffer == nullptr && count > 0)) return -1;
  if (position_ < 0 || position_ >= size_) return 0;
  // Clipping to the bytes left also keeps the result within the 32-bit count.
  const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(count, size_ - position_));
  auto* out = static_cast<unsigned char*>(buffer);
  std::int32_t copied = 0;
  while (copied < wanted) {
    if (!LoadSectorOf(static_cast<std::uint64_t>(position_))) break;  // the chain ends early
    const auto within = static_cast<std::uint32_t>(position_ % unit_);
    // Each pass stops at a sector border: 100 bytes from position 100 in 64-byte units are copied
    // as 28, 64 and 8.
    const std::int32_t n = std::min<std::int32_t>(static_cast<std::int32_t>(unit_ - within), wanted - copied);
    std::memcpy(out + copied, sector_.data() + within, static_cast<std::size_t>(n));
    copied += n;
    position_ += n;
  }
  return copied;
}

std::int64_t POIFSFile::Seek(std::int64_t offset, std::int32_t origin) {
  if (!opened_) return -1;
  // Origin 2 subtracts, so offset 100 in a stream of 1000 bytes gives 900. The result is not
  // clamped; Read returns 0 for a position outside the stream.
  position_ = origin == 1 ? position_ + offset : origin == 2 ? size_ - offset : offset;
  return position_;
}

std::int32_t POIFSFile::Flush() { return container_ != nullptr ? container_->Flush() : -1; }

// Once the stream is open, the answer is the container's own state.
std::int32_t POIFSFile::IsOpen() { return opened_ ? container_->IsOpen() : -1; }

std::int32_t POIFSFile::GetTimes(FileTime* creation, FileTime* lastWrite) {
  if (!opened_) return -1;
  if (creation != nullptr) *creation = stream_.created;
  if (lastWrite != nullptr) *lastWrite = stream_.modified;
  return 0;
}

}  // namespace qd::os
