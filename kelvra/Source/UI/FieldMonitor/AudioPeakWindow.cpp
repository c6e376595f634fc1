/*
 * Shows a clip's audio peaks, alerts and comment markers along a time strip, and lets the pointer
 * scrub, move the in and out points and drag markers. Transport and clip events pick the clip;
 * SetSource then reads its property set and listens to it. A property change just sets a bit, and
 * one posted DrainChanges turns the gathered bits into marks and textures. Paint runs on the
 * render thread and composes the prepared textures with icons, lines and shading, so it and the
 * UI-side writers of marks, pixels and shading take lock_. A pointer gesture runs from OnLeftDown
 * through OnMouseMove to OnLeftUp, and it is the release that changes the clip.
 */
#include "Source/UI/FieldMonitor/AudioPeakWindow.h"

#include <QCursor>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "Source/UI/App.h"
#include "base/UiQueue.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/ui/UIRenderThread.h"
#include "mezzanine/ui/UISubTexture.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/ui/UITexture.h"
#include "model/ClipAtoms.h"
#include "model/Localize.h"
#include "model/UndoRedoClipMoveUserNote.h"
#include "model/UndoRedoMgr.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::mezzanine {

namespace {

using kelvra::ui::ClipAtoms;

constexpr std::uint32_t kAlphaFormat = 28;  // 8-bit alpha
constexpr std::uint32_t kArgbFormat = 21;   // 32-bit ARGB
// Texture alpha times the colour's, the colour from the vertex (the peaks'
// tint) or from the texture (alerts, icons).
constexpr std::uint32_t kTinted = 9;
constexpr std::uint32_t kTextured = 5;
constexpr float kIconWidth = 11, kIconHeight = 9;

// A failed read or a value of another size gives 0. Callers take 0 as absent: a zero end time
// means no time scale, and a zero frame duration falls back to kNtscFrameTicks where one frame's
// length is needed.
std::int64_t ReadInt64(qd::property::IPropertySet* set, qd::property::QDAtom atom) {
  std::int64_t value = 0;
  qd::property::QDAtom type = 0;
  std::int32_t size = sizeof value;
  if (set->GetProp(&type, 0, atom, &value, &size) != 0 || size != static_cast<std::int32_t>(sizeof value))
    return 0;
  return value;
}

// The sub-texture lives for one draw and is released here. A null texture draws nothing, which
// covers a window that got no surface manager or an icon that did not load.
void DrawSub(qd::ui::UISurfaceBase* surface, qd::ui::UITexture* texture, const float source[4],
             const float dest[4], std::uint32_t colour, std::uint32_t flags) {
  if (texture == nullptr) return;
  qd::ui::UISubTexture* sub = texture->CreateSubTexture(source);
  surface->DrawTexture(sub, dest, colour, flags, nullptr);
  sub->Release();
}

}  // namespace

// grabbedStart_ begins as kTime_Invalid because 0 is a valid marker start. alive_ is the token
// that posted closures hold weakly, to find out whether the window still exists.
AudioPeakWindow::AudioPeakWindow()
    : services_(kelvra::ui::TransportServices::Get()),
      defects_(ClipAtoms::Get().defects2),
      openDefects_(ClipAtoms::Get().openDefects2),
      userDefects_(ClipAtoms::Get().userDefects2),
      alive_(std::make_shared<AudioPeakWindow*>(this)),
      grabbedStart_(yulmediatypes::kTime_Invalid),
      feed_([this](const kelvra::ui::ClipAudioHistory&) { TakeFedHistory(); }) {
  services_.AddListeners(this, this, this);
  services_.AddCrossbarListener(this);
}

// The order matters: listeners go first so no event starts new work, alive_ goes so a queued drain
// finds no window, and the render thread is detached before the textures it draws are released.
AudioPeakWindow::~AudioPeakWindow() {
  services_.RemoveCrossbarListener(this);
  services_.RemoveListeners(this, this, this);
  alive_.reset();
  DetachFromRenderThread();
  SetSource(nullptr);
  for (qd::ui::UITexture** t : {&peakTexture_, &alertTexture_, &markerIcon_, &markerIconEmpty_})
    if (*t != nullptr) std::exchange(*t, nullptr)->Release();
}

int AudioPeakWindow::OnCreate() {
  UIWindowRunnable::OnCreate();
  // Without a crossbar (a view on its own) the strip is never drawn.
  qd::ui::UIRenderThread* thread = nullptr;
  if (Crossbar* crossbar = Crossbar::Peek(); crossbar != nullptr && crossbar->GetRenderThread(&thread) == 0)
    AttachToRenderThread(thread, false);
  // Without a manager the four textures stay null, and UpdatePeakTexture, UpdateAlertTexture and
  // DrawSub each test for that.
  if (manager != nullptr) {
    qd::os::CriticalSectionLock hold(lock_);
    peakTexture_ = manager->CreateTexture(PeakStripPainter::kTextureWidth, PeakStripPainter::kTextureHeight,
                                          &kAlphaFormat, 1, qd::ui::UITexture::kPlain);
    alertTexture_ = manager->CreateTexture(PeakStripPainter::kTextureWidth, PeakStripPainter::kTextureHeight,
                                           &kArgbFormat, 1, qd::ui::UITexture::kPlain);
    markerIconEmpty_ = manager->LoadTexture(u"res://?PNG/P_CommentMarkerEmpty_11x9_N_D.png", kArgbFormat);
    markerIcon_ = manager->LoadTexture(u"res://?PNG/P_CommentMarker_11x9_N_D.png", kArgbFormat);
  }
  // The texture has two halves with kLanesPerHalf lanes each; with 4 lanes a half, for instance, a
  // lane would be an eighth of the texture's height.
  laneHeight_ = PeakStripPainter::kTextureHeight / (2.0f * PeakStripPainter::kLanesPerHalf);
  {
    // Marks taken before the window existed were placed with the first
    // lane height: place them again.
    qd::os::CriticalSectionLock hold(lock_);
    for (auto* list : {&alertMarks_, &openAlertMarks_, &commentMarks_})
      for (PeakStripMark& mark : *list) PeakStripPainter::PlaceMarkLane(mark, windowHeight_, laneHeight_);
  }
  // Earlier updates found no textures to paint, so what has been read so far is painted now.
  UpdatePeaksAndAlerts();
  return 0;
}

