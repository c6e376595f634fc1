#pragma once

#include <atomic>
#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Soundmill/AudioDeviceObject.h"

namespace QV {

// {D5F159C5-D1D7-4F05-97EC-8666AD9D0167}
inline constexpr com::GUID kIID_AsioHostInstanceWrapper{
    0xD5F159C5, 0xD1D7, 0x4F05, {0x97, 0xEC, 0x86, 0x66, 0xAD, 0x9D, 0x01, 0x67}};

// One hold on the audio device's host instance for as long as the object
// lives: an activation request carries one, so the driver stays up from the
// request until its deferred call has gone.
class AsioHostInstanceWrapper final : public KWB::KWBUnknown {
 public:
  static KWB::InterfaceRef<KWB::KWBUnknown> Make();

  std::int32_t AddRef() override { return ++count_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

 private:
  AsioHostInstanceWrapper();
  ~AsioHostInstanceWrapper() override;

  std::atomic<std::int32_t> count_{0};
  KWB::InterfaceRef<IAudioDeviceObject> device_;
};

// A fresh audio device object, empty while no audio library registered its
// class.
KWB::InterfaceRef<IAudioDeviceObject> CreateAudioDeviceObject();

}  // namespace QV
