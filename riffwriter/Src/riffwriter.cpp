/*
 * Writes an AVI file as a row of RIFF pieces, leaving room for the header at the front and filling
 * it in last. The calls must run Open, AddStream, Write, Close, because the first Write sizes the
 * header area from the streams and markers known by then. A chunk passes through BeginDataChunk,
 * mmmWrite and EndDataChunk, which share budget_, the room left in the piece, and index_, the
 * entries of the current piece. When a chunk's charge exceeds the budget, StartNextPiece finishes
 * the piece and opens an "AVIX" one. Close finishes the last piece before WriteHeaderArea, which
 * needs the end of the first piece and the super index entries.
 */
#include "riffwriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "FilePosition.h"
#include "KWBFoundation/DiskUtils.h"
#include "RiffBlock.h"
#include "base/ByteOrder.h"
#include "yulcore/Utf16.h"

namespace {

constexpr uint32_t kVids = AviFourCC("vids");
constexpr uint32_t kAuds = AviFourCC("auds");
constexpr uint32_t kRec = AviFourCC("rec ");
constexpr uint16_t kTwoCCWaveBytes = 'w' | 'b' << 8;

constexpr uint64_t kTwoGigabytes = 0x80000000ull;
// Chunks a stream may add to a piece before another standard index's worth of room is charged.
constexpr int32_t kChunksPerIndexCharge = 1983;
// The entries of 1983 chunks, at 8 bytes each, take 15864 bytes of this.
constexpr uint32_t kStandardIndexSlack = 16384;
// Fixed part of the header area: RIFF and "hdrl" headers, "avih", the "odml" list, the "mrks"
// list header, the "JUNQ" header, and slack.
constexpr uint64_t kHeaderAreaBase = 6992;
// Per stream: LIST "strl", "strh", the "strf" header and the "indx" header.
constexpr uint64_t kHeaderAreaPerStream = 116;
constexpr size_t kIndexGrowth = 2048;

constexpr size_t kMainHeaderSize = 56;
constexpr size_t kStreamHeaderSize = 56;
constexpr size_t kDmlhSize = 248;
constexpr size_t kSuperIndexHeaderSize = 24;
constexpr size_t kSuperIndexEntrySize = 16;
// Includes the 8-byte chunk header, so it is also the offset of the first entry in the buffer.
constexpr size_t kStandardIndexHeaderSize = 32;

// Two hex digits of the stream number followed by the two-character code: stream 26 with "wb"
// gives "1Awb". A code below 0x2000, whose second character would be a control character, is
// replaced by "xx".
uint32_t ChunkId(int stream, uint16_t twoCC) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (twoCC < 0x2000) twoCC = 'x' | 'x' << 8;
  return static_cast<uint32_t>(kHex[(stream >> 4) & 0xF]) | static_cast<uint32_t>(kHex[stream & 0xF]) << 8 |
         static_cast<uint32_t>(twoCC) << 16;
}

// The id of a stream's standard index puts "ix" behind the digits, so stream 1 gives "01ix".
uint32_t IndexChunkId(uint32_t streamNumber) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return static_cast<uint32_t>(kHex[(streamNumber >> 4) & 0xF]) |
         static_cast<uint32_t>(kHex[streamNumber & 0xF]) << 8 | (uint32_t{'i'} << 16 | uint32_t{'x'} << 24);
}

// A field of the caller's format block, read as zero where the block is too short to hold it.
uint32_t FormatField32(const uint8_t* format, uint32_t size, uint32_t offset) {
  return size >= offset + 4 ? base::bytes::GetLE32(format + offset) : 0;
}

uint16_t FormatField16(const uint8_t* format, uint32_t size, uint32_t offset) {
  // nBlockAlign at offset 12 thus needs a block of at least 14 bytes.
  return size >= offset + 2 ? base::bytes::GetLE16(format + offset) : 0;
}

void PutStreamHeader(riffle::RiffBlock& block, const AVIStreamHeader& h) {
  block.U32(h.fccType);
  block.U32(h.fccHandler);
  block.U32(h.dwFlags);
  block.U16(h.wPriority);
  block.U16(h.wLanguage);
  block.U32(h.dwInitialFrames);
  block.U32(h.dwScale);
  block.U32(h.dwRate);
  block.U32(h.dwStart);
  block.U32(h.dwLength);
  block.U32(h.dwSuggestedBufferSize);
  block.U32(h.dwQuality);
  block.U32(h.dwSampleSize);
  // The chunk keeps 56 of the record's 64 bytes: the rectangle's left and top.
  block.U32(static_cast<uint32_t>(h.rcFrame.left));
  block.U32(static_cast<uint32_t>(h.rcFrame.top));
}

