#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/VideoFrame.h"
#include "com/Guid.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelFormat.h"
#include "yulmediatypes/RenderQuality.h"
#include "yulmediatypes/TickTime.h"

// A transition as the sequence describes it and the object that draws it.
// The transition item (a track item, answering ITrackItem for its start and
// end) gives its settings and its instance; the instance draws the
// transition between two prepared frames.
namespace JQ {

// The settings of one transition. Copies are deep; made empty, all numbers
// are 0 and both lists empty.
struct TransitionParameters {
  float startPosition[2] = {0.0f, 0.0f};
  float endPosition[2] = {0.0f, 0.0f};
  float centerPosition[2] = {0.0f, 0.0f};
  float startPercent = 0.0f;
  float endPercent = 0.0f;
  float borderWidth = 0.0f;
  std::uint8_t borderColor[4] = {0, 0, 0, 0};
  bool switchSources = false;
  bool reverse = false;
  // Direction flags, each one of 1, 2, 4 ... 128.
  std::vector<std::uint8_t> direction;
  std::int32_t antiAliasQuality = 0;
  // The transition's own settings.
  YW::BinaryData opaqueData;
};

// {8E4C1D37-2B6A-4F0E-9D58-1A7C3E6B9F24} (ours)
inline constexpr com::GUID kIID_ITransitionParametersSource{
    0x8E4C1D37, 0x2B6A, 0x4F0E, {0x9D, 0x58, 0x1A, 0x7C, 0x3E, 0x6B, 0x9F, 0x24}};
// {49871955-0636-4556-920A-0D7E8F8BEEC6}
inline constexpr com::GUID kIID_ITransitionInstanceHolder{
    0x49871955, 0x0636, 0x4556, {0x92, 0x0A, 0x0D, 0x7E, 0x8F, 0x8B, 0xEE, 0xC6}};
// {D016F6D4-46F3-45EF-8CF5-58B4FC592BF9}
inline constexpr com::GUID kIID_ITransitionInstance{
    0xD016F6D4, 0x46F3, 0x45EF, {0x8C, 0xF5, 0x58, 0xB4, 0xFC, 0x59, 0x2B, 0xF9}};
// {30293DCD-3863-42EE-AF7E-0F581D64FB16}
inline constexpr com::GUID kIID_ITransitionMatchName{
    0x30293DCD, 0x3863, 0x42EE, {0xAF, 0x7E, 0x0F, 0x58, 0x1D, 0x64, 0xFB, 0x16}};

class ITransitionParametersSource : public KWB::KWBUnknown {
 public:
  virtual void GetTransitionParameters(TransitionParameters& out) const = 0;
};

class ITransitionInstanceHolder : public KWB::KWBUnknown {
 public:
  // The object that draws the transition; may be empty.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> GetTransitionInstance() const = 0;
};

class ITransitionMatchName : public KWB::KWBUnknown {
 public:
  virtual std::u16string GetMatchName() const = 0;
};

class ITransitionInstance : public KWB::KWBUnknown {
 public:
  virtual std::uint32_t GetRuntimeInstanceID() const = 0;
  // The pixel formats it draws in.
  virtual std::vector<yulmediatypes::PixelFormat> GetSupportedPixelFormats() const = 0;
  // Draws into `out` (of the size of the request, in the frames' format)
  // the transition between `first` and `second` at frame `position` of the
  // time line (counted from 0 at `rate`) of a transition `length` frames
  // long starting at `start`. The sub-tree renderers may be empty. Negative
  // on failure.
  virtual std::int32_t RenderTransition(const TransitionParameters& parameters,
                                        const YW::VideoFrameRef& first, const YW::VideoFrameRef& second,
                                        const YW::VideoFrameRef& out,
                                        const KWB::InterfaceRef<KWB::KWBUnknown>& firstSubtree,
                                        const KWB::InterfaceRef<KWB::KWBUnknown>& secondSubtree,
                                        std::uint32_t position, std::uint32_t length,
                                        yulmediatypes::TickTime start, const yulmediatypes::FrameRate& rate,
                                        yulmediatypes::RenderQuality quality) = 0;
};

}  // namespace JQ
