#include "Source/UI/FieldMonitor/AudioPeakWindow.h"

#include <algorithm>
#include <utility>

#include "base/UiQueue.h"
#include "framework/property/TypeIds.h"
#include "mezzanine/ui/UIRenderThread.h"
#include "mezzanine/ui/UISubTexture.h"
#include "mezzanine/ui/UISurfaceManager.h"
#include "mezzanine/ui/UITexture.h"
#include "model/ClipAtoms.h"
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

std::int64_t ReadInt64(qd::property::IPropertySet* set, qd::property::QDAtom atom) {
  std::int64_t value = 0;
  qd::property::QDAtom type = 0;
  std::int32_t size = sizeof value;
  if (set->GetProp(&type, 0, atom, &value, &size) != 0 || size != static_cast<std::int32_t>(sizeof value))
    return 0;
  return value;
}

void DrawSub(qd::ui::UISurfaceBase* surface, qd::ui::UITexture* texture, const float source[4],
             const float dest[4], std::uint32_t colour, std::uint32_t flags) {
  if (texture == nullptr) return;
  qd::ui::UISubTexture* sub = texture->CreateSubTexture(source);
  surface->DrawTexture(sub, dest, colour, flags, nullptr);
  sub->Release();
}

}  // namespace

AudioPeakWindow::AudioPeakWindow()
    : services_(kelvra::ui::TransportServices::Get()),
      defects_(ClipAtoms::Get().defects2),
      openDefects_(ClipAtoms::Get().openDefects2),
      userDefects_(ClipAtoms::Get().userDefects2),
      alive_(std::make_shared<AudioPeakWindow*>(this)) {
  services_.AddListeners(this, this, this);
  services_.AddCrossbarListener(this);
}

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
  if (manager != nullptr) {
    qd::os::CriticalSectionLock hold(lock_);
    peakTexture_ = manager->CreateTexture(PeakStripPainter::kTextureWidth, PeakStripPainter::kTextureHeight,
                                          &kAlphaFormat, 1, qd::ui::UITexture::kPlain);
    alertTexture_ = manager->CreateTexture(PeakStripPainter::kTextureWidth, PeakStripPainter::kTextureHeight,
                                           &kArgbFormat, 1, qd::ui::UITexture::kPlain);
    markerIconEmpty_ = manager->LoadTexture(u"res://?PNG/P_CommentMarkerEmpty_11x9_N_D.png", kArgbFormat);
    markerIcon_ = manager->LoadTexture(u"res://?PNG/P_CommentMarker_11x9_N_D.png", kArgbFormat);
  }
  laneHeight_ = PeakStripPainter::kTextureHeight / (2.0f * PeakStripPainter::kLanesPerHalf);
  {
    // Marks taken before the window existed were placed with the first
    // lane height: place them again.
    qd::os::CriticalSectionLock hold(lock_);
    for (auto* list : {&alertMarks_, &openAlertMarks_, &commentMarks_})
      for (PeakStripMark& mark : *list) PeakStripPainter::PlaceMarkLane(mark, windowHeight_, laneHeight_);
  }
  UpdatePeaksAndAlerts();
  return 0;
}

void AudioPeakWindow::SetBounds(const float rect[4]) {
  qd::os::Window::SetSize(rect[2] - rect[0], rect[3] - rect[1]);
  windowHeight_ = rect[3] - rect[1];
  RequestRedraw();
}

void AudioPeakWindow::RequestRedraw() {
  qd::os::Window* window = this;
  PostAppMessage(new qd::os::Window::CallDelayer0<qd::os::Window>(window, &qd::os::Window::Invalidate));
}

bool AudioPeakWindow::Live() const {
  return currentClip_ && (currentClip_->IsRecording() || currentClip_->IsAnalyzing());
}

PeakStripPainter::Timeline AudioPeakWindow::Timeline() const {
  return {endTime_, frameDuration_, Live(), columns_};
}

double AudioPeakWindow::TimeToFraction(double seconds) const {
  return PeakStripPainter::TimeToFraction(seconds, Timeline());
}

void AudioPeakWindow::RecomputeColumns() { columns_ = PeakStripPainter::ColumnCount(Live(), history_); }

void AudioPeakWindow::NoteSource(Source source) {
  qd::os::CriticalSectionLock hold(lock_);
  activeSource_ = source;
}

// ---- binding ----

