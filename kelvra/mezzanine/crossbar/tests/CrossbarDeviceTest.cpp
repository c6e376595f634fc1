// The crossbar with the real device manager and the stand-in cameras loaded
// as plug-ins: the program's start-up steps open the last camera, its start
// connects it to the main window, and a camera that goes away clears the
// picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/ctrl/BufferQueue.h"
#include "capture/ctrl/Producer.h"
#include "capture/device/DeviceHost.h"
#include "capture/recorder/Recorder.h"
#include "mezzanine/controls/VideoDeviceControl.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/testkit/CrossbarTestSupport.h"
#include "mezzanine/windows/VideoWindow.h"

namespace {

using crossbartest::CameraFolder;
using crossbartest::CrossbarFixture;
using crossbartest::UiRecorder;
using kelvra::mezzanine::Crossbar;

class CrossbarDevices : public CrossbarFixture {
 protected:
  // The DV replay camera with a tape of its own and the synthetic camera
  // installed; the crossbar started.
  Crossbar* StartWithBothCameras(CameraFolder& cameras) {
    cameras.Install("DVReplay");
    cameras.Install("SyntheticSource");
    const std::string tape = cameras.Root() + "/tape.dv";
    std::filesystem::copy_file(CameraFolder::Tape(), tape, std::filesystem::copy_options::overwrite_existing);
    cameras.WriteSettings("dv.file = " + tape + "\n");
    return Start();
  }
};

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

// The live device control at its edges: stopping with nothing open, one
// recorder for every camera opened, a device that cannot be opened leaving
// none open, DV ignoring decode options, and a lost camera cleared as a
// removed one.
TEST_F(CrossbarDevices, TheLiveControlKeepsOneRecorderAndAFailedOpenLeavesNoCamera) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  CameraFolder cameras;
  Crossbar* crossbar = StartWithBothCameras(cameras);
  for (std::int32_t kind : {2, 3, 4, 1, 5}) crossbar->AddDeviceKind(kind);
  crossbar->SelectInput(Crossbar::kInputDevice);
  kelvra::mezzanine::VideoDeviceControl* live = crossbar->GetDeviceControl();
  EXPECT_EQ(live->Stop(), 0) << "nothing open: nothing to stop";
  ASSERT_EQ(crossbar->LoadDevicePlugins(), 0);
  const std::int32_t dv = DeviceOfKind(2), synthetic = DeviceOfKind(1);
  ASSERT_GE(dv, 0);
  ASSERT_GE(synthetic, 0);

  auto started = [&](int count) {
    return RunUntil([&] {
      std::lock_guard hold(ui.lock);
      return ui.started == count && crossbar->GetMainWindow()->HasFrame();
    });
  };
  EXPECT_GE(crossbar->SelectDevice(dv, false), 0);
  ASSERT_TRUE(started(1));
  qd::ctrl::Recorder* recorder = live->GetRecorder();
  ASSERT_NE(recorder, nullptr);
  // DV has no decode options: the outputs stay as they were.
  crossbar->SetDecodeOptions(true, true, true, true, true);
  bool options[4] = {false, false, false, false};
  crossbar->GetDecodeOptions(&options[0], &options[1], &options[2], &options[3]);
  EXPECT_FALSE(options[0] || options[1] || options[2] || options[3]);

  crossbar->GetMainWindow()->ClearFrame();
  EXPECT_GE(crossbar->SelectDevice(synthetic, false), 0);
  ASSERT_TRUE(started(2));
  EXPECT_EQ(live->GetRecorder(), recorder) << "a second camera, the same recorder";
  EXPECT_EQ(crossbar->GetCurrentDeviceId(), synthetic);

  // An id no device has: the open camera is closed, none takes its place,
  // and the current device stays what it was.
  EXPECT_LT(crossbar->SelectDevice(4711, true), 0);
  EXPECT_FALSE(live->HasItem());
  EXPECT_EQ(live->GetPendingItem(), nullptr);
  EXPECT_EQ(crossbar->GetCurrentDeviceId(), synthetic);

