#include "mediafiles/writers/RecordedTake.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/ByteOrder.h"
#include "mediafiles/mpeg/FrameRateTable.h"
#include "yulmediatypes/FrameRate.h"

namespace qd::mediaio {

namespace {

using base::bytes::GetBE32;
using base::bytes::GetBE64;
using base::bytes::GetLE32;
using Bytes = std::vector<std::uint8_t>;

// The AVI header area of eight sound streams fits well within this.
constexpr std::size_t kAviHeaderBytes = 1u << 20;
// A movie resource larger than this is no recording of ours.
constexpr std::uint64_t kLargestMovie = 256u << 20;
// The transport stream is read at its start (for the sequence header and
// the first time stamps) and its end (for the last ones).
constexpr std::size_t kStreamEndBytes = 4u << 20;
constexpr std::size_t kPacket = 188;

class File {
 public:
  explicit File(const std::string& path) : in_(std::filesystem::path(path), std::ios::binary) {
    std::error_code error;
    size_ = std::filesystem::file_size(std::filesystem::path(path), error);
    if (error) size_ = 0;
  }
  bool IsOpen() const { return static_cast<bool>(in_); }
  std::uint64_t Size() const { return size_; }
  // Up to `count` bytes from `offset`; fewer at the end of the file.
  Bytes Read(std::uint64_t offset, std::uint64_t count) {
    if (offset >= size_) return {};
    Bytes bytes(static_cast<std::size_t>(std::min(count, size_ - offset)));
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in_.gcount(), 0)));
    return bytes;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

bool TagIs(const std::uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

std::int64_t TicksPerFrame(std::int64_t num, std::int64_t den) {
  if (num <= 0 || den <= 0) return 0;
  return yulmediatypes::FrameRate(num, den).GetTicksPerFrame();
}

// ---- AVI ----

struct AviHeader {
  std::uint32_t scale = 0, rate = 0;
  bool video = false;
};

// Walks the chunks of [at, end) of the header list, into the stream lists,
// for the video stream's rate.
void WalkAviList(const Bytes& b, std::size_t at, std::size_t end, AviHeader& header) {
  while (at + 8 <= end) {
    const std::uint32_t size = GetLE32(&b[at + 4]);
    const std::size_t data = at + 8;
    if (size > end - data) return;
    if (TagIs(&b[at], "LIST") && size >= 4) {
      WalkAviList(b, data + 4, data + size, header);
    } else if (TagIs(&b[at], "strh") && size >= 36 && !header.video &&
               (TagIs(&b[data], "vids") || TagIs(&b[data], "iavs"))) {
      header.video = true;
      header.scale = GetLE32(&b[data + 20]);
      header.rate = GetLE32(&b[data + 24]);
    }
    at = data + size + (size & 1);
  }
}

// A chunk of the first stream, the video ("00db", "00dc", "00__"); the
// indexes ("ix00") are not.
bool IsVideoChunk(const std::uint8_t* id) { return id[0] == '0' && id[1] == '0' && id[2] != 'w'; }

// The video chunks that lie whole in the "movi" list of [at, end), and in the
// "rec " lists in it.
std::int64_t CountVideoChunks(File& file, std::uint64_t at, std::uint64_t end) {
  std::int64_t count = 0;
  while (at + 8 <= end) {
    const Bytes head = file.Read(at, 12);
    if (head.size() < 8) break;
    const std::uint64_t size = GetLE32(&head[4]);
    // A chunk that does not lie whole in the file, or no chunk at all (the
    // unwritten end of a killed recording), ends the count.
    if (at + 8 + size > end ||
        !std::all_of(head.begin(), head.begin() + 4, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }))
      break;
    if (TagIs(head.data(), "LIST") && head.size() == 12 && TagIs(&head[8], "rec "))
      count += CountVideoChunks(file, at + 12, at + 8 + size);
    else if (IsVideoChunk(head.data()))
      ++count;
    at += 8 + size + (size & 1);
  }
  return count;
}

// The pictures a player reads in file order: the video chunks of the "movi"
// list of every RIFF ("AVI ", then the OpenDML pieces "AVIX"), and those that
// follow the last list in the file.
std::int64_t CountAviPictures(File& file) {
  std::int64_t pictures = 0;
  std::uint64_t riff = 0;
  while (riff + 12 <= file.Size()) {
    const Bytes head = file.Read(riff, 12);
    if (head.size() < 12 || !TagIs(head.data(), "RIFF") ||
        (!TagIs(&head[8], "AVI ") && !TagIs(&head[8], "AVIX")))
      break;
    const std::uint64_t riffEnd = std::min(file.Size(), riff + 8 + GetLE32(&head[4]));
    for (std::uint64_t at = riff + 12; at + 12 <= riffEnd;) {
      const Bytes chunk = file.Read(at, 12);
      if (chunk.size() < 12) break;
      const std::uint64_t size = GetLE32(&chunk[4]);
      if (TagIs(chunk.data(), "LIST") && TagIs(&chunk[8], "movi")) {
        // A killed writer's last list ends, by its size, at its last
        // refresh; the whole frames it wrote after that follow in the file,
        // and a player reads them.
        const Bytes next = file.Read(riffEnd + (riffEnd & 1), 4);
        const bool last = at + 8 + size >= riffEnd && !(next.size() == 4 && TagIs(next.data(), "RIFF"));
        pictures += CountVideoChunks(file, at + 12, last ? file.Size() : std::min(riffEnd, at + 8 + size));
      }
      at += 8 + size + (size & 1);
    }
    riff += 8 + GetLE32(&head[4]);
    riff += riff & 1;
  }
  return pictures;
}

bool MeasureAvi(File& file, const Bytes& b, RecordedTake& take) {
  if (b.size() < 12 || !TagIs(&b[0], "RIFF") || !TagIs(&b[8], "AVI ")) return false;
  AviHeader header;
  std::size_t at = 12;
  // The header list comes first; "movi" and the rest are not needed.
  while (at + 12 <= b.size()) {
    const std::uint32_t size = GetLE32(&b[at + 4]);
    if (TagIs(&b[at], "LIST") && TagIs(&b[at + 8], "hdrl")) {
      WalkAviList(b, at + 12, std::min<std::size_t>(b.size(), at + 8 + std::size_t{size}), header);
      break;
    }
    at += 8 + std::size_t{size} + (size & 1);
  }
  if (!header.video) return false;
  take.pictures = CountAviPictures(file);
  take.ticksPerFrame = TicksPerFrame(header.rate, header.scale);
  return take.pictures > 0 && take.ticksPerFrame > 0;
}

// ---- QuickTime ----

// The atom `type` among the children in [at, end), as (data start, data
// end); false when there is none.
bool FindAtom(const Bytes& b, std::size_t at, std::size_t end, const char* type, std::size_t& data,
              std::size_t& dataEnd) {
  while (at + 8 <= end) {
    std::uint64_t size = GetBE32(&b[at]);
    std::size_t header = 8;
    if (size == 1) {
      if (at + 16 > end) return false;
      size = GetBE64(&b[at + 8]);
      header = 16;
    } else if (size == 0) {
      size = end - at;
    }
    if (size < header || size > end - at) return false;
    if (TagIs(&b[at + 4], type)) {
      data = at + header;
      dataEnd = at + static_cast<std::size_t>(size);
      return true;
    }
    at += static_cast<std::size_t>(size);
  }
  return false;
}

bool MeasureMovieResource(const Bytes& b, RecordedTake& take) {
  std::size_t at = 0;
  while (at < b.size()) {
    std::size_t trak = 0, trakEnd = 0;
    if (!FindAtom(b, at, b.size(), "trak", trak, trakEnd)) return false;
    at = trakEnd;
    std::size_t mdia, mdiaEnd, hdlr, hdlrEnd, mdhd, mdhdEnd, minf, minfEnd, stbl, stblEnd, stts, sttsEnd;
    if (!FindAtom(b, trak, trakEnd, "mdia", mdia, mdiaEnd)) continue;
    if (!FindAtom(b, mdia, mdiaEnd, "hdlr", hdlr, hdlrEnd) || hdlrEnd - hdlr < 12 ||
        !TagIs(&b[hdlr + 8], "vide"))
      continue;
    if (!FindAtom(b, mdia, mdiaEnd, "mdhd", mdhd, mdhdEnd) || mdhdEnd - mdhd < 24) continue;
    const std::uint32_t timescale =
        b[mdhd] == 1 ? (mdhdEnd - mdhd >= 32 ? GetBE32(&b[mdhd + 20]) : 0) : GetBE32(&b[mdhd + 12]);
    if (!FindAtom(b, mdia, mdiaEnd, "minf", minf, minfEnd) ||
        !FindAtom(b, minf, minfEnd, "stbl", stbl, stblEnd) ||
        !FindAtom(b, stbl, stblEnd, "stts", stts, sttsEnd) || sttsEnd - stts < 8)
      continue;
    const std::uint32_t entries = GetBE32(&b[stts + 4]);
    if (entries == 0 || (sttsEnd - stts - 8) / 8 < entries) continue;
    std::int64_t pictures = 0;
    for (std::uint32_t i = 0; i < entries; ++i) pictures += GetBE32(&b[stts + 8 + 8 * std::size_t{i}]);
    take.pictures = pictures;
    take.ticksPerFrame = TicksPerFrame(timescale, GetBE32(&b[stts + 12]));
    return take.pictures > 0 && take.ticksPerFrame > 0;
  }
  return false;
}

// A movie starts with one of QuickTime's own top-level atoms.
bool StartsMovie(const Bytes& b) {
  static constexpr const char* kTopLevel[] = {"ftyp", "wide", "mdat", "moov", "free", "skip", "pnot"};
  return b.size() >= 8 && std::any_of(std::begin(kTopLevel), std::end(kTopLevel),
                                      [&](const char* tag) { return TagIs(&b[4], tag); });
}

bool MeasureMovie(File& file, RecordedTake& take) {
  std::uint64_t at = 0;
  while (at + 8 <= file.Size()) {
    const Bytes head = file.Read(at, 16);
    if (head.size() < 8) return false;
    std::uint64_t size = GetBE32(head.data());
    std::uint64_t header = 8;
    if (size == 1) {
      if (head.size() < 16) return false;
      size = GetBE64(&head[8]);
      header = 16;
    } else if (size == 0) {
      size = file.Size() - at;
    }
    if (size < header) return false;
    if (TagIs(&head[4], "moov")) {
      if (size - header > kLargestMovie) return false;
      const Bytes moov = file.Read(at + header, size - header);
      return moov.size() == size - header && MeasureMovieResource(moov, take);
    }
    at += size;
  }
  return false;
}

// ---- transport streams ----

struct StreamScan {
  int videoPid = -1;
  int rateCode = 0;
  int width = 0;
  std::int64_t firstPts = -1, lastPts = -1;
  std::vector<std::int64_t> headStamps;
};

// The PTS of a PES header at `p` (its first byte the 00 00 01 prefix), or -1.
std::int64_t PesTimeStamp(const std::uint8_t* p, std::size_t size) {
  if (size < 14 || p[0] != 0 || p[1] != 0 || p[2] != 1 || (p[6] & 0xC0) != 0x80 || (p[7] & 0x80) == 0)
    return -1;
  const std::uint8_t* t = p + 9;
  return (static_cast<std::int64_t>(t[0] & 0x0E) << 29) | (static_cast<std::int64_t>(t[1]) << 22) |
         (static_cast<std::int64_t>(t[2] & 0xFE) << 14) | (static_cast<std::int64_t>(t[3]) << 7) |
         (t[4] >> 1);
}

// The first byte of a packet run of `bytes` from `from` on (three sync
// bytes in a row); the size of `bytes` when there is none.
std::size_t FirstPacket(const Bytes& bytes, std::size_t from = 0) {
  for (std::size_t i = from; i + 2 * kPacket < bytes.size(); ++i)
    if (bytes[i] == 0x47 && bytes[i + kPacket] == 0x47 && bytes[i + 2 * kPacket] == 0x47) return i;
  return bytes.size();
}

// Reads the video packets of `bytes`: the video stream (the first one whose
// PES carries a video stream id), its sequence header and its time stamps.
void ScanPackets(const Bytes& bytes, StreamScan& scan, bool takeFirst) {
  for (std::size_t at = FirstPacket(bytes); at + kPacket <= bytes.size(); at += kPacket) {
    const std::uint8_t* p = &bytes[at];
    if (p[0] != 0x47) {
      // Lost sync (a damaged or cut run): look for it again.
      const std::size_t next = FirstPacket(bytes, at + 1);
      if (next >= bytes.size()) return;
      at = next - kPacket;
      continue;
    }
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    const bool start = (p[1] & 0x40) != 0;
    const int control = (p[3] >> 4) & 3;
    if ((control & 1) == 0) continue;
    std::size_t payload = 4;
    if (control == 3) payload += 1 + std::size_t{p[4]};
    if (payload >= kPacket) continue;
    const std::uint8_t* data = p + payload;
    const std::size_t size = kPacket - payload;
    if (scan.videoPid < 0) {
      if (!start || size < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1 || (data[3] & 0xF0) != 0xE0)
        continue;
      scan.videoPid = pid;
    }
    if (pid != scan.videoPid) continue;
    if (start) {
      const std::int64_t pts = PesTimeStamp(data, size);
      if (pts >= 0) {
        if (takeFirst && (scan.firstPts < 0 || pts < scan.firstPts)) scan.firstPts = pts;
        if (takeFirst) scan.headStamps.push_back(pts);
        if (!takeFirst && (scan.lastPts < 0 || pts > scan.lastPts)) scan.lastPts = pts;
      }
    }
    if (scan.rateCode == 0) {
      for (std::size_t i = 0; i + 8 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB3) {
          scan.width = (data[i + 4] << 4) | (data[i + 5] >> 4);
          scan.rateCode = data[i + 7] & 0x0F;
          break;
        }
      }
    }
  }
}

