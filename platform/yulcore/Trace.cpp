#include "yulcore/Trace.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/Paths.h"

namespace yulcore::debug {

namespace {

constexpr std::uintmax_t kRotateBytes = 4u << 20;

struct TraceState {
  std::mutex lock;  // categories, handler and file; never held while a handler runs
  bool configured = false;
  std::map<std::string, int, std::less<>> levels;  // category -> highest level written
  int allLevel = 0;                                // "*", 0 when not given
  std::atomic<std::uint32_t> changes{1};
  std::shared_ptr<TraceHandler> handler;  // null: the default sink
  std::mutex fileLock;                    // the default sink's file
  std::FILE* file = nullptr;
  std::string filePath;
};

TraceState& State() {
  // Never destroyed: static destructors of other libraries still log.
  static TraceState* state = new TraceState;
  return *state;
}

void Parse(TraceState& state, std::string_view spec) {
  state.levels.clear();
  state.allLevel = 0;
  std::size_t at = 0;
  while (at <= spec.size()) {
    std::size_t end = spec.find(',', at);
    if (end == std::string_view::npos) end = spec.size();
    std::string_view item = spec.substr(at, end - at);
    at = end + 1;
    if (item.empty()) continue;
    int level = kTraceVerbose;
    if (std::size_t eq = item.find('='); eq != std::string_view::npos) {
      level = std::atoi(std::string(item.substr(eq + 1)).c_str());
      item = item.substr(0, eq);
    }
    if (item == "*")
      state.allLevel = level;
    else
      state.levels[std::string(item)] = level;
  }
  state.configured = true;
  ++state.changes;
}

void EnsureConfigured(TraceState& state) {
  if (state.configured) return;
  const char* spec = std::getenv("KELVRA_TRACE");
  Parse(state, spec != nullptr ? spec : "");
}

// Standard error, and the log file in the cache folder, opened on first use
// and started anew past its size limit. The file follows the cache folder:
// a line written after the folder changed goes to the new folder's log.
void DefaultSink(std::string_view line) {
  TraceToStandardError(line);
  TraceState& state = State();
  std::string path = TraceFilePath();
  std::lock_guard hold(state.fileLock);
  if (state.file != nullptr && path != state.filePath) {
    std::fclose(state.file);
    state.file = nullptr;
  }
  if (state.file == nullptr) {
    state.filePath = std::move(path);
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(state.filePath).parent_path(), ignored);
    state.file = std::fopen(state.filePath.c_str(), "a");
    if (state.file == nullptr) return;
  }
  std::fwrite(line.data(), 1, line.size(), state.file);
  std::fflush(state.file);
  if (std::ftell(state.file) >= static_cast<long>(kRotateBytes)) {
    std::fclose(state.file);
    state.file = nullptr;
    std::error_code ignored;
    std::filesystem::rename(state.filePath, state.filePath + ".1", ignored);
  }
}

}  // namespace

std::string TraceFilePath() { return base::CacheDir() + "/kelvra.log"; }

void TraceToStandardError(std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); }

bool TraceEnabled(std::string_view category, int level, bool onByDefault) {
  TraceState& state = State();
  std::lock_guard hold(state.lock);
  EnsureConfigured(state);
  // The longest named prefix of the category decides ("capture" covers
  // "capture.samplestream").
  std::string_view name = category;
  for (;;) {
    if (auto found = state.levels.find(name); found != state.levels.end()) return level <= found->second;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) break;
    name = name.substr(0, dot);
  }
  if (state.allLevel > 0) return level <= state.allLevel;
  return onByDefault && level <= kTraceNote;
}

std::uint32_t TraceChangeCount() {
  TraceState& state = State();
  {
    std::lock_guard hold(state.lock);
    EnsureConfigured(state);
  }
  return state.changes;
}

void SetTraceCategories(std::string_view spec) {
  TraceState& state = State();
  std::lock_guard hold(state.lock);
  Parse(state, spec);
}

void Trace(std::string_view line) {
  std::string whole(line);
  if (whole.empty() || whole.back() != '\n') whole += '\n';
  std::shared_ptr<TraceHandler> handler;
  {
    TraceState& state = State();
    std::lock_guard hold(state.lock);
    handler = state.handler;
  }
  if (handler != nullptr)
    (*handler)(whole);
  else
    DefaultSink(whole);
}

void Log(const char* category, int level, const char* format, ...) {
  if (!TraceEnabled(category, level, true)) return;
  // Most lines fit the buffer; a longer one (a whole XML packet a check
  // shows) is formatted again at its own length rather than cut.
  char buffer[2048];
  std::string longer;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  const char* text = buffer;
  if (length >= static_cast<int>(sizeof buffer)) {
    longer.resize(static_cast<std::size_t>(length));
    std::vsnprintf(longer.data(), longer.size() + 1, format, again);
    text = longer.c_str();
  }
  va_end(again);
  std::ostringstream line;
  line << '<' << ::gettid() << "> <" << category << "> <" << level << "> " << text;
  Trace(line.str());
}

TraceHandler SetTraceHandler(TraceHandler handler) {
  TraceState& state = State();
  std::lock_guard hold(state.lock);
  std::shared_ptr<TraceHandler> previous = std::move(state.handler);
  state.handler = handler ? std::make_shared<TraceHandler>(std::move(handler)) : nullptr;
  return previous != nullptr ? *previous : TraceHandler();
}

}  // namespace yulcore::debug