  // Lost is removed: the input goes, the picture is cleared.
  crossbar->GetMainWindow()->ClearFrame();
  EXPECT_GE(crossbar->SelectDevice(dv, true), 0);
  ASSERT_TRUE(started(3));
  ui.TakeEvents();
  crossbar->OnDeviceLost(dv);
  EXPECT_EQ(ui.TakeEvents(), (std::vector<std::string>{"lost"}));
  EXPECT_EQ(crossbar->GetCurrentDeviceId(), -1);
  EXPECT_FALSE(crossbar->GetMainWindow()->HasFrame());
  EXPECT_FALSE(live->HasItem());
}

// While the camera records, no source, device or pre-roll change goes
// through; once it stops they do again.
TEST_F(CrossbarDevices, WhileTheCameraRecordsTheSourceStaysPut) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  CameraFolder cameras;
  Crossbar* crossbar = StartWithBothCameras(cameras);
  for (std::int32_t kind : {2, 1}) crossbar->AddDeviceKind(kind);
  crossbar->SelectInput(Crossbar::kInputDevice);
  ASSERT_EQ(crossbar->LoadDevicePlugins(), 0);
  const std::int32_t dv = DeviceOfKind(2);
  EXPECT_GE(crossbar->SelectDevice(dv, false), 0);
  ASSERT_TRUE(RunUntil([&] {
    std::lock_guard hold(ui.lock);
    return ui.started == 1;
  }));
  qd::ctrl::Recorder* recorder = crossbar->GetDeviceControl()->GetRecorder();
  ASSERT_NE(recorder, nullptr);
  const std::string folder = kelvra::testkit::TempPath("takes");
  std::filesystem::create_directories(folder);
  recorder->SetFolder(std::u16string(folder.begin(), folder.end()));
  recorder->StartRecord(qd::ctrl::Recorder::kFormatAVIType2, 0);
  ASSERT_TRUE(RunUntil([&] { return crossbar->IsRecording(); })) << "the recording did not start";

  ui.TakeEvents();
  const struct {
    const char* what;
    std::function<void()> request;
  } refused[] = {
      {"the player", [&] { crossbar->SelectInput(Crossbar::kInputPlayer); }},
      {"no source", [&] { crossbar->SelectInput(Crossbar::kInputNone); }},
      {"the still picture", [&] { crossbar->SelectInput(Crossbar::kInputStill); }},
      {"another camera", [&] { crossbar->SelectDevice(DeviceOfKind(1), true); }},
      {"the last camera", [&] { crossbar->SelectLastEnabledDevice(); }},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    r.request();
    RunUntil([] { return false; }, 30);
    EXPECT_TRUE(ui.TakeEvents().empty());
    EXPECT_EQ(crossbar->GetCurrentInput(), Crossbar::kInputDevice);
    EXPECT_EQ(crossbar->GetCurrentDeviceId(), dv);
    EXPECT_TRUE(crossbar->GetDeviceControl()->HasItem());
  }
  // The pre-roll setting is applied again, but kept as it was.
  EXPECT_GE(crossbar->SetPreRollDisabled(true), 0);

  recorder->Stop(true);
  ASSERT_TRUE(RunUntil([&] { return !crossbar->IsRecording() && recorder->GetWriteState() == 0; }));
  crossbar->SelectInput(Crossbar::kInputStill);
  EXPECT_EQ(crossbar->GetCurrentInput(), Crossbar::kInputStill) << "after the recording the source changes";
}

// The frames of a recording's one file, as ffprobe counts them; -1 when
// there is not exactly one file or ffprobe cannot read it.
int FramesOfTheOneFile(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  if (files.size() != 1) return -1;
  int status = 0;
  const std::string count = kelvra::testkit::RunTool(
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
          files.front() + "'",
      &status);
  return status == 0 && !count.empty() ? std::atoi(count.c_str()) : -1;
}