void PutMainHeader(riffle::RiffBlock& block, const MainAVIHeader& h) {
  block.U32(h.dwMicroSecPerFrame);
  block.U32(h.dwMaxBytesPerSec);
  block.U32(h.dwPaddingGranularity);
  block.U32(h.dwFlags);
  block.U32(h.dwTotalFrames);
  block.U32(h.dwInitialFrames);
  block.U32(h.dwStreams);
  block.U32(h.dwSuggestedBufferSize);
  block.U32(h.dwWidth);
  block.U32(h.dwHeight);
  for (uint32_t r : h.dwReserved) block.U32(r);
}

// Must agree byte for byte with BuildMarkerRecord, since the header area is sized and filled by
// this figure. The list header (12), "strm" (12) and "time" (16) make 40, and "dura" adds 16. The
// text "ab" is 3 bytes with its zero, so its chunk takes 8 + 3 + 1 = 12.
uint64_t MarkerRecordSize(const riffwriter::Marker& marker) {
  uint64_t size = marker.duration != 0 ? 56 : 40;
  for (const std::string* text : {&marker.comment, &marker.chapter, &marker.hyperlink, &marker.target}) {
    if (text->empty()) continue;
    const uint64_t length = text->size() + 1;
    size += 8 + length + (length & 1);
  }
  return size;
}

// A zero duration and empty texts leave their chunks out, just as MarkerRecordSize counts them.
void BuildMarkerRecord(const riffwriter::Marker& marker, riffle::RiffBlock& out) {
  const size_t list = out.BeginList(AviFourCC("LIST"), AviFourCC("mark"));
  out.U32(AviFourCC("strm"));
  out.U32(4);
  out.U32(0);  // stream number
  out.U32(AviFourCC("time"));
  out.U32(8);
  out.U64(static_cast<uint64_t>(marker.time));
  if (marker.duration != 0) {
    out.U32(AviFourCC("dura"));
    out.U32(8);
    out.U64(static_cast<uint64_t>(marker.duration));
  }
  const std::pair<uint32_t, const std::string*> texts[] = {{AviFourCC("cmnt"), &marker.comment},
                                                           {AviFourCC("chap"), &marker.chapter},
                                                           {AviFourCC("href"), &marker.hyperlink},
                                                           {AviFourCC("trgt"), &marker.target}};
  for (const auto& [id, text] : texts) {
    if (text->empty()) continue;
    out.Chunk(id, text->c_str(), text->size() + 1);  // the terminating zero is part of the text
  }
  out.EndList(list);
}

}  // namespace

riffwriter::riffwriter() = default;

riffwriter::~riffwriter() {
  // A writer dropped without Close still lets go of its file, as Close(0, 0) would.
  if (file_ >= 0) CloseHandle();
  FreeBuffers();
  markers_.clear();
  markers_.shrink_to_fit();
}

// Open reads these, so they must be set before it; zero keeps the normal limit. The piece size
// counts only if the file size limit is at least 2 GB.
void riffwriter::SetLimitsForTesting(uint64_t maxFileSize, uint32_t pieceSize) {
  testMaxFileSize_ = maxFileSize;
  testPieceSize_ = pieceSize;
}

// Creates or empties the file and derives the piece limits from the volume and the expected frame
// count. It replaces main_ and resets streamCount_, so streams can only be added afterwards.
int32_t riffwriter::Open(const char16_t* path, const MainAVIHeader* header) {
  if (path == nullptr || header == nullptr) return AVIERR_FILEOPEN;
  const std::string utf8 = yulcore::ToUTF8(path);
  file_ = open(utf8.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file_ < 0) return AVIERR_FILEOPEN;
  main_ = *header;
  streamCount_ = 0;

  const int64_t limit = testMaxFileSize_ != 0 ? static_cast<int64_t>(testMaxFileSize_)
                                              : KWB::DiskUtils::GetMaxFileSize(utf8.c_str());
  if (limit < 0) {
    CloseHandle();
    return AVIERR_FILEOPEN;
  }
  maxFileSize_ = static_cast<uint64_t>(limit);
  const uint64_t expectedFrames = main_.dwTotalFrames;
  if (maxFileSize_ >= kTwoGigabytes) {
    pieceSize_ = testPieceSize_ != 0 ? testPieceSize_ : static_cast<uint32_t>(kTwoGigabytes);
    // Computed in 64 bits so that a volume without a practical limit cannot wrap the count.
    const uint64_t byVolume = 2 * static_cast<uint64_t>(static_cast<uint32_t>(maxFileSize_ >> 31)) + 2;
    // With a 4 GB limit and 100 expected frames, byVolume is 2 * 2 + 2 = 6 and the limit is min(6,
    // 100) + 2 = 8 pieces.
    pieceLimit_ =
        static_cast<uint32_t>(std::min<uint64_t>(std::min(byVolume, expectedFrames) + 2, UINT32_MAX));
    // A slot is one super index entry, and a stream uses at most one per finished piece, so there
    // are at least as many slots as pieces.
    slotCount_ =
        std::max<uint32_t>(static_cast<uint32_t>(expectedFrames / kChunksPerIndexCharge + 1), pieceLimit_);
  } else {
    pieceSize_ = static_cast<uint32_t>(maxFileSize_);
    // Below 2 GB the file stays a single piece: a limit of 0 makes StartNextPiece refuse, and no
    // super index room is reserved.
    pieceLimit_ = 0;
    slotCount_ = 0;
  }

  try {
    index_.reserve(kIndexGrowth);
  } catch (const std::bad_alloc&) {
    CloseHandle();
    return AVIERR_FILEOPEN;
  }
  return AVIERR_OK;
}

