#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "capture/ctrl/BufferManager.h"
#include "capture/device/CapturePluginProtocol.h"
#include "capture/device/DeviceListener.h"
#include "capture/device/DeviceManagerCallback.h"
#include "capture/device/DeviceRecord.h"
#include "capture/device/PluginRecord.h"
#include "com/Result.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "framework/ctrl/ListenerList.h"
#include "framework/os/CriticalSection.h"
#include "framework/property/RefCounted.h"

namespace trovan::device {

class Device;

// Result codes of the device layer.
inline constexpr std::int32_t kErrAlreadyInitialised = static_cast<std::int32_t>(0xC66E0001);
inline constexpr std::int32_t kErrRescanning = static_cast<std::int32_t>(0xC66E0002);
inline constexpr std::int32_t kErrNoSuchDevice = static_cast<std::int32_t>(0xC66E0005);
inline constexpr std::int32_t kErrFail = com::E_FAIL;

// The process-wide object that loads the capture plug-ins, keeps one record
// per attached device with a small id that stays the same across rescans,
// tells its listeners when devices come, go or change state, and opens
// devices.
class DeviceManager : public DeviceManagerCallback, public qd::RefCounted {
 public:
  DeviceManager();

  // Loads the plug-ins (the built-in one first, then those in the all-users
  // folder) and lists their devices. 0xC66E0001 when done before, else the
  // result of the first rescan.
  std::int32_t Init();
  // Asks every plug-in for its devices again. New devices get new ids and are
  // announced through the delayer; vanished ones are reported at once.
  // 0xC66E0001 before Init, 0xC66E0002 while a rescan runs.
  std::int32_t Rescan();

  void AddListener(DeviceListener* listener, bool announceExisting);
  void RemoveListener(DeviceListener* listener);

  std::int32_t GetDeviceName(std::uint32_t id, std::u16string* name);
  // The number of device records, and the name of the record at `index` in
  // record order (empty for an index outside the records).
  std::int32_t GetDeviceCount();
  std::u16string GetDeviceNameAt(std::int32_t index);
  // True when a record of this kind is listed now.
  bool IsDevicePresent(std::uint32_t kind);
  std::int32_t GetDeviceIdentity(std::uint32_t id, std::u16string* identity);
  // -1 when no record has the id.
  std::int32_t GetDeviceKind(std::uint32_t id);
  std::int32_t GetStreamKind(std::uint32_t id);
  std::int32_t AttachDeviceUser(std::uint32_t id, DeviceUser* user);
  std::int32_t DetachDeviceUser(std::uint32_t id);
  // Posts DeviceStateChanged for the record `user` is attached to.
  std::int32_t PostDeviceState(std::uint32_t state, DeviceUser* user);

  void EnableDeviceKind(std::uint32_t kind);
  bool IsDeviceKindEnabled(std::uint32_t kind);

  // Creates the device object of record `id`; the caller owns one reference.
  // On failure `*device` is null.
  std::int32_t OpenDevice(std::uint32_t id, Device** device);

  // Where arrival and state events go, and the pool every device draws its
  // buffers from. Neither is owned.
  void SetDelayer(qd::ctrl::CallBackDelayer* delayer, qd::ctrl::BufferManager* bufferManager);
  qd::ctrl::CallBackDelayer* GetDelayer() const { return delayer_; }
  qd::ctrl::BufferManager* GetBufferManager() const { return bufferManager_; }

  // Loads one module; 0x80004005 unless it is in service (see Init).
  std::int32_t LoadPlugin(const std::string& path);
  // Loads the ".plugin" files, then the ".plugin" folders, in the edition's
  // folder for this application below `root`; always 0.
  std::int32_t LoadPluginsBelow(const std::string& root);
  std::int32_t LoadBuiltInPlugin();

  // A snapshot of the device list and the loaded plug-ins' file names.
  std::vector<DeviceRecord> GetDevices();
  std::vector<std::u16string> GetPluginNames();

  // The process-wide manager, or null (no reference added).
  static DeviceManager* Current();

  // Empty: what a plug-in reports through its callback table has no effect.
  void Callback1(std::uintptr_t value) override;
  void Callback2(std::uintptr_t value) override;
  void Callback3(std::uintptr_t value) override;

 protected:
  ~DeviceManager() override;

  // Makes the device object for `plugin` and has the plug-in open it.
  virtual std::int32_t CreateDevice(std::uint32_t id, const PluginRecord& plugin, Device** device) = 0;

  // A reference for a queued event.
  std::shared_ptr<DeviceManager> Hold();
  // Broadcasts DeviceArrived (id) on the calling thread.
  void AnnounceArrival(std::uint32_t id);
  void AnnounceState(std::uint32_t id, std::uint32_t state);

  std::vector<DeviceRecord> devices_;
  bool initialised_ = false;
  bool rescanning_ = false;
  std::vector<std::uint32_t> enabledKinds_;
  PluginCallbackTable* callbackTable_ = nullptr;
  qd::ctrl::CallBackDelayer* delayer_ = nullptr;
  qd::ctrl::BufferManager* bufferManager_ = nullptr;
  std::uint32_t lastId_ = 0;
  // A deque, so that device records may point at their plug-in.
  std::deque<PluginRecord> plugins_;
  qd::ctrl::ListenerList<DeviceListener> listeners_;
  // Guards the device list and the kinds: plug-in threads report states while
  // the UI thread rescans.
  qd::os::CriticalSection recordsLock_;
};

// The process-wide manager with a reference added for the caller; the first
// call creates it. Always 0.
std::int32_t GetDeviceManager(DeviceManager** manager);

// The application's name, version and edition; the all-users plug-in folder
// is <root>/<edition>/<application name>.
void SetPluginFolderNames(const std::u16string& applicationName, const std::u16string& version,
                          const std::u16string& edition);

}  // namespace trovan::device
