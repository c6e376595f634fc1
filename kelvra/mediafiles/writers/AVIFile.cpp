#include "mediafiles/writers/AVIFile.h"

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"
#include "framework/os/Memory.h"

namespace qd::mediaio {

using namespace base::bytes;

namespace {

constexpr std::uint32_t kKeyFrame = 0x10;
constexpr std::uint32_t kPieceHeaderBytes = 512;

std::uint64_t RoundUp512(std::uint64_t n) { return (n + 511) & ~std::uint64_t{511}; }

// Numerator and denominator of a display aspect.
void AspectFraction(float aspect, std::uint32_t width, std::uint32_t height, std::uint32_t& num,
                    std::uint32_t& den) {
  if (aspect == 1.7777778f) {
    num = 16, den = 9;
  } else if (aspect == 1.3333334f) {
    num = 4, den = 3;
  } else if (aspect == 1.0f) {
    num = 1, den = 1;
  } else if (aspect == 0.0f) {
    num = width, den = height;
  } else {
    num = static_cast<std::uint32_t>(100.0f * aspect), den = 100;
  }
}

// The XMP packet trailer: "<?xpacket end=" up to its closing "?>".
bool FindTrailer(const std::string& packet, std::size_t& at, std::size_t& length) {
  at = packet.rfind("<?xpacket end=");
  if (at == std::string::npos) return false;
  const std::size_t close = packet.find("?>", at);
  if (close == std::string::npos) return false;
  length = close + 2 - at;
  return true;
}

}  // namespace

AVIFile::AVIFile() = default;

AVIFile::~AVIFile() { FreeBuffers(); }

std::uint32_t AVIFile::GetStreamFormatData(std::uint8_t*) { return 0; }
std::uint32_t AVIFile::WriteExtraChunks(std::uint8_t*) { return 0; }

void AVIFile::FreeBuffers() {
  if (audioBuffer != nullptr) qd::os::VirtualRelease(audioBuffer);
  if (videoBuffer != nullptr) qd::os::VirtualRelease(videoBuffer);
  audioBuffer = nullptr;
  videoBuffer = nullptr;
}

void AVIFile::ChunkTag(char* out, int stream) const {
  if (stream == 0) {
    std::memcpy(out, chunkId_, 4);
  } else {
    std::memcpy(out, "00wb", 4);
  }
  out[1] = static_cast<char>('0' + stream);
}

std::int32_t AVIFile::Init(qd::os::File* out, int audio, std::uint32_t maxAudioBytes,
                           std::uint32_t frameBytes, const char* chunkId) {
  FreeBuffers();
  out_ = out;
  audioStreams = static_cast<std::uint32_t>(std::clamp(audio, 0, kMaxAudioStreams));
  audioMaxBytes = maxAudioBytes;
  videoFrameBytes = frameBytes;
  std::memcpy(chunkId_, chunkId, 4);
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
    st.ixOffsets[0] = h + std::uint64_t{kIndexSlotBytes} * s;
    st.slotBase = st.ixOffsets[0];
    st.ixCount = 1;
  }
  const std::uint64_t dataStart = h + std::uint64_t{kIndexSlotBytes} * count;
  const std::uint64_t overhead = 2 * std::uint64_t{kIndexSlotBytes} * count + dataStart;
  const std::uint64_t space = pieceBytes_ > overhead ? pieceBytes_ - overhead : 0;
  const std::uint64_t frames = space / (std::uint64_t{audioStreams} * audioSlotBytes + videoSlotBytes);
  idx1Reserve = RoundUp512(16 * std::uint64_t{count} * frames + 24);
  const std::uint64_t firstLimit = pieceBytes_ - kPieceHeaderBytes;
  riffLimit = firstLimit > idx1Reserve ? firstLimit - idx1Reserve : 0;
  pieceStart = 0;
  firstRiffEnd = 0;
  moviEnd = 0;
  legacy_.clear();
  xmpLeftOut_ = false;
  bufferBytes_ = std::max<std::uint32_t>({videoSlotBytes, static_cast<std::uint32_t>(h), kIndexSlotBytes});
  videoBuffer = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(bufferBytes_));
  if (audioSlotBytes != 0) audioBuffer = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(audioSlotBytes));
  if (videoBuffer == nullptr || (audioSlotBytes != 0 && audioBuffer == nullptr)) {
    FreeBuffers();
    return -1;
  }
  position_ = dataStart;
  if (out_->Seek(static_cast<std::int64_t>(position_), 0) != static_cast<std::int64_t>(position_)) return -1;
  return 0;
}

