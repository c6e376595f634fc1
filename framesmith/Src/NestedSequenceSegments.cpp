/*
 * Hands a nested sequence's finished cutlist and frame shape to its readers through two
 * reference-counted interfaces. The count starts at zero, so whoever creates the object must take
 * a reference before anything releases one.
 */
#include "framesmith/Src/NestedSequenceSegments.h"

#include <utility>

namespace QV {

NestedSequenceSegments::NestedSequenceSegments(YW::RenderableCutlistRef cutlist, const JQ::FrameRect& bounds,
                                               const yulmediatypes::PixelAspectRatio& aspect,
                                               yulmediatypes::FieldType fieldType, bool cameraTrack)
    : cutlist_(std::move(cutlist)),
      bounds_(bounds),
      aspect_(aspect),
      fieldType_(fieldType),
      cameraTrack_(cameraTrack) {}

// The new count is kept in a local because the object's members are gone after the delete.
std::int32_t NestedSequenceSegments::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t NestedSequenceSegments::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == JQ::kIID_IVideoSegments || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<JQ::IVideoSegments*>(this);
  } else if (iid == YW::kIID_IRenderableCutlistProvider && (cutlist_ || cameraTrack_)) {
    *object = static_cast<YW::IRenderableCutlistProvider*>(this);
  } else {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  return 0;
}

// Both getters ignore the flag and succeed even when the cutlist they hand out is empty.
std::int32_t NestedSequenceSegments::GetCutlist(YW::RenderableCutlistRef& cutlist, bool) {
  cutlist = cutlist_;
  return 0;
}

std::int32_t NestedSequenceSegments::GetSecondCutlist(YW::RenderableCutlistRef& cutlist, bool) {
  cutlist = cutlist_;
  return 0;
}

}  // namespace QV
