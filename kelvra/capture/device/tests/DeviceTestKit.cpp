/*
 * Backs device tests with a scratch folder tree, hand-made device records, and listeners and sinks
 * that remember what they were given. Settings reach the code under test through environment
 * variables that point into the folder, so a TestFolder has to exist before anything reads them.
 * Events and frames may arrive on one thread while the test looks on from another, so each
 * recorder guards its own state with a mutex.
 */
#include "capture/device/tests/DeviceTestKit.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/TempFiles.h"

namespace trovan::device::testing {

namespace fs = std::filesystem;

// Each setenv overwrites, so the newest folder takes over from an earlier test's.
TestFolder::TestFolder() {
  path_ = kelvra::testkit::NewTempDir("devices");
  fs::create_directories(Sub("plugins"));
  fs::create_directories(Sub("prefs"));
  setenv("KELVRA_PLUGINS_DIR", Sub("plugins").c_str(), 1);
  setenv("KELVRA_PREFS_DIR", Sub("prefs").c_str(), 1);
  setenv("KELVRA_CAPTURE_SETTINGS", SettingsPath().c_str(), 1);
}

TestFolder::~TestFolder() {
  std::error_code error;
  // The error_code overload reports failure without throwing, which would end the process from a
  // destructor.
  fs::remove_all(path_, error);
}

std::string TestFolder::Sub(const std::string& relative) const { return path_ + "/" + relative; }

std::string TestFolder::PluginFolder() const {
  std::string folder = Sub("plugins/MK9/Kelvra");
  fs::create_directories(folder);
  return folder;
}

void TestFolder::CopyPlugin(const std::string& builtPath, const std::string& folder,
                            const std::string& name) const {
  fs::create_directories(folder);
  fs::copy_file(builtPath, folder + "/" + name, fs::copy_options::overwrite_existing);
}

void TestFolder::WriteSettings(const std::string& text) const { WriteFile(SettingsPath(), text); }

std::string CapturePluginPath(const std::string& name) {
  return std::string(KELVRA_CAPTURE_PLUGIN_DIR) + "/" + name + ".plugin";
}

std::string ProbePluginPath(const std::string& name) {
  return std::string(KELVRA_PROBE_PLUGIN_DIR) + "/" + name + ".plugin";
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::uint32_t TestManager::AddRecord(const std::u16string& name, const std::u16string& identity,
                                     std::uint32_t kind, EntryPointFunction entry) {
  plugins_.push_back(PluginRecord{u"fake.plugin", nullptr, entry});
  DeviceRecord record;
  record.name = name;
  record.identity = identity;
  record.kind = kind;
  record.id = ++lastId_;
  record.plugin = &plugins_.back();
  // Raw devices stream as kind 4; any other kind streams as itself, so kind 2 gives 2.
  record.streamKind = kind == kKindRaw ? 4 : kind;
  devices_.push_back(record);
  return record.id;
}

void RecordingListener::DeviceArrived(std::uint32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  events_.push_back({'A', id, 0});
}

void RecordingListener::DeviceRemoved(std::uint32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  events_.push_back({'R', id, 0});
}

void RecordingListener::DeviceStateChanged(std::uint32_t id, std::uint32_t state) {
  std::lock_guard<std::mutex> hold(lock_);
  events_.push_back({'S', id, state});
}

std::vector<RecordingListener::Event> RecordingListener::Take() {
  std::lock_guard<std::mutex> hold(lock_);
  // Copying out and emptying happen under one lock, so no event is lost or returned twice.
  return std::exchange(events_, {});
}

std::int32_t CollectingSink::Deliver(Buffer* buffer) {
  // Runs before the lock is taken and the count rises, so the callback may call Count(), and a
  // woken waiter finds its work done.
  if (inspect) inspect(buffer);
  std::lock_guard<std::mutex> hold(lock_);
  if (keep_) {
    // Clear() undoes this pair in reverse order.
    buffer->AddRef();
    buffer->Use();
    frames.push_back(buffer);
  }
  ++count_;
  arrived_.notify_all();
  return 0;
}

bool CollectingSink::WaitFor(std::size_t count, double seconds) {
  std::unique_lock<std::mutex> hold(lock_);
  // The count is a running total that Clear() leaves alone: after three frames and a Clear(),
  // WaitFor(3) returns at once and the next frame needs WaitFor(4).
  return arrived_.wait_for(hold, std::chrono::duration<double>(seconds), [&] { return count_ >= count; });
}

std::size_t CollectingSink::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

void CollectingSink::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  for (Buffer* buffer : frames) {
    buffer->Unuse();
    buffer->Release();
  }
  frames.clear();
}

}  // namespace trovan::device::testing
