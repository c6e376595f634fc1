// A stand-in camera, loaded as a plug-in, feeds the device object, which
// hands every frame to a recorder with the real clip writers: the recorded
// file must hold exactly the frames the camera sent, with the camera's time
// code. ffmpeg and ffprobe judge.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <mutex>

#include "base/UiQueue.h"
#include "capture/device/Device.h"
#include "capture/device/DeviceHost.h"
#include "capture/device/tests/DeviceTestKit.h"
#include "capture/recorder/Recorder.h"
#include "capture/recorder/RecorderListener.h"
#include "mediafiles/writers/tests/WriterTestSupport.h"

namespace trovan::device {
namespace {

using testing::CollectingSink;
using testing::TestFolder;
using testing::TestManager;

// Remembers the names of the files the recorder finished.
struct FinishedFiles : qd::ctrl::RecorderListener {
  void OnFileStarted(qd::ctrl::Recorder*, std::uint32_t, const std::u16string&, std::int64_t,
                     const qd::mediaio::WriterCallback::infos_t&) override {}
  void OnFileFinished(qd::ctrl::Recorder*, const std::u16string& name, std::int32_t, std::int64_t, std::int64_t,
                      std::int64_t, bool) override {
    names.push_back(name);
  }
  void OnTimecode(qd::ctrl::Recorder*, std::int64_t, std::uint32_t, std::int64_t, std::int64_t,
                  std::int64_t) override {}
  void OnAnalysisProgress(std::int64_t, std::uint32_t) override {}
  void OnMessage(qd::ctrl::Recorder*, std::int32_t result, const std::u16string& text) override {
    messages.push_back({result, text});
  }
  void OnRecordingInterrupted(qd::ctrl::Recorder*, std::int64_t) override {}
  std::vector<std::u16string> names;
  std::vector<std::pair<std::int32_t, std::u16string>> messages;
};

// Polls (at most ten seconds) until `done` holds.
bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct RecordingCase {
  const char* name;
  std::int32_t format;
  const char* videoStream;  // the stream ffmpeg hashes
  bool timecodeTrack;       // ffprobe reports the container's own time code
};

class CameraRecordingTest : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(CameraRecordingTest, TheFileHoldsExactlyTheFramesTheCameraSent) {
  if (!testing::HaveTool("ffmpeg") || !testing::HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  const RecordingCase& c = GetParam();
  TestFolder folder;
  SetPluginFolderNames(u"Kelvra", u"5.0", u"MK9");
  folder.CopyPlugin(testing::CapturePluginPath("DVReplay"), folder.PluginFolder(), "DVReplay.plugin");
  const std::string tape = folder.Sub("tape.dv");
  ASSERT_TRUE(testing::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                           "sine=frequency=1000:sample_rate=48000 -ac 2 -t 0.4 -target pal-dv '" + tape + "'"));
  // Twenty-five frames: the ten-frame tape two and a half times round.
  folder.WriteSettings("dv.file = " + tape +
                       "\ndv.pace = fast\ndv.frames = 25\ndv.timecode = 10:20:30:00\nsynthetic.enabled = 0\n");
  const std::string clips = folder.Sub("clips");
  std::filesystem::create_directories(clips);

  qd::ctrl::CallBackDelayer delayer;
  auto* pool = new qd::ctrl::BufferManager();
  pool->ReserveRegions(2, 4);
  auto* manager = new TestManager();
  manager->SetDelayer(&delayer, pool);
  for (std::uint32_t kind = 1; kind <= 5; ++kind) manager->EnableDeviceKind(kind);
  ASSERT_EQ(manager->Init(), 0);
  ASSERT_EQ(manager->GetDevices().size(), 1u);

  Device* opened = nullptr;
  ASSERT_EQ(manager->OpenDevice(manager->GetDevices()[0].id, &opened), 0);
  auto* device = static_cast<DeviceHost*>(opened);
  // The producer's side keeps a copy of every frame sent.
  std::mutex sentLock;
  std::vector<std::vector<std::uint8_t>> sent;
  CollectingSink sink(false);
  sink.inspect = [&](qd::ctrl::BufferManager::Buffer* frame) {
    std::lock_guard<std::mutex> hold(sentLock);
    sent.emplace_back(frame->Data(), frame->Data() + frame->Size());
  };
  device->SetSink(&sink);

  auto* recorder = new qd::ctrl::Recorder(&delayer);
  pool->AttachClient(recorder, 1.0f);
  FinishedFiles files;
  recorder->AddListener(&files);
  recorder->AttachSource(device);
  recorder->SetFolder(writertest::Utf16(clips));
  recorder->ArmPreRoll();
  recorder->StartRecord(c.format, 0);
  ASSERT_EQ(device->StartCapture(), 0);
  ASSERT_TRUE(sink.WaitFor(25));
  // Everything the camera sent is written before the recorder shuts down,
  // which closes the file.
  ASSERT_TRUE(WaitFor([&] { return recorder->FramesReceived() == 25 && recorder->RecordBuffers() == 0; }));
  device->StopCapture();
  recorder->Shutdown();
  while (base::UiQueue::Get().Drain() > 0) {
  }
  delayer.RunPending();

  std::vector<std::string> recorded;
  for (const auto& entry : std::filesystem::directory_iterator(clips)) recorded.push_back(entry.path().string());
  ASSERT_EQ(recorded.size(), 1u) << "messages: " << files.messages.size();
  const std::string camera = folder.Sub("sent.dv");
  {
    std::ofstream out(camera, std::ios::binary);
    for (const auto& frame : sent) out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
  }
  std::vector<std::string> expected = writertest::FrameHashes(camera, "v:0");
  ASSERT_EQ(expected.size(), 25u);
  EXPECT_EQ(writertest::FrameHashes(recorded[0], c.videoStream), expected);

  // The camera's time code, as an outside reader finds it in the recorded
  // frames (and, where the container has a time-code track, in that).
  const std::string frames = folder.Sub("frames.dv");
  ASSERT_TRUE(writertest::Run("ffmpeg -nostdin -v error -y -i " + writertest::Quote(recorded[0]) +
                              " -map 0:v -c copy -f rawvideo " + writertest::Quote(frames)));
  EXPECT_EQ(writertest::JsonValue(writertest::FfprobeJson(frames, "-f dv"), "timecode"), "10:20:30:00");
  if (c.timecodeTrack) {
    EXPECT_EQ(writertest::JsonValue(writertest::FfprobeJson(recorded[0]), "timecode"), "10:20:30:00");
  }

  recorder->RemoveListener(&files);
  recorder->Release();
  device->SetSink(nullptr);
  device->Release();
  delayer.DiscardPending();
  manager->Release();
  pool->Release();
}

INSTANTIATE_TEST_SUITE_P(Formats, CameraRecordingTest,
                         ::testing::Values(RecordingCase{"AviType2", qd::ctrl::Recorder::kFormatAVIType2, "v:0", false},
                                           RecordingCase{"AviType1", qd::ctrl::Recorder::kFormatAVIType1, "v:0", false},
                                           RecordingCase{"QuickTime", qd::ctrl::Recorder::kFormatQuickTime, "v:0", true}),
                         [](const ::testing::TestParamInfo<RecordingCase>& info) { return info.param.name; });

}  // namespace
}  // namespace trovan::device
