#pragma once
// The words, codes and text forms of the remote script debugger's
// conversation: the command table, the "GetInfo" text and the escaping of
// list fields.
#include <cstdint>
#include <string>
#include <string_view>

#include "Jaxtel/ZqCore.h"

namespace ZqObjects::IDEProtocol {

inline constexpr const char* kVersion = "4.0.2";
inline constexpr int kUnknownCommand = 0x1001;
inline constexpr int kErrorNotFound = 32;
inline constexpr int kErrorBusy = 1;
inline constexpr const char* kBusyText = "ENGINE BUSY";

struct Command {
  const char* word;
  int code;
};
inline constexpr Command kCommands[] = {
    {"GetScript", 0x1002},
    {"PutScript", 0x1003},
    {"Connect", 0x1004},
    {"RunFile", 0x1005},
    {"GetInfo", 0x1006},
    {"User", 0x1007},
    {"ToFront", 0x1008},
    {"ProfilerData", 0x1009},
    {"UseXML", 0x1010},
    {"get-script", 0x1002},
    {"put-script", 0x1003},
    {"connect", 0x1004},
    {"execute", 0x1005},
    {"GetTOC", 0x1103},
    {"get-package", 0x1102},
    {"GetClassInfo", 0x1102},
    {"GetScripts", 0x2001},
    {"Eval", 0x2002},
    {"Variables", 0x2003},
    {"get-scripts", 0x2001},
    {"get-breakpoints", 0x2101},
    {"breakpoints", 0x2102},
    {"get-properties", 0x2104},
    {"eval", 0x2105},
    {"SwitchFrame", 0x0102},
    {"Continue", 'r'},
    {"Stop", 'b'},
    {"Halt", '!'},
    {"StepInto", 's'},
    {"StepOver", 'o'},
    {"StepOut", 'i'},
    {"continue", 'r'},
    {"break", 'b'},
    {"halt", '!'},
    {"stepinto", 's'},
    {"stepover", 'o'},
    {"stepout", 'i'},
};
static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == 37);

// The code of a command word (exact, case-sensitive); kUnknownCommand.
int lookup(std::string_view word);
bool isExecutionControl(int code);
// "4.0.2", a line feed, the words joined by ",", a line feed.
std::string infoText();

// Doubles "\", writes "," as "\," and a line feed as "\n"; with a maximum
// of 0 or more a longer text is first cut to that many characters and
// "..." appended.
std::u16string escapeListField(std::u16string text, long maximum);

// The kind of a value as the debugger lists it.
std::u16string describeValue(const ZqCore::Variant& value, bool checkValidity);

// The text an error number shows when nobody defined one.
std::u16string errorText(int code);

}  // namespace ZqObjects::IDEProtocol
