#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AviHeaders.h"
#include "mmmChunk.h"

// Writes an AVI file in one forward pass: the header area is reserved at the first chunk,
// data chunks go into RIFF pieces ("AVI ", then "AVIX" when the volume allows files of 2 GB
// and more) with a legacy index and, for split files, standard and super indexes; Close
// rewrites the header area. One thread drives one writer.
class riffwriter {
 public:
  // One marker record, written into the "mrks" list by Close.
  class Marker {
   public:
    Marker(int64_t time, int64_t duration, const char* chapter, const char* comment, const char* href,
           const char* target);

    // The caller's text as UTF-8 (the program's multibyte texts are UTF-8 already; byte
    // sequences that are not UTF-8 become U+FFFD). Empty for a null or empty text.
    static std::string ToUtf8(const char* text);

    int64_t time;
    int64_t duration;
    // UTF-8 texts without their terminating zero; an empty text is absent from the record.
    std::string chapter;
    std::string comment;
    std::string hyperlink;
    std::string target;
  };

  static constexpr int kMaxStreams = 16;

  riffwriter();
  ~riffwriter();
  riffwriter(const riffwriter&) = delete;
  riffwriter& operator=(const riffwriter&) = delete;

  // Creates (or truncates) the file at the UTF-16 path; header->dwTotalFrames is the expected
  // frame count, which sizes the indexes of a split file.
  int32_t Open(const char16_t* path, const MainAVIHeader* header);
  int32_t AddStream(int* outIndex, const AVIStreamHeader* header, const void* format, int32_t formatSize);
  void AddMarker(int64_t time, int64_t duration, const char* chapter, const char* comment, const char* href,
                 const char* target);
  // Before the first Write: the first form's header area also holds an XMP chunk ("_PMX") of
  // `bytes` blanks, so that the file's metadata can later be written in place. 0 (the default)
  // leaves it out.
  void ReserveXmpChunk(uint32_t bytes) { xmpChunkBytes_ = bytes & ~1u; }
  // Writes one data chunk of `stream`; twoCC is the chunk's code ('d' | 'c' << 8 for "dc"),
  // flags its index flags (AVIIF_KEYFRAME, AVIIF_NOTIME).
  int32_t Write(int stream, const void* data, uint32_t size, uint16_t twoCC, uint32_t flags);
  // Finishes the file with the final video frame count and audio length. With both 0 it only
  // closes the file and leaves the placeholder header.
  int32_t Close(uint32_t videoFrames, uint32_t audioLength);

  // Test hook, before Open: answer `maxFileSize` instead of asking the volume (0 keeps asking)
  // and, when the volume allows split files, make each piece `pieceSize` bytes instead of
  // 2 GB (0 keeps 2 GB), so tests reach the later pieces with little data.
  void SetLimitsForTesting(uint64_t maxFileSize, uint32_t pieceSize);

 private:
  struct IndexEntry {
    uint32_t chunkId;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
  };
  struct SuperIndexEntry {
    uint64_t offset;
    uint32_t size;
    uint32_t duration;
  };
  struct Stream {
    uint32_t formatSize = 0;
    std::unique_ptr<uint8_t[]> format;
    AVIStreamHeader header{};
    uint32_t lastChunkId = 0;
    uint32_t superIndexUsed = 0;
    std::unique_ptr<SuperIndexEntry[]> superIndex;
    int32_t countdown = 0;
    uint32_t largestChunk = 0;
  };

  int32_t ReserveHeader();
  int32_t BeginDataChunk(int stream, uint32_t size, uint16_t twoCC, mmmck* chunk);
  int32_t EndDataChunk(int stream, mmmck* chunk, uint32_t size, uint32_t flags);
  int32_t StartNextPiece(uint64_t charge);
  int32_t FinishPiece(bool pieceFollows);
  int32_t CloseRecList();
  int32_t WriteStandardIndex(Stream& stream, uint32_t streamNumber);
  int32_t WriteLegacyIndex();
  int32_t WriteHeaderArea(uint32_t videoFrames, uint32_t audioLength);
  bool ReserveIndexRoom(size_t entries);
  void AddIndexEntry(const IndexEntry& entry);
  void RollBackTo(uint64_t position);
  void SubtractFromBudget(uint64_t bytes);
  int32_t CloseHandle();
  void FreeBuffers();

  int file_ = -1;
  uint64_t maxFileSize_ = 0;
  uint32_t pieceNumber_ = 0;
  uint32_t pieceLimit_ = 0;
  uint32_t pieceSize_ = 0;
  uint64_t firstPieceEnd_ = 0;
  uint64_t pieceBase_ = 0;
  uint32_t budget_ = 0;
  bool pieceFinished_ = false;
  uint32_t headerSize_ = 0;
  uint32_t xmpChunkBytes_ = 0;
  uint32_t slotCount_ = 0;
  std::vector<IndexEntry> index_;
  size_t recIndexPosition_ = 0;
  mmmck riff_{};
  mmmck movi_{};
  mmmck rec_{};
  MainAVIHeader main_{};
  Stream streams_[kMaxStreams];
  int streamCount_ = 0;
  std::vector<std::unique_ptr<Marker>> markers_;
  // Data chunks written so far; a file without any claims no frames.
  uint64_t chunksWritten_ = 0;
  // A piece could not be finished: the file's structure past the last good piece is unknown,
  // so no header claiming it may be written.
  bool broken_ = false;
  uint64_t testMaxFileSize_ = 0;
  uint32_t testPieceSize_ = 0;
};
