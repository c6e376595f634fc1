#pragma once

#include <cstdint>

#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/Preparable.h"
#include "capture/ctrl/RefCountedWithProps.h"
#include "framework/property/Property.h"

namespace qd::ctrl {

class ControllerItem;
class AudioStream;
class VideoStream;

// The source side of a controller item: owns the source's sample streams
// and starts, stops and presents them.
class Producer : public RefCountedWithProps, public Preparable {
 public:
  static constexpr std::uint32_t kMaxConsumers = 8;

  Producer();

  std::int32_t Prepare() override;
  std::int32_t Unprepare() override;

  void PropertySetChanged() override;
  void UnbindProperties() override;

  // Starts the main video stream, then each consumer; the first failure
  // stops everything and is returned.
  virtual std::int32_t Start(std::int64_t position, std::int64_t end);
  virtual void Stop();
  virtual void PresentVideoUntil(std::int64_t mediaTime);
  virtual std::int32_t Command(std::int32_t a, std::int32_t b);
  virtual std::int32_t CommandFlagged(std::int32_t a, std::int32_t b);
  virtual void FlushVideo();
  virtual std::int64_t GetDuration();
  virtual void* GetDevice();
  virtual std::int32_t ExtendedCommand(std::int32_t command, void* data);

  // Keeps the item that drives this producer.
  void SetController(ControllerItem* item);
  ControllerItem* GetController() const { return controller_; }
  // Not owned; false when eight are already there.
  bool AddConsumer(BufferManager::Consumer* consumer);
  void SetVideoStream(VideoStream* stream) { videoStream_ = stream; }
  VideoStream* GetVideoStream() const { return videoStream_; }
  // The first consumer that is an audio stream, or null.
  AudioStream* GetAudioStream() const;

  void SetName(const std::u16string& name) { name_ = name; }
  std::u16string GetName() const { return name_.Get(); }

 protected:
  ~Producer() override;

  std::int32_t prepareCount_ = 0;
  std::int32_t prepareResult_ = 0;
  BufferManager::Consumer* consumers_[kMaxConsumers] = {};
  std::uint32_t consumerCount_ = 0;
  VideoStream* videoStream_ = nullptr;
  ControllerItem* controller_ = nullptr;
  qd::property::WideStringMember name_;
};

}  // namespace qd::ctrl
