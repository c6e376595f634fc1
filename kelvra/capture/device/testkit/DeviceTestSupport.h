#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "capture/ctrl/BufferManager.h"
#include "capture/device/DeviceListener.h"
#include "capture/device/DeviceManagerWin32.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace trovan::device::testing {

// A folder of its own for one test, removed again at the end. The program's
// plug-in and preferences folders and the stand-in plug-ins' settings file
// point into it while it lives.
class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  const std::string& Path() const { return path_; }
  std::string Sub(const std::string& relative) const;
  // The all-users plug-in folder of this program (MK9/Kelvra below the
  // plug-in folder), created.
  std::string PluginFolder() const;
  // Copies a built module into `folder` under `name`.
  void CopyPlugin(const std::string& builtPath, const std::string& folder, const std::string& name) const;
  void WriteSettings(const std::string& text) const;
  std::string SettingsPath() const { return Sub("CapturePlugins.txt"); }

 private:
  std::string path_;
};

std::string CapturePluginPath(const std::string& name);  // a stand-in camera
std::string ProbePluginPath(const std::string& name);    // a load-test probe

using kelvra::testkit::HaveTool;
using kelvra::testkit::WriteFile;
// Runs a command through the shell, its output going to the test's log; true
// on exit status 0.
bool Run(const std::string& command);

// The manager with its lists open to the tests.
class TestManager : public DeviceManagerWin32 {
 public:
  using DeviceManagerWin32::CreateDevice;
  using DeviceManagerWin32::plugins_;
  // A record as a plug-in would have listed it; returns its id.
  std::uint32_t AddRecord(const std::u16string& name, const std::u16string& identity, std::uint32_t kind,
                          EntryPointFunction entry);
  void MarkInitialised() { initialised_ = true; }

 protected:
  ~TestManager() override = default;
};

// Records every listener call.
class RecordingListener : public DeviceListener {
 public:
  struct Event {
    char what;  // 'A' arrived, 'R' removed, 'S' state
    std::uint32_t id;
    std::uint32_t state;
    bool operator==(const Event&) const = default;
  };
  void DeviceArrived(std::uint32_t id) override;
  void DeviceRemoved(std::uint32_t id) override;
  void DeviceStateChanged(std::uint32_t id, std::uint32_t state) override;
  std::vector<Event> Take();

 private:
  std::mutex lock_;
  std::vector<Event> events_;
};

// A sink that keeps every frame it is handed (with a use of its own) until
// it is cleared, and lets a test wait for a number of frames.
class CollectingSink : public qd::ctrl::BufferManager::Consumer {
 public:
  using Buffer = qd::ctrl::BufferManager::Buffer;
  explicit CollectingSink(bool keep = true) : keep_(keep) {}
  ~CollectingSink() override { Clear(); }
  std::int32_t Deliver(Buffer* buffer) override;
  std::int32_t Start() override { return 0; }
  void Stop() override {}
  // True when `count` frames arrived within `seconds` of real time.
  bool WaitFor(std::size_t count, double seconds = 20.0);
  std::size_t Count();
  // Called for every frame on the delivering thread, before it is kept.
  std::function<void(Buffer*)> inspect;
  std::vector<Buffer*> frames;
  void Clear();

 private:
  bool keep_;
  std::size_t count_ = 0;
  std::mutex lock_;
  std::condition_variable arrived_;
};

inline TestFolder::TestFolder() {
  path_ = kelvra::testkit::NewTempDir("devices");
  std::filesystem::create_directories(Sub("plugins"));
  std::filesystem::create_directories(Sub("prefs"));
  setenv("KELVRA_PLUGINS_DIR", Sub("plugins").c_str(), 1);
  setenv("KELVRA_PREFS_DIR", Sub("prefs").c_str(), 1);
  setenv("KELVRA_CAPTURE_SETTINGS", SettingsPath().c_str(), 1);
}

inline TestFolder::~TestFolder() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

inline std::string TestFolder::Sub(const std::string& relative) const { return path_ + "/" + relative; }

inline std::string TestFolder::PluginFolder() const {
  std::string folder = Sub("plugins/MK9/Kelvra");
  std::filesystem::create_directories(folder);
  return folder;
}

inline void TestFolder::CopyPlugin(const std::string& builtPath, const std::string& folder,
                                   const std::string& name) const {
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(builtPath, folder + "/" + name,
                             std::filesystem::copy_options::overwrite_existing);
}

inline void TestFolder::WriteSettings(const std::string& text) const { WriteFile(SettingsPath(), text); }

// The folders the stand-in cameras and the probes are built in come from the
// kit's build (kelvra/capture/device/testkit/CMakeLists.txt).
inline std::string CapturePluginPath(const std::string& name) {
  return std::string(KELVRA_CAPTURE_PLUGIN_DIR) + "/" + name + ".plugin";
}

inline std::string ProbePluginPath(const std::string& name) {
  return std::string(KELVRA_PROBE_PLUGIN_DIR) + "/" + name + ".plugin";
}

inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

inline std::uint32_t TestManager::AddRecord(const std::u16string& name, const std::u16string& identity,
                                            std::uint32_t kind, EntryPointFunction entry) {
  plugins_.push_back(PluginRecord{u"fake.plugin", nullptr, entry});
  DeviceRecord record;
  record.name = name;
  record.identity = identity;
  record.kind = kind;
  record.id = ++lastId_;
  record.plugin = &plugins_.back();
  record.streamKind = kind == kKindRaw ? 4 : kind;
  devices_.push_back(record);
  return record.id;
}

inline void RecordingListener::DeviceArrived(std::uint32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  events_.push_back({'A', id, 0});
}

inline void RecordingListener::DeviceRemoved(std::uint32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  events_.push_back({'R', id, 0});
}

inline void RecordingListener::DeviceStateChanged(std::uint32_t id, std::uint32_t state) {
  std::lock_guard<std::mutex> hold(lock_);
  events_.push_back({'S', id, state});
}

inline std::vector<RecordingListener::Event> RecordingListener::Take() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::exchange(events_, {});
}

inline std::int32_t CollectingSink::Deliver(Buffer* buffer) {
  if (inspect) inspect(buffer);
  std::lock_guard<std::mutex> hold(lock_);
  if (keep_) {
    buffer->AddRef();
    buffer->Use();
    frames.push_back(buffer);
  }
  ++count_;
  arrived_.notify_all();
  return 0;
}

inline bool CollectingSink::WaitFor(std::size_t count, double seconds) {
  std::unique_lock<std::mutex> hold(lock_);
  return arrived_.wait_for(hold, std::chrono::duration<double>(seconds), [&] { return count_ >= count; });
}

inline std::size_t CollectingSink::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

inline void CollectingSink::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  for (Buffer* buffer : frames) {
    buffer->Unuse();
    buffer->Release();
  }
  frames.clear();
}

}  // namespace trovan::device::testing
