#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Soundmill/AudioWaveformQueue.h"
#include "yulmediatypes/TickTime.h"

namespace KZ {

// {9B1E4C29-7A3D-4E58-B0C6-2F8D51E9A034}
inline constexpr com::GUID kIID_IAudioWaveform{
    0x9B1E4C29, 0x7A3D, 0x4E58, {0xB0, 0xC6, 0x2F, 0x8D, 0x51, 0xE9, 0xA0, 0x34}};
// {9B1E4C2B-7A3D-4E58-B0C6-2F8D51E9A034}
inline constexpr com::GUID kIID_IAudioWaveformGenerator{
    0x9B1E4C2B, 0x7A3D, 0x4E58, {0xB0, 0xC6, 0x2F, 0x8D, 0x51, 0xE9, 0xA0, 0x34}};
// {9B1E4C2C-7A3D-4E58-B0C6-2F8D51E9A034}
inline constexpr com::GUID kIID_IAudioWaveformWaitableGateHolder{
    0x9B1E4C2C, 0x7A3D, 0x4E58, {0xB0, 0xC6, 0x2F, 0x8D, 0x51, 0xE9, 0xA0, 0x34}};

// Results of making a waveform.
inline constexpr std::int32_t kWaveform_Aborted = static_cast<std::int32_t>(0xA0070001u);
inline constexpr std::int32_t kWaveform_NoSource = static_cast<std::int32_t>(0xA0070002u);
inline constexpr std::int32_t kWaveform_PeaksNotReady = static_cast<std::int32_t>(0xA0070003u);
inline constexpr std::int32_t kWaveform_SamplesNotReady = static_cast<std::int32_t>(0xA0070004u);
inline constexpr std::int32_t kWaveform_NotCached = static_cast<std::int32_t>(0xA0070005u);

// The display waveform of one source: how it is drawn.
class IAudioWaveform : public KWB::KWBUnknown {
 public:
  virtual void SetSpeed(double speed) = 0;
  // -1 draws every channel.
  virtual void SetSingleChannel(std::int32_t channel) = 0;
  // The waveform's generator side.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetWaveformObject() = 0;
};

// A gate a waveform request passes before it reads anything (a player
// holds it shut while it needs the disk).
class IAudioWaveformWaitableGateHolder : public KWB::KWBUnknown {
 public:
  virtual void WaitForGate() = 0;
};

// Fills waveform buffers with a source's points.
class IAudioWaveformGenerator : public KWB::KWBUnknown {
 public:
  // A buffer of `points` entries a drawn channel, reporting `identification`.
  virtual KWB::InterfaceRef<IAudioWaveformBuffer> CreateWaveformBuffer(std::uint32_t points,
                                                                       std::uint32_t identification) = 0;
  virtual void RequestWaveform(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                               const KWB::InterfaceRef<IAudioWaveformBuffer>& buffer) = 0;
  // Fills what is cached at once and queues a request for the rest.
  virtual void RequestWaveformWithGate(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                                       const KWB::InterfaceRef<IAudioWaveformBuffer>& buffer,
                                       const KWB::InterfaceRef<IAudioWaveformWaitableGateHolder>& gate) = 0;
  // `points` points from `start` to `end` into `buffer`: 0, or one of the
  // results above. `readyTime` is set when samples were not there yet.
  virtual std::int32_t GenerateWaveform(yulmediatypes::TickTime start, yulmediatypes::TickTime end,
                                        std::uint32_t points,
                                        const KWB::InterfaceRef<IAudioWaveformBuffer>& buffer, bool cacheOnly,
                                        const KWB::InterfaceRef<IAudioWaveformWaitableGateHolder>& gate,
                                        yulmediatypes::TickTime* readyTime) = 0;
  virtual void DetachSource() = 0;
};

// The queued half of a waveform request: generates on the waveform queue's
// worker, and asks again a while later (on the process clock) while the
// source is still being made and the buffer is wanted.
class AudioWaveformRequest {
 public:
  // Microseconds of the process clock before a request whose source was not
  // ready asks again.
  static constexpr std::int64_t kRetryMicroseconds = 250000;

  static KWB::InterfaceRef<KWB::IThreadedQueueRequest> CreateAudioWaveformRequest(
      const KWB::InterfaceRef<IAudioWaveformGenerator>& generator, yulmediatypes::TickTime start,
      yulmediatypes::TickTime end, std::uint32_t points,
      const KWB::InterfaceRef<IAudioWaveformBuffer>& buffer,
      const KWB::InterfaceRef<IAudioWaveformWaitableGateHolder>& gate);
};

}  // namespace KZ
