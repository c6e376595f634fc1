// The directory-change monitor over real folders: a change announced once
// per folder until delivered, watches counted per holder, the mount table
// of a test watched for being rewritten.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "Tapewell/DirectoryChangeMonitor.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

namespace fs = std::filesystem;
using YW::DirectoryChangeMonitor;

// Counts what reaches the station, per folder.
struct Changes : KWB::Listener {
  Changes() { KWB::StationUtils::AddListener(KWB::kStation_DirectoryChange, this); }
  ~Changes() override { KWB::StationUtils::RemoveListener(KWB::kStation_DirectoryChange, this); }
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    if (message.GetMessageID() == YW::DirectoryChangedMessage::ID())
      ++folders[yulcore::ToUTF8(static_cast<const YW::DirectoryChangedMessage&>(message).path)];
    if (message.GetMessageID() == YW::VolumeChangedMessage::ID()) ++volumes;
  }
  // Drains the UI queue until `done` or five seconds.
  bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done() && std::chrono::steady_clock::now() < end)
      base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(20));
    return done();
  }
  std::map<std::string, int> folders;
  int volumes = 0;
};

TEST(DirectoryChangeMonitor, AFolderChangeIsAnnouncedOnceUntilDeliveredAndWatchesAreCounted) {
  const fs::path root = fs::path(kelvra::testkit::TempPath("watched"));
  fs::remove_all(root);
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  const std::u16string a = yulcore::ToUTF16((root / "a").string());
  const std::u16string b = yulcore::ToUTF16((root / "b").string());
  Changes changes;
  DirectoryChangeMonitor::MonitorDirectory(a);
  DirectoryChangeMonitor::MonitorDirectory(a);
  DirectoryChangeMonitor::MonitorDirectory(b);
  EXPECT_EQ(DirectoryChangeMonitor::GetMonitorCount(a), 2u);

  // Many files written before the UI thread looks: one message a folder.
  // The file for b is moved in whole, its folder's one event and the last
  // of all: once both folders' messages wait, the watching thread has read
  // every event, and no later one can come after a delivery.
  for (int i = 0; i < 20; ++i) std::ofstream(root / "a" / ("f" + std::to_string(i))) << "x";
  std::ofstream(root / "g") << "x";
  fs::rename(root / "g", root / "b" / "g");
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (base::UiQueue::Get().Pending() < 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(changes.WaitFor([&] { return changes.folders.size() == 2; }));
  base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(100));
  EXPECT_EQ(changes.folders[(root / "a").string()], 1) << "coalesced, not one a file";
  EXPECT_EQ(changes.folders[(root / "b").string()], 1);

  // One holder's stop keeps the other's watch.
  DirectoryChangeMonitor::StopMonitoringDirectory(a);
  changes.folders.clear();
  fs::remove(root / "a" / "f0");
  ASSERT_TRUE(changes.WaitFor([&] { return changes.folders.count((root / "a").string()) != 0; }));
  DirectoryChangeMonitor::StopMonitoringDirectory(a);
  EXPECT_EQ(DirectoryChangeMonitor::GetMonitorCount(a), 0u);
  DirectoryChangeMonitor::StopMonitoringDirectory(a);  // one too many: nothing
  changes.folders.clear();
  fs::remove(root / "a" / "f1");
  std::ofstream(root / "b" / "h") << "x";
  ASSERT_TRUE(changes.WaitFor([&] { return changes.folders.count((root / "b").string()) != 0; }));
  EXPECT_EQ(changes.folders.count((root / "a").string()), 0u) << "no longer watched";

  // A folder removed is announced; its holder stays counted.
  changes.folders.clear();
  fs::remove_all(root / "b");
  ASSERT_TRUE(changes.WaitFor([&] { return changes.folders.count((root / "b").string()) != 0; }));
  EXPECT_EQ(DirectoryChangeMonitor::GetMonitorCount(b), 1u);
  DirectoryChangeMonitor::StopMonitoringDirectory(b);
  EXPECT_EQ(DirectoryChangeMonitor::GetMonitorCount(b), 0u);
}

TEST(DirectoryChangeMonitor, ATestMountTableRewrittenIsAVolumeChange) {
  const fs::path root = fs::path(kelvra::testkit::TempPath("mounts"));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string table = (root / "table").string();
  std::ofstream(table) << "";
  Changes changes;
  DirectoryChangeMonitor::SetMountTableForTesting(table);
  DirectoryChangeMonitor::MonitorVolumeChanges();
  std::ofstream(root / "other") << "x";
  std::ofstream(table + ".new") << "/dev/sdb1 /media/CARD vfat rw 0 0\n";
  fs::rename(table + ".new", table);
  ASSERT_TRUE(changes.WaitFor([&] { return changes.volumes != 0; }));
  EXPECT_EQ(changes.volumes, 1);
  DirectoryChangeMonitor::StopMonitoringVolumeChanges();
  DirectoryChangeMonitor::SetMountTableForTesting({});
  // Raised by a test as the watching thread would.
  DirectoryChangeMonitor::RaiseVolumeChanged();
  ASSERT_TRUE(changes.WaitFor([&] { return changes.volumes == 2; }));
}

}  // namespace
