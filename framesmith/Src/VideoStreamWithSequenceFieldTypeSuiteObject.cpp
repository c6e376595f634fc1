/*
 * Creates and frees a suite object whose reference count is kept in a separate holder block, not
 * in the object itself. The block must exist before the object, since the constructor takes it,
 * and is attached before the pointer is handed out.
 */
#include "framesmith/Inc/VideoStreamSuiteObject.h"

namespace QV {

void VideoStreamWithSequenceFieldTypeSuiteObject::Create(
    KWB::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject>& out) {
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* object = new VideoStreamWithSequenceFieldTypeSuiteObject(holder);
  // The holder's first count is the one `out` takes over.
  holder.Attach(static_cast<KWB::IWeakReferenceCapable*>(object));
  out = KWB::InterfaceRef<VideoStreamWithSequenceFieldTypeSuiteObject>::Adopt(object);
}

std::int32_t VideoStreamWithSequenceFieldTypeSuiteObject::Release() {
  const std::int32_t left = mHolder.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

std::int32_t VideoStreamWithSequenceFieldTypeSuiteObject::QueryInterface(const com::GUID& iid,
                                                                         void** object) {
  // All three ids give the same IWeakReferenceCapable pointer, so a kClassID caller must cast from
  // that base.
  if (iid == kClassID || iid == KWB::kIID_IWeakReferenceCapable || iid == KWB::kIID_KWBUnknown) {
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
    AddRef();
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

}  // namespace QV
