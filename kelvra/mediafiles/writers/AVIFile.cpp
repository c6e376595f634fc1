/*
 * Writes an OpenDML AVI: a header area of fixed size, an index slot for each stream, then chunks
 * padded to 512-byte units. Chunks collect in staged_ between BeginFrame and EndFrame; when the
 * stage is flushed or drained, Commit enters them in the indexes, so chunks still waiting are not
 * indexed. Near the size limit the first RIFF gets a legacy idx1 and an AVIX RIFF follows. Init
 * comes first, Refresh updates headers and indexes while recording, and Finish settles them. The
 * header, index and piece writers share videoBuffer as scratch space, so nothing in it outlives
 * the next such call.
 */
#include "mediafiles/writers/AVIFile.h"

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"
#include "framework/os/Memory.h"

namespace qd::mediaio {

using namespace base::bytes;

namespace {

constexpr std::uint32_t kKeyFrame = 0x10;
// Eight 4-byte fields (32 bytes) and 480 bytes of junk payload, so the chunks of a later RIFF also
// start on a 512-byte unit.
constexpr std::uint32_t kPieceHeaderBytes = 512;

// Multiples of 512 stay as they are: 512 gives 512, 513 gives 1024 and 0 gives 0.
std::uint64_t RoundUp512(std::uint64_t n) { return (n + 511) & ~std::uint64_t{511}; }

// Numerator and denominator of a display aspect.
void AspectFraction(float aspect, std::uint32_t width, std::uint32_t height, std::uint32_t& num,
                    std::uint32_t& den) {
  // The comparisons are exact, so a ratio that differs in its last bit from these constants falls
  // through to hundredths. An aspect of 0 means square pixels and takes the picture's own width
  // and height.
  if (aspect == 1.7777778f) {
    num = 16, den = 9;
  } else if (aspect == 1.3333334f) {
    num = 4, den = 3;
  } else if (aspect == 1.0f) {
    num = 1, den = 1;
  } else if (aspect == 0.0f) {
    num = width, den = height;
  } else {
    // Digits past the second decimal are cut off: 2.5 becomes 250:100.
    num = static_cast<std::uint32_t>(100.0f * aspect), den = 100;
  }
}

// The packet the XMP chunk holds when the recording has no metadata: an
// empty description, its padding and trailer, as an XMP writer leaves them.
constexpr char kEmptyXmpPacket[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"/>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n";
constexpr char kEmptyXmpTrailer[] = "<?xpacket end=\"w\"?>";

// The XMP packet trailer: "<?xpacket end=" up to its closing "?>".
bool FindTrailer(const std::string& packet, std::size_t& at, std::size_t& length) {
  // The search runs from the end, so an earlier match inside the packet is not taken for the
  // trailer. On success, at and length cover the closing "?>" as well; on failure, length is left
  // unset.
  at = packet.rfind("<?xpacket end=");
  if (at == std::string::npos) return false;
  const std::size_t close = packet.find("?>", at);
  if (close == std::string::npos) return false;
  length = close + 2 - at;
  return true;
}

}  // namespace

AVIFile::AVIFile() = default;

// Finish is not called here: a writer destroyed without it leaves the header and indexes as they
// were last written.
AVIFile::~AVIFile() { FreeBuffers(); }

// Returning 0 tells PutStreamHeaderList that nothing was stored, so it writes its own 40-byte
// format.
std::uint32_t AVIFile::GetStreamFormatData(std::uint8_t*) { return 0; }
std::uint32_t AVIFile::WriteExtraChunks(std::uint8_t*) { return 0; }

void AVIFile::FreeBuffers() {
  staged_.Release();
  if (videoBuffer != nullptr) qd::os::VirtualRelease(videoBuffer);
  videoBuffer = nullptr;
}

// Stream 0 uses the identifier given to Init and the others "wb"; the second character is then
// replaced by the stream digit, so stream 2 gives "02wb". One digit is all there is room for.
void AVIFile::ChunkTag(char* out, int stream) const {
  if (stream == 0) {
    std::memcpy(out, chunkId_, 4);
  } else {
    std::memcpy(out, "00wb", 4);
  }
  out[1] = static_cast<char>('0' + stream);
}

// Upper bound on the stage space one frame can take. It counts at least one picture, so a call for
// an audio chunk alone is still given room for video.
std::uint32_t AVIFile::FrameBound(std::uint32_t pictures) const {
  // Every chunk of a frame, and a new index slot behind each stream's.
  return audioStreams * audioSlotBytes + std::max<std::uint32_t>(pictures, 1) * videoSlotBytes +
         (audioStreams + 1) * kIndexSlotBytes;
}

// Starts a new file on out. The header area is built here already, so GetVideoFormat must be able
// to answer before this call. Failure to get the buffers, to write the header or to write an index
// slot is reported as a negative result.
std::int32_t AVIFile::Init(qd::os::File* out, int audio, std::uint32_t maxAudioBytes,
                           std::uint32_t frameBytes, const char* chunkId) {
  FreeBuffers();
  out_ = out;
  audioStreams = static_cast<std::uint32_t>(std::clamp(audio, 0, kMaxAudioStreams));
  audioMaxBytes = maxAudioBytes;
  videoFrameBytes = frameBytes;
  std::memcpy(chunkId_, chunkId, 4);
  // The 16 extra bytes are the chunk's own header and that of the junk chunk behind it. For a
  // frame of 144000 bytes, 144016 is rounded up to 144384.
  videoSlotBytes = static_cast<std::uint32_t>(RoundUp512(std::uint64_t{frameBytes} + 16));
  audioSlotBytes =
      audioStreams != 0 ? static_cast<std::uint32_t>(RoundUp512(std::uint64_t{maxAudioBytes} + 16)) : 0;
  const std::uint64_t h = HeaderBytes();
  const std::uint32_t count = audioStreams + 1;
  for (std::uint32_t s = 0; s < count; ++s) {
    StreamRecord& st = streams[s];
    st = StreamRecord();
    st.ixOffsets.assign(kMaxSlots, 0);
    st.ixDurations.assign(kMaxSlots, 0);
    // The first index slots lie side by side behind the header area, in stream order; later ones
    // are placed among the chunks by AddChunk.
    st.ixOffsets[0] = h + std::uint64_t{kIndexSlotBytes} * s;
    st.slotBase = st.ixOffsets[0];
    st.ixCount = 1;
    slotFill_[s] = 0;
    slotsStaged_[s] = 0;
  }
  const std::uint64_t dataStart = h + std::uint64_t{kIndexSlotBytes} * count;
  const std::uint64_t overhead = 2 * std::uint64_t{kIndexSlotBytes} * count + dataStart;
  const std::uint64_t space = pieceBytes_ > overhead ? pieceBytes_ - overhead : 0;
  // An estimate of how many frames the first piece can hold. It only sizes the reserve for idx1,
  // which takes 16 bytes per chunk: 1000 frames of two streams need 32024 bytes, rounded up to
  // 32256.
  const std::uint64_t frames = space / (std::uint64_t{audioStreams} * audioSlotBytes + videoSlotBytes);
  idx1Reserve = RoundUp512(16 * std::uint64_t{count} * frames + 24);
  const std::uint64_t firstLimit = pieceBytes_ - kPieceHeaderBytes;
  // The first RIFF must stop early enough for idx1 to follow its frames within the piece size.
  riffLimit = firstLimit > idx1Reserve ? firstLimit - idx1Reserve : 0;
  pieceStart = 0;
  firstRiffEnd = 0;
  moviEnd = 0;
  legacy_.clear();
  xmpLeftOut_ = false;
  // The largest block built in videoBuffer decides its size: WriteHeaderArea copies the whole
  // header area into it, and FlushIndex builds a whole index slot there.
  bufferBytes_ = std::max<std::uint32_t>({videoSlotBytes, static_cast<std::uint32_t>(h), kIndexSlotBytes});
  // Room for two of the largest frames at least; an audio slot that grows
  // later flushes the stage early when it must.
  const auto stageBytes =
      static_cast<std::uint32_t>(RoundUp512(std::max<std::uint64_t>(kStageBytes, 2 * FrameBound(2))));
  videoBuffer = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(bufferBytes_));
  if (videoBuffer == nullptr || !staged_.Allocate(stageBytes, kStageBuffers)) {
    FreeBuffers();
    return -1;
  }
  staged_.Begin(out_, dataStart);
  // The header area and the index slots are on disk from the start, so that
  // the file is whole however the recording ends.
  std::int32_t r = WriteHeaderArea(dataStart, dataStart);
  for (std::uint32_t s = 0; s < count && r == 0; ++s) r = FlushIndex(static_cast<int>(s), 0);
  return r;
}

// A seek that lands elsewhere and a short write both count as failure, so callers need not handle
// partial blocks.
std::int32_t AVIFile::WriteAt(std::uint64_t position, const std::uint8_t* data, std::uint32_t count) {
  if (out_->Seek(static_cast<std::int64_t>(position), 0) != static_cast<std::int64_t>(position)) return -1;
  if (out_->Write(data, static_cast<std::int32_t>(count), nullptr) != static_cast<std::int32_t>(count))
    return -1;
  return 0;
}

// Applies to chunks from now on. Slots already staged or written keep their smaller size, which
// the indexes can take because they record a position for each run of chunks.
bool AVIFile::GrowAudioSlot(std::uint32_t size) {
  audioSlotBytes = static_cast<std::uint32_t>(RoundUp512(std::uint64_t{size} + 16));
  return true;
}

std::int32_t AVIFile::BeginFrame(std::uint32_t pictures) {
  if (out_ == nullptr || !staged_.Ready()) return -1;
  // The piece check comes before the room check, since closing a piece drains the stage and moves
  // the position at which the next chunk goes.
  const std::int32_t piece = CheckPiece(audioStreams * audioSlotBytes + pictures * videoSlotBytes);
  if (piece < 0) return piece;
  if (FrameBound(pictures) > staged_.Room()) return Send();
  return 0;
}

std::int32_t AVIFile::EndFrame() {
  staged_.EndFrame();
  // Out when another frame of this shape would not fit.
  if (FrameBound(2) > staged_.Room()) return Send();
  return 0;
}

// The address where the next chunk's payload will lie, behind its 8-byte header. A caller may put
// samples there and pass the same pointer to AddChunk, which then skips the copy. Anything that
// appends or sends in between makes the pointer stale.
std::uint8_t* AVIFile::AudioData() { return staged_.At(staged_.Used()) + 8; }

std::int32_t AVIFile::AddChunk(int stream, const std::uint8_t* data, std::uint32_t size,
                               std::uint32_t duration) {
  if (out_ == nullptr || !staged_.Ready() || stream < 0 || static_cast<std::uint32_t>(stream) > audioStreams)
    return -1;
  // Video slots do not grow: a picture larger than Init was told is refused, while an audio chunk
  // enlarges its slot.
  if (stream == 0 && std::uint64_t{size} + 16 > videoSlotBytes) return -1;
  if (stream != 0 && std::uint64_t{size} + 16 > audioSlotBytes) GrowAudioSlot(size);
  const std::uint32_t slot = stream == 0 ? videoSlotBytes : audioSlotBytes;
  if (slot + kIndexSlotBytes > staged_.Room()) {
    // Only a grown audio slot gets here: what is staged goes out first.
    std::vector<std::uint8_t> copy(data, data + size);
    // The data may lie in the stage itself, at AudioData(), and sending can change which memory
    // that is. The copy made beforehand keeps the samples until they can be put in the new place.
    const std::int32_t r = Send();
    if (r < 0) return r;
    if (slot + kIndexSlotBytes > staged_.Room()) return -1;
    std::memcpy(AudioData(), copy.data(), size);
    data = AudioData();
  }
  // Taken before Append moves the end: this is the file offset of the chunk's header, from which
  // both kinds of index are worked out.
  const std::uint64_t position = staged_.End();
  std::uint8_t* const at = staged_.Append(slot);
  if (data != at + 8) std::memcpy(at + 8, data, size);
  char tag[4];
  ChunkTag(tag, stream);
  std::memcpy(at, tag, 4);
  PutLE32(at + 4, size);
  // RIFF keeps chunks on even offsets.
  const std::uint32_t junkAt = 8 + size + (size & 1);
  if ((size & 1) != 0) at[8 + size] = 0;
  // Fills the slot exactly. For 144000 bytes in a slot of 144384 the junk header sits at 144008
  // and declares 368 bytes. An odd size still fits, because size + 16 is then odd and cannot equal
  // a slot that is a multiple of 512.
  PutLE32(PutTag(at + junkAt, "JUNK"), slot - junkAt - 8);
  std::memset(at + junkAt + 8, 0, slot - junkAt - 8);

  Pending entry{static_cast<std::uint8_t>(stream), size, duration, position, 0};
  // slotFill_ counts staged chunks as well as committed ones, so it runs ahead of the stream's
  // entryCount. The slot change has to be decided here, while the file layout is being laid down,
  // and not when the chunks are committed.
  if (++slotFill_[stream] >= slotEntries_) {
    // This chunk fills the stream's index slot: the next slot follows it.
    if (streams[stream].ixCount + slotsStaged_[stream] >= kMaxSlots) return -1;
    entry.nextSlot = staged_.End();
    std::uint8_t* const slotAt = staged_.Append(kIndexSlotBytes);
    BuildIndexSlot(slotAt, stream, 0);
    PutLE64(slotAt + 16, entry.nextSlot);  // an empty slot's base is itself
    slotFill_[stream] = 0;
    ++slotsStaged_[stream];
  }
  // The entry carries nextSlot along, so Commit moves to the new slot right after entering the
  // chunk that filled the old one.
  staged_.Add(entry);
  return 0;
}

std::int32_t AVIFile::WriteChunk(int stream, const std::uint8_t* data, std::uint32_t size,
                                 std::uint32_t duration) {
  // A lone audio chunk counts as a frame with no picture.
  std::int32_t r = BeginFrame(stream == 0 ? 1 : 0);
  if (r == 0) r = AddChunk(stream, data, size, duration);
  if (r < 0) {
    // Nothing of a chunk that could not be staged is kept.
    return r;
  }
  return EndFrame();
}

std::int32_t AVIFile::Settle(std::int32_t result) {
  if (result < 0) {
    // Only whole frames on disk are left; the slots each stream will fill
    // are those of its indexes.
    for (std::uint32_t s = 0; s <= audioStreams; ++s) {
      // Chunks that never reached the indexes must not count towards filling a slot, so the
      // counters fall back to what was committed.
      slotFill_[s] = streams[s].entryCount;
      slotsStaged_[s] = 0;
    }
  }
  return result;
}

std::int32_t AVIFile::Send() {
  return Settle(staged_.Flush([this](const Pending& entry) { Commit(entry); }));
}

// Used instead of Send where the code that follows writes elsewhere in the file or moves the
// stage, and so needs nothing left in flight.
std::int32_t AVIFile::Drain() {
  return Settle(staged_.Drain([this](const Pending& entry) { Commit(entry); }));
}

void AVIFile::Commit(const Pending& entry) {
  AddIndexEntry(entry.stream, entry.position, entry.size, entry.duration);
  // firstRiffEnd stays 0 while the first RIFF is open, and the legacy index covers that RIFF
  // alone. Its offsets count from the "movi" tag, 4 bytes before the end of the header area, and
  // lead to the chunk header, not to the data.
  if (firstRiffEnd == 0) {
    legacy_.push_back(
        {entry.stream, static_cast<std::uint32_t>(entry.position - (HeaderBytes() - 4)), entry.size});
  }
  if (entry.nextSlot != 0) {
    FlushIndex(entry.stream, entry.nextSlot);
    if (slotsStaged_[entry.stream] > 0) --slotsStaged_[entry.stream];
  }
}

std::int32_t AVIFile::CheckPiece(std::uint32_t frameBytes) {
  if (staged_.End() + frameBytes < riffLimit) return 0;
  // The piece's last chunks must be committed before FinishPiece, or they would be missing from
  // the legacy index.
  const std::int32_t drained = Drain();
  if (drained < 0) return drained;
  // Later pieces have no idx1, so its reserve is given back once. With pieces of 1000000 bytes and
  // a reserve of 32256, the first limit is 967232 and the next 999488 + 1000000 = 1999488,
  // provided the stage has not already passed 999488.
  if (firstRiffEnd == 0) riffLimit += idx1Reserve;
  riffLimit = std::max(riffLimit, staged_.End()) + pieceBytes_;
  return FinishPiece(false);
}

// Entries are kept as runs of equal size and even spacing, so a steady recording needs few of
// them. Chunks of one size at 0, 150000 and 300000 form one run with stride 150000 and count 3; a
// change of size or spacing opens a new run.
bool AVIFile::AddIndexEntry(int stream, std::uint64_t position, std::uint32_t size, std::uint32_t duration) {
  StreamRecord& st = streams[stream];
  if (st.entryCount == 0) {
    // Positions in the slot are held relative to its first chunk, whose own run therefore starts
    // at 0.
    st.firstOffset = static_cast<std::uint32_t>(position - st.slotBase);
    if (st.runCapacity == 0) {
      st.runs.resize(16);
      st.runCapacity = 16;
    }
    st.runs[0] = {size, 0, 0, 1};
    st.runCount = 1;
  } else {
    const auto r = static_cast<std::uint32_t>(position - st.slotBase - st.firstOffset);
    Run& last = st.runs[st.runCount - 1];
    // The second chunk of a run sets the stride, whatever the distance is; from the third on it
    // has to match.
    if (last.count == 1 && size == last.size) {
      last.stride = r - last.first;
      last.count = 2;
    } else if (r == last.first + last.stride * last.count && size == last.size) {
      ++last.count;
    } else {
      if (st.runCount == st.runCapacity) {
        st.runCapacity += 16;
        st.runs.resize(st.runCapacity);
      }
      st.runs[st.runCount++] = {size, 0, r, 1};
    }
  }
  st.ixDuration += duration;
  st.totalDuration += duration;
  ++st.entryCount;
  return st.entryCount >= slotEntries_;
}

// Passing 0 gives an empty slot. Any other value must be the stream's entryCount, because all of
// its runs are written out whatever the number says.
void AVIFile::BuildIndexSlot(std::uint8_t* out, int stream, std::uint32_t entries) const {
  const StreamRecord& st = streams[stream];
  std::uint8_t* p = out;
  std::memset(p, 0, kIndexSlotBytes);
  char tag[4] = {'i', 'x', '0', static_cast<char>('0' + stream)};
  p = PutTag(p, tag);
  p = PutLE32(p, 8 * entries + 24);
  p = PutLE16(p, 2);
  *p++ = 0;  // sub-type
  *p++ = 1;  // index of chunks
  p = PutLE32(p, entries);
  ChunkTag(tag, stream);
  p = PutTag(p, tag);
  p = PutLE64(p, st.slotBase + st.firstOffset);
  p = PutLE32(p, 0);
  if (entries != 0) {
    for (std::uint32_t i = 0; i < st.runCount; ++i) {
      const Run& run = st.runs[i];
      for (std::uint32_t k = 0; k < run.count; ++k) {
        // OpenDML offsets lead to the payload, hence 8 past the chunk header.
        p = PutLE32(p, run.first + run.stride * k + 8);
        p = PutLE32(p, run.size);
      }
    }
  }
  if (entries < kEntriesPerSlot) {
    p = PutTag(p, "JUNK");
    // Brings the slot to 32256 bytes: 100 entries take 832, the junk header 8 and its payload
    // 31416.
    PutLE32(p, 32248 - (8 * entries + 32));
  }
}

// With nextSlot 0 the current slot is rewritten in place and goes on filling, which lets Refresh
// call this repeatedly. Otherwise the slot is closed and the stream starts afresh at nextSlot,
// even if the write failed; the result still reports that failure.
std::int32_t AVIFile::FlushIndex(int stream, std::uint64_t nextSlot) {
  StreamRecord& st = streams[stream];
  BuildIndexSlot(videoBuffer, stream, st.entryCount);
  // PutSuperIndex reads this duration, so a slot has to be flushed before the header that lists it
  // is built.
  st.ixDurations[st.ixCount - 1] = st.ixDuration;
  const std::int32_t written = WriteAt(st.slotBase, videoBuffer, kIndexSlotBytes);
  if (nextSlot == 0) return written;
  if (st.ixCount >= kMaxSlots) return -1;
  st.ixOffsets[st.ixCount++] = nextSlot;
  st.slotBase = nextSlot;
  st.entryCount = 0;
  st.runCount = 0;
  st.ixDuration = 0;
  st.firstOffset = 0;
  return written;
}

// Places idx1 behind the last chunk and moves the stage past it. With 100 entries it uses 1608 of
// 2048 bytes and the junk declares 432. On failure the stage is not moved.
std::int32_t AVIFile::WriteLegacyIndex() {
  const std::uint64_t used = 8 + 16 * std::uint64_t{legacy_.size()};
  const std::uint64_t total = RoundUp512(used);
  std::vector<std::uint8_t> block(total, 0);
  std::uint8_t* p = PutTag(block.data(), "idx1");
  p = PutLE32(p, static_cast<std::uint32_t>(used - 8));
  for (const LegacyEntry& e : legacy_) {
    char tag[4];
    ChunkTag(tag, e.stream);
    p = PutTag(p, tag);
    p = PutLE32(p, kKeyFrame);
    p = PutLE32(p, e.offset);
    p = PutLE32(p, e.size);
  }
  // The index ends on a 512-byte unit; what is left over is a "JUNK" chunk
  // (always at least its 8-byte header, as the index itself is 8 modulo 16).
  p = PutTag(p, "JUNK");
  PutLE32(p, static_cast<std::uint32_t>(total - used - 8));
  const std::uint64_t at = staged_.End();
  // The index can be larger than videoBuffer, so it goes out in portions of at most bufferBytes_.
  for (std::uint64_t done = 0; done < total;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(bufferBytes_, total - done));
    std::memcpy(videoBuffer, block.data() + done, n);
    if (WriteAt(at + done, videoBuffer, n) < 0) return -1;
    done += n;
  }
  staged_.Begin(out_, at + total);
  return 0;
}

