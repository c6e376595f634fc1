#pragma once

#include "com/Guid.h"
#include "framesmith/Inc/RenderableSource.h"
#include "framesmith/Inc/SingleInputSource.h"
#include "yulmediatypes/Pulldown.h"

// The sources over one input of a media node's chain that handle the two
// fields of interlaced video, pulldown, size and timing. Each is built by
// its Create, complete, and never changes; every operation that needs the
// input throws KWB::NullInterfaceException when it is empty.
namespace QV {

// {B721C876-F4A8-407C-AB63-84BE1C9D07E0}
inline constexpr com::GUID kCLSID_RenderableSourceDeinterlace{
    0xB721C876, 0xF4A8, 0x407C, {0xAB, 0x63, 0x84, 0xBE, 0x1C, 0x9D, 0x07, 0xE0}};
// {FD9DF118-6871-4ADA-82FD-931753D94A5D}
inline constexpr com::GUID kCLSID_RenderableSourceFieldReverse{
    0xFD9DF118, 0x6871, 0x4ADA, {0x82, 0xFD, 0x93, 0x17, 0x53, 0xD9, 0x4A, 0x5D}};
// {D15F0595-5C2E-4AAF-AA1F-0389A036E53F}
inline constexpr com::GUID kCLSID_RenderableSourceReverseFields{
    0xD15F0595, 0x5C2E, 0x4AAF, {0xAA, 0x1F, 0x03, 0x89, 0xA0, 0x36, 0xE5, 0x3F}};
// {D9F060C9-92C9-4A31-B485-33AB700F48E1}
inline constexpr com::GUID kCLSID_RenderableSourceInterlaceConsecutive{
    0xD9F060C9, 0x92C9, 0x4A31, {0xB4, 0x85, 0x33, 0xAB, 0x70, 0x0F, 0x48, 0xE1}};
// {922DC5B0-793B-45B6-A64D-E2F53B291C9D}
inline constexpr com::GUID kCLSID_RenderableSourceRemoveFlicker{
    0x922DC5B0, 0x793B, 0x45B6, {0xA6, 0x4D, 0xE2, 0xF5, 0x3B, 0x29, 0x1C, 0x9D}};
// {C3723E4D-E7AB-4AFD-87F5-32EC0C510BB8}
inline constexpr com::GUID kCLSID_RenderableSourcePulldownRemoval{
    0xC3723E4D, 0xE7AB, 0x4AFD, {0x87, 0xF5, 0x32, 0xEC, 0x0C, 0x51, 0x0B, 0xB8}};
// {910555A2-830B-457E-905B-C1974F571B48}
inline constexpr com::GUID kCLSID_RenderableSourceScaler{
    0x910555A2, 0x830B, 0x457E, {0x90, 0x5B, 0xC1, 0x97, 0x4F, 0x57, 0x1B, 0x48}};
// {39C4824C-E1EC-4AEC-88CA-DF65EFE9C88D}
inline constexpr com::GUID kCLSID_RenderableSourceTimeMix{
    0x39C4824C, 0xE1EC, 0x4AEC, {0x88, 0xCA, 0xDF, 0x65, 0xEF, 0xE9, 0xC8, 0x8D}};

// Progressive frames from interlaced ones: the field the request's earlier
// instant shows is kept, the other interpolated.
class RenderableSourceDeinterlace : public SingleInputSource<kCLSID_RenderableSourceDeinterlace> {
 public:
  static RenderableSourceRef Create(const RenderableSourceRef& input);
  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                     YW::TickTimeRange& out) override;
  void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                     SourcePrefetchList& out) override;
  void Render(const YW::TickTimeRange& times, const RenderParams& params, YW::VideoFrameRef& frame) override;
  yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) override;
  yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) override;
};

// The field dominance reversed by moving the picture lines: the input's
// frame for the swapped request with its two fields exchanged.
class RenderableSourceFieldReverse : public SingleInputSource<kCLSID_RenderableSourceFieldReverse> {
 public:
  static RenderableSourceRef Create(const RenderableSourceRef& input);
  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                     YW::TickTimeRange& out) override;
  void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                     SourcePrefetchList& out) override;
  void Render(const YW::TickTimeRange& times, const RenderParams& params, YW::VideoFrameRef& frame) override;
  yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) override;
  yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) override;
};

// The field dominance reversed in time only: the input asked for the two
// instants the other way round; frames pass untouched.
class RenderableSourceReverseFields : public SingleInputSource<kCLSID_RenderableSourceReverseFields> {
 public:
  static RenderableSourceRef Create(const RenderableSourceRef& input);
  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                     YW::TickTimeRange& out) override;
  void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                     SourcePrefetchList& out) override;
  void Render(const YW::TickTimeRange& times, const RenderParams& params, YW::VideoFrameRef& frame) override;
  yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) override;
  yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) override;
};

