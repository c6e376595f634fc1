/*
 * Moves one source between play states and turns clock time into media time for it. Start, Pause
 * and Stop set the state under itemLock_ and pass through ApplyState, which updates the play
 * record, renews the clock base and ends in StateApplied. Tick combines that record and base with
 * the clock time and hands the result to PresentUntil, which derived items can override. Listeners
 * are reached through the delayer's queue, while the state callback is called directly.
 */
#include "capture/ctrl/ControllerItem.h"

#include "capture/ctrl/MediaTime.h"
#include "capture/ctrl/Producer.h"
#include "com/Result.h"
#include "framework/property/RefCountedPtr.h"

namespace qd::ctrl {

ControllerItem::ControllerItem(CtrlClock* clock, CallBackDelayer* delayer)
    : prepareResult_(com::E_FAIL), delayer_(delayer), clock_(clock) {
  // The item holds its own reference on the clock but takes none on the delayer, so the delayer
  // must outlive the item's use of it.
  if (clock_ != nullptr) clock_->AddRef();
  play_.position = kTime_Invalid;
  play_.end = kTime_Invalid;
}

ControllerItem::~ControllerItem() {
  if (playlist_ != nullptr) playlist_->Release();
  if (clock_ != nullptr) clock_->Release();
}

std::int32_t ControllerItem::Prepare() { return 0; }
std::int32_t ControllerItem::Unprepare() { return 0; }
const char* ControllerItem::GetClassName() const { return "ControllerItem"; }
std::int32_t ControllerItem::Command(std::int32_t, std::int32_t, bool) { return 0; }
std::int64_t ControllerItem::GetDuration() { return kTime_Max; }
std::int64_t ControllerItem::GetVideoFrameDuration() { return 0; }
void ControllerItem::StateApplied(std::int32_t) {}
void ControllerItem::PresentUntil(std::int64_t) {}
qd::property::IPropertySet* ControllerItem::GetProducerProperties() { return nullptr; }
void* ControllerItem::GetDevice() { return nullptr; }
Producer* ControllerItem::GetProducer() { return nullptr; }

void ControllerItem::PostEvent(void (ItemListener::*method)(ControllerItem*)) {
  if (delayer_ == nullptr) return;
  // The call holds the item, so an item released before the UI thread runs
  // its events stays alive until they are done.
  // Tagged with the item, so that closing it can drop its own events alone.
  delayer_->PostFunction(
      [item = RefCountedPtr<ControllerItem>(this), method] { item->listeners_.Notify(method, item.get()); },
      nullptr, this);
}

void ControllerItem::PostEvent(void (ItemListener::*method)(ControllerItem*, std::int64_t, std::int64_t),
                               std::int64_t a, std::int64_t b) {
  // Both times are copied into the queued call, so listeners get the values as posted, however
  // late the queue runs.
  if (delayer_ == nullptr) return;
  delayer_->PostFunction([item = RefCountedPtr<ControllerItem>(this), method, a,
                          b] { item->listeners_.Notify(method, item.get(), a, b); },
                         nullptr, this);
}

void ControllerItem::Tick(std::int64_t clockTime) {
  std::int64_t media;
  {
    // State, position and base are read under one lock, so the sum cannot mix two plays. With
    // position 1000 and base 500, clock time 700 gives 1000 - 500 + 700 = 1200.
    qd::os::CriticalSectionLock hold(itemLock_);
    if (state_ != kRunning) return;
    media = play_.position - clockBase_ + clockTime;
  }
  // Called with the lock released, so presenting does not hold up Start, Stop or the getters; the
  // state may have changed by then.
  PresentUntil(media);
}

void ControllerItem::Start(Playlist* playlist) {
  qd::os::CriticalSectionLock hold(itemLock_);
  // The new reference comes before the old one goes: if the same playlist is passed again and the
  // item holds its last reference, the reverse order would destroy it.
  if (playlist != nullptr) playlist->AddRef();
  if (playlist_ != nullptr) playlist_->Release();
  playlist_ = playlist;
  state_ = kRunning;
  ApplyState(kRunning);
}

void ControllerItem::Pause() {
  qd::os::CriticalSectionLock hold(itemLock_);
  state_ = kPausing;
  ApplyState(kPausing);
}

void ControllerItem::Stop() {
  qd::os::CriticalSectionLock hold(itemLock_);
  state_ = kStopped;
  ApplyState(kStopped);
}

// Needs itemLock_ held by the caller, since it writes the record, base and state that Tick reads.
void ControllerItem::ApplyState(std::int32_t state) {
  switch (state) {
    case kRunning:
      if (!listeners_.Empty()) PostEvent(&ItemListener::OnStarted);
      // Runs inside the lock, before the play record and clock base are renewed.
      if (stateCallback_ != nullptr) stateCallback_->ItemStarted(this);
      // Elapsed 0 is the playlist's beginning: a RampPlaylist from 1000 with limit 500 gives
      // position 1000 and end 500.
      if (playlist_ != nullptr) playlist_->FillPlayRecord(&play_, 0);
      break;
    case kPausing:
      PostEvent(&ItemListener::OnPaused);
      play_.position = clockBase_;
      play_.end = kTime_Max;
      state_ = kStopped;
      play_.rate = 0.0;
      break;
    default:
      PostEvent(&ItemListener::OnStopped);
      if (stateCallback_ != nullptr) stateCallback_->ItemStopped(this);
      play_.position = kTime_Invalid;
      play_.end = kTime_Invalid;
      play_.rate = 0.0;
      break;
  }
  // Takes the clock's lock inside the item's lock; code that needs both must keep this order.
  clockBase_ = clock_ != nullptr ? clock_->GetTime() : 0;
  StateApplied(state);
}

void ControllerItem::RefreshVideo() {
  if (Producer* producer = GetProducer()) producer->FlushVideo();
}

std::int32_t ControllerItem::GetState() {
  qd::os::CriticalSectionLock hold(itemLock_);
  return state_;
}

PlayRecord ControllerItem::GetPlayRecord() {
  qd::os::CriticalSectionLock hold(itemLock_);
  return play_;
}

std::int32_t ControllerItem::GetPrepareCount() {
  qd::os::CriticalSectionLock hold(itemLock_);
  return prepareCount_;
}

std::int32_t ControllerItem::GetPrepareResult() {
  qd::os::CriticalSectionLock hold(itemLock_);
  return prepareResult_;
}

std::size_t ControllerItem::DiscardPendingEvents() {
  return delayer_ != nullptr ? delayer_->DiscardPending(this) : 0;
}

std::int64_t ControllerItem::GetClockBase() {
  qd::os::CriticalSectionLock hold(itemLock_);
  return clockBase_;
}

}  // namespace qd::ctrl
