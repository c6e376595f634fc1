// The DV replay camera: a capture plug-in that plays DV files as live cameras.

#include <ctime>

#include "CaptureDriver.h"
#include "DVReplaySource.h"
#include "ReplayList.h"

namespace captureplugins {
namespace {

// An empty or malformed date falls back to the current time.
std::time_t ParseDate(const std::string& text) {
  std::tm when{};
  if (text.empty() || strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &when) == nullptr)
    return std::time(nullptr);
  // Lets mktime work out daylight saving for that date; the zero from initialisation would claim
  // standard time and could shift summer dates.
  when.tm_isdst = -1;
  return std::mktime(&when);
}

std::vector<ListedDevice> ListDevices(const PluginSettings& settings) {
  std::int64_t kind = settings.GetNumber("dv.kind", trovan::device::kKindDV);
  if (kind < trovan::device::kKindDV || kind > trovan::device::kKindDVLast) kind = trovan::device::kKindDV;
  const bool loop = settings.GetFlag("dv.loop", true);
  int h = 0, m = 0, s = 0, f = 0;
  // A malformed time code leaves the four zeros in place, so the result can be ignored.
  ParseTimecode(settings.Get("dv.timecode", "00:00:00:00"), &h, &m, &s, &f);
  auto bcd = [](int v) { return static_cast<std::uint32_t>((v / 10) << 4 | (v % 10)); };
  // Frames go in the lowest byte: 01:02:03:04 becomes 0x01020304.
  const std::uint32_t timecode = bcd(f) | bcd(s) << 8 | bcd(m) << 16 | bcd(h) << 24;
  // Resolved while listing, so without dv.date the recording clock starts at the time of listing,
  // not of the first frame.
  const std::time_t start = ParseDate(settings.Get("dv.date"));
  return ListReplayFiles(settings, "dv", u"DV Replay", static_cast<std::uint32_t>(kind),
                         [loop, timecode, start](const std::string& path) {
                           return std::make_shared<DVReplaySource>(path, loop, timecode, start);
                         });
}

// Built on the first call and kept for later ones, so state set by one code is there for the next.
CaptureDriver& Driver() {
  static CaptureDriver driver(0x05000400, &ListDevices);
  return driver;
}

}  // namespace
}  // namespace captureplugins

extern "C" __attribute__((visibility("default"))) std::int32_t EntryPoint(std::int32_t code,
                                                                          std::intptr_t argument1,
                                                                          std::intptr_t argument2) {
  return captureplugins::Driver().Dispatch(code, argument1, argument2);
}
