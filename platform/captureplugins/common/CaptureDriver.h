#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FrameSource.h"
#include "PluginSettings.h"
#include "capture/device/CapturePluginProtocol.h"

namespace captureplugins {

// The plug-in side of the capture protocol, shared by the stand-in cameras:
// answers every code of the entry point, lists the devices the settings
// describe, and runs a capture thread that fills and delivers frames through
// the host's call table.
class CaptureDriver {
 public:
  using Lister = std::function<std::vector<ListedDevice>(const PluginSettings& settings)>;

  CaptureDriver(std::uint32_t version, Lister lister);
  ~CaptureDriver();

  std::int32_t Dispatch(std::int32_t code, std::intptr_t argument1, std::intptr_t argument2);

  // The device time source values: 0 the host's clock, 1 the device's.
  static constexpr std::uint32_t kTimeSourceDevice = 1;

 private:
  std::int32_t Answer(std::int32_t code, std::intptr_t argument1, std::intptr_t argument2);
  std::int32_t ListDevices(std::vector<trovan::device::PluginDeviceEntry>* entries);
  std::int32_t Select(const std::u16string* identity);
  std::int32_t OpenSource();
  // The open source's picture format index (0 without a source).
  std::int32_t FormatIndex();
  std::int32_t Set(const trovan::device::DeviceSetRequest& request);
  std::int32_t StartThread();
  void StopThread();
  void Run();
  // Waits until `deadline` or a stop; false when stopped.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  // Takes the settings log and answer delay from the settings.
  void ReadSettingsOptions(const PluginSettings& settings);
  // One line of the settings log for a settings code and its answer.
  void LogSettingsCall(std::int32_t code, std::intptr_t argument1, std::intptr_t argument2,
                       std::int32_t result);

  const std::uint32_t version_;
  Lister lister_;

  // Control codes arrive on the host's UI thread; the format queries also
  // arrive from the capture thread (inside the host's calls), so they read
  // only what sourceLock_ guards and never wait for the thread.
  std::mutex controlLock_;
  std::vector<ListedDevice> listed_;
  std::size_t selected_ = 0;
  trovan::device::HostCallTable host_{};
  bool open_ = false;
  std::atomic<std::uint32_t> timeSource_{kTimeSourceDevice};
  std::uint32_t rawEncode_ = 0;

  // "settings.log": a file each settings call (codes 12 to 18) is appended
  // to, as the host sent it and as answered; "settings.delay": milliseconds
  // every settings call takes, a camera slow to answer.
  std::mutex logLock_;
  std::string settingsLog_;
  std::atomic<std::int64_t> settingsDelay_{0};

  std::mutex sourceLock_;
  std::shared_ptr<FrameSource> source_;
  ListedDevice current_;  // the device the open source plays

  std::thread thread_;
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool stop_ = false;
};

}  // namespace captureplugins
