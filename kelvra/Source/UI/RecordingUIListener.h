#pragma once

#include <cstdint>

namespace kelvra::ui {

class App;

// Told on the UI thread when a recording starts, stops or changes. Views join
// through App::AddRecordingUIListener and leave through
// App::RemoveRecordingUIListener.
class RecordingUIListener {
 public:
  virtual ~RecordingUIListener() = default;
  // The recorder was asked to start.
  virtual void RecordingStarting(App*) {}
  // The recording runs; `value` is the recorder's report.
  virtual void RecordingStarted(App*, std::uint32_t /*value*/) {}
  // The recording ended.
  virtual void RecordingStopped(App*) {}
  // The recording's file failed (`result` is the recorder's negative code);
  // its clip keeps the recording status.
  virtual void RecordingFailed(App*, std::int32_t /*result*/) {}
  // The take has dropped `total` frames so far (0 when a take starts).
  virtual void FramesDropped(App*, std::uint32_t /*total*/) {}
};

}  // namespace kelvra::ui
