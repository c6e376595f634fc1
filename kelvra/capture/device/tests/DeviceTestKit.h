#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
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

}  // namespace trovan::device::testing
