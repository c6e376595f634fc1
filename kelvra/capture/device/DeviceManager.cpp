/*
 * Keeps the table of attached capture devices that the rest of the program looks up by id. Init
 * loads the plug-in modules through LoadPlugin and ends in Rescan, which asks each loaded plug-in
 * for its devices, matches them by identity against the previous table and announces the
 * differences. Arrivals and state changes are queued on the delayer with a reference to the
 * manager, while removals go straight to the listeners. OpenDevice finds the record and leaves the
 * making of the device object to CreateDevice. recordsLock_ is released before listeners, plug-ins
 * or the delayer are called.
 */
#include "capture/device/DeviceManager.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "base/Paths.h"
#include "capture/device/Device.h"
#include "capture/device/DeviceManagerWin32.h"
#include "yulcore/Utf16.h"

namespace trovan::device {

namespace {

// The process-wide manager: written by the constructor, cleared by the
// destructor. Creation on first use is serialised by the creation lock.
std::atomic<DeviceManager*> current{nullptr};
qd::os::CriticalSection& CreationLock() {
  // Never destroyed, so a thread still running at exit can take it.
  static auto* lock = new qd::os::CriticalSection;
  return *lock;
}

struct FolderNames {
  std::u16string application;
  std::u16string version;
  std::u16string edition;
};
// Callers hold NamesLock while they read or write the returned object.
FolderNames& Names() {
  static FolderNames names;
  return names;
}
qd::os::CriticalSection& NamesLock() {
  // Never destroyed, so a thread still running at exit can take it.
  static auto* lock = new qd::os::CriticalSection;
  return *lock;
}

// The callback table holds plain functions that receive one value and no object, so each looks the
// manager up at the time of the call. Once the destructor has cleared the pointer, a late call
// does nothing.
void CallbackOne(std::uintptr_t value) {
  if (DeviceManager* manager = DeviceManager::Current()) manager->Callback1(value);
}
void CallbackTwo(std::uintptr_t value) {
  if (DeviceManager* manager = DeviceManager::Current()) manager->Callback2(value);
}
void CallbackThree(std::uintptr_t value) {
  if (DeviceManager* manager = DeviceManager::Current()) manager->Callback3(value);
}

constexpr const char* kBuiltInPlugin = "Wirecatch.plugin";

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the tail. With "a.plugin" and ".plugin" the comparison starts at 8 - 7 = 1.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

DeviceManager::DeviceManager() : qd::RefCounted(1) { current.store(this); }

DeviceManager::~DeviceManager() {
  delete callbackTable_;
  callbackTable_ = nullptr;
  enabledKinds_.clear();
  // Device records point into plugins_, so they are dropped before the plug-ins they refer to.
  devices_.clear();
  plugins_.clear();
  DeviceManager* self = this;
  // Clears the process-wide pointer only if it still names this object; a manager constructed
  // later keeps its place.
  current.compare_exchange_strong(self, nullptr);
}

DeviceManager* DeviceManager::Current() { return current.load(); }

std::int32_t GetDeviceManager(DeviceManager** manager) {
  // Held across both the test and the creation, so two first callers cannot each make a manager.
  qd::os::CriticalSectionLock hold(CreationLock());
  DeviceManager* existing = DeviceManager::Current();
  if (existing == nullptr) {
    // The new manager makes itself the process-wide one; its first reference
    // is the caller's.
    *manager = new DeviceManagerWin32();
    return 0;
  }
  existing->AddRef();
  *manager = existing;
  return 0;
}

void SetPluginFolderNames(const std::u16string& applicationName, const std::u16string& version,
                          const std::u16string& edition) {
  // Takes effect only for folders read afterwards: LoadPluginsBelow copies the names when it runs,
  // so they have to be set before Init.
  qd::os::CriticalSectionLock hold(NamesLock());
  Names() = FolderNames{applicationName, version, edition};
}

void DeviceManager::Callback1(std::uintptr_t) {}
void DeviceManager::Callback2(std::uintptr_t) {}
void DeviceManager::Callback3(std::uintptr_t) {}

std::int32_t DeviceManager::Init() {
  if (initialised_) return kErrAlreadyInitialised;
  // Set before the work because Rescan refuses to run without it. It stays set whatever the first
  // rescan answers, so a later attempt has to go through Rescan.
  initialised_ = true;
  // Must exist before the first LoadPlugin, which turns modules down without it.
  if (callbackTable_ == nullptr) callbackTable_ = new PluginCallbackTable{};
  // Loading this one first lets it win over a module of the same file name in the plug-in folder.
  // Its result is ignored, so a missing built-in plug-in does not stop Init.
  LoadBuiltInPlugin();
  // The all-users plug-in folder is the program's plug-in folder here.
  LoadPluginsBelow(base::PluginsDir());
  return Rescan();
}

std::int32_t DeviceManager::LoadBuiltInPlugin() {
  std::string path = base::JoinPath(base::PluginsDir(), kBuiltInPlugin);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return kErrFail;
  return LoadPlugin(path);
}

std::int32_t DeviceManager::LoadPluginsBelow(const std::string& root) {
  FolderNames names;
  {
    // Held just for the copy, so the folder walk and the module loading below run without it.
    qd::os::CriticalSectionLock hold(NamesLock());
    names = Names();
  }
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(root, error);
  if (error) return 0;
  // An empty name adds no level: root /p with edition E and application A gives /p/E/A, with no
  // edition /p/A.
  if (!names.edition.empty()) folder /= yulcore::ToUTF8(names.edition);
  if (!names.application.empty()) folder /= yulcore::ToUTF8(names.application);
  // The outcome is judged by the next test, which also covers a folder that could be neither made
  // nor found.
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_directory(folder, error)) return 0;

