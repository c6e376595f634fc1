#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mediafiles/dv/DVFrameInfo.h"
#include "mediafiles/writers/Writer.h"

namespace qd::mediaio {

// What every DV writer shares: the description of the current frame, the
// first-frame set-up, the per-frame accounting (pulldown removal, double
// frames) and the description of a started file.
class DVWriter : public Writer {
 public:
  DVWriter(const std::u16string& initialFileName, std::uint32_t queuedFrames, bool removePulldown,
           bool audioOff);

  std::int64_t GetFrameDuration() override;

 protected:
  // Parses the first frame of a file and restarts the time-code tracking.
  // False when the data is not a DV frame (nothing is set up).
  bool SetupFromFirstFrame(const std::uint8_t* data, std::size_t bytes);
  // Reads the frame's time code and description and returns the pictures to
  // write: 0 to drop the frame, -1 when it is not a DV frame. A frame whose
  // header cannot be read is written with the last frame's description. May move
  // `*data` to the second half of a double frame; on return `frame` describes
  // what is to be written (`frameBytes` never exceeds the sample).
  std::int32_t PrepareFrame(const std::uint8_t** data, std::size_t bytes, bool onePicture);
  // The description of a file about to start.
  void FillInfos(WriterCallback::infos_t& infos, const char16_t* containerName,
                 std::uint32_t audioChannels) const;
  // Reports the position after a sample was written.
  void ReportPosition(std::uint32_t queued);
  // The start and end time codes of the file in pictures: DV time code
  // counts 30 or 25 frames a second, and a 720p frame holds two pictures.
  void ResolveDVTimecodes();
  // Pictures per DV time code frame: 2 for 720p at 50 or 59.94 pictures a
  // second, else 1.
  std::int32_t TimecodeScale() const;
  // The file holds `pictures` pictures: what was prepared beyond them never
  // reached it (a failed write), and the reports count only what it holds.
  void TrimToWritten(std::uint32_t pictures);

  // A sample that is not a DV frame, or one that cannot start a file (its
  // header cannot be read and there is no frame before it to go by), is
  // lost: the owner hears of it as of any frame the recording lost.
  void ReportFrameDropped();

  // The first failed write ends the recording: one message, one report that
  // the recording was interrupted, and the file is finished with every whole
  // frame that reached it. Later samples are refused until Close.
  std::int32_t StopAfterFailure(std::int32_t result, const char16_t* text);
  // Finishes and closes the open file (the lock is held, the file is open).
  virtual std::int32_t FinishFile() = 0;
  bool stopped = false;

  // Keeps sound tracks in step with the pictures. A frame whose sound cannot
  // be read still lasts a frame: once a track has sound, such a frame gets
  // silence of the last frame's length. Frames before a track's first sound
  // are owed silence, paid before that sound.
  void ResetSound();
  // Frame `samples` of sound arrived for `track`: the frames of silence (of
  // `samples` each) owed before it.
  std::uint32_t SoundArrived(int track, std::uint32_t samples);
  // The frame has no sound for `track`: the samples of silence to write now.
  std::uint32_t SoundMissing(int track);

  qd::dv::DVFrameInfo frame;
  std::uint8_t removePulldown;
  std::uint8_t audioOff;

 private:
  static constexpr int kMaxTracks = 8;
  bool soundStarted_[kMaxTracks] = {};
  std::uint32_t soundOwed_[kMaxTracks] = {};
  std::uint32_t lastSoundSamples_ = 0;
};

}  // namespace qd::mediaio