void AudioPeakWindow::ReadHistory() {
  history_ = {};
  if (source_ == nullptr) return;
  kelvra::ui::ClipAudioHistory stored;
  qd::property::QDAtom type = 0;
  std::int32_t size = kelvra::ui::ClipAudioHistory::kBytes;
  // A value of another type or size reads as no history.
  if (source_->GetProp(&type, 0, ClipAtoms::Get().audioHistory, stored.MutableBytes(), &size) == 0 &&
      type == qd::property::kTypeData &&
      size == static_cast<std::int32_t>(kelvra::ui::ClipAudioHistory::kBytes))
    history_ = stored;
}

void AudioPeakWindow::SetSource(qd::property::IPropertySet* set) {
  if (source_ != nullptr) {
    source_->Unadvise(this, 0, 2);
    for (kelvra::ui::DefectVector* v : {&defects_, &openDefects_, &userDefects_}) v->Bind(nullptr);
    std::exchange(source_, nullptr)->Release();
  }
  history_ = {};
  if (set != nullptr) {
    set->AddRef();
    source_ = set;
    ReadHistory();
    for (kelvra::ui::DefectVector* v : {&defects_, &openDefects_, &userDefects_}) v->Bind(set);
    frameDuration_ = ReadInt64(set, ClipAtoms::Get().frameDuration2);
    endTime_ = ReadInt64(set, ClipAtoms::Get().duration2);
    set->Advise(this, 0, 0, 2);
  }
  RebuildMarks();
}

void AudioPeakWindow::ShowClip(const kelvra::ui::CClipInfoPtr& clip) {
  currentClip_ = clip;
  {
    qd::os::CriticalSectionLock hold(lock_);
    hasClip_ = clip != nullptr;
  }
  SetSource(clip ? clip->GetPropertySet() : nullptr);
  if (clip) ShowInOutPoints(clip->GetVideoInPoint(), clip->GetVideoOutPoint());
  pendingClip_.reset();
  UpdatePeaksAndAlerts();
}

