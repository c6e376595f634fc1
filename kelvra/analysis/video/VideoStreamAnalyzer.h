#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/video/AnalyzerRenderer.h"
#include "analysis/video/VideoAnalyzer.h"
#include "analysis/video/VideoAnalyzerBinding.h"
#include "capture/ctrl/AnalyzerDefectRef.h"
#include "capture/ctrl/RefCountedWithProps.h"
#include "capture/ctrl/StreamAnalysis.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "framework/ctrl/ListenerList.h"
#include "framework/os/CriticalSection.h"
#include "framework/property/RefCountedPtr.h"

namespace qd::ctrl {

using AnalyzerDefectPtr = qd::RefCountedPtr<AnalyzerDefectRef>;

// The video analysis of one source: the frame engine and checks, the scope
// renderers that receive every analysed frame, and the listeners that hear of
// defects later, on the thread that runs the call-back delayer (the UI thread).
// A video stream drives it through VideoStreamAnalysis. Counted: created with
// one reference, destroyed by the last Release.
class VideoStreamAnalyzer : public VideoAnalyzer, public RefCountedWithProps, public VideoStreamAnalysis {
 public:
  class VideoStreamAnalyzerListener {
   public:
    virtual ~VideoStreamAnalyzerListener() = default;
    virtual void DefectBegins(VideoStreamAnalyzer* /*analyzer*/, AnalyzerDefectPtr /*defect*/) {}
    virtual void DefectEnds(VideoStreamAnalyzer* /*analyzer*/, AnalyzerDefectPtr /*defect*/) {}
    // The checks' time base moved (a file started, a break in the stream's
    // times): defects reported after this count from `base` (frame times in
    // ticks). Delivered in order with the defects; `sourceTag` as they
    // carry it.
    virtual void TimeBaseMoved(VideoStreamAnalyzer* /*analyzer*/, std::int64_t /*base*/,
                               std::uint32_t /*sourceTag*/) {}
  };
  using Listener = VideoStreamAnalyzerListener;

  // `delayer` may be null: the checks still run but no listener hears of them.
  explicit VideoStreamAnalyzer(CallBackDelayer* delayer);

  void SetThrottled(bool on) { throttled_ = on; }

  // A renderer must be removed before it is destroyed; adding one twice
  // registers it twice.
  void AddRenderer(AnalyzerRenderer* renderer);
  void RemoveRenderer(AnalyzerRenderer* renderer);
  // Passes the frame's analysis to every renderer; while throttled only every
  // third throttleable call does.
  void NotifyRenderers(VideoAnalysis* analysis, bool throttleable);

  // The stream's side: one picture, filled band by band, analysed in place.
  using VideoAnalyzer::AnalyzeRows;
  using VideoAnalyzer::BeginFrame;
  using VideoAnalyzer::EndFrame;
  void BeginFrame(const bitmap_t& picture) override;
  void AnalyzeRows(std::uint32_t firstRow, std::uint32_t rows) override;
  qd::RefCounted* EndFrame(std::int64_t time) override;
  // Throttleable while the stream has no presentation time.
  void NotifyRenderers(qd::RefCounted* analysis, std::int64_t start, std::int64_t duration,
                       bool presentTimeSet) override;

  // Binds the parameters and split-video settings to the analyzer's property
  // set (SetPropertySet); split video is switched off.
  void PropertySetChanged() override;
  void UnbindProperties() override;

  void AddListener(Listener* listener) { listeners_->AddListener(listener); }
  void RemoveListener(Listener* listener) { listeners_->RemoveListener(listener); }

 protected:
  ~VideoStreamAnalyzer() override;
  void OnDefectBegin(const AnalyzerDefect& defect) override;
  void OnDefectEnd(const AnalyzerDefect& defect) override;
  void OnTimeBaseMoved(std::int64_t base) override;

 private:
  using Method = void (Listener::*)(VideoStreamAnalyzer*, AnalyzerDefectPtr);
  void Queue(const AnalyzerDefect& defect, Method method);

  qd::os::CriticalSection rendererLock_;
  std::vector<AnalyzerRenderer*> renderers_;
  CallBackDelayer* delayer_;
  const bitmap_t* streamPicture_ = nullptr;
  bool throttled_ = true;
  std::uint32_t throttleCount_ = 0;
  // Shared with the queued calls, so a call run late still finds its list.
  std::shared_ptr<ListenerList<Listener>> listeners_;
  VideoAnalyzerBinding binding_{*this};
};

}  // namespace qd::ctrl
