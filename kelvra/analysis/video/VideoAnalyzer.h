#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "analysis/video/SplitVideo.h"
#include "analysis/video/VideoAccumulate.h"
#include "analysis/video/VideoAnalysis.h"
#include "analysis/video/VideoAnalyzerParams.h"
#include "framework/os/Event.h"
#include "picture/AnalyzerDefect.h"
#include "picture/Bitmap.h"

namespace qd::ctrl {

using qd::bitmap::bitmap_t;

// The frame engine of the video analysis: for every frame the stream calls
// BeginFrame, AnalyzeRows for every band of rows, and EndFrame, which hands
// back what the requested analyses produced. The rows handed to AnalyzeRows
// must stay in place until EndFrame, which counts the scopes over them. The
// luma checks report defects through OnDefectBegin and OnDefectEnd on the
// stream's thread.
//
// Threads: the frame protocol runs on one stream thread, which inside EndFrame
// may share the counting with helpers from the shared executor (SetLanes) and
// waits for them; requests, parameters and split-video settings may change
// from any thread and take effect at the next frame.
class VideoAnalyzer {
 public:
  VideoAnalyzer();
  virtual ~VideoAnalyzer();
  VideoAnalyzer(const VideoAnalyzer&) = delete;
  VideoAnalyzer& operator=(const VideoAnalyzer&) = delete;

  void AddAnalysisRequest(std::uint32_t mask);
  void RemoveAnalysisRequest(std::uint32_t mask);
  bool IsAnalysisRequested() const { return anyRequest_.load(std::memory_order_relaxed); }
  std::uint32_t RequestedMask() const;

  void BeginFrame(const bitmap_t* frame);
  void AnalyzeRows(const bitmap_t* frame, std::uint32_t firstRow, std::uint32_t rowCount);
  // The frame's analysis with one reference for the caller, or null when no
  // frame was started. `time` is the frame's time stamp in ticks.
  VideoAnalysis* EndFrame(const bitmap_t* frame, std::uint64_t time);

  // How many threads may count one frame's scopes: the stream's own and
  // helpers from the shared executor (1 to 8; the default follows the
  // processor). Results do not depend on it. Not while a frame is analysed.
  void SetLanes(std::uint32_t lanes);
  std::uint32_t Lanes() const;

  void SetParameters(const VideoAnalyzerParams& params);
  VideoAnalyzerParams Parameters() const;

  // Moves the time base of the checks to `offset` (a recording starts, or
  // the stream's times jump): open defects, and a run still being counted,
  // start again relative to it (never before it); OnTimeBaseMoved tells
  // the new base, and open ones are announced anew. May come from any
  // thread.
  void ShiftDefectTimes(std::uint64_t offset);
  void SetSourceId(std::uint32_t tag) { tag_.store(tag, std::memory_order_relaxed); }
  std::uint32_t SourceId() const { return tag_.load(std::memory_order_relaxed); }

  // Signalled at the end of every analysed frame (manual reset).
  qd::os::Event& FrameDone() { return frameDone_; }

  SplitVideo& Split() { return split_; }
  bool GetGrabbedFrame(bitmap_t* out) { return split_.GetGrabbedFrame(out); }
  void SetGrabbedFrame(const bitmap_t* frame) {
    if (frame) split_.SetGrabbedFrame(*frame);
  }

 protected:
  virtual void OnDefectBegin(const AnalyzerDefect& /*defect*/) {}
  virtual void OnDefectEnd(const AnalyzerDefect& /*defect*/) {}
  // After ShiftDefectTimes: defects reported from here on count from
  // `base` (frame times, in ticks), those before from the base before it.
  // Called in order with the defect reports, under the checks' lock.
  virtual void OnTimeBaseMoved(std::int64_t /*base*/) {}

 private:
  struct Work;
  struct Slot {
    bool open = false;
    AnalyzerDefect defect;
    std::uint32_t count = 0;
  };

  void AnalyzeRow(std::uint8_t* row, std::uint32_t y);
  void CountScopes(const bitmap_t& frame);
  void LumaChecks(std::uint64_t time);
  void Check(Slot& slot, bool offending, std::int32_t samples, std::int64_t time);

  std::atomic<std::uint32_t> counters_[32] = {};
  std::atomic<bool> anyRequest_{false};
  mutable std::mutex paramsLock_;
  VideoAnalyzerParams params_;
  std::atomic<std::uint32_t> tag_{0};

  std::unique_ptr<Work> work_;
  SplitVideo split_;
  qd::os::Event frameDone_;

  // The checks' state, which the stream's thread changes with every frame
  // and a recorder's thread moves to a new time base (under checksLock_).
  std::mutex checksLock_;
  Slot dark_;
  Slot bright_;
  std::int64_t timeBase_ = 0;
};

}  // namespace qd::ctrl
