// A stand-in camera, loaded as a plug-in, feeds the device object, which
// hands every frame to a recorder with the real clip writers: the recorded
// file must hold exactly what the camera sent, with the camera's time code.
// ffmpeg and ffprobe judge.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/UiQueue.h"
#include "capture/device/Device.h"
#include "capture/device/DeviceHost.h"
#include "capture/device/testkit/CameraRig.h"
#include "capture/device/testkit/DeviceTestSupport.h"
#include "capture/recorder/Recorder.h"
#include "capture/recorder/RecorderListener.h"
#include "framework/property/Atom.h"
#include "framework/property/TypeIds.h"
#include "mediafiles/testkit/TsWriterSupport.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "testing/SmallDisk.h"
#include "testing/Tools.h"
#include "testing/Wait.h"
#include "yulmediatypes/TickTime.h"

namespace trovan::device {
namespace {

using testing::CameraRig;
using testing::CollectingSink;
using testing::Messages;
using testing::TestFolder;
using testing::TestManager;
using Bytes = std::vector<std::uint8_t>;

using kelvra::testkit::WaitFor;

// A disk that stands still: the first write waits until `moving` says so
// (or three seconds have passed), then every write goes to the real writer.
class StalledDisk : public qd::mediaio::Writer {
 public:
  StalledDisk(qd::mediaio::Writer* inner, std::function<bool()> moving)
      : Writer(u"", 0), inner_(inner), moving_(std::move(moving)) {}
  ~StalledDisk() override { delete inner_; }
  bool IsSplitRequested() override { return inner_->IsSplitRequested(); }
  void RequestSplit() override { inner_->RequestSplit(); }
  void ClearSplitRequest() override { inner_->ClearSplitRequest(); }
  std::int32_t WriteSample(const void* data, std::uint32_t bytes, std::uint32_t queued, bool one) override {
    if (!started_) {
      WaitFor(moving_, std::chrono::seconds(3));
      started_ = true;
    }
    inner_->SetSampleTime(sampleTime);
    return inner_->WriteSample(data, bytes, queued, one);
  }
  std::int64_t GetFrameDuration() override { return inner_->GetFrameDuration(); }
  std::int32_t Close() override { return inner_->Close(); }
  void SetXMP(const std::string& packet) override { inner_->SetXMP(packet); }

 private:
  qd::mediaio::Writer* inner_;
  std::function<bool()> moving_;
  bool started_ = false;
};

// A recorder whose writers sit on a stalled disk.
class StallingRecorder : public qd::ctrl::Recorder {
 public:
  StallingRecorder(qd::ctrl::CallBackDelayer* delayer, std::function<bool()> moving)
      : Recorder(delayer), moving_(std::move(moving)) {}

 protected:
  qd::mediaio::Writer* MakeWriter(std::uint32_t streamKind, std::int32_t format) override {
    qd::mediaio::Writer* inner = Recorder::MakeWriter(streamKind, format);
    if (inner == nullptr) return nullptr;
    inner->SetCallback(this);
    return new StalledDisk(inner, moving_);
  }

 private:
  std::function<bool()> moving_;
};

// Ten frames of PAL DV with a tone, as the replay camera plays them.
bool MakeTenFrameTape(const std::string& path) {
  return writertest::RunCommand(
      "ffmpeg -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
      "sine=frequency=1000:sample_rate=48000 -ac 2 -t 0.4 -target pal-dv " +
      writertest::Quote(path));
}

struct RecordingCase {
  const char* name;
  std::int32_t format;
  bool timecodeTrack;  // ffprobe reports the container's own time code
};

class DVCameraRecordingTest : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(DVCameraRecordingTest, TheFileHoldsExactlyTheFramesTheCameraSent) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  const RecordingCase& c = GetParam();
  TestFolder scratch;
  const std::string tape = scratch.Sub("tape.dv");
  ASSERT_TRUE(MakeTenFrameTape(tape));
  // Twenty-five frames: the ten-frame tape two and a half times round.
  CameraRig rig("DVReplay",
                "dv.file = " + tape + "\ndv.pace = fast\ndv.frames = 25\ndv.timecode = 10:20:30:00");
  const std::string recorded = rig.Record(c.format, 25, 25);
  ASSERT_FALSE(recorded.empty()) << ::testing::PrintToString(rig.messages.texts);

