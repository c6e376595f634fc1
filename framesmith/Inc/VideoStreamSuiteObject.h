#pragma once

#include <cstdint>

#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/KWBUnknown.h"
#include "KWBFoundation/WeakReference.h"
#include "com/Guid.h"

namespace QV {

// What plug-ins reach through a media node's clip id: the media's video
// stream with the field order the sequence asked of the node. The media
// node fills both fields right after Create, before the id is handed out;
// afterwards they are only read. Counted through its weak-reference
// holder, so a weak holder finds it only while it lives.
class VideoStreamWithSequenceFieldTypeSuiteObject : public KWB::IWeakReferenceCapable {
 public:
  // {3208617E-D177-4376-901C-1B58C1B8A081}
  static constexpr com::GUID kClassID{
      0x3208617E, 0xD177, 0x4376, {0x90, 0x1C, 0x1B, 0x58, 0xC1, 0xB8, 0xA0, 0x81}};

  // A new object with the one reference `out` holds.
  static void Create(KWB::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject>& out);

  VideoStreamWithSequenceFieldTypeSuiteObject(const VideoStreamWithSequenceFieldTypeSuiteObject&) = delete;
  VideoStreamWithSequenceFieldTypeSuiteObject& operator=(const VideoStreamWithSequenceFieldTypeSuiteObject&) =
      delete;

  std::int32_t AddRef() override { return mHolder.AddStrong(); }
  std::int32_t Release() override;
  // The class id, the weak-reference face and KWB::KWBUnknown: the object.
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;
  KWB::WeakReference GetWeakReference() override { return mHolder; }

  // The media's video stream (as the media hands it out).
  KWB::InterfaceRef<KWB::KWBUnknown> mStream;
  // The sequence's field type, -1 when the node was asked for none.
  std::int32_t mFieldType = -1;

 private:
  explicit VideoStreamWithSequenceFieldTypeSuiteObject(KWB::WeakReference holder)
      : mHolder(std::move(holder)) {}
  ~VideoStreamWithSequenceFieldTypeSuiteObject() override = default;

  KWB::WeakReference mHolder;
};

}  // namespace QV
