/*
 * Lists the chunks of a RIFF file and answers metadata questions from that list. Scan steps
 * through the top-level RIFF pieces and Walk descends into their lists, reading headers only and
 * noting where each payload lies. The questions look entries up with Find and then fetch the
 * payload through the descriptor given to Scan, which therefore has to stay open. The positions
 * describe the file as it was scanned, so a change to its layout calls for a new Scan.
 */
#include "ChunkCatalogue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "VfWFileReader.h"

namespace avireader {

namespace {

// RIFF members start on even offsets: a payload of 5 bytes takes up 6.
constexpr std::uint64_t Padded(std::uint64_t size) { return size + (size & 1); }

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The pixel aspect record stores its numbers high byte first, unlike the RIFF headers around it.
std::uint32_t Be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// The most a time chunk's text is read.
constexpr std::uint32_t kMostTextBytes = 256;

}  // namespace

// Loops because pread may give fewer bytes than asked. The end of the file counts as failure, and
// `out` may then be partly filled. The descriptor's own file position does not move.
bool ChunkCatalogue::ReadAt(std::uint64_t position, void* out, std::size_t size) const {
  auto* p = static_cast<std::uint8_t*>(out);
  while (size > 0) {
    const ssize_t got = ::pread(fd_, p, size, static_cast<off_t>(position));
    if (got <= 0) return false;
    p += got;
    size -= static_cast<std::size_t>(got);
    position += static_cast<std::uint64_t>(got);
  }
  return true;
}

void ChunkCatalogue::Scan(int fd) {
  Clear();
  fd_ = fd;
  lastRiffPosition_ = 0;
  lastRiffSize_ = 0;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return;
  fileSize_ = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t position = 0;
  bool first = true;
  for (;;) {
    std::uint8_t h[12];
    // This is also the normal way out: past the last piece there is no further RIFF header to
    // read.
    if (!ReadAt(position, h, sizeof h) || Le32(h) != Code("RIFF")) return;
    // The stored size includes the 4-byte form type, which is not a member. A size of 1004 leaves
    // 1000 bytes of members, and the next piece starts 12 + 1000 bytes on.
    std::uint64_t members = Le32(h + 4) >= 4 ? Le32(h + 4) - 4u : 0;
    // A truncated file: its first piece is walked up to the file's end.
    if (first && fileSize_ >= 12 && fileSize_ - 12 <= UINT32_MAX && fileSize_ - 12 < members)
      members = fileSize_ - 12;
    first = false;
    CatalogueEntry piece;
    piece.position = position + 12;
    piece.id = Code("RIFF");
    piece.size = static_cast<std::uint32_t>(members);
    entries_.push_back(piece);
    lastRiffPosition_ = position;
    // The form type is counted in again, so this is the size as a RIFF header states it, after any
    // cut for a truncated file.
    lastRiffSize_ = static_cast<std::uint32_t>(members + 4);
    bool stopped = false;
    Walk(position + 12, members, static_cast<std::int32_t>(entries_.size() - 1), Le32(h + 8), 1, &stopped);
    if (stopped || entries_.size() >= kMostEntries) return;
    position += 12 + Padded(members);
  }
}

// Records the members found in `budget` bytes from `position` and returns the bytes it covered.
// `parent` is an index rather than a pointer, since `entries_` may move as it grows. Once
// `*stopped` is set, every level returns without reading further.
std::uint64_t ChunkCatalogue::Walk(std::uint64_t position, std::uint64_t budget, std::int32_t parent,
                                   std::uint32_t type, int depth, bool* stopped) {
  std::uint64_t counted = 0;
  while (counted < budget) {
    if (entries_.size() >= kMostEntries) {
      *stopped = true;
      return counted;
    }
    std::uint8_t h[12];
    CatalogueEntry entry;
    entry.parent = parent;
    entry.parentType = type;
    if (!ReadAt(position, h, 8)) {
      // An unreadable header ends the scan; the zero entry marks where.
      entries_.push_back(CatalogueEntry{0, 0, 0, parent, type});
      *stopped = true;
      return counted;
    }
    entry.id = Le32(h);
    std::uint32_t size = Le32(h + 4);
    std::uint64_t used = 0;
    if (entry.id == Code("RIFF") || entry.id == Code("LIST")) {
      if (!ReadAt(position + 8, h + 8, 4)) {
        entries_.push_back(CatalogueEntry{0, 0, 0, parent, type});
        *stopped = true;
        return counted;
      }
      const std::uint32_t form = Le32(h + 8);
      const std::uint32_t inner = size >= 4 ? size - 4 : 0;
      // The frame data is kept as one entry and not walked. Unlike other entries, its position is
      // the first byte after the list, and its size still includes the form type.
      if (form == Code("movi")) {
        entry.id = Code("movi");
        entry.size = size;
        entry.position = position + 8 + Padded(size);
        entries_.push_back(entry);
        used = 8 + Padded(size);
      } else {
        entry.position = position + 12;
        entry.size = inner;
        entries_.push_back(entry);
        if (entry.id == Code("RIFF")) {
          lastRiffPosition_ = position;
          lastRiffSize_ = size;
        }
        // A list at the depth limit is recorded itself, but its members are skipped.
        if (depth < kMostDepth) {
          // The length is padded after the form type is taken off: a size of 7 leaves 3, padded to
          // 4, so the list covers 16 bytes, the same as 8 + 8.
          used = 12 + Walk(position + 12, Padded(inner), static_cast<std::int32_t>(entries_.size() - 1), form,
                           depth + 1, stopped);
          if (*stopped) return counted + used;
        } else {
          used = 12 + Padded(inner);
        }
      }
    } else {
      entry.position = position + 8;
      entry.size = size;
      entries_.push_back(entry);
      used = 8 + Padded(size);
    }
    // A member claiming more than its list holds takes the rest of it.
    used = std::min(used, budget - counted);
    // Each pass advances by at least 8 bytes or to the end of the budget, so the loop ends even
    // when the sizes are zero.
    counted += used;
    position += used;
  }
  return counted;
}

// Searches from the back, so of several chunks with one id the last in the file wins. An `id` or
// `listType` of 0 matches anything; the zero entry of an unreadable header turns up only when `id`
// is 0.
bool ChunkCatalogue::Find(std::uint32_t id, std::uint32_t listType, CatalogueEntry* entry) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->id == 0 && id != 0) continue;
    if ((id == 0 || it->id == id) && (listType == 0 || it->parentType == listType)) {
      if (entry != nullptr) *entry = *it;
      return true;
    }
  }
  return false;
}

