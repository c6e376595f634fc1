// The crossbar with the real device manager and the stand-in cameras loaded
// as plug-ins: the program's start-up steps open the last camera, its start
// connects it to the main window, and a camera that goes away clears the
// picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "mezzanine/controls/VideoDeviceControl.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/crossbar/tests/CrossbarTestSupport.h"
#include "mezzanine/windows/VideoWindow.h"

namespace {

using crossbartest::CameraFolder;
using crossbartest::CrossbarFixture;
using crossbartest::UiRecorder;
using kelvra::mezzanine::Crossbar;

class CrossbarDevices : public CrossbarFixture {};

// The id of the device record of `kind`, -1 when none.
std::int32_t DeviceOfKind(std::uint32_t kind) {
  trovan::device::DeviceManager* devices = trovan::device::DeviceManager::Current();
  if (devices == nullptr) return -1;
  for (const trovan::device::DeviceRecord& record : devices->GetDevices())
    if (record.kind == kind) return static_cast<std::int32_t>(record.id);
  return -1;
}

TEST_F(CrossbarDevices, TheStartUpOpensTheLastCameraWhoseFramesReachTheMainWindowAndALostCameraClearsIt) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  CameraFolder cameras;
  cameras.Install("DVReplay");
  cameras.Install("SyntheticSource");
  const std::string tape = cameras.Root() + "/tape.dv";
  std::filesystem::copy_file(CameraFolder::Tape(), tape);
  cameras.WriteSettings("dv.file = " + tape + "\n");

  // The application's crossbar steps, in its order.
  Crossbar* crossbar = Start();
  for (std::int32_t kind : {2, 3, 4, 1, 5}) crossbar->AddDeviceKind(kind);
  crossbar->SelectInput(Crossbar::kInputDevice);
  {
    std::lock_guard hold(ui.lock);
    EXPECT_EQ(ui.inputs, (std::vector<UiRecorder::Input>{{0, u""}}))
        << "no camera yet: input 0 without a name";
  }
  EXPECT_EQ(crossbar->LoadDevicePlugins(), 0);
  EXPECT_EQ(crossbar->LoadDevicePlugins(), static_cast<std::int32_t>(0xC66E0001)) << "the plug-ins load once";
  EXPECT_EQ(crossbar->GetDeviceCount(), 2);
  // The device menu's names by index; an index outside the records gives an
  // empty name instead of reading past them.
  trovan::device::DeviceManager* devices = crossbar->GetDeviceControl()->GetDeviceManager();
  EXPECT_EQ(devices->GetDeviceNameAt(1), u"Synthetic Bars and Tone");
  for (std::int32_t bad : {-1, 2, 1000}) EXPECT_EQ(devices->GetDeviceNameAt(bad), u"") << bad;
  EXPECT_TRUE(crossbar->IsDevicePresent(1));
  EXPECT_FALSE(crossbar->IsDevicePresent(5));
  EXPECT_EQ(crossbar->SelectLastEnabledDevice(), 0);

  // The synthetic camera is the last record: its start connects it.
  ASSERT_TRUE(RunUntil([&] {
    std::lock_guard hold(ui.lock);
    return ui.started == 1 && !ui.formats.empty() && crossbar->GetMainWindow()->HasFrame();
  })) << "the camera never reached the main window";
  EXPECT_EQ(crossbar->GetCurrentDeviceKind(), 1);
  EXPECT_TRUE(crossbar->IsDeviceSourceActive());
  {
    std::lock_guard hold(ui.lock);
    EXPECT_EQ(ui.inputs.back(), (UiRecorder::Input{0, u"Synthetic Bars and Tone"}));
    EXPECT_EQ(ui.formats.front(), (std::vector<float>{720, 576}));
    EXPECT_EQ(ui.arrived, 2) << "both cameras are announced as they are listed";
    EXPECT_TRUE(ui.unsupported.empty());
  }
  // A new main window (the field monitor takes it into its panel) gets the
  // camera's frames too.
  kelvra::mezzanine::VideoWindow* first = crossbar->GetMainWindow();
  kelvra::mezzanine::VideoWindow* again = crossbar->RecreateVideoWindow(nullptr);
  EXPECT_EQ(again, crossbar->GetMainWindow());
  EXPECT_FALSE(again->HasFrame());
  EXPECT_TRUE(RunUntil([&] { return again->HasFrame(); })) << "the new window never got a frame";
  (void)first;
  float format[3] = {};
  EXPECT_EQ(crossbar->GetVideoFormat(format), 0);
  EXPECT_EQ(format[0], 720);
  EXPECT_EQ(format[1], 576);

  // The DV camera: chosen by hand, started and connected the same way.
  const std::int32_t dv = DeviceOfKind(2);
  ASSERT_GE(dv, 0);
  crossbar->GetMainWindow()->ClearFrame();
  EXPECT_GE(crossbar->SelectDevice(dv, false), 0);
  ASSERT_TRUE(RunUntil([&] {
    std::lock_guard hold(ui.lock);
    return ui.started == 2 && crossbar->GetMainWindow()->HasFrame();
  }));
  EXPECT_EQ(crossbar->GetCurrentDeviceId(), dv);
  EXPECT_EQ(crossbar->GetCurrentDeviceKind(), 2);

  // Its tape goes, the devices are looked at again: the input is lost and
  // the picture cleared; the synthetic camera is not opened in its place.
  std::filesystem::remove(tape);
  EXPECT_EQ(crossbar->RefreshCaptureDevice(), 0);
  ASSERT_TRUE(RunUntil([&] {
    std::lock_guard hold(ui.lock);
    return ui.lost == 1;
  }));
  EXPECT_EQ(crossbar->GetCurrentDeviceId(), -1);
  EXPECT_FALSE(crossbar->GetMainWindow()->HasFrame());
  EXPECT_FALSE(crossbar->GetDeviceControl()->HasItem());
}

TEST_F(CrossbarDevices, ACameraOfAKindNotEnabledIsReportedAndNeverOpened) {
  CameraFolder cameras;
  cameras.Install("SyntheticSource");
  cameras.WriteSettings("");
  Crossbar* crossbar = Start();
  crossbar->AddDeviceKind(2);
  EXPECT_FALSE(crossbar->IsDeviceKindEnabled(1));
  EXPECT_EQ(crossbar->LoadDevicePlugins(), 0);
  ASSERT_TRUE(RunUntil([&] {
    std::lock_guard hold(ui.lock);
    return !ui.unsupported.empty();
  }));
  EXPECT_EQ(crossbar->SelectLastEnabledDevice(), 0);
  RunUntil([] { return false; }, 100);
  std::lock_guard hold(ui.lock);
  EXPECT_EQ(ui.unsupported, (std::vector<std::vector<std::int32_t>>{{DeviceOfKind(1), 1}}));
  EXPECT_EQ(ui.arrived, 0);
  EXPECT_EQ(ui.started, 0);
  EXPECT_EQ(crossbar->GetCurrentDeviceId(), -1);
}

}  // namespace
