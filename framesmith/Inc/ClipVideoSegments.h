#pragma once

#include <atomic>
#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "Stackroot/VideoSegments.h"
#include "Tapewell/RenderableCutlistProvider.h"
#include "yulmediatypes/FrameRate.h"

namespace JQ {
class IMasterClip;
}

namespace QV {

// The video of one clip of the project model as a timeline of its own, for
// a player: one segment from 0 to the clip's duration showing the clip node
// of its video clip (over black where the picture does not cover the
// frame), the frame, pixel shape and field order of the media. All three
// cutlists are that one. Built complete; never changes.
class ClipVideoSegments final : public JQ::IVideoSegments, public YW::IRenderableCutlistProvider {
 public:
  // 0 and the segments of `masterClip`'s video clip; -1 and nothing when it
  // has no video clip, or its medium has no video stream.
  static std::int32_t Create(KWB::InterfaceRef<JQ::IVideoSegments>& out,
                             const KWB::InterfaceRef<JQ::IMasterClip>& masterClip);

  std::int32_t AddRef() override { return ++mReferences; }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  yulmediatypes::FieldType GetFieldType() override { return mFieldType; }
  JQ::FrameRect GetBounds() override { return mBounds; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override { return mAspect; }
  YW::RenderableCutlistRef GetRenderableCutlist() override { return mCutlist; }

  std::int32_t GetCutlist(YW::RenderableCutlistRef& cutlist, bool forRender) override;
  std::int32_t GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool forRender) override;

  // The clip's duration, in ticks.
  yulmediatypes::TickTime GetDuration() const { return mDuration; }
  yulmediatypes::FrameRate GetFrameRate() const { return mFrameRate; }

 private:
  ClipVideoSegments() = default;
  ~ClipVideoSegments() = default;

  YW::RenderableCutlistRef mCutlist;
  JQ::FrameRect mBounds{};
  yulmediatypes::PixelAspectRatio mAspect = yulmediatypes::kPixelAspectRatio_Square;
  yulmediatypes::FieldType mFieldType = yulmediatypes::kFieldType_Progressive;
  yulmediatypes::FrameRate mFrameRate = yulmediatypes::kFrameRate_Zero;
  yulmediatypes::TickTime mDuration = 0;
  std::atomic<std::int32_t> mReferences{0};
};

}  // namespace QV
