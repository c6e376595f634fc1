#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace captureplugins {

// The settings of the stand-in capture plug-ins: "key = value" lines, "#"
// starts a comment, a key may repeat. Read from the file named by the
// environment variable KELVRA_CAPTURE_SETTINGS when it is set, else from
// "CapturePlugins.txt" in the preferences folder. A missing file is an empty
// set of settings.
class PluginSettings {
 public:
  static PluginSettings Load();
  static std::string DefaultPath();
  static PluginSettings Parse(const std::string& text);

  std::string Get(const std::string& key, const std::string& fallback = "") const;
  std::vector<std::string> GetAll(const std::string& key) const;
  // Whole decimal numbers only; anything else gives the fallback.
  std::int64_t GetNumber(const std::string& key, std::int64_t fallback) const;
  bool GetFlag(const std::string& key, bool fallback) const;

 private:
  std::multimap<std::string, std::string> values_;
};

// "HH:MM:SS:FF" (";" or "." before the frames is accepted too) as hours,
// minutes, seconds and frames; false when malformed.
bool ParseTimecode(const std::string& text, int* hours, int* minutes, int* seconds, int* frames);

// The packed DV time code (BCD frames, seconds, minutes, hours in bytes 0 to
// 3; bit 6 of byte 0 for drop-frame) of frame number `count`
// at `fps` (25 or 30) nominal frames per second; 30 counts drop-frame when
// `dropFrame` is set.
std::uint32_t PackTimecode(std::int64_t count, int fps, bool dropFrame);

}  // namespace captureplugins