  std::vector<std::string> files;
  std::vector<std::string> bundles;
  // The error_code forms keep file system failures from throwing. A failure midway ends the walk,
  // and the entries collected so far are still loaded.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    if (it->is_directory(error)) {
      if (EndsWith(name, kPluginExtension)) bundles.push_back(it->path().string());
    } else if (it->path().extension() == kPluginExtension) {
      files.push_back(it->path().string());
    }
  }
  // Directory order is the file system's; a sorted order makes the ids the
  // same from one run to the next.
  std::sort(files.begin(), files.end());
  std::sort(bundles.begin(), bundles.end());
  // Load order becomes the order of plugins_, and so of the ids given in the first rescan: a file
  // b.plugin comes before a folder a.plugin.
  for (const std::string& path : files) LoadPlugin(path);
  for (const std::string& path : bundles) LoadPlugin(path);
  return 0;
}

std::int32_t DeviceManager::LoadPlugin(const std::string& path) {
  // A bundle path may end in slashes; they are cut so that the name compared below is the last
  // path part. A lone "/" is kept.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::u16string fileName = yulcore::ToUTF16(base::FileNameOf(trimmed));
  for (const PluginRecord& plugin : plugins_) {
    // The first module of a name wins.
    if (plugin.fileName == fileName) return kErrFail;
  }

  std::shared_ptr<KWB::Module> module;
  if (KWB::Module::Load(trimmed, &module) != 0) return kErrFail;
  auto entry = reinterpret_cast<EntryPointFunction>(module->GetProcAddress(kEntryPointName));
  if (entry == nullptr) return kErrFail;

  // Initialise is sent before the questions. The plug-in writes its answers through the pointer in
  // the second argument, and the return values of these three calls are not looked at, so the
  // variables start at zero to stay defined if left untouched.
  entry(kCodeInitialise, 0, 0);
  PluginTypeCode type{0, 0};
  entry(kCodeTypeCode, 0, reinterpret_cast<std::intptr_t>(&type));
  if (type.low != kTypeCodeLow || type.high != kTypeCodeHigh) return kErrFail;
  std::uint32_t version = 0;
  entry(kCodeVersion, 0, reinterpret_cast<std::intptr_t>(&version));
  if (version < kMinimumPluginVersion) return kErrFail;
  if (callbackTable_ == nullptr) return kErrFail;

  // One table serves all plug-ins; each load stores the same three functions again.
  callbackTable_->callback[0] = &CallbackOne;
  callbackTable_->callback[1] = &CallbackTwo;
  callbackTable_->callback[2] = &CallbackThree;
  // The record holds the module together with the entry function that lives in it. Appending to
  // the deque leaves the addresses of earlier records unchanged.
  plugins_.push_back(PluginRecord{fileName, module, entry});
  return entry(kCodeCallbacks, reinterpret_cast<std::intptr_t>(callbackTable_), 0) == 0 ? 0 : kErrFail;
}