// Sizes exclude the 8 bytes of tag and length: RIFF counts from 8 and LIST, which starts at 12,
// from 20. A piece with no chunks yet, 512 bytes long, gets 504 and 492.
std::int32_t AVIFile::WritePieceHeader(std::uint64_t end) {
  std::uint8_t* p = videoBuffer;
  std::memset(p, 0, kPieceHeaderBytes);
  p = PutTag(p, "RIFF");
  p = PutLE32(p, static_cast<std::uint32_t>(end - pieceStart - 8));
  p = PutTag(p, "AVIX");
  p = PutTag(p, "LIST");
  p = PutLE32(p, static_cast<std::uint32_t>(end - pieceStart - 20));
  p = PutTag(p, "movi");
  p = PutTag(p, "JUNK");
  PutLE32(p, 480);
  return WriteAt(pieceStart, videoBuffer, kPieceHeaderBytes);
}

std::int32_t AVIFile::FinishPiece(bool final) {
  // Called with nothing staged or in flight.
  if (firstRiffEnd == 0) {
    // Kept apart from firstRiffEnd because the "movi" list ends before idx1 while the RIFF ends
    // after it. WriteHeaderArea needs both.
    moviEnd = staged_.End();
    std::int32_t r = WriteLegacyIndex();
    if (r < 0) {
      // No room left for the legacy index (the disk is full): what may have
      // reached the disk of it goes again. While recording this ends the
      // recording; at the close the first RIFF ends with its frames, which
      // the OpenDML indexes name.
      out_->SetSize(static_cast<std::int64_t>(moviEnd));
      staged_.Begin(out_, moviEnd);
      if (!final) return r;
      r = 0;
    }
    firstRiffEnd = staged_.End();
    legacy_.clear();
    legacy_.shrink_to_fit();
    if (!final) {
      // The next piece's header is on disk from the start, sized for itself.
      pieceStart = firstRiffEnd;
      staged_.Begin(out_, pieceStart + kPieceHeaderBytes);
      const std::int32_t header = WritePieceHeader(staged_.End());
      if (r == 0) r = header;
    }
    return r;
  }
  const std::uint64_t end = staged_.End();
  // The header written when the piece began covered just itself; it is replaced now that the end
  // is known.
  std::int32_t r = WritePieceHeader(end);
  if (!final) {
    pieceStart = end;
    staged_.Begin(out_, end + kPieceHeaderBytes);
    const std::int32_t header = WritePieceHeader(staged_.End());
    if (r == 0) r = header;
  }
  return r;
}

