#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Source/UI/ClipUIListener.h"
#include "Source/UI/FieldMonitor/ClipWaveformFeed.h"
#include "Source/UI/FieldMonitor/CommentMarkerHandler.h"
#include "Source/UI/FieldMonitor/PeakStripMark.h"
#include "Source/UI/FieldMonitor/PeakStripPainter.h"
#include "Source/UI/FieldMonitor/TransportServices.h"
#include "Source/UI/RecordingUIListener.h"
#include "Source/UI/TimecodeUIListener.h"
#include "framework/os/CriticalSection.h"
#include "framework/property/IPropertySet.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/ui/UIWindowRunnable.h"
#include "model/ClipAudioHistory.h"
#include "model/DefectVector.h"

namespace qd::ui {
class UITexture;
}

namespace kelvra::mezzanine {

// The audio peak strip under the Field Monitor's picture: the clip's audio
// peak history as a filled waveform (channel 1 above the middle, channel 2
// below), its alerts as coloured bars in lanes (open alerts reaching the
// right edge), its comment markers as icons along the top, and, for a clip
// that is neither recorded nor analysed, the play position and the shading
// outside its in and out points. Drawn by the crossbar's render thread from
// two textures the UI thread builds.
//
// The clip's property changes may come on any thread (the recorder's while
// recording): they only mark what changed and post one drain to the UI
// thread, which reads the clip and rebuilds the textures there, so a burst
// of changes costs one rebuild.
class AudioPeakWindow : public qd::ui::UIWindowRunnable,
                        public Crossbar::CrossbarUIListener,
                        public qd::property::PropertyNotification,
                        public kelvra::ui::RecordingUIListener,
                        public kelvra::ui::TimecodeUIListener,
                        public kelvra::ui::ClipUIListener {
 public:
  using Source = kelvra::ui::TransportServices::Source;

  // Joins the application's recording, time code and clip lists and the
  // crossbar's UI listeners.
  AudioPeakWindow();
  // Leaves them, lets go of the render thread and the clip.
  ~AudioPeakWindow() override;

  // Resizes the window to the rectangle (left, top, right, bottom).
  void SetBounds(const float rect[4]);
  // Posts a redraw to the window's own queue.
  void RequestRedraw();
  // Who hears about the comment markers (null: nobody).
  void SetMarkerHandler(CommentMarkerHandler* handler) { markerHandler_ = handler; }
  CommentMarkerHandler* GetMarkerHandler() const { return markerHandler_; }

  // ---- the clip shown ----
  // Binds the strip to a clip's property set (null: none) and rebuilds the
  // marks.
  void SetSource(qd::property::IPropertySet* set);
  void ShowClip(const kelvra::ui::CClipInfoPtr& clip);
  void ShowNoClip();
  void RefreshForActiveSource(const std::u16string& path);
  void UpdatePeakTexture(bool invalidate);
  void UpdateAlertTexture(bool invalidate);
  void UpdatePeaksAndAlerts();

  // ---- position and in/out shading (fractions of the width) ----
  void SetPositionFraction(float fraction);
  void SetInFraction(float fraction);
  void ClearInFraction();
  void SetOutFraction(float fraction);
  void ClearOutFraction();
  void ShowInOutPoints(std::int64_t in, std::int64_t out);
  double TimeToFraction(double seconds) const;

  // ---- listeners ----
  void OnInputChanged(Crossbar*, std::int32_t input, std::u16string sourceName) override;
  void OnPlayingClipChanged(Crossbar*, std::u16string path) override;
  void OnClipDurationChanged(Crossbar*, std::int64_t duration) override;
  void RecordingStarted(kelvra::ui::App*, std::uint32_t value) override;
  void RecordingStopped(kelvra::ui::App*) override;
  void CurrentTime(kelvra::ui::App*, std::int64_t playerPosition, std::int64_t liveTime) override;
  void RecordingTime(kelvra::ui::App*, std::int64_t ticks) override;
  void CurrentClipChanged(kelvra::ui::App*, kelvra::ui::CClipInfoPtr clip, std::int32_t count) override;
  void ClipChanged(kelvra::ui::App*, kelvra::ui::CClipInfoPtr clip) override;
  // Any thread: marks the change and posts the drain.
  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;
  void OnPropertyRemoved(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

  // Render thread.
  void Paint(qd::ui::UISurfaceBase* surface, const float rect[4]) override;

  // ---- the pointer (window pixels) ----
  // Within 2.5 pixels of the position line.
  bool HitPositionLine(float x) const;
  // On the in or out point's handle of the current clip; with equal points
  // the left half is the in point's, the right half the out point's.
  bool HitInHandle(float x) const;
  bool HitOutHandle(float x) const;
  // The cursor shown: 0 arrow, 13 over a comment marker, 14 dragging one,
  // 15 over or dragging the position line or an in/out handle.
  int GetCursorNumber() const { return cursor_; }
  bool IsDraggingIn() const { return draggingIn_; }
  bool IsDraggingOut() const { return draggingOut_; }
  bool IsDraggingMarker() const { return draggingMarker_; }
  bool IsHoveringMarker() const { return hovering_; }

  // ---- what the strip holds (UI thread) ----
  float GetColumnCount() const { return columns_; }
  std::int64_t GetEndTime() const { return endTime_; }
  float GetPositionFraction() const { return positionFraction_; }
  float GetInFraction() const { return inFraction_; }
  float GetOutFraction() const { return outFraction_; }
  bool InShown() const { return inShown_; }
  bool OutShown() const { return outShown_; }
  std::int64_t GetCurrentTime() const { return currentTime_; }
  const kelvra::ui::CClipInfoPtr& GetCurrentClip() const { return currentClip_; }
  const kelvra::ui::CClipInfoPtr& GetPendingClip() const { return pendingClip_; }
  std::vector<PeakStripMark> GetAlertMarks() const;
  std::vector<PeakStripMark> GetOpenAlertMarks() const;
  std::vector<PeakStripMark> GetCommentMarks() const;
  // Drains of posted property changes so far.
  int GetDrainCount() const { return drains_; }
  // The played clip's waveform, drawn while the clip has no history.
  const ClipWaveformFeed& GetWaveformFeed() const { return feed_; }

 protected:
  int OnCreate() override;
  void OnMouseMove(float x, float y) override;
  void OnLeftDown(float x, float y) override;
  void OnLeftUp(float x, float y) override;
  void OnDoubleClick(float x, float y) override;
  const QCursor* GetCursorAt(float x, float y) override;

 private:
  enum Change : std::uint32_t { kHistory = 1, kDefects = 2, kOpenDefects = 4, kUserDefects = 8 };
  enum Kind { kAlerts, kOpenAlerts, kComments };

  void MarkChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, bool removed);
  void DrainChanges();
  bool Live() const;
  PeakStripPainter::Timeline Timeline() const;
  void ReadHistory();
  void TakeFedHistory();
  void RecomputeColumns();
  void AddMark(const qd::ctrl::AnalyzerDefect& record, Kind kind);
  void AddMarksFrom(Kind kind, std::int32_t first);
  void RebuildMarkList(Kind kind);
  void RebuildMarks();
  void RelayoutMarks();
  kelvra::ui::DefectVector& VectorOf(Kind kind);
  std::vector<PeakStripMark>& ListOf(Kind kind);
  void NoteSource(Source source);
  // The strip's width in pixels.
  float StripWidth() const;
  // The clip time of a pixel, on the frame grid unless `exact`.
  std::int64_t TimeAt(float x, bool exact = false) const;
  // The first comment marker under the column and row (under lock_).
  const PeakStripMark* MarkerAt(float column, float y) const;
  void EndHover();
  // One frame of the clip (an NTSC frame without a frame duration).
  std::int64_t FrameTicks() const;
  void DropInPoint(const kelvra::ui::CClipInfoPtr& clip);
  void DropOutPoint(const kelvra::ui::CClipInfoPtr& clip);
  void DropMarker(const kelvra::ui::CClipInfoPtr& clip);

  kelvra::ui::TransportServices& services_;
  CommentMarkerHandler* markerHandler_ = nullptr;
  // Guards the mark lists, the drawing state and the textures' pointers.
  mutable qd::os::CriticalSection lock_;
  qd::property::IPropertySet* source_ = nullptr;
  kelvra::ui::ClipAudioHistory history_;
  kelvra::ui::DefectVector defects_, openDefects_, userDefects_;
  std::int64_t frameDuration_ = 0;
  std::vector<PeakStripMark> alertMarks_, openAlertMarks_, commentMarks_;
  float columns_ = PeakStripPainter::kLiveColumns;
  qd::ui::UITexture* peakTexture_ = nullptr;
  qd::ui::UITexture* alertTexture_ = nullptr;
  qd::ui::UITexture* markerIcon_ = nullptr;
  qd::ui::UITexture* markerIconEmpty_ = nullptr;
  kelvra::ui::CClipInfoPtr currentClip_, pendingClip_;
  float positionFraction_ = 0;
  std::int64_t currentTime_ = 0;
  float inFraction_ = 0, outFraction_ = 1;
  bool inShown_ = false, outShown_ = false;
  std::int64_t endTime_ = 0;
  float laneHeight_ = 12.0f;
  float windowHeight_ = 0;
  // What the render thread draws from (under lock_).
  bool hasClip_ = false, live_ = false, recording_ = false;
  Source activeSource_ = Source::kNone;
  // Changes waiting for the UI thread, and whether a drain is posted.
  std::atomic<std::uint32_t> pending_{0};
  std::shared_ptr<AudioPeakWindow*> alive_;
  int drains_ = 0;
  // Elements of the alert list read so far.
  std::int32_t alertsRead_ = 0;
  // The pointer: scrubbing, dragging a handle or a marker, hovering.
  bool pressed_ = false, draggingIn_ = false, draggingOut_ = false, draggingMarker_ = false;
  bool hovering_ = false;
  std::int64_t grabbedStart_;
  std::int32_t grabbedColumn_ = 0;
  std::int32_t dragOffset_ = 0;
  float lastPointerX_ = -1, pressPointerX_ = -1;
  int cursor_ = 0;
  // Last: it goes first, so that it delivers nothing to a window going away.
  ClipWaveformFeed feed_;
};

}  // namespace kelvra::mezzanine