std::int32_t AVIFile::WriteAt(std::uint64_t position, const std::uint8_t* data, std::uint32_t count) {
  if (out_->Seek(static_cast<std::int64_t>(position), 0) != static_cast<std::int64_t>(position)) return -1;
  if (out_->Write(data, static_cast<std::int32_t>(count), nullptr) != static_cast<std::int32_t>(count))
    return -1;
  return 0;
}

std::int32_t AVIFile::Append(const std::uint8_t* data, std::uint32_t count) {
  const std::int32_t r = WriteAt(position_, data, count);
  if (r == 0) position_ += count;
  return r;
}

bool AVIFile::GrowAudioSlot(std::uint32_t size) {
  const auto bytes = static_cast<std::uint32_t>(RoundUp512(std::uint64_t{size} + 16));
  auto* grown = static_cast<std::uint8_t*>(qd::os::VirtualAllocate(bytes));
  if (grown == nullptr) return false;
  if (audioBuffer != nullptr) {
    std::memcpy(grown, audioBuffer, audioSlotBytes);
    qd::os::VirtualRelease(audioBuffer);
  }
  audioBuffer = grown;
  audioSlotBytes = bytes;
  return true;
}

std::int32_t AVIFile::WriteChunk(int stream, const std::uint8_t* data, std::uint32_t size,
                                 std::uint32_t duration) {
  if (out_ == nullptr || videoBuffer == nullptr || stream < 0 ||
      static_cast<std::uint32_t>(stream) > audioStreams)
    return -1;
  const std::int32_t piece = CheckPiece();
  if (piece < 0) return piece;
  if (stream == 0 && std::uint64_t{size} + 16 > videoSlotBytes) return -1;
  if (stream != 0 && std::uint64_t{size} + 16 > audioSlotBytes) {
    const bool inPlace = data == AudioData();
    if (!GrowAudioSlot(size)) return -1;
    if (inPlace) data = AudioData();
  }
  std::uint8_t* buffer = stream == 0 ? videoBuffer : audioBuffer;
  const std::uint32_t slot = stream == 0 ? videoSlotBytes : audioSlotBytes;
  if (data != buffer + 8) std::memcpy(buffer + 8, data, size);
  char tag[4];
  ChunkTag(tag, stream);
  std::memcpy(buffer, tag, 4);
  PutLE32(buffer + 4, size);
  // RIFF keeps chunks on even offsets.
  const std::uint32_t junkAt = 8 + size + (size & 1);
  if ((size & 1) != 0) buffer[8 + size] = 0;
  PutLE32(PutTag(buffer + junkAt, "JUNK"), slot - junkAt - 8);
  std::memset(buffer + junkAt + 8, 0, slot - junkAt - 8);

  const std::uint64_t at = position_;
  const bool full = AddIndexEntry(stream, at, size, duration);
  if (firstRiffEnd == 0) {
    legacy_.push_back(
        {static_cast<std::uint8_t>(stream), static_cast<std::uint32_t>(at - (HeaderBytes() - 4)), size});
  }
  const std::int32_t written = Append(buffer, slot);
  if (written < 0) return written;
  return full ? FlushIndex(stream, true) : 0;
}

std::int32_t AVIFile::CheckPiece() {
  const std::uint64_t next = position_ + std::uint64_t{audioStreams} * audioSlotBytes + videoSlotBytes;
  if (next < riffLimit) return 0;
  if (firstRiffEnd == 0) riffLimit += idx1Reserve;
  riffLimit = std::max(riffLimit, position_) + pieceBytes_;
  return FinishPiece(false);
}

