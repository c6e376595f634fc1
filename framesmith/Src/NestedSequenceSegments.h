#pragma once

#include <atomic>
#include <cstdint>

#include "Stackroot/VideoSegments.h"
#include "Tapewell/RenderableCutlistProvider.h"

namespace QV {

// A nested sequence as a clip's media node reads it: its built cutlist
// (the same one for both cutlists) and the shape of its frames. Without a
// cutlist (a sequence that could not be built) it is no cutlist provider,
// unless it stands for a multicam source's camera track: a track the
// source lacks hands out no cutlist, and its clip shows black. Fixed at
// creation.
class NestedSequenceSegments final : public JQ::IVideoSegments, public YW::IRenderableCutlistProvider {
 public:
  NestedSequenceSegments(YW::RenderableCutlistRef cutlist, const JQ::FrameRect& bounds,
                         const yulmediatypes::PixelAspectRatio& aspect, yulmediatypes::FieldType fieldType,
                         bool cameraTrack = false);

  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  yulmediatypes::FieldType GetFieldType() override { return fieldType_; }
  JQ::FrameRect GetBounds() override { return bounds_; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return aspect_; }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return cutlist_; }

  std::int32_t GetCutlist(YW::RenderableCutlistRef& cutlist, bool forRender) override;
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool forRender) override;

 private:
  ~NestedSequenceSegments() override = default;
  YW::RenderableCutlistRef cutlist_;
  JQ::FrameRect bounds_;
  yulmediatypes::PixelAspectRatio aspect_;
  yulmediatypes::FieldType fieldType_;
  bool cameraTrack_;
  std::atomic<std::int32_t> references_{0};
};

}  // namespace QV
