#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediafiles/writers/AVIFile.h"
#include "mediafiles/writers/DVWriter.h"

namespace qd::mediaio {

// DV frames into AVI files with OpenDML indexes: either whole frames as one
// interleaved stream (chunk "00__") or the pictures as a video stream with the
// DV audio as 16-bit PCM streams beside it.
class DVAVIWriter : public DVWriter, public AVIFile {
 public:
  DVAVIWriter(const std::u16string& initialFileName, std::uint32_t queuedFrames, bool removePulldown,
              const char* chunkId, const char* handler, bool audioOff);
  ~DVAVIWriter() override;

  std::int32_t WriteSample(const void* data, std::uint32_t bytes, std::uint32_t queuedFrames,
                           bool onePicture) override;
  std::int32_t WriteVideo(const void* data, std::uint32_t bytes, std::uint32_t queuedFrames,
                          bool onePicture) override;
  // Writes `samples` stereo 16-bit samples as a chunk of audio stream
  // `stream` + 1.
  std::int32_t WriteAudio(std::int32_t stream, const void* data, std::uint32_t samples) override;
  std::int32_t Close() override;
  void SetXMP(const std::string& packet) override;

  void GetVideoFormat(VideoFormat& format, VideoTiming& timing) override;
  void GetAudioFormat(int stream, std::uint8_t* waveFormat) override;
  std::uint32_t WriteExtraChunks(std::uint8_t* buffer) override;
  void BeforeHeaderUpdate() override;
  std::int32_t FinishFile() override;
  std::int64_t FileBytes() override { return static_cast<std::int64_t>(DataEnd()); }

 protected:
  char chunkId[4];
  char handler[4];

 private:
  std::int32_t Write(const void* data, std::uint32_t bytes, std::uint32_t queued, bool onePicture,
                     bool withAudio);
  std::int32_t Open();
  // Decodes the frame's sound of every stream; pays silence owed to a
  // stream before its first sound. 0 or a negative result.
  std::int32_t ReadFrameAudio(const std::uint8_t* sample, std::size_t bytes, const std::uint8_t* picture);
  // Stages the sound ReadFrameAudio decoded.
  std::int32_t AddFrameAudio();

  char requestedChunkId_[4];
  char requestedHandler_[4];
  bool requestedPulldown_;
  // One frame's sound of each stream, and its length in bytes.
  std::vector<std::vector<std::int16_t>> frameAudio_;
  std::vector<std::uint32_t> frameAudioBytes_;
  // Pictures written since the header area and indexes were last brought up
  // to date on disk.
  std::uint32_t picturesSinceRefresh_ = 0;
  std::int64_t lastRefresh_ = 0;  // process clock, microseconds
  static constexpr std::int64_t kRefreshMicroseconds = 1000000;
};

}  // namespace qd::mediaio
