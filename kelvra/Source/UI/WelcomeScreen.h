#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "yului/ui/UI_Node.h"

namespace kelvra::ui {

// The welcome screen's choices.
enum WelcomeAction : int {
  kWelcomeNewProject = 100,
  kWelcomeOpenProject = 101,
  kWelcomeExit = 102,
  kWelcomeRecentProject = 103,
};

// A recent project as the welcome screen lists it: (title, full path).
using WelcomeEntry = std::pair<std::u16string, std::u16string>;

// A project file's title: its name without the folder and the extension.
std::u16string ProjectTitle(const std::u16string& path);

// The list of the welcome screen from the recent project paths (at most
// `limit`): each file's title and path, or the one placeholder entry when
// there is none.
std::vector<WelcomeEntry> WelcomeEntries(const std::vector<std::u16string>& recentPaths, std::size_t limit);
// Whether `entries` is just the placeholder.
bool IsWelcomePlaceholder(const std::vector<WelcomeEntry>& entries);

// Runs the welcome screen over `parent`: New Project, Open Project and
// What's New (which runs `whatsNew` and stays open), the recent list, Exit,
// and the keys N, O and Q with or without the command key. Returns the
// action chosen; for a recent project its path goes to `selectedPath`.
int RunWelcomeScreen(yului::ui::UI_Node* parent, const std::vector<WelcomeEntry>& entries,
                     std::u16string& selectedPath, const std::function<void()>& whatsNew);
// Ends the welcome screen that runs as if `action` had been chosen; false
// when none runs.
bool EndWelcomeScreen(int action);

}  // namespace kelvra::ui
