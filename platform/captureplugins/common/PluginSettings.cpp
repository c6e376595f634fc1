/*
 * Reads plain text settings into a multimap of trimmed strings and converts them to numbers, flags
 * and time codes on request. Load finds the file and hands its text to Parse. The number and flag
 * getters go through Get, so a missing key and an empty value both end in the caller's fallback.
 * The two time code functions work on their arguments alone and share no state with the settings.
 */
#include "PluginSettings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/Paths.h"

namespace captureplugins {

namespace {

// isspace is undefined for negative values, so bytes outside ASCII are cast to unsigned char
// first.
std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10)); }

}  // namespace

std::string PluginSettings::DefaultPath() {
  if (const char* path = std::getenv("KELVRA_CAPTURE_SETTINGS"); path != nullptr && *path != 0) return path;
  return base::JoinPath(base::PrefsDir(), "CapturePlugins.txt");
}

PluginSettings PluginSettings::Load() {
  std::ifstream file(DefaultPath(), std::ios::binary);
  if (!file) return PluginSettings();
  std::stringstream text;
  text << file.rdbuf();
  return Parse(text.str());
}

PluginSettings PluginSettings::Parse(const std::string& text) {
  PluginSettings settings;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos) continue;
    std::string key = Trim(trimmed.substr(0, equals));
    if (key.empty()) continue;
    // Only the first "=" splits the line, so a value may contain more of them. Equal keys keep
    // their file order in the multimap, and GetAll passes that order on.
    settings.values_.emplace(key, Trim(trimmed.substr(equals + 1)));
  }
  return settings;
}

std::string PluginSettings::Get(const std::string& key, const std::string& fallback) const {
  // For a repeated key, find may return any of its entries; keys that repeat belong to GetAll.
  auto found = values_.find(key);
  return found == values_.end() ? fallback : found->second;
}

std::vector<std::string> PluginSettings::GetAll(const std::string& key) const {
  std::vector<std::string> all;
  auto range = values_.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) all.push_back(it->second);
  return all;
}

std::int64_t PluginSettings::GetNumber(const std::string& key, std::int64_t fallback) const {
  std::string text = Get(key);
  if (text.empty()) return fallback;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  // The whole text must be consumed: "12x" or "2.5" gives the fallback rather than 12 or 2.
  return (end != nullptr && *end == 0) ? value : fallback;
}

bool PluginSettings::GetFlag(const std::string& key, bool fallback) const {
  std::string text = Get(key);
  if (text == "1" || text == "yes" || text == "on" || text == "true") return true;
  if (text == "0" || text == "no" || text == "off" || text == "false") return false;
  return fallback;
}

// The outputs are written only after every check has passed, so on failure callers keep the values
// they had. Frames are not checked against a rate, as none is passed in.
bool ParseTimecode(const std::string& text, int* hours, int* minutes, int* seconds, int* frames) {
  int parts[4] = {};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (at + 2 > text.size() || !std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1])))
      return false;
    parts[i] = (text[at] - '0') * 10 + (text[at + 1] - '0');
    at += 2;
    if (i < 3) {
      if (at >= text.size() || (text[at] != ':' && text[at] != ';' && text[at] != '.')) return false;
      ++at;
    }
  }
  if (at != text.size() || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
  *hours = parts[0];
  *minutes = parts[1];
  *seconds = parts[2];
  *frames = parts[3];
  return true;
}

std::uint32_t PackTimecode(std::int64_t count, int fps, bool dropFrame) {
  if (fps <= 0) fps = 25;
  const std::int64_t day = static_cast<std::int64_t>(fps) * 86400;
  count %= day;
  if (count < 0) count += day;
  if (dropFrame && (fps == 30 || fps == 60)) {
    // Two (four at 60) frame numbers are skipped at the start of every minute
    // except each tenth.
    const std::int64_t drop = fps / 15;
    // At 30, ten minutes hold 18000 - 18 = 17982 real frames, and a minute that skips numbers
    // holds 1798.
    const std::int64_t perTenMinutes = static_cast<std::int64_t>(fps) * 600 - 9 * drop;
    const std::int64_t perMinute = static_cast<std::int64_t>(fps) * 60 - drop;
    const std::int64_t tens = count / perTenMinutes;
    const std::int64_t rest = count % perTenMinutes;
    count += 9 * drop * tens;
    // The first minute of ten skips nothing, hence the shift by drop: frame 1799 stays
    // 00:00:59;29, while 1800 gains (1800 - 2) / 1798 = 1 skip and becomes 1802, shown as
    // 00:01:00;02.
    if (rest > drop) count += drop * ((rest - drop) / perMinute);
    count %= static_cast<std::int64_t>(fps) * 86400;
  } else {
    dropFrame = false;
  }
  const int frames = static_cast<int>(count % fps);
  const std::int64_t totalSeconds = count / fps;
  const int seconds = static_cast<int>(totalSeconds % 60);
  const int minutes = static_cast<int>(totalSeconds / 60 % 60);
  const int hours = static_cast<int>(totalSeconds / 3600 % 24);
  std::uint32_t packed = Bcd(frames) | static_cast<std::uint32_t>(Bcd(seconds)) << 8 |
                         static_cast<std::uint32_t>(Bcd(minutes)) << 16 |
                         static_cast<std::uint32_t>(Bcd(hours)) << 24;
  if (dropFrame) packed |= 0x40;
  return packed;
}

}  // namespace captureplugins
