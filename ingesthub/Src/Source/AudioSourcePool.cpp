/*
 * Maps what a source reads to a weak reference, so that equal requests can share one source
 * without the map keeping it alive. Find turns an entry into a strong reference, Add sweeps out
 * the expired entries before it stores its own, and Unregister and Clear take entries away. The
 * map is touched only under lock_.
 */
#include "AudioSourcePool.h"

namespace QV {

AudioSourcePool& AudioSourcePool::Instance() {
  static AudioSourcePool pool;
  return pool;
}

AudioSourcePool::MapKey AudioSourcePool::ToMapKey(const Key& key) {
  return MapKey(key.documentID.Value().ToBytes(), key.streamIndex, key.rate.GetTicksPerFrame(), key.duration,
                key.contentStateID.Value().ToBytes(), key.settings);
}

KWB::InterfaceRef<KZ::IAudioSource> AudioSourcePool::Find(const Key& key) {
  // Declared outside the locked block: should this become the last reference, its release may end
  // in the source calling Unregister, which takes the same non-recursive mutex.
  KWB::InterfaceRef<KWB::KWBUnknown> object;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const auto found = sources_.find(ToMapKey(key));
    if (found == sources_.end()) return {};
    object = found->second.Lock();
    if (!object) {
      sources_.erase(found);
      return {};
    }
  }
  void* face = nullptr;
  if (object->QueryInterface(KZ::kIID_IAudioSource, &face) != 0 || face == nullptr) return {};
  // QueryInterface has already counted this reference, so it is adopted rather than counted again.
  return KWB::InterfaceRef<KZ::IAudioSource>::Adopt(static_cast<KZ::IAudioSource*>(face));
}

void AudioSourcePool::Add(const KWB::InterfaceRef<KZ::IAudioSource>& source, const Key& key) {
  void* face = nullptr;
  if (!source || source->QueryInterface(KWB::kIID_IWeakReferenceCapable, &face) != 0 || face == nullptr)
    return;
  auto* capable = static_cast<KWB::IWeakReferenceCapable*>(face);
  KWB::WeakReference weak = capable->GetWeakReference();
  capable->Release();
  std::lock_guard<std::mutex> hold(lock_);
  for (auto entry = sources_.begin(); entry != sources_.end();)
    entry = entry->second.Expired() ? sources_.erase(entry) : std::next(entry);
  // A live source already under the key is replaced too; its users keep it, but Find no longer
  // returns it.
  sources_.insert_or_assign(ToMapKey(key), std::move(weak));
}

void AudioSourcePool::Unregister(const KWB::WeakReference& source) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto entry = sources_.begin(); entry != sources_.end();)
    entry = entry->second.SameObject(source) ? sources_.erase(entry) : std::next(entry);
}

void AudioSourcePool::Clear() {
  // Declared before the lock and so destroyed after it: the old entries go once the mutex is free.
  std::map<MapKey, KWB::WeakReference> dropped;
  std::lock_guard<std::mutex> hold(lock_);
  dropped.swap(sources_);
}

std::size_t AudioSourcePool::EntryCount() {
  std::lock_guard<std::mutex> hold(lock_);
  return sources_.size();
}

std::size_t AudioSourcePool::LiveCount() {
  std::lock_guard<std::mutex> hold(lock_);
  std::size_t live = 0;
  for (const auto& [key, weak] : sources_)
    if (!weak.Expired()) ++live;
  return live;
}

}  // namespace QV
