#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The program's one log. Every trace line goes by category and level to one
// sink: by default standard error and "kelvra.log" in the cache folder
// (kept below 4 MiB: at that size it moves to "kelvra.log.1" and a new one
// starts). A handler can replace the sink, as tests do.
//
// Levels: 1 error, 2 warning, 3 note, 4 to 7 ever more detail. A category
// is on for a level when KELVRA_TRACE names it (or "*") with that level or
// a higher one, e.g. KELVRA_TRACE="mpegreader=7,capture=3"; a category it
// does not name is on for errors, warnings and notes when asked with the
// default on, off otherwise.
namespace yulcore::debug {

inline constexpr int kTraceError = 1;
inline constexpr int kTraceWarning = 2;
inline constexpr int kTraceNote = 3;
inline constexpr int kTraceVerbose = 7;

// Whether lines of `category` at `level` are written.
bool TraceEnabled(std::string_view category, int level, bool onByDefault);
// Moves whenever the enabled state may have changed, so a call site can
// keep its answer until then.
std::uint32_t TraceChangeCount();
// Sets the categories as KELVRA_TRACE would (read once at first use).
void SetTraceCategories(std::string_view spec);

// One whole line, written as it is; a missing line end is added.
void Trace(std::string_view line);
// A line "<thread> <category> <level> text" when the category is on at the
// level (errors, warnings and notes on by default); printf-style formatting,
// a text of any length.
void Log(const char* category, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Replaces the sink; an empty handler brings back the default. Returns the
// handler it replaced (empty for the default). The handler is called with
// no lock of the log held, from whichever thread wrote the line.
using TraceHandler = std::function<void(std::string_view line)>;
TraceHandler SetTraceHandler(TraceHandler handler);

// The default sink's file, "kelvra.log" in the cache folder.
std::string TraceFilePath();

// Writes a line to standard error and nowhere else: the sink of a tool run
// while building, whose lines are for the build's console and not for the
// program's log file.
void TraceToStandardError(std::string_view line);

}  // namespace yulcore::debug

// A file names its category once, then logs through the short forms:
//   YUL_TRACE_CATEGORY("capture.samplestream");
//   YUL_LOG_WARNING("stream thread busy after %u ms", ms);
#define YUL_TRACE_CATEGORY(name)                  \
  namespace {                                     \
  constexpr const char* kYulTraceCategory = name; \
  }
#define YUL_LOG(level, ...) ::yulcore::debug::Log(kYulTraceCategory, level, __VA_ARGS__)
#define YUL_LOG_ERROR(...) YUL_LOG(::yulcore::debug::kTraceError, __VA_ARGS__)
#define YUL_LOG_WARNING(...) YUL_LOG(::yulcore::debug::kTraceWarning, __VA_ARGS__)
#define YUL_LOG_NOTE(...) YUL_LOG(::yulcore::debug::kTraceNote, __VA_ARGS__)
