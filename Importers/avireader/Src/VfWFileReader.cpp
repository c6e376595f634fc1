/*
 * Reads the structure of an AVI file and serves its stored frames and sound by position. Open
 * parses the header lists, picks one video and one sound stream, and fills a chunk index for each,
 * from OpenDML indexes if they give entries, else from the legacy index or a walk over the chunks.
 * Chunks written after the last RIFF piece are then added. Later calls work from these indexes:
 * LocateFrame turns a frame into a file span for both direct and queued reads, and FindAudioChunk
 * does the same for a sample. Close resets this state, so one reader can be opened again.
 */
#include "VfWFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "yulcore/Trace.h"

namespace avireader {

namespace {

// Header chunks larger than this are no honest format, extra data or index.
constexpr std::uint32_t kMostChunkBytes = 16u << 20;
// A frame read as stored is at most this large.
constexpr std::uint32_t kMostFrameBytes = 64u << 20;

// Copies the bytes instead of casting the pointer, because fields in these blocks need not be
// aligned. The bytes are taken in the host's order, which has to be little-endian like the file's.
template <class T>
T Get(const std::uint8_t* p) {
  T value{};
  std::memcpy(&value, p, sizeof value);
  return value;
}

// The stream number a legacy chunk id starts with ("01wb" -> 1), or -1.
int StreamOfChunk(std::uint32_t id) {
  // Takes hexadecimal digits with capital letters only, so "0Awb" is stream 10. The "i" of "ix00"
  // is no digit, which keeps index chunks from passing as stream data.
  const auto digit = [](unsigned c) -> int {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
  };
  // The id's first character is in its low byte, so that byte is the high digit.
  const int high = digit(id & 0xFF), low = digit((id >> 8) & 0xFF);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool IsVideoType(std::uint32_t type) { return type == Code("vids") || type == Code("iavs"); }

}  // namespace

// Answers 31 when the file cannot be opened, else the result of the parse. A parse that fails
// closes the file, so no half-read streams or indexes stay behind.
std::int32_t VfWFileReader::Open(const std::string& path, bool writable) {
  Close();
  file_.Init(path, host_);
  if (file_.Open(writable) != 0) {
    Close();
    return 31;
  }
  const std::int32_t result = ParseHeaders(file_.GetPlainHandle());
  if (result != kAviOk) Close();
  return result;
}

void VfWFileReader::Close() {
  // Reads in flight finish (and reach their callback) first.
  if (asyncReader_) asyncReader_->Close();
  asyncReader_.reset();
  file_.Close();
  streams_.clear();
  videoIndex_ = {};
  audioIndex_ = {};
  videoStream_ = audioStream_ = -1;
  keyFramesKnown_ = unusableEntries_ = false;
  // Forgets where the last sound search ended. A hint kept from another file would start
  // FindAudioChunk at a wrong entry.
  lastAudioFirst_ = -1;
  lastAudioEntry_ = 0;
}

// Repeats until the whole span is in, since pread may return less than asked. The end of the file
// counts as failure, and by then part of `out` may be filled. A size of 0 succeeds.
bool VfWFileReader::ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size) const {
  auto* p = static_cast<std::uint8_t*>(out);
  while (size > 0) {
    const ssize_t got = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    p += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Reads one chunk header and returns false when none fits before `end`, which is how the walks
// stop. Only the header is checked against `end`; the size is as stored, so callers limit it
// themselves.
bool VfWFileReader::ChunkAt(int fd, std::uint64_t at, std::uint64_t end, Chunk* chunk) const {
  if (at + 8 > end) return false;
  std::uint8_t header[12];
  if (!ReadAt(fd, at, header, 8)) return false;
  chunk->id = Get<std::uint32_t>(header);
  chunk->size = Get<std::uint32_t>(header + 4);
  chunk->data = at + 8;
  chunk->listType = 0;
  // RIFF and LIST chunks carry a four-byte type at the start of their data, which is why the walks
  // look for members from data + 4.
  if (chunk->id == Code("RIFF") || chunk->id == Code("LIST")) {
    if (chunk->size < 4 || at + 12 > end || !ReadAt(fd, at + 8, header + 8, 4)) return false;
    chunk->listType = Get<std::uint32_t>(header + 8);
  }
  return true;
}

// The order matters: the stream headers come first, then the choice of streams, which the legacy
// index needs to sort its entries, then the indexes, and last the sound length that may be counted
// from them.
std::int32_t VfWFileReader::ParseHeaders(int fd) {
  if (fd < 0) return kAviFileOpen;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return kAviFileRead;
  fileSize_ = static_cast<std::uint64_t>(st.st_size);
  streams_.clear();
  videoIndex_ = {};
  audioIndex_ = {};
  keyFramesKnown_ = unusableEntries_ = false;

  Chunk riff;
  if (!ChunkAt(fd, 0, fileSize_, &riff) || riff.id != Code("RIFF") || riff.listType != Code("AVI "))
    return kAviBadFormat;
  // A recording cut short leaves the size of its first piece unwritten.
  const std::uint64_t riffEnd =
      riff.data + riff.size > fileSize_ || riff.size <= 4 ? fileSize_ : riff.data + riff.size;

  // Looks through the chunks of one level without entering lists. A listType of 0 accepts a chunk
  // by its id alone.
  const auto findIn = [&](std::uint64_t from, std::uint64_t end, std::uint32_t id, std::uint32_t listType,
                          Chunk* found) {
    Chunk c;
    for (std::uint64_t at = from; ChunkAt(fd, at, end, &c); at = c.End()) {
      if (c.id == id && (listType == 0 || c.listType == listType)) {
        *found = c;
        return true;
      }
    }
    return false;
  };

  Chunk hdrl, avih;
  if (!findIn(riff.data + 4, riffEnd, Code("LIST"), Code("hdrl"), &hdrl)) return kAviBadFormat;
  const std::uint64_t hdrlEnd = std::min<std::uint64_t>(hdrl.data + hdrl.size, riffEnd);
  if (!findIn(hdrl.data + 4, hdrlEnd, Code("avih"), 0, &avih)) return kAviBadFormat;
  main_ = {};
  // Reads no more than the record holds. A shorter header leaves the remaining fields zero.
  if (!ReadAt(fd, avih.data, &main_, std::min<std::size_t>(avih.size, sizeof main_))) return kAviFileRead;
  // Chunk ids name a stream with two hexadecimal digits, which reach 255.
  if (main_.streams == 0 || main_.streams > 255) return kAviBadFormat;
  streams_.assign(main_.streams, StreamRecord{});
  videoStream_ = audioStream_ = -1;

  int counter = 0;
  const int count = static_cast<int>(main_.streams);
  Chunk c;
  // Each "strl" list describes the next stream. Stream chunks lying directly in "hdrl" go to the
  // stream whose turn it is, and do not advance the counter.
  for (std::uint64_t at = hdrl.data + 4; ChunkAt(fd, at, hdrlEnd, &c); at = c.End()) {
    if (c.id == Code("LIST") && c.listType == Code("strl")) {
      if (counter >= count) return kAviBadFormat;
      const std::uint64_t strlEnd = std::min<std::uint64_t>(c.data + c.size, hdrlEnd);
      Chunk sub;
      for (std::uint64_t s = c.data + 4; ChunkAt(fd, s, strlEnd, &sub); s = sub.End()) {
        const std::int32_t result = ReadStreamChunk(fd, sub, counter);
        if (result != kAviOk) return result;
      }
      ++counter;
    } else if (counter < count) {
      const std::int32_t result = ReadStreamChunk(fd, c, counter);
      if (result != kAviOk) return result;
    }
  }
  // Fewer descriptions than the main header announces make the file unreadable, just as more do
  // above.
  if (counter < count) return kAviBadFormat;

  for (int n = 0; n < count; ++n) {
    StreamRecord& s = streams_[static_cast<std::size_t>(n)];
    if (s.header.type == 0 || !s.hasFormat) return kAviBadFormat;
    if (s.header.type == Code("auds")) {
      // The block size comes from the format block, at offset 12 of a WAVEFORMATEX, and replaces
      // the one in the stream header. A format under 14 bytes gives 0, which later means one
      // sample per chunk.
      s.header.sampleSize = s.format.size() >= 14 ? Get<std::uint16_t>(s.format.data() + 12) : 0;
      if (audioStream_ < 0) audioStream_ = n;
    }
  }
  // A "vids" stream wins over an "iavs" one even if it comes later in the file. Within a type the
  // first stream is taken.
  for (std::uint32_t type : {Code("vids"), Code("iavs")}) {
    for (int n = 0; n < count && videoStream_ < 0; ++n) {
      if (streams_[static_cast<std::size_t>(n)].header.type == type) {
        videoStream_ = n;
        streams_[static_cast<std::size_t>(n)].header.sampleSize = 0;
      }
    }
  }
  lastAudioFirst_ = -1;

  // The legacy index is read only when no OpenDML index gave an entry for either kind of stream.
  if (videoIndex_.entries.empty() && audioIndex_.entries.empty()) {
    Chunk movi;
    if (!findIn(riff.data + 4, riffEnd, Code("LIST"), Code("movi"), &movi)) return kAviBadFormat;
    const std::int32_t result = ReadLegacyIndex(fd, riff.data + 4, riffEnd, movi);
    if (result != kAviOk) return result;
    if (videoIndex_.entries.empty() && audioIndex_.entries.empty()) return kAviFileRead;
  }

  // Needs filled indexes, and must come before the sound length is counted so that the added
  // chunks are part of the sum.
  IndexChunksPastTheLastPiece(fd);

  if (audioStream_ >= 0) {
    StreamHeader& h = streams_[static_cast<std::size_t>(audioStream_)].header;
    // A length of 1 is taken as not filled in. It is replaced by the bytes of the sound chunks,
    // held at the 32-bit limit.
    if (h.length == 1) {
      std::uint64_t total = 0;
      for (const auto& e : audioIndex_.entries) total += e.size;
      h.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
    }
  }
  return kAviOk;
}

// Takes one header chunk into the given stream's record and ignores ids it does not know. The
// "strh" chunk has to come before "indx", because the stream type decides which index is filled.
std::int32_t VfWFileReader::ReadStreamChunk(int fd, const Chunk& chunk, int stream) {
  StreamRecord& s = streams_[static_cast<std::size_t>(stream)];
  if (chunk.id == Code("strh")) {
    // Set before the read so that a header too short to hold the quality keeps -1.
    s.header.quality = -1;
    if (!ReadAt(fd, chunk.data, &s.header, std::min<std::size_t>(chunk.size, sizeof s.header)))
      return kAviFileRead;
  } else if (chunk.id == Code("strf") || chunk.id == Code("strd")) {
    const bool format = chunk.id == Code("strf");
    // The first format or extra data block counts; repeats are passed over.
    if (format ? s.hasFormat : s.hasExtra) return kAviOk;
    if (chunk.size > kMostChunkBytes) return kAviBadFormat;
    std::vector<std::uint8_t>& bytes = format ? s.format : s.extra;
    bytes.resize(chunk.size);
    if (!ReadAt(fd, chunk.data, bytes.data(), bytes.size())) return kAviFileRead;
    (format ? s.hasFormat : s.hasExtra) = true;
  } else if (chunk.id == Code("indx")) {
    if (!IsVideoType(s.header.type) && s.header.type != Code("auds")) return kAviOk;
    return ReadOpenDmlIndex(fd, chunk, stream);
  } else if (chunk.id == Code("dmlh")) {
    // This frame count replaces the one from the main header.
    if (chunk.size >= 4 && !ReadAt(fd, chunk.data, &main_.totalFrames, 4)) return kAviFileRead;
  }
  return kAviOk;
}

// Fills the video or sound index from an "indx" chunk, which either lists data chunks itself (type
// 1) or points to pieces that do (type 0). Leaving with the index empty and no error lets
// ParseHeaders fall back to the legacy index.
std::int32_t VfWFileReader::ReadOpenDmlIndex(int fd, const Chunk& chunk, int stream) {
  const StreamHeader& h = streams_[static_cast<std::size_t>(stream)].header;
  const bool video = IsVideoType(h.type);
  ChunkIndex& target = video ? videoIndex_ : audioIndex_;
  // The first index that gives entries for a kind of stream is kept, and those of further streams
  // of that kind are ignored.
  if (!target.entries.empty()) return kAviOk;
  if (chunk.size < 24 || chunk.size > kMostChunkBytes) return kAviBadFormat;
  std::vector<std::uint8_t> data(chunk.size);
  if (!ReadAt(fd, chunk.data, data.data(), data.size())) return kAviFileRead;
  const std::uint16_t words = Get<std::uint16_t>(&data[0]);
  const std::uint8_t subType = data[2], type = data[3];
  const std::uint32_t entries = Get<std::uint32_t>(&data[4]);
  const std::uint32_t id = Get<std::uint32_t>(&data[8]);
  // The entries must fit in the chunk after its 24-byte header: 32 entries of 4 words need 24 +
  // 512 = 536 bytes. The sum is in 64 bits so that a huge count cannot wrap. The reads below rely
  // on it.
  if (24 + 4ull * words * entries > data.size()) return kAviBadFormat;
  bool keys = false, unusable = false;
  // An index cannot name more chunks than the file has room for.
  const std::uint64_t mostEntries = fileSize_ / 8 + 16;

  // Turns `n` entries into absolute offsets. An entry is `perEntry` words long, and only its first
  // two are used.
  const auto convert = [&](const std::uint8_t* at, std::uint32_t n, std::uint32_t perEntry,
                           std::uint64_t base) {
    for (std::uint32_t i = 0; i < n; ++i, at += 4 * perEntry) {
      const std::uint32_t word = Get<std::uint32_t>(at + 4);
      ChunkIndexEntry e;
      // The offset leads to the chunk's data, so no 8 bytes are added for a header as they are for
      // legacy entries.
      e.offset = base + Get<std::uint32_t>(at);
      e.size = word & 0x7FFFFFFFu;
      // The top bit marks a frame that is not a key frame: 0x80001000 is a size of 4096 without
      // the key flag. With a size of 0 the entry is noted as unusable instead.
      e.flags = (word & 0x80000000u) != 0 ? 0 : kKeyFrameFlag;
      if ((word & 0x80000000u) != 0) (e.size != 0 ? keys : unusable) = true;
      target.entries.push_back(e);
    }
  };
  // Entries have two words, or three for subtype 1. Other shapes would be read at a wrong stride.
  const auto standardShape = [](std::uint8_t sub, std::uint16_t perEntry) {
    return (sub == 0 && perEntry == 2) || (sub == 1 && perEntry == 3);
  };

  if (type == 1) {
    if (!standardShape(subType, words)) return kAviBadFormat;
    if (entries == 0) return kAviOk;
    if (entries > mostEntries) return kAviBadFormat;
    target.entries.reserve(entries);
    convert(&data[24], entries, words, Get<std::uint64_t>(&data[12]));
  } else if (type == 0) {
    if (words != 4 || subType > 1) return kAviBadFormat;
    std::uint64_t durations = 0;
    // Each 16-byte entry ends in a duration. If they add up to 0 the table is treated as holding
    // nothing.
    for (std::uint32_t i = 0; i < entries; ++i) durations += Get<std::uint32_t>(&data[24 + 16 * i + 12]);
    if (entries == 0 || durations == 0) return kAviOk;
    std::vector<std::uint8_t> piece;
    for (std::uint32_t i = 0; i < entries; ++i) {
      const std::uint8_t* super = &data[24 + 16 * i];
      const std::uint64_t offset = Get<std::uint64_t>(super);
      const std::uint32_t size = Get<std::uint32_t>(super + 8);
      // Skips slots that name no piece. The size includes the piece's own 8-byte header, so 8 or
      // less leaves no data.
      if (offset == 0 || size <= 8) continue;
      // Empties the index on an error, so that entries of earlier pieces do not pass for a
      // complete one.
      const auto fail = [&target](std::int32_t error) {
        target.entries.clear();
        target.entries.shrink_to_fit();
        return error;
      };
      if (size - 8 > kMostChunkBytes || size - 8 < 24) return fail(kAviBadFormat);
      piece.resize(size - 8);
      if (offset + 8 + piece.size() > fileSize_ || !ReadAt(fd, offset + 8, piece.data(), piece.size()))
        return fail(kAviFileRead);
      const std::uint16_t perEntry = Get<std::uint16_t>(&piece[0]);
      if (!standardShape(piece[2], perEntry)) return fail(kAviBadFormat);
      // Only the entries the piece holds.
      const std::uint32_t n = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(Get<std::uint32_t>(&piece[4]), (piece.size() - 24) / (4u * perEntry)));
      // The limit holds for the running total, so many pieces together cannot exceed it either.
      if (target.entries.size() + n > mostEntries) return fail(kAviBadFormat);
      convert(&piece[24], n, perEntry, Get<std::uint64_t>(&piece[12]));
    }
  } else {
    return kAviBadFormat;
  }
  target.chunkId = id;
  if (video) {
    // Here the flag means that a non-empty frame without the key mark was found. If there is none,
    // FindKeyFrame need not search.
    keyFramesKnown_ = keyFramesKnown_ || keys;
    unusableEntries_ = unusableEntries_ || unusable;
  }
  return kAviOk;
}

// Builds both indexes from "idx1", or from a walk over "movi" when there is none. The two are
// built in local variables and moved into place at the end, so an error leaves the members as they
// were.
std::int32_t VfWFileReader::ReadLegacyIndex(int fd, std::uint64_t riffFirst, std::uint64_t riffEnd,
                                            const Chunk& movi) {
  struct Legacy {
    std::uint32_t id, flags, offset, size;
  };
  std::vector<Legacy> entries;
  const std::uint64_t moviPos = movi.data;
  const std::uint64_t moviEnd = std::min<std::uint64_t>(movi.data + movi.size, riffEnd);

  // Where the index would follow if the walk below does not come across it.
  std::uint64_t at = moviEnd;
  Chunk c;
  for (std::uint64_t p = riffFirst; ChunkAt(fd, p, riffEnd, &c); p = c.End()) {
    if (c.id == Code("idx1")) {
      // Back to the start of the chunk header, which is read again below.
      at = c.data - 8;
      break;
    }
  }
  std::uint8_t header[8] = {};
  const bool haveHeader = ReadAt(fd, at, header, 8);
  // A header that cannot be read at the very end of the file only means there is no index.
  // Anywhere else it is a read error.
  if (!haveHeader && at < fileSize_) return kAviFileRead;
  const std::uint32_t size = Get<std::uint32_t>(header + 4);
  if (haveHeader && Get<std::uint32_t>(header) == Code("idx1") && size >= 16) {
    // Checked before the entries are allocated, so the file's own size bounds the memory.
    if (at + 8 + size > fileSize_) return kAviFileRead;
    entries.resize(size / 16);
    if (!ReadAt(fd, at + 8, entries.data(), entries.size() * sizeof(Legacy))) return kAviFileRead;
  } else {
    // No index: every chunk of "movi", members of "rec " lists included.
    for (std::uint64_t p = moviPos + 4; ChunkAt(fd, p, moviEnd, &c);) {
      // A walked chunk gets its position from the start of the file and the marker bit 0x40000000,
      // which is taken off again when the entry is stored. A list is recorded too, then entered
      // through its members; its id names no stream, so it drops out below.
      entries.push_back({c.id, 0x40000000u, static_cast<std::uint32_t>(p), c.size});
      p = c.id == Code("LIST") ? c.data + 4 : c.End();
    }
    if (entries.empty()) return kAviBadFormat;
  }
  if (entries.empty()) return kAviBadFormat;

  std::int64_t base = static_cast<std::int64_t>(moviPos);
  // Offsets may count from "movi" or from the start of the file. Unless flag 0x20 is set, the
  // first entry is assumed to be the first chunk of "movi". With movi data at 2000, a first offset
  // of 4 gives a base of 2000, and one of 2004 gives a base of 0.
  if ((main_.flags & 0x20) == 0) base = static_cast<std::int64_t>(moviPos) + 4 - entries[0].offset;

  ChunkIndex video, audio;
  bool keys = false, unusable = false;
  for (const Legacy& e : entries) {
    const int stream = StreamOfChunk(e.id);
    const bool isVideo = stream >= 0 && stream == videoStream_;
    const bool isAudio = stream >= 0 && stream == audioStream_;
    if (!isVideo && !isAudio) continue;
    if (isVideo) {
      // Video entries with just 0x100 in their low flag bits are left out, so they take no frame
      // number.
      if ((e.flags & 0xFFFF) == 0x100) continue;
      // From a legacy index the flag means that a key frame mark was seen at all. Without one the
      // marks say nothing, and FindKeyFrame leaves frames where they are.
      keys = keys || (e.flags & kKeyFrameFlag) != 0;
      unusable = unusable || e.size == 0xFFFFFFFFu;
    }
    ChunkIndex& target = isVideo ? video : audio;
    if (target.entries.empty()) target.chunkId = e.id;
    // The entry points to the chunk header; 8 more bytes lead to its data.
    target.entries.push_back({static_cast<std::uint64_t>(base + static_cast<std::int64_t>(e.offset) + 8),
                              e.size, e.flags & ~0x40000000u});
  }

  // Past 4 GB the 32-bit offsets wrap: count the wraps of each stream.
  const std::uint64_t high = fileSize_ >> 32;
  if (high != 0) {
    std::uint64_t mostWraps = 0;
    for (ChunkIndex* index : {&video, &audio}) {
      std::uint64_t wraps = 0;
      std::uint32_t previous = 0;
      for (std::size_t i = 0; i < index->entries.size(); ++i) {
        const auto low = static_cast<std::uint32_t>(index->entries[i].offset);
        // Within a stream the offsets are expected to rise, so a drop means a further 4 GB. After
        // 0xFFFFF000 a low part of 0x00001000 becomes 0x100001000.
        if (i > 0 && low < previous) ++wraps;
        previous = low;
        index->entries[i].offset = wraps << 32 | low;
      }
      mostWraps = std::max(mostWraps, wraps);
    }
    // More wraps than the file has room for show that the offsets were not in rising order, so the
    // count is given up and the plain 32-bit offsets are used.
    if (mostWraps > high)
      for (ChunkIndex* index : {&video, &audio})
        for (auto& e : index->entries) e.offset &= 0xFFFFFFFFu;
  }
  videoIndex_ = std::move(video);
  audioIndex_ = std::move(audio);
  if (videoStream_ >= 0) {
    keyFramesKnown_ = keys;
    unusableEntries_ = unusable;
  }
  return kAviOk;
}

// A recording whose program was killed: its writer brought the header, the
// indexes and the size of its last RIFF piece up to date at its last
// refresh, and the whole chunks it wrote after that follow that piece in
// the file, where a player reads them too. They join the indexes (and the
// streams' lengths) up to the first chunk that is not whole or no chunk at
// all, the unwritten end of the file. A file whose pieces end the file has
// none.
void VfWFileReader::IndexChunksPastTheLastPiece(int fd) {
  if (videoIndex_.entries.empty() && audioIndex_.entries.empty()) return;
  std::uint64_t tail = 0;
  Chunk piece;
  // Steps from one RIFF piece to the next to find where the last one ends.
  while (ChunkAt(fd, tail, fileSize_, &piece) && piece.id == Code("RIFF") &&
         (piece.listType == Code("AVI ") || piece.listType == Code("AVIX"))) {
    // A first piece whose size was never written covers the file.
    if (piece.data + piece.size > fileSize_ || piece.size <= 4) return;
    tail = piece.End();
  }
  if (tail == 0 || tail >= fileSize_) return;

  // The id of a chunk must be four printable ASCII characters. Zeros fail this, so a blank end of
  // the file stops the walk.
  const auto printable = [](std::uint32_t id) {
    for (int shift = 0; shift < 32; shift += 8) {
      const std::uint32_t c = (id >> shift) & 0xFF;
      if (c < 0x20 || c >= 0x7F) return false;
    }
    return true;
  };
  // An intra-only stream's frames are each a key frame.
  const bool allKeys = std::all_of(videoIndex_.entries.begin(), videoIndex_.entries.end(),
                                   [](const ChunkIndexEntry& e) { return (e.flags & kKeyFrameFlag) != 0; });
  std::uint64_t videoAdded = 0, audioBytes = 0, audioAdded = 0;
  const std::uint64_t mostEntries = fileSize_ / 8 + 16;
  Chunk c;
  for (std::uint64_t at = tail; ChunkAt(fd, at, fileSize_, &c);) {
    // Stops at a chunk that runs past the end of the file, since its data is not all there.
    if (!printable(c.id) || c.data + c.size > fileSize_ || c.id == Code("RIFF")) break;
    if (c.id == Code("LIST")) {
      at = c.data + 4;  // "movi" or "rec ": their members follow
      continue;
    }
    const int stream = StreamOfChunk(c.id);
    ChunkIndex* target = nullptr;
    // Stream chunks only: "ix00" and "JUNK" name no stream.
    if (stream >= 0 && stream == videoStream_) target = &videoIndex_;
    if (stream >= 0 && stream == audioStream_) target = &audioIndex_;
    if (target != nullptr && target->entries.size() < mostEntries) {
      if (target->entries.empty()) target->chunkId = c.id;
      const bool video = target == &videoIndex_;
      // A chunk header does not tell whether its frame is a key frame. The mark is given only if
      // each indexed frame has it, or if no frame was indexed.
      target->entries.push_back({c.data, c.size, video && allKeys ? kKeyFrameFlag : 0u});
      if (video) {
        ++videoAdded;
      } else {
        ++audioAdded;
        audioBytes += c.size;
      }
    }
    at = c.End();
  }
  if (videoAdded == 0 && audioAdded == 0) return;
  // Adds without wrapping: a length that would pass 32 bits stays at the highest value.
  const auto grow = [](std::uint32_t& length, std::uint64_t by) {
    length = static_cast<std::uint32_t>(std::min<std::uint64_t>(length + by, 0xFFFFFFFFu));
  };
  if (videoAdded > 0) grow(streams_[static_cast<std::size_t>(videoStream_)].header.length, videoAdded);
  if (audioAdded > 0) {
    // Sound lengths count sample blocks, so 192000 added bytes in blocks of 4 lengthen the stream
    // by 48000. Without a block size each chunk counts as one.
    StreamHeader& h = streams_[static_cast<std::size_t>(audioStream_)].header;
    // A length of 1 is counted from the chunks' bytes below.
    if (h.length != 1) grow(h.length, h.sampleSize > 0 ? audioBytes / h.sampleSize : audioAdded);
  }
  yulcore::debug::Log(
      "avireader.killedtake", 4, "%llu video and %llu sound chunks past the file's last piece",
      static_cast<unsigned long long>(videoAdded), static_cast<unsigned long long>(audioAdded));
}

bool VfWFileReader::IsInterleavedDV() const {
  return videoStream_ >= 0 && streams_[static_cast<std::size_t>(videoStream_)].header.type == Code("iavs");
}

std::uint32_t VfWFileReader::GetAudioLength() const {
  return audioStream_ < 0 ? 0 : streams_[static_cast<std::size_t>(audioStream_)].header.length;
}

// The rate and scale just as stored, or an empty pair when no video stream was chosen.
FrameRate VfWFileReader::GetRateAndScale() const {
  if (videoStream_ < 0) return {};
  const StreamHeader& h = streams_[static_cast<std::size_t>(videoStream_)].header;
  return {h.rate, h.scale};
}

FrameRate VfWFileReader::GetFrameRate() const {
  const FrameRate stored = GetRateAndScale();
  return CleanFrameRate(stored.rate, stored.scale);
}

// Brings stored rates to the usual fractions, since writers round the same frame rate differently.
// A zero in either part gives an empty pair, which spares the divisions below.
FrameRate VfWFileReader::CleanFrameRate(std::uint32_t rate, std::uint32_t scale) {
  if (rate == 0 || scale == 0) return {};
  const auto hundredths = [](double value) {
    return FrameRate{static_cast<std::uint32_t>(value + 0.5), 100};
  };
  // The scale is then microseconds a frame. Two values have exact answers; others are rounded to
  // hundredths, so 33366 becomes 2997/100.
  if (rate == 1000000) {
    if (scale == 66666) return {30, 2};
    if (scale == 100000) return {10, 1};
    return hundredths(100000000.0 / scale);
  }
  // A scale of 333667 is within 0.02 of 29.97 and gives 2997/100, and 400000 gives 25/1. Other
  // scales stay as stored.
  if (rate == 10000000) {
    const double q = static_cast<double>(rate) / scale;
    if (std::fabs(q - 29.97) <= 0.02) return {2997, 100};
    if (std::fabs(q - 25.0) <= 0.02) return {25, 1};
    return {rate, scale};
  }
  // Only a stored 2997/100 turns into 30000/1001. The 2997/100 results above are returned directly
  // and do not come through here.
  if (rate == 2997) return scale == 100 ? FrameRate{30000, 1001} : FrameRate{rate, scale};
  if ((rate == 30000 || rate == 24000) && scale == 1001) return {rate, scale};
  if (rate == 23976 || rate <= 999) return {rate, scale};
  // The remaining rates are rounded to hundredths: 25000/1000 becomes 2500/100.
  return hundredths(rate * 100.0 / scale);
}

// Returns null for a number outside the list, including the -1 of a stream that was not chosen, so
// callers can pass videoStream_ or audioStream_ unchecked.
const StreamRecord* VfWFileReader::GetStream(int n) const {
  return n < 0 || static_cast<std::size_t>(n) >= streams_.size() ? nullptr
                                                                 : &streams_[static_cast<std::size_t>(n)];
}

const std::vector<std::uint8_t>* VfWFileReader::GetVideoFormat() const {
  const StreamRecord* s = GetStream(videoStream_);
  return s != nullptr ? &s->format : nullptr;
}

const std::vector<std::uint8_t>* VfWFileReader::GetAudioFormat() const {
  const StreamRecord* s = GetStream(audioStream_);
  return s != nullptr ? &s->format : nullptr;
}

void VfWFileReader::GetVideoRect(std::int32_t* width, std::int32_t* height) const {
  const StreamRecord* s = GetStream(videoStream_);
  // The stream's rectangle is used when its bottom edge is set. Its right and bottom edges serve
  // as the size, without taking off left and top. Otherwise the main header's size applies.
  if (s != nullptr && s->header.rect[3] != 0) {
    *width = s->header.rect[2];
    *height = s->header.rect[3];
  } else {
    *width = static_cast<std::int32_t>(main_.width);
    *height = static_cast<std::int32_t>(main_.height);
  }
}

std::uint32_t VfWFileReader::VideoCompression() const {
  const auto* format = GetVideoFormat();
  // The compression code sits at offset 16 of a BITMAPINFOHEADER, so 20 bytes must be there. A
  // missing or shorter format gives 0.
  return format != nullptr && format->size() >= 20 ? Get<std::uint32_t>(format->data() + 16) : 0;
}

bool VfWFileReader::IsV210() const {
  const std::uint32_t c = VideoCompression();
  // Accepts the code in either byte order.
  return c == Code("v210") || c == Code("012v");
}

void VfWFileReader::GetVideoChunk(std::int64_t frame, std::uint64_t* offset, std::uint32_t* size,
                                  std::uint32_t* flags) const {
  *offset = 0;
  *size = 0;
  *flags = 0;
  const auto& entries = videoIndex_.entries;
  if (entries.empty()) return;
  const StreamRecord* s = GetStream(videoStream_);
  // Frame numbers count from the stream's start value, so with a start of 2 frame 0 is entry 2.
  // Numbers outside the index are moved to its nearest end, and an empty index leaves the three
  // results zero.
  std::int64_t n = frame + (s != nullptr ? s->header.start : 0);
  n = std::clamp<std::int64_t>(n, 0, static_cast<std::int64_t>(entries.size()) - 1);
  const ChunkIndexEntry& e = entries[static_cast<std::size_t>(n)];
  *offset = e.offset;
  *size = e.size;
  *flags = e.flags;
}

// Moves `*frame` back to the nearest key frame that holds data. With key frames at 0 and 12 and a
// start of 0, frame 17 becomes 12.
std::int32_t VfWFileReader::FindKeyFrame(std::int64_t* frame) const {
  if (videoStream_ < 0) return kAviBadParam;
  // With neither flag set the index gives no reason to search, so the frame stays as it is.
  if (!keyFramesKnown_ && !unusableEntries_) return kAviOk;
  const auto& entries = videoIndex_.entries;
  if (entries.empty()) return kAviOk;
  const std::int64_t start = GetStream(videoStream_)->header.start;
  const std::int64_t length = GetStream(videoStream_)->header.length;
  std::int64_t f = std::min<std::int64_t>(*frame, length - 1);
  std::int64_t n = std::clamp<std::int64_t>(f + start, 0, static_cast<std::int64_t>(entries.size()) - 1);
  // Empty entries are passed over even if marked as key frames. The search ends at entry 0
  // whatever its mark.
  while (n > 0 && !((entries[static_cast<std::size_t>(n)].flags & kKeyFrameFlag) != 0 &&
                    entries[static_cast<std::size_t>(n)].size != 0))
    --n;
  *frame = n - start;
  return kAviOk;
}

// True means failure here, the reverse of ReadAt; the callers in this file test it that way.
bool VfWFileReader::ReadSpan(void* destination, std::uint64_t offset, std::size_t size) const {
  return file_.ReadSpan(destination, offset, size);
}

// Finds the bytes to read for a frame. `*frame` is in and out: an empty frame is replaced by its
// key frame, and the caller goes on with that number.
std::int32_t VfWFileReader::LocateFrame(std::int64_t* frame, std::uint64_t* offset,
                                        std::uint32_t* size) const {
  std::uint32_t flags = 0;
  GetVideoChunk(*frame, offset, size, &flags);
  if (*size == 0) {
    if (FindKeyFrame(frame) != kAviOk) return kAviBadParam;
    GetVideoChunk(*frame, offset, size, &flags);
  }
  // The index is not trusted for the read: an oversized chunk or one reaching past the end of the
  // file is an error. The size can still be 0 here if the key frame is empty too.
  return *size > kMostFrameBytes || *offset + *size > fileSize_ ? kAviFileRead : kAviOk;
}

std::int32_t VfWFileReader::ReadFrame(std::int64_t frame, std::vector<std::uint8_t>* bytes) const {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  if (const std::int32_t located = LocateFrame(&frame, &offset, &size); located != kAviOk) return located;
  bytes->resize(size);
  // A frame with no data even after the search succeeds with an empty vector.
  return size == 0 || !ReadSpan(bytes->data(), offset, size) ? kAviOk : kAviFileRead;
}

std::int32_t VfWFileReader::StartAsyncReader(const std::u16string& path, const CvBasicSuite* suites,
                                             std::int32_t instanceId) {
  auto reader = std::make_shared<Importer::AsyncFileFrameReader>();
  reader->Init(path, suites, instanceId, 0);
  const std::int32_t result = reader->Open();
  if (result != 0) return result;
  // The new reader takes its place only once it is open, so a failed start leaves an earlier one
  // in use.
  asyncReader_ = std::move(reader);
  return 0;
}

std::int32_t VfWFileReader::QueueFrameRead(std::int64_t frame, std::uint32_t pixelFormat, std::int32_t width,
                                           std::int32_t height, std::uint8_t flag, std::int32_t word,
                                           std::int32_t aspectNumerator,
                                           std::int32_t aspectDenominator) const {
  // Answers 99 until StartAsyncReader has succeeded.
  if (!asyncReader_) return 99;
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  if (const std::int32_t located = LocateFrame(&frame, &offset, &size); located != kAviOk) return located;
  // Unlike ReadFrame, a queued read without data is an error.
  if (size == 0) return kAviFileRead;
  // LocateFrame may have changed `frame`, so the number queued is that of the frame whose data is
  // read.
  return asyncReader_->QueueFrameRead(static_cast<std::int64_t>(offset), static_cast<std::int32_t>(frame),
                                      size, pixelFormat, width, height, flag, word, aspectNumerator,
                                      aspectDenominator);
}

void VfWFileReader::SetFrameReadCallback(Importer::AsyncFileFrameReader::FrameReadyFunc function,
                                         void* owner) {
  // Does nothing without an async reader, so the callback has to be set after StartAsyncReader.
  if (asyncReader_) asyncReader_->SetFrameReadyCallback(function, owner);
}

void VfWFileReader::SetCacheBufferSize(std::uint32_t bytes) {
  if (!asyncReader_) return;
  // A size that differs from the block size is logged but still passed on. A size of 0 is passed
  // on without a message.
  if (bytes != 0 && bytes != WinCachedFile::kBlockSize)
    yulcore::debug::Log("VfWFileReader.kCacheBufferSize", 10,
                        "Cache size for async must match that of WinCachedFile!");
  asyncReader_->SetPageSize(bytes);
}

std::int32_t VfWFileReader::GetStreamStats(int stream, StreamStats* stats) const {
  *stats = {};
  // Only the two chosen streams have an index. Other stream numbers get a parameter error, with
  // the statistics already cleared.
  const ChunkIndex* index = stream >= 0 && stream == videoStream_   ? &videoIndex_
                            : stream >= 0 && stream == audioStream_ ? &audioIndex_
                                                                    : nullptr;
  if (index == nullptr) return kAviBadParam;
  for (const auto& e : index->entries) {
    ++stats->entries;
    // An empty entry counts as empty whatever its flags, so the three kinds add up to the number
    // of entries.
    if (e.size == 0)
      ++stats->empty;
    else if ((e.flags & kKeyFrameFlag) != 0)
      ++stats->keyFrames;
    else
      ++stats->deltaFrames;
    stats->bytes += e.size;
  }
  return kAviOk;
}

std::uint32_t VfWFileReader::AudioBlockAlign() const {
  const StreamRecord* s = GetStream(audioStream_);
  return s != nullptr ? s->header.sampleSize : 0;
}

// Walks the sound chunks, adding up their samples until one contains `sample`. With blocks of 4
// bytes and chunks of 4000, sample 2500 is in entry 2, whose first sample is 2000.
std::int32_t VfWFileReader::FindAudioChunk(std::int64_t sample, std::size_t* entry,
                                           std::int64_t* firstSample) const {
  const std::uint32_t block = AudioBlockAlign();
  const auto& entries = audioIndex_.entries;
  std::size_t n = 0;
  std::int64_t first = 0;
  // Starts from the last chunk found unless the sample lies before it, so playing forward does not
  // walk the index from the beginning for each read.
  if (lastAudioFirst_ >= 0 && lastAudioFirst_ <= sample && lastAudioEntry_ < entries.size()) {
    n = lastAudioEntry_;
    first = lastAudioFirst_;
  }
  for (; n < entries.size(); ++n) {
    // Bytes left over after the last whole block do not count. Without a block size a chunk is one
    // sample.
    const std::int64_t samples = block != 0 ? entries[n].size / block : 1;
    if (sample < first + samples) {
      *entry = n;
      *firstSample = first;
      lastAudioEntry_ = n;
      lastAudioFirst_ = first;
      return kAviOk;
    }
    first += samples;
  }
  // The sample lies past the last chunk.
  return kAviInternal;
}

// Reads `count` samples across as many chunks as they span. `*bytes` comes in as the room in the
// buffer and goes out as the bytes needed; a null buffer only asks for that number.
std::int32_t VfWFileReader::ReadAudioSamples(std::int64_t first, std::int64_t count, void* buffer,
                                             std::size_t* bytes) const {
  // The limit of 2^36 samples keeps the product with a 16-bit block size well inside 64 bits.
  if (audioStream_ < 0 || first < 0 || count < 0 || count > (std::int64_t{1} << 36)) return kAviBadParam;
  std::size_t entry = 0;
  std::int64_t entryFirst = 0;
  std::int32_t result = FindAudioChunk(first, &entry, &entryFirst);
  if (result != kAviOk) return result;
  const std::uint32_t block = AudioBlockAlign();
  const auto& entries = audioIndex_.entries;
  std::uint64_t needed = 0;
  if (block != 0) {
    needed = static_cast<std::uint64_t>(count) * block;
  } else {
    // Without a block size only one whole chunk can be read at a time, because nothing tells where
    // a sample inside it ends.
    if (count != 1) return kAviUnsupported;
    needed = entries[entry].size;
  }
  if (buffer != nullptr && *bytes < needed) return kAviBufferTooSmall;
  *bytes = static_cast<std::size_t>(needed);
  if (buffer == nullptr || count == 0) return kAviOk;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::int64_t sample = first;
  while (needed > 0) {
    // The range runs past the stored sound. The part before the end is already in the buffer by
    // now.
    if (entry >= entries.size()) return kAviInternal;
    const ChunkIndexEntry& e = entries[entry];
    // Counts whole blocks only, as FindAudioChunk does; otherwise the sample numbers of the two
    // would drift apart.
    const std::uint64_t whole = block != 0 ? e.size / block * block : e.size;
    // Not zero in the first chunk only: once a chunk is used up, `sample` and the next
    // `entryFirst` are equal.
    const std::uint64_t skip = block != 0 ? static_cast<std::uint64_t>(sample - entryFirst) * block : 0;
    // A chunk with less than one whole block has nothing to give and is stepped over.
    if (whole > skip) {
      const std::uint64_t take = std::min<std::uint64_t>(whole - skip, needed);
      if (ReadSpan(out, e.offset + skip, static_cast<std::size_t>(take))) return kAviFileRead;
      out += take;
      needed -= take;
      sample += block != 0 ? static_cast<std::int64_t>(take / block) : 1;
    }
    entryFirst += block != 0 ? e.size / block : 1;
    ++entry;
  }
  return kAviOk;
}

}  // namespace avireader