// The rectangle is left, top, right, bottom. Just its size is used, and the height is kept because
// AddMark needs it to place marks in their lanes.
void AudioPeakWindow::SetBounds(const float rect[4]) {
  qd::os::Window::SetSize(rect[2] - rect[0], rect[3] - rect[1]);
  windowHeight_ = rect[3] - rect[1];
  RequestRedraw();
}

// The invalidation is posted as a message instead of being made here. Callers that take lock_
// leave it before they come here.
void AudioPeakWindow::RequestRedraw() {
  qd::os::Window* window = this;
  PostAppMessage(new qd::os::Window::CallDelayer0<qd::os::Window>(window, &qd::os::Window::Invalidate));
}

// A live clip is still growing: RecordingTime moves its end, CurrentTime is ignored, and Paint
// leaves out the position line and the in and out shading.
bool AudioPeakWindow::Live() const {
  return currentClip_ && (currentClip_->IsRecording() || currentClip_->IsAnalyzing());
}

PeakStripPainter::Timeline AudioPeakWindow::Timeline() const {
  return {endTime_, frameDuration_, Live(), columns_};
}

double AudioPeakWindow::TimeToFraction(double seconds) const {
  return PeakStripPainter::TimeToFraction(seconds, Timeline());
}

// The column count depends on both the live state and the history, so it must be renewed before
// marks are laid out or a texture is painted after either changes.
void AudioPeakWindow::RecomputeColumns() { columns_ = PeakStripPainter::ColumnCount(Live(), history_); }

void AudioPeakWindow::NoteSource(Source source) {
  qd::os::CriticalSectionLock hold(lock_);
  activeSource_ = source;
}

// ---- binding ----

void AudioPeakWindow::ReadHistory() {
  // Cleared first, so that each early or failed way out leaves an empty history instead of the
  // previous clip's.
  history_ = {};
  if (source_ == nullptr) return;
  // The value is read into a local, so a failed read or one of the wrong type or size never
  // reaches history_.
  kelvra::ui::ClipAudioHistory stored;
  qd::property::QDAtom type = 0;
  std::int32_t size = kelvra::ui::ClipAudioHistory::kBytes;
  // A value of another type or size reads as no history.
  if (source_->GetProp(&type, 0, ClipAtoms::Get().audioHistory, stored.MutableBytes(), &size) == 0 &&
      type == qd::property::kTypeData &&
      size == static_cast<std::int32_t>(kelvra::ui::ClipAudioHistory::kBytes))
    history_ = stored;
  // A played clip shows the sound of its file once its waveform is there
  // (the history it keeps stays as it is).
  if (feed_.HasHistory()) history_ = feed_.History();
}

// The feed's history can change the column count, so the marks are laid out again before the
// alerts are painted. ReadHistory picks the feed's data itself, which is why the callback's
// argument is not used.
void AudioPeakWindow::TakeFedHistory() {
  if (source_ == nullptr) return;
  ReadHistory();
  RelayoutMarks();
  UpdatePeaksAndAlerts();
}

// Unbinds the old property set and binds the new one; null just unbinds. Giving it the set already
// bound reads everything afresh, which ClipChanged relies on.
void AudioPeakWindow::SetSource(qd::property::IPropertySet* set) {
  if (source_ != nullptr) {
    source_->Unadvise(this, 0, 2);
    for (kelvra::ui::DefectVector* v : {&defects_, &openDefects_, &userDefects_}) v->Bind(nullptr);
    std::exchange(source_, nullptr)->Release();
  }
  history_ = {};
  if (set != nullptr) {
    // This reference is held until the next call of SetSource releases it, at the latest the one
    // in the destructor.
    set->AddRef();
    source_ = set;
    ReadHistory();
    for (kelvra::ui::DefectVector* v : {&defects_, &openDefects_, &userDefects_}) v->Bind(set);
    // The frame duration and end time must be read before RebuildMarks below, because the marks
    // are laid out against them.
    frameDuration_ = ReadInt64(set, ClipAtoms::Get().frameDuration2);
    endTime_ = ReadInt64(set, ClipAtoms::Get().duration2);
    set->Advise(this, 0, 0, 2);
  }
  // This runs for null too: the vectors are then unbound and add nothing, so the three lists end
  // up empty.
  RebuildMarks();
}

void AudioPeakWindow::ShowClip(const kelvra::ui::CClipInfoPtr& clip) {
  // ReadHistory prefers the feed to the stored history, so the feed must stop before another clip
  // is bound, or the new clip would show the old one's sound. The same clip keeps its feed.
  if (clip != currentClip_) feed_.Stop();
  currentClip_ = clip;
  {
    qd::os::CriticalSectionLock hold(lock_);
    hasClip_ = clip != nullptr;
  }
  SetSource(clip ? clip->GetPropertySet() : nullptr);
  // The points are turned into fractions of endTime_, which SetSource has just read, so this has
  // to follow it.
  if (clip) ShowInOutPoints(clip->GetVideoInPoint(), clip->GetVideoOutPoint());
  pendingClip_.reset();
  UpdatePeaksAndAlerts();
}

