// Operations of the application object whose parts are not built yet. Each
// moves to the .cpp file of its part when that part is built; until then it
// does the least the start-up and shut-down need.
#include "Source/UI/App.h"
#include "yulworkspace/workspace/TopLevelWindow.h"
#include "yulworkspace/workspace/Workspace.h"

namespace kelvra::ui {

// The crossbar's start with the application's settings and listeners.
bool App::StartCrossbar() { return services_->CrossbarStartup(); }

// The main window's title: the product name (the open project's name joins
// it once projects open).
void App::UpdateMainWindowTitle() {
  if (GetWorkspace() == nullptr || GetWorkspace()->GetMainTopLevelWindow() == nullptr) return;
  GetWorkspace()->GetMainTopLevelWindow()->SetTitle(kProductName);
}

// The main menu and the key maps come with the commands.
void App::BuildMainMenu() {}
void App::LoadKeyMaps() {}

// The recent-project list is pruned by the welcome flow.
void App::PruneRecentProjects() {}

// The free-space survey, the recording start and stop come with event
// handling and the recorder's reports.
void App::SurveyDiskSpace() {}
void App::StartRecording(bool) {}
void App::StopRecordingForReason(std::uint32_t reason, bool) { recordingStopReason = reason; }

// Activation rechecks and saves the clips of the open project.
void App::OnActivate(bool) {}

// Quitting is refused while a recording runs or a subproject is saved; until
// those exist, the program may always end.
bool App::CanQuit() { return true; }

}  // namespace kelvra::ui
