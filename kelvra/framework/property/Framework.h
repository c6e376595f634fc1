#pragma once

#include <cstdint>

// Framework start-up, called once on the main thread before anything else of
// the framework is used. Returns 0.
std::int32_t QDInitialize(int argc, const char* const* argv);

// The one funnel for the framework's failure reports. It shows nothing and
// returns `code` unchanged, so error paths can `return QDReportError(...)`.
std::int32_t QDReportError(std::int32_t code, const char* file, int line, const char* format, ...);
