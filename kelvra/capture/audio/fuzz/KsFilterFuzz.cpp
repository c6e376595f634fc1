// Fuzz harness: the answers of kernel-streaming audio filters (which
// categories they are listed in, their pins' data flow, communication,
// interfaces, mediums, instance counts and audio data ranges, each range's
// own size field included), as a sound card's driver gives them. The output
// opens on a pin that takes its format, by the pin's own ranges, or
// refuses; one that opens plays its packets and stops.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DriverAnswers.h"
#include "base/Clock.h"
#include "capture/audio/AudioDeviceKernelStream.h"
#include "ks/KsFilters.h"
#include "testing/FuzzCheck.h"

namespace {

using qd::audio::AudioDeviceKernelStream;

// One byte picks the usual GUID, the other one, an empty GUID, or the usual GUID with its first
// field taken from the input, so the last kind can differ from a real format in that field alone.
ks::GUID Guid(qd::audio::fuzz::Answers& in, const ks::GUID& usual, const ks::GUID& other) {
  switch (in.Byte() % 4) {
    case 0:
      return usual;
    case 1:
      return other;
    case 2:
      return ks::GUID{};
    default: {
      ks::GUID g = usual;
      g.data1 = in.U32();
      return g;
    }
  }
}

// Starts from a plausible PCM range and lets one byte decide what is replaced: bit 0 the size
// field, bit 1 the five limits. A value of 3 replaces both and 0 neither; the three GUIDs are
// drawn from the input in either case.
ks::KSDATARANGE_AUDIO Range(qd::audio::fuzz::Answers& in) {
  ks::KSDATARANGE_AUDIO range = ks::PcmRange(2, 16, 16, 8000, 192000);
  const std::uint8_t size = in.Byte();
  if (size & 1) range.DataRange.FormatSize = in.U32();
  range.DataRange.MajorFormat = Guid(in, ks::KSDATAFORMAT_TYPE_AUDIO, ks::KSDATAFORMAT_TYPE_WILDCARD);
  range.DataRange.SubFormat = Guid(in, ks::KSDATAFORMAT_SUBTYPE_PCM, ks::KSDATAFORMAT_SUBTYPE_WILDCARD);
  range.DataRange.Specifier =
      Guid(in, ks::KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, ks::KSDATAFORMAT_SPECIFIER_WILDCARD);
  if (size & 2) {
    range.MaximumChannels = in.U32();
    range.MinimumBitsPerSample = in.U32();
    range.MaximumBitsPerSample = in.U32();
    range.MinimumSampleFrequency = in.U32();
    range.MaximumSampleFrequency = in.U32();
  }
  return range;
}

ks::FilterDescription Filter(qd::audio::fuzz::Answers& in, int index) {
  ks::FilterDescription filter;
  // The index becomes a single digit, so it must stay within 0 to 9. Distinct paths let the
  // harness tell afterwards which filter the device opened.
  filter.path = u"\\\\?\\fuzz#filter#" + std::u16string(1, static_cast<char16_t>(u'0' + index));
  const std::uint8_t flags = in.Byte();
  // The bits are inverted: exhausted input reads as 0, which gives an audio render filter with an
  // active alias.
  filter.audio = (flags & 1) == 0;
  filter.render = (flags & 2) == 0;
  filter.renderAliasActive = (flags & 4) == 0;
  for (std::size_t p = in.Count(3); p > 0; --p) {
    ks::PinDescription pin;
    const std::uint8_t kind = in.Byte();
    // For a kind of 0x41 (65), communication is 65 % 6 = 5, data flow is 8 % 3 = 2, the interface
    // is not standard and the medium is.
    pin.communication = kind % 6;
    pin.dataFlow = (kind >> 3) % 3;
    pin.standardInterface = (kind & 0x40) == 0;
    pin.standardMedium = (kind & 0x80) == 0;
    const std::uint8_t more = in.Byte();
    pin.refusesExtensible = (more & 1) != 0;
    // For a value of 0x1D (29), the pin refuses extensible formats, allows 14 % 3 = 2 instances
    // and gets 3 % 4 = 3 ranges.
    pin.maxInstances = (more >> 1) % 3;
    for (std::size_t r = (more >> 3) % 4; r > 0; --r) pin.ranges.push_back(Range(in));
    filter.pins.push_back(pin);
  }
  return filter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static base::ManualClock clock;
  static base::ScopedClock scoped(clock);
  // Runs once per process, before the first filter is registered; later inputs reuse the same
  // clock and setting.
  static const bool hidden = [] {
    ks::ListSdlFilter(false);
    return true;
  }();
  (void)hidden;
  qd::audio::fuzz::Answers in(data, size);
  std::vector<ks::FilterDescription> filters;
  for (std::size_t f = in.Count(3); f > 0; --f) {
    filters.push_back(Filter(in, static_cast<int>(filters.size())));
    ks::RegisterFilter(filters.back());
  }
  const int packets = in.Byte() % 4;

  auto* device = new AudioDeviceKernelStream();
  if (device->Open() == 0) {
    const ks::WAVEFORMATEX& wave = device->WaveFormat().Format;
    KELVRA_FUZZ_CHECK(wave.nChannels > 0 && wave.nBlockAlign > 0 && device->PacketFrames() > 0);
    // The pin it plays on takes the format by one of its ranges.
    bool taken = false;
    for (const ks::FilterDescription& filter : filters) {
      if (filter.path != device->FilterPath()) continue;
      for (const ks::PinDescription& pin : filter.pins) {
        std::vector<ks::KSDATARANGE_AUDIO> ranges = pin.ranges;
        // A pin described without ranges is judged by this default PCM range. It is added to a
        // copy, so the description itself stays as registered.
        if (ranges.empty()) ranges.push_back(ks::PcmRange(2, 16, 16, 8000, 192000));
        // Only the data flow and the numeric limits are compared, not the GUIDs.
        for (const ks::KSDATARANGE_AUDIO& r : ranges)
          taken = taken || (pin.dataFlow == ks::KSPIN_DATAFLOW_IN && r.MaximumChannels >= wave.nChannels &&
                            wave.wBitsPerSample >= r.MinimumBitsPerSample &&
                            wave.wBitsPerSample <= r.MaximumBitsPerSample &&
                            wave.nSamplesPerSec >= r.MinimumSampleFrequency &&
                            wave.nSamplesPerSec <= r.MaximumSampleFrequency);
      }
    }
    KELVRA_FUZZ_CHECK(taken);
    device->Start();
    // Each round needs a pending timer before the clock moves; if none appears within 200 ms the
    // loop ends early instead of hanging.
    for (int i = 0; i < packets && clock.WaitForPendingTimers(1, std::chrono::milliseconds(200)); ++i)
      clock.Advance(25000);
    device->Stop();
  }
  device->Release();
  // Registrations outlive a call, so they are removed here to keep one input's filters out of the
  // next run.
  for (const ks::FilterDescription& filter : filters) ks::UnregisterFilter(filter.path);
  return 0;
}
