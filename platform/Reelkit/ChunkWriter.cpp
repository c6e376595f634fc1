#include "Reelkit/ChunkWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace Reelkit {

namespace {

constexpr int kMostDepth = 32;
constexpr std::size_t kMostChunks = 1u << 20;

constexpr std::uint32_t Code(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutBe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

struct Chunk {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> data;
  // A zero value goes only where the file already holds the chunk.
  bool optional = false;
};

struct Found {
  std::uint64_t position;  // of the data
  std::uint32_t id;
  std::uint32_t size;
  std::uint32_t listType;  // form type of the list holding it; 0 at a piece's top
};

bool ReadAt(int fd, std::uint64_t at, void* out, std::size_t size) {
  return ::pread(fd, out, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
}
bool WriteAt(int fd, std::uint64_t at, const void* data, std::size_t size) {
  return ::pwrite(fd, data, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
}

// Every chunk of every RIFF piece outside "movi", and where the last piece
// stands. A header that does not read ends the walk; what it found stays.
class Layout {
 public:
  bool Read(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    fd_ = fd;
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t at = 0;
    while (at + 12 <= fileSize_) {
      std::uint8_t h[12];
      if (!ReadAt(fd, at, h, sizeof h) || Le32(h) != Code("RIFF")) break;
      const std::uint32_t size = Le32(h + 4);
      lastRiff_ = at;
      lastRiffSize_ = size;
      havePiece_ = true;
      const std::uint64_t end = at + 8 + size;
      if (size < 4 || !Walk(at + 12, std::min(end, fileSize_), Le32(h + 8), 0)) break;
      at = end + (size & 1);
    }
    return havePiece_;
  }

  // The last chunk of `id` in a list of `listType` (0: anywhere).
  const Found* Find(std::uint32_t id, std::uint32_t listType) const {
    const Found* last = nullptr;
    for (const Found& f : chunks_)
      if (f.id == id && (listType == 0 || f.listType == listType)) last = &f;
    return last;
  }

  std::uint64_t FileSize() const { return fileSize_; }
  std::uint64_t LastRiff() const { return lastRiff_; }
  std::uint32_t LastRiffSize() const { return lastRiffSize_; }

 private:
  // False when a header did not read or the catalogue is full: the walk ends.
  bool Walk(std::uint64_t at, std::uint64_t end, std::uint32_t listType, int depth) {
    while (at + 8 <= end) {
      std::uint8_t h[12];
      if (!ReadAt(fd_, at, h, 8) || chunks_.size() >= kMostChunks) return false;
      const std::uint32_t id = Le32(h), size = Le32(h + 4);
      const std::uint64_t next = at + 8 + size + (size & 1);
      if (id == Code("LIST") && size >= 4) {
        if (!ReadAt(fd_, at + 8, h + 8, 4)) return false;
        const std::uint32_t form = Le32(h + 8);
        if (form != Code("movi") && depth < kMostDepth &&
            !Walk(at + 12, std::min<std::uint64_t>(at + 8 + size, end), form, depth + 1))
          return false;
      } else {
        chunks_.push_back({at + 8, id, size, listType});
      }
      at = next;
    }
    return true;
  }

  int fd_ = -1;
  std::uint64_t fileSize_ = 0;
  std::uint64_t lastRiff_ = 0;
  std::uint32_t lastRiffSize_ = 0;
  bool havePiece_ = false;
  std::vector<Found> chunks_;
};

// Writes `chunks` (a list of form type `listType`, or bare chunks with 0)
// in place where every one of them fits a chunk the file holds, else
// appended as one list to the last RIFF piece.
std::int32_t Put(int fd, std::uint32_t listType, const std::vector<Chunk>& chunks, bool exactSize) {
  Layout layout;
  if (fd < 0) return kChunkWriteBadParameter;
  if (!layout.Read(fd)) return kChunkWriteBadFile;

  std::vector<std::pair<const Found*, const Chunk*>> inPlace;
  std::vector<const Chunk*> kept;
  bool fits = true;
  for (const Chunk& c : chunks) {
    const Found* f = layout.Find(c.id, listType);
    if (f == nullptr && c.optional) continue;
    kept.push_back(&c);
    if (f == nullptr || f->size < c.data.size() || (exactSize && f->size != c.data.size()) ||
        f->position + f->size > layout.FileSize()) {
      fits = false;
      continue;
    }
    inPlace.emplace_back(f, &c);
  }
  if (kept.empty()) return 0;

  if (fits) {
    for (const auto& [f, c] : inPlace) {
      std::vector<std::uint8_t> bytes(f->size, 0);
      std::memcpy(bytes.data(), c->data.data(), c->data.size());
      if (!WriteAt(fd, f->position, bytes.data(), bytes.size())) return kChunkWriteFailed;
    }
    return ::fsync(fd) == 0 ? 0 : kChunkWriteFailed;
  }

  // Appended where the last piece ends, which must be the file's end: bytes
  // past it belong to no piece and are not ours to overwrite.
  const std::uint32_t riffSize = layout.LastRiffSize();
  const std::uint64_t end = layout.LastRiff() + 8 + riffSize;
  if ((riffSize & 1) != 0 || end != layout.FileSize()) return kChunkWriteBadFile;
  std::vector<std::uint8_t> list;
  if (listType != 0) {
    list.resize(12);
    std::memcpy(list.data(), "LIST", 4);
    PutLe32(list.data() + 8, listType);
  }
  for (const Chunk* c : kept) {
    const std::size_t at = list.size();
    list.resize(at + 8 + c->data.size() + (c->data.size() & 1), 0);
    PutLe32(list.data() + at, c->id);
    PutLe32(list.data() + at + 4, static_cast<std::uint32_t>(c->data.size()));
    std::memcpy(list.data() + at + 8, c->data.data(), c->data.size());
  }
  if (listType != 0) PutLe32(list.data() + 4, static_cast<std::uint32_t>(list.size() - 8));
  if (static_cast<std::uint64_t>(riffSize) + list.size() > UINT32_MAX) return kChunkWriteBadFile;

  std::uint8_t newSize[4];
  PutLe32(newSize, static_cast<std::uint32_t>(riffSize + list.size()));
  if (!WriteAt(fd, end, list.data(), list.size()) || ::fsync(fd) != 0 ||
      !WriteAt(fd, layout.LastRiff() + 4, newSize, sizeof newSize) || ::fsync(fd) != 0) {
    // The piece's size is written last: cut what went past its old end and
    // put the old size back, in case it reached the disk.
    std::uint8_t oldSize[4];
    PutLe32(oldSize, riffSize);
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0 ||
        !WriteAt(fd, layout.LastRiff() + 4, oldSize, sizeof oldSize)) {
      // Nothing more can be done; the caller hears of the failure.
    }
    return kChunkWriteFailed;
  }
  return 0;
}

Chunk Text(const char (&id)[5], const std::uint8_t* field, std::size_t size) {
  Chunk c{Code(id), std::vector<std::uint8_t>(field, field + size)};
  // Terminated within the field, whatever the caller left in its last byte.
  c.data.back() = 0;
  return c;
}
Chunk Word(const char (&id)[5], std::uint32_t value, bool optional) {
  Chunk c{Code(id), std::vector<std::uint8_t>(4), optional && value == 0};
  PutLe32(c.data.data(), value);
  return c;
}

}  // namespace

std::int32_t vfwAddTimeData(int fd, const std::uint8_t* t) {
  if (t == nullptr) return kChunkWriteBadParameter;
  const std::vector<Chunk> time = {
      Text("tc_O", t + kTimeDataTimecode, 18),
      Word("ts_O", Le32(t + kTimeDataScale), true),
      Word("tz_O", Le32(t + kTimeDataSampleSize), true),
      Text("tc_A", t + kTimeDataAltTimecode, 18),
      Word("ts_A", Le32(t + kTimeDataAltScale), true),
      Word("tz_A", Le32(t + kTimeDataAltSampleSize), true),
      Text("rn_O", t + kTimeDataReel, 40),
      Text("rn_A", t + kTimeDataAltReel, 40),
  };
  const std::int32_t r = Put(fd, Code("Tdat"), time, false);
  if (r != 0) return r;
  return Put(fd, Code("Cdat"), {Text("cmnt", t + kTimeDataComment, 256)}, false);
}

namespace {

// Chunks that describe the file's streams and indexes: a metadata block of
// that name written in their place would break the file.
bool IsStructural(std::uint32_t id) {
  static constexpr std::uint32_t kIds[] = {
      Code("LIST"), Code("RIFF"), Code("avih"), Code("strh"), Code("strf"), Code("strd"), Code("strn"),
      Code("indx"), Code("idx1"), Code("dmlh"), Code("JUNK"), Code("JUNQ"), Code("movi")};
  for (std::uint32_t k : kIds)
    if (k == id) return true;
  // Standard index pieces: "ix" and a stream number.
  return (id & 0xFFFF) == ('i' | 'x' << 8);
}

}  // namespace

std::int32_t vfwSetMetaData(int fd, std::uint32_t id, const void* data, std::uint32_t size) {
  if (id == 0 || IsStructural(id) || (data == nullptr && size > 0) || size > (1u << 24))
    return kChunkWriteBadParameter;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return Put(fd, 0, {Chunk{id, std::vector<std::uint8_t>(bytes, bytes + size)}}, true);
}

std::int32_t vfwSetAspectData(int fd, std::int32_t numerator, std::int32_t denominator) {
  if (numerator <= 0 || denominator <= 0) return kChunkWriteBadParameter;
  Chunk c{Code("CvmA"), std::vector<std::uint8_t>(20)};
  std::memcpy(c.data.data(), "PARf", 4);
  PutBe32(c.data.data() + 4, 20);
  PutBe32(c.data.data() + 8, 0x00010000);  // version 1, reserved 0
  PutBe32(c.data.data() + 12, static_cast<std::uint32_t>(numerator));
  PutBe32(c.data.data() + 16, static_cast<std::uint32_t>(denominator));
  return Put(fd, 0, {c}, false);
}

std::int32_t vfwSetPullUpData(int fd, std::int32_t mode, std::int32_t phase) {
  return Put(fd, Code("Pdat"),
             {Word("Tlup", static_cast<std::uint32_t>(mode), false),
              Word("Slup", static_cast<std::uint32_t>(phase), false)},
             false);
}

}  // namespace Reelkit
