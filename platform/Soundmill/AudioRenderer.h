#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBFoundation/RefCounted.h"
#include "Soundmill/AudioBufferBase.h"
#include "com/Guid.h"
#include "yulmediatypes/TickTime.h"

namespace KZ {

// {1F4078CE-811B-4032-979F-F53C35BA4FB7}
inline constexpr com::GUID kIID_IAudioRenderable{
    0x1F4078CE, 0x811B, 0x4032, {0x97, 0x9F, 0xF5, 0x3C, 0x35, 0xBA, 0x4F, 0xB7}};

// Sound a renderer can play: fills every channel of `out` (a null channel
// is skipped) with the samples from `start` on at `sampleRate`.
class IAudioRenderable : public KWB::KWBUnknown {
 public:
  virtual void RenderAudio(yulmediatypes::TickTime start, double sampleRate, AudioBufferBase& out) = 0;
};

}  // namespace KZ

namespace QV {

// {6E1B7C42-3D95-4A08-B2F7-91C4E05D8A63}
inline constexpr com::GUID kIID_IAudioDevice{
    0x6E1B7C42, 0x3D95, 0x4A08, {0xB2, 0xF7, 0x91, 0xC4, 0xE0, 0x5D, 0x8A, 0x63}};

// What an audio renderer plays into: the rate and channels it asks for, and
// the channels it is given (renderer channel i plays on device channel
// map[i]).
class IAudioDevice : public KWB::KWBUnknown {
 public:
  virtual double GetSampleRate() = 0;
  virtual std::uint32_t GetChannelCount() = 0;
  virtual void OpenChannels(const std::vector<std::uint32_t>& channelMap) = 0;
  virtual void CloseChannels() = 0;
};

// Told the media time the renderer plays now.
class IAudioClocked {
 public:
  virtual ~IAudioClocked() = default;
  virtual void ClockUpdate(yulmediatypes::TickTime playedNow) = 0;
};

}  // namespace QV

namespace KZ {

// The audio renderer: plays a renderable from a position within an in and
// out point, once or looping, into a device that pulls the samples with
// Render. Only speed 1 renders sound; other speeds move the position with
// silence. Render may run on the device's thread beside the control calls.
class AudioRenderer final : public KWB::RefCounted<KWB::KWBUnknown> {
 public:
  // Closes the device first, so that it pulls nothing from a renderer going away.
  ~AudioRenderer() override { Close(); }
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  void SetSource(KWB::InterfaceRef<IAudioRenderable> source);
  // Opens the device's channels (one a device channel, in order); the clock
  // (may be null) hears every rendered block.
  void Open(KWB::InterfaceRef<QV::IAudioDevice> device, QV::IAudioClocked* clock,
            yulmediatypes::TickTime inPoint, yulmediatypes::TickTime outPoint);
  void Close();
  void Play();
  void Stop();
  bool IsPlaying();

  void SetPosition(yulmediatypes::TickTime position);
  yulmediatypes::TickTime GetPosition();
  void SetInPoint(yulmediatypes::TickTime inPoint);
  yulmediatypes::TickTime GetInPoint();
  void SetOutPoint(yulmediatypes::TickTime outPoint);
  yulmediatypes::TickTime GetOutPoint();
  void SetLoop(bool loop);
  bool GetLoop();
  void SetSpeed(double speed);
  double GetSpeed();

  // The next samples into `out` from the position on, moving the position
  // by what was played; silence while stopped, past the out point of a
  // range played once, and for a loop over an empty range.
  void Render(AudioBufferBase& out);

 private:
  std::mutex lock_;
  KWB::InterfaceRef<IAudioRenderable> source_;
  KWB::InterfaceRef<QV::IAudioDevice> device_;
  QV::IAudioClocked* clock_ = nullptr;
  bool playing_ = false;
  bool loop_ = false;
  double speed_ = 1.0;
  yulmediatypes::TickTime position_ = 0, inPoint_ = 0, outPoint_ = 0;
};

}  // namespace KZ