// With hasClip_ false, Paint stops after the black background. pendingClip_ is left to the
// callers, since ClipChanged uses it to wait for an analysis to end.
void AudioPeakWindow::ShowNoClip() {
  feed_.Stop();
  currentClip_.reset();
  {
    qd::os::CriticalSectionLock hold(lock_);
    hasClip_ = false;
  }
  SetSource(nullptr);
  ClearInFraction();
  ClearOutFraction();
  UpdatePeaksAndAlerts();
}

// Decides by the active source what stays bound. The player binds the clip with this path, or none
// if it is unknown or being analyzed; a device keeps the present binding; for a still Paint draws
// just the background.
void AudioPeakWindow::RefreshForActiveSource(const std::u16string& path) {
  const Source source = services_.ActiveSource();
  NoteSource(source);
  switch (source) {
    case Source::kNone:
      SetSource(nullptr);
      break;
    case Source::kPlayer: {
      kelvra::ui::CClipInfoPtr clip = services_.FindClipByPath(path);
      if (clip && !clip->IsAnalyzing()) {
        ShowClip(clip);
        // Follow is called just for a new path, so a repeated notice about the same file does not
        // start its feed again. ShowClip has already set the end time passed here.
        if (feed_.FollowedPath() != path) feed_.Follow(path, endTime_);
      } else {
        ShowNoClip();
      }
      break;
    }
    case Source::kStill:
      return;
    case Source::kDevice:
      break;
  }
  UpdatePeakTexture(false);
  UpdateAlertTexture(true);
}

// ---- marks ----

kelvra::ui::DefectVector& AudioPeakWindow::VectorOf(Kind kind) {
  return kind == kAlerts ? defects_ : kind == kOpenAlerts ? openDefects_ : userDefects_;
}

std::vector<PeakStripMark>& AudioPeakWindow::ListOf(Kind kind) {
  return kind == kAlerts ? alertMarks_ : kind == kOpenAlerts ? openAlertMarks_ : commentMarks_;
}

// Turns a record into a mark that is ready to draw. The layout is done before lock_ is taken, so
// the render thread waits just for the push into the list.
void AudioPeakWindow::AddMark(const qd::ctrl::AnalyzerDefect& record, Kind kind) {
  PeakStripMark mark;
  mark.start = record.start;
  // An end of -1 means the alert is still open and is carried over as a duration of -1. A record
  // from 100 to 160 gets a duration of 60.
  mark.duration = record.end == -1 ? -1 : record.end - record.start;
  mark.open = kind == kOpenAlerts;
  mark.type = record.type;
  // The text also chooses the icon: Paint draws the empty marker for an empty note.
  if (kind == kComments) mark.note = kelvra::ui::DefectText(record);
  PeakStripPainter::LayoutMark(mark, Timeline());
  PeakStripPainter::PlaceMarkLane(mark, windowHeight_, laneHeight_);
  qd::os::CriticalSectionLock hold(lock_);
  ListOf(kind).push_back(std::move(mark));
}

void AudioPeakWindow::AddMarksFrom(Kind kind, std::int32_t first) {
  kelvra::ui::DefectVector& vector = VectorOf(kind);
  if (!vector.Bound()) return;
  const std::int32_t count = vector.Count();
  // Records that cannot be read, start before 0 or have a type without a lane are skipped and make
  // no mark.
  qd::ctrl::AnalyzerDefect record;
  for (std::int32_t i = std::max(first, 0); i < count; ++i)
    if (vector.Read(i, record) && record.start >= 0 && PeakStripPainter::StyleOf(record.type).lane != -1)
      AddMark(record, kind);
  // This counts records, not marks. If 2 of 5 records were skipped it is still 5, and the next
  // drain starts at index 5 without reading the skipped ones again.
  if (kind == kAlerts) alertsRead_ = count;
}

void AudioPeakWindow::RebuildMarkList(Kind kind) {
  {
    qd::os::CriticalSectionLock hold(lock_);
    ListOf(kind).clear();
  }
  // Reset here because AddMarksFrom returns before it sets the count when the vector is unbound.
  if (kind == kAlerts) alertsRead_ = 0;
  AddMarksFrom(kind, 0);
}

void AudioPeakWindow::RebuildMarks() {
  RecomputeColumns();
  for (Kind kind : {kAlerts, kOpenAlerts, kComments}) RebuildMarkList(kind);
}

// Moves the existing marks to the columns that fit the present end time and column count; their
// lanes are not touched. It asks for no redraw, so callers follow it with a texture update.
void AudioPeakWindow::RelayoutMarks() {
  RecomputeColumns();
  const PeakStripPainter::Timeline timeline = Timeline();
  qd::os::CriticalSectionLock hold(lock_);
  for (auto* list : {&alertMarks_, &openAlertMarks_})
    for (PeakStripMark& mark : *list) PeakStripPainter::LayoutMark(mark, timeline);
  // A dragged marker follows the pointer; the alerts in its column stay.
  for (PeakStripMark& mark : commentMarks_)
    PeakStripPainter::LayoutMark(mark, timeline, grabbedColumn_, draggingMarker_ ? dragOffset_ : 0);
}

std::vector<PeakStripMark> AudioPeakWindow::GetAlertMarks() const {
  qd::os::CriticalSectionLock hold(lock_);
  return alertMarks_;
}

std::vector<PeakStripMark> AudioPeakWindow::GetOpenAlertMarks() const {
  qd::os::CriticalSectionLock hold(lock_);
  return openAlertMarks_;
}

std::vector<PeakStripMark> AudioPeakWindow::GetCommentMarks() const {
  qd::os::CriticalSectionLock hold(lock_);
  return commentMarks_;
}

// ---- textures ----