bool AVIFile::AddIndexEntry(int stream, std::uint64_t position, std::uint32_t size, std::uint32_t duration) {
  StreamRecord& st = streams[stream];
  if (st.entryCount == 0) {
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

std::int32_t AVIFile::FlushIndex(int stream, bool commit) {
  StreamRecord& st = streams[stream];
  const std::uint64_t end = position_;
  std::uint8_t* p = videoBuffer;
  std::memset(p, 0, kIndexSlotBytes);
  char tag[4] = {'i', 'x', '0', static_cast<char>('0' + stream)};
  p = PutTag(p, tag);
  p = PutLE32(p, 8 * st.entryCount + 24);
  p = PutLE16(p, 2);
  *p++ = 0;  // sub-type
  *p++ = 1;  // index of chunks
  p = PutLE32(p, st.entryCount);
  ChunkTag(tag, stream);
  p = PutTag(p, tag);
  p = PutLE64(p, st.slotBase + st.firstOffset);
  p = PutLE32(p, 0);
  for (std::uint32_t i = 0; i < st.runCount; ++i) {
    const Run& run = st.runs[i];
    for (std::uint32_t k = 0; k < run.count; ++k) {
      p = PutLE32(p, run.first + run.stride * k + 8);
      p = PutLE32(p, run.size);
    }
  }
  if (st.entryCount < kEntriesPerSlot) {
    p = PutTag(p, "JUNK");
    PutLE32(p, 32248 - (8 * st.entryCount + 32));
  }
  st.ixDurations[st.ixCount - 1] = st.ixDuration;
  if (WriteAt(st.slotBase, videoBuffer, kIndexSlotBytes) < 0) return -1;
  if (!commit) return 0;
  if (st.ixCount >= kMaxSlots) return -1;
  st.ixOffsets[st.ixCount++] = end;
  st.slotBase = end;
  st.entryCount = 0;
  st.runCount = 0;
  st.ixDuration = 0;
  st.firstOffset = 0;
  position_ = end + kIndexSlotBytes;
  return 0;
}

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
  for (std::uint64_t done = 0; done < total;) {
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(bufferBytes_, total - done));
    std::memcpy(videoBuffer, block.data() + done, n);
    if (Append(videoBuffer, n) < 0) return -1;
    done += n;
  }
  return 0;
}

std::int32_t AVIFile::FinishPiece(bool final) {
  if (firstRiffEnd == 0) {
    moviEnd = position_;
    const std::int32_t r = WriteLegacyIndex();
    firstRiffEnd = position_;
    legacy_.clear();
    legacy_.shrink_to_fit();
    if (!final) {
      pieceStart = firstRiffEnd;
      position_ += kPieceHeaderBytes;
    }
    return r;
  }
  const std::uint64_t end = position_;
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
  const std::int32_t r = WriteAt(pieceStart, videoBuffer, kPieceHeaderBytes);
  if (!final) {
    pieceStart = end;
    position_ = end + kPieceHeaderBytes;
  }
  return r;
}

