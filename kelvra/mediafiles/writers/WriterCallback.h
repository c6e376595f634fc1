#pragma once

#include <cstdint>
#include <string>

namespace qd::mediaio {

// What a clip file writer tells its owner (the recorder): which file it
// started and under which name, when it finished it, the time code it saw and
// any error. Writers call it on their caller's thread with their lock held.
class WriterCallback {
 public:
  // The description of a started file.
  struct infos_t {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float aspectRatio = 0;
    std::int64_t frameDuration = 0;  // ticks
    std::u16string containerName;    // at most 64 characters
    std::u16string formatName;       // at most 64 characters; may be empty
    std::uint32_t audioChannels = 0;
    std::uint32_t audioBits = 0;
    std::uint32_t audioRate = 0;
    std::uint32_t formatCode = 0;
    std::uint32_t scanCode = 0;
  };

  virtual ~WriterCallback() = default;

  virtual void FileStarted(std::uint32_t queuedFrames, const std::u16string& fileName,
                           std::int64_t sampleTime, const infos_t& infos) = 0;
  // `value` is always 0; times in ticks; the time codes may be the invalid time.
  virtual void FileFinished(const std::u16string& fileName, std::int32_t value, std::int64_t duration,
                            std::int64_t startTimecode, std::int64_t endTimecode, bool split) = 0;
  // Position in ticks and the packed time code of the last frame.
  virtual void TimecodeUpdate(std::int64_t position, std::uint32_t queuedFrames, std::uint32_t timecode,
                              std::int64_t sampleTime, std::int64_t frameDuration) = 0;
  virtual void TimecodeInTicks(std::int64_t position, std::uint32_t queuedFrames, std::int64_t timecodeTicks,
                               std::int64_t sampleTime, std::int64_t frameDuration) = 0;
  virtual void Message(std::int32_t result, const std::u16string& text) = 0;
  virtual void RecordingInterrupted(std::int64_t sampleTime) = 0;
  // `frames` frames the writer was handed could not go into any file (the
  // first frame of a file that cannot be read); they are reported as any
  // frame the recording lost.
  virtual void FramesDropped(std::uint32_t /*frames*/) {}
  // Fills `name` with the path of the next file; `extension` has no dot.
  virtual void RequestFileName(std::u16string& name, const std::u16string& extension,
                               const infos_t& infos) = 0;
};

}  // namespace qd::mediaio
