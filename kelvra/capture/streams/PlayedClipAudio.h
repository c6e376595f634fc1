#pragma once

#include <string>

#include "KWBFoundation/InterfaceRef.h"
#include "Soundmill/AudioSource.h"

namespace qd::ctrl {

// The sound of the clip the player has open, for the views that draw it
// (the Field Monitor's peak strip): the file producer publishes its clip's
// audio source once it has opened it and withdraws it when it closes.
// Holds one clip, the latest. Any thread.
class PlayedClipAudio {
 public:
  static void Publish(const std::u16string& path, const KWB::InterfaceRef<KZ::IAudioSource>& source);
  // Withdraws `source` if it is still the one published.
  static void Withdraw(const std::u16string& path, const KWB::InterfaceRef<KZ::IAudioSource>& source);
  // The published source of the clip at `path`, or empty.
  static KWB::InterfaceRef<KZ::IAudioSource> Find(const std::u16string& path);
};

}  // namespace qd::ctrl