std::uint8_t* AVIFile::PutSuperIndex(std::uint8_t* p, int stream) {
  const StreamRecord& st = streams[stream];
  std::uint32_t listed = st.ixCount;
  if (listed > 0 && st.entryCount == 0) --listed;  // an empty last slot is not listed
  if (listed == 0) return p;
  p = PutTag(p, "indx");
  // The chunk takes 32 bytes and 16 for each slot listed, less its own 8-byte header: three slots
  // give 72.
  p = PutLE32(p, (listed + 2) * 16 - 8);
  p = PutLE16(p, 4);
  *p++ = 0;
  *p++ = 0;  // index of indexes
  p = PutLE32(p, listed);
  char tag[4];
  ChunkTag(tag, stream);
  p = PutTag(p, tag);
  std::memset(p, 0, 12);
  p += 12;
  for (std::uint32_t i = 0; i < listed; ++i) {
    const bool last = i + 1 == listed;
    // If the empty last slot was dropped, the one now last is a full slot and has slotEntries_
    // entries.
    const std::uint32_t entries = last && st.entryCount != 0 ? st.entryCount : slotEntries_;
    p = PutLE64(p, st.ixOffsets[i]);
    // The last slot is listed without its junk tail, earlier ones at their whole size.
    p = PutLE32(p, last ? 8 * entries + 32 : kIndexSlotBytes);
    p = PutLE32(p, st.ixDurations[i]);
  }
  return p;
}

