#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/audio/AudioAnalyzer.h"
#include "analysis/audio/AudioAnalyzerBinding.h"
#include "capture/ctrl/AnalyzerDefectRef.h"
#include "capture/ctrl/RefCountedWithProps.h"
#include "capture/ctrl/StreamAnalysis.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "framework/ctrl/ListenerList.h"
#include "framework/os/CriticalSection.h"
#include "framework/property/RefCountedPtr.h"
#include "picture/AnalyzerDefect.h"

namespace qd::ctrl {

using AnalyzerDefectPtr = qd::RefCountedPtr<AnalyzerDefectRef>;

// The audio analysis of one source as its listeners see it: every analysed
// buffer and the beginning and end of every alert, queued on the call-back
// delayer and delivered where that is run (the UI thread), never on the
// stream's thread. An audio stream drives it through AudioStreamAnalysis.
// Counted: created with one reference, destroyed by the last Release.
class AudioStreamAnalyzer : public AudioAnalyzer, public RefCountedWithProps, public AudioStreamAnalysis {
 public:
  class AudioStreamAnalyzerListener {
   public:
    virtual ~AudioStreamAnalyzerListener() = default;
    virtual void NewAnalysis(AudioStreamAnalyzer* /*analyzer*/, AudioAnalysisPtr /*analysis*/) {}
    virtual void DefectBegins(AudioStreamAnalyzer* /*analyzer*/, AnalyzerDefectPtr /*defect*/) {}
    virtual void DefectEnds(AudioStreamAnalyzer* /*analyzer*/, AnalyzerDefectPtr /*defect*/) {}
    // The checks restarted (a new file, a break in the time line): alerts
    // reported after this count from 0 again; the old time line had got to
    // `endedAt` ticks, and the last `closed` end reports were of the
    // alerts the restart ended. `restartAt` is where the restart lies by
    // the sound's time stamps, counted from the new base time (a file's
    // first frame); kNoStamp when no sound was checked yet. `resumeAt`,
    // counted alike, is where the alerts reported after this count from.
    // Delivered in order with the alerts; `sourceTag` as the alerts carry it.
    virtual void ChecksRestarted(AudioStreamAnalyzer* /*analyzer*/, std::int64_t /*endedAt*/,
                                 std::uint32_t /*closed*/, std::int64_t /*restartAt*/,
                                 std::int64_t /*resumeAt*/, std::uint32_t /*sourceTag*/) {}
  };
  using Listener = AudioStreamAnalyzerListener;

  // `delayer` may be null: analysis still runs but nothing is delivered.
  explicit AudioStreamAnalyzer(CallBackDelayer* delayer);

  // Safe during a delivery: a listener removed then is not called again.
  void AddListener(Listener* listener);
  void RemoveListener(Listener* listener);

  // Tags the analysis and queues its delivery; called after AnalyzeBuffer.
  void PostAnalysis(const AudioAnalysisPtr& analysis);

  // The stream's side: one block of interleaved floats in the stream's format.
  void AnalyzeAndPost(const qd::audio::AudioFormat& format, const float* samples, std::uint32_t frames,
                      std::int64_t time) override;

  // Binds the parameters to the analyzer's property set by name.
  void PropertySetChanged() override;
  void UnbindProperties() override;

 protected:
  ~AudioStreamAnalyzer() override;
  void OnDefectBegin(const AnalyzerDefect& defect) override;
  void OnDefectEnd(const AnalyzerDefect& defect) override;
  void OnChecksRestarted(std::int64_t endedAt, std::uint32_t closed, std::int64_t restartAt,
                         std::int64_t resumeAt) override;

 private:
  template <class Arg>
  void Queue(void (Listener::*method)(AudioStreamAnalyzer*, Arg), Arg argument);
  void QueueDefect(const AnalyzerDefect& defect,
                   void (Listener::*method)(AudioStreamAnalyzer*, AnalyzerDefectPtr));

  // Held while a delivery is queued (before the delayer's own lock).
  qd::os::CriticalSection lock_;
  CallBackDelayer* delayer_;
  // Shared with the queued calls, so a call run late still finds its list.
  std::shared_ptr<ListenerList<Listener>> listeners_;
  // How many listeners the list holds, for the stream's thread to read
  // without taking the list's lock, which a delivery holds on the UI thread.
  qd::os::CriticalSection registrationLock_;
  std::vector<Listener*> registered_;
  std::atomic<std::size_t> listenerCount_{0};
  AudioAnalyzerBinding binding_{*this};
};

}  // namespace qd::ctrl
