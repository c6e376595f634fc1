#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/FrameFormat.h"
#include "Stackroot/MediaTypes.h"
#include "Tapewell/BinaryData.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/AlphaChannel.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/Pulldown.h"
#include "yulmediatypes/TickTime.h"

namespace JQ::Deprecated {

// {43AE9645-7D91-46A0-89D5-D740809F53C3}
inline constexpr com::GUID kIID_IVideoSource{
    0x43AE9645, 0x7D91, 0x46A0, {0x89, 0xD5, 0xD7, 0x40, 0x80, 0x9F, 0x53, 0xC3}};

// The pictures of a video stream: its format facts and its frames.
class IVideoSource : public KWB::KWBUnknown {
 public:
  virtual yulmediatypes::FrameRate GetFrameRate() = 0;
  virtual FrameRect GetFrameBounds() = 0;
  virtual std::int32_t GetPreferredFrameRectCount(const yulmediatypes::PixelFormat& format) = 0;
  virtual FrameRect GetPreferredFrameRect(const yulmediatypes::PixelFormat& format, std::int32_t index) = 0;
  virtual yulmediatypes::PixelAspectRatio GetPixelAspectRatio() = 0;
  virtual bool IsPixelAspectRatioGuessed() = 0;
  virtual yulmediatypes::FieldType GetFieldType() = 0;
  virtual yulmediatypes::FieldType GetDisplayFieldType() = 0;
  virtual bool IsFieldTypeGuessed() = 0;
  virtual yulmediatypes::AlphaChannel GetAlphaKind() = 0;
  virtual bool IsAlphaInverted() = 0;
  virtual bool IsAlphaKind3() = 0;
  virtual std::uint32_t GetMatteColor() = 0;
  virtual bool IsAlphaGuessed() = 0;
  // Append to `formats`.
  virtual void GetStandardPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) = 0;
  virtual void GetCustomPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) = 0;
  virtual bool IsStillSequence() = 0;
  virtual std::uint32_t GetSubtype() = 0;
  virtual std::u16string GetSubtypeName() = 0;
  virtual bool CanDoContinuousTime() = 0;
  // Fills `destination` with the frame at `time`.
  virtual std::int32_t GetFrame(yulmediatypes::TickTime time, const YW::BinaryData& settings,
                                yulmediatypes::TickTime rangeStart, yulmediatypes::TickTime rangeEnd,
                                const KWB::InterfaceRef<YW::IVideoFrame>& destination,
                                yulmediatypes::RenderQuality quality, std::int32_t field, bool deinterlace,
                                bool opaqueAlpha, bool invertAlpha, bool removePulldown, double speed) = 0;
  virtual bool GetFlag25() = 0;
  virtual std::int32_t GetFrameEx(yulmediatypes::TickTime time, const YW::BinaryData& settings,
                                  yulmediatypes::TickTime rangeStart, yulmediatypes::TickTime rangeEnd,
                                  const KWB::InterfaceRef<YW::IVideoFrame>& destination,
                                  yulmediatypes::RenderQuality quality, std::int32_t field, bool deinterlace,
                                  bool opaqueAlpha, bool invertAlpha, bool removePulldown, double speed,
                                  const std::array<std::int32_t, 9>& extra,
                                  const std::array<std::int32_t, 4>& extraWords) = 0;
  // The frame at `time` in `format` from the frame cache or a plug-in.
  virtual std::int32_t GetCachedFrame(yulmediatypes::TickTime time, const FrameFormat& format,
                                      const YW::BinaryData& settings,
                                      KWB::InterfaceRef<YW::IVideoFrame>& frame) = 0;
  virtual bool WillDeinterlace() = 0;
  virtual std::int32_t HasPulldown() = 0;
  virtual yulmediatypes::PulldownCadence GetPulldownCadence() = 0;
  virtual yulmediatypes::TickTime GetStartTime() = 0;
  virtual bool GetDirectSourceVideo(std::int32_t ignored) = 0;
  // Turns a requested format into the one the stream will deliver.
  virtual std::int32_t NegotiateFrameFormat(FrameFormat& format) = 0;
  // The frame-cache key of a frame.
  virtual yulcore::utility::Guid GetFrameIdentifier(yulmediatypes::TickTime time, const FrameFormat& format,
                                                    const YW::BinaryData& settings) = 0;

  // What the render graph's sources ask besides, with the answers of a
  // stream that says nothing more. `GetFrame` above is the drawing call the
  // render graph names `GetVideo`; `GetCachedFrame` is its frame fetch.
  //
  // True when the stream's times lie on the millisecond grid
  // (yulmediatypes::kFrameRate_Video1000) rather than on its frames.
  virtual bool UsesVideo1000Rate() { return false; }
  // The field order of the stream's own pictures.
  virtual yulmediatypes::FieldType GetStreamFieldType() { return GetFieldType(); }
  // Brings `format` to what the stream delivers for `time`; called with the
  // requested (not re-timed) instant before each frame fetch.
  virtual void GetSourceFrameFormat(yulmediatypes::TickTime /*time*/, FrameFormat& format,
                                    const YW::BinaryData& /*settings*/) {
    NegotiateFrameFormat(format);
  }
  // True when the stream can serve single frame requests with `settings`
  // (what a read-ahead of one frame needs).
  virtual bool SupportsFrameRequests(const YW::BinaryData& /*settings*/) { return true; }
};

// {D8D32C65-DAE4-4E11-8E7F-5113641A2C18}
inline constexpr com::GUID kIID_IRollCrawlVideoSource{
    0xD8D32C65, 0xDAE4, 0x4E11, {0x8E, 0x7F, 0x51, 0x13, 0x64, 0x1A, 0x2C, 0x18}};

// A source of rolling or crawling titles, rendered at a position.
class IRollCrawlVideoSource : public KWB::KWBUnknown {
 public:
  virtual bool IsRollCrawl() = 0;
  // `flags`: the source's four flags, the first in bit 0 to the fourth in
  // bit 3; `settings`: the media's stream key.
  virtual std::int32_t GetRollCrawlInfo(const YW::BinaryData& settings, std::uint32_t* flags,
                                        std::array<std::int32_t, 5>* values) = 0;
  virtual std::int32_t RenderRollCrawlFrame(const YW::BinaryData& settings,
                                            const KWB::InterfaceRef<YW::IVideoFrame>& frame,
                                            std::int32_t position) = 0;
};

// {41B7A3D3-1B0F-4317-AC0A-93CE19CF2AD5}
inline constexpr com::GUID kIID_IAsyncVideoSource{
    0x41B7A3D3, 0x1B0F, 0x4317, {0xAC, 0x0A, 0x93, 0xCE, 0x19, 0xCF, 0x2A, 0xD5}};

// Frames requested now and delivered later.
class IAsyncVideoSource : public KWB::KWBUnknown {
 public:
  // True when the source reads asynchronously (the producer's "is ready").
  virtual bool SupportsAsyncIO() = 0;
  virtual std::int32_t RequestFrameAsync(yulmediatypes::TickTime time, const FrameFormat& format,
                                         void* completion) = 0;
  virtual void CancelFrameRequest(yulmediatypes::TickTime time, const FrameFormat& format,
                                  void* completion) = 0;

  // Waits up to `seconds` for the requested frame; true when it arrived.
  // A source that cannot tell answers false at once.
  virtual bool WaitForFrame(yulmediatypes::TickTime /*time*/, const FrameFormat& /*format*/,
                            double /*seconds*/) {
    return false;
  }

  bool IsReady() { return SupportsAsyncIO(); }
};

}  // namespace JQ::Deprecated