bool MeasureStream(File& file, RecordedTake& take) {
  const Bytes head = file.Read(0, kStreamEndBytes);
  if (FirstPacket(head) >= head.size()) return false;
  StreamScan scan;
  ScanPackets(head, scan, true);
  if (scan.videoPid < 0 || scan.firstPts < 0) return false;
  const std::uint64_t tailAt = file.Size() > kStreamEndBytes ? file.Size() - kStreamEndBytes : 0;
  ScanPackets(tailAt == 0 ? head : file.Read(tailAt, kStreamEndBytes), scan, false);
  const int code = qd::mpeg::HDVRecordedRateCode(scan.rateCode, scan.width);
  const qd::mpeg::FrameRateEntry* rate = qd::mpeg::FindFrameRate(code);
  // Pictures follow each other at the smallest step between time stamps
  // (a 720-line stream sent at 50 pictures a second and recorded at 25
  // counts each picture it sends).
  std::int64_t step = 0;
  std::sort(scan.headStamps.begin(), scan.headStamps.end());
  for (std::size_t i = 1; i < scan.headStamps.size(); ++i) {
    const std::int64_t gap = scan.headStamps[i] - scan.headStamps[i - 1];
    if (gap > 0 && (step == 0 || gap < step)) step = gap;
  }
  if (step == 0) step = qd::mpeg::FrameDuration90k(code);
  if (rate == nullptr || step <= 0 || scan.lastPts < scan.firstPts) return false;
  // Time stamps run on in presentation order, so the earliest and the latest
  // span every picture between them.
  const std::int64_t span = scan.lastPts - scan.firstPts;
  take.pictures = (span + step / 2) / step + 1;
  take.ticksPerFrame = TicksPerFrame(rate->numerator, rate->denominator);
  return take.ticksPerFrame > 0;
}

}  // namespace

bool RecordedTake::Measure(const std::string& path, RecordedTake& take) {
  take = RecordedTake();
  File file(path);
  if (!file.IsOpen() || file.Size() < 12) return false;
  const Bytes start = file.Read(0, std::min<std::uint64_t>(file.Size(), kAviHeaderBytes));
  bool measured = false;
  if (start.size() >= 12 && TagIs(&start[0], "RIFF"))
    measured = MeasureAvi(file, start, take);
  else if (StartsMovie(start))
    measured = MeasureMovie(file, take);
  else
    measured = MeasureStream(file, take);
  if (!measured) take = RecordedTake();
  return measured;
}

}  // namespace qd::mediaio