// Takes its own copy of the format block, so the caller may release it after the call. Nothing is
// registered on failure, because streamCount_ rises only at the end.
int32_t riffwriter::AddStream(int* outIndex, const AVIStreamHeader* header, const void* format,
                              int32_t formatSize) {
  if (streamCount_ >= kMaxStreams) return AVIERR_BADPARAM;
  if (header == nullptr || formatSize < 0 || (formatSize > 0 && format == nullptr)) return AVIERR_BADPARAM;
  Stream& s = streams_[streamCount_];
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[formatSize > 0 ? formatSize : 1]);
  if (!copy) return AVIERR_MEMORY;
  if (formatSize > 0) std::copy_n(static_cast<const uint8_t*>(format), formatSize, copy.get());
  s = Stream{};
  s.format = std::move(copy);
  s.formatSize = static_cast<uint32_t>(formatSize);
  s.header = *header;
  s.header.dwLength = 0;
  const uint8_t* f = s.format.get();
  if (s.header.fccType == kAuds) {
    // WAVEFORMATEX: nAvgBytesPerSec at 8, nBlockAlign at 12.
    const uint16_t blockAlign = FormatField16(f, s.formatSize, 12);
    s.header.dwSampleSize = blockAlign;
    // Rate over scale gives samples per second: 192000 bytes per second with a block of 4 bytes is
    // 48000.
    s.header.dwScale = blockAlign;
    s.header.dwRate = FormatField32(f, s.formatSize, 8);
  } else {
    s.header.dwSampleSize = 0;
    // A zero in either field would leave the frame duration undefined, so the pair falls back to
    // 15 frames per second.
    if (s.header.dwRate == 0 || s.header.dwScale == 0) {
      s.header.dwRate = 15;
      s.header.dwScale = 1;
    }
    if (s.header.fccType == kVids) {
      // BITMAPINFOHEADER: biWidth at 4, biHeight at 8.
      main_.dwWidth = std::max(main_.dwWidth, FormatField32(f, s.formatSize, 4));
      main_.dwHeight = std::max(main_.dwHeight, FormatField32(f, s.formatSize, 8));
    }
  }
  if (outIndex != nullptr) *outIndex = streamCount_;
  ++streamCount_;
  return AVIERR_OK;
}

void riffwriter::AddMarker(int64_t time, int64_t duration, const char* chapter, const char* comment,
                           const char* href, const char* target) {
  markers_.push_back(std::make_unique<Marker>(time, duration, chapter, comment, href, target));
}

// Stops at zero, as the unsigned budget would otherwise wrap round to a huge value.
void riffwriter::SubtractFromBudget(uint64_t bytes) {
  budget_ = bytes >= budget_ ? 0 : static_cast<uint32_t>(budget_ - bytes);
}