  std::vector<std::string> expected = writertest::FrameHashes(rig.SentFile("sent.dv"), "v:0");
  ASSERT_EQ(expected.size(), 25u);
  EXPECT_EQ(writertest::FrameHashes(recorded, "v:0"), expected);

  // The camera's time code, as an outside reader finds it in the recorded
  // frames (and, where the container has a time-code track, in that).
  const std::string frames = rig.folder.Sub("frames.dv");
  ASSERT_TRUE(writertest::RunCommand("ffmpeg -nostdin -y -i " + writertest::Quote(recorded) +
                                     " -map 0:v -c copy -f rawvideo " + writertest::Quote(frames)));
  EXPECT_EQ(writertest::JsonValue(writertest::FfprobeJson(frames, "-f dv"), "timecode"), "10:20:30:00");
  if (c.timecodeTrack) {
    EXPECT_EQ(writertest::JsonValue(writertest::FfprobeJson(recorded), "timecode"), "10:20:30:00");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DVCameraRecordingTest,
    ::testing::Values(RecordingCase{"AviType2", qd::ctrl::Recorder::kFormatAVIType2, false},
                      RecordingCase{"AviType1", qd::ctrl::Recorder::kFormatAVIType1, false},
                      RecordingCase{"QuickTime", qd::ctrl::Recorder::kFormatQuickTime, true}),
    [](const ::testing::TestParamInfo<RecordingCase>& info) { return info.param.name; });

// A camera sending as fast as it can fills a 128 MiB pool within a second
// while the disk stands still. Capture must neither stall nor lose a frame
// silently: frames that find no memory are dropped and reported, the disk
// catches up, and the recording runs to the camera's last frame, every frame
// the camera sent being in the file or reported dropped.
TEST(FastCameraRecordingTest, AFastCameraIntoASmallPoolRecordsToTheEnd) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  TestFolder scratch;
  const std::string tape = scratch.Sub("tape.dv");
  ASSERT_TRUE(MakeTenFrameTape(tape));
  // 1,500 frames of 144,000 bytes: 206 MiB through a pool of 128 MiB.
  constexpr std::uint32_t kFrames = 1500;
  CameraRig rig("DVReplay", "dv.file = " + tape + "\ndv.pace = fast\ndv.frames = " + std::to_string(kFrames),
                4);
  ASSERT_EQ(rig.pool->TotalBytes(), 128u << 20);
  rig.recorder = new StallingRecorder(&rig.delayer, [&rig] { return rig.device->DroppedFrames() > 0; });
  const std::string recorded = rig.RecordAll(qd::ctrl::Recorder::kFormatAVIType2, kFrames);
  ASSERT_FALSE(recorded.empty()) << "capture stalled after " << rig.sink.Count() << " frames, "
                                 << (rig.device != nullptr ? rig.device->DroppedFrames() : 0) << " dropped; "
                                 << ::testing::PrintToString(rig.messages.texts);
  const std::string probe = writertest::Capture(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of "
      "csv=p=0 " +
      writertest::Quote(recorded));
  const std::uint32_t inFile = static_cast<std::uint32_t>(std::atoi(probe.c_str()));
  EXPECT_EQ(inFile + rig.messages.dropped, kFrames)
      << inFile << " in the file, " << rig.messages.dropped << " reported dropped";
  EXPECT_EQ(rig.messages.dropped, rig.device->DroppedFrames());
  EXPECT_EQ(inFile, rig.sink.Count());
}

// What the camera sent before Record is pressed opens the take: the pre-roll
// reaches the file whole, in order and with its sound, and the position the
// program shows counts exactly what the file holds. The camera sends more
// than the pre-roll keeps, so the file starts within the window.
TEST(PreRollRecordingTest, TheFileOpensWithThePreRollInOrderWithItsSound) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  TestFolder scratch;
  const std::string tape = scratch.Sub("tape.dv");
  ASSERT_TRUE(MakeTenFrameTape(tape));
  constexpr std::uint32_t kSent = 160;  // 6.4 s, more than the 5 s the pre-roll keeps
  CameraRig rig("DVReplay", "dv.file = " + tape + "\ndv.pace = fast\ndv.frames = " + std::to_string(kSent) +
                                "\ndv.timecode = 01:00:00:00");
  const std::string recorded = rig.RecordPreRoll(qd::ctrl::Recorder::kFormatAVIType2, kSent);
  ASSERT_FALSE(recorded.empty()) << ::testing::PrintToString(rig.messages.texts);
  ASSERT_EQ(rig.device->DroppedFrames(), 0u);
  const std::int32_t kept = rig.preRolled;
  EXPECT_TRUE(kept == 124 || kept == 125) << kept;

