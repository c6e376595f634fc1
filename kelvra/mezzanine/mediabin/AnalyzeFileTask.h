#pragma once

#include <cstdint>

#include "capture/ctrl/ImportAnalysisStatusListener.h"
#include "mezzanine/mediabin/BaseTask.h"

namespace qd::ctrl {
class AudioStreamAnalyzer;
class FileProducerCB;
class RecorderListener;
class VideoStreamAnalyzer;
}  // namespace qd::ctrl

namespace kelvra::mezzanine {

// Analyses one clip file for alerts and audio peaks on the analysis worker:
// the file producer's import analysis runs with the media bin's own
// analyzers, tagged with the clip's context, and the crossbar hears when it
// starts and how it ended.
class AnalyzeFileTask : public qd::ctrl::ImportAnalysisStatusListener, public BaseTask {
 public:
  // Status before the producer reported anything.
  static constexpr std::int32_t kNotStarted = 5;

  AnalyzeFileTask() = default;
  // Copies every field (the producer with a reference of its own); the
  // copy's done event starts unsignalled.
  AnalyzeFileTask(const AnalyzeFileTask& other);
  AnalyzeFileTask& operator=(const AnalyzeFileTask& other);
  ~AnalyzeFileTask() override;

  void Run();
  // On the producer's analysis thread: 0 started, 2 stopped, 3 finished.
  void OnImportAnalysisStatus(std::uint32_t clip, std::int32_t status, std::int64_t time) override;

  // Takes over the caller's reference.
  void SetProducer(qd::ctrl::FileProducerCB* producer);

  qd::ctrl::FileProducerCB* producer = nullptr;
  // The clip's context for the analyzers, and the clip record it stands for.
  std::uint32_t clip = 0;
  void* clipRecord = nullptr;
  std::int64_t startTime = 0;
  qd::ctrl::RecorderListener* recorderListener = nullptr;
  qd::ctrl::VideoStreamAnalyzer* videoAnalyzer = nullptr;
  qd::ctrl::AudioStreamAnalyzer* audioAnalyzer = nullptr;
  kelvra::Event doneEvent;
  std::int32_t status = kNotStarted;
};

}  // namespace kelvra::mezzanine
