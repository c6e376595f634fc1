#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/audio/AudioFormat.h"
#include "capture/ctrl/BufferManager.h"
#include "capture/device/CapturePluginProtocol.h"
#include "framework/os/CriticalSection.h"
#include "framework/property/RefCounted.h"
#include "picture/Bitmap.h"
#include "yulmediatypes/FrameRate.h"

namespace qd::ctrl {
class Recorder;
}

namespace trovan::encoder {
class DVCProEncoder;
}

namespace trovan::device {

class DeviceManager;

// What the device manager's record points at while a device is open: the
// one operation the rest of the program may call without knowing the device.
class DeviceUser {
 public:
  virtual ~DeviceUser() = default;
  // Stops capture and closes the device in the plug-in; the plug-in's last
  // answer (0 when the device has no plug-in to ask).
  virtual std::int32_t Shutdown() = 0;
};

// A capture device opened through the device manager. It sits between the
// capture plug-in, which fills frame memory on its own threads, and the
// recording graph: frames go to the sink (the device producer, which feeds
// the monitor) and to the attached recorder (which writes files).
class Device : public qd::RefCounted,
               public DeviceUser,
               public qd::ctrl::BufferManager::Client,
               public qd::ctrl::BufferManager::Producer,
               public qd::ctrl::BufferManager::Consumer {
 public:
  using Buffer = qd::ctrl::BufferManager::Buffer;

  // Copies name, kind and stream kind of record `id` from the manager,
  // registers itself as the record's user and its buffer client with the
  // manager's buffer pool (when there is one).
  Device(DeviceManager* manager, std::uint32_t id);

  // Settings negotiation; `mask` selects the steps to run (see the mask bits
  // in CapturePluginProtocol.h). 0 when every part that ran succeeded.
  virtual std::int32_t ApplySettings(const std::uint32_t* mask, DeviceSettings* settings) = 0;
  // The frame format: width, height, pixel format, plane-0 stride, flags and
  // display aspect; every other field zero. 0x80004005 when unknown.
  virtual std::int32_t GetVideoFormat(qd::bitmap::bitmap_t* format);
  virtual std::int32_t GetTicksPerFrame(std::int64_t* ticks);
  // The zero rate and 0x80004005 when the device does not tell.
  virtual std::int32_t GetFrameRate(yulmediatypes::FrameRate* rate);
  virtual std::int32_t GetAudioFormat(std::uint32_t stream, qd::audio::AudioFormat* format);
  virtual std::int32_t Poll();
  virtual std::int32_t SendIdentity() = 0;
  virtual std::int32_t Reinitialise() = 0;
  virtual std::int32_t StartCapture() = 0;
  virtual std::int32_t StopCapture() = 0;

  // Consumer part: a filled frame goes to the sink and to the recorder.
  std::int32_t Deliver(Buffer* buffer) override;
  // Queues a raw frame for the DVCPRO encoder with a destination buffer of
  // the encoded frame's size; on 0 the encode request holds the frame's
  // reference and use (and those of its attached audio buffer) and gives
  // them back. 0x80004005, the frame still the caller's, without an encoder,
  // while no format is set or when the queue refuses it; a destination that
  // cannot be had is a frame dropped from the recording.
  virtual std::int32_t Encode(Buffer* buffer);
  // Completes the attached audio buffer's description and hands the frame to
  // the sink (when one is set). `flag` is not used.
  virtual std::int32_t Forward(Buffer* buffer, bool flag = false);
  // Completes the description of the frame's attached audio buffer (its
  // format, samples and count) from the device's audio format; under the
  // device lock.
  void DescribeAudio(Buffer* buffer);
  virtual void Unused();
  // Ends the device's use of the buffer and drops the reference it held.
  virtual void ReturnBuffer(Buffer*& buffer);
  // The device is fed by its plug-in; a sink's start and stop do not apply.
  std::int32_t Start() override { return 0; }
  void Stop() override {}

  // Producer part: a buffer of `size` bytes from this device's pool client.
  Buffer* AllocateBuffer(std::uint32_t size) override;

  // Hands the frame to the attached recorder's intake.
  virtual void PassToRecorder(Buffer* buffer);
  // A frame the device could not take (no memory for it): counted, and told
  // to the attached recorder, whose recording goes on without it.
  void ReportDroppedFrame();
  // The encoder time-scales the camera's sound to fit the recording format:
  // its recorder tells its listeners (kMessageSoundTimeScaled).
  void ReportSoundTimeScaled();
  // Frames dropped since the device was opened.
  std::uint32_t DroppedFrames() const { return droppedFrames_.load(); }

  // The device producer's consumer; the producer sets it while it exists and
  // clears it (null) before it goes. Waits for a frame in delivery.
  void SetSink(qd::ctrl::BufferManager::Consumer* sink);
  qd::ctrl::BufferManager::Consumer* GetSink();
  // Set while a recorder takes this device's frames; waits for a frame in
  // delivery.
  void SetRecorder(qd::ctrl::Recorder* recorder);
  qd::ctrl::Recorder* GetRecorder();

  const std::u16string& GetName() const { return name_; }
  std::uint32_t GetId() const { return id_; }
  DeviceManager* GetManager() const { return manager_; }
  std::uint32_t GetKind() const { return kind_; }
  std::uint32_t GetStreamKind() const { return streamKind_; }
  std::uint32_t GetState() const { return state_; }
  const std::shared_ptr<trovan::encoder::DVCProEncoder>& GetEncoder() const { return encoder_; }

 protected:
  // Releases the pool client and clears the manager record's user.
  ~Device() override;
  // Detaches and joins the encoder while every part of the device stands:
  // its worker calls in through virtual functions (Forward, which asks the
  // plug-in for the audio format, PassToRecorder, ReturnBuffer), and from
  // now on finds no device to call.
  void LastReferenceReleased() override;
  // The time-scaled sound said to the recorder (the device lock held).
  void SaySoundTimeScaled();

  std::u16string name_;
  std::uint32_t id_ = 0;
  DeviceManager* manager_ = nullptr;
  qd::ctrl::BufferManager::Consumer* sink_ = nullptr;
  std::uint32_t kind_ = 0;
  std::uint32_t streamKind_ = 0;
  std::uint32_t state_ = kStateClosed;
  qd::ctrl::Recorder* recorder_ = nullptr;
  std::atomic<std::uint32_t> droppedFrames_{0};
  // Encodes the frames of a raw device for the recorder; every device has
  // one, idle until a format is set.
  std::shared_ptr<trovan::encoder::DVCProEncoder> encoder_;
  // The device lock: serialises the plug-in's host calls, the buffers and
  // flags of the host part, the plug-in commands and the routing above.
  // Re-entrant.
  qd::os::CriticalSection deviceLock_;
};

// The frame duration of the nearest standard rate: the 14 video rates 10 to
// 1000 fps, or (audio) the sample rates 8000 to 192000 Hz and the zero rate.
// An exact match wins at once; on equal distance the earlier rate wins.
yulmediatypes::FrameRate SnapFrameRate(std::int64_t ticks, bool audio);
std::int64_t SnapTicksPerFrame(std::int64_t ticks, bool audio);

}  // namespace trovan::device
