/*
 * Builds the function tables through which player plug-ins call back into the host for audio,
 * rendering, device control and scopes, and registers them with Sprigwell. Apart from the scope
 * function, every table function gets an integer id, which is resolved to a live object and held
 * for the length of the call. Shared wrappers check the arguments, run a small lambda on the
 * player or its frame renderer and turn exceptions into error codes. The tables are constants with
 * static storage, so registration, unregistration and the accessors all hand out the same
 * addresses.
 */
#include "PlayerSuites.h"

#include "DeviceControl.h"
#include "Hookwell/CallbackInstanceID.h"
#include "KWBFoundation/InterfaceRef.h"
#include "Pictline/PixelFormatMaps.h"
#include "PlayerCallbacks.h"
#include "ScopeRenderer.h"
#include "Sprigwell/SprigwellSupport.h"
#include "VideoPlayer.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("qv.playmodule.suites");

namespace QV {
namespace {

// Both codes have the top bit set and so are negative as signed values. The first also answers for
// missing or refused arguments, not just for an unknown id.
constexpr std::int32_t kNoPlayer = static_cast<std::int32_t>(0x80000001u);
constexpr std::int32_t kPlayerFailed = static_cast<std::int32_t>(0x80000000u);

// The player an id names; empty when it names none.
KWB::InterfaceRef<VideoPlayer> PlayerOf(std::int32_t id) {
  // An id is looked up afresh on each call and no player is kept between calls, so an id that no
  // longer resolves gives an empty reference.
  KWB::InterfaceRef<KWB::KWBUnknown> object = GetRefFromCallbackInstanceID(id);
  void* player = nullptr;
  if (!object || object->QueryInterface(kIID_VideoPlayer, &player) != 0 || player == nullptr) return {};
  // QueryInterface has already counted a reference, which Adopt takes over without adding another.
  // The void pointer must first become the interface it was handed out as; only then can the cast
  // to VideoPlayer adjust the address correctly.
  return KWB::InterfaceRef<VideoPlayer>::Adopt(
      static_cast<VideoPlayer*>(static_cast<IVideoPlayerCallbacks*>(player)));
}

// Runs `body` on the player of `id`; nothing thrown reaches the plug-in.
template <class Body>
std::int32_t OnPlayer(std::int32_t id, bool argumentsPresent, Body body) {
  // The plug-in calls through a plain function table, so an exception must not pass this point.
  // The lookup is inside the try block as well, because it may throw too.
  try {
    KWB::InterfaceRef<VideoPlayer> player = PlayerOf(id);
    // The callers' lambdas dereference their pointers, so this test has to come before the body
    // runs. The local reference keeps the player alive until the body returns.
    if (!player || !argumentsPresent) return kNoPlayer;
    return body(*player);
  } catch (...) {
    return kPlayerFailed;
  }
}

std::int32_t OpenAudioOutput(std::int32_t id, PlayAudioClockCallback callback, std::int32_t context,
                             std::int32_t prime, std::int32_t) {
  // The last parameter is part of the table's signature but is ignored. The integer prime becomes
  // a bool, so any nonzero value counts as true.
  return OnPlayer(id, true,
                  [&](VideoPlayer& player) { return player.OpenAudioOutput(callback, context, prime != 0); });
}

std::int32_t SetAudioFormat(std::int32_t id, std::int32_t prime, PlayAudioFormatRecord1* format) {
  // Differs from the next function in the record type: this one serves version 1 of the audio
  // suite, the other takes its place in version 2.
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
  // Only the range is a pointer that needs checking; speed and start time go to the player as they
  // come.
  return OnPlayer(id, range != nullptr,
                  [&](VideoPlayer& player) { return player.StartAudio(*range, speed, startTicks); });
}

std::int32_t FillAudioBuffers(std::int32_t id, std::int32_t, float** buffers, std::int32_t samples) {
  // The second parameter is ignored, and the buffer array is handed on without a check at this
  // level.
  return OnPlayer(id, true, [&](VideoPlayer& player) { return player.FillAudioBuffers(buffers, samples); });
}

std::int32_t SetAudioPosition(std::int32_t id, const std::int64_t* position, std::int64_t* positionOut) {
  // The new position must be present. The output pointer may be null as far as this function is
  // concerned and is passed on as it is.
  return OnPlayer(id, position != nullptr,
                  [&](VideoPlayer& player) { return player.SetAudioPosition(*position, positionOut); });
}

std::int32_t GetAudioPosition(std::int32_t id, std::int64_t* positionOut) {
  // Here the output is the whole point of the call, so a null pointer is refused with kNoPlayer.
  return OnPlayer(id, positionOut != nullptr,
                  [&](VideoPlayer& player) { return player.GetAudioPosition(positionOut); });
}

std::int32_t SetAudioRange(std::int32_t id, const PlayAudioRangeRecord* range,
                           PlayAudioRangeRecord* rangeOut) {
  // Same rule as SetAudioPosition: the input is required, the output pointer is handed on
  // unchecked.
  return OnPlayer(id, range != nullptr,
                  [&](VideoPlayer& player) { return player.SetAudioRange(*range, rangeOut); });
}

std::int32_t SetAudioSpeed(std::int32_t id, float speed) {
  return OnPlayer(id, true, [&](VideoPlayer& player) { return player.SetAudioSpeed(speed); });
}

std::int32_t StopAudio(std::int32_t id) {
  return OnPlayer(id, true, [&](VideoPlayer& player) { return player.StopAudio(); });
}

// The entries are matched to the suite's members by position, so their order is part of the
// plug-in interface and must not change.
const PlayAudioSuite1 kSuite1{OpenAudioOutput,  SetAudioFormat,   StartAudio,
                              FillAudioBuffers, SetAudioPosition, GetAudioPosition,
                              SetAudioRange,    SetAudioSpeed,    StopAudio};
// Has the same nine slots as version 1; only the format function differs.
const PlayAudioSuite2 kSuite2{OpenAudioOutput,  SetAudioFormatWithHostChannels,
                              StartAudio,       FillAudioBuffers,
                              SetAudioPosition, GetAudioPosition,
                              SetAudioRange,    SetAudioSpeed,
                              StopAudio};

// The render suite: the frame renderer of the player `id` names. Times
// come as pointers; nothing thrown reaches the plug-in (-1).
constexpr std::int32_t kRenderException = -1;

template <class Body>
std::int32_t OnRenderer(std::int32_t id, const std::int64_t* time, bool argumentsPresent, Body body) {
  try {
    // Same steps as PlayerOf but with another interface id. The cast below therefore relies on the
    // player answering this id with its IVideoPlayerCallbacks pointer too.
    KWB::InterfaceRef<KWB::KWBUnknown> object = GetRefFromCallbackInstanceID(id);
    void* face = nullptr;
    if (!object || object->QueryInterface(kIID_ISDKCallbackPlayModuleRenderSuite, &face) != 0 ||
        face == nullptr)
      return kNoPlayer;
    auto player = KWB::InterfaceRef<VideoPlayer>::Adopt(
        static_cast<VideoPlayer*>(static_cast<IVideoPlayerCallbacks*>(face)));
    if (!argumentsPresent) return kNoPlayer;
    // A null time means that the call has none, and is let through here. A given time may be 0 but
    // not negative: -1 is answered with kNoPlayer before the renderer is touched.
    if (time != nullptr && *time < 0) return kNoPlayer;
    // The renderer belongs to the player, whose reference in this scope holds it until the body is
    // done.
    return body(player->FrameRenderer());
  } catch (...) {
    return kRenderException;
  }
}
// For the calls that take a time: a null pointer is refused too.
template <class Body>
std::int32_t AtTime(std::int32_t id, const std::int64_t* time, bool argumentsPresent, Body body) {
  // Folds the null test into argumentsPresent, which is why the lambdas of the callers can
  // dereference time without a test of their own.
  return OnRenderer(id, time, argumentsPresent && time != nullptr, body);
}

std::int32_t RenderVideoFrame(std::int32_t id, const std::int64_t* time, CPix*** frame,
                              const std::uint32_t* formats, std::int32_t count, const PlayRect* rect,
                              std::int32_t numerator, std::int32_t denominator, std::int32_t quality,
                              std::int32_t setting, std::int32_t field) {
  // Only the time is checked here; frame, formats, count and rect reach the renderer as the
  // plug-in gave them. The integer field turns into a bool.
  return AtTime(id, time, true, [&](PlayerFrameRenderer& renderer) {
    return renderer.RenderVideoFrame(*time, frame, formats, count, rect, numerator, denominator, quality,
                                     setting, field != 0);
  });
}

std::int32_t QueueAsyncVideoFrameRender(std::int32_t id, const std::int64_t* time, std::int32_t context,
                                        std::int32_t* request, CPix*** frame, const std::uint32_t* formats,
                                        std::int32_t count, const PlayRect* rect, std::int32_t numerator,
                                        std::int32_t denominator, std::int32_t quality, std::int32_t setting,
                                        std::int32_t field) {
  // Takes the arguments of RenderVideoFrame plus a context and a place for the request number.
  // CancelOneRender later takes such a number.
  return AtTime(id, time, true, [&](PlayerFrameRenderer& renderer) {
    return renderer.QueueAsyncVideoFrameRender(*time, context, request, frame, formats, count, rect,
                                               numerator, denominator, quality, setting, field != 0);
  });
}

std::int32_t SetAsyncRenderCallback(std::int32_t id, PlayAsyncRenderCallback callback) {
  // There is no time to check, so null is passed and OnRenderer skips the test for negative
  // values.
  return OnRenderer(id, nullptr, true,
                    [&](PlayerFrameRenderer& renderer) { return renderer.SetAsyncRenderCallback(callback); });
}

std::int32_t CancelAllRenders(std::int32_t id) {
  return OnRenderer(id, nullptr, true, [&](PlayerFrameRenderer& renderer) {
    return renderer.CancelAllOutstandingAsyncRequests();
  });
}

std::int32_t CancelOneRender(std::int32_t id, std::int32_t request) {
  return OnRenderer(id, nullptr, true, [&](PlayerFrameRenderer& renderer) {
    return renderer.CancelOneOutstandingAsyncRequest(request);
  });
}

std::int32_t FetchRenderedFrameFromCache(std::int32_t id, const std::int64_t* time, CPix*** frame,
                                         const std::uint32_t* formats, std::int32_t count,
                                         const PlayRect* rect, std::int32_t numerator,
                                         std::int32_t denominator, std::int32_t quality) {
  // Has neither setting nor field, unlike the rendering calls, so those cannot be told to the
  // renderer here.
  return AtTime(id, time, true, [&](PlayerFrameRenderer& renderer) {
    return renderer.FetchRenderedFrameFromCache(*time, frame, formats, count, rect, numerator, denominator,
                                                quality);
  });
}

std::int32_t PrefetchMedia(std::int32_t id, const std::int64_t* time) {
  return AtTime(id, time, true, [&](PlayerFrameRenderer& renderer) { return renderer.PrefetchMedia(*time); });
}

std::int32_t PrefetchWithParameters(std::int32_t id, const std::int64_t* time, const std::uint32_t* formats,
                                    std::int32_t count, const PlayRect* rect, std::int32_t numerator,
                                    std::int32_t denominator, std::int32_t quality, std::int32_t field) {
  // Stricter than the rendering calls: a count of 0, or a missing format list or rectangle, gives
  // kNoPlayer without reaching the renderer.
  return AtTime(id, time, formats != nullptr && count > 0 && rect != nullptr,
                [&](PlayerFrameRenderer& renderer) {
                  return renderer.PrefetchMediaWithRenderParameters(*time, formats, count, rect, numerator,
                                                                    denominator, quality, field != 0);
                });
}

std::int32_t CancelPrefetchWithParameters(std::int32_t id, const std::int64_t* time,
                                          const std::uint32_t* formats, std::int32_t count,
                                          const PlayRect* rect, std::int32_t numerator,
                                          std::int32_t denominator, std::int32_t quality,
                                          std::int32_t field) {
  // Refuses exactly what PrefetchWithParameters refuses. Keep the two conditions alike, so that
  // whatever can be requested can also be cancelled.
  return AtTime(id, time, formats != nullptr && count > 0 && rect != nullptr,
                [&](PlayerFrameRenderer& renderer) {
                  return renderer.CancelPrefetchMediaWithRenderParameters(
                      *time, formats, count, rect, numerator, denominator, quality, field != 0);
                });
}

std::int32_t RequestSegmentsPrefetch(std::int32_t id) {
  // Does no work beyond checking the id: 0 for an existing player, kNoPlayer otherwise.
  return OnRenderer(id, nullptr, true, [](PlayerFrameRenderer&) { return 0; });
}

std::int32_t IsFrameReady(std::int32_t id, const std::int64_t* time, std::uint8_t* ready) {
  return AtTime(id, time, true, [&](PlayerFrameRenderer& renderer) {
    // The renderer writes a bool, while the plug-in's flag is a byte, hence the local. The byte is
    // set only for result 0, and a null ready is accepted, leaving just the result.
    bool answer = false;
    const std::int32_t result = renderer.IsFrameReady(*time, &answer);
    if (result == 0 && ready != nullptr) *ready = answer ? 1 : 0;
    return result;
  });
}

std::int32_t UnsupportedRenderCall(std::int32_t id, std::int32_t, std::int32_t) {
  // Holds a slot in all three render tables. The id is still checked first, so an unknown one
  // gives kNoPlayer and not PM_RENDER_NOT_SUPPORTED.
  return OnRenderer(id, nullptr, true, [](PlayerFrameRenderer&) { return PM_RENDER_NOT_SUPPORTED; });
}

std::int32_t SetRenderOptionFlag(std::int32_t id, std::int32_t flag) {
  return OnRenderer(id, nullptr, true,
                    [&](PlayerFrameRenderer& renderer) { return renderer.SetRenderOptionFlag(flag != 0); });
}

// Works on the player and not on its frame renderer, so it cannot use OnRenderer. It still answers
// an exception with -1, like the rest of the render suite.
std::int32_t RefreshRealTimeStatusAll(std::int32_t id) {
  try {
    KWB::InterfaceRef<VideoPlayer> player = PlayerOf(id);
    if (!player) return kNoPlayer;
    player->RefreshRealTimeStatusAll();
    return 0;
  } catch (...) {
    return kRenderException;
  }
}

// Order matters here beyond what the compiler checks: CancelAllRenders and RequestSegmentsPrefetch
// have the same signature, so swapping them would still compile.
const PlayRenderSuite1 kRenderSuite1{
    RenderVideoFrame,      QueueAsyncVideoFrameRender,  SetAsyncRenderCallback, CancelAllRenders,
    CancelOneRender,       FetchRenderedFrameFromCache, PrefetchMedia,          RequestSegmentsPrefetch,
    UnsupportedRenderCall, SetRenderOptionFlag};
// Not version 1 with additions at the end: PrefetchWithParameters and IsFrameReady sit in the
// middle and shift the later slots. A plug-in must therefore get the table of the version it asked
// for.
const PlayRenderSuite2 kRenderSuite2{RenderVideoFrame,        QueueAsyncVideoFrameRender,
                                     SetAsyncRenderCallback,  CancelAllRenders,
                                     CancelOneRender,         FetchRenderedFrameFromCache,
                                     PrefetchMedia,           PrefetchWithParameters,
                                     RequestSegmentsPrefetch, IsFrameReady,
                                     UnsupportedRenderCall,   SetRenderOptionFlag};
// The first twelve entries equal version 2 in the same order; the last two are new.
const PlayRenderSuite3 kRenderSuite3{RenderVideoFrame,
                                     QueueAsyncVideoFrameRender,
                                     SetAsyncRenderCallback,
                                     CancelAllRenders,
                                     CancelOneRender,
                                     FetchRenderedFrameFromCache,
                                     PrefetchMedia,
                                     PrefetchWithParameters,
                                     RequestSegmentsPrefetch,
                                     IsFrameReady,
                                     UnsupportedRenderCall,
                                     SetRenderOptionFlag,
                                     CancelPrefetchWithParameters,
                                     RefreshRealTimeStatusAll};

// The device control suite: the operation of the deck registered under `id`.
template <std::int32_t (IDeviceControl::*Operation)()>
std::int32_t DeviceOperation(std::int32_t id) {
  // The operation is a template argument, so each instantiation is an ordinary function that fits
  // a table slot and needs no state of its own.
  try {
    KWB::InterfaceRef<KWB::KWBUnknown> object = GetRefFromCallbackInstanceID(id);
    void* device = nullptr;
    // An unknown id gives kPlayerFailed here, where the audio and render suites answer kNoPlayer.
    if (!object || object->QueryInterface(kIID_IDeviceControl, &device) != 0 || device == nullptr)
      return kPlayerFailed;
    auto deck = KWB::InterfaceRef<IDeviceControl>::Adopt(static_cast<IDeviceControl*>(device));
    const std::int32_t result = (deck.Get()->*Operation)();
    if (result == 0) return 0;
    // Of the failures only -2 keeps a meaning of its own, as PM_DEVICE_BUSY. A result of -5, for
    // example, becomes kPlayerFailed.
    return result == -2 ? PM_DEVICE_BUSY : kPlayerFailed;
  } catch (...) {
    return kPlayerFailed;
  }
}

// All four slots have the same signature, so only this order ties an operation to its slot.
const PlayDeviceControlSuite1 kDeviceSuite{
    DeviceOperation<&IDeviceControl::Operation1>, DeviceOperation<&IDeviceControl::Operation2>,
    DeviceOperation<&IDeviceControl::Operation3>, DeviceOperation<&IDeviceControl::Operation4>};

// The scope render suite: straight to the process's scope renderer.
std::int32_t RenderScope(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                         const void* pixels, std::int32_t rowBytes, float viewLeft, float viewTop,
                         float viewRight, float viewBottom, std::uint32_t pixelFormat,
                         const PlayScopeSettingsRecord* settings, void* window, std::int32_t displayLeft,
                         std::int32_t displayTop, std::int32_t displayRight, std::int32_t displayBottom) {
  try {
    const KWB::InterfaceRef<IScopeRender> scope = GetScopeRenderer();
    // Having no scope renderer is not reported: the plug-in gets 0, just as after a drawn scope.
    if (!scope) return 0;
    // Kinds the scope knows are 1 to 7; no settings are all zero.
    ScopeSettings copy;
    if (settings != nullptr) {
      // A kind outside the range becomes 0, so 8 turns into 0 while 7 stays. The parameter and the
      // four flags are copied even then.
      copy.kind = settings->kind >= 1 && settings->kind <= 7 ? settings->kind : 0;
      copy.parameter = settings->parameter;
      for (int i = 0; i < 4; ++i) copy.flags[i] = settings->flags[i] != 0;
    }
    // The plug-in's pixel format code is translated first, because the renderer takes the host's
    // own format. Pixels and window are passed on without a check.
    scope->DrawScope({left, top, right, bottom}, static_cast<const std::uint8_t*>(pixels),
                     PQ::SDKToJQPixelFormat(pixelFormat), rowBytes,
                     {viewLeft, viewTop, viewRight, viewBottom}, copy, window,
                     {displayLeft, displayTop, displayRight, displayBottom});
  } catch (...) {
    // Nothing reaches the plug-in; its answer is 0 all the same.
  }
  return 0;
}

constexpr PlayScopeRenderSuite2 kScopeSuite{RenderScope};
}  // namespace

const PlayAudioSuite1* AudioSuite1() { return &kSuite1; }
const PlayRenderSuite1* RenderSuite1() { return &kRenderSuite1; }
const PlayRenderSuite2* RenderSuite2() { return &kRenderSuite2; }
const PlayRenderSuite3* RenderSuite3() { return &kRenderSuite3; }
const PlayAudioSuite2* AudioSuite2() { return &kSuite2; }

void RegisterPlayerSuites() {
  // Newest version first, and each step runs only if the one before gave 0. If version 3 fails,
  // versions 2 and 1 are not tried, and the warning shows the result of the step that failed.
  // Version 1 is registered under a name constant of its own.
  std::int32_t render = SprigwellSupport::RegisterSuite(PM_RENDER_SUITE_NAME, 3, &kRenderSuite3);
  if (render == 0) render = SprigwellSupport::RegisterSuite(PM_RENDER_SUITE_NAME, 2, &kRenderSuite2);
  if (render == 0) render = SprigwellSupport::RegisterSuite(PM_RENDER_SUITE_NAME_V1, 1, &kRenderSuite1);
  if (render != 0)
    YUL_LOG_WARNING("the render suites could not be registered (%d)", static_cast<int>(render));
  // Unlike the render suites, these four do not depend on one another: each is tried, and one
  // warning lists all four results if any is not 0.
  const std::int32_t first = SprigwellSupport::RegisterSuite(PM_AUDIO_SUITE_NAME, 1, &kSuite1);
  const std::int32_t second = SprigwellSupport::RegisterSuite(PM_AUDIO_SUITE_NAME, 2, &kSuite2);
  const std::int32_t device = SprigwellSupport::RegisterSuite(PM_DEVICE_CONTROL_SUITE_NAME, 1, &kDeviceSuite);
  const std::int32_t scope = SprigwellSupport::RegisterSuite(PM_SCOPE_RENDER_SUITE_NAME, 2, &kScopeSuite);
  if (first != 0 || second != 0 || device != 0 || scope != 0)
    YUL_LOG_WARNING("the player suites could not be registered (%d, %d, %d, %d)", static_cast<int>(first),
                    static_cast<int>(second), static_cast<int>(device), static_cast<int>(scope));
}

void UnregisterPlayerSuites() {
  // Name, version and table must match the registration, so a suite added there needs its line
  // here. The results are not looked at, and suites whose registration failed are passed in as
  // well.
  SprigwellSupport::UnregisterSuite(PM_RENDER_SUITE_NAME, 3, &kRenderSuite3);
  SprigwellSupport::UnregisterSuite(PM_RENDER_SUITE_NAME, 2, &kRenderSuite2);
  SprigwellSupport::UnregisterSuite(PM_RENDER_SUITE_NAME_V1, 1, &kRenderSuite1);
  SprigwellSupport::UnregisterSuite(PM_AUDIO_SUITE_NAME, 1, &kSuite1);
  SprigwellSupport::UnregisterSuite(PM_AUDIO_SUITE_NAME, 2, &kSuite2);
  SprigwellSupport::UnregisterSuite(PM_DEVICE_CONTROL_SUITE_NAME, 1, &kDeviceSuite);
  SprigwellSupport::UnregisterSuite(PM_SCOPE_RENDER_SUITE_NAME, 2, &kScopeSuite);
}

}  // namespace QV