  // The file holds the last frames the camera sent, in order, ...
  ASSERT_EQ(rig.sent.size(), kSent);
  rig.sent.erase(rig.sent.begin(), rig.sent.end() - kept);
  const std::string tail = rig.SentFile("tail.dv");
  EXPECT_EQ(writertest::FrameHashes(recorded, "v:0"), writertest::FrameHashes(tail, "v:0"));
  // ... with the sound those frames carried.
  const auto sound = [](const std::string& path) {
    return writertest::Capture("ffmpeg -nostdin -v error -i " + writertest::Quote(path) +
                               " -map 0:a:0 -f md5 -");
  };
  EXPECT_EQ(sound(recorded), sound(tail));
  EXPECT_NE(sound(recorded), "");

  // The program shows what the file holds.
  constexpr std::int64_t kFrameTicks = 10160640000;  // 1/25 s
  EXPECT_EQ(rig.messages.startQueued, kept);
  EXPECT_EQ(rig.messages.lastPosition, kept * kFrameTicks);
  EXPECT_EQ(rig.messages.finished, kept * kFrameTicks);
}

// A pre-roll longer than the pool can hold: once the pool is full the camera
// goes on, and the frames that find no memory are dropped and reported, never
// lost without a word; the pre-roll keeps what it holds, in order, and the
// take opens with it.
TEST(PreRollRecordingTest, APreRollThatFillsThePoolLosesNothingSilently) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  TestFolder scratch;
  const std::string tape = scratch.Sub("tape.dv");
  ASSERT_TRUE(MakeTenFrameTape(tape));
  // 260 frames of 144,000 bytes into one region of 32 MiB, which holds about
  // 230; 20 seconds of pre-roll would keep them all.
  constexpr std::uint32_t kSent = 260;
  CameraRig rig("DVReplay", "dv.file = " + tape + "\ndv.pace = fast\ndv.frames = " + std::to_string(kSent), 1,
                1);
  ASSERT_EQ(rig.pool->TotalBytes(), 32u << 20);
  rig.recorder = new qd::ctrl::Recorder(&rig.delayer);
  const std::uint32_t seconds = 20;
  rig.recorder->GetPropertySet()->SetProp(qd::property::kTypeUInt32, 0, QDGetAtom("PreRollBufferSeconds"),
                                          &seconds, sizeof seconds);
  const std::string recorded = rig.RecordPreRoll(qd::ctrl::Recorder::kFormatAVIType2, kSent);
  ASSERT_FALSE(recorded.empty()) << "capture stalled after " << rig.sink.Count() << " frames, "
                                 << (rig.device != nullptr ? rig.device->DroppedFrames() : 0) << " dropped, "
                                 << rig.preRolled << " in the pre-roll; "
                                 << ::testing::PrintToString(rig.messages.texts);
  const std::uint32_t dropped = rig.device->DroppedFrames();
  EXPECT_GT(dropped, 0u) << "the pool never ran full";
  EXPECT_EQ(rig.messages.dropped, dropped) << "every dropped frame is reported";
  EXPECT_EQ(static_cast<std::uint32_t>(rig.preRolled) + dropped, kSent);
  // The file holds every frame delivered, in order.
  EXPECT_EQ(writertest::FrameHashes(recorded, "v:0"),
            writertest::FrameHashes(rig.SentFile("sent.dv"), "v:0"));
  EXPECT_EQ(rig.messages.finished, rig.preRolled * std::int64_t{10160640000});
}