std::uint8_t* AVIFile::PutSuperIndex(std::uint8_t* p, int stream) {
  const StreamRecord& st = streams[stream];
  std::uint32_t listed = st.ixCount;
  if (listed > 0 && st.entryCount == 0) --listed;  // an empty last slot is not listed
  if (listed == 0) return p;
  p = PutTag(p, "indx");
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
    const std::uint32_t entries = last && st.entryCount != 0 ? st.entryCount : slotEntries_;
    p = PutLE64(p, st.ixOffsets[i]);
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
      p = PutLE32(p, den * format.width);
      p = PutLE32(p, format.height * num);
      p = PutLE32(p, 0);
      p = PutLE32(p, 0);
    }
    p = PutSuperIndex(p, 0);
    const std::uint32_t fields = ((format.fieldFlags & 4) != 0 && (format.fieldFlags & 8) != 0) ? 2 : 1;
    const std::uint32_t totalWidth = timing.totalWidth != 0 ? timing.totalWidth : format.width;
    const std::uint32_t totalLines = timing.totalLines != 0 ? timing.totalLines : format.height;
    const std::uint32_t xOffset = totalWidth > format.width ? (totalWidth - format.width) / 2 : 0;
    p = PutTag(p, "vprp");
    p = PutLE32(p, 36 + 32 * fields);
    p = PutLE32(p, 0);  // format token
    p = PutLE32(p, 0);  // standard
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
  if (!xmpPacket.empty()) {
    std::size_t at = 0;
    std::size_t trailer = 0;
    if (FindTrailer(xmpPacket, at, trailer)) {
      // The padding before the trailer is there for editing in place; it is
      // the part that may go when the packet is too large for the chunk.
      std::size_t body = at;
      if (body + trailer > kXmpChunkBytes) {
        while (body > 0 && std::strchr(" \t\r\n", xmpPacket[body - 1]) != nullptr) --body;
      }
      if (body + trailer <= kXmpChunkBytes) {
        std::memcpy(p, xmpPacket.data(), body);
        std::memcpy(p + kXmpChunkBytes - trailer, xmpPacket.data() + at, trailer);
      } else {
        xmpLeftOut_ = true;
      }
    } else {
      xmpLeftOut_ = true;
    }
  }
  return p + kXmpChunkBytes;
}

std::int32_t AVIFile::WriteHeaderArea() {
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
  for (std::uint32_t s = 1; s <= audioStreams; ++s) withData += streams[s].totalDuration != 0 ? 1 : 0;

  std::uint8_t* p = PutTag(base, "RIFF");
  p = PutLE32(p, static_cast<std::uint32_t>(firstRiffEnd - 8));
  p = PutTag(p, "AVI ");
  std::uint8_t* hdrl = p;
  p = PutTag(p, "LIST");
  p += 4;
  p = PutTag(p, "hdrl");
  p = PutTag(p, "avih");
  p = PutLE32(p, 56);
  const std::uint64_t num = timing.rateNum != 0 ? timing.rateNum : 1;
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
  p = PutBE32(p, aspectDen != 0 ? format.height * aspectNum / aspectDen : format.width);
  p = PutBE32(p, format.width);

  p = PutTag(p, "LIST");
  p = PutLE32(p, 260);
  p = PutTag(p, "odml");
  p = PutTag(p, "dmlh");
  p = PutLE32(p, 248);
  PutLE32(p, static_cast<std::uint32_t>(streams[0].totalDuration));
  p += 248;
  PutLE32(hdrl + 4, static_cast<std::uint32_t>(p - hdrl - 8));

  p = PutXmpChunk(p);
  p += WriteExtraChunks(p);

  const auto used = static_cast<std::uint64_t>(p - base);
  if (used + 8 > h - 12) return -1;
  p = PutTag(p, "JUNK");
  PutLE32(p, static_cast<std::uint32_t>(h - 12 - used - 8));
  std::uint8_t* movi = base + h - 12;
  std::memset(p + 4, 0, static_cast<std::size_t>(movi - (p + 4)));
  p = PutTag(movi, "LIST");
  p = PutLE32(p, static_cast<std::uint32_t>(moviEnd - h + 4));
  PutTag(p, "movi");
  std::memcpy(videoBuffer, base, h);
  return WriteAt(0, videoBuffer, static_cast<std::uint32_t>(h));
}

std::int32_t AVIFile::Finish() {
  std::int32_t result = 0;
  if (out_ == nullptr || videoBuffer == nullptr) return -1;
  for (std::uint32_t s = 0; s <= audioStreams; ++s) {
    const std::int32_t r = FlushIndex(static_cast<int>(s), false);
    if (result == 0) result = r;
  }
  std::int32_t r = FinishPiece(true);
  if (result == 0) result = r;
  r = WriteHeaderArea();
  if (result == 0) result = r;
  FreeBuffers();
  out_ = nullptr;
  return result;
}

}  // namespace qd::mediaio
