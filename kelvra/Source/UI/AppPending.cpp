// Operations of the application object whose parts are not built yet. Each
// moves to the .cpp file of its part when that part is built; until then it
// does the least the start-up and shut-down need.
#include "Source/UI/App.h"

namespace kelvra::ui {

// Recording is the shot-list services' (through the services until they
// exist).
void App::StartRecording(bool fromIdle) { services_->StartRecording(fromIdle); }
void App::StopRecordingForReason(std::uint32_t reason, bool immediately) {
  recordingStopReason = reason;
  services_->StopRecordingForReason(reason, immediately);
}

}  // namespace kelvra::ui
