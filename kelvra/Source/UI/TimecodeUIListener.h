#pragma once

#include <cstdint>

namespace kelvra::ui {

class App;

// Told on the UI thread when the time to show changes. Views join through
// App::AddTimecodeUIListener and leave through App::RemoveTimecodeUIListener.
class TimecodeUIListener {
 public:
  virtual ~TimecodeUIListener() = default;
  // The player's position relative to the loaded clip's start, and the live
  // time, in ticks (both 0 when the player was emptied).
  virtual void CurrentTime(App*, std::int64_t /*playerPosition*/, std::int64_t /*liveTime*/) {}
  // The running time of the recording or analysis, in ticks.
  virtual void RecordingTime(App*, std::int64_t /*ticks*/) {}
  // The application's frame rate (FrameDuration2) changed.
  virtual void FrameRateChanged(App*) {}
};

}  // namespace kelvra::ui