// The synthetic camera delivers raw pictures that its encoder turns into DV
// for the recorder. Opened as the program opens it, with no settings applied,
// its frames must reach the pre-roll from the first one on: a take must not
// lose its first seconds.
TEST(PreRollRecordingTest, ARawCamerasPreRollReachesTheFile) {
  if (!writertest::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  constexpr std::uint32_t kSent = 40;
  CameraRig rig("SyntheticSource", "synthetic.pace = fast\nsynthetic.frames = " + std::to_string(kSent));
  const std::string recorded = rig.RecordPreRoll(qd::ctrl::Recorder::kFormatAVIType2, kSent);
  ASSERT_FALSE(recorded.empty()) << "the pre-roll held " << rig.preRolled << " of " << kSent << " frames; "
                                 << ::testing::PrintToString(rig.messages.texts);
  const std::uint32_t dropped = rig.device->DroppedFrames();
  EXPECT_EQ(rig.preRolled + static_cast<std::int32_t>(dropped), static_cast<std::int32_t>(kSent));
  const std::string probe = writertest::Capture(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=codec_name,nb_read_packets "
      "-of "
      "csv=p=0 " +
      writertest::Quote(recorded));
  EXPECT_EQ(probe, "dvvideo," + std::to_string(rig.preRolled) + "\n");
  EXPECT_EQ(rig.messages.startQueued, rig.preRolled);
  EXPECT_EQ(rig.messages.finished, rig.preRolled * std::int64_t{10160640000});
}

// A second of 1440x1080 HDV made by ffmpeg, on a tape the HDV replay camera
// sends as fast as it can, 32 packets a buffer.
struct HdvTape {
  static constexpr std::uint32_t kPackets = 32;
  explicit HdvTape(const char* name) : stream(tstest::MakeStream({name, "1440x1080", "25", 1.2, ""})) {
    const std::string tape = scratch.Sub("tape.ts");
    std::ofstream(tape, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    buffers = static_cast<std::uint32_t>((stream.size() / 188 + kPackets - 1) / kPackets);
    settings =
        "hdv.file = " + tape + "\nhdv.pace = fast\nhdv.loop = 0\nhdv.packets = " + std::to_string(kPackets);
  }
  TestFolder scratch;
  Bytes stream;
  std::uint32_t buffers = 0;
  std::string settings;
};

// An HDV camera's pre-roll opens the take too: the transport stream file
// holds the camera's groups of pictures from the first whole one on.
TEST(PreRollRecordingTest, AnHdvCamerasPreRollOpensTheTake) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  const HdvTape hdv("devices_hdv_preroll");
  ASSERT_FALSE(hdv.stream.empty());
  const std::uint32_t buffers = hdv.buffers;
  CameraRig rig("HDVReplay", hdv.settings);
  const std::string recorded = rig.RecordPreRoll(qd::ctrl::Recorder::kFormatTransportStream, buffers);
  ASSERT_FALSE(recorded.empty()) << rig.preRolled << " pictures in the pre-roll, "
                                 << rig.recorder->PreRollBuffers() << " " << rig.recorder->RecordBuffers()
                                 << " buffers, " << rig.recorder->BuffersTaken() << " taken, "
                                 << rig.messages.positions << " positions, received "
                                 << rig.recorder->FramesReceived() << " of " << buffers << ", sent "
                                 << rig.sink.Count() << "; " << ::testing::PrintToString(rig.messages.texts);
  // What the pre-roll held: the last buffers the camera sent.
  ASSERT_EQ(rig.sent.size(), buffers);
  ASSERT_GT(rig.preRolledBuffers, 0u);
  Bytes held;
  for (std::size_t i = buffers - rig.preRolledBuffers; i < buffers; ++i)
    held.insert(held.end(), rig.sent[i].begin(), rig.sent[i].end());
  const std::vector<std::size_t> groups = tstest::GopStarts(held);
  ASSERT_GE(groups.size(), 2u);
  const Bytes kept = tstest::Slice(held, groups.front(), tstest::Packets(held));
  const Bytes file = writertest::ReadBytes(recorded);
  ASSERT_EQ(file.size(), tstest::kHeader + kept.size());
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), file.begin() + tstest::kHeader));
  EXPECT_EQ(tstest::DecodeErrors(recorded), "");
  // The pre-roll's count is the pictures it held, not one a buffer.
  EXPECT_EQ(rig.preRolled, tstest::CountPictures(held, 0, tstest::Packets(held)));
  // The live reports give the stream's rate, for the program's time
  // displays.
  EXPECT_EQ(rig.messages.liveFrameDuration, yulmediatypes::kTicksPerSecond / 25);
}