void AudioPeakWindow::UpdatePeakTexture(bool invalidate) {
  // The texture is painted with the column count of the present history, so the count is renewed
  // first.
  RecomputeColumns();
  {
    qd::os::CriticalSectionLock hold(lock_);
    // Copies for the render thread: Paint reads these two flags under lock_ and does not touch
    // currentClip_.
    live_ = Live();
    recording_ = currentClip_ && currentClip_->IsRecording();
    if (peakTexture_ != nullptr) {
      // Just the columns in use are locked and painted, and Paint stretches the same area over the
      // window.
      const float area[4] = {0, 0, columns_, PeakStripPainter::kTextureHeight};
      std::int32_t pitch = 0;
      if (std::uint8_t* pixels = peakTexture_->LockRect(area, true, &pitch)) {
        PeakStripPainter::PaintPeaks(history_, live_, pixels, pitch);
        peakTexture_->Unlock();
      }
    }
  }
  if (invalidate) RequestRedraw();
}

// The texture holds the closed and open alerts. Comment markers are not in it; Paint draws them as
// icons from their list.
void AudioPeakWindow::UpdateAlertTexture(bool invalidate) {
  {
    qd::os::CriticalSectionLock hold(lock_);
    if (alertTexture_ != nullptr) {
      const float area[4] = {0, 0, columns_, PeakStripPainter::kTextureHeight};
      std::int32_t pitch = 0;
      if (std::uint8_t* pixels = alertTexture_->LockRect(area, true, &pitch)) {
        PeakStripPainter::PaintAlerts({&alertMarks_, &openAlertMarks_}, columns_, pixels, pitch);
        alertTexture_->Unlock();
      }
    }
  }
  if (invalidate) RequestRedraw();
}

void AudioPeakWindow::UpdatePeaksAndAlerts() {
  // The first call passes false so that the two updates together ask for one redraw.
  UpdatePeakTexture(false);
  UpdateAlertTexture(true);
}

// ---- position and shading ----

void AudioPeakWindow::SetPositionFraction(float fraction) {
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  // Compared after clamping, so positions beyond the end ask for no further redraw once the line
  // stands at 1.
  if (fraction == positionFraction_) return;
  {
    qd::os::CriticalSectionLock hold(lock_);
    positionFraction_ = fraction;
  }
  RequestRedraw();
}

namespace {

// One frame as a fraction of the strip; none without an end time.
float FrameFraction(std::int64_t frameDuration, std::int64_t endTime) {
  // With a frame of 40 ticks and an end time of 1000 this gives 0.04. Testing the end time first
  // also avoids a division by zero.
  if (endTime <= 0) return 0;
  const std::int64_t frame = frameDuration > 0 ? frameDuration : PeakStripPainter::kNtscFrameTicks;
  return static_cast<float>(static_cast<double>(frame) / static_cast<double>(endTime));
}

}  // namespace

void AudioPeakWindow::SetInFraction(float fraction) {
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  // The in edge stays at least one frame before the out edge. SetOutFraction stores the end of the
  // out frame, so with an out point at 0.5 and a frame of 0.04 the edge is 0.54 and the in point
  // may still reach 0.5, the same frame.
  fraction = std::min(fraction, outFraction_ - FrameFraction(frameDuration_, endTime_));
  // inShown_ is tested too, because a point set at 0 equals the cleared value and must still
  // become shown.
  if (inShown_ && fraction == inFraction_) return;
  {
    qd::os::CriticalSectionLock hold(lock_);
    inFraction_ = fraction;
    inShown_ = true;
  }
  RequestRedraw();
}

void AudioPeakWindow::ClearInFraction() {
  {
    qd::os::CriticalSectionLock hold(lock_);
    // Back to 0, so a hidden in point no longer limits how far left the out point can go.
    inFraction_ = 0;
    inShown_ = false;
  }
  RequestRedraw();
}

void AudioPeakWindow::SetOutFraction(float fraction) {
  if (fraction < 0) fraction = 0;
  // The order matters: the value is raised to the in point first, then one frame is added so the
  // out frame itself stays unshaded, then it is cut at 1. With in at 0.2 and a frame of 0.04, a
  // request for 0.1 ends at 0.24.
  if (fraction < inFraction_) fraction = inFraction_;
  fraction += FrameFraction(frameDuration_, endTime_);
  if (fraction > 1) fraction = 1;
  if (outShown_ && fraction == outFraction_) return;
  {
    qd::os::CriticalSectionLock hold(lock_);
    outFraction_ = fraction;
    outShown_ = true;
  }
  RequestRedraw();
}

void AudioPeakWindow::ClearOutFraction() {
  {
    qd::os::CriticalSectionLock hold(lock_);
    // Back to 1, so a hidden out point limits the in point just by the strip's end.
    outFraction_ = 1;
    outShown_ = false;
  }
  RequestRedraw();
}

// Turns the clip's points into fractions: 250 of 1000 ticks is 0.25. An unset point or a zero end
// time, which would divide by zero, clears the shading instead.
void AudioPeakWindow::ShowInOutPoints(std::int64_t in, std::int64_t out) {
  const double end = static_cast<double>(endTime_);
  if (in == yulmediatypes::kTime_Invalid || endTime_ == 0)
    ClearInFraction();
  else
    SetInFraction(static_cast<float>(static_cast<double>(in) / end));
  if (out == yulmediatypes::kTime_Invalid || endTime_ == 0)
    ClearOutFraction();
  else
    SetOutFraction(static_cast<float>(static_cast<double>(out) / end));
}

// ---- listeners ----

void AudioPeakWindow::OnInputChanged(Crossbar*, std::int32_t, std::u16string sourceName) {
  // The name is used as a path just when the player is the active source; the other cases do not
  // look at it.
  RefreshForActiveSource(sourceName);
}

void AudioPeakWindow::OnPlayingClipChanged(Crossbar*, std::u16string path) { RefreshForActiveSource(path); }

