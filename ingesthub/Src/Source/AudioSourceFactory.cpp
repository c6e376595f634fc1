/*
 * Keeps one counted factory object for the process and turns its three create calls into calls of
 * the matching RenderedAudioSourceFile creators. Each new source passes through FileFace, so a
 * caller gets its IAudioSourceFile interface or an empty reference. Instance and Release take the
 * same mutex, since both read and change sInstance and the object's life hangs on it.
 */
#include "AudioSourceFactory.h"

#include <mutex>

#include "RenderedAudioSourceFile.h"

namespace QV {

namespace {

KWB::InterfaceRef<KZ::IAudioSourceFile> FileFace(const KWB::InterfaceRef<KZ::IAudioSource>& source) {
  void* face = nullptr;
  // A creator that made nothing gives an empty source, which ends here as an empty result. The
  // reference counted by a successful QueryInterface passes to Adopt.
  if (!source || source->QueryInterface(KZ::kIID_IAudioSourceFile, &face) != 0 || face == nullptr) return {};
  return KWB::InterfaceRef<KZ::IAudioSourceFile>::Adopt(static_cast<KZ::IAudioSourceFile*>(face));
}

std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}
AudioSourceFactory* sInstance = nullptr;

}  // namespace

KWB::InterfaceRef<AudioSourceFactory> AudioSourceFactory::Instance() {
  // Made by the first caller and gone with the last reference, like the
  // library's other counted singletons; a later caller makes a fresh one.
  std::lock_guard hold(InstanceLock());
  if (sInstance == nullptr) sInstance = new AudioSourceFactory;
  // A new factory starts at count 0. The returned reference is built before the lock is released,
  // so Release cannot drop the object in between.
  return KWB::InterfaceRef<AudioSourceFactory>(sInstance);
}

std::int32_t AudioSourceFactory::Release() {
  // Counting down outside the lock would let Instance hand out the object between its count
  // reaching 0 and its deletion.
  std::lock_guard hold(InstanceLock());
  const std::int32_t left = --references_;
  if (left == 0) {
    if (sInstance == this) sInstance = nullptr;
    // The mutex is a static and not a member, so unlocking it after this is valid.
    delete this;
  }
  return left;
}

std::int32_t AudioSourceFactory::QueryInterface(const com::GUID& iid, void** object) {
  if (iid != JQ::Deprecated::kIID_ISourceFactory && iid != KWB::kIID_KWBUnknown) {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  AddRef();
  *object = static_cast<JQ::Deprecated::ISourceFactory*>(this);
  return 0;
}

KWB::InterfaceRef<KZ::IAudioSourceFile> AudioSourceFactory::CreateFromGenerator(
    const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
    yulmediatypes::TickTime start, const yulmediatypes::FrameRate& rate, const std::u16string& displayPath) {
  return FileFace(
      RenderedAudioSourceFile::CreateFromGenerator(generator, duration, start, rate, displayPath));
}

KWB::InterfaceRef<KZ::IAudioSourceFile> AudioSourceFactory::CreateWithCachePath(
    const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
    const yulmediatypes::FrameRate& rate, const std::u16string& displayPath,
    const std::u16string& cachePath) {
  // The creator takes the cache path before the display path, the reverse of this method. Both are
  // strings, so a mix-up would compile.
  return FileFace(
      RenderedAudioSourceFile::CreateWithCachePath(cachePath, displayPath, generator, duration, rate));
}

KWB::InterfaceRef<KZ::IAudioSourceFile> AudioSourceFactory::CreateWithExistingCachePath(
    const KWB::InterfaceRef<JQ::IAudioRenderable>& generator, yulmediatypes::TickTime duration,
    const yulmediatypes::FrameRate& rate, const std::u16string& displayPath,
    const std::u16string& cachePath) {
  return FileFace(RenderedAudioSourceFile::CreateWithExistingCachePath(cachePath, displayPath, generator,
                                                                       duration, rate));
}

}  // namespace QV
