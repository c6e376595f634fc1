#pragma once

#include <bzlib.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/os/FileCabinet.h"

namespace qd::os {

// The compression engine of gzip and bzip2 files and of ZIP members: an
// archive cabinet whose entry holds deflate or bzip2 data (or stored bytes).
// Reads decode, writes encode; a file does one or the other, chosen by its
// mode. Backward seeks restart decoding from the start of the entry; memory
// mode (read only with bit 2) decodes everything at open and then reads and
// seeks freely.
class ZipCabinet : public FileCabinet {
 public:
  enum Type : std::uint32_t { kStored = 0, kGzip = 1, kDeflate = 2, kBzip2 = 3 };

  // Error states, as IsOpen reports them.
  static constexpr std::int32_t kFailed = -1;
  static constexpr std::int32_t kWrongDirection = -2;
  static constexpr std::int32_t kDamaged = -3;

  static constexpr std::uint32_t kBufferSize = 16384;
  // The largest decoded content memory mode keeps.
  static constexpr std::uint64_t kMaxMemorySize = 2147483647;

  // Reads a gzip member header (RFC 1952) byte by byte from `next` (which
  // returns -1 at the end): 0 when it is one we decode, -1 when it is not
  // gzip or ends early, kDamaged for another method or reserved flags.
  // `length` receives the bytes it took.
  static std::int32_t ParseGzipHeader(const std::function<int()>& next, std::uint32_t* length);

  std::int32_t Open() override;
  // Sets up the decoder for the entry's type once the entry is found.
  std::int32_t InitStream() override;
  // The gzip trailer: CRC-32 and length of the uncompressed data.
  std::int32_t Finish() override;

 protected:
  ZipCabinet(const char16_t* text, std::uint32_t mode, Type type);
  ~ZipCabinet() override;

  // The file operations.
  std::int32_t DecodedRead(void* buffer, std::int32_t count);
  std::int32_t EncodedWrite(const void* buffer, std::int32_t count);
  // Origin 0 start, 1 current; 2 (back from the end) only in memory mode.
  std::int64_t CompressedSeek(std::int64_t offset, std::int32_t origin);
  std::int64_t DecodedSize();
  std::uint32_t CompressedFlags();
  std::int32_t ErrorState() const { return opened_ ? error_ : (error_ != 0 ? error_ : kFailed); }
  File::Map* CreateMemoryMap();
  // Completes an encoded file: compressor flush, header rewrite, trailer.
  // Once only; the streams are ended afterwards.
  std::int32_t CloseEncoded();

  // Reads "level=" and "comp=" options from the inner part; with
  // `lastIsName` the text after the last "&" is a member name, not an option.
  void ReadOptions(const char16_t* inner, bool lastIsName);
  // The CRC-32 the decoded entry must have (ZIP members); checked at its end.
  void ExpectCrc(std::uint32_t crc) {
    expectedCrc_ = crc;
    checkCrc_ = true;
  }

  Type type_;
  std::int32_t level_ = 8;
  std::uint64_t dataCount_ = 0;
  std::uint32_t crc_ = 0;
  std::int32_t error_ = 0;
  bool ended_ = false;
  char direction_ = 0;
  // A bzip2 file may hold several streams one after the other; a ZIP
  // member's bzip2 data is one.
  bool multiStream_ = false;

 private:
  std::int32_t InitDecoder();
  std::int32_t InitEncoder();
  void EndStreams();
  std::int32_t CompressorFlush();
  // Decodes into `buffer`; the bytes produced (at most `count`).
  std::int32_t Inflate(unsigned char* buffer, std::int32_t count);
  std::int32_t Bunzip(unsigned char* buffer, std::int32_t count);
  // Makes at least `n` bytes of entry input available; false at its end.
  bool EnsureInput(std::uint32_t n);
  int NextInputByte();
  // After a gzip member or bzip2 stream: starts the next one when more
  // follows; false at the end of the data.
  bool StartNextGzipMember();
  bool StartNextBzip2Stream();
  std::int32_t Rewind();
  std::int32_t Skip(std::int64_t target);
  std::int32_t DecodeIntoMemory();
  std::int32_t WriteOutput(std::uint32_t bytes);

  z_stream zlib_{};
  bz_stream bzip_{};
  bool zlibInflating_ = false;
  bool zlibDeflating_ = false;
  bool bzipDecompressing_ = false;
  bool bzipCompressing_ = false;
  std::vector<unsigned char> input_;
  std::vector<unsigned char> output_;
  // Entry input not yet given to the decoder.
  unsigned char* inputNext_ = nullptr;
  std::uint32_t inputAvailable_ = 0;
  bool inputEnded_ = false;
  // Decoded bytes delivered so far (the read position).
  std::uint64_t outputPosition_ = 0;
  // Of the current gzip member: its uncompressed length modulo 2^32.
  std::uint32_t memberLength_ = 0;
  std::uint32_t expectedCrc_ = 0;
  bool checkCrc_ = false;
  bool closed_ = false;
  // Memory mode: the whole decoded content.
  bool memory_ = false;
  std::vector<unsigned char> content_;
  std::int64_t memoryPosition_ = 0;
};

}  // namespace qd::os