void AudioPeakWindow::OnClipDurationChanged(Crossbar*, std::int64_t duration) { endTime_ = duration; }

void AudioPeakWindow::RecordingStarted(kelvra::ui::App*, std::uint32_t) { UpdatePeaksAndAlerts(); }

void AudioPeakWindow::RecordingStopped(kelvra::ui::App*) { UpdatePeaksAndAlerts(); }

void AudioPeakWindow::CurrentTime(kelvra::ui::App*, std::int64_t playerPosition, std::int64_t) {
  // While a point or a marker is dragged the line stays where the release
  // scrubs the player back to.
  if (Live() || draggingIn_ || draggingOut_ || draggingMarker_) return;
  if (endTime_ == 0) {
    SetPositionFraction(0);
    currentTime_ = 0;
    return;
  }
  SetPositionFraction(
      static_cast<float>(static_cast<double>(playerPosition) / static_cast<double>(endTime_)));
  // OnLeftDown and OnMouseMove compare this with the out point to decide whether the out handle
  // can be grabbed.
  currentTime_ = playerPosition;
}

void AudioPeakWindow::RecordingTime(kelvra::ui::App*, std::int64_t ticks) {
  // Without a live clip the recording's clock is ignored, so a finished clip keeps its own
  // duration.
  if (Live()) endTime_ = ticks;
}

void AudioPeakWindow::CurrentClipChanged(kelvra::ui::App*, kelvra::ui::CClipInfoPtr clip,
                                         std::int32_t count) {
  // While recording, only the clip being recorded is shown.
  if (services_.IsRecording() && !(clip && clip->IsRecording())) return;
  pendingClip_.reset();
  // The strip shows exactly one selected clip. None, several, or one still being analyzed leave it
  // empty.
  if (count == 1 && clip) {
    if (clip->IsAnalyzing())
      ShowNoClip();
    else
      ShowClip(clip);
    return;
  }
  ShowNoClip();
}

void AudioPeakWindow::ClipChanged(kelvra::ui::App*, kelvra::ui::CClipInfoPtr clip) {
  if (!clip) return;
  if (clip == currentClip_) {
    if (clip->IsAnalyzing()) {
      ShowNoClip();
      // Set after ShowNoClip has dropped currentClip_. When the analysis is over, the same clip
      // arrives again and the last branch shows it.
      pendingClip_ = clip;
      return;
    }
    ShowInOutPoints(clip->GetVideoInPoint(), clip->GetVideoOutPoint());
    SetSource(clip->GetPropertySet());
    UpdatePeaksAndAlerts();
  } else if (clip == pendingClip_ && !clip->IsAnalyzing()) {
    ShowClip(clip);
  }
}

void AudioPeakWindow::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                                        std::int32_t, std::uint32_t) {
  MarkChanged(set, atom, false);
}

void AudioPeakWindow::OnPropertyRemoved(qd::property::IPropertySet* set, qd::property::QDAtom atom,
                                        std::int32_t, std::uint32_t) {
  MarkChanged(set, atom, true);
}

void AudioPeakWindow::MarkChanged(qd::property::IPropertySet*, qd::property::QDAtom atom, bool removed) {
  const ClipAtoms& atoms = ClipAtoms::Get();
  std::uint32_t bit = 0;
  // Removing the history is ignored, so the peaks already shown stay. Removing one of the defect
  // vectors counts as a change and empties its marks in the drain.
  if (atom == atoms.audioHistory && !removed)
    bit = kHistory;
  else if (atom == atoms.defects2)
    bit = kDefects;
  else if (atom == atoms.openDefects2)
    bit = kOpenDefects;
  else if (atom == atoms.userDefects2)
    bit = kUserDefects;
  if (bit == 0) return;
  // The first change since the last drain posts it; later ones ride along.
  if (pending_.fetch_or(bit) != 0) return;
  // The window may be destroyed before the queue runs the closure, so it holds a weak reference
  // and does nothing once alive_ has gone.
  std::weak_ptr<AudioPeakWindow*> alive = alive_;
  base::UiQueue::Get().Post([alive] {
    if (const std::shared_ptr<AudioPeakWindow*> window = alive.lock()) (*window)->DrainChanges();
  });
}

void AudioPeakWindow::DrainChanges() {
  // The bits are taken and cleared before any data is read. A change that comes in during the
  // drain then finds 0 and posts another drain, so it is not lost.
  const std::uint32_t changes = pending_.exchange(0);
  ++drains_;
  if (source_ == nullptr || changes == 0) return;
  if (changes & kHistory) {
    ReadHistory();
    RelayoutMarks();
  }
  if (changes & kDefects) {
    // New alerts are appended; a shorter list was replaced.
    const std::int32_t count = defects_.Count();
    // With 8 alerts read, a count of 10 adds records 8 and 9, while a count of 3 clears the list
    // and reads all three.
    if (count < alertsRead_)
      RebuildMarkList(kAlerts);
    else
      AddMarksFrom(kAlerts, alertsRead_);
  }
  // No read count is kept for open alerts or comments, so their lists are rebuilt whole.
  if (changes & kOpenDefects) RebuildMarkList(kOpenAlerts);
  if (changes & kUserDefects) RebuildMarkList(kComments);
  // AddMark lays a mark out without any drag offset. This pass puts a marker that is being dragged
  // back under the pointer after its list was rebuilt.
  if (changes & (kDefects | kOpenDefects | kUserDefects)) RelayoutMarks();
  UpdatePeakTexture(false);
  UpdateAlertTexture(true);
}

// ---- drawing (render thread) ----