std::int32_t DeviceManager::Rescan() {
  if (!initialised_) return kErrAlreadyInitialised;
  {
    // The lock covers just the flag. The plug-ins are then asked without it, so their threads can
    // still report states meanwhile, and an overlapping Rescan is refused instead of waiting.
    qd::os::CriticalSectionLock hold(recordsLock_);
    if (rescanning_) return kErrRescanning;
    rescanning_ = true;
  }

  std::vector<DeviceRecord> found;
  for (PluginRecord& plugin : plugins_) {
    std::vector<PluginDeviceEntry> entries;
    // A plug-in that answers with an error contributes nothing to this scan, so devices it listed
    // before count as gone and get new ids when they return.
    if (plugin.entry(kCodeListDevices, 0, reinterpret_cast<std::intptr_t>(&entries)) != 0) continue;
    for (const PluginDeviceEntry& entry : entries) {
      DeviceRecord record;
      record.name = entry.name;
      record.identity = entry.identity;
      record.kind = entry.kind;
      record.plugin = &plugin;
      record.streamKind = entry.kind == kKindRaw ? 4 : entry.kind;
      found.push_back(std::move(record));
    }
  }

  std::vector<DeviceRecord> old;
  std::vector<std::uint32_t> arrived;
  {
    qd::os::CriticalSectionLock hold(recordsLock_);
    // The swap and the refill happen under one lock, so readers see either the old table or the
    // complete new one. Example: the table holds A as 1 and B as 2, and the scan finds B and C; B
    // keeps 2, C becomes 3, and A is reported as removed.
    old.swap(devices_);
    for (DeviceRecord& record : found) {
      auto same = std::find_if(old.begin(), old.end(),
                               [&](const DeviceRecord& o) { return o.identity == record.identity; });
      if (same != old.end()) {
        record.id = same->id;
        // The attached user moves over with the id, so state reports still find the device after a
        // rescan.
        record.user = same->user;
      } else {
        // Counting up before use makes the first id 1, which lets PostDeviceState take 0 for "no
        // record".
        record.id = ++lastId_;
        record.user = nullptr;
        arrived.push_back(record.id);
      }
      devices_.push_back(std::move(record));
    }
  }

  // Without a delayer or listeners the arrivals are not queued; a listener added later can learn
  // of the devices through announceExisting.
  if (delayer_ != nullptr && !listeners_.Empty()) {
    for (std::uint32_t id : arrived) {
      delayer_->PostFunction([self = Hold(), id] { self->AnnounceArrival(id); });
    }
  }

  for (const DeviceRecord& gone : old) {
    bool still = std::any_of(devices_.begin(), devices_.end(),
                             [&](const DeviceRecord& r) { return r.identity == gone.identity; });
    // The new table is already in place, so a listener asking for the name of this id gets
    // kErrNoSuchDevice. The rescan flag is still set, so a Rescan from within the callback is
    // refused.
    if (!still) listeners_.Notify(&DeviceListener::DeviceRemoved, gone.id);
  }

  qd::os::CriticalSectionLock hold(recordsLock_);
  rescanning_ = false;
  return 0;
}

std::shared_ptr<DeviceManager> DeviceManager::Hold() {
  // A queued event keeps the manager alive, whether it runs or is discarded.
  AddRef();
  // The deleter gives back the reference taken above instead of deleting the object, which other
  // holders may still use.
  return std::shared_ptr<DeviceManager>(this, [](DeviceManager* manager) { manager->Release(); });
}

void DeviceManager::AnnounceArrival(std::uint32_t id) {
  listeners_.Notify(&DeviceListener::DeviceArrived, id);
}

void DeviceManager::AnnounceState(std::uint32_t id, std::uint32_t state) {
  listeners_.Notify(&DeviceListener::DeviceStateChanged, id, state);
}

void DeviceManager::AddListener(DeviceListener* listener, bool announceExisting) {
  listeners_.AddListener(listener);
  if (!announceExisting) return;
  std::vector<std::uint32_t> ids;
  {
    // The ids are copied out first so that the listener is called without the lock. Only the new
    // listener is told, on the calling thread.
    qd::os::CriticalSectionLock hold(recordsLock_);
    for (const DeviceRecord& record : devices_) ids.push_back(record.id);
  }
  for (std::uint32_t id : ids) listener->DeviceArrived(id);
}

void DeviceManager::RemoveListener(DeviceListener* listener) { listeners_.RemoveListener(listener); }

std::int32_t DeviceManager::GetDeviceName(std::uint32_t id, std::u16string* name) {
  qd::os::CriticalSectionLock hold(recordsLock_);
  for (const DeviceRecord& record : devices_) {
    if (record.id == id) {
      *name = record.name;
      return 0;
    }
  }
  return kErrNoSuchDevice;
}

std::int32_t DeviceManager::GetDeviceCount() {
  qd::os::CriticalSectionLock hold(recordsLock_);
  return static_cast<std::int32_t>(devices_.size());
}

std::u16string DeviceManager::GetDeviceNameAt(std::int32_t index) {
  qd::os::CriticalSectionLock hold(recordsLock_);
  // Tested under the same lock as the read, because a rescan may shorten the list after the caller
  // asked for the count.
  if (index < 0 || static_cast<std::size_t>(index) >= devices_.size()) return {};
  return devices_[static_cast<std::size_t>(index)].name;
}