// The synthetic camera sends raw frames: only while its pre-roll is on does
// it encode them for the recorder. Turning the pre-roll off during a
// recording must not starve it: the setting is applied again as it was,
// frames keep reaching the file, the recorder keeps recording with its
// pre-roll closed, and after the recording the pre-roll gathers again. Out
// of a recording the same request is kept and applied.
TEST_F(CrossbarDevices, PreRollOffWhileRecordingKeepsTheFramesComingUntilTheRecordingEnds) {
  if (!kelvra::testkit::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
  CameraFolder cameras;
  cameras.Install("SyntheticSource");
  cameras.WriteSettings("");
  Crossbar* crossbar = Start();
  crossbar->AddDeviceKind(1);
  crossbar->SelectInput(Crossbar::kInputDevice);
  ASSERT_EQ(crossbar->LoadDevicePlugins(), 0);
  ASSERT_EQ(crossbar->SelectLastEnabledDevice(), 0);
  ASSERT_TRUE(RunUntil([&] {
    std::lock_guard hold(ui.lock);
    return ui.started == 1;
  }));
  qd::ctrl::Producer* producer = crossbar->GetDeviceControl()->GetProducer();
  ASSERT_NE(producer, nullptr);
  auto* camera =
      dynamic_cast<trovan::device::DeviceHost*>(static_cast<trovan::device::Device*>(producer->GetDevice()));
  ASSERT_NE(camera, nullptr);
  qd::ctrl::Recorder* recorder = crossbar->GetDeviceControl()->GetRecorder();
  ASSERT_NE(recorder, nullptr);
  // As the program does before it records: the live input keeps a pre-roll,
  // the camera encodes.
  EXPECT_EQ(crossbar->SetPreRollDisabled(false), 0);
  EXPECT_FALSE(camera->RawPass());
  ASSERT_TRUE(RunUntil([&] { return recorder->PreRollFrames() > 0; }, 20000))
      << "the pre-roll never gathered";

  const std::string folder = kelvra::testkit::TempPath("preroll-takes");
  std::filesystem::create_directories(folder);
  recorder->SetFolder(std::u16string(folder.begin(), folder.end()));
  recorder->StartRecord(qd::ctrl::Recorder::kFormatAVIType2, 0);
  // Encoding is slow in a sanitizer's build: a few frames prove the point,
  // with time to spare for them.
  constexpr int kFrames = 3, kWait = 20000;
  ASSERT_TRUE(RunUntil([&] { return crossbar->IsRecording() && recorder->BuffersTaken() > 0; }, kWait))
      << "the recording did not start: recording " << crossbar->IsRecording() << ", write state "
      << recorder->GetWriteState() << ", " << recorder->BuffersTaken() << " frames recorded, "
      << recorder->FramesReceived() << " received";
  const qd::ctrl::BufferQueue::State preRoll = recorder->PreRollState();
  // Frames the recorder's worker has taken from its queue (the record count
  // is what still waits there).
  const std::int32_t before = static_cast<std::int32_t>(recorder->BuffersTaken());

  EXPECT_EQ(crossbar->SetPreRollDisabled(true), 0) << "the setting as it was, applied again";
  EXPECT_FALSE(camera->RawPass()) << "the camera stopped encoding in the middle of the recording";
  EXPECT_TRUE(RunUntil(
      [&] { return static_cast<std::int32_t>(recorder->BuffersTaken()) >= before + kFrames; }, kWait))
      << "frames stopped reaching the recording: " << recorder->BuffersTaken() << " after " << before;
  EXPECT_EQ(recorder->GetWriteState(), qd::ctrl::Recorder::kRecording);
  EXPECT_EQ(recorder->PreRollState(), preRoll) << "the pre-roll changed during the recording";
  EXPECT_TRUE(crossbar->IsRecording());

  recorder->Stop(false);
  ASSERT_TRUE(RunUntil([&] { return !crossbar->IsRecording() && recorder->GetWriteState() == 0; }, kWait));
  EXPECT_GE(FramesOfTheOneFile(folder), before + kFrames) << "the file lacks the frames after the request";

  // The request during the recording was not kept: the live input goes on
  // with its pre-roll.
  EXPECT_EQ(crossbar->ApplyPreRoll(Crossbar::kInputDevice), 0);
  EXPECT_FALSE(camera->RawPass());
  const std::uint32_t received = recorder->FramesReceived();
  EXPECT_TRUE(
      RunUntil([&] { return recorder->PreRollFrames() > 0 && recorder->FramesReceived() > received; }, kWait))
      << "the pre-roll does not gather again";

  // Out of a recording the request is kept and applied: the camera's frames
  // no longer reach the recorder.
  EXPECT_EQ(crossbar->SetPreRollDisabled(true), 0);
  EXPECT_TRUE(camera->RawPass());
  EXPECT_EQ(crossbar->ApplyPreRoll(Crossbar::kInputDevice), 0);
  EXPECT_TRUE(camera->RawPass()) << "the flag was not kept";
  EXPECT_EQ(crossbar->SetPreRollDisabled(false), 0);
  EXPECT_FALSE(camera->RawPass());
}

}  // namespace
