#include <gtest/gtest.h>

#include <algorithm>

#include "capture/device/Device.h"
#include "capture/device/testkit/DeviceTestSupport.h"

namespace trovan::device {
namespace {

using testing::RecordingListener;
using testing::TestFolder;
using testing::TestManager;
using Event = RecordingListener::Event;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A manager of its own for each test (the process-wide one is whichever was
// made last), with its events queued on a delayer of its own.
struct ManagerFixture : ::testing::Test {
  ManagerFixture() {
    SetPluginFolderNames(u"Kelvra", u"5.0", u"MK9");
    manager = new TestManager();
    manager->SetDelayer(&delayer, nullptr);
    setenv("KELVRA_PROBE_DEVICES", folder.Sub("devices.txt").c_str(), 1);
  }
  ~ManagerFixture() override {
    delayer.DiscardPending();
    manager->Release();
  }
  void ListDevices(const std::string& lines) { testing::WriteFile(folder.Sub("devices.txt"), lines); }
  std::vector<std::uint32_t> Ids() {
    std::vector<std::uint32_t> ids;
    for (const DeviceRecord& record : manager->GetDevices()) ids.push_back(record.id);
    return ids;
  }

  TestFolder folder;
  qd::ctrl::CallBackDelayer delayer;
  TestManager* manager = nullptr;
};

TEST_F(ManagerFixture, LoadChecksRefuseWrongTypeOldVersionAndMissingEntry) {
  ASSERT_EQ(manager->Init(), 0);  // an empty folder: nothing loaded, no devices
  EXPECT_TRUE(manager->GetPluginNames().empty());
  EXPECT_EQ(manager->Init(), kErrAlreadyInitialised);

  struct Case {
    const char* probe;
    std::int32_t result;
    bool kept;
  };
  const Case cases[] = {
      {"probe_good", 0, true},
      {"probe_wrongtype", kErrFail, false},
      {"probe_oldversion", kErrFail, false},  // one below the lowest version
      {"probe_minversion", 0, true},          // the lowest version itself
      {"probe_noentry", kErrFail, false},
      {"probe_refuses", kErrFail, true},  // refused the callback table: reported, but kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manager->LoadPlugin(testing::ProbePluginPath(c.probe)), c.result) << c.probe;
    std::vector<std::u16string> names = manager->GetPluginNames();
    bool kept = std::find(names.begin(), names.end(), Wide(std::string(c.probe) + ".plugin")) != names.end();
    EXPECT_EQ(kept, c.kept) << c.probe;
  }
  // The same file name again is refused without loading; so is a missing file.
  EXPECT_EQ(manager->LoadPlugin(testing::ProbePluginPath("probe_good")), kErrFail);
  EXPECT_EQ(manager->LoadPlugin(folder.Sub("missing.plugin")), kErrFail);
  EXPECT_EQ(manager->GetPluginNames().size(), 3u);
}

TEST_F(ManagerFixture, InitLoadsTheFolderAndTheBuiltInModuleShadowsItsNamesake) {
  const std::string allUsers = folder.PluginFolder();
  folder.CopyPlugin(testing::ProbePluginPath("probe_good"), folder.Sub("plugins"), "Wirecatch.plugin");
  folder.CopyPlugin(testing::ProbePluginPath("probe_minversion"), allUsers, "Wirecatch.plugin");
  folder.CopyPlugin(testing::ProbePluginPath("probe_minversion"), allUsers, "b.plugin");
  folder.CopyPlugin(testing::ProbePluginPath("probe_wrongtype"), allUsers, "a.plugin");
  folder.CopyPlugin(testing::ProbePluginPath("probe_good"), allUsers, "ignored.so");
  // A bundle folder holds its module under the folder's own name.
  folder.CopyPlugin(testing::ProbePluginPath("probe_good"), allUsers + "/c.plugin", "c.plugin");
  ASSERT_EQ(manager->Init(), 0);

  EXPECT_EQ(manager->GetPluginNames(),
            (std::vector<std::u16string>{u"Wirecatch.plugin", u"b.plugin", u"c.plugin"}));
  EXPECT_EQ(manager->plugins_.front().module->Path(), folder.Sub("plugins") + "/Wirecatch.plugin");
}

TEST_F(ManagerFixture, RescansKeepIdsAnnounceArrivalsLaterAndRemovalsAtOnce) {
  RecordingListener listener;
  EXPECT_EQ(manager->Rescan(), kErrAlreadyInitialised);  // before Init
  folder.CopyPlugin(testing::ProbePluginPath("probe_good"), folder.PluginFolder(), "probe.plugin");
  ListDevices("cam-a|Camera|2\ncam-b|Deck|1\n");
  manager->AddListener(&listener, true);  // nothing to announce yet
  EXPECT_TRUE(listener.Take().empty());
  ASSERT_EQ(manager->Init(), 0);
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(listener.Take().empty());  // arrivals wait for the delayer
  delayer.RunPending();
  EXPECT_EQ(listener.Take(), (std::vector<Event>{{'A', 1, 0}, {'A', 2, 0}}));

  std::u16string name;
  EXPECT_EQ(manager->GetDeviceName(2, &name), 0);
  EXPECT_EQ(name, u"Deck");
  EXPECT_EQ(manager->GetDeviceKind(2), 1);
  EXPECT_EQ(manager->GetStreamKind(2), 4);  // raw devices stream as kind 4
  EXPECT_EQ(manager->GetStreamKind(1), 2);

  // cam-a stays, cam-b goes, a new identity with an old name comes.
  ListDevices("cam-c|Deck|5\ncam-a|Camera|2\n");
  ASSERT_EQ(manager->Rescan(), 0);
  EXPECT_EQ(listener.Take(), (std::vector<Event>{{'R', 2, 0}}));
  EXPECT_EQ(Ids(), (std::vector<std::uint32_t>{3, 1}));
  delayer.RunPending();
  EXPECT_EQ(listener.Take(), (std::vector<Event>{{'A', 3, 0}}));

  // The same list again changes nothing.
  ASSERT_EQ(manager->Rescan(), 0);
  delayer.RunPending();
  EXPECT_TRUE(listener.Take().empty());

  RecordingListener late;
  manager->AddListener(&late, true);
  EXPECT_EQ(late.Take(), (std::vector<Event>{{'A', 3, 0}, {'A', 1, 0}}));
  manager->RemoveListener(&late);
  manager->RemoveListener(&listener);
}

TEST_F(ManagerFixture, UnknownIdsAreAnsweredAsSuch) {
  manager->MarkInitialised();
  std::u16string name = u"unchanged";
  EXPECT_EQ(manager->GetDeviceName(9, &name), kErrNoSuchDevice);
  EXPECT_EQ(name, u"unchanged");
  EXPECT_EQ(manager->GetDeviceIdentity(9, &name), kErrNoSuchDevice);
  EXPECT_EQ(manager->GetDeviceKind(9), -1);
  EXPECT_EQ(manager->GetStreamKind(9), -1);
  EXPECT_EQ(manager->AttachDeviceUser(9, nullptr), kErrNoSuchDevice);
  Device* device = reinterpret_cast<Device*>(&name);
  EXPECT_EQ(manager->OpenDevice(9, &device), kErrNoSuchDevice);
  EXPECT_EQ(device, nullptr);

  EXPECT_FALSE(manager->IsDeviceKindEnabled(5));
  manager->EnableDeviceKind(5);
  EXPECT_TRUE(manager->IsDeviceKindEnabled(5));
}

}  // namespace
}  // namespace trovan::device
