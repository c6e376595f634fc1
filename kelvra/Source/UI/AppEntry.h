#pragma once

#include <string>

// The program's entry, once the QApplication exists.
namespace kelvra::ui {

// Runs the program once per user: the first instance builds the application
// object, starts it, runs its event loop and stops it; a later instance hands
// its command line (when it has one) to the running instance and ends. The
// command line names the project to open. Returns 0.
int WinMain(const std::u16string& commandLine);

// The hand-over of a second instance: the running instance comes to the
// front and takes the command line as its project to open.
void SendCommandLineToRunningInstance(const std::u16string& commandLine);

// The command line of arguments argv[1] ...: the arguments joined by blanks,
// each in double quotes when it holds a blank. A relative path is made
// absolute from the working folder: the project may be opened by the
// instance that runs already, which works elsewhere.
std::u16string CommandLineFromArguments(int argc, const char* const* argv);

}  // namespace kelvra::ui
