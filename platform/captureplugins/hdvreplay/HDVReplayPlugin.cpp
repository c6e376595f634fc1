// The HDV replay camera: a capture plug-in that plays MPEG-2 transport streams
// as live HDV cameras.

#include "CaptureDriver.h"
#include "HDVReplaySource.h"
#include "ReplayList.h"

namespace captureplugins {
namespace {

// Builds one camera for each replay file that ListReplayFiles reports, all sharing the same
// playback settings. Packet counts and rate codes out of range go back to their defaults, while
// negative breaks become 0, which turns breaks off. The factory captures these values by copy, so
// it doesn't depend on the locals here.
std::vector<ListedDevice> ListDevices(const PluginSettings& settings) {
  const bool loop = settings.GetFlag("hdv.loop", true);
  std::int64_t packets = settings.GetNumber("hdv.packets", 665);  // about 25 Mbit/s at 25 buffers a second
  // 665 packets x 188 bytes x 8 bits x 25 buffers is 25,004,000 bit/s. The upper limit keeps a
  // buffer at 18.8 million bytes, well within the 32-bit sizes.
  if (packets < 1 || packets > 100000) packets = 665;
  std::int64_t breaks = settings.GetNumber("hdv.breaks", 0);
  if (breaks < 0) breaks = 0;
  std::int64_t rate = settings.GetNumber("hdv.ratecode", trovan::device::kRate25);
  if (rate < 0 || rate > 7) rate = trovan::device::kRate25;
  return ListReplayFiles(
      settings, "hdv", u"HDV Replay", trovan::device::kKindHDV, [=](const std::string& path) {
        return std::make_shared<HDVReplaySource>(path, loop, static_cast<std::uint32_t>(packets),
                                                 static_cast<std::uint32_t>(breaks),
                                                 static_cast<std::uint32_t>(rate));
      });
}

// Constructed on the first call and then shared by each later entry, so the driver keeps its state
// between calls.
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
