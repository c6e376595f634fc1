#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "Tapewell/RenderableCutlist.h"
#include "com/Guid.h"
#include "yulmediatypes/TickTime.h"

namespace YW {

// {CEA13E9C-E5D4-4662-97A8-D1567606BEBA}
inline constexpr com::GUID kIID_IRenderableCutlistFactory{
    0xCEA13E9C, 0xE5D4, 0x4662, {0x97, 0xA8, 0xD1, 0x56, 0x76, 0x06, 0xBE, 0xBA}};

using UnknownRef = KWB::InterfaceRef<KWB::KWBUnknown>;

// A pre-rendered preview over part of a cutlist or a node: [start, end) in
// the keyed cutlist's or node's own time, shown from `media` (a preview
// medium).
struct PreviewItem {
  yulmediatypes::TickTime start = 0;
  yulmediatypes::TickTime end = 0;
  std::array<std::uint8_t, 16> carried{};
  UnknownRef media;
};

// Previews keyed by a cutlist's id (the whole cutlist) or a node id (the
// segments showing that node).
using PreviewRenderMap = std::map<com::GUID, std::vector<PreviewItem>, GuidLess>;
// A step function of time: each value holds from its key to the next key.
using KeyedValueMap = std::map<yulmediatypes::TickTime, std::uint32_t>;

// The process-wide maker of cutlists: of a sequence's video tracks, one
// track, one clip, medium, preview or importer source, a multicam track; the
// rebuild of a range of an existing cutlist and the laying of previews over
// one. Inputs are objects of the sequence model, asked for the interface
// each operation needs; 0, or a negative result with `out` left as it was.
class IRenderableCutlistFactory : public KWB::KWBUnknown {
 public:
  virtual std::int32_t CreateSequenceCutlist(UnknownRef trackGroup, RenderableCutlistRef& out) = 0;
  virtual std::int32_t UpdateSequenceCutlist(UnknownRef trackGroup, yulmediatypes::TickTime start,
                                             yulmediatypes::TickTime end, RenderableCutlistRef existing,
                                             RenderableCutlistRef& out) = 0;
  virtual std::int32_t CreateTrackCutlist(UnknownRef track, RenderableCutlistRef& out) = 0;
  virtual std::int32_t UpdateTrackCutlist(UnknownRef track, yulmediatypes::TickTime start,
                                          yulmediatypes::TickTime end, RenderableCutlistRef existing,
                                          RenderableCutlistRef& out) = 0;
  virtual std::int32_t CreateClipItemCutlist(UnknownRef clipItem, RenderableCutlistRef& out) = 0;
  virtual std::int32_t CreateMediaCutlist(UnknownRef media, RenderableCutlistRef& out) = 0;
  virtual std::int32_t CreatePreviewSourceCutlist(UnknownRef source, RenderableCutlistRef& out) = 0;
  virtual std::int32_t CreatePreviewCutlist(UnknownRef stream, RenderableCutlistRef& out) = 0;
  virtual std::int32_t ApplyPreviewRenders(RenderableCutlistRef cutlist, const PreviewRenderMap& previews,
                                           RenderableCutlistRef& out) = 0;
  virtual std::int32_t CreateMulticamCutlist(RenderableCutlistRef& base, UnknownRef trackGroup,
                                             UnknownRef multicamTrack, const KeyedValueMap& selection,
                                             bool showProgram, bool recording, RenderableCutlistRef& out) = 0;
  virtual std::int32_t CreateMediaImporterCutlist(UnknownRef importerSource, RenderableCutlistRef& out) = 0;
  virtual void GetSelfReference(KWB::InterfaceRef<IRenderableCutlistFactory>& self) = 0;
};
using RenderableCutlistFactoryRef = KWB::InterfaceRef<IRenderableCutlistFactory>;

// The factory slot: the render library installs its factory at start-up and
// empties the slot at shut-down. The slot holds its own reference.
void SetCutlistFactory(const RenderableCutlistFactoryRef& factory);
RenderableCutlistFactoryRef GetCutlistFactory();

}  // namespace YW