bool ChunkCatalogue::ReadEntry(const CatalogueEntry& entry, void* buffer, std::uint32_t capacity,
                               std::uint32_t* got) const {
  const std::uint32_t bytes = std::min(entry.size, capacity);
  if (!ReadAt(entry.position, buffer, bytes)) return false;
  *got = bytes;
  return true;
}

// `*size` receives the stored size before the buffer is looked at, so a caller with no buffer, or
// one too small, learns what it needs. When the chunk is not found, `*size` stays as it was.
bool ChunkCatalogue::ReadChunk(std::uint32_t id, void* buffer, std::uint32_t* size) const {
  CatalogueEntry entry;
  if (size == nullptr || id == 0 || !Find(id, 0, &entry)) return false;
  const std::uint32_t capacity = *size;
  *size = entry.size;
  if (buffer == nullptr) return true;
  if (entry.size > capacity) return false;
  std::uint32_t got = 0;
  return ReadEntry(entry, buffer, entry.size, &got);
}

// True only when one of the timecode texts was found; names, comment and scales do not count. A
// field whose chunk is missing keeps what the record held.
bool ChunkCatalogue::GetTimeInfo(ImporterTimeInfoRecord* record) const {
  if (record == nullptr) return false;
  unsigned char* b = record->bytes;
  // A text goes into its field cut to the field less one byte and
  // terminated, so the host's text always ends inside the field.
  const auto text = [&](std::uint32_t id, std::uint32_t list, int offset, std::uint32_t field) {
    CatalogueEntry entry;
    std::uint8_t data[kMostTextBytes];
    std::uint32_t got = 0;
    if (!Find(id, list, &entry) || !ReadEntry(entry, data, kMostTextBytes, &got)) return false;
    // The text also ends at its first zero byte. In an 18-byte field, a text of 30 bytes keeps 17.
    const std::uint32_t kept =
        static_cast<std::uint32_t>(std::find(data, data + std::min(got, field - 1), std::uint8_t{0}) - data);
    // The whole field is cleared, or a shorter text would leave the tail of the one it replaces.
    std::memset(b + offset, 0, field);
    std::memcpy(b + offset, data, kept);
    return true;
  };
  const auto word = [&](std::uint32_t id, int offset) {
    CatalogueEntry entry;
    std::uint8_t data[4];
    std::uint32_t got = 0;
    // A chunk shorter than 4 bytes leaves the field alone.
    if (Find(id, Code("Tdat"), &entry) && ReadEntry(entry, data, 4, &got) && got == 4)
      std::memcpy(b + offset, data, 4);
  };
  bool timecode = text(Code("ISMT"), Code("hdrl"), kCvTimeInfo_Timecode, 18);
  // The timecode chunk of the time list overrides the header's.
  timecode = text(Code("tc_O"), Code("Tdat"), kCvTimeInfo_Timecode, 18) || timecode;
  // The call stands to the left of || so that it runs even when a timecode was already found; the
  // other way round, this field would not be filled.
  timecode = text(Code("tc_A"), Code("Tdat"), kCvTimeInfo_AltTimecode, 18) || timecode;
  text(Code("rn_O"), Code("Tdat"), kCvTimeInfo_ReelName, 40);
  text(Code("rn_A"), Code("Tdat"), kCvTimeInfo_AltReelName, 40);
  text(Code("cmnt"), Code("Cdat"), kCvTimeInfo_LogComment, 256);
  word(Code("ts_O"), kCvTimeInfo_TimecodeScale);
  word(Code("tz_O"), kCvTimeInfo_TimecodeSampleSize);
  word(Code("ts_A"), kCvTimeInfo_AltTimecodeScale);
  word(Code("tz_A"), kCvTimeInfo_AltTimecodeSampleSize);
  return timecode;
}

