/*
 * Supplies the shared behaviour of media whose pictures are made in memory: lifetime, interface
 * lookup, identity and frame delivery. A medium hands out sources through CreateSource, and a
 * source answers format questions from its derived class's Facts and gets pictures from that
 * class's Fetch. GetFrame copies the fetched picture into the caller's frame, whereas the direct
 * calls pass on the fetched frame itself. Media and sources each count their own references and
 * delete themselves when the last one goes.
 */
#include "framesmith/Src/MemoryMediaSource.h"

#include <cstring>

#include "KWBMessaging/Station.h"
#include "Pictline/VideoFrameManipulators.h"
#include "framesmith/Inc/BitmapMedia.h"
#include "yulcore/Contract.h"

namespace QV::memory_media {

// Station text "abc" and count 12 give the five bytes "abc12"; the length leaves out the
// terminating zero.
YW::BinaryData MakeIdentity(const KWB::ImmutableString& station, std::int32_t count) {
  const std::string text = station.str() + std::to_string(count);
  return YW::BinaryData(text.data(), static_cast<std::int32_t>(text.size()));
}

// The line comes in as an argument so that the violation names the place of the check and not this
// helper.
void Require(bool holds, const char* expression, const char* source, int line) {
  if (!holds) yulcore::debug::ThrowInputContractViolation(expression, source, line);
}

MemoryMediaInfo::MemoryMediaInfo(std::u16string name)
    : station_(KWB::StationRegistry::RegisterUniqueStation()), name_(std::move(name)) {}

MemoryMediaInfo::~MemoryMediaInfo() { KWB::StationRegistry::DisposeStation(station_); }

// The count starts at 0, so a new object must be given a reference before anyone releases it. The
// result is kept in `left` because no member may be read after the delete.
std::int32_t MemoryMediaInfo::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

KWB::InterfaceRef<KWB::KWBUnknown> MemoryMediaInfo::GetStream(const yulcore::utility::Guid& mediaType,
                                                              std::int32_t index) {
  KWB::InterfaceRef<KWB::KWBUnknown> source;
  CreateSource(mediaType, index, 0, 0, 0, source);
  return source;
}

// On a miss `*object` is set to null, and a null `pushFace` makes the push id a miss too. On a hit
// the added reference belongs to the caller.
std::int32_t MemoryMediaInfo::AnswerQuery(const com::GUID& iid, void** object, KWB::KWBUnknown* pushFace) {
  if (object == nullptr) return KWB::kResult_NoInterface;
  KWB::KWBUnknown* face = nullptr;
  if (iid == JQ::Deprecated::kIID_IMediaInfo || iid == KWB::kIID_KWBUnknown) {
    face = static_cast<JQ::Deprecated::IMediaInfo*>(this);
  } else if (iid == QV::kIID_IBitmapMedia) {
    face = pushFace;
  }
  *object = face;
  if (face == nullptr) return KWB::kResult_NoInterface;
  face->AddRef();
  return 0;
}

void MemoryMediaInfo::GetStreamGroupInfo(std::int32_t group, std::int32_t* first, std::int32_t* second) {
  Require(group == 0, "inGroupIndex == 0", "MemoryMedia", __LINE__);
  if (first != nullptr) *first = 0;
  if (second != nullptr) *second = 0;
}

std::u16string MemoryMediaInfo::GetStreamGroupName(std::int32_t group) {
  Require(group == 0, "inStreamGroup == 0", "MemoryMedia", __LINE__);
  return name_;
}

std::int32_t MemoryVideoSource::Release() {
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

// Each base has its own address inside the object, so the void pointer must come from a cast to
// exactly the face asked for. A pointer from QueryMore is stored as it is and must already be
// adjusted that way. Both faces share one count, so a plain AddRef serves whichever was found.
std::int32_t MemoryVideoSource::QueryInterface(const com::GUID& iid, void** object) {
  if (object == nullptr) return KWB::kResult_NoInterface;
  void* face = nullptr;
  if (iid == YW::kIID_ISource || iid == KWB::kIID_KWBUnknown) {
    face = static_cast<YW::ISource*>(this);
  } else if (iid == JQ::Deprecated::kIID_IVideoSource) {
    face = static_cast<JQ::Deprecated::IVideoSource*>(this);
  } else {
    face = QueryMore(iid);
  }
  *object = face;
  if (face == nullptr) return KWB::kResult_NoInterface;
  AddRef();
  return 0;
}

JQ::FrameRect MemoryVideoSource::GetFrameBounds() {
  const YW::Rect bounds = Facts().bounds;
  return {bounds.left, bounds.top, bounds.right, bounds.bottom};
}

void MemoryVideoSource::GetStandardPixelFormats(std::vector<yulmediatypes::PixelFormat>& formats) {
  formats.push_back(YW::kPixelFormat_BGRA_4444_8u);
}

std::int32_t MemoryVideoSource::GetFrame(yulmediatypes::TickTime time, const YW::BinaryData&,
                                         yulmediatypes::TickTime, yulmediatypes::TickTime,
                                         const KWB::InterfaceRef<YW::IVideoFrame>& destination,
                                         yulmediatypes::RenderQuality quality, std::int32_t field, bool, bool,
                                         bool, bool, double) {
  KWB::InterfaceRef<YW::IVideoFrame> fetched;
  const std::int32_t result = Fetch(time, fetched);
  // Negative results are failures. A result of zero or more from the fetch is kept and returned
  // after the copy, so the caller sees the fetch's own code.
  if (result < 0) return result;
  // A fetch without a frame, or a destination to copy into, leaves the
  // caller's frame as it was and says so.
  if (!fetched || !destination) return kResult_NoFrame;
  // A frame that may not change (shared, cached) is not written at all.
  if (destination->IsReadOnly() || destination->IsCached()) return PQ::kResult_NotWritable;
  // The destination is labelled with the field type the caller asked for, not with that of the
  // fetched frame.
  destination->SetFieldType(static_cast<yulmediatypes::FieldType>(field));
  const std::int32_t copied = PQ::VideoFrameManipulators::CopyFrame(*fetched, *destination, quality);
  if (copied < 0) return copied;
  return result;
}

std::int32_t MemoryVideoSource::NegotiateFrameFormat(JQ::FrameFormat& format) {
  // The facts are read once so that all fields of `format` describe the same moment; whatever the
  // caller put in them is overwritten.
  const VideoFacts facts = Facts();
  format.rect = {facts.bounds.left, facts.bounds.top, facts.bounds.right, facts.bounds.bottom};
  format.pixelFormat = facts.pixelFormat;
  format.renderQuality = static_cast<yulmediatypes::RenderQuality>(4);
  format.pixelAspectRatio = facts.pixelAspectRatio;
  format.fieldType = facts.fieldType;
  return 0;
}

}  // namespace QV::memory_media
