#pragma once

#include <cstdint>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Stackroot/VideoSource.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "Tapewell/TickTimeRange.h"
#include "Tapewell/VideoFrame.h"
#include "com/Guid.h"
#include "framesmith/Inc/RenderFrameRequest.h"
#include "framesmith/Inc/RenderParams.h"
#include "yulmediatypes/FrameRate.h"

// The links of a media node's source chain: each delivers one frame for a
// pair of field instants and a request. The leaves read a stream
// (RenderableVideoSource, RenderableGetVideoSource) or render a nested
// sequence's cutlist (RenderableCutlistSource). A source is complete when
// its creator returns and never changes, so one chain serves any number of
// requests at once. A failed render below a source leaves as
// RenderRequestException with the failing call's result.
namespace QV {

// {AECA09FC-9C02-412D-AE18-E5DCDDA00B6B}
inline constexpr com::GUID kIID_IRenderableSource{
    0xAECA09FC, 0x9C02, 0x412D, {0xAE, 0x18, 0xE5, 0xDC, 0xDD, 0xA0, 0x0B, 0x6B}};

using SourcePrefetchList = std::vector<KWB::InterfaceRef<KWB::KWBUnknown>>;

// One link of a media node's per-frame chain: a leaf that reads the media,
// or a source over another source that changes the frame or its timing.
// Times are pairs (the instant the upper field shows, the instant the lower
// field shows). Sources never change after their creator returns, so one
// chain serves any number of threads at once.
class IRenderableSource : public KWB::KWBUnknown {
 public:
  // The instants the frame this source would deliver for `requested` shows.
  virtual void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                             YW::TickTimeRange& out) = 0;
  // Appends the prefetchers rendering `times` needs; never removes any.
  virtual void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                             SourcePrefetchList& out) = 0;
  // Releases what `frame` holds, then renders into it. A failing call below
  // leaves as RenderRequestException (RenderFrameRequest.h) with that call's
  // result.
  virtual void Render(const YW::TickTimeRange& times, const RenderParams& params,
                      YW::VideoFrameRef& frame) = 0;
  virtual yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) = 0;
  // The rate field instants step in: one field lasts one frame of it.
  virtual yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) = 0;
  virtual KWB::InterfaceRef<IRenderableSource>& GetSelfReference(
      KWB::InterfaceRef<IRenderableSource>& out) = 0;
};
using RenderableSourceRef = KWB::InterfaceRef<IRenderableSource>;

// The earlier instant of a pair: the frame's own time.
constexpr yulmediatypes::TickTime Earlier(const YW::TickTimeRange& times) {
  return times.first < times.second ? times.first : times.second;
}
constexpr YW::TickTimeRange Swapped(const YW::TickTimeRange& times) { return {times.second, times.first}; }
constexpr bool IsProgressive(const YW::TickTimeRange& times) { return times.first == times.second; }

// True when the format has neither of the property bits 0x200 and 0x400
// (a 4:2:0 layout or a packing the alpha routines cannot reach).
bool IsPlainPixelFormat(const yulmediatypes::PixelFormat& format);

// The field instants of a frame at `t` aligned to `grid`: (t, t), then for
// `mode` 1 the second instant one frame of `fieldRate` later, for mode 2
// the first; any other mode adds nothing.
YW::TickTimeRange AlignFieldTimes(yulmediatypes::TickTime t, const yulmediatypes::FrameRate& grid,
                                  std::uint32_t mode, const yulmediatypes::FrameRate& fieldRate);

// Reads frames from a stream's frame fetch (`GetCachedFrame`): aligns
// requests to the stream's grid, re-times them when the media is
// interpreted at another rate (frame n of the interpretation shows frame n
// of the stream), fixes alpha as the interpretation says and stamps the
// interpreted pixel aspect.
class RenderableVideoSource {
 public:
  // {FBF4018D-C935-474F-B122-F79664AC1EC4}
  static constexpr com::GUID kClassID{
      0xFBF4018D, 0xC935, 0x474F, {0xB1, 0x22, 0xF7, 0x96, 0x64, 0xAC, 0x1E, 0xC4}};
  // `alphaChannel` 1 straight, 2 premultiplied; `matteColour` 0x00RRGGBB.
  static void Create(RenderableSourceRef& out, const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& stream,
                     const YW::BinaryData& streamData, std::uint32_t alphaChannel, std::uint32_t matteColour,
                     bool ignoreAlpha, bool invertAlpha, const yulmediatypes::FrameRate& frameRate,
                     std::uint32_t fieldType, const yulmediatypes::PixelAspectRatio& pixelAspect);
};

// Lets a stream draw into a frame made for the request (the stream's
// drawing call, `GetFrame`, which the render graph names `GetVideo`), in the
// format nearest the requested one the stream draws, marked with the
// request's field order.
class RenderableGetVideoSource {
 public:
  // {BBE071BB-1453-44F5-9961-A7215069217D}
  static constexpr com::GUID kClassID{
      0xBBE071BB, 0x1453, 0x44F5, {0x99, 0x61, 0xA7, 0x21, 0x50, 0x69, 0x21, 0x7D}};
  static void Create(RenderableSourceRef& out, const KWB::InterfaceRef<JQ::Deprecated::IVideoSource>& stream,
                     const YW::BinaryData& streamData, yulmediatypes::TickTime clipIn,
                     yulmediatypes::TickTime clipOut, std::uint32_t matteColour, std::uint32_t alphaChannel,
                     bool ignoreAlpha, bool invertAlpha, bool pulldown, double speed);
};

// Renders a nested sequence: the node its cutlist shows at the request's
// first instant, through the shared frame cache; black in its gaps.
class RenderableCutlistSource {
 public:
  // {F0A62C4A-15FE-481A-9955-885B066E38D8}
  static constexpr com::GUID kClassID{
      0xF0A62C4A, 0x15FE, 0x481A, {0x99, 0x55, 0x88, 0x5B, 0x06, 0x6E, 0x38, 0xD8}};
  // The provider must answer JQ::IVideoSegments (its field type); else, or
  // when it is empty, KWB::NullInterfaceException.
  static void Create(RenderableSourceRef& out, const YW::RenderableCutlistProviderRef& provider,
                     const yulmediatypes::FrameRate& frameRate);
  // The request a nested sequence's node gets for `params` at `times`.
  static RenderParams SegmentParams(const RenderParams& params, const YW::TickTimeRange& times,
                                    const yulmediatypes::FrameRate& frameRate, std::uint32_t fieldType,
                                    const YW::RenderableCutlistProviderRef& provider);
};

}  // namespace QV
