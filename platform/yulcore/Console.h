#pragma once
#include <functional>
#include <ostream>
#include <string>

#include "yulcore/Utf16.h"

namespace yulcore::console {

// A console command: writes its output to the stream; false when it failed.
using Command = std::function<bool(const UTF16String& arguments, std::ostream& out)>;

// Registers `name` (the first word of a command line); replaces a command
// registered before under it. "con.help" is always there and lists them.
void RegisterCommand(const std::string& name, Command command);
void UnregisterCommand(const std::string& name);
// Runs the command line; false when its first word is no command or the
// command failed.
bool ExecuteCommand(const UTF16String& line, std::ostream& out);

}  // namespace yulcore::console

namespace yulcore::utility::streams {

// Where the library's diagnostic output goes: the log's sink (standard error
// and the log file), a line at a time.
std::ostream& Debug();

}  // namespace yulcore::utility::streams