void AudioPeakWindow::Paint(qd::ui::UISurfaceBase* surface, const float rect[4]) {
  (void)rect;
  const float w = width, h = height;
  const float whole[4] = {0, 0, w, h};
  surface->FillRect(whole, 0xFF000000);
  // Held to the end of the paint, because the UI thread changes the marks, the shading and the
  // texture pixels under the same lock.
  qd::os::CriticalSectionLock hold(lock_);
  if (!hasClip_ || activeSource_ == Source::kStill) return;
  // A device that is not recording has no peaks to show, so a flat line at half height takes their
  // place.
  if (activeSource_ == Source::kDevice && !recording_) {
    surface->DrawHorizontalLine(0, w, h * 0.5f, 1.0f, 0xFF4A7A64);
    return;
  }
  const float area[4] = {0, 0, columns_, PeakStripPainter::kTextureHeight};
  // The drawing order is the stacking order: peaks, alerts, marker icons, position line, and the
  // translucent shading over everything.
  DrawSub(surface, peakTexture_, area, whole, 0xFF4BF3A7, kTinted);
  DrawSub(surface, alertTexture_, area, whole, 0xFFFFFFFF, kTextured);
  const float icon[4] = {0, 0, kIconWidth, kIconHeight};
  for (const PeakStripMark& mark : commentMarks_) {
    // Columns are scaled to the window: with 400 columns on 800 pixels, column 100 lands at pixel
    // 200. The icon itself is not scaled.
    const float x = columns_ > 0 ? w / columns_ * static_cast<float>(mark.x) : 0;
    const float dest[4] = {x, 0, x + kIconWidth, kIconHeight};
    DrawSub(surface, mark.note.empty() ? markerIconEmpty_ : markerIcon_, icon, dest, 0xFFFFFFFF, kTextured);
  }
  if (live_) return;
  surface->DrawVerticalLine(positionFraction_ * w, 0, h, 1.0f, 0xFFFF0000);
  // The two shades cover what lies before the in point and after the out point, so the range
  // between them stays bright.
  if (inShown_) {
    const float shade[4] = {0, 0, inFraction_ * w, h};
    surface->FillRect(shade, 0x40FFFFFF);
  }
  if (outShown_) {
    const float shade[4] = {outFraction_ * w, 0, w, h};
    surface->FillRect(shade, 0x40FFFFFF);
  }
}

// ---- the pointer (UI thread) ----

namespace {

constexpr float kGrab = 2.5f;       // pixels either side of a line that grab it
constexpr float kMarkerWidth = 11;  // columns and pixels of a marker's icon
constexpr float kMarkerHeight = 7;  // rows of a marker's grab area
constexpr int kCursorArrow = 0, kCursorOverMarker = 13, kCursorDragMarker = 14, kCursorResize = 15;

// A marker's icon covers its column and the next 11, and the top rows.
bool UnderPointer(const PeakStripMark& mark, float column, float y) {
  return static_cast<float>(mark.x) <= column && column <= static_cast<float>(mark.x) + kMarkerWidth &&
         static_cast<float>(mark.y) <= y && y <= static_cast<float>(mark.y) + kMarkerHeight;
}

}  // namespace

// A width of 0 stands for no widget, and the code that divides by the width tests for it first.
float AudioPeakWindow::StripWidth() const {
  const QWidget* widget = GetWidget();
  return widget != nullptr ? static_cast<float>(widget->width()) : 0.0f;
}

std::int64_t AudioPeakWindow::FrameTicks() const {
  return frameDuration_ > 0 ? frameDuration_ : PeakStripPainter::kNtscFrameTicks;
}

// Pixel 200 of 800 with an end time of 10000 gives 2500, which is then aligned to a frame unless
// exact is set. The pixel is not clamped, so a pointer outside the strip gives a time outside the
// clip.
std::int64_t AudioPeakWindow::TimeAt(float x, bool exact) const {
  const float w = StripWidth();
  if (w <= 0) return 0;
  const auto t = static_cast<std::int64_t>(static_cast<double>(x) / w * static_cast<double>(endTime_));
  if (exact) return t;
  return yulmediatypes::AlignToFrame(t, yulmediatypes::FrameRate::Create(frameDuration_));
}

bool AudioPeakWindow::HitPositionLine(float x) const {
  const float w = StripWidth();
  const float p = std::clamp(positionFraction_ * w, 0.0f, w);
  return p - kGrab < x && x < p + kGrab;
}

bool AudioPeakWindow::HitInHandle(float x) const {
  if (!currentClip_ || currentClip_->GetVideoInPoint() == yulmediatypes::kTime_Invalid) return false;
  const float w = StripWidth();
  const float p = std::clamp(inFraction_ * w, 0.0f, w);
  // When both points are on the same frame, each handle gives up its inner side: an in line at 100
  // then takes 97.5 to 100 instead of 97.5 to 102.5. HitOutHandle mirrors this, so the two grab
  // areas do not compete.
  const float r = currentClip_->GetVideoInPoint() != currentClip_->GetVideoOutPoint() ? kGrab : 0.0f;
  return p - kGrab < x && x < p + r;
}

bool AudioPeakWindow::HitOutHandle(float x) const {
  if (!currentClip_ || currentClip_->GetVideoOutPoint() == yulmediatypes::kTime_Invalid) return false;
  const float w = StripWidth();
  const float p = std::clamp(outFraction_ * w, 0.0f, w);
  const float r = currentClip_->GetVideoInPoint() != currentClip_->GetVideoOutPoint() ? kGrab : 0.0f;
  return p - r < x && x < p + kGrab;
}

// The pointer leads into commentMarks_, so the caller must hold lock_ and copy the mark before
// letting go. Where markers overlap, the first in the list wins.
const PeakStripMark* AudioPeakWindow::MarkerAt(float column, float y) const {
  for (const PeakStripMark& mark : commentMarks_)
    if (UnderPointer(mark, column, y)) return &mark;
  return nullptr;
}

