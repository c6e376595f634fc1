// Fuzz harness: the capture plug-ins' settings file ("CapturePlugins.txt"),
// as a user edits it. What the replay cameras read from it must keep to
// their rules: a camera for each named file that exists and no other, time
// codes only of valid fields, packed as valid BCD; and settings written back
// as "key = value" lines read as they were.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "PluginSettings.h"
#include "ReplayList.h"
#include "testing/FuzzCheck.h"

namespace {

using captureplugins::PluginSettings;

const char* const kKeys[] = {
    "dv.file",     "hdv.file",   "dv.pace",      "hdv.pace",          "synthetic.pace",  "dv.frames",
    "hdv.frames",  "dv.loop",    "hdv.loop",     "dv.timecode",       "dv.date",         "dv.kind",
    "hdv.packets", "hdv.breaks", "hdv.ratecode", "synthetic.enabled", "synthetic.width", "synthetic.height"};

bool ValidBcd(std::uint32_t packed) {
  for (int nibble = 0; nibble < 8; ++nibble) {
    const std::uint32_t digit = packed >> (4 * nibble) & 0xF;
    // The high nibble of each byte carries flag bits above its tens digit.
    if ((nibble % 2 == 0 ? digit : digit & 0x3) > 9) return false;
  }
  return true;
}

void CheckCameras(const PluginSettings& settings, const std::string& prefix, const std::u16string& label) {
  const auto listed =
      captureplugins::ListReplayFiles(settings, prefix, label, 7, [](const std::string&) { return nullptr; });
  const std::vector<std::string> files = settings.GetAll(prefix + ".file");
  KELVRA_FUZZ_CHECK(listed.size() <= files.size());
  for (const auto& device : listed) {
    KELVRA_FUZZ_CHECK(device.kind == 7);
    KELVRA_FUZZ_CHECK(device.identity.rfind(label + u":", 0) == 0);
    KELVRA_FUZZ_CHECK(device.name.rfind(label + u" ", 0) == 0);
    bool named = false;
    for (const std::string& file : files) {
      std::error_code error;
      const auto path = std::filesystem::absolute(file, error);
      if (!error && label + u":" + captureplugins::Utf16Of(path.string()) == device.identity &&
          std::filesystem::is_regular_file(path, error))
        named = true;
    }
    KELVRA_FUZZ_CHECK(named);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const PluginSettings settings = PluginSettings::Parse(text);
  CheckCameras(settings, "dv", u"DV Replay");
  CheckCameras(settings, "hdv", u"HDV Replay");

  int h = -1, m = -1, s = -1, f = -1;
  if (captureplugins::ParseTimecode(settings.Get("dv.timecode"), &h, &m, &s, &f)) {
    KELVRA_FUZZ_CHECK(h >= 0 && h <= 23 && m >= 0 && m <= 59 && s >= 0 && s <= 59 && f >= 0 && f <= 99);
    for (int fps : {25, 30}) {
      const std::int64_t count = ((h * 60LL + m) * 60 + s) * fps + f;
      for (bool drop : {false, true})
        KELVRA_FUZZ_CHECK(ValidBcd(captureplugins::PackTimecode(count, fps, drop)));
    }
  }
  for (const char* key : kKeys) {
    settings.GetNumber(key, 0);
    settings.GetFlag(key, false);
  }
  // Written back, line by line, the values read again as they were.
  std::string written;
  for (const char* key : kKeys)
    for (const std::string& value : settings.GetAll(key)) written += std::string(key) + " = " + value + "\n";
  const PluginSettings again = PluginSettings::Parse(written);
  for (const char* key : kKeys) KELVRA_FUZZ_CHECK(again.GetAll(key) == settings.GetAll(key));
  return 0;
}