std::uint8_t* AVIFile::PutStreamHeaderList(std::uint8_t* p, int stream) {
  std::uint8_t* list = p;
  p = PutTag(p, "LIST");
  p += 4;
  p = PutTag(p, "strl");
  const StreamRecord& st = streams[stream];
  if (stream == 0) {
    VideoFormat format;
    VideoTiming timing;
    GetVideoFormat(format, timing);
    std::uint32_t num = 0;
    std::uint32_t den = 0;
    AspectFraction(format.displayAspect, format.width, format.height, num, den);
    // The identifier "00__" marks chunks that carry sound and picture together, so the stream type
    // becomes "iavs".
    const bool interleaved = std::memcmp(chunkId_, "00__", 4) == 0;
    p = PutTag(p, "strh");
    p = PutLE32(p, 56);
    p = PutTag(p, interleaved ? "iavs" : "vids");
    p = PutTag(p, format.handler);
    p = PutLE32(p, 0);  // flags
    p = PutLE16(p, 0);  // priority
    p = PutLE16(p, 0);  // language
    p = PutLE32(p, 0);  // initial frames
    p = PutLE32(p, timing.rateDen);
    p = PutLE32(p, timing.rateNum);
    p = PutLE32(p, 0);  // start
    p = PutLE32(p, static_cast<std::uint32_t>(st.totalDuration));
    p = PutLE32(p, videoFrameBytes);
    p = PutLE32(p, 0);  // quality
    p = PutLE32(p, 0);  // sample size
    p = PutLE16(p, 0);
    p = PutLE16(p, 0);
    p = PutLE16(p, format.width);
    p = PutLE16(p, format.height);
    // The format is stored ahead of its tag and length, at the place where the payload will lie,
    // because its size is known only from the return value.
    const std::uint32_t own = GetStreamFormatData(p + 8);
    p = PutTag(p, "strf");
    if (own != 0) {
      p = PutLE32(p, own);
      p += own;
    } else {
      p = PutLE32(p, 40);
      p = PutLE32(p, 40);
      p = PutLE32(p, format.width);
      p = PutLE32(p, format.height);
      p = PutLE16(p, 1);
      p = PutLE16(p, 24);
      p = PutTag(p, format.handler);
      p = PutLE32(p, videoFrameBytes);
      // These two fields carry the pixel shape as a ratio. For 720x576 shown at 4:3 they are 2160
      // and 2304, which makes a pixel 16:15.
      p = PutLE32(p, den * format.width);
      p = PutLE32(p, format.height * num);
      p = PutLE32(p, 0);
      p = PutLE32(p, 0);
    }
    p = PutSuperIndex(p, 0);
    // Two fields are described only when both flag bits are set; otherwise the picture counts as
    // one field of full height.
    const std::uint32_t fields = ((format.fieldFlags & 4) != 0 && (format.fieldFlags & 8) != 0) ? 2 : 1;
    const std::uint32_t totalWidth = timing.totalWidth != 0 ? timing.totalWidth : format.width;
    const std::uint32_t totalLines = timing.totalLines != 0 ? timing.totalLines : format.height;
    // Centres the picture in the line: 720 of 864 samples leave 72 on the left.
    const std::uint32_t xOffset = totalWidth > format.width ? (totalWidth - format.width) / 2 : 0;
    p = PutTag(p, "vprp");
    p = PutLE32(p, 36 + 32 * fields);
    p = PutLE32(p, 0);  // format token
    p = PutLE32(p, 0);  // standard
    // Rounded to the nearest whole rate, so 30000/1001 gives 30; a zero denominator gives 0.
    p = PutLE32(p, timing.rateDen != 0 ? (timing.rateNum + timing.rateDen / 2) / timing.rateDen : 0);
    p = PutLE32(p, totalWidth);
    p = PutLE32(p, totalLines);
    p = PutLE32(p, num << 16 | den);
    p = PutLE32(p, format.width);
    p = PutLE32(p, format.height);
    p = PutLE32(p, fields);
    for (std::uint32_t f = 0; f < fields; ++f) {
      p = PutLE32(p, format.height / fields);
      p = PutLE32(p, format.width);
      p = PutLE32(p, format.height);
      p = PutLE32(p, format.width);
      p = PutLE32(p, xOffset);
      p = PutLE32(p, 0);
      p = PutLE32(p, xOffset);
      p = PutLE32(p, f == 0 ? timing.firstFieldLine : timing.secondFieldLine);
    }
  } else {
    std::uint8_t wave[18] = {};
    GetAudioFormat(stream, wave);
    p = PutTag(p, "strh");
    p = PutLE32(p, 56);
    p = PutTag(p, "auds");
    std::memset(p, 0, 16);  // handler, flags, priority, language, initial frames
    p += 16;
    p = PutLE32(p, 1);
    p = PutLE32(p, GetLE32(wave + 4));  // sample rate
    p = PutLE32(p, 0);
    // With a scale of 1 and the sample rate as the rate, the stream's length is in samples, so
    // audio durations passed to AddChunk must be too.
    p = PutLE32(p, static_cast<std::uint32_t>(st.totalDuration));
    p = PutLE32(p, audioMaxBytes);
    p = PutLE32(p, 0);
    p = PutLE32(p, 4);
    std::memset(p, 0, 8);
    p += 8;
    p = PutTag(p, "strf");
    p = PutLE32(p, 18);
    std::memcpy(p, wave, 18);
    p += 18;
    // Brings the 26 bytes of the format chunk to 36, a multiple of 4.
    p = PutTag(p, "JUNK");
    p = PutLE32(p, 2);
    *p++ = 0;
    *p++ = 0;
    p = PutSuperIndex(p, stream);
  }
  PutLE32(list + 4, static_cast<std::uint32_t>(p - list - 8));
  return p;
}