void AudioPeakWindow::EndHover() {
  hovering_ = false;
  // Leaving a marker also forgets which one a press would drag.
  grabbedStart_ = yulmediatypes::kTime_Invalid;
  if (markerHandler_ != nullptr) markerHandler_->OnCommentMarkerHoverEnd();
}

void AudioPeakWindow::OnLeftDown(float x, float y) {
  // DropMarker compares this with the last position to tell a click on a marker from a drag.
  pressPointerX_ = x;
  if (services_.IsRecording()) return;
  const float w = StripWidth();
  const float column = w > 0 ? x * columns_ / w : 0;
  // The starts are gathered under lock_ and the player is called after it is released, so no
  // outside code runs while the render thread is kept waiting.
  std::vector<std::int64_t> seeks;
  {
    qd::os::CriticalSectionLock hold(lock_);
    for (const PeakStripMark& mark : commentMarks_)
      if (UnderPointer(mark, column, y)) {
        seeks.push_back(mark.start);
        draggingMarker_ = true;
        cursor_ = kCursorDragMarker;
        // A press without a hover before it (no handler) drags this marker.
        if (grabbedStart_ == yulmediatypes::kTime_Invalid) {
          grabbedStart_ = mark.start;
          grabbedColumn_ = mark.x;
        }
      }
  }
  for (std::int64_t start : seeks) services_.SeekPlayer(start);
  pressed_ = true;
  // The position line wins over the handles: where they overlap, a press scrubs and leaves the
  // points alone.
  if (!HitPositionLine(x)) {
    if (HitInHandle(x)) {
      draggingIn_ = true;
      cursor_ = kCursorResize;
    }
    // The out handle cannot be grabbed while the player stands on the out point. HitOutHandle is
    // false without a clip, so the pointer is valid here.
    if (HitOutHandle(x) && currentTime_ != currentClip_->GetVideoOutPoint()) {
      draggingOut_ = true;
      cursor_ = kCursorResize;
    }
  }
  lastPointerX_ = x;
  // Paired with EndScrub in OnLeftUp. Presses on a marker or a handle scrub as well, so the player
  // shows the frame being dragged to.
  services_.BeginScrub(TimeAt(x));
}

void AudioPeakWindow::OnMouseMove(float x, float y) {
  const float w = StripWidth();
  const float column = w > 0 ? x * columns_ / w : 0;
  // The hover state is frozen during a marker drag, so grabbedStart_ still names the dragged
  // marker when it is dropped.
  if (markerHandler_ != nullptr && !draggingMarker_) {
    std::optional<PeakStripMark> hit;
    {
      qd::os::CriticalSectionLock hold(lock_);
      if (const PeakStripMark* mark = MarkerAt(column, y)) hit = *mark;
    }
    // The handler hears of entering and leaving, not of moves while over a marker. It gets a copy,
    // after lock_ has been released.
    if (hit && !hovering_) {
      grabbedStart_ = hit->start;
      grabbedColumn_ = hit->x;
      hovering_ = true;
      markerHandler_->OnCommentMarkerHover(&*hit);
    } else if (!hit && hovering_) {
      EndHover();
    }
  }
  const bool onHandle =
      HitInHandle(x) || (HitOutHandle(x) && currentClip_ && currentTime_ != currentClip_->GetVideoOutPoint());
  if (!draggingIn_ && !draggingOut_ && !HitPositionLine(x) && onHandle)
    cursor_ = kCursorResize;
  else if (draggingMarker_)
    cursor_ = kCursorDragMarker;
  else if (hovering_ && !services_.IsRecording())
    cursor_ = kCursorOverMarker;
  else
    cursor_ = kCursorArrow;

  // Below here is dragging: it needs a button held, a changed horizontal position and a strip with
  // some width.
  if (!(pressed_ || draggingIn_ || draggingOut_ || draggingMarker_) || x == lastPointerX_ || w <= 0) return;
  lastPointerX_ = x;
  if (draggingIn_) {
    // This moves just the shading; the clip's in point changes when the button is released.
    SetInFraction(x / w);
    cursor_ = kCursorResize;
  }
  if (draggingOut_) {
    SetOutFraction(x / w);
    cursor_ = kCursorResize;
  }
  if (draggingMarker_) {
    // Leaves room for the 11 columns of the icon at the right end: with 400 columns the marker
    // stops at 389.
    const float c = std::clamp(column, 0.0f, std::max(columns_ - kMarkerWidth, 0.0f));
    // The offset counts from the column where the marker was grabbed: taken at 100 with the
    // pointer now at 150, it is 50.
    dragOffset_ = static_cast<std::int32_t>(c - static_cast<float>(grabbedColumn_));
    RelayoutMarks();
    // The alerts have not moved, but this call's redraw is what shows the marker at its new
    // column.
    UpdateAlertTexture(true);
  }
  services_.ScrubTo(TimeAt(x));
}

// With the out point at 500, an end of 1000 and frames of 40, dropping the in point at 700 gives
// in 500 and out 960. A drop at or before 500 just sets the in point.
void AudioPeakWindow::DropInPoint(const kelvra::ui::CClipInfoPtr& clip) {
  const std::int64_t t = TimeAt(lastPointerX_);
  const std::int64_t out = clip->GetVideoOutPoint();
  if (out != yulmediatypes::kTime_Invalid && t > out) {
    // Dragged past the out point: the old out point becomes the in point
    // and the out point goes to the clip's last frame. The points count
    // from the clip's start and the clip keeps them before its end.
    clip->ClearVideoInPoint();
    clip->ClearVideoOutPoint();
    clip->SetVideoInPoint(out);
    // The larger value is taken so that the out point cannot fall before the new in point when
    // that already lies in the last frame: with 980 it stays at 980 instead of 960.
    clip->SetVideoOutPoint(std::max<std::int64_t>(clip->GetDuration() - FrameTicks(), out));
  } else {
    clip->SetVideoInPoint(t);
  }
}