TEST(HDVCameraRecordingTest, TheTransportStreamHoldsTheCamerasWholeGroupsOfPictures) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  const HdvTape hdv("devices_hdv_camera");
  ASSERT_FALSE(hdv.stream.empty());
  const Bytes& stream = hdv.stream;
  const std::uint32_t buffers = hdv.buffers;
  CameraRig rig("HDVReplay", hdv.settings);
  const std::string recorded = rig.Record(qd::ctrl::Recorder::kFormatTransportStream, buffers,
                                          tstest::CountPictures(stream, 0, stream.size() / 188));
  ASSERT_FALSE(recorded.empty()) << ::testing::PrintToString(rig.messages.texts);

  // The camera sent the stream unchanged ...
  Bytes sent;
  for (const Bytes& buffer : rig.sent) sent.insert(sent.end(), buffer.begin(), buffer.end());
  ASSERT_EQ(sent, Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(stream.size() / 188 * 188)));
  // ... and the file holds its groups of pictures after its own tables, the
  // last one too: it arrived whole.
  const std::vector<std::size_t> groups = tstest::GopStarts(sent);
  ASSERT_GE(groups.size(), 2u);
  const Bytes kept = tstest::Slice(sent, groups.front(), tstest::Packets(sent));
  const Bytes file = writertest::ReadBytes(recorded);
  ASSERT_EQ(file.size(), tstest::kHeader + kept.size());
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), file.begin() + tstest::kHeader));
  const std::string video = writertest::FfprobeJson(recorded, "-count_frames -select_streams v:0");
  EXPECT_EQ(writertest::JsonValue(video, "codec_name"), "mpeg2video");
  EXPECT_EQ(std::atoi(writertest::JsonValue(video, "nb_read_frames").c_str()),
            tstest::CountPictures(sent, groups.front(), tstest::Packets(sent)));
  // Made of whole groups, the recording decodes without a single complaint.
  EXPECT_EQ(tstest::DecodeErrors(recorded), "");
}

struct ThrottledCase {
  const char* name;
  std::int32_t format;
  bool hdv;
};

