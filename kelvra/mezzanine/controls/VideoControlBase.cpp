/*
 * Holds what the video sources share: ownership of the item, the wiring of its producer's streams
 * and the relay of its events. ConnectStreams and DisconnectStreams work on the current item and
 * do nothing without one, while AdoptItem exchanges it. The output count and the field setting are
 * kept in members, so they can be set before a stream exists and reach it in ConnectStreams. An
 * analyzer on a stream carries one reference, which the two detach methods give back.
 */
#include "mezzanine/controls/VideoControlBase.h"

#include "analysis/audio/AudioStreamAnalyzer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "capture/ctrl/AudioStream.h"
#include "capture/ctrl/Controller.h"
#include "capture/ctrl/Producer.h"
#include "capture/ctrl/VideoStream.h"
#include "com/Result.h"
#include "mezzanine/windows/VideoWindow.h"

namespace kelvra::mezzanine {

VideoControlBase::VideoControlBase(qd::ctrl::Controller* controller) : controller_(controller) {
  controller_->AddRef();
  // Their listener events go through the controller's delayer to the UI
  // thread.
  videoAnalyzer_ = new qd::ctrl::VideoStreamAnalyzer(controller_->GetDelayer());
  audioAnalyzer_ = new qd::ctrl::AudioStreamAnalyzer(controller_->GetDelayer());
}

VideoControlBase::~VideoControlBase() {
  if (item_ != nullptr) {
    DetachVideoAnalyzer(item_);
    DetachAudioAnalyzer(item_);
    // A producer can outlive its item, as a frame grabber holds a reference of its own, so its
    // link to the controller is cut before the item is released.
    if (qd::ctrl::Producer* producer = item_->GetProducer()) producer->SetController(nullptr);
    item_->Release();
    item_ = nullptr;
  }
  // ConnectStreams wires only the current item, so a pending one carries no analyzer reference
  // from it to give back.
  if (pendingItem_ != nullptr) {
    if (qd::ctrl::Producer* producer = pendingItem_->GetProducer()) producer->SetController(nullptr);
    pendingItem_->Release();
    pendingItem_ = nullptr;
  }
  controller_->Release();
  videoAnalyzer_->Release();
  audioAnalyzer_->Release();
}

// A subclass that overrides one of these relays must call it, as the device control's OnStarted
// does, or the control's own listeners hear nothing.
void VideoControlBase::OnStarted(ControllerItem* item) { listeners_.Notify(&ItemListener::OnStarted, item); }
void VideoControlBase::OnPaused(ControllerItem* item) { listeners_.Notify(&ItemListener::OnPaused, item); }
void VideoControlBase::OnStopped(ControllerItem* item) { listeners_.Notify(&ItemListener::OnStopped, item); }

void VideoControlBase::OnSeekCompleted(ControllerItem* item, std::int64_t time, std::int64_t time2) {
  listeners_.Notify(&ItemListener::OnSeekCompleted, item, time, time2);
}

void VideoControlBase::OnFramePresented(ControllerItem* item, std::int64_t time, std::int64_t time2) {
  listeners_.Notify(&ItemListener::OnFramePresented, item, time, time2);
}

qd::ctrl::Producer* VideoControlBase::GetProducer() {
  return item_ != nullptr ? item_->GetProducer() : nullptr;
}

std::int32_t VideoControlBase::StreamFormat(float format[3]) {
  qd::ctrl::Producer* producer = GetProducer();
  qd::ctrl::VideoStream* video = producer != nullptr ? producer->GetVideoStream() : nullptr;
  if (video == nullptr) return com::E_FAIL;
  const qd::bitmap::bitmap_t f = video->Format();
  // A stream without a complete format fails here, before the outputs are written. The third value
  // is shown width over height: 720 by 576 shown at 4:3 gives 720, 576 and about 1.33.
  if (f.width == 0 || f.height == 0 || f.displayAspect == 0.0f) return com::E_FAIL;
  format[0] = static_cast<float>(f.width);
  format[1] = static_cast<float>(f.height);
  format[2] = f.displayAspect;
  return 0;
}

std::int32_t VideoControlBase::GetVideoFormat(float format[3]) { return StreamFormat(format); }

void VideoControlBase::ConnectStreams(bool start) {
  if (item_ == nullptr) return;
  qd::ctrl::Producer* producer = item_->GetProducer();
  if (producer == nullptr) return;
  if (qd::ctrl::VideoStream* video = producer->GetVideoStream()) {
    if (window_ != nullptr) video->AddDestination(window_);
    // Count and field setting are passed on before the start, so that the first frame delivered
    // already obeys them.
    video->SetOutputCount(outputCount_);
    video->SetFieldDisplay(visibleLines_);
    if (start) video->Start();
    // An analyzer already on the stream stays, so connecting again does not add a second reference
    // that a single detach would leave behind.
    if (video->GetAnalyzer() == nullptr) {
      videoAnalyzer_->AddRef();  // the stream's
      video->SetAnalyzer(videoAnalyzer_, true);
    }
  }
  if (qd::ctrl::AudioStream* audio = producer->GetAudioStream()) {
    audio->AddDestination(controller_->GetAudioDestination());
    if (start) audio->Start();
    if (audio->GetAnalyzer() == nullptr) {
      audioAnalyzer_->AddRef();
      audio->SetAnalyzer(audioAnalyzer_);
    }
  }
}

void VideoControlBase::DisconnectStreams() {
  if (item_ == nullptr) return;
  qd::ctrl::Producer* producer = item_->GetProducer();
  if (producer == nullptr) return;
  if (qd::ctrl::VideoStream* video = producer->GetVideoStream()) {
    video->Stop();
    if (window_ != nullptr) video->RemoveDestination(window_);
  }
  if (qd::ctrl::AudioStream* audio = producer->GetAudioStream()) {
    audio->Stop();
    audio->RemoveDestination(controller_->GetAudioDestination());
  }
  DetachVideoAnalyzer(item_);
  // Where a subclass answers false, the audio analyzer stays on the stream until something else
  // detaches it, at the latest AdoptItem or the destructor.
  if (DetachesAudioAnalyzer()) DetachAudioAnalyzer(item_);
}

void VideoControlBase::DetachVideoAnalyzer(ControllerItem* item) {
  qd::ctrl::Producer* producer = item->GetProducer();
  qd::ctrl::VideoStream* video = producer != nullptr ? producer->GetVideoStream() : nullptr;
  if (video == nullptr) return;
  qd::ctrl::VideoStreamAnalysis* attached = video->GetAnalyzer();
  if (attached == nullptr) return;
  // The stream lets go of the analyzer before the reference is dropped, as that reference may be
  // the last one.
  video->SetAnalyzer(nullptr, false);
  // The stream knows its analyzer only by the analysis interface, so the count is looked up at run
  // time; an analyzer that is not counted is just taken off.
  if (auto* counted = dynamic_cast<qd::RefCounted*>(attached)) counted->Release();
}

void VideoControlBase::DetachAudioAnalyzer(ControllerItem* item) {
  qd::ctrl::Producer* producer = item->GetProducer();
  qd::ctrl::AudioStream* audio = producer != nullptr ? producer->GetAudioStream() : nullptr;
  if (audio == nullptr) return;
  qd::ctrl::AudioStreamAnalysis* attached = audio->GetAnalyzer();
  if (attached == nullptr) return;
  audio->SetAnalyzer(nullptr);
  if (auto* counted = dynamic_cast<qd::RefCounted*>(attached)) counted->Release();
}

// The new item is in place before the old one is torn down, so a call made during the stop sees
// the new one. Null simply drops the current item. The item passed must not be the current one,
// which is released here.
void VideoControlBase::AdoptItem(ControllerItem* item) {
  ControllerItem* old = item_;
  item_ = item;
  if (old == nullptr) return;
  old->Stop();
  old->Unprepare();
  // The streams of a released item go with it: the analyzer references they
  // carry are given back first.
  DetachVideoAnalyzer(old);
  DetachAudioAnalyzer(old);
  if (qd::ctrl::Producer* producer = old->GetProducer()) producer->SetController(nullptr);
  old->Release();
}

void VideoControlBase::SetOutputCount(std::int32_t count) {
  outputCount_ = count;
  qd::ctrl::Producer* producer = GetProducer();
  if (qd::ctrl::VideoStream* video = producer != nullptr ? producer->GetVideoStream() : nullptr)
    video->SetOutputCount(count);
}

void VideoControlBase::SetVideoStreamOption(std::int32_t visibleLines) {
  visibleLines_ = visibleLines;
  qd::ctrl::Producer* producer = GetProducer();
  if (qd::ctrl::VideoStream* video = producer != nullptr ? producer->GetVideoStream() : nullptr)
    video->SetFieldDisplay(visibleLines);
}

std::int32_t VideoControlBase::GetPixelFormat(std::uint32_t* fourcc) {
  qd::ctrl::Producer* producer = GetProducer();
  qd::ctrl::VideoStream* video = producer != nullptr ? producer->GetVideoStream() : nullptr;
  if (video == nullptr || fourcc == nullptr) return com::E_FAIL;
  *fourcc = video->Format().fourcc;
  return 0;
}

}  // namespace kelvra::mezzanine