std::uint8_t* AVIFile::PutXmpChunk(std::uint8_t* p) {
  p = PutTag(p, "_PMX");
  p = PutLE32(p, kXmpChunkBytes);
  std::memset(p, ' ', kXmpChunkBytes);
  xmpLeftOut_ = false;
  std::size_t at = 0;
  std::size_t trailer = 0;
  // A packet without a trailer cannot be split into body and end, so it is treated like one that
  // does not fit.
  const bool fits = !xmpPacket.empty() && FindTrailer(xmpPacket, at, trailer);
  std::size_t body = at;
  if (fits && body + trailer > kXmpChunkBytes) {
    // The padding before the trailer is there for editing in place; it is
    // the part that may go when the packet is too large for the chunk.
    while (body > 0 && std::strchr(" \t\r\n", xmpPacket[body - 1]) != nullptr) --body;
  }
  if (fits && body + trailer <= kXmpChunkBytes) {
    std::memcpy(p, xmpPacket.data(), body);
    // The trailer goes to the very end of the chunk, and the blanks between it and the body become
    // the packet's padding.
    std::memcpy(p + kXmpChunkBytes - trailer, xmpPacket.data() + at, trailer);
  } else {
    if (!xmpPacket.empty()) xmpLeftOut_ = true;
    // Without metadata of its own the chunk still holds a packet, an empty
    // one, so that readers of the chunk find valid XMP there.
    std::memcpy(p, kEmptyXmpPacket, sizeof kEmptyXmpPacket - 1);
    std::memcpy(p + kXmpChunkBytes - (sizeof kEmptyXmpTrailer - 1), kEmptyXmpTrailer,
                sizeof kEmptyXmpTrailer - 1);
  }
  return p + kXmpChunkBytes;
}

