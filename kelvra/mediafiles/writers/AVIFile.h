#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/os/File.h"
#include "mediafiles/writers/StagedOutput.h"

namespace qd::mediaio {

// The RIFF builder behind the DV in AVI writers: fixed-size chunk slots, the
// OpenDML standard and super indexes, the legacy "idx1" index and the RIFF
// pieces past the first. The file is written without system buffering, so
// every write is a whole number of 512-byte units at a 512-aligned position
// from page-aligned memory.
//
// A recording must survive a full disk and a crash. So every area that is
// filled in later (the header area, the index slots, the piece headers) is
// written when it is laid out, and closing only rewrites blocks that are on
// disk already. Frames are gathered in a staging buffer and go out in large
// writes; a frame is entered in the indexes only once it is on disk, so a
// failed write leaves indexes that name whole frames only. Refresh brings the
// header area and the indexes on disk up to the frames written so far: a file
// whose writer was killed plays up to the last refresh.
class AVIFile {
 public:
  struct VideoFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bytesPerPixel = 0;
    std::uint16_t fieldFlags = 0;
    char handler[4] = {};
    float displayAspect = 0;
  };
  struct VideoTiming {
    std::uint32_t rateNum = 0;
    std::uint32_t rateDen = 1;
    std::uint32_t inset = 0;
    std::uint32_t firstFieldLine = 0;
    std::uint32_t secondFieldLine = 0;
    std::uint32_t totalWidth = 0;
    std::uint32_t totalLines = 0;
  };

  static constexpr std::uint32_t kIndexSlotBytes = 32256;
  static constexpr std::uint32_t kEntriesPerSlot = 4028;
  static constexpr std::uint32_t kMaxSlots = 2014;
  static constexpr std::uint32_t kHeaderBytesPerStream = 32768;
  static constexpr std::uint32_t kXmpChunkBytes = 16384;
  static constexpr std::uint64_t kPieceBytes = 0x3FFFFF00;
  static constexpr int kMaxAudioStreams = 8;
  // Frames gather until about this much is waiting, then go out in one write.
  static constexpr std::uint32_t kStageBytes = 8u << 20;
  // Buffers of that size: while one gathers, the others may be on their way
  // to the disk (a disk takes several large writes at once faster than one
  // after the other).
  static constexpr int kStageBuffers = 3;

  AVIFile();
  virtual void GetVideoFormat(VideoFormat& format, VideoTiming& timing) = 0;
  // Fills the 18-byte WAVEFORMATEX of audio stream `stream` (1 to 8).
  virtual void GetAudioFormat(int stream, std::uint8_t* waveFormat) = 0;
  // The video stream's format data when it is not a BITMAPINFOHEADER; 0 for none.
  virtual std::uint32_t GetStreamFormatData(std::uint8_t* buffer);
  virtual ~AVIFile();
  // Chunks of the writer's own in the header area; returns their bytes.
  virtual std::uint32_t WriteExtraChunks(std::uint8_t* buffer);

  // Lowers the RIFF piece size (and with it the first RIFF) so that tests can
  // cross piece boundaries with small files. Only before the first frame.
  void SetPieceBytesForTesting(std::uint64_t bytes) { pieceBytes_ = bytes; }
  // Lowers the number of chunks one index slot takes before a new slot is
  // started. Only before the first frame.
  void SetSlotEntriesForTesting(std::uint32_t entries) { slotEntries_ = entries; }

 protected:
  struct Run {
    std::uint32_t size;
    std::uint32_t stride;
    std::uint32_t first;
    std::uint32_t count;
  };
  struct StreamRecord {
    std::vector<std::uint64_t> ixOffsets;
    std::vector<std::uint32_t> ixDurations;
    std::uint32_t ixCount = 0;
    std::uint32_t ixDuration = 0;
    std::uint64_t totalDuration = 0;
    std::vector<Run> runs;
    std::uint32_t entryCount = 0;
    std::uint32_t runCount = 0;
    std::uint32_t runCapacity = 0;
    std::uint64_t slotBase = 0;
    std::uint32_t firstOffset = 0;
  };
  // An entry of the legacy index, kept while the first RIFF is written.
  struct LegacyEntry {
    std::uint8_t stream;
    std::uint32_t offset;  // from the "movi" tag of the first RIFF
    std::uint32_t size;
  };