// A fast camera's take onto a disk of its own held to 6 MiB a second: the
// DV replay camera with `frames` frames of the ten-frame tape, or the HDV
// camera with its second of pictures. `skip` says why there is none.
struct ThrottledTake {
  ThrottledTake(const ThrottledCase& c, std::uint32_t megabytes, std::uint32_t frames) : disk(megabytes) {
    if (!disk.Ready() || !disk.Throttle(6u << 20)) {
      skip = disk.Why();
      return;
    }
    if (c.hdv) {
      hdv.emplace("devices_hdv_throttled");
      if (hdv->stream.empty()) return;
      settings = hdv->settings;
      sent = hdv->buffers;
    } else {
      const std::string tape = scratch.Sub("tape.dv");
      if (!MakeTenFrameTape(tape)) return;
      settings = "dv.file = " + tape +
                 "\ndv.pace = fast\ndv.timecode = 10:20:30:00\ndv.frames = " + std::to_string(frames);
      sent = frames;
    }
    clips = disk.Path() + "/clips";
    std::filesystem::create_directories(clips);
  }
  kelvra::testkit::SmallDisk disk;
  TestFolder scratch;
  std::optional<HdvTape> hdv;
  std::string settings;
  std::string clips;
  std::string skip;
  std::uint32_t sent = 0;
};

class ThrottledDiskRecordingTest : public ::testing::TestWithParam<ThrottledCase> {};

