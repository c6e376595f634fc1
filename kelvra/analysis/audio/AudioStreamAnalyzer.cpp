/*
 * Carries analysis results, alerts and restarts from the thread that produces them to the
 * listeners, by posting closures to the delayer. Each posting path takes lock_ before it reads the
 * tag or posts, so calls enter the delayer one at a time. Without a delayer nothing is posted, and
 * while no listener is registered events are dropped, not kept for later.
 */
#include "analysis/audio/AudioStreamAnalyzer.h"

#include <algorithm>

namespace qd::ctrl {

AudioStreamAnalyzer::AudioStreamAnalyzer(CallBackDelayer* delayer)
    : delayer_(delayer), listeners_(std::make_shared<ListenerList<Listener>>()) {}

AudioStreamAnalyzer::~AudioStreamAnalyzer() = default;

// The count is kept under a lock of its own, never held while the list's
// lock is taken: a listener may add or remove listeners from inside a
// delivery, which holds the list's lock.
void AudioStreamAnalyzer::AddListener(Listener* listener) {
  // The list comes first, so the count never announces a listener that the list does not hold yet.
  listeners_->AddListener(listener);
  qd::os::CriticalSectionLock hold(registrationLock_);
  registered_.push_back(listener);
  listenerCount_.store(registered_.size());
}

void AudioStreamAnalyzer::RemoveListener(Listener* listener) {
  {
    qd::os::CriticalSectionLock hold(registrationLock_);
    const auto found = std::find(registered_.begin(), registered_.end(), listener);
    // A listener that is not registered leaves both the count and the list untouched.
    if (found == registered_.end()) return;
    registered_.erase(found);
    listenerCount_.store(registered_.size());
  }
  listeners_->RemoveListener(listener);
}

void AudioStreamAnalyzer::PropertySetChanged() {
  RefCountedWithProps::PropertySetChanged();
  binding_.Bind(props_);
}

void AudioStreamAnalyzer::UnbindProperties() {
  binding_.Bind(nullptr);
  RefCountedWithProps::UnbindProperties();
}

template <class Arg>
void AudioStreamAnalyzer::Queue(void (Listener::*method)(AudioStreamAnalyzer*, Arg), Arg argument) {
  // Tested when the event is posted, not when it is delivered. Callers hold lock_ here.
  if (listenerCount_.load() == 0) return;
  delayer_->PostFunction([listeners = listeners_, self = this, method, argument = std::move(argument)] {
    listeners->Notify(method, self, argument);
  });
}

void AudioStreamAnalyzer::PostAnalysis(const AudioAnalysisPtr& analysis) {
  if (delayer_ == nullptr || !analysis) return;
  qd::os::CriticalSectionLock hold(lock_);
  // Written before the closure is posted, so a delivery finds the tag in place.
  analysis->tag = DefectTag();
  Queue(&Listener::NewAnalysis, analysis);
}

void AudioStreamAnalyzer::AnalyzeAndPost(const qd::audio::AudioFormat& format, const float* samples,
                                         std::uint32_t frames, std::int64_t time) {
  // The analysis runs on the calling thread; only its delivery is deferred.
  PostAnalysis(AnalyzeBuffer(AudioSampleView{samples, format.channels, frames, format.rate, time}));
}

void AudioStreamAnalyzer::QueueDefect(const AnalyzerDefect& defect,
                                      void (Listener::*method)(AudioStreamAnalyzer*, AnalyzerDefectPtr)) {
  if (delayer_ == nullptr) return;
  qd::os::CriticalSectionLock hold(lock_);
  // The delivery may run after the caller's defect is gone, so the closure carries a counted copy
  // of its own.
  auto copy = AnalyzerDefectPtr::Adopt(new AnalyzerDefectRef());
  copy->Set(defect);
  Queue(method, std::move(copy));
}

void AudioStreamAnalyzer::OnDefectBegin(const AnalyzerDefect& defect) {
  QueueDefect(defect, &Listener::DefectBegins);
}

void AudioStreamAnalyzer::OnDefectEnd(const AnalyzerDefect& defect) {
  QueueDefect(defect, &Listener::DefectEnds);
}

void AudioStreamAnalyzer::OnChecksRestarted(std::int64_t endedAt, std::uint32_t closed,
                                            std::int64_t restartAt, std::int64_t resumeAt) {
  if (delayer_ == nullptr) return;
  qd::os::CriticalSectionLock hold(lock_);
  if (listenerCount_.load() == 0) return;
  // Queue passes on a single argument, so this event posts its own closure. The tag is captured by
  // value now, and a later change of it does not reach a restart already queued.
  delayer_->PostFunction(
      [listeners = listeners_, self = this, endedAt, closed, restartAt, resumeAt, tag = DefectTag()] {
        listeners->Notify(&Listener::ChecksRestarted, self, endedAt, closed, restartAt, resumeAt, tag);
      });
}

}  // namespace qd::ctrl
