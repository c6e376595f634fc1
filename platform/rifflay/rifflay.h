#pragma once

#include <cstdint>
#include <memory>

class riffwriter;

namespace rifflay {

// Writes uncompressed video (v210 or UYVY frames) and interleaved PCM or
// float sound into a new AVI file. One thread drives one writer: Init,
// then WriteVideo and WriteAudio in the order the chunks go into the file,
// then Close. Every call answers 0 or a negative code.
class rifflay {
 public:
  static constexpr std::int32_t kOk = 0;
  static constexpr std::int32_t kBadParameter = -1;
  static constexpr std::int32_t kCannotCreate = -2;
  static constexpr std::int32_t kWriteFailed = -3;
  static constexpr std::int32_t kNotOpen = -4;

  rifflay();
  ~rifflay();
  rifflay(const rifflay&) = delete;
  rifflay& operator=(const rifflay&) = delete;

  // Creates the file at `path` (UTF-16). Sound, when `audio`: `channels`
  // channels of `bytesPerSample` bytes each, `sampleType` 0 for integer and
  // 1 for IEEE float, at `sampleRate`. Video, when `video`: frames of
  // `fourCC` (0x59565955 UYVY, 0x76323130 v210) at `rate` / `scale` frames
  // a second, `width` x `height`. `channelLayout` 0 is the channels in
  // wave order (the only layout written); `sectorSize` is the multiple every
  // video buffer length must be; `queueDepth` and `overlapped` concern how
  // the writes reach the disk, which here is always one write after another.
  std::int32_t Init(const char16_t* path, bool audio, int channels, int channelLayout, int bytesPerSample,
                    int sampleType, bool video, std::uint32_t fourCC, std::int32_t rate, std::int32_t scale,
                    std::int32_t width, std::int32_t height, float sampleRate, std::int32_t sectorSize,
                    std::int32_t queueDepth, bool overlapped);
  // Before Init: the header area also holds an XMP chunk of `bytes` blanks,
  // so the file's metadata can be written into it in place later.
  void ReserveXmpChunk(std::uint32_t bytes) { xmpChunkBytes_ = bytes; }
  // One frame of `size` bytes from a buffer of `bufferLength` bytes (a
  // multiple of the sector size, at least `size`).
  std::int32_t WriteVideo(const void* data, std::uint32_t size, std::uint32_t bufferLength);
  // Whole sample frames of sound, `size` bytes.
  std::int32_t WriteAudio(const void* data, std::uint32_t size);
  // Finishes the file's headers and indexes. The writer cannot be used again.
  std::int32_t Close();

 private:
  std::unique_ptr<riffwriter> writer_;
  int videoStream_ = -1;
  int audioStream_ = -1;
  std::uint32_t xmpChunkBytes_ = 0;
  std::uint32_t sampleFrameBytes_ = 0;
  std::uint32_t sectorSize_ = 0;
  std::uint32_t frameBytes_ = 0;
  std::uint32_t framesWritten_ = 0;
  std::uint64_t samplesWritten_ = 0;
};

}  // namespace rifflay
