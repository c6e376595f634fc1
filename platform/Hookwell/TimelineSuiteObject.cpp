/*
 * Carries the values that describe one plug-in call, written through the setters and read back
 * through the getters. One mutex guards them all, and each getter makes its copy before the lock
 * is released, so a setter on another thread cannot change a value half-way through a read. The
 * object's lifetime is kept apart from that lock, in the counts of the holder block.
 */
#include "Hookwell/TimelineSuiteObject.h"

namespace QV {

KWB::InterfaceRef<TimelineSuiteObject> TimelineSuiteObject::Create() {
  // The block comes first because the object is built around it; Attach can name the object only
  // once it exists.
  KWB::WeakReference holder = KWB::WeakReference::CreateBlock();
  auto* object = new TimelineSuiteObject(holder);
  // The holder's first count is the one the caller takes over.
  holder.Attach(static_cast<KWB::IWeakReferenceCapable*>(object));
  return KWB::InterfaceRef<TimelineSuiteObject>::Adopt(object);
}

std::int32_t TimelineSuiteObject::Release() {
  // When the last strong count goes the object deletes itself, so only the local may be used after
  // that.
  const std::int32_t left = holder_.ReleaseStrong();
  if (left == 0) delete this;
  return left;
}

std::int32_t TimelineSuiteObject::QueryInterface(const com::GUID& iid, void** object) {
  if (iid == KWB::kIID_KWBUnknown || iid == kIID || iid == KWB::kIID_IWeakReferenceCapable) {
    AddRef();
    *object = static_cast<KWB::IWeakReferenceCapable*>(this);
    return 0;
  }
  *object = nullptr;
  return KWB::kResult_NoInterface;
}

void TimelineSuiteObject::SetSequence(const KWB::InterfaceRef<KWB::KWBUnknown>& sequence) {
  std::lock_guard<std::mutex> hold(lock_);
  sequence_ = sequence;
}

void TimelineSuiteObject::SetCallingContext(std::int32_t context) {
  std::lock_guard<std::mutex> hold(lock_);
  callingContext_ = context;
}

void TimelineSuiteObject::SetImporterTrackIndex(std::uint32_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  trackIndex_ = index;
}

void TimelineSuiteObject::SetCutlistProvider(
    const KWB::InterfaceRef<YW::IRenderableCutlistProvider>& provider, const yulmediatypes::FrameRate& rate) {
  // Provider and rate change under one hold of the lock, but each has its own getter, which locks
  // separately.
  std::lock_guard<std::mutex> hold(lock_);
  provider_ = provider;
  rate_ = rate;
}

KWB::InterfaceRef<YW::IRenderableCutlistProvider> TimelineSuiteObject::GetCutlistProvider() {
  std::lock_guard<std::mutex> hold(lock_);
  return provider_;
}

yulmediatypes::FrameRate TimelineSuiteObject::GetFrameRate() {
  std::lock_guard<std::mutex> hold(lock_);
  return rate_;
}

KWB::InterfaceRef<KWB::KWBUnknown> TimelineSuiteObject::GetSequence() {
  std::lock_guard<std::mutex> hold(lock_);
  return sequence_;
}

std::int32_t TimelineSuiteObject::GetCallingContext() {
  std::lock_guard<std::mutex> hold(lock_);
  return callingContext_;
}

std::uint32_t TimelineSuiteObject::GetImporterTrackIndex() {
  std::lock_guard<std::mutex> hold(lock_);
  return trackIndex_;
}

}  // namespace QV
