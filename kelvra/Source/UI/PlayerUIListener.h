#pragma once

namespace kelvra::ui {

class App;

// Told on the UI thread when the clip player starts, pauses or stops, and
// when playback is asked for. Views join through
// App::AddPlayerUIListener and leave through App::RemovePlayerUIListener.
class PlayerUIListener {
 public:
  virtual ~PlayerUIListener() = default;
  // The clip player's controller item started.
  virtual void PlaybackStarted(App*) {}
  // It paused or stopped.
  virtual void PlaybackStopped(App*) {}
  // Playback was asked for (App::NotifyPlaybackRequested).
  virtual void PlaybackRequested(App*) {}
};

}  // namespace kelvra::ui