// The mirror of DropInPoint: with the in point at 300, dropping the out point at 100 gives in 0
// and out 300.
void AudioPeakWindow::DropOutPoint(const kelvra::ui::CClipInfoPtr& clip) {
  const std::int64_t t = TimeAt(lastPointerX_);
  const std::int64_t in = clip->GetVideoInPoint();
  if (in != yulmediatypes::kTime_Invalid && t < in) {
    // Dragged before the in point: the old in point becomes the out point
    // and the in point goes to the clip's start.
    clip->ClearVideoInPoint();
    clip->ClearVideoOutPoint();
    clip->SetVideoOutPoint(in);
    clip->SetVideoInPoint(0);
  } else {
    clip->SetVideoOutPoint(t);
  }
}

void AudioPeakWindow::DropMarker(const kelvra::ui::CClipInfoPtr& clip) {
  // Without a grabbed marker, or with the pointer back at the pixel where it was pressed, nothing
  // moves.
  if (grabbedStart_ == yulmediatypes::kTime_Invalid || lastPointerX_ == pressPointerX_) return;
  const float w = StripWidth();
  // The same limit as during the drag, here in pixels, so the marker lands where it was last
  // drawn.
  const float x = std::clamp(lastPointerX_, 0.0f, std::max(w - kMarkerWidth, 0.0f));
  const std::int64_t t = TimeAt(x);
  // Let go on its own frame, the marker stays: the clip would otherwise
  // find it in the way and move it five frames.
  if (t == grabbedStart_) return;
  // Another marker may already hold this time, so the clip is asked for a free one and the move
  // goes there.
  const std::int64_t free = clip->FindFreeUserDefectTime(t);
  kelvra::ui::UndoRedoMgr* undo = kelvra::ui::UndoRedoMgr::Get();
  undo->BeginUndoGroup(kelvra::ui::Localize("$$$/UndoRedo/ClipEvent/MoveCommentMarker=Move Comment Marker"));
  undo->Execute(new kelvra::ui::UndoRedoClipMoveUserNote(nullptr, clip, grabbedStart_, free, false));
  undo->EndUndoGroup();
}

void AudioPeakWindow::OnLeftUp(float, float) {
  pressed_ = false;
  // A copy, so the whole release works on one clip even if a call made below leads to another
  // becoming current.
  const kelvra::ui::CClipInfoPtr clip = currentClip_;
  bool dropped = false;
  if (draggingIn_) {
    draggingIn_ = false;
    if (clip) DropInPoint(clip);
    cursor_ = kCursorArrow;
    dropped = true;
  }
  if (draggingOut_) {
    draggingOut_ = false;
    if (clip) DropOutPoint(clip);
    cursor_ = kCursorArrow;
    dropped = true;
  }
  // The shading shows the points the clip took (it refuses points outside
  // itself), not where the pointer let go.
  if (dropped && clip) ShowInOutPoints(clip->GetVideoInPoint(), clip->GetVideoOutPoint());
  if (draggingMarker_) {
    {
      qd::os::CriticalSectionLock hold(lock_);
      draggingMarker_ = false;
    }
    if (clip) DropMarker(clip);
    // The marker may stand elsewhere now: the next move finds it afresh.
    if (hovering_)
      EndHover();
    else
      grabbedStart_ = yulmediatypes::kTime_Invalid;
    // The offset is cleared before the layout, so the marker is placed by its time again and not
    // by the pointer.
    dragOffset_ = 0;
    RelayoutMarks();
    UpdateAlertTexture(true);
    dropped = true;
  }
  if (dropped) {
    // CurrentTime left the position line alone during the drag, so its fraction still tells where
    // the player was, and the player is sent back there.
    const auto t =
        static_cast<std::int64_t>(static_cast<double>(positionFraction_) * static_cast<double>(endTime_));
    services_.ScrubTo(yulmediatypes::AlignToFrame(t, yulmediatypes::FrameRate::Create(frameDuration_)));
  }
  lastPointerX_ = pressPointerX_ = -1;
  // Runs for every release, also one whose press was ignored because of a recording.
  services_.EndScrub();
}

void AudioPeakWindow::OnDoubleClick(float x, float y) {
  if (markerHandler_ == nullptr) return;
  const float w = StripWidth();
  const float column = w > 0 ? x * columns_ / w : 0;
  std::optional<PeakStripMark> hit;
  {
    qd::os::CriticalSectionLock hold(lock_);
    if (const PeakStripMark* mark = MarkerAt(column, y)) hit = *mark;
  }
  if (!hit) return;
  if (hovering_) {
    // EndHover is not used here because it would also forget grabbedStart_.
    hovering_ = false;
    markerHandler_->OnCommentMarkerHoverEnd();
  }
  // The player is moved first, so it has been sent to the marker's time before the handler acts on
  // it.
  services_.SeekPlayer(hit->start);
  markerHandler_->OnCommentMarkerActivate(&*hit);
}

const QCursor* AudioPeakWindow::GetCursorAt(float, float) {
  // Static because the caller gets a pointer that must outlive the call, and local so that they
  // are made at the first call, not before the application object that Qt cursors need exists.
  static const QCursor arrow(Qt::ArrowCursor), hand(Qt::PointingHandCursor), grab(Qt::ClosedHandCursor),
      resize(Qt::SizeHorCursor);
  switch (cursor_) {
    case kCursorOverMarker:
      return &hand;
    case kCursorDragMarker:
      return &grab;
    case kCursorResize:
      return &resize;
    default:
      return &arrow;
  }
}

}  // namespace kelvra::mezzanine
