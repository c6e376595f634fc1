/*
 * Puts video frames into the shared frame cache and takes them out again under a hashed key.
 * Storing reads the format from the frame itself, while finding uses the format the caller passes;
 * both then build the key in the same function, so a lookup needs the very format, settings,
 * number and source that the frame was stored with. The object's only state is its reference
 * count, and it deletes itself when the last reference is released.
 */
#include "VideoSourceFrameCache.h"

#include <cstring>

#include "KWBFoundation/HashValue.h"
#include "KWBFoundation/MixHash.h"
#include "Pictline/SharedVideoFrameCache.h"

namespace QV {
namespace {

// Counts and mixes in one step, so that no part of a key can be added without its length.
void Mix(KWB::HashValue& value, const void* bytes, std::size_t count) {
  value.AddByteCount(static_cast<std::uint32_t>(count));
  KWB::MixHash::MixInData(value, bytes, count);
}

}  // namespace

std::int32_t VideoSourceFrameCache::Release() {
  // The new count is kept in a local because the member is gone after the delete.
  const std::int32_t left = --references_;
  if (left == 0) delete this;
  return left;
}

std::int32_t VideoSourceFrameCache::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == kIID_VideoSourceFrameCache || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<KWB::KWBUnknown*>(this);
    // The caller receives a reference of its own and must release it.
    AddRef();
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

yulcore::utility::Guid VideoSourceFrameCache::GetIdentifierForFrame(std::uint32_t frame,
                                                                    const JQ::FrameFormat& format,
                                                                    const YW::BinaryData& settings,
                                                                    const yulcore::utility::Guid& source) {
  static constexpr char kName[] = "VideoSourceFrameCache";
  KWB::HashValue value;
  // The terminating zero is left out of the hash.
  Mix(value, kName, sizeof kName - 1);
  const com::GUID& guid = source.Value();
  std::uint8_t guidBytes[16];
  // The fields are written low byte first by shifting, so the bytes do not depend on the machine's
  // byte order: a data1 of 0x11223344 gives 44 33 22 11.
  for (int i = 0; i < 4; ++i) guidBytes[i] = static_cast<std::uint8_t>(guid.data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) guidBytes[4 + i] = static_cast<std::uint8_t>(guid.data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) guidBytes[6 + i] = static_cast<std::uint8_t>(guid.data3 >> (8 * i));
  std::memcpy(guidBytes + 8, guid.data4.data(), 8);
  Mix(value, guidBytes, sizeof guidBytes);
  Mix(value, &format, sizeof format);
  // Low byte first again: frame 300, which is 0x12C, gives 2C 01 00 00.
  const std::uint8_t number[4] = {static_cast<std::uint8_t>(frame), static_cast<std::uint8_t>(frame >> 8),
                                  static_cast<std::uint8_t>(frame >> 16),
                                  static_cast<std::uint8_t>(frame >> 24)};
  Mix(value, number, sizeof number);
  if (settings.Size() != 0) Mix(value, settings.Data(), settings.Size());
  return yulcore::utility::Guid(value.AsGuid());
}

// The frame must not be null, as it is read without a test. The quality comes from the caller and
// becomes part of the key, so a frame stored at one quality is not found at another.
void VideoSourceFrameCache::CacheFrame(std::uint32_t frameNumber, const YW::VideoFrameRef& frame,
                                       const YW::BinaryData& settings, yulmediatypes::RenderQuality quality,
                                       const yulcore::utility::Guid& source) {
  const YW::Rect bounds = frame->GetBounds();
  JQ::FrameFormat format;
  format.pixelFormat = frame->GetPixelFormat();
  format.rect = JQ::FrameRect{bounds.left, bounds.top, bounds.right, bounds.bottom};
  format.pixelAspectRatio = frame->GetPixelAspectRatio();
  format.fieldType = frame->GetFieldType();
  format.renderQuality = quality;
  PQ::SharedVideoFrameCache::InsertIntoCache(
      frame, GetIdentifierForFrame(frameNumber, format, settings, source).Value(), 10);
}

YW::VideoFrameRef VideoSourceFrameCache::FindFrame(std::uint32_t frameNumber, const JQ::FrameFormat& format,
                                                   const YW::BinaryData& settings,
                                                   const yulcore::utility::Guid& source) {
  return PQ::SharedVideoFrameCache::RetrieveFromCache(
      GetIdentifierForFrame(frameNumber, format, settings, source).Value());
}

}  // namespace QV
