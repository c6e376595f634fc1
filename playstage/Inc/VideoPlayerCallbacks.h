#pragma once

#include <cstdint>

#include "KWBFoundation/KWBUnknown.h"
#include "PlayerSDK.h"
#include "com/Guid.h"

namespace QV {

// {C964F14F-A9A4-4B5F-9865-5F896B0C75B2}: the video player's own interface,
// which the player callbacks and suites reach through the callback
// instance id.
inline constexpr com::GUID kIID_VideoPlayer{
    0xC964F14F, 0xA9A4, 0x4B5F, {0x98, 0x65, 0x5F, 0x89, 0x6B, 0x0C, 0x75, 0xB2}};

// {DAB9AD75-D461-463E-B115-A4B64A5E7645}: the player's face for the render
// suite, answered with the same object.
inline constexpr com::GUID kIID_ISDKCallbackPlayModuleRenderSuite{
    0xDAB9AD75, 0xD461, 0x463E, {0xB1, 0x15, 0xA4, 0xB6, 0x4A, 0x5E, 0x76, 0x45}};

// What the player callbacks ask of a video player.
class IVideoPlayerCallbacks : public KWB::KWBUnknown {
 public:
  virtual void DisplayFrame(std::int32_t time, const PlayWindowRegion* region,
                            const PlayFrameFractions* subRect, const void* safeAreas) = 0;
  // The clock in seconds; answers whether the clock was ever updated.
  virtual std::int32_t GetClock(double* seconds) = 0;
  virtual void ReportDroppedFrames(std::int32_t count) = 0;
  virtual void SetFrameGeometry(std::int32_t width, std::int32_t height, std::int32_t quality,
                                std::int32_t flag) = 0;
};

}  // namespace QV