// Makes the push_back calls that follow free of reallocation, so they cannot throw halfway through
// a chunk. FinishPiece may clear index_ in between, but clearing keeps the capacity.
bool riffwriter::ReserveIndexRoom(size_t entries) {
  if (index_.size() + entries <= index_.capacity()) return true;
  try {
    index_.reserve(index_.capacity() + kIndexGrowth);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void riffwriter::AddIndexEntry(const IndexEntry& entry) { index_.push_back(entry); }

void riffwriter::RollBackTo(uint64_t position) {
  // The piece ends before the chunk that could not be written whole; nothing behind it may
  // be taken for data.
  if (lseek(file_, static_cast<off_t>(position), SEEK_SET) >= 0) {
    if (ftruncate(file_, static_cast<off_t>(position)) != 0) {
      // The tail stays as junk past the end of the piece; the RIFF sizes never cover it.
    }
  }
}

// Sets the header area aside and opens the first "movi" list behind it. headerSize_ is set only
// after all of this has succeeded, so a failed attempt is repeated from offset 0 by the next
// Write.
int32_t riffwriter::ReserveHeader() {
  uint64_t h = kHeaderAreaBase;
  for (int i = 0; i < streamCount_; ++i) {
    h += 16ull * slotCount_ + streams_[i].formatSize + kHeaderAreaPerStream;
  }
  for (const auto& marker : markers_) h += MarkerRecordSize(*marker);
  if (xmpChunkBytes_ > 0) h += 8ull + xmpChunkBytes_;
  if (h > UINT32_MAX) return AVIERR_FILEWRITE;

  riff_ = mmmck{};
  // The form stays "JUNQ" on disk until WriteHeaderArea replaces it by "AVI ", so an unfinished
  // file does not pass for an AVI.
  riff_.fccType = AviFourCC("JUNQ");
  if (lseek(file_, 0, SEEK_SET) < 0) return AVIERR_FILEWRITE;
  if (mmmCreateChunk(file_, &riff_, MMIO_CREATERIFF) != 0) return AVIERR_FILEWRITE;
  // The 12 bytes of the RIFF header are already written, so skipping h - 12 puts the "movi" list
  // exactly at offset h.
  if (mmmSkip(file_, &riff_, static_cast<uint32_t>(h - 12)) != 0) return AVIERR_FILEWRITE;
  movi_ = mmmck{};
  movi_.fccType = AviFourCC("movi");
  if (mmmCreateChunk(file_, &movi_, MMIO_CREATELIST) != 0) return AVIERR_FILEWRITE;

  headerSize_ = static_cast<uint32_t>(h);
  for (int i = 0; i < streamCount_; ++i) streams_[i].countdown = kChunksPerIndexCharge;
  const int64_t budget =
      static_cast<int64_t>(pieceSize_) - 40ll * streamCount_ - static_cast<int64_t>(h) - 20;
  // With no budget left, the next chunk goes straight to StartNextPiece.
  budget_ = budget > 0 ? static_cast<uint32_t>(budget) : 0;
  pieceBase_ = 0;
  pieceNumber_ = 0;
  pieceFinished_ = false;
  return AVIERR_OK;
}

// Writes one chunk whole or reports an error. Chunks of a stream whose twoCC changes within a
// piece get different ids, and the standard index lists only those with the last one.
int32_t riffwriter::Write(int stream, const void* data, uint32_t size, uint16_t twoCC, uint32_t flags) {
  if (stream < 0 || stream >= streamCount_) return AVIERR_BADPARAM;
  if (size > 0 && data == nullptr) return AVIERR_BADPARAM;
  if (broken_ || file_ < 0) return AVIERR_FILEWRITE;
  // Zero means that no header area has been reserved yet.
  if (headerSize_ == 0) {
    const int32_t r = ReserveHeader();
    if (r != AVIERR_OK) return r;
  }
  if (size == 0 && twoCC == kTwoCCWaveBytes) return AVIERR_OK;
  // Room for the chunk's entry (and a "rec " list's) is made before anything is written, so a
  // chunk in the file always has its index entry.
  if (!ReserveIndexRoom(2)) return AVIERR_MEMORY;

  mmmck chunk{};
  int32_t r = BeginDataChunk(stream, size, twoCC, &chunk);
  if (r != AVIERR_OK) return r;
  // BeginDataChunk has already taken the rest of the charge: for 1000 bytes charged at 1032 it
  // takes 32, and this takes the 1000.
  SubtractFromBudget(size);
  if (mmmWrite(file_, &chunk, data, size) != 0) {
    RollBackTo(chunk.qwPosition);
    return AVIERR_FILEWRITE;
  }
  return EndDataChunk(stream, &chunk, size, flags);
}

// Finds room for the chunk, in a new piece if necessary, and writes its header. On success the
// file stands at the start of the payload and chunk->qwPosition holds the header's position, which
// Write and EndDataChunk roll back to.
int32_t riffwriter::BeginDataChunk(int stream, uint32_t size, uint16_t twoCC, mmmck* chunk) {
  Stream& s = streams_[stream];
  const bool interleaved = (main_.dwFlags & AVIF_ISINTERLEAVED) != 0;
  // A chunk header (8), an "idx1" entry (16) and a standard index entry (8) add up to 32.
  uint64_t charge = uint64_t{size} + 32;
  if (--s.countdown < 0) {
    charge += kStandardIndexSlack;
    s.countdown = kChunksPerIndexCharge;
  }
  const bool opensRecList = interleaved && rec_.fccType == 0;
  if (opensRecList) {
    // The list header takes 12 bytes and its index entry 16.
    charge += 28;
    for (int i = 0; i < streamCount_; ++i) {
      // Asks for room for two more chunks of every other stream, each as large as that stream's
      // largest so far, before a list is begun.
      if (i != stream) charge += 2ull * streams_[i].largestChunk;
    }
  }
  if (charge > budget_) {
    const int32_t r = StartNextPiece(charge);
    if (r != AVIERR_OK) return r;
    // The chunk counts towards the new piece.
    --s.countdown;
  }

  // Where the piece ends should this chunk not make it into the file.
  uint64_t start = 0;
  if (!riffle::Tell(file_, &start)) return AVIERR_FILEWRITE;
  // Tested again instead of using opensRecList, because StartNextPiece closes an open list and the
  // new piece then needs its own.
  if (interleaved && rec_.fccType == 0) {
    rec_ = mmmck{};
    rec_.fccType = kRec;
    if (mmmCreateChunk(file_, &rec_, MMIO_CREATELIST) != 0) {
      RollBackTo(start);
      rec_.fccType = 0;
      return AVIERR_FILEWRITE;
    }
    recIndexPosition_ = index_.size();
    // The size is still 0 here; CloseRecList fills it in through recIndexPosition_.
    AddIndexEntry({kRec, AVIIF_LIST, static_cast<uint32_t>(rec_.qwPosition - pieceBase_), 0});
    SubtractFromBudget(28);
  }

  // The stream's last chunk id changes only once the chunk is in the file (EndDataChunk).
  chunk->ckid = ChunkId(stream, twoCC);
  if (mmmCreateChunk(file_, chunk, 0) != 0) {
    RollBackTo(start);
    return AVIERR_FILEWRITE;
  }
  SubtractFromBudget(charge - size);
  return AVIERR_OK;
}

// Completes the header and only then updates lengths, index and maxima, so a chunk that fails here
// leaves no trace in them.
int32_t riffwriter::EndDataChunk(int stream, mmmck* chunk, uint32_t size, uint32_t flags) {
  Stream& s = streams_[stream];
  if (mmmAscend(file_, chunk, 1) != 0) {
    RollBackTo(chunk->qwPosition);
    return AVIERR_FILEWRITE;
  }
  s.lastChunkId = chunk->ckid;
  if (!(flags & AVIIF_NOTIME))
    s.header.dwLength += s.header.dwSampleSize != 0 ? size / s.header.dwSampleSize : 1;
  // Offsets count from the start of the piece, which keeps them within 32 bits in files of any
  // length.
  AddIndexEntry({chunk->ckid, flags, static_cast<uint32_t>(chunk->qwPosition - pieceBase_), size});
  ++chunksWritten_;
  if (size > s.largestChunk) s.largestChunk = size;
  if (size > main_.dwSuggestedBufferSize) main_.dwSuggestedBufferSize = size;
  return AVIERR_OK;
}

// Finishes the current piece, then opens the next if the piece limit and the charge allow it.
// After a refusal the budget is 0, so later chunks come here again, and FinishPiece returns at
// once because the piece is already finished.
int32_t riffwriter::StartNextPiece(uint64_t charge) {
  const bool follows = pieceNumber_ + 1 < pieceLimit_;
  const int32_t r = FinishPiece(follows);
  if (r != AVIERR_OK) return r;
  if (!follows) return AVIERR_FILEWRITE;  // the file is full; what is written stays valid

  // The 24 bytes are the headers of the RIFF and its "movi" list, 12 each.
  const int64_t budget = static_cast<int64_t>(pieceSize_) - 40ll * streamCount_ - 24;
  if (budget < 0 || charge > static_cast<uint64_t>(budget)) {
    // The chunk cannot fit even an empty piece; no piece is opened, so a smaller chunk later
    // still finds its place.
    budget_ = 0;
    return AVIERR_FILEWRITE;
  }
  riff_ = mmmck{};
  riff_.fccType = AviFourCC("AVIX");
  if (mmmCreateChunk(file_, &riff_, MMIO_CREATERIFF) != 0) {
    broken_ = true;
    return AVIERR_FILEWRITE;
  }
  // Must change before any chunk is indexed, as the entries of this piece are relative to it.
  pieceBase_ = riff_.qwPosition;
  movi_ = mmmck{};
  movi_.fccType = AviFourCC("movi");
  if (mmmCreateChunk(file_, &movi_, MMIO_CREATELIST) != 0) {
    broken_ = true;
    return AVIERR_FILEWRITE;
  }
  budget_ = static_cast<uint32_t>(budget);
  for (int i = 0; i < streamCount_; ++i) streams_[i].countdown = kChunksPerIndexCharge;
  pieceFinished_ = false;
  ++pieceNumber_;
  return AVIERR_OK;
}

int32_t riffwriter::CloseRecList() {
  if (rec_.fccType == 0) return AVIERR_OK;
  const int r = mmmAscend(file_, &rec_, 1);
  rec_.fccType = 0;
  if (r != 0) return AVIERR_FILEWRITE;
  // mmmAscend has just set cksize from the file position, which gives the list's final size.
  index_[recIndexPosition_].size = rec_.cksize;
  return AVIERR_OK;
}

// Closes the records from the inside out: the "rec " list, the standard indexes as the last chunks
// in "movi", "movi" itself, "idx1" in the first piece, and finally the RIFF. The "rec " list comes
// first because its size belongs in the index written later.
int32_t riffwriter::FinishPiece(bool pieceFollows) {
  int32_t r = CloseRecList();
  budget_ = 0;
  // Makes a second call harmless, such as Close after a Write that was refused because the file
  // was full.
  if (r == AVIERR_OK && pieceFinished_) return AVIERR_OK;
  pieceFinished_ = true;
  // A file that stays in one piece gets no standard indexes and relies on "idx1" alone.
  if (r == AVIERR_OK && (pieceFollows || pieceNumber_ != 0)) {
    for (int i = 0; i < streamCount_ && r == AVIERR_OK; ++i) r = WriteStandardIndex(streams_[i], i);
  }
  if (r == AVIERR_OK && mmmAscend(file_, &movi_, 1) != 0) r = AVIERR_FILEWRITE;
  if (r == AVIERR_OK && pieceNumber_ == 0) {
    r = WriteLegacyIndex();
    // WriteHeaderArea later derives the size of the first RIFF from this position.
    if (r == AVIERR_OK && !riffle::Tell(file_, &firstPieceEnd_)) r = AVIERR_FILEREAD;
  }
  if (r == AVIERR_OK && mmmAscend(file_, &riff_, 1) != 0) r = AVIERR_FILEWRITE;
  // The next piece starts with an empty index, and recIndexPosition_ is meaningless until a new
  // "rec " list is opened.
  index_.clear();
  // A piece left half-finished cannot be described by a header any more.
  if (r != AVIERR_OK) broken_ = true;
  return r;
}

// Writes an "ix" chunk for one stream's chunks in this piece and records it in the stream's super
// index. The entries are picked by chunk id, which also leaves out those of "rec " lists.
int32_t riffwriter::WriteStandardIndex(Stream& stream, uint32_t streamNumber) {
  uint32_t n = 0;
  uint32_t sum = 0;
  for (const IndexEntry& e : index_) {
    if (e.chunkId != stream.lastChunkId) continue;
    ++n;
    sum += e.size & 0x7FFFFFFF;
  }
  // A stream with no chunks in this piece uses up no slot.
  if (n == 0) return AVIERR_OK;
  // The header area holds room for slotCount_ entries per stream and no more.
  if (stream.superIndexUsed >= slotCount_) return AVIERR_FILEWRITE;
  if (!stream.superIndex) {
    stream.superIndex.reset(new (std::nothrow) SuperIndexEntry[slotCount_]());
    if (!stream.superIndex) return AVIERR_MEMORY;
  }
  uint64_t position = 0;
  if (!riffle::Tell(file_, &position)) return AVIERR_FILEREAD;

  // The buffer is zeroed, so whatever the entries do not fill is written as zeros: 10 entries take
  // 80 bytes, and the chunk is 8 + 16384 + 80 = 16472 bytes long.
  const size_t total = 8 + kStandardIndexSlack + 8ull * n;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[total]());
  if (!buffer) return AVIERR_MEMORY;
  uint8_t* p = buffer.get();
  base::bytes::PutLE32(p, IndexChunkId(streamNumber));
  base::bytes::PutLE32(p + 4, static_cast<uint32_t>(total - 8));
  base::bytes::PutLE16(p + 8, 2);  // wLongsPerEntry
  p[10] = 0;                       // bIndexSubType
  p[11] = 1;                       // bIndexType: index of chunks
  base::bytes::PutLE32(p + 12, n);
  base::bytes::PutLE32(p + 16, stream.lastChunkId);
  base::bytes::PutLE64(p + 20, pieceBase_);
  uint8_t* entry = p + kStandardIndexHeaderSize;
  for (const IndexEntry& e : index_) {
    if (e.chunkId != stream.lastChunkId) continue;
    // Entries point at the payload, 8 bytes behind the chunk's header.
    base::bytes::PutLE32(entry, e.offset + 8);
    // The top bit marks a chunk that is not a key frame.
    base::bytes::PutLE32(entry + 4, e.size | ((e.flags & AVIIF_KEYFRAME) ? 0 : 0x80000000u));
    entry += 8;
  }
  if (mmmWriteToFile(file_, p, static_cast<uint32_t>(total)) != 0) return AVIERR_FILEWRITE;

  SuperIndexEntry& slot = stream.superIndex[stream.superIndexUsed++];
  // Unlike the entries above, this is a position from the start of the file, and the size includes
  // the chunk header.
  slot.offset = position;
  slot.size = static_cast<uint32_t>(total);
  slot.duration = stream.header.dwSampleSize != 0 ? sum / stream.header.dwSampleSize : n;
  return AVIERR_OK;
}

// Writes "idx1" with every entry of the first piece, "rec " lists included. It runs after "movi"
// has been closed, so it lies behind that list.
int32_t riffwriter::WriteLegacyIndex() {
  const uint32_t shift = static_cast<uint32_t>(movi_.qwPosition - pieceBase_ + 8);
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(index_.size() * 16);
  } catch (const std::bad_alloc&) {
    return AVIERR_MEMORY;
  }
  uint8_t* p = bytes.data();
  for (const IndexEntry& e : index_) {
    base::bytes::PutLE32(p, e.chunkId);
    base::bytes::PutLE32(p + 4, e.flags);
    // Offsets here count from the "movi" form type: with the list at 8000 the shift is 8008, and a
    // first chunk at 8012 gets offset 4.
    base::bytes::PutLE32(p + 8, e.offset - shift);
    base::bytes::PutLE32(p + 12, e.size);
    p += 16;
  }
  if (mmmWriteChunk(file_, AviFourCC("idx1"), bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr) !=
      0) {
    return AVIERR_FILEWRITE;
  }
  return AVIERR_OK;
}

