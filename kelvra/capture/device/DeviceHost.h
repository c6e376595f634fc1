#pragma once

#include <cstdint>

#include "capture/device/Device.h"
#include "capture/device/PluginRecord.h"

namespace trovan::device {

// A device driven by a capture plug-in: sends the device commands, answers
// the plug-in's host calls with pooled frame buffers, stamps each frame with
// its running position, duration, device time stamp and format, and routes
// the filled frames.
class DeviceHost : public Device {
 public:
  DeviceHost(DeviceManager* manager, std::uint32_t id, const PluginRecord& plugin);

  std::int32_t ApplySettings(const std::uint32_t* mask, DeviceSettings* settings) override;
  std::int32_t GetVideoFormat(qd::bitmap::bitmap_t* format) override;
  std::int32_t GetFrameRate(yulmediatypes::FrameRate* rate) override;
  std::int32_t GetAudioFormat(std::uint32_t stream, qd::audio::AudioFormat* format) override;
  std::int32_t Poll() override;
  std::int32_t Reinitialise() override;
  std::int32_t StartCapture() override;
  std::int32_t StopCapture() override;
  std::int32_t Shutdown() override;

  // Host calls, made on the plug-in's capture thread.
  // Sets the device state; a change is posted to the device listeners.
  virtual std::int32_t SetState(std::uint32_t state);
  // Buffers for the next frame: 0; -1 when capture is not started; -100 when
  // no video buffer (or no audio buffer that was asked for) could be had; or
  // the negative status of locking a buffer.
  virtual std::int32_t AcquireBuffers(std::uint32_t videoBytes, std::uint32_t audioBytes);
  // Gives the current buffers back unfilled.
  virtual std::int32_t DropBuffers();
  // 0 the video buffer, 1 the audio buffer: its memory, or null.
  virtual void* GetBufferData(std::uint32_t which);
  // Hands the filled buffers on; always 0.
  virtual std::int32_t DeliverBuffers();
  // The device's own time stamp of the frame being filled; answers the video
  // buffer (null when there is none).
  virtual Buffer* SetTimeStamp(std::int64_t stamp);

  bool OwnClock();
  bool RawPass();
  std::int64_t Position();

 protected:
  ~DeviceHost() override;

  // The plug-in's answer to `code`, or 0x80004005 without an entry function.
  std::int32_t Send(std::int32_t code, std::intptr_t argument1, std::intptr_t argument2);
  bool KindEnabled();
  // Sends the stop code with the pool client closed meanwhile.
  std::int32_t SendStop();
  bool SupersededOnItsPlugin() const;
  void PrimeEncoderFormat();
  void UpdateTimeStamps();
  void ReportState(std::uint32_t state);
  // The longest an allocation for a frame may wait, in milliseconds.
  static std::uint32_t FrameWaitLimit(std::int64_t ticksPerFrame);
  // What AcquireBuffers answers when no memory could be had for the frame.
  std::int32_t MemoryFailure();

  static constexpr std::int32_t kNoBuffer = -100;

  qd::ctrl::BufferManager::Producer* source_ = nullptr;
  Buffer* videoBuffer_ = nullptr;
  Buffer* audioBuffer_ = nullptr;
  std::uint32_t videoBytes_ = 0;
  std::uint32_t audioBytes_ = 0;
  PluginRecord plugin_;
  bool ownClock_ = false;
  bool stamped_ = false;
  bool stampToggle_ = false;
  bool rawPass_ = false;
  std::int64_t position_ = 0;
  std::int64_t stamp_;
};

}  // namespace trovan::device