// riffEnd is where the first RIFF ends and dataEnd where its "movi" list ends. The area has the
// same size each time, so it can be rewritten without moving a chunk.
std::int32_t AVIFile::WriteHeaderArea(std::uint64_t riffEnd, std::uint64_t dataEnd) {
  const std::uint64_t h = HeaderBytes();
  // Room for everything the header can hold, super indexes included, so that
  // building never overruns; whether it fits the header area is checked after.
  std::size_t room = 8192 + kXmpChunkBytes;
  for (std::uint32_t s = 0; s <= audioStreams; ++s) room += (streams[s].ixCount + 2) * 16;
  std::vector<std::uint8_t> area(std::max<std::size_t>(room, h), 0);
  std::uint8_t* const base = area.data();
  VideoFormat format;
  VideoTiming timing;
  GetVideoFormat(format, timing);
  std::uint32_t withData = 0;
  // Audio streams that have received nothing get no header and are left out of the stream count
  // and the rates.
  for (std::uint32_t s = 1; s <= audioStreams; ++s) withData += streams[s].totalDuration != 0 ? 1 : 0;

  std::uint8_t* p = PutTag(base, "RIFF");
  p = PutLE32(p, static_cast<std::uint32_t>(riffEnd - 8));
  p = PutTag(p, "AVI ");
  std::uint8_t* hdrl = p;
  p = PutTag(p, "LIST");
  p += 4;
  p = PutTag(p, "hdrl");
  p = PutTag(p, "avih");
  p = PutLE32(p, 56);
  const std::uint64_t num = timing.rateNum != 0 ? timing.rateNum : 1;
  // Microseconds per frame, cut to a whole number: 40000 at 25 fps, 33366 at 30000/1001.
  p = PutLE32(p, static_cast<std::uint32_t>(std::uint64_t{timing.rateDen} * 1000000 / num));
  p = PutLE32(p, static_cast<std::uint32_t>(
                     ((std::uint64_t{audioSlotBytes} * withData + videoSlotBytes) * timing.rateNum +
                      timing.rateDen / 2) /
                     std::max<std::uint32_t>(timing.rateDen, 1)));
  p = PutLE32(p, 512);
  p = PutLE32(p, 0x810);
  p = PutLE32(p, static_cast<std::uint32_t>(streams[0].totalDuration));
  p = PutLE32(p, 0);
  p = PutLE32(p, withData + 1);
  p = PutLE32(p, audioMaxBytes * withData + videoFrameBytes);
  p = PutLE32(p, format.width);
  p = PutLE32(p, format.height);
  std::memset(p, 0, 16);
  p += 16;
  p = PutStreamHeaderList(p, 0);
  for (std::uint32_t s = 1; s <= audioStreams; ++s)
    if (streams[s].totalDuration != 0) p = PutStreamHeaderList(p, static_cast<int>(s));

  std::uint32_t aspectNum = 0;
  std::uint32_t aspectDen = 0;
  AspectFraction(format.displayAspect, format.width, format.height, aspectNum, aspectDen);
  p = PutTag(p, "CvmA");
  p = PutLE32(p, 20);
  p = PutTag(p, "PARf");
  p = PutBE32(p, 20);
  p = PutBE32(p, 65536);
  // Pixel shape again, as height times aspect against width: 720x576 at 4:3 gives 768 to 720.
  p = PutBE32(p, aspectDen != 0 ? format.height * aspectNum / aspectDen : format.width);
  p = PutBE32(p, format.width);

  p = PutTag(p, "LIST");
  p = PutLE32(p, 260);
  p = PutTag(p, "odml");
  p = PutTag(p, "dmlh");
  p = PutLE32(p, 248);
  PutLE32(p, static_cast<std::uint32_t>(streams[0].totalDuration));
  p += 248;
  // The header list is closed here, so the XMP and extra chunks stand beside it, not inside it.
  PutLE32(hdrl + 4, static_cast<std::uint32_t>(p - hdrl - 8));

  p = PutXmpChunk(p);
  p += WriteExtraChunks(p);

  const auto used = static_cast<std::uint64_t>(p - base);
  // The area must still hold a junk header and the 12 bytes that open "movi". If it cannot,
  // nothing is written and the header on disk stays as it was.
  if (used + 8 > h - 12) return -1;
  p = PutTag(p, "JUNK");
  PutLE32(p, static_cast<std::uint32_t>(h - 12 - used - 8));
  std::uint8_t* movi = base + h - 12;
  std::memset(p + 4, 0, static_cast<std::size_t>(movi - (p + 4)));
  p = PutTag(movi, "LIST");
  // The list's length includes the "movi" tag itself, hence the 4.
  p = PutLE32(p, static_cast<std::uint32_t>(dataEnd - h + 4));
  PutTag(p, "movi");
  std::memcpy(videoBuffer, base, h);
  return WriteAt(0, videoBuffer, static_cast<std::uint32_t>(h));
}

