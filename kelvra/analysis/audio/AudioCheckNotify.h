#pragma once

#include "analysis/audio/AudioCheckState.h"

namespace qd::ctrl {

// Told by the check engine about every change of a check's active flag.
class AudioCheckNotify {
 public:
  virtual ~AudioCheckNotify() = default;
  virtual void BlockBegins() {}
  virtual void BlockEnds() {}
  virtual void CheckChanged(int check, int channel, const AudioCheckState& state) = 0;
};

}  // namespace qd::ctrl
