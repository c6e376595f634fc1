#pragma once

#include <cstdint>

namespace kelvra::ui {

class App;

// Told on the UI thread when the audio output or its levels change.
// Views join through App::AddAudioUIListener and leave through
// App::RemoveAudioUIListener.
class AudioUIListener {
 public:
  virtual ~AudioUIListener() = default;
  // The levels of the active source's latest audio analysis: the linear
  // peaks of channels 1 and 2 (1.0 = full scale). Files the media bin
  // analyses are not reported.
  virtual void AudioLevels(App* /*app*/, float /*channel1*/, float /*channel2*/) {}
  // A loud noise began on the live signal (alert type 6 left, 7 right),
  // told whether or not such alerts are kept on the clip.
  virtual void LoudNoise(App* /*app*/, std::uint32_t /*alertType*/) {}
};

}  // namespace kelvra::ui
