/*
 * Keeps open usage logs in a table and appends each event, group or item as one JSON object per
 * line to usage.jsonl in the cache folder. An exported call takes the one mutex, looks up its
 * handle, builds the line with Start and AppendText and passes it to WriteLine, which opens and
 * closes the file each time. Handles are counter values dressed as pointers, so a stale one is a
 * failed lookup and is not dereferenced.
 */
#include "Tracebook/Tracebook.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "base/Paths.h"

namespace {

struct Log {
  std::string product;
  // Numbers of the groups opened through this log; UTAddToGroup accepts no others.
  std::set<UTGroup> groups;
};

std::mutex& Mutex() {
  // Allocated and not destroyed, so calls made while the program's statics are being torn down
  // still find it.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

std::map<std::uintptr_t, Log>& Logs() {
  static auto* logs = new std::map<std::uintptr_t, Log>;
  return *logs;
}

// Starts at 1 so that the first handle is not null, and only counts up, so a closed handle does
// not come back for another log.
std::uintptr_t nextHandle = 1;
UTGroup nextGroup = 1;

void AppendText(std::string& out, const char* text) {
  out += '"';
  for (const char* c = text ? text : ""; *c != 0; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    if (u == '"' || u == '\\') {
      out += '\\';
      out += *c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += *c;
    }
  }
  out += '"';
}

// Appends one line to the usage file; false when it could not be written.
bool WriteLine(const std::string& line) {
  std::string folder = base::CacheDir();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::FILE* file = std::fopen(base::JoinPath(folder, "usage.jsonl").c_str(), "a");
  if (file == nullptr) return false;
  bool written =
      std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fputc('\n', file) != EOF;
  // fclose comes first so that the file is closed even after a short write. It also flushes, so a
  // full disk may show up only here.
  return std::fclose(file) == 0 && written;
}

// The caller must hold Mutex() for as long as it uses the result, since UTCloseLog erases the
// entry.
Log* Find(UTLogHandle log) {
  auto it = Logs().find(reinterpret_cast<std::uintptr_t>(log));
  return it == Logs().end() ? nullptr : &it->second;
}

// Leaves the object open: the caller adds its fields and the closing brace. `kind` goes in
// unescaped, so it must be plain text.
std::string Start(const Log& log, const char* kind) {
  std::string line = "{\"product\":";
  AppendText(line, log.product.c_str());
  line += ",\"kind\":\"";
  line += kind;
  line += '"';
  return line;
}

}  // namespace

extern "C" {

UTLogHandle UTOpenLog(const char* product) {
  std::lock_guard hold(Mutex());
  std::uintptr_t handle = nextHandle++;
  Logs()[handle].product = product ? product : "";
  return reinterpret_cast<UTLogHandle>(handle);
}

void UTCloseLog(UTLogHandle log) {
  std::lock_guard hold(Mutex());
  Logs().erase(reinterpret_cast<std::uintptr_t>(log));
}

std::int32_t UTLogEvent(UTLogHandle log, const char* category, const char* action, const char* label,
                        std::int32_t value1, std::int32_t value2) {
  std::lock_guard hold(Mutex());
  Log* open = Find(log);
  if (open == nullptr) return -1;
  std::string line = Start(*open, "event");
  line += ",\"category\":";
  AppendText(line, category);
  line += ",\"action\":";
  AppendText(line, action);
  line += ",\"label\":";
  AppendText(line, label);
  line += ",\"value1\":" + std::to_string(value1) + ",\"value2\":" + std::to_string(value2) + "}";
  return WriteLine(line) ? 0 : -2;
}

std::int32_t UTNewDataGroup(UTLogHandle log, const char* category, const char* action, const char* label,
                            UTGroup* group, std::int32_t, std::int32_t) {
  std::lock_guard hold(Mutex());
  Log* open = Find(log);
  if (open == nullptr || group == nullptr) return -1;
  UTGroup number = nextGroup++;
  std::string line = Start(*open, "group") + ",\"group\":" + std::to_string(number) + ",\"category\":";
  AppendText(line, category);
  line += ",\"action\":";
  AppendText(line, action);
  line += ",\"label\":";
  AppendText(line, label);
  line += "}";
  if (!WriteLine(line)) return -2;
  // Registered only after the group's line is written, so no item can name a group that the file
  // lacks. A failed write uses up the number and leaves `*group` alone.
  open->groups.insert(number);
  *group = number;
  return 0;
}

std::int32_t UTAddToGroup(UTLogHandle log, UTGroup group, const char* key, const char* value) {
  std::lock_guard hold(Mutex());
  Log* open = Find(log);
  if (open == nullptr || open->groups.count(group) == 0) return -1;
  std::string line = Start(*open, "item") + ",\"group\":" + std::to_string(group) + ",\"key\":";
  AppendText(line, key);
  line += ",\"value\":";
  AppendText(line, value);
  line += "}";
  return WriteLine(line) ? 0 : -2;
}
}