bool ChunkCatalogue::GetAspect(std::int32_t* numerator, std::int32_t* denominator) const {
  // The second id is tried only when the file has no chunk with the first.
  for (const std::uint32_t id : {Code("CvmA"), Code("AmvC")}) {
    CatalogueEntry entry;
    if (!Find(id, 0, &entry)) continue;
    // A record found decides, valid or not.
    std::uint8_t r[20];
    std::uint32_t got = 0;
    // Only the first 20 bytes are read, so a longer chunk passes and a shorter one fails.
    if (!ReadEntry(entry, r, sizeof r, &got) || got != sizeof r) return false;
    const bool valid =
        Le32(r) == Code("PARf") && Be32(r + 4) == 20 && r[8] == 0 && r[9] == 1 && r[10] == 0 && r[11] == 0;
    if (!valid) return false;
    *numerator = static_cast<std::int32_t>(Be32(r + 12));
    *denominator = static_cast<std::int32_t>(Be32(r + 16));
    return true;
  }
  return false;
}

bool ChunkCatalogue::GetPullUp(std::int32_t* first, std::int32_t* second) const {
  *first = 0;
  *second = 0;
  const auto value = [&](std::uint32_t id, std::int32_t* out) {
    CatalogueEntry entry;
    std::uint8_t data[4];
    std::uint32_t got = 0;
    if (!Find(id, Code("Pdat"), &entry) || !ReadEntry(entry, data, 4, &got) || got != 4) return false;
    *out = static_cast<std::int32_t>(Le32(data));
    return true;
  };
  // The second value is not read when the first is missing. If only the second is missing,
  // `*first` is already set, so the outputs count only when the result is true.
  return value(Code("Tlup"), first) && value(Code("Slup"), second);
}

}  // namespace avireader
