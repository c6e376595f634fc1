#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ImporterFrame/AsyncFileFrameReader.h"
#include "WinCachedFile.h"

namespace avireader {

// The AVIFile error codes the reader answers.
enum AviError : std::int32_t {
  kAviOk = 0,
  kAviUnsupported = static_cast<std::int32_t>(0x80044065u),
  kAviBadFormat = static_cast<std::int32_t>(0x80044066u),
  kAviMemory = static_cast<std::int32_t>(0x80044067u),
  kAviInternal = static_cast<std::int32_t>(0x80044068u),
  kAviBadParam = static_cast<std::int32_t>(0x8004406Au),
  kAviFileRead = static_cast<std::int32_t>(0x8004406Du),
  kAviFileOpen = static_cast<std::int32_t>(0x8004406Fu),
  kAviCompressor = static_cast<std::int32_t>(0x80044070u),
  kAviBufferTooSmall = static_cast<std::int32_t>(0x80044074u),
};

// A four-character code as it lies in memory ("dvsd" -> 0x64737664).
constexpr std::uint32_t Code(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

// The main AVI header ("avih"), 56 bytes.
struct MainHeader {
  std::uint32_t microSecPerFrame = 0;
  std::uint32_t maxBytesPerSec = 0;
  std::uint32_t paddingGranularity = 0;
  std::uint32_t flags = 0;
  std::uint32_t totalFrames = 0;
  std::uint32_t initialFrames = 0;
  std::uint32_t streams = 0;
  std::uint32_t suggestedBufferSize = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t reserved[4] = {};
};
static_assert(sizeof(MainHeader) == 56);

// The first 64 bytes of a stream header ("strh").
struct StreamHeader {
  std::uint32_t type = 0;
  std::uint32_t handler = 0;
  std::uint32_t flags = 0;
  std::uint16_t priority = 0;
  std::uint16_t language = 0;
  std::uint32_t initialFrames = 0;
  std::uint32_t scale = 0;
  std::uint32_t rate = 0;
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t suggestedBufferSize = 0;
  std::int32_t quality = 0;
  std::uint32_t sampleSize = 0;
  std::int32_t rect[4] = {};  // left, top, right, bottom (16-bit pairs in a 56-byte header)
};
static_assert(sizeof(StreamHeader) == 64);

struct StreamRecord {
  StreamHeader header;
  std::vector<std::uint8_t> format;  // "strf"
  std::vector<std::uint8_t> extra;   // "strd"
  bool hasFormat = false;
  bool hasExtra = false;
};

inline constexpr std::uint32_t kKeyFrameFlag = 0x10;

struct ChunkIndexEntry {
  std::uint64_t offset = 0;  // of the chunk's data
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
};

struct ChunkIndex {
  std::uint32_t chunkId = 0;
  std::vector<ChunkIndexEntry> entries;
};

struct StreamStats {
  std::uint32_t entries = 0;
  std::uint32_t empty = 0;
  std::uint32_t keyFrames = 0;
  std::uint32_t deltaFrames = 0;
  std::uint64_t bytes = 0;
};

// A rational frame rate: `rate` frames in `scale` units.
struct FrameRate {
  std::uint32_t rate = 0;
  std::uint32_t scale = 0;
};

// Reads the RIFF layout of one AVI file: the main and stream headers, and the
// file's indexes (OpenDML super and standard indexes, the legacy "idx1", or a
// scan of "movi" when neither exists) as one flat chunk index for the chosen
// video stream and one for the chosen audio stream. Headers are parsed
// through the file's plain descriptor, frames and sound read through its
// blocks; not shared between threads.
class VfWFileReader {
 public:
  VfWFileReader() = default;
  VfWFileReader(const VfWFileReader&) = delete;
  VfWFileReader& operator=(const VfWFileReader&) = delete;
  ~VfWFileReader() { Close(); }

  // 0, 31 when the file cannot be opened, or the parser's error.
  std::int32_t Open(const std::string& path, bool writable);
  // The host's cache for the file's blocks, from the next Open on.
  void SetHostCache(const WinCachedFile::HostCache& host) { host_ = host; }
  // Parses the file behind `fd` (the descriptor stays the caller's).
  std::int32_t ParseHeaders(int fd);
  void Close();

  bool HasVideo() const { return videoStream_ >= 0; }
  bool HasAudio() const { return audioStream_ >= 0; }
  int VideoStreamNumber() const { return videoStream_; }
  int AudioStreamNumber() const { return audioStream_; }
  bool IsInterleavedDV() const;
  std::uint32_t GetAudioLength() const;
  FrameRate GetRateAndScale() const;
  FrameRate GetFrameRate() const;
  static FrameRate CleanFrameRate(std::uint32_t rate, std::uint32_t scale);
  const MainHeader& GetMainHeader() const { return main_; }
  std::size_t StreamCount() const { return streams_.size(); }
  const StreamRecord* GetStream(int n) const;
  const std::vector<std::uint8_t>* GetVideoFormat() const;
  const std::vector<std::uint8_t>* GetAudioFormat() const;
  void GetVideoRect(std::int32_t* width, std::int32_t* height) const;
  std::uint32_t VideoCompression() const;
  bool IsV210() const;
  const ChunkIndex& VideoIndex() const { return videoIndex_; }
  const ChunkIndex& AudioIndex() const { return audioIndex_; }
  bool DistinguishesKeyFrames() const { return keyFramesKnown_; }
  bool HoldsUnusableEntries() const { return unusableEntries_; }
  int GetFileHandle() const { return file_.GetPlainHandle(); }
  const WinCachedFile& File() const { return file_; }

  // The entry of frame `frame` (relative to the stream's start), clamped to
  // the index; size 0 with an empty index.
  void GetVideoChunk(std::int64_t frame, std::uint64_t* offset, std::uint32_t* size,
                     std::uint32_t* flags) const;
  // The nearest key frame at or before `*frame`.
  std::int32_t FindKeyFrame(std::int64_t* frame) const;
  // Frame `frame` as stored, an empty frame replaced by its key frame.
  std::int32_t ReadFrame(std::int64_t frame, std::vector<std::uint8_t>* bytes) const;
  // Reads `size` bytes at `offset`; false on success.
  bool ReadSpan(void* destination, std::uint64_t offset, std::size_t size) const;
  std::int32_t GetStreamStats(int stream, StreamStats* stats) const;

  std::uint32_t AudioBlockAlign() const;
  std::int32_t FindAudioChunk(std::int64_t sample, std::size_t* entry, std::int64_t* firstSample) const;
  // `count` sample frames from `first` into `buffer` (`*bytes` its size on
  // entry, the bytes needed on return); no buffer asks for the size.
  std::int32_t ReadAudioSamples(std::int64_t first, std::int64_t count, void* buffer,
                                std::size_t* bytes) const;

  // The background frame reader over the opened file, for the importer's
  // asynchronous media file: 0, or 22 when it cannot open the file. It
  // reads frames directly until SetCacheBufferSize gives it pages.
  std::int32_t StartAsyncReader(const std::u16string& path, const CvBasicSuite* suites,
                                std::int32_t instanceId);
  bool HasAsyncReader() const { return asyncReader_ != nullptr; }
  // Queues a read of frame `frame` as stored (an empty frame's key frame)
  // into a new CPix of `pixelFormat` at `width` x `height`: the background
  // reader's answer, 99 without one, or kAviFileRead for a chunk that lies
  // outside the file.
  std::int32_t QueueFrameRead(std::int64_t frame, std::uint32_t pixelFormat, std::int32_t width,
                              std::int32_t height, std::uint8_t flag, std::int32_t word,
                              std::int32_t aspectNumerator, std::int32_t aspectDenominator) const;
  // Where finished frames go (nothing without a background reader).
  void SetFrameReadCallback(Importer::AsyncFileFrameReader::FrameReadyFunc function, void* owner);
  // The background reader's page size, which must match the block size of
  // the cached file for the two to share pages in the host's cache.
  void SetCacheBufferSize(std::uint32_t bytes);

 private:
  struct Chunk {
    std::uint32_t id = 0;
    std::uint32_t size = 0;
    std::uint64_t data = 0;  // offset of the data
    std::uint32_t listType = 0;
    std::uint64_t End() const { return data + size + (size & 1); }
  };
  // Where frame `*frame`'s bytes lie, an empty frame's key frame put in
  // its place: kAviOk, or kAviFileRead for a chunk outside the file.
  std::int32_t LocateFrame(std::int64_t* frame, std::uint64_t* offset, std::uint32_t* size) const;
  bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size) const;
  bool ChunkAt(int fd, std::uint64_t at, std::uint64_t end, Chunk* chunk) const;
  std::int32_t ReadStreamChunk(int fd, const Chunk& chunk, int stream);
  std::int32_t ReadOpenDmlIndex(int fd, const Chunk& chunk, int stream);
  std::int32_t ReadLegacyIndex(int fd, std::uint64_t riffData, std::uint64_t riffEnd, const Chunk& movi);
  void IndexChunksPastTheLastPiece(int fd);

  // Frames and sound are read through its blocks.
  mutable WinCachedFile file_;
  std::uint64_t fileSize_ = 0;
  MainHeader main_;
  std::vector<StreamRecord> streams_;
  int videoStream_ = -1;
  int audioStream_ = -1;
  ChunkIndex videoIndex_;
  ChunkIndex audioIndex_;
  bool keyFramesKnown_ = false;
  bool unusableEntries_ = false;
  mutable std::size_t lastAudioEntry_ = 0;
  mutable std::int64_t lastAudioFirst_ = -1;
  std::shared_ptr<Importer::AsyncFileFrameReader> asyncReader_;
  WinCachedFile::HostCache host_;
};

}  // namespace avireader
