/*
 * Links the frame engine to a video stream, its renderers and its listeners. The stream's calls
 * carry one picture from BeginFrame through AnalyzeRows to EndFrame, and NotifyRenderers hands the
 * resulting analysis to the renderers directly. Defects and time-base moves are posted to the
 * delayer instead and reach the listeners later.
 */
#include "analysis/video/VideoStreamAnalyzer.h"

#include <algorithm>

namespace qd::ctrl {

VideoStreamAnalyzer::VideoStreamAnalyzer(CallBackDelayer* delayer)
    : delayer_(delayer), listeners_(std::make_shared<ListenerList<Listener>>()) {}

VideoStreamAnalyzer::~VideoStreamAnalyzer() = default;

void VideoStreamAnalyzer::PropertySetChanged() {
  RefCountedWithProps::PropertySetChanged();
  binding_.Bind(props_);
}

void VideoStreamAnalyzer::UnbindProperties() {
  binding_.Bind(nullptr);
  RefCountedWithProps::UnbindProperties();
}

void VideoStreamAnalyzer::AddRenderer(AnalyzerRenderer* renderer) {
  if (renderer == nullptr) return;
  qd::os::CriticalSectionLock hold(rendererLock_);
  renderers_.push_back(renderer);
  AddAnalysisRequest(renderer->GetAnalysisMask());
}

void VideoStreamAnalyzer::RemoveRenderer(AnalyzerRenderer* renderer) {
  qd::os::CriticalSectionLock hold(rendererLock_);
  auto found = std::find(renderers_.begin(), renderers_.end(), renderer);
  if (found == renderers_.end()) return;
  renderers_.erase(found);
  // The mask is asked for again, so a renderer must report the same one as when it was added, or
  // the requests taken back differ from those made.
  RemoveAnalysisRequest(renderer->GetAnalysisMask());
}

void VideoStreamAnalyzer::NotifyRenderers(VideoAnalysis* analysis, bool throttleable) {
  // Throttled calls 1 and 2 only raise the counter; call 3 passes and resets it. A call that is
  // not throttleable passes without touching the counter.
  if (throttled_ && throttleable) {
    if (++throttleCount_ != 3) return;
    throttleCount_ = 0;
  }
  // Held during the calls, so RemoveRenderer on another thread returns only when the renderer is
  // no longer in use here.
  qd::os::CriticalSectionLock hold(rendererLock_);
  for (AnalyzerRenderer* renderer : renderers_) renderer->OnAnalysis(analysis);
}

void VideoStreamAnalyzer::BeginFrame(const bitmap_t& picture) {
  streamPicture_ = &picture;
  VideoAnalyzer::BeginFrame(&picture);
}

void VideoStreamAnalyzer::AnalyzeRows(std::uint32_t firstRow, std::uint32_t rows) {
  VideoAnalyzer::AnalyzeRows(streamPicture_, firstRow, rows);
}

qd::RefCounted* VideoStreamAnalyzer::EndFrame(std::int64_t time) {
  VideoAnalysis* analysis = VideoAnalyzer::EndFrame(streamPicture_, static_cast<std::uint64_t>(time));
  streamPicture_ = nullptr;
  return analysis;
}

void VideoStreamAnalyzer::NotifyRenderers(qd::RefCounted* analysis, std::int64_t, std::int64_t,
                                          bool presentTimeSet) {
  if (auto* a = dynamic_cast<VideoAnalysis*>(analysis)) NotifyRenderers(a, !presentTimeSet);
}

void VideoStreamAnalyzer::Queue(const AnalyzerDefect& defect, Method method) {
  if (delayer_ == nullptr) return;
  // The posted call runs after this method has returned, so it carries its own counted copy of the
  // defect.
  AnalyzerDefectPtr copy;
  {
    qd::os::CriticalSectionLock hold(rendererLock_);
    copy = AnalyzerDefectPtr::Adopt(new AnalyzerDefectRef());
    copy->Set(defect);
  }
  delayer_->PostFunction(
      [listeners = listeners_, self = this, copy, method] { listeners->Notify(method, self, copy); });
}

void VideoStreamAnalyzer::OnDefectBegin(const AnalyzerDefect& defect) {
  Queue(defect, &Listener::DefectBegins);
}

void VideoStreamAnalyzer::OnDefectEnd(const AnalyzerDefect& defect) { Queue(defect, &Listener::DefectEnds); }

void VideoStreamAnalyzer::OnTimeBaseMoved(std::int64_t base) {
  if (delayer_ == nullptr) return;
  // The tag is read now, so a later SetSourceId does not alter what this call reports.
  delayer_->PostFunction([listeners = listeners_, self = this, base, tag = SourceId()] {
    listeners->Notify(&Listener::TimeBaseMoved, self, base, tag);
  });
}

}  // namespace qd::ctrl
