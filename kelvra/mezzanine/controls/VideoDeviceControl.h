#pragma once

#include <cstdint>
#include <string>

#include "framework/os/CriticalSection.h"
#include "mezzanine/controls/VideoControlBase.h"

namespace qd::ctrl {
class Recorder;
class RecorderListener;
}  // namespace qd::ctrl

namespace qd::property {
class IPropertySet;
}

namespace trovan::device {
class DeviceManager;
}

namespace kelvra::mezzanine {

// The live source: the capture device the crossbar selected, opened through
// the controller, prepared and started, and adopted once it reports that it
// started. Owns the recorder, which it attaches to every device it starts.
class VideoDeviceControl : public VideoControlBase {
 public:
  explicit VideoDeviceControl(qd::ctrl::Controller* controller);
  ~VideoDeviceControl() override;

  // Keeps the preferences and the recorder listener, takes the process-wide
  // device manager and gives it to the controller (with the controller's
  // delayer and buffer pool).
  void SetDevice(qd::property::IPropertySet* settings, qd::ctrl::RecorderListener* recorderListener);
  // Stops an open device, opens device `deviceId`, prepares and starts it;
  // makes the recorder at the first success. Negative when the device
  // cannot be opened or prepared (then no device is open).
  std::int32_t Prepare(std::int32_t deviceId);
  // Starts the pending item at rate 1 from time zero; 0x80004005 without.
  std::int32_t Start() override;
  // Closes the open item and detaches the recorder from it; 0.
  std::int32_t Stop() override;

  void OnStarted(ControllerItem* item) override;

  // On an HDV stream only; other sources ignore them.
  void SetDecodeOptions(bool o1, bool o2, bool o3, bool o4) override;
  bool GetDecodeOptions(bool* o1, bool* o2, bool* o3, bool* o4) override;

  qd::ctrl::Recorder* GetRecorder() const { return recorder_; }
  trovan::device::DeviceManager* GetDeviceManager() const { return deviceManager_; }
  ControllerItem* GetPendingItem() const { return pendingItem_; }
  // When `item` is the pending item: it becomes the current item (its
  // reference passes over) and true comes back.
  bool AdoptPendingItem(ControllerItem* item);
  // Loads the capture plug-ins (0xC66E0001 the second time).
  std::int32_t LoadDevicePlugins();
  // Hands the clip's XMP packet to the file being written; nothing when none.
  void SetRecordingXMP(const std::string& packet);

 protected:
  bool DetachesAudioAnalyzer() const override { return false; }

 private:
  qd::property::IPropertySet* settings_ = nullptr;
  qd::ctrl::RecorderListener* recorderListener_ = nullptr;
  qd::os::CriticalSection recorderLock_;
  trovan::device::DeviceManager* deviceManager_ = nullptr;
  qd::ctrl::Recorder* recorder_ = nullptr;
};

}  // namespace kelvra::mezzanine
