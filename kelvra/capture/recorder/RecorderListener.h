#pragma once

#include <cstdint>
#include <string>

#include "mediafiles/writers/WriterCallback.h"

namespace qd::ctrl {

class Recorder;

// The code of OnMessage's report that a raw camera's rate does not fit the
// recording format's line system, so that its sound is recorded time-scaled
// to the format's rate (with its pictures); the text says so for the crew.
inline constexpr std::int32_t kMessageSoundTimeScaled = 0x00000101;

// What a recorder tells the rest of the program about its recordings. Every
// call arrives later, on the thread that runs the recorder's call-back
// delayer (the UI thread), never on the recording thread. The recorder
// pointer names the sender; calls still queued when a recorder is destroyed
// run all the same, so a listener that outlives its recorder compares the
// pointer and does not call through it.
class RecorderListener {
 public:
  using infos_t = qd::mediaio::WriterCallback::infos_t;

  virtual ~RecorderListener() = default;

  virtual void OnFileStarted(Recorder* /*recorder*/, std::uint32_t /*queuedFrames*/,
                             const std::u16string& /*fileName*/, std::int64_t /*sampleTime*/,
                             const infos_t& /*infos*/) {}
  // `value` is always 0; times in ticks, time codes possibly the invalid time.
  virtual void OnFileFinished(Recorder* /*recorder*/, const std::u16string& /*fileName*/,
                              std::int32_t /*value*/, std::int64_t /*duration*/,
                              std::int64_t /*startTimecode*/, std::int64_t /*endTimecode*/, bool /*split*/) {}
  virtual void OnTimecode(Recorder* /*recorder*/, std::int64_t /*position*/, std::uint32_t /*queuedFrames*/,
                          std::int64_t /*timecodeTicks*/, std::int64_t /*sampleTime*/,
                          std::int64_t /*frameDuration*/) {}
  // Progress of a file producer's import analysis (media time of the buffer
  // just analysed, the run's cookie).
  virtual void OnAnalysisProgress(std::int64_t /*mediaTime*/, std::uint32_t /*cookie*/) {}
  virtual void OnMessage(Recorder* /*recorder*/, std::int32_t /*result*/, const std::u16string& /*text*/) {}
  virtual void OnRecordingInterrupted(Recorder* /*recorder*/, std::int64_t /*sampleTime*/) {}
  // The source dropped `frames` frames it had no memory for (the disk could
  // not keep up, or the source sends faster than it is recorded); the
  // recording goes on without them.
  virtual void OnFramesDropped(Recorder* /*recorder*/, std::uint32_t /*frames*/) {}
};

}  // namespace qd::ctrl
