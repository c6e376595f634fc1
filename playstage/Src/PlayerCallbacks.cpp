/*
 * Builds the two static function tables through which a player plug-in calls back into the host.
 * Callbacks that reach a player carry its id, which PlayerOf() turns into a counted reference for
 * that one call. Guarded() swallows what is thrown, so an id that names no player makes the call
 * do nothing. Slots without work point at stubs instead of being null.
 */
#include "PlayerCallbacks.h"

#include "Hookwell/CallbackInstanceID.h"
#include "KWBFoundation/InterfaceRef.h"

namespace QV {

namespace {

// The player an id names; NullInterfaceException when it names none.
KWB::InterfaceRef<IVideoPlayerCallbacks> PlayerOf(std::int32_t id) {
  KWB::InterfaceRef<KWB::KWBUnknown> object = GetRefFromCallbackInstanceID(id);
  void* player = nullptr;
  if (!object || object->QueryInterface(kIID_VideoPlayer, &player) != 0 || player == nullptr)
    throw KWB::NullInterfaceException();
  // QueryInterface() has already counted this reference, so it is adopted and not counted again.
  return KWB::InterfaceRef<IVideoPlayerCallbacks>::Adopt(static_cast<IVideoPlayerCallbacks*>(player));
}

// Nothing thrown on the host's side may reach the plug-in.
template <class Body>
void Guarded(Body body) {
  try {
    body();
  } catch (...) {
  }
}

void DisplayFrame(std::int32_t id, std::int32_t time, const PlayWindowRegion* region,
                  const PlayFrameFractions* subRect) {
  Guarded([&] { PlayerOf(id)->DisplayFrame(time, region, subRect, nullptr); });
}

void Nothing(std::int32_t) {}

std::int32_t GetClock(std::int32_t id, double* seconds) {
  // Stays the answer when the id names no player or the player throws.
  std::int32_t state = -1;
  Guarded([&] { state = PlayerOf(id)->GetClock(seconds); });
  return state;
}

void DroppedFrames(std::int32_t id, std::int32_t count) {
  Guarded([&] { PlayerOf(id)->ReportDroppedFrames(count); });
}

void DisplayFrameWithSafeAreas(std::int32_t id, std::int32_t time, const PlayWindowRegion* region,
                               const PlayFrameFractions* subRect, const void* safeAreas) {
  Guarded([&] { PlayerOf(id)->DisplayFrame(time, region, subRect, safeAreas); });
}

void SetFrameGeometry(std::int32_t id, std::int32_t width, std::int32_t height, std::int32_t quality,
                      std::int32_t flag) {
  Guarded([&] { PlayerOf(id)->SetFrameGeometry(width, height, quality, flag); });
}

std::int32_t Zero() { return 0; }
void DoNothing() {}
std::int32_t MinusOne() { return -1; }

}  // namespace

const PlayCallbackFuncs* PlayerCallbackTable() {
  // Entries match the members of PlayCallbackFuncs by position, so their order must not change.
  // Being static, the table outlives the call that returns its address.
  static const PlayCallbackFuncs table{
      DisplayFrame,    Nothing, Nothing, Nothing, GetClock, DroppedFrames, DisplayFrameWithSafeAreas,
      SetFrameGeometry};
  return &table;
}

const PlayMiscFuncs* PlayerMiscTable() {
  static const PlayMiscFuncs table{Zero, DoNothing, DoNothing, MinusOne};
  return &table;
}

}  // namespace QV
