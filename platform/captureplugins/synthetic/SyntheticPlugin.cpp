// The synthetic source: a capture plug-in that delivers colour bars and a
// 1 kHz tone as an uncompressed (raw) device.

#include <cstdio>
#include <string>

#include "CaptureDriver.h"
#include "ReplayList.h"
#include "SyntheticSource.h"

namespace captureplugins {
namespace {

// Every "<first frame> <frames>" given for the key; malformed values are
// left out.
SyntheticSource::FaultRanges ReadFaults(const PluginSettings& settings, const std::string& key) {
  SyntheticSource::FaultRanges ranges;
  for (const std::string& text : settings.GetAll(key)) {
    long long first = -1, frames = -1;
    char rest = 0;
    // The trailing %c catches leftover text, so exactly two conversions are required: "100 50"
    // gives 2 and is kept, "100 50 x" gives 3 and "100" gives 1. The blank before %c lets trailing
    // spaces pass.
    if (std::sscanf(text.c_str(), "%lld %lld %c", &first, &frames, &rest) == 2 && first >= 0 && frames > 0)
      ranges.push_back({static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(frames)});
  }
  return ranges;
}

// Offers one device, or none when it is switched off. Each setting out of range falls back to its
// own default without affecting the others.
std::vector<ListedDevice> ListDevices(const PluginSettings& settings) {
  std::vector<ListedDevice> listed;
  if (!settings.GetFlag("synthetic.enabled", true)) return listed;
  std::int64_t width = settings.GetNumber("synthetic.width", 720);
  std::int64_t height = settings.GetNumber("synthetic.height", 576);
  std::int64_t rate = settings.GetNumber("synthetic.ratecode", trovan::device::kRate25);
  const bool counter = settings.GetFlag("synthetic.counter", false);
  // The source rounds odd widths down to even, so a width of 1 would become 0 and Open would
  // refuse it. The upper limits match those that Open checks.
  if (width < 2 || width > 4096) width = 720;
  if (height < 1 || height > 4096) height = 576;
  // This only keeps the code within 0 to 7. The source itself still replaces a rate it can't play
  // by 25.
  if (rate < 0 || rate > 7) rate = trovan::device::kRate25;
  ListedDevice entry;
  entry.name = u"Synthetic Bars and Tone";
  entry.identity = u"Synthetic:bars-and-tone";
  entry.kind = trovan::device::kKindRaw;
  ReadPacing(settings, "synthetic", &entry);
  const SyntheticSource::FaultRanges clipping = ReadFaults(settings, "synthetic.clip");
  const SyntheticSource::FaultRanges white = ReadFaults(settings, "synthetic.white");
  // Each call makes a new source with the settings read above. SetFaults takes its ranges by
  // value, so the source gets its own copies and the factory can be called again.
  entry.make = [=] {
    auto source = std::make_shared<SyntheticSource>(static_cast<std::uint32_t>(width),
                                                    static_cast<std::uint32_t>(height),
                                                    static_cast<std::uint32_t>(rate), counter);
    source->SetFaults(clipping, white);
    return source;
  };
  listed.push_back(std::move(entry));
  return listed;
}

// One driver is built on first use and serves each later call to the entry point.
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