void AudioPeakWindow::ShowNoClip() {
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

void AudioPeakWindow::RefreshForActiveSource(const std::u16string& path) {
  const Source source = services_.ActiveSource();
  NoteSource(source);
  switch (source) {
    case Source::kNone:
      SetSource(nullptr);
      break;
    case Source::kPlayer: {
      const kelvra::ui::CClipInfoPtr clip = services_.FindClipByPath(path);
      if (clip && !clip->IsAnalyzing())
        ShowClip(clip);
      else
        ShowNoClip();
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

void AudioPeakWindow::AddMark(const qd::ctrl::AnalyzerDefect& record, Kind kind) {
  PeakStripMark mark;
  mark.start = record.start;
  mark.duration = record.end == -1 ? -1 : record.end - record.start;
  mark.open = kind == kOpenAlerts;
  mark.type = record.type;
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
  qd::ctrl::AnalyzerDefect record;
  for (std::int32_t i = std::max(first, 0); i < count; ++i)
    if (vector.Read(i, record) && record.start >= 0 && PeakStripPainter::StyleOf(record.type).lane != -1)
      AddMark(record, kind);
  if (kind == kAlerts) alertsRead_ = count;
}

void AudioPeakWindow::RebuildMarkList(Kind kind) {
  {
    qd::os::CriticalSectionLock hold(lock_);
    ListOf(kind).clear();
  }
  if (kind == kAlerts) alertsRead_ = 0;
  AddMarksFrom(kind, 0);
}

void AudioPeakWindow::RebuildMarks() {
  RecomputeColumns();
  for (Kind kind : {kAlerts, kOpenAlerts, kComments}) RebuildMarkList(kind);
}

void AudioPeakWindow::RelayoutMarks() {
  RecomputeColumns();
  const PeakStripPainter::Timeline timeline = Timeline();
  qd::os::CriticalSectionLock hold(lock_);
  for (auto* list : {&alertMarks_, &openAlertMarks_, &commentMarks_})
    for (PeakStripMark& mark : *list) PeakStripPainter::LayoutMark(mark, timeline);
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
  RecomputeColumns();
  {
    qd::os::CriticalSectionLock hold(lock_);
    live_ = Live();
    recording_ = currentClip_ && currentClip_->IsRecording();
    if (peakTexture_ != nullptr) {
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
  UpdatePeakTexture(false);
  UpdateAlertTexture(true);
}

// ---- position and shading ----

void AudioPeakWindow::SetPositionFraction(float fraction) {
  fraction = std::clamp(fraction, 0.0f, 1.0f);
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
  if (endTime <= 0) return 0;
  const std::int64_t frame = frameDuration > 0 ? frameDuration : PeakStripPainter::kNtscFrameTicks;
  return static_cast<float>(static_cast<double>(frame) / static_cast<double>(endTime));
}

}  // namespace

void AudioPeakWindow::SetInFraction(float fraction) {
  fraction = std::clamp(fraction, 0.0f, 1.0f);
  fraction = std::min(fraction, outFraction_ - FrameFraction(frameDuration_, endTime_));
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
    inFraction_ = 0;
    inShown_ = false;
  }
  RequestRedraw();
}

void AudioPeakWindow::SetOutFraction(float fraction) {
  if (fraction < 0) fraction = 0;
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
    outFraction_ = 1;
    outShown_ = false;
  }
  RequestRedraw();
}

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
  RefreshForActiveSource(sourceName);
}

void AudioPeakWindow::OnPlayingClipChanged(Crossbar*, std::u16string path) { RefreshForActiveSource(path); }

void AudioPeakWindow::OnClipDurationChanged(Crossbar*, std::int64_t duration) { endTime_ = duration; }

void AudioPeakWindow::RecordingStarted(kelvra::ui::App*, std::uint32_t) { UpdatePeaksAndAlerts(); }

void AudioPeakWindow::RecordingStopped(kelvra::ui::App*) { UpdatePeaksAndAlerts(); }

void AudioPeakWindow::CurrentTime(kelvra::ui::App*, std::int64_t playerPosition, std::int64_t) {
  if (Live()) return;
  if (endTime_ == 0) {
    SetPositionFraction(0);
    currentTime_ = 0;
    return;
  }
  SetPositionFraction(
      static_cast<float>(static_cast<double>(playerPosition) / static_cast<double>(endTime_)));
  currentTime_ = playerPosition;
}

void AudioPeakWindow::RecordingTime(kelvra::ui::App*, std::int64_t ticks) {
  if (Live()) endTime_ = ticks;
}

void AudioPeakWindow::CurrentClipChanged(kelvra::ui::App*, kelvra::ui::CClipInfoPtr clip,
                                         std::int32_t count) {
  // While recording, only the clip being recorded is shown.
  if (services_.IsRecording() && !(clip && clip->IsRecording())) return;
  pendingClip_.reset();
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
  std::weak_ptr<AudioPeakWindow*> alive = alive_;
  base::UiQueue::Get().Post([alive] {
    if (const std::shared_ptr<AudioPeakWindow*> window = alive.lock()) (*window)->DrainChanges();
  });
}

void AudioPeakWindow::DrainChanges() {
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
    if (count < alertsRead_)
      RebuildMarkList(kAlerts);
    else
      AddMarksFrom(kAlerts, alertsRead_);
  }
  if (changes & kOpenDefects) RebuildMarkList(kOpenAlerts);
  if (changes & kUserDefects) RebuildMarkList(kComments);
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
  qd::os::CriticalSectionLock hold(lock_);
  if (!hasClip_ || activeSource_ == Source::kStill) return;
  if (activeSource_ == Source::kDevice && !recording_) {
    surface->DrawHorizontalLine(0, w, h * 0.5f, 1.0f, 0xFF4A7A64);
    return;
  }
  const float area[4] = {0, 0, columns_, PeakStripPainter::kTextureHeight};
  DrawSub(surface, peakTexture_, area, whole, 0xFF4BF3A7, kTinted);
  DrawSub(surface, alertTexture_, area, whole, 0xFFFFFFFF, kTextured);
  const float icon[4] = {0, 0, kIconWidth, kIconHeight};
  for (const PeakStripMark& mark : commentMarks_) {
    const float x = columns_ > 0 ? w / columns_ * static_cast<float>(mark.x) : 0;
    const float dest[4] = {x, 0, x + kIconWidth, kIconHeight};
    DrawSub(surface, mark.note.empty() ? markerIconEmpty_ : markerIcon_, icon, dest, 0xFFFFFFFF, kTextured);
  }
  if (live_) return;
  surface->DrawVerticalLine(positionFraction_ * w, 0, h, 1.0f, 0xFFFF0000);
  if (inShown_) {
    const float shade[4] = {0, 0, inFraction_ * w, h};
    surface->FillRect(shade, 0x40FFFFFF);
  }
  if (outShown_) {
    const float shade[4] = {outFraction_ * w, 0, w, h};
    surface->FillRect(shade, 0x40FFFFFF);
  }
}

}  // namespace kelvra::mezzanine
