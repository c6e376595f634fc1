/*
 * Runs the DV replay, HDV replay and synthetic cameras as plug-ins, from being listed to
 * delivering frames, and checks the picture, times, time code and sound that arrive. Each test
 * writes its settings before the manager's Init. A capturing test then finds its camera's id by
 * name and hands it to CaptureAll, which opens the device, collects frames in the shared sink and
 * stops the capture. The test runs the delayer by hand, so queued listener events arrive at a
 * known point. Material for the replay tests is made with ffmpeg, and those tests are skipped
 * where it is not installed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "capture/device/Device.h"
#include "capture/device/DeviceHost.h"
#include "capture/device/testkit/DeviceTestSupport.h"
#include "mediafiles/dv/DVFrameHeader.h"

namespace trovan::device {
namespace {

using testing::CollectingSink;
using testing::RecordingListener;
using testing::TestFolder;
using testing::TestManager;
using Event = RecordingListener::Event;

// The length of one frame at 25 fps, in the unit of frame times and durations: 25 of them make a
// second of 254016000000 ticks. The same second gives 8475667200 for a frame at 30000/1001 fps.
constexpr std::int64_t kTicks25 = 10160640000;

// The three stand-in cameras in a plug-in folder of their own, loaded by a
// manager of this test.
struct CameraFixture : ::testing::Test {
  CameraFixture() {
    SetPluginFolderNames(u"Kelvra", u"5.0", u"MK9");
    for (const char* name : {"DVReplay", "HDVReplay", "SyntheticSource"})
      folder.CopyPlugin(testing::CapturePluginPath(name), folder.PluginFolder(),
                        std::string(name) + ".plugin");
    pool = new qd::ctrl::BufferManager();
    pool->ReserveRegions(2, 4);
    manager = new TestManager();
    manager->SetDelayer(&delayer, pool);
    for (std::uint32_t kind = 1; kind <= 5; ++kind) manager->EnableDeviceKind(kind);
    manager->AddListener(&listener, false);
  }
  // Goes from the user to the used: the device stops and loses its sink before its release, the
  // sink drops the frames it kept, and the pool they came from goes last. A test that has released
  // its device itself must have set the pointer to null, or it would be released twice.
  ~CameraFixture() override {
    if (device != nullptr) {
      device->StopCapture();
      device->SetSink(nullptr);
      device->Release();
    }
    sink.Clear();
    delayer.DiscardPending();
    manager->RemoveListener(&listener);
    manager->Release();
    pool->Release();
  }
  // Gives the id of the first record with exactly this name, or 0 when there is none; the ids the
  // listing test sees start at 1.
  std::uint32_t IdOf(const std::u16string& name) {
    for (const DeviceRecord& record : manager->GetDevices())
      if (record.name == name) return record.id;
    return 0;
  }
  // Opens the device, captures until the camera says its material ended,
  // and stops.
  void CaptureAll(std::uint32_t id, std::size_t frames) {
    // The device stays open after the call for the caller to release. Before a second call the
    // caller must release it and clear the pointer, because it is overwritten here.
    Device* opened = nullptr;
    ASSERT_EQ(manager->OpenDevice(id, &opened), 0);
    device = static_cast<DeviceHost*>(opened);
    // The sink is in place before the capture starts, so the first frame cannot slip past it.
    device->SetSink(&sink);
    ASSERT_EQ(device->SendIdentity(), 0);
    ASSERT_EQ(device->StartCapture(), 0);
    // The number is the sink's running total, which Clear does not reset. A second capture of 4
    // frames after a first one of 4 therefore has to ask for 8.
    ASSERT_TRUE(sink.WaitFor(frames));
    // The end of the material is the camera's last state.
    for (int i = 0; i < 2000; ++i) {
      // Listener events wait in the delayer until it is run, so each turn runs it before taking
      // them. At most 2000 turns with a sleep of 1 ms keep a silent camera from hanging the test.
      delayer.RunPending();
      std::vector<Event> events = listener.Take();
      for (const Event& event : events)
        if (event.what == 'S') states.push_back(event);
      if (!states.empty() && states.back().state == 3) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    device->StopCapture();
    // Checked again after the stop: WaitFor shows that enough frames came, this shows that no
    // extra one did.
    EXPECT_EQ(sink.Count(), frames);
  }
  std::string MakeDV(const std::string& name, int frames) {
    // The length is given to ffmpeg in seconds, so 10 frames become 0.4. If ffmpeg fails the path
    // is still returned, and the test is marked as failed but goes on.
    std::string path = folder.Sub(name);
    if (!testing::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                      "sine=frequency=1000:sample_rate=48000 -ac 2 -t " +
                      std::to_string(frames / 25.0) + " -target pal-dv '" + path + "'"))
      ADD_FAILURE() << "ffmpeg could not make " << path;
    return path;
  }

  TestFolder folder;
  qd::ctrl::BufferManager* pool = nullptr;
  qd::ctrl::CallBackDelayer delayer;
  TestManager* manager = nullptr;
  RecordingListener listener;
  CollectingSink sink;
  // Null whenever no device is open; the destructor relies on that.
  DeviceHost* device = nullptr;
  std::vector<Event> states;
};

TEST_F(CameraFixture, CamerasAreListedWithStableIdsAndUnpluggingIsReported) {
  // Plain text is enough here, since the cameras are listed by the file's presence and name and
  // nothing is captured.
  testing::WriteFile(folder.Sub("tape.dv"), "not read while listing");
  testing::WriteFile(folder.Sub("stream.ts"), "not read while listing");
  folder.WriteSettings("dv.file = " + folder.Sub("tape.dv") + "\nhdv.file = " + folder.Sub("stream.ts") +
                       "\ndv.kind = 4\n");
  ASSERT_EQ(manager->Init(), 0);
  std::vector<DeviceRecord> devices = manager->GetDevices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].name, u"DV Replay tape.dv");
  EXPECT_EQ(devices[0].kind, 4u);
  EXPECT_EQ(devices[1].name, u"HDV Replay stream.ts");
  EXPECT_EQ(devices[1].kind, 5u);
  EXPECT_EQ(devices[2].name, u"Synthetic Bars and Tone");
  EXPECT_EQ(devices[2].kind, 1u);
  EXPECT_EQ(devices[2].streamKind, 4u);
  delayer.RunPending();
  EXPECT_EQ(listener.Take(), (std::vector<Event>{{'A', 1, 0}, {'A', 2, 0}, {'A', 3, 0}}));

  ASSERT_EQ(manager->Rescan(), 0);
  delayer.RunPending();
  EXPECT_TRUE(listener.Take().empty());

  // The tape's camera is unplugged, and comes back as a new device.
  std::filesystem::remove(folder.Sub("tape.dv"));
  ASSERT_EQ(manager->Rescan(), 0);
  // The delayer is not run before this Take, so the removal has to be reported during Rescan
  // itself.
  EXPECT_EQ(listener.Take(), (std::vector<Event>{{'R', 1, 0}}));
  testing::WriteFile(folder.Sub("tape.dv"), "back");
  ASSERT_EQ(manager->Rescan(), 0);
  delayer.RunPending();
  // The same file returns under id 4, not 1: the id of a removed device is not given out again.
  EXPECT_EQ(listener.Take(), (std::vector<Event>{{'A', 4, 0}}));
}

TEST_F(CameraFixture, DVCameraSendsEveryFrameWithRunningTimeCodeAndRecordingDate) {
  if (!testing::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  std::string tape = MakeDV("tape.dv", 10);
  // 30 frames from a 10-frame tape: it plays three times round.
  folder.WriteSettings("dv.file = " + tape +
                       "\ndv.pace = fast\ndv.frames = 30\ndv.timecode = 10:00:59:20\n"
                       "dv.date = 2026-12-17 09:30:58\n");
  ASSERT_EQ(manager->Init(), 0);
  CaptureAll(IdOf(u"DV Replay tape.dv"), 30);
  EXPECT_EQ(states.front().state, 2u);

  ASSERT_EQ(sink.frames.size(), 30u);
  for (std::size_t i = 0; i < sink.frames.size(); ++i) {
    const auto* frame = sink.frames[i];
    // A 625-line DV frame at 25 Mbit/s has a fixed size of 12 sequences of 12000 bytes.
    ASSERT_EQ(frame->Size(), 144000u);
    EXPECT_EQ(frame->time, kTicks25 * std::int64_t(i));
    EXPECT_EQ(frame->duration, kTicks25);
    EXPECT_EQ(frame->deviceTime, kTicks25 * std::int64_t(i));  // the camera's own clock
    qd::dv::DVTimeInfo time;
    std::int32_t timecode = qd::dv::ReadTimeInfo(frame->Data(), frame->Size(), time);
    // 10:00:59:20 plus i frames at 25 fps.
    int total = 20 + int(i);
    // For i = 5 total is 25, so seconds become 60 and minutes 1, and the expected time code is
    // 10:01:00:00, or 0x10010000. The hour can stay fixed because 30 frames never carry that far.
    int seconds = 59 + total / 25, minutes = seconds / 60;
    auto bcd = [](int v) { return (v / 10) << 4 | (v % 10); };
    // Time code is packed BCD with hours in the top byte and frames in the lowest. The mask
    // removes the flag bits that share those bytes with the digits.
    EXPECT_EQ(timecode & 0x3F7F7F3F,
              bcd(total % 25) | bcd(seconds % 60) << 8 | bcd(minutes) << 16 | 0x10 << 24)
        << i;
    EXPECT_EQ(time.year, 2026);
    EXPECT_EQ(time.month, 12);
    EXPECT_EQ(time.day, 17);
    EXPECT_EQ(time.hour, 9);
    // The recording date starts on a whole second at frame 0, so it steps to 59 at i = 25, while
    // the time code, starting at frame 20, already changes its second at i = 5.
    EXPECT_EQ(time.minute, 30 + int(58 + i / 25) / 60);
    EXPECT_EQ(time.second, int(58 + i / 25) % 60);
    qd::dv::DVFrameInfo info;
    EXPECT_GE(qd::dv::ParseFrameHeader(frame->Data(), frame->Size(), info), 0);
  }

  // An outside reader sees the camera's time code on what it sent.
  if (!testing::HaveTool("ffprobe")) return;
  std::string received = folder.Sub("received.dv");
  {
    // The inner block closes the file, and so flushes it, before ffprobe reads it.
    std::ofstream out(received, std::ios::binary);
    for (const auto* frame : sink.frames)
      out.write(reinterpret_cast<const char*>(frame->Data()), frame->Size());
  }
  std::string answer = folder.Sub("probe.txt");
  ASSERT_TRUE(testing::Run("ffprobe -v error -show_entries format_tags=timecode -of default=nw=1 '" +
                           received + "' > '" + answer + "'"));
  std::ifstream text(answer);
  std::string line;
  std::getline(text, line);
  EXPECT_EQ(line, "TAG:timecode=10:00:59:20");
}

TEST_F(CameraFixture, NTSCCameraCountsItsTimeCodeDropFrame) {
  if (!testing::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  std::string tape = folder.Sub("ntsc.dv");
  ASSERT_TRUE(
      testing::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 0.2 "
                   "-target ntsc-dv '" +
                   tape + "'"));
  folder.WriteSettings("dv.file = " + tape + "\ndv.pace = fast\ndv.frames = 4\ndv.timecode = 00:09:59:28\n");
  ASSERT_EQ(manager->Init(), 0);
  CaptureAll(IdOf(u"DV Replay ntsc.dv"), 4);
  ASSERT_EQ(sink.frames.size(), 4u);
  EXPECT_EQ(sink.frames[0]->duration, 8475667200);  // 29.97 fps
  // Minute 10 keeps its first two frame numbers; minute 11 would not.
  const std::uint32_t expected[] = {0x00095928, 0x00095929, 0x00100000, 0x00100001};
  for (std::size_t i = 0; i < 4; ++i) {
    qd::dv::DVTimeInfo time;
    const auto* frame = sink.frames[i];
    std::uint32_t timecode =
        static_cast<std::uint32_t>(qd::dv::ReadTimeInfo(frame->Data(), frame->Size(), time));
    EXPECT_EQ(timecode & 0x3F7F7F3F, expected[i]) << i;
    EXPECT_NE(timecode & 0x40, 0u) << "drop-frame flag, frame " << i;
  }
  // Two frames before minute 11 the count runs 00:10:59;28, 00:10:59;29 and then skips to
  // 00:11:00;02, so the third frame shows the drop.
  folder.WriteSettings("dv.file = " + tape + "\ndv.pace = fast\ndv.frames = 4\ndv.timecode = 00:10:59:28\n");
  sink.Clear();
  device->Release();
  device = nullptr;
  ASSERT_EQ(manager->Rescan(), 0);
  CaptureAll(IdOf(u"DV Replay ntsc.dv"), 8);
  ASSERT_EQ(sink.frames.size(), 4u);
  qd::dv::DVTimeInfo time;
  EXPECT_EQ(
      static_cast<std::uint32_t>(qd::dv::ReadTimeInfo(sink.frames[2]->Data(), sink.frames[2]->Size(), time)) &
          0x3F7F7F3F,
      0x00110002u);  // 00:11:00;02: frames 00 and 01 are dropped
}

TEST_F(CameraFixture, DVCameraPacedByTheClockTakesItsTime) {
  if (!testing::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  std::string tape = MakeDV("tape.dv", 5);
  folder.WriteSettings("dv.file = " + tape + "\ndv.frames = 5\nsynthetic.enabled = 0\n");
  ASSERT_EQ(manager->Init(), 0);
  // The clock starts before the device is even opened. Opening can only add to the time measured,
  // so the lower bound holds on a slow machine too.
  auto start = std::chrono::steady_clock::now();
  CaptureAll(IdOf(u"DV Replay tape.dv"), 5);
  // Five frames at 25 fps: the last one leaves 160 ms after the first.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(160));
}

// Continuity counter jumps in a run of transport packets, per PID.
int CountContinuityBreaks(const std::vector<std::uint8_t>& stream) {
  std::map<int, int> last;
  int breaks = 0;
  // An incomplete packet at the end is left out.
  for (std::size_t at = 0; at + 188 <= stream.size(); at += 188) {
    const std::uint8_t* p = &stream[at];
    // Without the sync byte the packets are not aligned and no count would mean anything; -1
    // cannot be mistaken for one.
    if (p[0] != 0x47) return -1;
    int pid = (p[1] & 0x1F) << 8 | p[2];
    // Null packets have no meaningful counter, and a packet without payload does not advance its
    // PID's counter, so comparing either would report false breaks.
    if (pid == 0x1FFF || (p[3] & 0x10) == 0) continue;
    int cc = p[3] & 0x0F;
    auto seen = last.find(pid);
    // The four-bit counter wraps, so 0 after 15 is in order. The first packet of a PID has no
    // predecessor to compare with, and a repeated value counts as a break.
    if (seen != last.end() && cc != ((seen->second + 1) & 15)) ++breaks;
    // Stored after a jump as well, so that one jump is counted once and not again at every later
    // packet.
    last[pid] = cc;
  }
  return breaks;
}

TEST_F(CameraFixture, HDVCameraSendsWholePacketsAndBreaksContinuityOnRequest) {
  if (!testing::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  std::string stream = folder.Sub("stream.ts");
  ASSERT_TRUE(
      testing::Run("ffmpeg -v error -y -f lavfi -i testsrc=size=1440x1080:rate=25 -frames:v 12 "
                   "-c:v mpeg2video -b:v 8M -f mpegts '" +
                   stream + "'"));
  for (int breakEvery : {0, 3}) {
    SCOPED_TRACE(breakEvery);
    folder.WriteSettings("hdv.file = " + stream + "\nhdv.pace = fast\nhdv.loop = 0\nhdv.packets = 50\n" +
                         "hdv.frames = 12\nhdv.breaks = " + std::to_string(breakEvery) + "\n");
    if (breakEvery == 0) {
      ASSERT_EQ(manager->Init(), 0);
    }
    ASSERT_EQ(manager->Rescan(), 0);
    sink.Clear();
    // Zero in the first round and 12 in the second, as the total survives the Clear above.
    std::size_t before = sink.Count();
    CaptureAll(IdOf(u"HDV Replay stream.ts"), before + 12);
    std::vector<std::uint8_t> received;
    for (const auto* frame : sink.frames) {
      EXPECT_EQ(frame->Size(), 50u * 188);
      // The buffers are joined before counting, so a jump between the last packet of one and the
      // first of the next is found too.
      received.insert(received.end(), frame->Data(), frame->Data() + frame->Size());
    }
    // A break every 3 buffers over 12 buffers makes 4.
    EXPECT_EQ(CountContinuityBreaks(received), breakEvery == 0 ? 0 : 4);
    device->Release();
    device = nullptr;
  }
}

TEST_F(CameraFixture, SyntheticSourceSendsBarsAndAToneAsRawFrames) {
  folder.WriteSettings("synthetic.pace = fast\nsynthetic.frames = 10\n");
  ASSERT_EQ(manager->Init(), 0);
  // The sound travels with the frame only until it is delivered: the
  // program's audio stream takes it then, and so does this test.
  struct Sound {
    std::uint32_t count, rate;
    std::int16_t first, quarter, quarterRight, threeQuarters;
  };
  std::mutex soundsLock;
  std::vector<Sound> sounds;
  sink.inspect = [&](qd::ctrl::BufferManager::Buffer* frame) {
    const auto* audio = frame->AttachedAudio();
    // Samples are interleaved left and right, so the highest index read, 2 * 36, needs at least 2
    // * 37 values. A frame without enough sound adds no entry, and the count of sounds below then
    // fails.
    if (audio == nullptr || audio->sampleCount < 2 * 37) return;
    const auto* samples = reinterpret_cast<const std::int16_t*>(audio->sampleData);
    std::lock_guard<std::mutex> hold(soundsLock);
    sounds.push_back(Sound{audio->sampleCount, audio->audioFormat.rate, samples[0], samples[2 * 12],
                           samples[2 * 12 + 1], samples[2 * 36]});
  };
  CaptureAll(IdOf(u"Synthetic Bars and Tone"), 10);
  ASSERT_EQ(sink.frames.size(), 10u);
  const std::int16_t quarterPeriod =
      static_cast<std::int16_t>(std::lround(32767 * 0.1));  // -20 dBFS at 90 degrees
  for (std::size_t i = 0; i < sink.frames.size(); ++i) {
    const auto* frame = sink.frames[i];
    EXPECT_EQ(frame->videoFormat.width, 720u);
    EXPECT_EQ(frame->videoFormat.fourcc, qd::bitmap::FourCC("YUY2"));
    ASSERT_EQ(frame->Size(), 720u * 576 * 2);
    EXPECT_EQ(frame->Data()[0], 180);                  // white bar
    // YUY2 stores two pixels in four bytes, Y U Y V, so a row is 1440 bytes and offset 1436 is the
    // luma of the last pair's first pixel.
    EXPECT_EQ(frame->Data()[720 * 2 - 4], 16);         // black bar at the right edge
    EXPECT_EQ(frame->Data()[720 * 2 * 300 + 1], 128);  // white has no colour
  }
  std::lock_guard<std::mutex> hold(soundsLock);
  ASSERT_EQ(sounds.size(), 10u) << "every frame brought its sound";
  for (const Sound& sound : sounds) {
    // 48000 / 25 is 1920 samples for each of two channels. That is exactly 40 periods of the tone,
    // which is why every frame's sound starts at zero again.
    EXPECT_EQ(sound.count, 3840u);
    EXPECT_EQ(sound.rate, 48000u);
    // 1 kHz at 48 kHz: 48 samples a period, the same on both channels.
    EXPECT_EQ(sound.first, 0);
    EXPECT_EQ(sound.quarter, quarterPeriod);
    EXPECT_EQ(sound.quarterRight, quarterPeriod);
    EXPECT_EQ(sound.threeQuarters, -quarterPeriod);
  }
}

}  // namespace
}  // namespace trovan::device
