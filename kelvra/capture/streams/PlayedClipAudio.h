#pragma once

#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "Soundmill/AudioSource.h"

namespace qd::ctrl {

// The sound of the clips the player has open, for the views that draw it
// (the Field Monitor's peak strip): each file producer publishes its clip's
// audio source under the clip's path once it has opened it and withdraws it
// when it closes. The media bin keeps a producer open for every clip it has
// read, so many clips are published at once; a path published again names
// its latest source. Any thread.
class PlayedClipAudio {
 public:
  // An empty `source` withdraws whatever `path` names.
  static void Publish(const std::u16string& path, const KWB::InterfaceRef<KZ::IAudioSource>& source);
  // Withdraws `source` if it is still the one published under `path`.
  static void Withdraw(const std::u16string& path, const KWB::InterfaceRef<KZ::IAudioSource>& source);
  // The published source of the clip at `path`, or empty.
  static KWB::InterfaceRef<KZ::IAudioSource> Find(const std::u16string& path);
};

}  // namespace qd::ctrl
