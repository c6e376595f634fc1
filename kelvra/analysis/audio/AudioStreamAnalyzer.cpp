#include "analysis/audio/AudioStreamAnalyzer.h"

#include <algorithm>

namespace qd::ctrl {

// The listener list, shared with the calls queued for it so that a call run
// late still finds the list it was queued for.
struct AudioStreamAnalyzer::Listeners {
  std::mutex lock;
  std::vector<Listener*> list;

  bool Contains(Listener* listener) {
    std::lock_guard guard(lock);
    return std::find(list.begin(), list.end(), listener) != list.end();
  }

  void Broadcast(const std::function<void(Listener*)>& call) {
    std::vector<Listener*> snapshot;
    {
      std::lock_guard guard(lock);
      snapshot = list;
    }
    for (Listener* listener : snapshot)
      if (Contains(listener)) call(listener);
  }
};

AudioStreamAnalyzer::AudioStreamAnalyzer(AnalyzerCallQueue* delayer)
    : delayer_(delayer), listeners_(std::make_shared<Listeners>()) {}

AudioStreamAnalyzer::~AudioStreamAnalyzer() = default;

void AudioStreamAnalyzer::AddListener(Listener* listener) {
  std::lock_guard guard(listeners_->lock);
  listeners_->list.push_back(listener);
}

void AudioStreamAnalyzer::RemoveListener(Listener* listener) {
  std::lock_guard guard(listeners_->lock);
  auto& list = listeners_->list;
  list.erase(std::remove(list.begin(), list.end(), listener), list.end());
}

void AudioStreamAnalyzer::Queue(std::function<void(Listener*)> call) {
  {
    std::lock_guard guard(listeners_->lock);
    if (listeners_->list.empty()) return;
  }
  delayer_->Post([listeners = listeners_, call = std::move(call)] { listeners->Broadcast(call); });
}

void AudioStreamAnalyzer::PostAnalysis(const AudioAnalysisPtr& analysis) {
  if (!delayer_ || !analysis) return;
  qd::os::CriticalSectionLock guard(lock_);
  analysis->tag = DefectTag();
  Queue([this, analysis](Listener* l) { l->NewAnalysis(this, analysis); });
}

void AudioStreamAnalyzer::OnDefectBegin(const AnalyzerDefect& defect) {
  if (!delayer_) return;
  qd::os::CriticalSectionLock guard(lock_);
  auto copy = std::make_shared<const AnalyzerDefect>(defect);
  Queue([this, copy](Listener* l) { l->DefectBegins(this, copy); });
}

void AudioStreamAnalyzer::OnDefectEnd(const AnalyzerDefect& defect) {
  if (!delayer_) return;
  qd::os::CriticalSectionLock guard(lock_);
  auto copy = std::make_shared<const AnalyzerDefect>(defect);
  Queue([this, copy](Listener* l) { l->DefectEnds(this, copy); });
}

}  // namespace qd::ctrl
