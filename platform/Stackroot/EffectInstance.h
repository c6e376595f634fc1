#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBMessaging/ImmutableString.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/Keyframe.h"
#include "Tapewell/TickTimeRange.h"
#include "Tapewell/VideoFrame.h"
#include "yulmediatypes/PixelAspectRatio.h"
#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/TickTime.h"

// A video effect applied to a clip as the render graph reaches it: the
// effect instance with its render entry, and its parameters.
namespace JQ {

// {5C1E7A30-2B8D-4F61-9A4E-0D37C8B1F265}
inline constexpr com::GUID kIID_IEffectParameter{
    0x5C1E7A30, 0x2B8D, 0x4F61, {0x9A, 0x4E, 0x0D, 0x37, 0xC8, 0xB1, 0xF2, 0x65}};

// One parameter of an effect: its kind (GetParameterKind, 13 a layer whose
// keyframes name a track, all ones none) and keyframes through the keyframed
// parameter face, its value as text, whether it changes over time.
class IEffectParameter : public YW::IKeyframedParameter {
 public:
  virtual bool IsTimeVarying() const = 0;
  virtual std::string GetValueText() const = 0;
};
using EffectParameterRef = KWB::InterfaceRef<IEffectParameter>;

// The frame an effect renders: its rectangle, field type, quality, pixel
// aspect, a flag, the scale of the request and its time.
struct EffectRenderInfo {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
  std::uint32_t fieldType = 0xFFFFFFFFu;
  std::uint32_t quality = 4;
  yulmediatypes::PixelAspectRatio pixelAspect{1, 1};
  bool flag = true;
  float scale = 1.0f;
  yulmediatypes::TickTime time = 0;
  yulmediatypes::TickTime secondTime = 0;
};

// {7E04B2C9-61AF-4D8E-B53A-9F2C0E6D4A18}
inline constexpr com::GUID kIID_IVideoEffectInstance{
    0x7E04B2C9, 0x61AF, 0x4D8E, {0xB5, 0x3A, 0x9F, 0x2C, 0x0E, 0x6D, 0x4A, 0x18}};

class IVideoEffectInstance : public KWB::KWBUnknown {
 public:
  virtual KWB::ImmutableString GetMatchName() const = 0;
  virtual std::int32_t GetRuntimeInstanceID() const = 0;
  virtual bool DependsOnTime() const = 0;
  // Appends the formats the effect renders in.
  virtual void GetProcessablePixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) const = 0;
  // The instance's opaque settings; negative when it has none.
  virtual std::int32_t GetOpaqueData(YW::BinaryData& data) const = 0;
  virtual bool OmitsOpaqueData() const = 0;
  // Renders the effect over `input` into `output`. `layer` is the effect's
  // input layer, a sub-tree renderer of the render graph (may be empty).
  virtual std::int32_t RenderEffect(yulmediatypes::TickTime localTime, yulmediatypes::TickTime outerTime,
                                    const YW::TickTimeRange& outerTimes, std::int64_t frame,
                                    std::int64_t durationFrames, const YW::VideoFrameRef& input,
                                    const YW::VideoFrameRef& unused,
                                    const KWB::InterfaceRef<KWB::KWBUnknown>& layer,
                                    const EffectRenderInfo& info,
                                    const std::vector<EffectParameterRef>& parameters,
                                    YW::VideoFrameRef& output) = 0;
};
using VideoEffectInstanceRef = KWB::InterfaceRef<IVideoEffectInstance>;

// `data` as text: two lowercase hexadecimal digits a byte.
inline std::string EncodeBinaryDataToUTF8String(const YW::BinaryData& data) {
  static const char* const kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(data.Size() * 2);
  for (std::uint8_t byte : data.Bytes()) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

}  // namespace JQ