std::int32_t AVIFile::Refresh() {
  if (out_ == nullptr || videoBuffer == nullptr) return -1;
  std::int32_t result = Drain();
  // The remaining steps run even after a failed drain, so that what did reach the disk is
  // described; the first error is the one returned.
  for (std::uint32_t s = 0; s <= audioStreams; ++s) {
    const std::int32_t r = FlushIndex(static_cast<int>(s), 0);
    if (result == 0) result = r;
  }
  const std::uint64_t end = staged_.End();
  if (firstRiffEnd != 0) {
    const std::int32_t r = WritePieceHeader(end);
    if (result == 0) result = r;
  }
  BeforeHeaderUpdate();
  // While the first RIFF is open it ends, for now, with the frames so far.
  const std::int32_t r =
      firstRiffEnd != 0 ? WriteHeaderArea(firstRiffEnd, moviEnd) : WriteHeaderArea(end, end);
  return result == 0 ? r : result;
}

std::int32_t AVIFile::Finish() {
  if (out_ == nullptr || videoBuffer == nullptr) return -1;
  // When this write fails the file ends after the last whole frame; what
  // follows rewrites blocks that are on disk already.
  std::int32_t result = Drain();
  for (std::uint32_t s = 0; s <= audioStreams; ++s) {
    const std::int32_t r = FlushIndex(static_cast<int>(s), 0);
    if (result == 0) result = r;
  }
  // Inside the first RIFF this writes idx1, so firstRiffEnd and moviEnd hold their final values
  // before the header is built from them.
  std::int32_t r = FinishPiece(true);
  if (result == 0) result = r;
  BeforeHeaderUpdate();
  r = WriteHeaderArea(firstRiffEnd, moviEnd);
  if (result == 0) result = r;
  // A write that failed part-way left bytes past the end.
  const auto end = static_cast<std::int64_t>(staged_.End());
  if (out_->GetSize() > end) out_->SetSize(end);
  FreeBuffers();
  // The file is let go without being closed here. Later calls to BeginFrame, AddChunk, Refresh or
  // Finish return -1 until the next Init.
  out_ = nullptr;
  return result;
}

}  // namespace qd::mediaio