  // Lays out a new file: writes the header area and one empty index slot per
  // stream, and makes the buffers. 0, or a negative result.
  std::int32_t Init(qd::os::File* out, int audioStreams, std::uint32_t maxAudioBytes,
                    std::uint32_t frameBytes, const char* chunkId);
  // A frame's chunks are staged between BeginFrame and EndFrame; a frame is
  // on disk as a whole or not at all. Each may write what is staged: 0, or
  // the negative result of a failed write.
  std::int32_t BeginFrame(std::uint32_t pictures);
  std::int32_t EndFrame();
  // Where the next chunk's data may be produced in place (audio decoded
  // straight into its slot), and how many bytes fit there.
  std::uint8_t* AudioData();
  std::uint32_t AudioDataCapacity() const { return audioSlotBytes > 16 ? audioSlotBytes - 16 : 0; }
  // Stages one chunk of stream `stream` (0 video) in its slot. `data` may be
  // AudioData(). 0 or a negative result.
  std::int32_t AddChunk(int stream, const std::uint8_t* data, std::uint32_t size, std::uint32_t duration);
  // One chunk as a frame of its own.
  std::int32_t WriteChunk(int stream, const std::uint8_t* data, std::uint32_t size, std::uint32_t duration);
  // Writes what is staged and brings the header area, the index slots and
  // the current piece header on disk up to date. 0 or a negative result.
  std::int32_t Refresh();
  // Completes the indexes, the last piece and the header area, and frees the
  // buffers. 0 or a negative result.
  std::int32_t Finish();
  // Pictures that are in the file (on disk and indexed).
  std::uint64_t PicturesInFile() const { return streams[0].totalDuration; }
  // The end of the data, staged bytes included.
  std::uint64_t DataEnd() const { return staged_.End(); }
  // Called before the header area is rebuilt, so the writer can bring what
  // its extra chunks say up to date.
  virtual void BeforeHeaderUpdate() {}
  // True when the last Finish had to leave the XMP packet out.
  bool XmpLeftOut() const { return xmpLeftOut_; }
  void FreeBuffers();

  std::uint32_t videoFrameBytes = 0;
  std::uint32_t videoSlotBytes = 0;
  std::uint32_t audioMaxBytes = 0;
  std::uint32_t audioSlotBytes = 0;
  std::uint32_t audioStreams = 0;
  StreamRecord streams[1 + kMaxAudioStreams];
  std::uint64_t riffLimit = 0;
  std::uint64_t idx1Reserve = 0;
  std::uint64_t pieceStart = 0;
  std::uint64_t firstRiffEnd = 0;
  std::uint64_t moviEnd = 0;
  std::uint8_t* videoBuffer = nullptr;  // scratch: index slots, headers, idx1
  std::string xmpPacket;

 private:
  // A staged chunk: where it lies, what the index says of it, and, when it
  // fills its stream's index slot, where the stream's next slot was staged.
  struct Pending {
    std::uint8_t stream;
    std::uint32_t size;
    std::uint32_t duration;
    std::uint64_t position;
    std::uint64_t nextSlot;  // 0: none
  };

  std::int32_t WriteAt(std::uint64_t position, const std::uint8_t* data, std::uint32_t bytes);
  // Sends what is staged to the disk (Send, in the background; Drain, and
  // waits for it). Frames on disk are entered in the indexes; after a failed
  // write the file ends after the last whole frame on disk.
  std::int32_t Send();
  std::int32_t Drain();
  std::int32_t Settle(std::int32_t result);
  void Commit(const Pending& entry);
  std::uint32_t FrameBound(std::uint32_t pictures) const;
  std::int32_t CheckPiece(std::uint32_t frameBytes);
  bool AddIndexEntry(int stream, std::uint64_t position, std::uint32_t size, std::uint32_t duration);
  // The standard index chunk of a stream's current slot, `entries` of it.
  void BuildIndexSlot(std::uint8_t* out, int stream, std::uint32_t entries) const;
  std::int32_t FlushIndex(int stream, std::uint64_t nextSlot);
  std::int32_t FinishPiece(bool final);
  std::int32_t WritePieceHeader(std::uint64_t end);
  std::int32_t WriteLegacyIndex();
  std::int32_t WriteHeaderArea(std::uint64_t riffEnd, std::uint64_t dataEnd);
  std::uint8_t* PutStreamHeaderList(std::uint8_t* p, int stream);
  std::uint8_t* PutSuperIndex(std::uint8_t* p, int stream);
  std::uint8_t* PutXmpChunk(std::uint8_t* p);
  void ChunkTag(char* out, int stream) const;
  std::uint64_t HeaderBytes() const { return std::uint64_t{kHeaderBytesPerStream} * (audioStreams + 1); }
  bool GrowAudioSlot(std::uint32_t size);

  qd::os::File* out_ = nullptr;
  char chunkId_[4] = {};
  std::uint32_t bufferBytes_ = 0;
  std::vector<LegacyEntry> legacy_;
  std::uint64_t pieceBytes_ = kPieceBytes;
  std::uint32_t slotEntries_ = kEntriesPerSlot;
  bool xmpLeftOut_ = false;

  // Where the next slot goes is the end of what is staged.
  StagedOutput<Pending> staged_;
  // Entries each stream's current index slot will hold once all that is
  // staged is on disk, and the slots staged after it.
  std::uint32_t slotFill_[1 + kMaxAudioStreams] = {};
  std::uint32_t slotsStaged_[1 + kMaxAudioStreams] = {};
};

}  // namespace qd::mediaio