// Builds the header in memory and writes it over the reserved area. FinishPiece must have run
// before, since firstPieceEnd_ and the super indexes come from there. The caller's counts replace
// the length of the first stream and, if that is video, of the second.
int32_t riffwriter::WriteHeaderArea(uint32_t videoFrames, uint32_t audioLength) {
  // Every record is built and measured before any is written, so a header that would not fit
  // the reserved area never reaches the data behind it.
  MainAVIHeader main = main_;
  main.dwFlags |= AVIF_HASINDEX;
  main.dwStreams = static_cast<uint32_t>(streamCount_);
  uint32_t totalFrames = main.dwTotalFrames;
  if (streamCount_ > 0) {
    Stream& first = streams_[0];
    const uint32_t rate = first.header.dwRate;
    if (first.header.fccType == kAuds) {
      main.dwMicroSecPerFrame = 1000;
    } else {
      const int64_t scale = static_cast<int32_t>(first.header.dwScale);
      // Scale 1001 and rate 30000 give 33366 microseconds; the 64-bit product cannot overflow.
      main.dwMicroSecPerFrame = rate == 0 ? 0 : static_cast<uint32_t>(scale * 1000000 / int64_t{rate});
    }
    if (first.header.fccType == kVids) {
      totalFrames = videoFrames;
      first.header.dwLength = videoFrames;
      if (streamCount_ > 1) streams_[1].header.dwLength = audioLength;
    } else if (first.header.fccType == kAuds) {
      // The length in milliseconds: 96000 samples at rate 192000 and scale 4 give 96000 * 1000 /
      // 192000 * 4 = 2000.
      const double ms = rate == 0 ? 0.0 : std::trunc(audioLength * 1000.0 / rate * first.header.dwScale);
      totalFrames = ms >= 0x1p63 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(ms));
      first.header.dwLength = audioLength;
    }
    main.dwTotalFrames = totalFrames;
    // The main header takes the length in the first super index entry, while totalFrames goes to
    // "dmlh" below.
    if (first.superIndexUsed > 0) main.dwTotalFrames = first.superIndex[0].duration;
  }

  riffle::RiffBlock block;
  block.BeginList(AviFourCC("RIFF"), AviFourCC("AVI "));  // its size is set last
  const size_t hdrl = block.BeginList(AviFourCC("LIST"), AviFourCC("hdrl"));
  const size_t avih = block.BeginChunk(AviFourCC("avih"));
  PutMainHeader(block, main);
  block.EndChunk(avih);
  for (int i = 0; i < streamCount_; ++i) {
    Stream& s = streams_[i];
    s.header.dwSuggestedBufferSize = std::max(s.header.dwSuggestedBufferSize, s.largestChunk);
    const size_t strl = block.BeginList(AviFourCC("LIST"), AviFourCC("strl"));
    const size_t strh = block.BeginChunk(AviFourCC("strh"));
    PutStreamHeader(block, s.header);
    block.EndChunk(strh);
    block.Chunk(AviFourCC("strf"), s.format.get(), s.formatSize);
    if (s.superIndexUsed > 0) {
      const size_t indx = block.BeginChunk(AviFourCC("indx"));
      block.U16(4);  // wLongsPerEntry
      block.U16(0);  // bIndexSubType 0, bIndexType 0: index of indexes
      block.U32(s.superIndexUsed);
      block.U32(s.lastChunkId);
      block.U32(0);
      block.U32(0);
      block.U32(0);
      for (uint32_t e = 0; e < s.superIndexUsed; ++e) {
        block.U64(s.superIndex[e].offset);
        block.U32(s.superIndex[e].size);
        block.U32(s.superIndex[e].duration);
      }
      block.EndChunk(indx);
    }
    block.EndList(strl);
  }
  if (pieceNumber_ != 0) {
    const size_t odml = block.BeginList(AviFourCC("LIST"), AviFourCC("odml"));
    const size_t dmlh = block.BeginChunk(AviFourCC("dmlh"));
    block.U32(totalFrames);
    const uint8_t zeros[kDmlhSize - 4] = {};
    block.Bytes(zeros, sizeof zeros);
    block.EndChunk(dmlh);
    block.EndList(odml);
  }
  block.EndList(hdrl);

  // Markers go in, in the order they were added, as far as the area holds them; those counted
  // into it at the first Write always fit.
  const uint64_t room = headerSize_;
  uint64_t markerBytes = 0;
  size_t markersTaken = 0;
  for (const auto& marker : markers_) {
    const uint64_t size = MarkerRecordSize(*marker);
    // Beside the marker itself, the test allows for the "mrks" list header (12) and the closing
    // "JUNQ" header (8). The first marker that does not fit ends the loop, so those taken are an
    // unbroken run from the start.
    if (block.Size() + xmpChunkBytes_ + (xmpChunkBytes_ > 0 ? 8 : 0) + 12 + markerBytes + size + 8 > room)
      break;
    markerBytes += size;
    ++markersTaken;
  }
  const uint64_t xmp = xmpChunkBytes_ > 0 ? 8ull + xmpChunkBytes_ : 0;
  if (block.Size() + xmp + 8 > room) return AVIERR_FILEWRITE;
  if (xmp > 0) {
    // The chunk holds only spaces, as many as were reserved for it.
    const std::vector<uint8_t> blanks(xmpChunkBytes_, ' ');
    block.Chunk(AviFourCC("_PMX"), blanks.data(), blanks.size());
  }
  if (markersTaken > 0) {
    const size_t mrks = block.BeginList(AviFourCC("LIST"), AviFourCC("mrks"));
    for (size_t i = 0; i < markersTaken; ++i) BuildMarkerRecord(*markers_[i], block);
    block.EndList(mrks);
  }
  const size_t junq = block.BeginChunk(AviFourCC("JUNQ"));
  // Patched by hand instead of by EndChunk, so that the chunk spans the rest of the area without
  // being written. With room 8000 and the header at 2000 the size is 5992, which ends at 8000,
  // where "movi" begins.
  block.Put32At(junq + 4, static_cast<uint32_t>(room - (junq + 8)));
  // Until the header is whole, the first RIFF claims nothing.
  block.Put32At(4, 4);

  if (lseek(file_, 0, SEEK_SET) != 0 ||
      mmmWriteToFile(file_, block.Data(), static_cast<uint32_t>(block.Size())) != 0) {
    return AVIERR_FILEWRITE;
  }
  uint8_t size[4];
  // The size excludes the 8 bytes of id and size field, and it goes out last, once everything it
  // covers is in place.
  base::bytes::PutLE32(size, static_cast<uint32_t>(firstPieceEnd_ - 8));
  if (lseek(file_, 4, SEEK_SET) != 4 || mmmWriteToFile(file_, size, 4) != 0) return AVIERR_FILEWRITE;
  // Markers that did not fit are left out of an otherwise valid file, and the caller hears of it.
  const bool allMarkers = markersTaken == markers_.size();
  markers_.clear();
  return allMarkers ? AVIERR_OK : AVIERR_FILEWRITE;
}

