/*
 * Supplies the functions the controller uses to turn a device id, a bitmap or a clip path into a
 * producer. RegisterCaptureProducers installs them, and the controller's later requests run them.
 * For devices, the kind found through the device manager decides which class wraps the opened
 * device.
 */
#include "capture/streams/CaptureProducers.h"

#include "capture/ctrl/Controller.h"
#include "capture/device/Device.h"
#include "capture/device/DeviceManager.h"
#include "capture/streams/BitmapVideoProducer.h"
#include "capture/streams/DVDevice.h"
#include "capture/streams/HDVDevice.h"
#include "capture/streams/ImporterFileProducer.h"
#include "capture/streams/RawDevice.h"
#include "com/Result.h"

namespace qd::ctrl {

namespace {

std::int32_t MakeDeviceProducer(void* manager, std::uint32_t id, Producer** producer) {
  *producer = nullptr;
  auto* devices = static_cast<trovan::device::DeviceManager*>(manager);
  if (devices == nullptr) return com::E_FAIL;
  const std::int32_t kind = devices->GetDeviceKind(id);
  // Checked before the device is opened, so an unknown kind leaves nothing to release. The last
  // branch below relies on this range: whatever is neither raw nor HDV, such as kind 3, becomes a
  // DVDevice.
  if (kind < static_cast<std::int32_t>(trovan::device::kKindRaw) ||
      kind > static_cast<std::int32_t>(trovan::device::kKindHDV))
    return com::E_FAIL;
  trovan::device::Device* device = nullptr;
  const std::int32_t opened = devices->OpenDevice(id, &device);
  // A failure code is passed on as it is; a success code without a device becomes E_FAIL.
  if (opened < 0 || device == nullptr) return opened < 0 ? opened : com::E_FAIL;
  if (kind == static_cast<std::int32_t>(trovan::device::kKindRaw)) {
    *producer = new RawDevice(device);
  } else if (kind == static_cast<std::int32_t>(trovan::device::kKindHDV)) {
    *producer = new HDVDevice(device);
  } else {
    *producer = new DVDevice(device);
  }
  device->Release();  // the producer holds it
  return 0;
}

std::int32_t MakeBitmapProducer(const qd::bitmap::bitmap_t& picture, std::uint32_t value,
                                Producer** producer) {
  *producer = new BitmapVideoProducer(picture, value);
  return 0;
}

}  // namespace

void RegisterCaptureProducers() {
  // Starts from the current set, so that a file factory already in place can be seen and survives
  // the write back.
  ProducerFactories factories = Controller::GetProducerFactories();
  factories.device = &MakeDeviceProducer;
  factories.bitmap = &MakeBitmapProducer;
  // A clip-file factory already there (a test's scripted producer) stays.
  if (!factories.file)
    factories.file = [](const std::u16string& path, CallBackDelayer* delayer, FileProducerCB** producer) {
      *producer = new ImporterFileProducer(path, delayer);
      return 0;
    };
  Controller::SetProducerFactories(factories);
}

}  // namespace qd::ctrl
