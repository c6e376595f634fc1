#pragma once

#include <cstdint>
#include <functional>

#include "capture/device/CapturePluginProtocol.h"
#include "com/Result.h"

namespace kelvra::ui {

// The conversation that brings a raw camera's settings in line with the
// program's stored selection. The stored values come from the preferences
// file, which may be damaged: before anything is applied, each group's value
// is checked against what the device offers for it (asked group by group,
// the earlier groups as they will be sent), and a value the device does not
// offer is sent as "none", so the device keeps its own. The external output
// is a switch (0 or 1; anything else is sent as the default 1). The time
// source is checked by the device layer against the sources the device lists.
//
// Run() makes only device calls and touches nothing of the application, so
// it may run on a worker thread while the UI thread goes on.
class DeviceSettingsSync {
 public:
  // The device's own settings call (trovan::device::Device::ApplySettings).
  using Call = std::function<std::int32_t(std::uint32_t* mask, trovan::device::DeviceSettings* settings)>;

  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  // The values in their order: video source, video input, video format,
  // audio source, external output, time code source.
  static constexpr int kCount = 6;
  // The mask every synchronisation applies: the four groups, the external
  // output and the time source, applied.
  static constexpr std::uint32_t kApplyMask = 127;

  explicit DeviceSettingsSync(const std::uint32_t (&stored)[kCount]);

  void Run(const Call& call);

  const std::uint32_t* Stored() const { return stored_; }
  // What the apply sent, after the checks.
  const std::uint32_t* Sent() const { return sent_; }
  // The device's values after the apply; an external output or time source
  // the device left open (-1) is given as 1.
  const std::uint32_t* Answer() const { return answer_; }
  std::int32_t Result() const { return result_; }
  // Whether a stored value was not taken: a value stored (not "none") that
  // the device did not keep. Only the four groups are named this way.
  bool Refused(int index) const;

 private:
  std::uint32_t stored_[kCount];
  std::uint32_t sent_[kCount];
  std::uint32_t answer_[kCount];
  std::int32_t result_ = com::E_FAIL;
};

}  // namespace kelvra::ui