// Finishes the file, or with both counts zero just closes it without writing a header. On either
// path the descriptor is closed and the buffers are freed, whatever failed before.
int32_t riffwriter::Close(uint32_t videoFrames, uint32_t audioLength) {
  if (videoFrames == 0 && audioLength == 0) {
    const int32_t r = file_ >= 0 ? CloseHandle() : AVIERR_FILEWRITE;
    FreeBuffers();
    return r;
  }
  if (file_ < 0) {
    FreeBuffers();
    return AVIERR_FILEWRITE;
  }
  int32_t r = broken_ ? AVIERR_FILEWRITE : AVIERR_OK;
  // Without a Write there is no "movi" list yet, and FinishPiece needs one to close.
  if (r == AVIERR_OK && headerSize_ == 0) r = ReserveHeader();
  if (chunksWritten_ == 0) {
    // Nothing was written, so the header claims no frames and no samples.
    videoFrames = 0;
    audioLength = 0;
  }
  if (r == AVIERR_OK) r = FinishPiece(false);
  if (r == AVIERR_OK) r = WriteHeaderArea(videoFrames, audioLength);
  const int32_t closed = CloseHandle();
  // The first error is the one reported; a failed close counts only if all else went well.
  if (r == AVIERR_OK) r = closed;
  FreeBuffers();
  return r;
}

int32_t riffwriter::CloseHandle() {
  const int r = close(file_);
  // Reset even if close fails, so the same descriptor is never closed twice.
  file_ = -1;
  return r == 0 ? AVIERR_OK : AVIERR_FILEWRITE;
}

void riffwriter::FreeBuffers() {
  for (Stream& s : streams_) {
    s.format.reset();
    s.superIndex.reset();
  }
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<IndexEntry>().swap(index_);
}