bool DeviceManager::IsDevicePresent(std::uint32_t kind) {
  qd::os::CriticalSectionLock hold(recordsLock_);
  return std::any_of(devices_.begin(), devices_.end(),
                     [kind](const DeviceRecord& r) { return r.kind == kind; });
}

std::int32_t DeviceManager::GetDeviceIdentity(std::uint32_t id, std::u16string* identity) {
  qd::os::CriticalSectionLock hold(recordsLock_);
  for (const DeviceRecord& record : devices_) {
    if (record.id == id) {
      *identity = record.identity;
      return 0;
    }
  }
  return kErrNoSuchDevice;
}

std::int32_t DeviceManager::GetDeviceKind(std::uint32_t id) {
  qd::os::CriticalSectionLock hold(recordsLock_);
  for (const DeviceRecord& record : devices_)
    if (record.id == id) return static_cast<std::int32_t>(record.kind);
  return -1;
}

std::int32_t DeviceManager::GetStreamKind(std::uint32_t id) {
  qd::os::CriticalSectionLock hold(recordsLock_);
  for (const DeviceRecord& record : devices_)
    if (record.id == id) return static_cast<std::int32_t>(record.streamKind);
  return -1;
}

// Stores the bare pointer in place of an earlier one; whoever attached it detaches it before the
// user goes away.
std::int32_t DeviceManager::AttachDeviceUser(std::uint32_t id, DeviceUser* user) {
  qd::os::CriticalSectionLock hold(recordsLock_);
  for (DeviceRecord& record : devices_) {
    if (record.id == id) {
      record.user = user;
      return 0;
    }
  }
  return kErrNoSuchDevice;
}

std::int32_t DeviceManager::DetachDeviceUser(std::uint32_t id) { return AttachDeviceUser(id, nullptr); }

// Finds the record by its attached user, since the reporting side passes no id. The event carries
// the id and state by value, so it does not depend on the record or the user when it runs.
std::int32_t DeviceManager::PostDeviceState(std::uint32_t state, DeviceUser* user) {
  if (delayer_ == nullptr) return kErrNoSuchDevice;
  std::uint32_t id = 0;
  {
    qd::os::CriticalSectionLock hold(recordsLock_);
    for (const DeviceRecord& record : devices_) {
      if (record.user == user) {
        id = record.id;
        break;
      }
    }
  }
  if (id == 0) return kErrNoSuchDevice;
  delayer_->PostFunction([self = Hold(), id, state] { self->AnnounceState(id, state); });
  return 0;
}

void DeviceManager::EnableDeviceKind(std::uint32_t kind) {
  qd::os::CriticalSectionLock hold(recordsLock_);
  // A kind enabled twice is stored twice, which does not change the lookup.
  enabledKinds_.push_back(kind);
}

bool DeviceManager::IsDeviceKindEnabled(std::uint32_t kind) {
  qd::os::CriticalSectionLock hold(recordsLock_);
  return std::find(enabledKinds_.begin(), enabledKinds_.end(), kind) != enabledKinds_.end();
}

std::int32_t DeviceManager::OpenDevice(std::uint32_t id, Device** device) {
  PluginRecord plugin;
  bool found = false;
  {
    qd::os::CriticalSectionLock hold(recordsLock_);
    for (const DeviceRecord& record : devices_) {
      if (record.id == id && record.plugin != nullptr) {
        // The plug-in record is copied so that CreateDevice, which calls into the plug-in, can run
        // after the lock is released.
        plugin = *record.plugin;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    *device = nullptr;
    return kErrNoSuchDevice;
  }
  return CreateDevice(id, plugin, device);
}

void DeviceManager::SetDelayer(qd::ctrl::CallBackDelayer* delayer, qd::ctrl::BufferManager* bufferManager) {
  // Set before Init if the devices of the first scan are to be announced, since Rescan skips the
  // queueing while the delayer is null.
  delayer_ = delayer;
  bufferManager_ = bufferManager;
}

std::vector<DeviceRecord> DeviceManager::GetDevices() {
  qd::os::CriticalSectionLock hold(recordsLock_);
  // The copied records still point at the manager's own plug-in records, so those pointers are
  // good only while the manager lives.
  return devices_;
}

std::vector<std::u16string> DeviceManager::GetPluginNames() {
  std::vector<std::u16string> names;
  for (const PluginRecord& plugin : plugins_) names.push_back(plugin.fileName);
  return names;
}

}  // namespace trovan::device
