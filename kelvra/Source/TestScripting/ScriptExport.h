#pragma once
// Marks what the program exports to modules that define script objects of
// their own (the executable's dynamic symbol list names the same).
#define KELVRA_SCRIPT_EXPORT __attribute__((visibility("default")))
