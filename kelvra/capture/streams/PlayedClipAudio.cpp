#include "capture/streams/PlayedClipAudio.h"

#include <mutex>

namespace qd::ctrl {

namespace {

struct Published {
  std::mutex lock;
  std::u16string path;
  KWB::InterfaceRef<KZ::IAudioSource> source;
};

// Never destroyed: a source let go of after the libraries below have shut
// down at exit would reach into them.
Published& State() {
  static Published* state = new Published;
  return *state;
}

}  // namespace

void PlayedClipAudio::Publish(const std::u16string& path, const KWB::InterfaceRef<KZ::IAudioSource>& source) {
  KWB::InterfaceRef<KZ::IAudioSource> old;
  Published& state = State();
  std::lock_guard hold(state.lock);
  old = std::move(state.source);
  state.path = path;
  state.source = source;
}

void PlayedClipAudio::Withdraw(const std::u16string& path,
                               const KWB::InterfaceRef<KZ::IAudioSource>& source) {
  KWB::InterfaceRef<KZ::IAudioSource> old;
  Published& state = State();
  std::lock_guard hold(state.lock);
  if (state.path != path || state.source.Get() != source.Get()) return;
  old = std::move(state.source);
  state.path.clear();
}

KWB::InterfaceRef<KZ::IAudioSource> PlayedClipAudio::Find(const std::u16string& path) {
  Published& state = State();
  std::lock_guard hold(state.lock);
  return state.path == path ? state.source : KWB::InterfaceRef<KZ::IAudioSource>();
}

}  // namespace qd::ctrl