// Interlaced frames woven from two consecutive input frames, one a field:
// the input's frames step at this source's field rate (twice its frame
// rate).
class RenderableSourceInterlaceConsecutive
    : public SingleInputSource<kCLSID_RenderableSourceInterlaceConsecutive> {
 public:
  static RenderableSourceRef Create(const RenderableSourceRef& input);
  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                     YW::TickTimeRange& out) override;
  void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                     SourcePrefetchList& out) override;
  void Render(const YW::TickTimeRange& times, const RenderParams& params, YW::VideoFrameRef& frame) override;
  yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) override;
  yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) override;

 private:
  // The input's times for the two doubled instants of `requested`.
  void InputPair(const YW::TickTimeRange& requested, const RenderParams& params, YW::TickTimeRange& upper,
                 YW::TickTimeRange& lower) const;
};

// Interline flicker filtered out: every frame through a vertical 1 2 1
// filter, reported progressive.
class RenderableSourceRemoveFlicker : public SingleInputSource<kCLSID_RenderableSourceRemoveFlicker> {
 public:
  static RenderableSourceRef Create(const RenderableSourceRef& input);
  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                     YW::TickTimeRange& out) override;
  void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                     SourcePrefetchList& out) override;
  void Render(const YW::TickTimeRange& times, const RenderParams& params, YW::VideoFrameRef& frame) override;
  yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) override;
  yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) override;
};

// Film frames back from 2:3 pulldown: one progressive frame per film frame,
// at four fifths of the input's frame rate.
class RenderableSourcePulldownRemoval : public SingleInputSource<kCLSID_RenderableSourcePulldownRemoval> {
 public:
  static RenderableSourceRef Create(const RenderableSourceRef& input, yulmediatypes::PulldownCadence cadence);
  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                     YW::TickTimeRange& out) override;
  void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                     SourcePrefetchList& out) override;
  void Render(const YW::TickTimeRange& times, const RenderParams& params, YW::VideoFrameRef& frame) override;
  yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) override;
  yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) override;

 private:
  friend class SingleInputSource<kCLSID_RenderableSourcePulldownRemoval>;
  explicit RenderableSourcePulldownRemoval(yulmediatypes::PulldownCadence cadence) : cadence_(cadence) {}
  struct Mapping {
    YW::TickTimeRange times;
    bool split = false;
    YW::TickTimeRange previous;
  };
  Mapping Map(const YW::TickTimeRange& requested, const RenderParams& params) const;

  const yulmediatypes::PulldownCadence cadence_;
};

// Frames at the request's size, pixel aspect and field order.
class RenderableSourceScaler : public SingleInputSource<kCLSID_RenderableSourceScaler> {
 public:
  static RenderableSourceRef Create(const RenderableSourceRef& input);
  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                     YW::TickTimeRange& out) override;
  void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                     SourcePrefetchList& out) override;
  void Render(const YW::TickTimeRange& times, const RenderParams& params, YW::VideoFrameRef& frame) override;
  yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) override;
  yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) override;

  // 1 when the upper instant of interlaced `times` is strictly nearer `t`,
  // 2 when the lower is; a tie picks 2 when the lower instant is before `t`.
  // 0 for progressive times.
  static std::uint32_t NearestField(const YW::TickTimeRange& times, yulmediatypes::TickTime t);
};

// Interlaced frames whose fields show exactly the requested instants: from
// quality 3 the input is rendered for each instant and the two woven.
class RenderableSourceTimeMix : public SingleInputSource<kCLSID_RenderableSourceTimeMix> {
 public:
  static RenderableSourceRef Create(const RenderableSourceRef& input);
  void GetFieldTimes(const YW::TickTimeRange& requested, const RenderParams& params,
                     YW::TickTimeRange& out) override;
  void GetPrefetches(const YW::TickTimeRange& times, const RenderParams& params,
                     SourcePrefetchList& out) override;
  void Render(const YW::TickTimeRange& times, const RenderParams& params, YW::VideoFrameRef& frame) override;
  yulmediatypes::FrameRate& GetFrameRate(yulmediatypes::FrameRate& out) override;
  yulmediatypes::FrameRate& GetFieldRate(yulmediatypes::FrameRate& out) override;

 private:
  // The input times to render for the lower-field frame (first) and the
  // upper-field frame (second).
  std::pair<YW::TickTimeRange, YW::TickTimeRange> Plan(const YW::TickTimeRange& requested,
                                                       const RenderParams& params) const;
};

}  // namespace QV
