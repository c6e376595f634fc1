#include "PlayerSuites.h"

#include "DeviceControl.h"
#include "Hookwell/CallbackInstanceID.h"
#include "KWBFoundation/InterfaceRef.h"
#include "PlayerCallbacks.h"
#include "Sprigwell/SprigwellSupport.h"
#include "VideoPlayer.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("qv.playmodule.suites");

namespace QV {
namespace {

constexpr std::int32_t kNoPlayer = static_cast<std::int32_t>(0x80000001u);
constexpr std::int32_t kPlayerFailed = static_cast<std::int32_t>(0x80000000u);

// The player an id names; empty when it names none.
KWB::InterfaceRef<VideoPlayer> PlayerOf(std::int32_t id) {
  KWB::InterfaceRef<KWB::KWBUnknown> object = GetRefFromCallbackInstanceID(id);
  void* player = nullptr;
  if (!object || object->QueryInterface(kIID_VideoPlayer, &player) != 0 || player == nullptr) return {};
  return KWB::InterfaceRef<VideoPlayer>::Adopt(
      static_cast<VideoPlayer*>(static_cast<IVideoPlayerCallbacks*>(player)));
}

// Runs `body` on the player of `id`; nothing thrown reaches the plug-in.
template <class Body>
std::int32_t OnPlayer(std::int32_t id, bool argumentsPresent, Body body) {
  try {
    KWB::InterfaceRef<VideoPlayer> player = PlayerOf(id);
    if (!player || !argumentsPresent) return kNoPlayer;
    return body(*player);
  } catch (...) {
    return kPlayerFailed;
  }
}

std::int32_t OpenAudioOutput(std::int32_t id, PlayAudioClockCallback callback, std::int32_t context,
                             std::int32_t prime, std::int32_t) {
  return OnPlayer(id, true,
                  [&](VideoPlayer& player) { return player.OpenAudioOutput(callback, context, prime != 0); });
}

std::int32_t SetAudioFormat(std::int32_t id, std::int32_t prime, PlayAudioFormatRecord1* format) {
  return OnPlayer(id, format != nullptr,
                  [&](VideoPlayer& player) { return player.SetAudioFormat(prime != 0, *format); });
}

std::int32_t SetAudioFormatWithHostChannels(std::int32_t id, std::int32_t prime,
                                            PlayAudioFormatRecord2* format) {
  return OnPlayer(id, format != nullptr, [&](VideoPlayer& player) {
    return player.SetAudioFormatWithHostChannels(prime != 0, *format);
  });
}

std::int32_t StartAudio(std::int32_t id, const PlayAudioRangeRecord* range, float speed,
                        std::int64_t startTicks) {
  return OnPlayer(id, range != nullptr,
                  [&](VideoPlayer& player) { return player.StartAudio(*range, speed, startTicks); });
}

std::int32_t FillAudioBuffers(std::int32_t id, std::int32_t, float** buffers, std::int32_t samples) {
  return OnPlayer(id, true, [&](VideoPlayer& player) { return player.FillAudioBuffers(buffers, samples); });
}

std::int32_t SetAudioPosition(std::int32_t id, const std::int64_t* position, std::int64_t* positionOut) {
  return OnPlayer(id, position != nullptr,
                  [&](VideoPlayer& player) { return player.SetAudioPosition(*position, positionOut); });
}

std::int32_t GetAudioPosition(std::int32_t id, std::int64_t* positionOut) {
  return OnPlayer(id, positionOut != nullptr,
                  [&](VideoPlayer& player) { return player.GetAudioPosition(positionOut); });
}

std::int32_t SetAudioRange(std::int32_t id, const PlayAudioRangeRecord* range,
                           PlayAudioRangeRecord* rangeOut) {
  return OnPlayer(id, range != nullptr,
                  [&](VideoPlayer& player) { return player.SetAudioRange(*range, rangeOut); });
}

std::int32_t SetAudioSpeed(std::int32_t id, float speed) {
  return OnPlayer(id, true, [&](VideoPlayer& player) { return player.SetAudioSpeed(speed); });
}

std::int32_t StopAudio(std::int32_t id) {
  return OnPlayer(id, true, [&](VideoPlayer& player) { return player.StopAudio(); });
}

const PlayAudioSuite1 kSuite1{OpenAudioOutput,  SetAudioFormat,   StartAudio,
                              FillAudioBuffers, SetAudioPosition, GetAudioPosition,
                              SetAudioRange,    SetAudioSpeed,    StopAudio};
const PlayAudioSuite2 kSuite2{OpenAudioOutput,  SetAudioFormatWithHostChannels,
                              StartAudio,       FillAudioBuffers,
                              SetAudioPosition, GetAudioPosition,
                              SetAudioRange,    SetAudioSpeed,
                              StopAudio};

// The device control suite: the operation of the deck registered under `id`.
template <std::int32_t (IDeviceControl::*Operation)()>
std::int32_t DeviceOperation(std::int32_t id) {
  try {
    KWB::InterfaceRef<KWB::KWBUnknown> object = GetRefFromCallbackInstanceID(id);
    void* device = nullptr;
    if (!object || object->QueryInterface(kIID_IDeviceControl, &device) != 0 || device == nullptr)
      return kPlayerFailed;
    auto deck = KWB::InterfaceRef<IDeviceControl>::Adopt(static_cast<IDeviceControl*>(device));
    const std::int32_t result = (deck.Get()->*Operation)();
    if (result == 0) return 0;
    return result == -2 ? PM_DEVICE_BUSY : kPlayerFailed;
  } catch (...) {
    return kPlayerFailed;
  }
}

const PlayDeviceControlSuite1 kDeviceSuite{
    DeviceOperation<&IDeviceControl::Operation1>, DeviceOperation<&IDeviceControl::Operation2>,
    DeviceOperation<&IDeviceControl::Operation3>, DeviceOperation<&IDeviceControl::Operation4>};

}  // namespace

const PlayAudioSuite1* AudioSuite1() { return &kSuite1; }
const PlayAudioSuite2* AudioSuite2() { return &kSuite2; }

void RegisterPlayerSuites() {
  const std::int32_t first = SprigwellSupport::RegisterSuite(PM_AUDIO_SUITE_NAME, 1, &kSuite1);
  const std::int32_t second = SprigwellSupport::RegisterSuite(PM_AUDIO_SUITE_NAME, 2, &kSuite2);
  const std::int32_t device = SprigwellSupport::RegisterSuite(PM_DEVICE_CONTROL_SUITE_NAME, 1, &kDeviceSuite);
  if (first != 0 || second != 0 || device != 0)
    YUL_LOG_WARNING("the player suites could not be registered (%d, %d, %d)", static_cast<int>(first),
                    static_cast<int>(second), static_cast<int>(device));
}

void UnregisterPlayerSuites() {
  SprigwellSupport::UnregisterSuite(PM_AUDIO_SUITE_NAME, 1, &kSuite1);
  SprigwellSupport::UnregisterSuite(PM_AUDIO_SUITE_NAME, 2, &kSuite2);
  SprigwellSupport::UnregisterSuite(PM_DEVICE_CONTROL_SUITE_NAME, 1, &kDeviceSuite);
}

}  // namespace QV
