#include "capture/streams/PlayedClipAudio.h"

#include <map>
#include <mutex>

namespace qd::ctrl {

namespace {

struct Published {
  std::mutex lock;
  std::map<std::u16string, KWB::InterfaceRef<KZ::IAudioSource>> sources;
};

// Never destroyed: a source let go of after the libraries below have shut
// down at exit would reach into them.
Published& State() {
  static Published* state = new Published;
  return *state;
}

}  // namespace

void PlayedClipAudio::Publish(const std::u16string& path, const KWB::InterfaceRef<KZ::IAudioSource>& source) {
  // The source replaced is let go of outside the lock: its last release
  // may reach into the importer.
  KWB::InterfaceRef<KZ::IAudioSource> old;
  Published& state = State();
  std::lock_guard hold(state.lock);
  if (!source) {
    auto at = state.sources.find(path);
    if (at == state.sources.end()) return;
    old = std::move(at->second);
    state.sources.erase(at);
    return;
  }
  KWB::InterfaceRef<KZ::IAudioSource>& slot = state.sources[path];
  old = std::move(slot);
  slot = source;
}

void PlayedClipAudio::Withdraw(const std::u16string& path,
                               const KWB::InterfaceRef<KZ::IAudioSource>& source) {
  KWB::InterfaceRef<KZ::IAudioSource> old;
  Published& state = State();
  std::lock_guard hold(state.lock);
  auto at = state.sources.find(path);
  if (at == state.sources.end() || at->second.Get() != source.Get()) return;
  old = std::move(at->second);
  state.sources.erase(at);
}

KWB::InterfaceRef<KZ::IAudioSource> PlayedClipAudio::Find(const std::u16string& path) {
  Published& state = State();
  std::lock_guard hold(state.lock);
  auto at = state.sources.find(path);
  return at == state.sources.end() ? KWB::InterfaceRef<KZ::IAudioSource>() : at->second;
}

}  // namespace qd::ctrl
