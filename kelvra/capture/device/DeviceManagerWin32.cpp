#include "capture/device/DeviceManagerWin32.h"

#include "capture/device/DeviceDirectShow.h"

namespace trovan::device {

namespace {

// The device word of the host call table is the DeviceHost part of the open
// device object.
DeviceHost* HostOf(void* device) { return static_cast<DeviceHost*>(device); }

std::int32_t NoOp(void*) { return 0; }
std::int32_t SetStateCall(void* device, std::uint32_t state) { return HostOf(device)->SetState(state); }
std::int32_t AcquireBuffersCall(void* device, std::uint32_t videoBytes, std::uint32_t audioBytes) {
  return HostOf(device)->AcquireBuffers(videoBytes, audioBytes);
}
std::int32_t DropBuffersCall(void* device) { return HostOf(device)->DropBuffers(); }
void* BufferDataCall(void* device, std::uint32_t which) { return HostOf(device)->GetBufferData(which); }
std::int32_t DeliverBuffersCall(void* device) { return HostOf(device)->DeliverBuffers(); }
void* SetTimeStampCall(void* device, std::int64_t stamp) { return HostOf(device)->SetTimeStamp(stamp); }

}  // namespace

DeviceManagerWin32::DeviceManagerWin32() : hostTable_(new HostCallTable) {
  hostTable_->noOp0 = &NoOp;
  hostTable_->noOp1 = &NoOp;
  hostTable_->setState = &SetStateCall;
  hostTable_->acquireBuffers = &AcquireBuffersCall;
  hostTable_->dropBuffers = &DropBuffersCall;
  hostTable_->bufferData = &BufferDataCall;
  hostTable_->deliverBuffers = &DeliverBuffersCall;
  hostTable_->setTimeStamp = &SetTimeStampCall;
  hostTable_->device = nullptr;
}

DeviceManagerWin32::~DeviceManagerWin32() { delete hostTable_; }

std::int32_t DeviceManagerWin32::CreateDevice(std::uint32_t id, const PluginRecord& plugin, Device** device) {
  DeviceDirectShow* created = new DeviceDirectShow(this, id, plugin);
  *device = created;
  if (plugin.entry != nullptr && hostTable_ != nullptr) {
    // Only one device is open at a time: each opening takes over the table.
    hostTable_->device = static_cast<DeviceHost*>(created);
    if (plugin.entry(kCodeOpenDevice, reinterpret_cast<std::intptr_t>(hostTable_), 0) == 0) return 0;
  }
  // A device the plug-in could not open is of no use to the caller.
  if (hostTable_ != nullptr && hostTable_->device == static_cast<DeviceHost*>(created))
    hostTable_->device = nullptr;
  *device = nullptr;
  created->Release();
  return kErrNoSuchDevice;
}

}  // namespace trovan::device
