// Fuzz harness: the answers of an ASIO driver (channel counts, buffer sizes,
// rates, sample types, latencies, which calls it supports), as a sound
// card's driver gives them. The output opens on them or refuses with one of
// its codes, never holds a driver it refused, renders every period into the
// buffers it was given, and stops.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "DriverAnswers.h"
#include "asio/AsioDriver.h"
#include "base/Clock.h"
#include "capture/audio/AsioDriverList.h"
#include "capture/audio/AudioDeviceASIO.h"
#include "testing/FuzzCheck.h"

namespace {

using trovan::asio::AudioDeviceASIO;

int window = 0;  // stands for the main window's handle

::asio::DriverConfig Config(qd::audio::fuzz::Answers& in) {
  ::asio::DriverConfig config;
  config.inputs = static_cast<std::int16_t>(in.U32());
  config.outputs = static_cast<std::int16_t>(in.U32());
  for (std::size_t i = in.Count(6); i > 0; --i)
    config.outputTypes.push_back(static_cast<ASIOSampleType>(in.I32()));
  config.rates.clear();
  for (std::size_t i = in.Count(4); i > 0; --i) config.rates.push_back(in.Real());
  config.rate = in.Real();
  config.minSize = in.I32();
  config.maxSize = in.I32();
  config.preferredSize = static_cast<std::int32_t>(in.U32() % 40000) - 100;
  config.granularity = in.I32();
  config.inputLatency = in.I32();
  config.outputLatency = in.I32();
  config.outputReady = in.Flag();
  config.timeInfo = in.Flag();
  config.failInit = (in.Byte() & 7) == 0;
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static base::ManualClock clock;
  static base::ScopedClock scoped(clock);
  static const bool listed = [] {
    trovan::asio::EnumerateASIODrivers();
    trovan::asio::SetMainWindowHandle(&window);
    return true;
  }();
  (void)listed;
  qd::audio::fuzz::Answers in(data, size);
  ::asio::RegisterDriver("Fuzz", Config(in));
  const int periods = in.Byte() % 4;

  auto* device = new AudioDeviceASIO();
  const std::int32_t status = device->Open(u"Fuzz");
  KELVRA_FUZZ_CHECK(status == 0 || status == AudioDeviceASIO::kErrLoad ||
                    status == AudioDeviceASIO::kErrInit || status == AudioDeviceASIO::kErrConfigure ||
                    status == AudioDeviceASIO::kErrCreateBuffers);
  if (status == 0) {
    KELVRA_FUZZ_CHECK(device->UsedInputs() >= 0 && device->UsedOutputs() >= 0);
    KELVRA_FUZZ_CHECK(device->UsedInputs() + device->UsedOutputs() <= 2 * AudioDeviceASIO::kMaxChannels);
    KELVRA_FUZZ_CHECK(device->PreferredSize() > 0);
    if (device->Start() == 0) {
      for (int i = 0; i < periods && clock.WaitForPendingTimers(1, std::chrono::milliseconds(200)); ++i)
        clock.Advance(100000);
    }
    device->Stop();
    // Stopped, the device is no longer the driver's: another may open.
    auto* next = new AudioDeviceASIO();
    KELVRA_FUZZ_CHECK(next->Open(u"Fuzz") != AudioDeviceASIO::kErrBusy);
    next->Stop();
    next->Release();
  } else {
    // A refused open leaves no driver behind: the next open is not busy.
    auto* next = new AudioDeviceASIO();
    KELVRA_FUZZ_CHECK(next->Open(u"Fuzz") != AudioDeviceASIO::kErrBusy);
    next->Stop();
    next->Release();
  }
  device->Release();
  ::asio::UnregisterDriver("Fuzz");
  return 0;
}
