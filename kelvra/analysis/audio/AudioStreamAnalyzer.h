#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/audio/AnalyzerCallQueue.h"
#include "analysis/audio/AudioAnalyzer.h"
#include "capture/AnalyzerDefect.h"
#include "framework/os/CriticalSection.h"

namespace qd::ctrl {

using AnalyzerDefectPtr = std::shared_ptr<const AnalyzerDefect>;

// The audio analysis of one source as its listeners see it: every analysed
// buffer and the beginning and end of every alert, delivered later on the
// thread that drains the call queue, never on the stream's thread.
class AudioStreamAnalyzer : public AudioAnalyzer {
 public:
  class AudioStreamAnalyzerListener {
   public:
    virtual ~AudioStreamAnalyzerListener() = default;
    virtual void NewAnalysis(AudioStreamAnalyzer* /*analyzer*/, const AudioAnalysisPtr& /*analysis*/) {}
    virtual void DefectBegins(AudioStreamAnalyzer* /*analyzer*/, const AnalyzerDefectPtr& /*defect*/) {}
    virtual void DefectEnds(AudioStreamAnalyzer* /*analyzer*/, const AnalyzerDefectPtr& /*defect*/) {}
  };
  using Listener = AudioStreamAnalyzerListener;

  // `delayer` may be null: analysis still runs but nothing is delivered.
  explicit AudioStreamAnalyzer(AnalyzerCallQueue* delayer);
  ~AudioStreamAnalyzer() override;

  void AddListener(Listener* listener);
  // Safe during a delivery: a listener removed then is not called again.
  void RemoveListener(Listener* listener);

  // Tags the analysis and queues its delivery; called after AnalyzeBuffer.
  void PostAnalysis(const AudioAnalysisPtr& analysis);

 protected:
  void OnDefectBegin(const AnalyzerDefect& defect) override;
  void OnDefectEnd(const AnalyzerDefect& defect) override;

 private:
  struct Listeners;
  void Queue(std::function<void(Listener*)> call);

  // Held while a delivery is queued (before the queue's own lock).
  qd::os::CriticalSection lock_;
  AnalyzerCallQueue* delayer_;
  std::shared_ptr<Listeners> listeners_;
};

}  // namespace qd::ctrl
