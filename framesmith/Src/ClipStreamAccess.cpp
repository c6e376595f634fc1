#include "framesmith/Src/ClipStreamAccess.h"

#include "Hookwell/CallbackInstanceID.h"
#include "Pictline/PixelFormatMaps.h"
#include "framesmith/Inc/NodeParameters.h"
#include "framesmith/Inc/RenderSDK.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"
#include "yulmediatypes/Pulldown.h"

namespace QV {

KWB::InterfaceRef<KWB::KWBUnknown> GetClipStream(std::int32_t clipID, std::int32_t* sequenceFieldType) {
  const KWB::InterfaceRef<KWB::KWBUnknown> named = GetRefFromCallbackInstanceID(clipID);
  if (!named) return {};
  void* answer = nullptr;
  if (named->QueryInterface(VideoStreamWithSequenceFieldTypeSuiteObject::kClassID, &answer) < 0 || !answer) {
    return {};
  }
  auto object = KWB::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject>::Adopt(
      static_cast<VideoStreamWithSequenceFieldTypeSuiteObject*>(
          static_cast<KWB::IWeakReferenceCapable*>(answer)));
  if (sequenceFieldType) *sequenceFieldType = object->mFieldType;
  return object->mStream;
}

ClipAccess ResolveClip(std::int32_t clipID) {
  ClipAccess access;
  const KWB::InterfaceRef<KWB::KWBUnknown> stream = GetClipStream(clipID, &access.sequenceFieldType);
  access.stream = QueryStreamFace<JQ::IClipVideoStream>(stream.Get(), JQ::kIID_IClipVideoStream);
  access.side = QueryAs<JQ::IClipStreamSide>(stream.Get(), JQ::kIID_IClipStreamSide);
  if (access.side) {
    const KWB::InterfaceRef<KWB::KWBUnknown> source = access.side->GetSource();
    access.source = QueryAs<JQ::Deprecated::IVideoSource>(source.Get(), JQ::Deprecated::kIID_IVideoSource);
  }
  return access;
}

std::int32_t ConvertSDKPixelFormatList(const std::uint32_t* formats, std::int32_t count,
                                       std::vector<yulmediatypes::PixelFormat>& out) {
  if (formats == nullptr || count < 1 || count > 49) return CV_SUITE_BAD_ARGUMENT;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!PQ::IsValidSDKPixelFormat(formats[i])) return CV_SUITE_BAD_PIXEL_FORMAT;
    out.push_back(PQ::SDKToJQPixelFormat(formats[i]));
  }
  if (out.back() != yulmediatypes::kPixelFormat_BGRA_4444_8u) return CV_SUITE_BAD_PIXEL_FORMAT;
  return 0;
}

std::int32_t ConvertSDKTime(const std::int64_t* time, yulmediatypes::TickTime& out) {
  if (time == nullptr) return CV_SUITE_BAD_ARGUMENT;
  out = *time;
  return 0;
}

PulldownTime MapPulldownTime(JQ::IClipVideoStream& stream, JQ::IClipStreamSide* side,
                             JQ::Deprecated::IVideoSource& source, yulmediatypes::TickTime time) {
  PulldownTime result;
  if (!side) throw KWB::NullInterfaceException();
  const yulmediatypes::FrameRate own = stream.GetFrameRate();
  const yulmediatypes::FrameRate media = side->GetMediaFrameRate();
  if (own != media) {
    time =
        static_cast<yulmediatypes::TickTime>(yulmediatypes::ToFrame32(time, own)) * media.GetTicksPerFrame();
  }
  result.mapped = time;
  if (stream.RemovesPulldown()) {
    const yulmediatypes::FrameRate sourceRate = source.GetFrameRate();
    result.mapped = yulmediatypes::MapPulldownFrameTo2997Frame(time, sourceRate, source.GetPulldownCadence(),
                                                               &result.split);
    result.earlier = result.mapped - sourceRate.GetTicksPerFrame();
  }
  return result;
}

}  // namespace QV
