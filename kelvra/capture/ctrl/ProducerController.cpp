/*
 * Connects a controller item to its producer, which it references from construction to destruction
 * and which must not be null. Prepare and Unprepare are counted under itemLock_, so nested users
 * share one preparation. State changes become Start and Stop calls, while commands and queries go
 * to the producer without taking that lock here.
 */
#include "capture/ctrl/ProducerController.h"

#include "capture/ctrl/VideoStream.h"
#include "com/Result.h"

namespace qd::ctrl {

ProducerController::ProducerController(Producer* producer, CtrlClock* clock, CallBackDelayer* delayer)
    : ControllerItem(clock, delayer), producer_(producer) {
  producer_->AddRef();
}

// The producer holds this item while it drives it; that link is cut by the
// owner (SetController(nullptr)) before the last release.
ProducerController::~ProducerController() { producer_->Release(); }

std::int32_t ProducerController::Prepare() {
  qd::os::CriticalSectionLock hold(itemLock_);
  // The count rises even when preparing fails, so a failed call needs its Unprepare too. If the
  // first call returns -5, a second returns -5 as well without a retry; after two Unprepare calls
  // the next Prepare tries again.
  if (prepareCount_++ == 0) prepareResult_ = producer_->Prepare();
  return prepareResult_;
}

std::int32_t ProducerController::Unprepare() {
  qd::os::CriticalSectionLock hold(itemLock_);
  // A surplus call is ignored, so the count can't drop below zero and spoil the first-call test in
  // Prepare.
  if (prepareCount_ == 0) return 0;
  if (--prepareCount_ == 0) {
    producer_->Unprepare();
    prepareResult_ = com::E_FAIL;
  }
  return 0;
}

const char* ProducerController::GetClassName() const { return "qd::ctrl::ProducerController"; }

std::int32_t ProducerController::Command(std::int32_t a, std::int32_t b, bool flagged) {
  return flagged ? producer_->CommandFlagged(a, b) : producer_->Command(a, b);
}

std::int64_t ProducerController::GetDuration() { return producer_->GetDuration(); }

std::int64_t ProducerController::GetVideoFrameDuration() {
  VideoStream* stream = producer_->GetVideoStream();
  // 0 means there is no video stream to ask.
  return stream != nullptr ? stream->FrameDuration() : 0;
}

void ProducerController::StateApplied(std::int32_t state) {
  // States other than these two leave the producer as it is.
  if (state == kStopped) {
    producer_->Stop();
  } else if (state == kRunning) {
    producer_->Start(play_.position, play_.end);
  }
}

void ProducerController::PresentUntil(std::int64_t mediaTime) { producer_->PresentVideoUntil(mediaTime); }

qd::property::IPropertySet* ProducerController::GetProducerProperties() {
  return producer_->GetPropertySet();
}

void* ProducerController::GetDevice() { return producer_->GetDevice(); }

Producer* ProducerController::GetProducer() { return producer_; }

}  // namespace qd::ctrl
