/*
 * Ties one acquire of the audio device's host instance to a reference-counted object: the
 * constructor acquires, the destructor releases, so dropping the last reference is what lets the
 * host instance go.
 */
#include "AsioHostInstanceWrapper.h"

#include "KWBFoundation/ClassFactory.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("qv.playmodule.audio");

namespace QV {

KWB::InterfaceRef<IAudioDeviceObject> CreateAudioDeviceObject() {
  const KWB::InterfaceRef<KWB::KWBUnknown> object = KWB::CreateClassInstanceRef(kCLSID_AudioDeviceObject);
  void* face = nullptr;
  if (!object || object->QueryInterface(kIID_IAudioDeviceObject, &face) != 0 || face == nullptr) return {};
  // Takes over the reference that QueryInterface handed out, so none is added here.
  return KWB::InterfaceRef<IAudioDeviceObject>::Adopt(static_cast<IAudioDeviceObject*>(face));
}

KWB::InterfaceRef<KWB::KWBUnknown> AsioHostInstanceWrapper::Make() {
  return KWB::InterfaceRef<KWB::KWBUnknown>(new AsioHostInstanceWrapper);
}

AsioHostInstanceWrapper::AsioHostInstanceWrapper() : device_(CreateAudioDeviceObject()) {
  // A host without an audio library holds nothing; the activation goes on.
  if (device_)
    device_->AcquireHostInstance();
  else
    YUL_LOG_WARNING("no audio device to hold while a player activates");
}

AsioHostInstanceWrapper::~AsioHostInstanceWrapper() {
  if (device_) device_->ReleaseHostInstance();
}

std::int32_t AsioHostInstanceWrapper::Release() {
  // The result is kept in a local because count_ must not be read once the object has deleted
  // itself.
  const std::int32_t left = --count_;
  if (left == 0) delete this;
  return left;
}

std::int32_t AsioHostInstanceWrapper::QueryInterface(const com::GUID& iid, void** object) {
  if (iid != kIID_AsioHostInstanceWrapper && iid != KWB::kIID_KWBUnknown) {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  *object = static_cast<KWB::KWBUnknown*>(this);
  // The caller gets a reference of its own and has to release it.
  AddRef();
  return 0;
}

}  // namespace QV
