#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mediafiles/writers/DVWriter.h"
#include "mediafiles/writers/QTFile.h"

namespace qd::mediaio {

// Records DV frames into a QuickTime movie: one DV video track, one or two
// 16-bit PCM sound tracks unpacked from the frames, and a time code track
// when the recording carried time code. Two flavours: "QT Apple" with
// QuickTime's DV codec types, and "QT Avid" with Avid's codec types and image
// description extensions.
class DVQTWriter : public DVWriter, public QTFile {
 public:
  DVQTWriter(const std::u16string& initialFileName, std::uint32_t queuedFrames, bool avid,
             bool flipHorizontal, bool flipVertical, bool removePulldown, bool audioOff);

  std::int32_t WriteSample(const void* data, std::uint32_t bytes, std::uint32_t queuedFrames,
                           bool onePicture) override;
  std::int32_t WriteVideo(const void* data, std::uint32_t bytes, std::uint32_t queuedFrames,
                          bool onePicture) override;
  std::int32_t WriteAudio(std::int32_t stream, const void* data, std::uint32_t size) override;
  std::int32_t Close() override;
  void SetXMP(const std::string& packet) override;

 protected:
  void GetVideoDescription(VideoFormat& format, VideoTiming& timing) override;
  void GetAudioFormat(int stream, winmm::WAVEFORMATEX& format) override;
  void AddVideoExtensions(QTAtomBuffer& out, const VideoFormat& format, const VideoTiming& timing,
                          std::uint32_t aspectNum, std::uint32_t aspectDen) override;
  std::int32_t FinishFile() override;
  std::int64_t FileBytes() override { return static_cast<std::int64_t>(MediaEnd()); }

 private:
  std::int32_t Open();
  // Opens the file for the first frame and stages the frame's pictures: the
  // pictures staged, or a negative result.
  std::int32_t StageVideo(const void* data, std::uint32_t bytes, std::uint32_t queued, bool onePicture);
  // Stages the frame's sound of every track, silence where it cannot be
  // read: 0 or a negative result.
  std::int32_t StageAudio(const std::uint8_t* sample, std::uint32_t bytes);

  // Refreshes the movie resource on disk when one is due (see QTFile).
  std::int32_t RefreshWhenDue(std::int32_t pictures);
  // Whether the movie gets a time code track and whether it counts drop frame.
  void MovieTimecode(bool* track, bool* dropFrame);

  std::uint8_t avidFlavour;
  // The last frame handed to StageVideo was not DV and was skipped.
  bool skippedFrame_ = false;
  std::vector<std::uint8_t> frameSound_;
  std::uint32_t picturesSinceRefresh_ = 0;
  std::int64_t lastRefresh_ = 0;  // process clock, microseconds
  static constexpr std::int64_t kRefreshMicroseconds = 1000000;
};

}  // namespace qd::mediaio
