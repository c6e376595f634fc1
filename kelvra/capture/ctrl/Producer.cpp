/*
 * Passes start, stop, present and flush calls on to one video stream and up to eight consumers,
 * kept as plain pointers that have to stay valid while they are set here. Without a video stream
 * the video calls do nothing. The controller item, by contrast, is held by reference. The
 * remaining transport methods are neutral defaults that a derived source can override.
 */
#include "capture/ctrl/Producer.h"

#include "capture/ctrl/AudioStream.h"
#include "capture/ctrl/ControllerItem.h"
#include "capture/ctrl/MediaTime.h"
#include "capture/ctrl/VideoStream.h"
#include "com/Result.h"

namespace qd::ctrl {

Producer::Producer() : name_(QDGetAtom("name", true), u"") {}

Producer::~Producer() {
  // Has to happen before the base destructor gives up the property set the name may be bound to.
  name_.Detach(false);
  if (controller_ != nullptr) controller_->Release();
}

std::int32_t Producer::Prepare() { return 0; }
std::int32_t Producer::Unprepare() { return 0; }

void Producer::PropertySetChanged() {
  RefCountedWithProps::PropertySetChanged();
  // The source's name goes into the new set.
  name_.Bind(props_, false);
}

void Producer::UnbindProperties() {}

// Both arguments are ignored here, so playing from a given position is up to an override.
std::int32_t Producer::Start(std::int64_t, std::int64_t) {
  if (videoStream_ != nullptr) {
    const std::int32_t r = videoStream_->Start();
    if (r < 0) {
      Stop();
      return r;
    }
  }
  for (std::uint32_t i = 0; i < consumerCount_; ++i) {
    const std::int32_t r = consumers_[i]->Start();
    // Only negative results count as failure: SampleStream::Start gives 1 when its thread already
    // runs, and that passes.
    if (r < 0) {
      // Also reaches consumers that were not started yet; SampleStream::Stop copes because it
      // checks for a thread first.
      Stop();
      return r;
    }
  }
  return 0;
}

void Producer::Stop() {
  if (videoStream_ != nullptr) videoStream_->Stop();
  for (std::uint32_t i = 0; i < consumerCount_; ++i) consumers_[i]->Stop();
}

void Producer::PresentVideoUntil(std::int64_t mediaTime) {
  if (videoStream_ != nullptr) videoStream_->PresentUntil(mediaTime, VideoStream::kPresentDue);
}

std::int32_t Producer::Command(std::int32_t, std::int32_t) { return 0; }
std::int32_t Producer::CommandFlagged(std::int32_t, std::int32_t) { return 0; }

void Producer::FlushVideo() {
  if (videoStream_ != nullptr) videoStream_->RefreshLast();
}

std::int64_t Producer::GetDuration() { return kTime_Max; }
void* Producer::GetDevice() { return nullptr; }
std::int32_t Producer::ExtendedCommand(std::int32_t, void*) { return com::E_NOTIMPL; }

void Producer::SetController(ControllerItem* item) {
  // Taking the new reference first keeps the item alive when the same one is set again.
  if (item != nullptr) item->AddRef();
  if (controller_ != nullptr) controller_->Release();
  controller_ = item;
}

AudioStream* Producer::GetAudioStream() const {
  for (std::uint32_t i = 0; i < consumerCount_; ++i)
    if (auto* audio = dynamic_cast<AudioStream*>(consumers_[i])) return audio;
  return nullptr;
}

bool Producer::AddConsumer(BufferManager::Consumer* consumer) {
  if (consumer == nullptr || consumerCount_ >= kMaxConsumers) return false;
  consumers_[consumerCount_++] = consumer;
  return true;
}

}  // namespace qd::ctrl
