/*
 * Decodes and encodes deflate, gzip and bzip2 data, or passes stored bytes through, on top of
 * FileCabinet's raw entry access. When reading, raw bytes go into input_, and Inflate or Bunzip
 * decode them into the caller's buffer; when writing, compressed bytes collect in output_ and go
 * out as it fills. An error sticks in error_ until a rewind or a new Open clears it. An encoded
 * file is complete only after CloseEncoded, which flushes the compressor before the entry is
 * finished.
 */
#include "framework/os/ZipCabinet.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/os/ZipMemMap.h"

namespace qd::os {

namespace {

constexpr unsigned char kGzipMagic0 = 0x1F;
constexpr unsigned char kGzipMagic1 = 0x8B;

// Writes the lowest byte first whatever the machine's byte order, as the gzip trailer needs:
// 0x12345678 becomes 78 56 34 12.
void PutLE32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Only A to Z in the text are folded, so prefix must be lower case. at must not exceed
// text.size(), or the unsigned subtraction wraps.
bool StartsWith(const std::u16string& text, std::size_t at, const char16_t* prefix) {
  const std::size_t n = std::char_traits<char16_t>::length(prefix);
  if (text.size() - at < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char16_t c = text[at + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

ZipCabinet::ZipCabinet(const char16_t* text, std::uint32_t mode, Type type)
    : FileCabinet(text, mode), type_(type) {}

// Only frees library state; data still inside a compressor is dropped, so an encoded file has to
// go through CloseEncoded first.
ZipCabinet::~ZipCabinet() { EndStreams(); }

// Goes strictly in order, because each optional field begins where the one before it ends. Bytes
// stay consumed on failure too, and length then tells how many.
std::int32_t ZipCabinet::ParseGzipHeader(const std::function<int()>& next, std::uint32_t* length) {
  std::uint32_t taken = 0;
  auto byte = [&]() {
    const int b = next();
    if (b >= 0) ++taken;
    return b;
  };
  auto done = [&](std::int32_t result) {
    if (length != nullptr) *length = taken;
    return result;
  };
  if (byte() != kGzipMagic0 || byte() != kGzipMagic1) return done(-1);
  const int method = byte();
  const int flags = byte();
  if (method < 0 || flags < 0) return done(-1);
  // Method 8 is deflate. The top three flag bits are reserved, and a set one could announce a
  // field this parser cannot skip.
  if (method != 8 || (flags & 0xE0) != 0) return done(kDamaged);
  for (int i = 0; i < 6; ++i) {
    if (byte() < 0) return done(-1);
  }
  if (flags & 0x04) {  // FEXTRA
    const int lo = byte();
    const int hi = byte();
    if (lo < 0 || hi < 0) return done(-1);
    // The length is little-endian: bytes 05 01 give 5 + 256 = 261 bytes to skip.
    for (int n = lo | (hi << 8); n > 0; --n) {
      if (byte() < 0) return done(-1);
    }
  }
  for (int field : {0x08, 0x10}) {  // FNAME, FCOMMENT
    if ((flags & field) == 0) continue;
    for (;;) {
      const int b = byte();
      if (b < 0) return done(-1);
      if (b == 0) break;
    }
  }
  if (flags & 0x02) {  // FHCRC
    if (byte() < 0 || byte() < 0) return done(-1);
  }
  return done(0);
}

// With lastIsName, level=9&comp=zip&a.txt is read only up to the second '&'. A text without '&' is
// then all name, so end is 0 and no option is read.
void ZipCabinet::ReadOptions(const char16_t* inner, bool lastIsName) {
  const std::u16string text = inner != nullptr ? inner : u"";
  std::size_t end = text.size();
  if (lastIsName) {
    const std::size_t amp = text.rfind(u'&');
    end = amp == std::u16string::npos ? 0 : amp;
  }
  std::size_t at = 0;
  while (at < end) {
    std::size_t stop = text.find(u'&', at);
    if (stop == std::u16string::npos || stop > end) stop = end;
    if (StartsWith(text, at, u"level=")) {
      std::int32_t level = 0;
      for (std::size_t i = at + 6; i < stop && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // The cap keeps a long digit string from overflowing: the largest intermediate value is
        // 1000 * 10 + 9.
        level = std::min(level * 10 + (text[i] - u'0'), 1000);
      }
      level_ = level;
    } else if (StartsWith(text, at, u"comp=")) {
      const std::u16string value = text.substr(at + 5, stop - at - 5);
      if (StartsWith(value, 0, u"none") && value.size() == 4) type_ = kStored;
      if (StartsWith(value, 0, u"zip") && value.size() == 3) type_ = kDeflate;
      if (StartsWith(value, 0, u"bzip2") && value.size() == 5) type_ = kBzip2;
    }
    at = stop + 1;
  }
}

std::int32_t ZipCabinet::Open() {
  dataCount_ = 0;
  error_ = 0;
  ended_ = false;
  crc_ = crc32(0, nullptr, 0);
  const bool reading = (openMode_ & kOpenReadOnly) != 0;
  if (reading) {
    // Set before FileCabinet::Open, since InitStream tests direction_ and InitDecoder points
    // inputNext_ into this buffer.
    direction_ = 'r';
    input_.assign(kBufferSize, 0);
  }
  std::int32_t r = FileCabinet::Open();
  if (r < 0) {
    if (error_ == 0) error_ = r == kDamaged ? kDamaged : kFailed;
    return r;
  }
  // Stored output needs no encoder and leaves direction_ alone, which is why EncodedWrite handles
  // it before testing the direction.
  if (!reading && type_ != kStored) {
    direction_ = 'w';
    if (InitEncoder() < 0) {
      error_ = kFailed;
      opened_ = false;
      return -1;
    }
  }
  if (reading && (openMode_ & kOpenOverlapped) != 0) {
    r = DecodeIntoMemory();
    if (r < 0) return r;
  }
  return 0;
}

std::int32_t ZipCabinet::InitStream() {
  if (direction_ != 'r') return 0;
  return InitDecoder();
}

// Also serves Rewind, so it discards buffered input and restarts the read position at 0. The
// caller must have placed the entry at its first compressed byte.
std::int32_t ZipCabinet::InitDecoder() {
  inputNext_ = input_.data();
  inputAvailable_ = 0;
  inputEnded_ = false;
  outputPosition_ = 0;
  memberLength_ = 0;
  if (type_ == kGzip || type_ == kDeflate) {
    if (zlibInflating_) return inflateReset(&zlib_) == Z_OK ? 0 : -1;
    zlib_ = z_stream{};
    // Negative window bits select raw deflate with a 32 KB window: this class handles the gzip
    // header and trailer itself, and ZIP members have neither.
    if (inflateInit2(&zlib_, -15) != Z_OK) return -1;
    zlibInflating_ = true;
  } else if (type_ == kBzip2) {
    if (bzipDecompressing_) {
      BZ2_bzDecompressEnd(&bzip_);
      bzipDecompressing_ = false;
    }
    bzip_ = bz_stream{};
    if (BZ2_bzDecompressInit(&bzip_, 0, 0) != BZ_OK) return -1;
    bzipDecompressing_ = true;
  }
  return 0;
}

std::int32_t ZipCabinet::InitEncoder() {
  output_.assign(kBufferSize, 0);
  if (type_ == kBzip2) {
    bzip_ = bz_stream{};
    // bzip2 takes block sizes 1 to 9, so level 12 becomes 9. The deflate branch does not clamp:
    // zlib refuses 12, and Open then fails.
    const int blocks = std::clamp(level_, 1, 9);
    if (BZ2_bzCompressInit(&bzip_, blocks, 0, 30) != BZ_OK) return -1;
    bzipCompressing_ = true;
    bzip_.next_out = reinterpret_cast<char*>(output_.data());
    bzip_.avail_out = kBufferSize;
  } else {
    zlib_ = z_stream{};
    if (deflateInit2(&zlib_, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return -1;
    zlibDeflating_ = true;
    zlib_.next_out = output_.data();
    zlib_.avail_out = kBufferSize;
  }
  return 0;
}

// The flags tell which streams are live, so a second call, such as the destructor's after
// CloseEncoded, does nothing.
void ZipCabinet::EndStreams() {
  if (zlibInflating_) inflateEnd(&zlib_);
  if (zlibDeflating_) deflateEnd(&zlib_);
  if (bzipDecompressing_) BZ2_bzDecompressEnd(&bzip_);
  if (bzipCompressing_) BZ2_bzCompressEnd(&bzip_);
  zlibInflating_ = zlibDeflating_ = bzipDecompressing_ = bzipCompressing_ = false;
}

// ------------------------------------------------------------------ input

bool ZipCabinet::EnsureInput(std::uint32_t n) {
  if (inputAvailable_ >= n) return true;
  if (input_.size() < kBufferSize) input_.assign(kBufferSize, 0);
  // Unread bytes move to the front: with 1 byte left and n = 2, it lands at index 0 and up to
  // 16383 more follow. n may not exceed kBufferSize.
  if (inputAvailable_ > 0 && inputNext_ != input_.data()) {
    std::memmove(input_.data(), inputNext_, inputAvailable_);
  }
  inputNext_ = input_.data();
  // RawRead may deliver less than asked for. A failed read ends the input like its real end; a
  // decoder still in mid-stream then reports damage.
  while (inputAvailable_ < n && !inputEnded_) {
    const std::int32_t got =
        RawRead(input_.data() + inputAvailable_, static_cast<std::int32_t>(kBufferSize - inputAvailable_));
    if (got <= 0) {
      inputEnded_ = true;
      break;
    }
    inputAvailable_ += static_cast<std::uint32_t>(got);
  }
  return inputAvailable_ >= n;
}

int ZipCabinet::NextInputByte() {
  if (!EnsureInput(1)) return -1;
  --inputAvailable_;
  return *inputNext_++;
}

bool ZipCabinet::StartNextGzipMember() {
  if (!EnsureInput(2) || inputNext_[0] != kGzipMagic0 || inputNext_[1] != kGzipMagic1) {
    // Like gzip, bytes after the last member that do not begin another one
    // are ignored.
    return false;
  }
  std::uint32_t length = 0;
  const std::int32_t r = ParseGzipHeader([this] { return NextInputByte(); }, &length);
  if (r < 0) {
    error_ = kDamaged;
    return false;
  }
  // The reset leaves next_out and avail_out alone, so the new member continues in the buffer
  // Inflate is filling. CRC and length restart because each member has its own trailer.
  inflateReset(&zlib_);
  crc_ = crc32(0, nullptr, 0);
  memberLength_ = 0;
  return true;
}

bool ZipCabinet::StartNextBzip2Stream() {
  if (!multiStream_ || !EnsureInput(3) || std::memcmp(inputNext_, "BZh", 3) != 0) return false;
  // The output in progress carries over into the next stream.
  char* nextOut = bzip_.next_out;
  const unsigned availableOut = bzip_.avail_out;
  BZ2_bzDecompressEnd(&bzip_);
  bzip_ = bz_stream{};
  bzip_.next_out = nextOut;
  bzip_.avail_out = availableOut;
  if (BZ2_bzDecompressInit(&bzip_, 0, 0) != BZ_OK) {
    bzipDecompressing_ = false;
    error_ = kFailed;
    return false;
  }
  return true;
}

// --------------------------------------------------------------- decoding

std::int32_t ZipCabinet::Inflate(unsigned char* buffer, std::int32_t count) {
  zlib_.next_out = buffer;
  zlib_.avail_out = static_cast<uInt>(count);
  // Marks the first output byte not yet in the CRC. If a member ends after 30 of 100 bytes, those
  // 30 are checked against its trailer and the rest count for the next member.
  unsigned char* crcFrom = buffer;
  auto settleCrc = [&] {
    const auto n = static_cast<uInt>(zlib_.next_out - crcFrom);
    crc_ = crc32(crc_, crcFrom, n);
    memberLength_ += n;
    crcFrom = zlib_.next_out;
  };
  while (zlib_.avail_out > 0) {
    if (inputAvailable_ == 0 && !inputEnded_) EnsureInput(1);
    zlib_.next_in = inputNext_;
    zlib_.avail_in = inputAvailable_;
    const uInt before = zlib_.avail_out;
    const int ret = inflate(&zlib_, Z_NO_FLUSH);
    inputNext_ = zlib_.next_in;
    inputAvailable_ = zlib_.avail_in;
    if (ret == Z_STREAM_END) {
      settleCrc();
      if (type_ == kGzip) {
        unsigned char trailer[8];
        bool complete = true;
        for (unsigned char& b : trailer) {
          const int v = NextInputByte();
          if (v < 0) complete = false;
          // At the end of input v is -1 and is stored as 255; complete keeps such a trailer from
          // being accepted.
          b = static_cast<unsigned char>(v);
        }
        const std::uint32_t storedCrc =
            trailer[0] | trailer[1] << 8 | trailer[2] << 16 | static_cast<std::uint32_t>(trailer[3]) << 24;
        const std::uint32_t storedLength =
            trailer[4] | trailer[5] << 8 | trailer[6] << 16 | static_cast<std::uint32_t>(trailer[7]) << 24;
        if (!complete || storedCrc != crc_ || storedLength != memberLength_) {
          error_ = kDamaged;
        } else if (StartNextGzipMember()) {
          continue;
        }
      } else if (checkCrc_ && crc_ != expectedCrc_) {
        error_ = kDamaged;
      }
      ended_ = true;
      break;
    }
    // Z_BUF_ERROR only means that inflate made no progress; the next round brings input, or the
    // test below ends the loop.
    if (ret != Z_OK && ret != Z_BUF_ERROR) {
      error_ = kDamaged;
      break;
    }
    // Output is compared as well, because inflate can still hand out decoded bytes after its input
    // has run out.
    if (inputEnded_ && inputAvailable_ == 0 && zlib_.avail_out == before) {
      // The data ends before its deflate stream does.
      error_ = kDamaged;
      break;
    }
  }
  settleCrc();
  return static_cast<std::int32_t>(zlib_.next_out - buffer);
}

// Works like Inflate, except that libbzip2 reads the stream's header and trailer itself, so
// nothing is parsed here between streams.
std::int32_t ZipCabinet::Bunzip(unsigned char* buffer, std::int32_t count) {
  bzip_.next_out = reinterpret_cast<char*>(buffer);
  bzip_.avail_out = static_cast<unsigned>(count);
  unsigned char* crcFrom = buffer;
  // bzip2 checks its own blocks; only a ZIP member's CRC-32 is worked out.
  auto settleCrc = [&] {
    auto* at = reinterpret_cast<unsigned char*>(bzip_.next_out);
    if (checkCrc_) crc_ = crc32(crc_, crcFrom, static_cast<uInt>(at - crcFrom));
    crcFrom = at;
  };
  while (bzip_.avail_out > 0) {
    if (!bzipDecompressing_) break;
    if (inputAvailable_ == 0 && !inputEnded_) EnsureInput(1);
    bzip_.next_in = reinterpret_cast<char*>(inputNext_);
    bzip_.avail_in = inputAvailable_;
    const unsigned before = bzip_.avail_out;
    const int ret = BZ2_bzDecompress(&bzip_);
    inputNext_ = reinterpret_cast<unsigned char*>(bzip_.next_in);
    inputAvailable_ = bzip_.avail_in;
    if (ret == BZ_STREAM_END) {
      if (StartNextBzip2Stream()) continue;
      settleCrc();
      if (checkCrc_ && crc_ != expectedCrc_) error_ = kDamaged;
      ended_ = true;
      break;
    }
    if (ret != BZ_OK) {
      error_ = kDamaged;
      break;
    }
    // BZ2_bzDecompress returns BZ_OK when starved of input, so data cut short shows itself only by
    // the lack of progress.
    if (inputEnded_ && inputAvailable_ == 0 && bzip_.avail_out == before) {
      error_ = kDamaged;
      break;
    }
  }
  settleCrc();
  return static_cast<std::int32_t>(reinterpret_cast<unsigned char*>(bzip_.next_out) - buffer);
}

std::int32_t ZipCabinet::DecodedRead(void* buffer, std::int32_t count) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  if (memory_) {
    if (memoryPosition_ < 0) return -1;
    const std::int64_t rest = static_cast<std::int64_t>(content_.size()) - memoryPosition_;
    // With 100 bytes of content, position 90 and count 50 give 10 bytes. At position 120 rest is
    // -20, which the clamp turns into 0.
    const auto n = static_cast<std::int32_t>(std::clamp<std::int64_t>(rest, 0, count));
    if (n > 0) std::memcpy(buffer, content_.data() + memoryPosition_, static_cast<std::size_t>(n));
    memoryPosition_ += n;
    return n;
  }
  if (type_ == kStored && checkCrc_) {
    // Stored ZIP members are checked as far as they have been read straight
    // through from their start; outputPosition_ is how far that is.
    const bool fromStart = outputPosition_ == static_cast<std::uint64_t>(position_);
    // fromStart is worked out before this call, which advances position_. After a jump ahead, the
    // CRC stands still until reading resumes at outputPosition_.
    const std::int32_t n = RawRead(buffer, count);
    if (n > 0 && fromStart) {
      crc_ = crc32(crc_, static_cast<const Bytef*>(buffer), static_cast<uInt>(n));
      outputPosition_ += static_cast<std::uint64_t>(n);
      if (position_ == entrySize_ && crc_ != expectedCrc_) error_ = kDamaged;
    }
    return error_ != 0 && n <= 0 ? -1 : n;
  }
  if (type_ == kStored) return RawRead(buffer, count);
  if (direction_ != 'r') return kWrongDirection;
  // Errors are tested before the end: a bad trailer sets both error_ and ended_, and returning 0
  // would pass the file off as complete.
  if (error_ == kFailed || error_ == kDamaged) return -1;
  if (ended_ || count == 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  const std::int32_t n = type_ == kBzip2 ? Bunzip(out, count) : Inflate(out, count);
  outputPosition_ += static_cast<std::uint64_t>(n);
  // A damaged stream still hands over what it decoded; the next read fails.
  if (n == 0 && error_ != 0) return -1;
  return n;
}

// Relies on memory_ still being false while it loops, since DecodedRead would otherwise serve
// content_ instead of decoding.
std::int32_t ZipCabinet::DecodeIntoMemory() {
  std::vector<unsigned char> content;
  std::size_t used = 0;
  for (;;) {
    if (content.size() - used < kBufferSize) {
      if (content.size() >= kMaxMemorySize) {
        error_ = kFailed;  // too large to hold in memory
        return -1;
      }
      // Starts at 65536 bytes and doubles when fewer than 16384 are free: once more than 49152 are
      // used, it grows to 131072. The cap keeps sizes within std::int32_t.
      const std::size_t grown = std::min<std::size_t>(std::max<std::size_t>(content.size() * 2, 1 << 16),
                                                      static_cast<std::size_t>(kMaxMemorySize));
      content.resize(grown);
    }
    const auto room = static_cast<std::int32_t>(std::min<std::size_t>(content.size() - used, 1 << 30));
    const std::int32_t n = DecodedRead(content.data() + used, room);
    // A failed read (a stored member cut short) leaves the content damaged.
    if (n < 0 && error_ == 0) error_ = kDamaged;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  // Content decoded before any damage is kept and memory_ is switched on all the same; the error
  // goes back to Open as the result.
  content.resize(used);
  content.shrink_to_fit();
  content_ = std::move(content);
  dataCount_ = used;
  memory_ = true;
  memoryPosition_ = 0;
  return error_ != 0 ? error_ : 0;
}

// --------------------------------------------------------------- encoding

std::int32_t ZipCabinet::WriteOutput(std::uint32_t bytes) {
  if (bytes == 0) return 0;
  const std::int32_t written = RawWrite(output_.data(), static_cast<std::int32_t>(bytes));
  // A short write counts as failure, because a gap in the compressed data would spoil what follows
  // it.
  if (written != static_cast<std::int32_t>(bytes)) {
    error_ = kFailed;
    return -1;
  }
  return 0;
}

std::int32_t ZipCabinet::EncodedWrite(const void* buffer, std::int32_t count) {
  if (count < 0 || (buffer == nullptr && count > 0)) return -1;
  const auto* in = static_cast<const unsigned char*>(buffer);
  if (type_ == kStored) {
    const std::int32_t written = RawWrite(buffer, count);
    if (written > 0) {
      crc_ = crc32(crc_, in, static_cast<uInt>(written));
      dataCount_ += static_cast<std::uint64_t>(written);
    }
    return written;
  }
  if (direction_ != 'w') return kWrongDirection;
  if (error_ != 0 || closed_) return -1;
  std::uint32_t consumed = 0;
  if (type_ == kBzip2) {
    bzip_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    bzip_.avail_in = static_cast<unsigned>(count);
    while (bzip_.avail_in > 0) {
      if (bzip_.avail_out == 0) {
        if (WriteOutput(kBufferSize) < 0) break;
        bzip_.next_out = reinterpret_cast<char*>(output_.data());
        bzip_.avail_out = kBufferSize;
      }
      if (BZ2_bzCompress(&bzip_, BZ_RUN) != BZ_RUN_OK) {
        error_ = kFailed;
        break;
      }
    }
    consumed = static_cast<std::uint32_t>(count) - bzip_.avail_in;
  } else {
    zlib_.next_in = const_cast<unsigned char*>(in);
    zlib_.avail_in = static_cast<uInt>(count);
    while (zlib_.avail_in > 0) {
      if (zlib_.avail_out == 0) {
        if (WriteOutput(kBufferSize) < 0) break;
        zlib_.next_out = output_.data();
        zlib_.avail_out = kBufferSize;
      }
      if (deflate(&zlib_, Z_NO_FLUSH) != Z_OK) {
        error_ = kFailed;
        break;
      }
    }
    consumed = static_cast<std::uint32_t>(count) - zlib_.avail_in;
  }
  // Only input the compressor took may enter the CRC and the count: if a write fails with 40 of
  // 100 bytes left, 60 are returned and the next call fails.
  crc_ = crc32(crc_, in, consumed);
  dataCount_ += consumed;
  if (consumed == 0 && error_ != 0) return -1;
  return static_cast<std::int32_t>(consumed);
}

std::int32_t ZipCabinet::CompressorFlush() {
  if (direction_ != 'w') return kWrongDirection;
  if (type_ == kStored) return 0;
  std::int32_t result = 0;
  if (type_ == kBzip2) {
    for (;;) {
      const int ret = BZ2_bzCompress(&bzip_, BZ_FINISH);
      if (ret != BZ_FINISH_OK && ret != BZ_STREAM_END) {
        result = error_ = kFailed;
        break;
      }
      const std::uint32_t ready = kBufferSize - bzip_.avail_out;
      if (ret == BZ_STREAM_END || bzip_.avail_out == 0) {
        if (WriteOutput(ready) < 0) {
          result = kFailed;
          break;
        }
        bzip_.next_out = reinterpret_cast<char*>(output_.data());
        bzip_.avail_out = kBufferSize;
      }
      if (ret == BZ_STREAM_END) break;
    }
  } else {
    zlib_.next_in = nullptr;
    zlib_.avail_in = 0;
    for (;;) {
      const int ret = deflate(&zlib_, Z_FINISH);
      // Z_BUF_ERROR is expected when earlier writes left the output buffer full: the block below
      // empties it, and the next round can go on.
      if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR) {
        result = error_ = kFailed;
        break;
      }
      // With 16000 bytes free, 384 are ready. A partly filled buffer is written only at the end of
      // the stream.
      const std::uint32_t ready = kBufferSize - zlib_.avail_out;
      if (ret == Z_STREAM_END || zlib_.avail_out == 0) {
        if (WriteOutput(ready) < 0) {
          result = kFailed;
          break;
        }
        zlib_.next_out = output_.data();
        zlib_.avail_out = kBufferSize;
      }
      if (ret == Z_STREAM_END) break;
    }
  }
  if (container_ != nullptr) container_->Flush();
  return result;
}

std::int32_t ZipCabinet::CloseEncoded() {
  if (closed_ || !opened_ || !Creating()) return 0;
  closed_ = true;
  std::int32_t result = 0;
  if (type_ != kStored) result = CompressorFlush();
  // Comes after the flush, because the trailer has to follow the last compressed byte. It runs
  // even when the flush failed, but the first failure is the one returned.
  const std::int32_t finished = FinishEntry();
  if (result == 0) result = finished;
  EndStreams();
  return result;
}

std::int32_t ZipCabinet::Finish() {
  if (type_ != kGzip) return 0;
  unsigned char trailer[8];
  PutLE32(trailer, crc_);
  // The cast keeps the length modulo 2^32, as gzip records it: 4294967301 bytes are written as 5.
  PutLE32(trailer + 4, static_cast<std::uint32_t>(dataCount_));
  return container_->Write(trailer, 8, nullptr) == 8 ? 0 : -1;
}

// ---------------------------------------------------------------- seeking

std::int32_t ZipCabinet::Rewind() {
  // Clearing the error lets a damaged file be read again. No gzip header is parsed here, so offset
  // 0 of the entry has to be the first deflate byte.
  error_ = 0;
  ended_ = false;
  crc_ = crc32(0, nullptr, 0);
  if (StoredSeek(0, 0) != 0) return -1;
  return InitDecoder();
}

// Decodes and discards, with output_ as scratch space. From 1000 to 40000 the steps are 16384,
// 16384 and 6232 bytes. Fails when the data ends before target.
std::int32_t ZipCabinet::Skip(std::int64_t target) {
  if (output_.size() < kBufferSize) output_.assign(kBufferSize, 0);
  while (static_cast<std::int64_t>(outputPosition_) < target) {
    const auto step = static_cast<std::int32_t>(
        std::min<std::int64_t>(target - static_cast<std::int64_t>(outputPosition_), kBufferSize));
    if (DecodedRead(output_.data(), step) <= 0) return -1;
  }
  return 0;
}

std::int64_t ZipCabinet::CompressedSeek(std::int64_t offset, std::int32_t origin) {
  if (memory_) {
    const auto size = static_cast<std::int64_t>(content_.size());
    // With 100 bytes, origin 2 and offset 10 lead to 90. A negative result is stored too, and
    // DecodedRead fails while it stands.
    memoryPosition_ = origin == 1 ? memoryPosition_ + offset : origin == 2 ? size - offset : offset;
    return memoryPosition_;
  }
  if (type_ == kStored) return StoredSeek(offset, origin);
  if (origin == 2 || error_ == kFailed) return -1;
  if (direction_ == 'r') {
    const std::int64_t target = origin == 1 ? static_cast<std::int64_t>(outputPosition_) + offset : offset;
    if (target < 0) return -1;
    // Decoders cannot step back, so going from 5000 to 2000 restarts and decodes 2000 bytes. After
    // damage even a forward seek restarts.
    if (target < static_cast<std::int64_t>(outputPosition_) || error_ == kDamaged) {
      if (Rewind() < 0) return -1;
    }
    if (Skip(target) < 0) return -1;
    return static_cast<std::int64_t>(outputPosition_);
  }
  if (direction_ != 'w') return -1;
  // Writing only moves forward, and the gap is encoded as zeros: at 300 bytes, an absolute seek to
  // 1000 adds 700, which enter the CRC and the length.
  const std::int64_t distance = origin == 1 ? offset : offset - static_cast<std::int64_t>(dataCount_);
  if (distance < 0) return -1;
  static const unsigned char kZeros[kBufferSize] = {};
  for (std::int64_t left = distance; left > 0;) {
    const auto step = static_cast<std::int32_t>(std::min<std::int64_t>(left, kBufferSize));
    const std::int32_t n = EncodedWrite(kZeros, step);
    if (n <= 0) return -1;
    left -= n;
  }
  return static_cast<std::int64_t>(dataCount_);
}

std::int64_t ZipCabinet::DecodedSize() {
  if (memory_) return static_cast<std::int64_t>(content_.size());
  if (type_ == kStored) return entrySize_;
  return static_cast<std::int64_t>(dataCount_);
}

std::uint32_t ZipCabinet::CompressedFlags() {
  std::uint32_t flags = CabinetFlags();
  if (type_ != kStored) flags |= kFileCompressed;
  // bzip2 data does not record its uncompressed length, so the size is known only once memory mode
  // has decoded it.
  if (type_ == kBzip2 && !memory_) flags &= ~static_cast<std::uint32_t>(kFileSizeKnown);
  return flags;
}

File::Map* ZipCabinet::CreateMemoryMap() {
  if (memory_) return new ZipMemMap(content_.data(), content_.size());
  if (type_ == kStored) return CreateSubMap();
  return nullptr;
}

}  // namespace qd::os
