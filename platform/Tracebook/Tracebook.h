#pragma once

#include <cstdint>

// The usage-logging library's calls. A log handle comes from UTOpenLog (the
// usage-data programme opens it); every call with a closed or unknown
// handle is refused. Safe to call from any thread.
extern "C" {

using UTLogHandle = void*;
using UTGroup = std::int32_t;

// Opens a log of `product`; its handle.
UTLogHandle UTOpenLog(const char* product);
// Closes a log; later calls with its handle are refused.
void UTCloseLog(UTLogHandle log);

// One event: category, action, label and two numbers. 0, or -1 for a bad
// handle, -2 when it could not be written.
std::int32_t UTLogEvent(UTLogHandle log, const char* category, const char* action, const char* label,
                        std::int32_t value1, std::int32_t value2);
// Opens a group of key and value texts under the event's three texts; its
// number goes to `group`. The two further arguments are unused (0).
std::int32_t UTNewDataGroup(UTLogHandle log, const char* category, const char* action, const char* label,
                            UTGroup* group, std::int32_t reserved1, std::int32_t reserved2);
// Adds a key and its value to an open group.
std::int32_t UTAddToGroup(UTLogHandle log, UTGroup group, const char* key, const char* value);
}