// A replay camera sending as fast as it can through a pool of 32 MiB into a
// disk of its own (a loop-mounted file system) that stands still at first,
// as a disk busy with something else, and then takes 6 MiB a second under a
// block-I/O throttle: the pool runs full, the camera's frames that find no
// memory are dropped and reported, and the file holds every other frame the
// camera sent, in every format. Prints the take's figures.
TEST_P(ThrottledDiskRecordingTest, EveryFrameSentIsInTheFileOrReportedDropped) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  const ThrottledCase& c = GetParam();
  // 300 DV frames: 41 MiB through a pool of 32 MiB.
  ThrottledTake take(c, 96, 300);
  if (!take.skip.empty()) GTEST_SKIP() << take.skip;
  ASSERT_FALSE(take.settings.empty()) << "no tape";
  const std::uint32_t sent = take.sent;
  CameraRig rig(c.hdv ? "HDVReplay" : "DVReplay", take.settings, 1, 1);
  // The disk moves once thirty frames have been lost (or after three
  // seconds, as for the HDV camera, whose second of pictures fits the pool).
  rig.recorder = new StallingRecorder(&rig.delayer, [&rig] { return rig.device->DroppedFrames() >= 30; });
  rig.clipsFolder = take.clips;
  const std::string recorded = rig.RecordAll(c.format, sent);
  ASSERT_FALSE(recorded.empty()) << "capture stalled after " << rig.sink.Count() << " of " << sent << ", "
                                 << (rig.device != nullptr ? rig.device->DroppedFrames() : 0) << " dropped; "
                                 << ::testing::PrintToString(rig.messages.texts);
  EXPECT_EQ(rig.messages.dropped, rig.device->DroppedFrames()) << "every drop is reported";
  EXPECT_TRUE(rig.messages.texts.empty()) << ::testing::PrintToString(rig.messages.texts);
  if (c.hdv) {
    // The camera's buffers are runs of packets; what was not dropped is in
    // the file as whole groups of pictures.
    Bytes delivered;
    for (const Bytes& buffer : rig.sent) delivered.insert(delivered.end(), buffer.begin(), buffer.end());
    const std::string video = writertest::FfprobeJson(recorded, "-count_frames -select_streams v:0");
    const int inFile = std::atoi(writertest::JsonValue(video, "nb_read_frames").c_str());
    std::printf(
        "figures %s: buffers sent %u, delivered %zu, reported dropped %u; pictures delivered %d, in the "
        "file %d\n",
        c.name, sent, rig.sink.Count(), rig.messages.dropped,
        tstest::CountPictures(delivered, 0, tstest::Packets(delivered)), inFile);
    EXPECT_EQ(rig.sink.Count() + rig.messages.dropped, sent);
    if (rig.messages.dropped == 0) {
      const std::vector<std::size_t> groups = tstest::GopStarts(delivered);
      ASSERT_FALSE(groups.empty());
      EXPECT_EQ(inFile, tstest::CountPictures(delivered, groups.front(), tstest::Packets(delivered)));
    }
    return;
  }
  const int inFile = std::atoi(writertest::Capture("ffprobe -v error -select_streams v:0 -count_packets "
                                                   "-show_entries stream=nb_read_packets -of csv=p=0 " +
                                                   writertest::Quote(recorded))
                                   .c_str());
  std::printf("figures %s: frames sent %u, in the file %d, reported dropped %u\n", c.name, sent, inFile,
              rig.messages.dropped);
  EXPECT_GE(rig.messages.dropped, 30u) << "the disk never fell behind";
  EXPECT_EQ(static_cast<std::uint32_t>(inFile) + rig.messages.dropped, sent);
  EXPECT_EQ(rig.messages.finished, inFile * std::int64_t{10160640000}) << "the finished report is the file";

  // The take starts with its first frame's own time code, in the finished
  // report and in a QuickTime movie's time code track, however many frames
  // were dropped after it.
  const std::string frames = rig.folder.Sub("frames.dv");
  ASSERT_TRUE(writertest::RunCommand("ffmpeg -nostdin -v error -y -i " + writertest::Quote(recorded) +
                                     " -map 0:v -frames:v 1 -c copy -f rawvideo " +
                                     writertest::Quote(frames)));
  EXPECT_EQ(writertest::JsonValue(writertest::FfprobeJson(frames, "-f dv"), "timecode"), "10:20:30:00");
  EXPECT_EQ(rig.messages.startTimecode, ((10 * 60 + 20) * 60 + 30) * 25 * std::int64_t{10160640000});
  if (c.format == qd::ctrl::Recorder::kFormatQuickTime ||
      c.format == qd::ctrl::Recorder::kFormatQuickTimeAvid) {
    EXPECT_EQ(writertest::JsonValue(writertest::FfprobeJson(recorded), "timecode"), "10:20:30:00");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ThrottledDiskRecordingTest,
    ::testing::Values(ThrottledCase{"AviType1", qd::ctrl::Recorder::kFormatAVIType1, false},
                      ThrottledCase{"AviType2", qd::ctrl::Recorder::kFormatAVIType2, false},
                      ThrottledCase{"QuickTime", qd::ctrl::Recorder::kFormatQuickTime, false},
                      ThrottledCase{"QuickTimeAvid", qd::ctrl::Recorder::kFormatQuickTimeAvid, false},
                      ThrottledCase{"Hdv", qd::ctrl::Recorder::kFormatTransportStream, true}),
    [](const ::testing::TestParamInfo<ThrottledCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A program killed in the middle of a take with drops

constexpr const char* kKillFormat = "KELVRA_KILL_FORMAT";
constexpr const char* kKillFolder = "KELVRA_KILL_FOLDER";
constexpr const char* kKillSettings = "KELVRA_KILL_SETTINGS";

// Run only as the child of the test below: records the camera into the
// folder it is given until it is killed, telling its parent after every
// written frame how many the writer has taken and how many were dropped.
TEST(KilledCameraRecordingTest, DISABLED_ChildRecordsUntilKilled) {
  const char* format = std::getenv(kKillFormat);
  const char* folder = std::getenv(kKillFolder);
  const char* settings = std::getenv(kKillSettings);
  if (format == nullptr || folder == nullptr || settings == nullptr)
    GTEST_SKIP() << "run by KilledCameraRecordingTest";
  const std::string hdv = std::string(format) == "200" ? "HDVReplay" : "DVReplay";
  CameraRig rig(hdv.c_str(), settings, 1, 1);
  rig.clipsFolder = folder;
  ASSERT_TRUE(rig.Start(std::atoi(format)));
  // A line for every written frame, and one every 100 ms even when the
  // camera has nothing more to send.
  auto last = std::chrono::steady_clock::now();
  for (int reported = 0;;) {
    rig.delayer.RunPending();
    const auto now = std::chrono::steady_clock::now();
    if (rig.messages.positions != reported || now - last > std::chrono::milliseconds(100)) {
      reported = rig.messages.positions;
      last = now;
      std::printf("written %d dropped %u\n", reported, rig.messages.dropped);
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class KilledCameraRecordingTest : public ::testing::TestWithParam<ThrottledCase> {};

// A fast camera into the throttled disk, the recording program killed
// (SIGKILL) seconds into the take, with frames dropped on the way: ffmpeg
// recovers the take up to the writer's last refresh (all of it from an AVI
// or a transport stream), and what it recovers plays without a complaint.
// Prints the figures.
TEST_P(KilledCameraRecordingTest, WhatIsOnDiskPlaysAfterTheProgramIsKilled) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  const ThrottledCase& c = GetParam();
  ThrottledTake take(c, 160, 2000);
  if (!take.skip.empty()) GTEST_SKIP() << take.skip;
  ASSERT_FALSE(take.settings.empty()) << "no tape";
  const std::string& settings = take.settings;
  const std::string& folder = take.clips;
  const std::string format = std::to_string(c.format);
  // Killed three seconds into the take (the writers bring their files up
  // to date once a second), with 150 frames written at least; HDV's second
  // of pictures is all its camera sends. A QuickTime writer brings its
  // movie up to date only once what it has gathered (up to 24 MiB) is on
  // disk, which takes this disk four seconds: it is killed after eight.
  const bool movie = c.format == qd::ctrl::Recorder::kFormatQuickTime ||
                     c.format == qd::ctrl::Recorder::kFormatQuickTimeAvid;
  const int enough = c.hdv ? 25 : 150;
  const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(movie ? 8 : 3);
  int written = 0;
  unsigned dropped = 0;
  ASSERT_TRUE(kelvra::testkit::RunChildUntilKilled(
      "KilledCameraRecordingTest.DISABLED_ChildRecordsUntilKilled",
      {{kKillFormat, format}, {kKillFolder, folder}, {kKillSettings, settings}},
      [&](const std::string& line) {
        std::sscanf(line.c_str(), "written %d dropped %u", &written, &dropped);
        return written >= enough && std::chrono::steady_clock::now() >= due;
      }))
      << "the child ended by itself after " << written << " frames";
  ASSERT_GE(written, enough);

  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files.push_back(entry.path().string());
  ASSERT_EQ(files.size(), 1u);
  const std::string video = writertest::FfprobeJson(files[0], "-count_frames -select_streams v:0");
  const int recovered = std::atoi(writertest::JsonValue(video, "nb_read_frames").c_str());
  std::printf("figures %s killed: written %d, reported dropped %u, recovered by ffmpeg %d\n", c.name, written,
              dropped, recovered);
  EXPECT_GT(recovered, 0);
  EXPECT_LE(recovered, written + 2) << "no more than the writer took";
  EXPECT_EQ(tstest::DecodeErrors(files[0]), "");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, KilledCameraRecordingTest,
    ::testing::Values(ThrottledCase{"AviType1", qd::ctrl::Recorder::kFormatAVIType1, false},
                      ThrottledCase{"AviType2", qd::ctrl::Recorder::kFormatAVIType2, false},
                      ThrottledCase{"QuickTime", qd::ctrl::Recorder::kFormatQuickTime, false},
                      ThrottledCase{"QuickTimeAvid", qd::ctrl::Recorder::kFormatQuickTimeAvid, false},
                      ThrottledCase{"Hdv", qd::ctrl::Recorder::kFormatTransportStream, true}),
    [](const ::testing::TestParamInfo<ThrottledCase>& info) { return info.param.name; });

}  // namespace
}  // namespace trovan::device
