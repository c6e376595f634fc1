// The intake on the capture thread: the pre-roll window, breaks in the time
// line, HDV picture counting, time-code reports and the pool's pressure.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/recorder/tests/RecorderTestSupport.h"

namespace recordertest {
namespace {

using qd::ctrl::kTime_Invalid;

constexpr std::int64_t kNtscTicks = 8475667200;  // 30000/1001
constexpr std::int64_t kThirtyTicks = 8467200000;
constexpr std::int64_t kFilmTicks = 10594584000;  // 24000/1001
constexpr std::int64_t kFieldTicks = 4237833600;  // 60000/1001

struct WindowCase {
  const char* name;
  yulmediatypes::FrameRate rate;
  std::uint32_t fewest;
  std::uint32_t most;
};

class PreRollWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(PreRollWindowTest, HoldsTheLastFiveSeconds) {
  const WindowCase& c = GetParam();
  RecorderRig rig(2, 2, c.rate);
  rig.recorder->ArmPreRoll();
  const std::int64_t ticks = c.rate.GetTicksPerFrame();
  std::uint32_t fewest = 1000;
  std::uint32_t most = 0;
  for (int i = 0; i < 400; ++i) {
    rig.Feed(1, ticks);
    const std::uint32_t held = rig.recorder->PreRollBuffers();
    EXPECT_EQ(static_cast<std::uint32_t>(rig.recorder->PreRollFrames()), held);
    if (i < 300) continue;
    fewest = std::min(fewest, held);
    most = std::max(most, held);
    // Never more than five seconds from the oldest frame kept to the newest.
    EXPECT_LT(static_cast<std::int64_t>(held - 1) * ticks, 5 * 254016000000LL);
  }
  EXPECT_EQ(fewest, c.fewest);
  EXPECT_EQ(most, c.most);
  EXPECT_EQ(rig.recorder->FramesReceived(), 400u);
}

INSTANTIATE_TEST_SUITE_P(Rates, PreRollWindowTest,
                         ::testing::Values(WindowCase{"Pal", yulmediatypes::FrameRate(25, 1), 124, 125},
                                           WindowCase{"Ntsc", yulmediatypes::FrameRate(30000, 1001), 149,
                                                      150}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecorderIntakeTest, PreRollOffOrAnInvalidPositionKeepsNoHistory) {
  RecorderRig rig;
  rig.recorder->ArmPreRoll();
  rig.Feed(10);
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 10u);

  // A buffer off the time line empties the pre-roll, itself included.
  std::vector<std::uint8_t> frame(RecorderRig::kFrameBytes, 0);
  rig.device->Feed(frame.data(), frame.size(), kTime_Invalid);
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 0u);
  EXPECT_EQ(rig.recorder->PreRollFrames(), 0);
  rig.Feed(3);
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 3u);

  const std::uint32_t no = qd::property::kAtomFalse;
  rig.recorder->GetPropertySet()->SetProp(qd::property::kTypeBoolean, 0, QDGetAtom("EnablePreRollBuffer"),
                                          &no, 4);
  rig.Feed(5);
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 1u);
}

TEST(RecorderIntakeTest, NothingIsKeptBeforeArmingOrAfterShutdown) {
  RecorderRig rig;
  rig.Feed(3);  // not armed: the device does not feed the recorder yet
  EXPECT_EQ(rig.device->GetRecorder(), nullptr);
  rig.recorder->ArmPreRoll();
  EXPECT_EQ(rig.device->GetRecorder(), rig.recorder);
  rig.Feed(3);
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 3u);
  rig.recorder->Shutdown();
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 0u);
  rig.Feed(3);
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 0u);
  // Arming again after a shutdown fills the pre-roll again.
  rig.recorder->ArmPreRoll();
  rig.Feed(2);
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 2u);

  // Letting the device go leaves it without a recorder to call.
  rig.recorder->DetachSource();
  EXPECT_EQ(rig.device->GetRecorder(), nullptr);
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 0u);
}

TEST(RecorderIntakeTest, BufferWithoutMemoryIsReported) {
  RecorderRig rig;
  rig.recorder->ArmPreRoll();
  auto* empty = new BufferManager::Buffer(1000);
  rig.recorder->TakeBuffer(empty);
  empty->Release();
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 0u);
  EXPECT_EQ(rig.Events(), std::vector<std::string>{"message FFFFFFFF RecordWriter : Cannot get pointer"});
}

TEST(RecorderIntakeTest, PoolPressureTakesTheOldestPreRollBuffers) {
  RecorderRig rig;
  rig.recorder->ArmPreRoll();
  rig.Feed(10);
  rig.recorder->Trim(1);
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 10u);
  rig.recorder->Trim(2);
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 9u);
  EXPECT_EQ(rig.recorder->PreRollFrames(), 9);

  BufferManager::Buffer* given = rig.recorder->Reclaim(RecorderRig::kFrameBytes);
  ASSERT_NE(given, nullptr);
  EXPECT_EQ(given->UseCount(), 1);
  std::uint32_t tag = 0;
  std::memcpy(&tag, given->Data(), 4);
  EXPECT_EQ(tag, 1u);  // frame 0 went to Trim
  given->Unuse();
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 8u);
  EXPECT_EQ(rig.recorder->PreRollFrames(), 8);

  rig.recorder->Shutdown();
  EXPECT_EQ(rig.recorder->Reclaim(RecorderRig::kFrameBytes), nullptr);
}

TEST(RecorderIntakeTest, SourceFrameRateFollowsTheDevice) {
  RecorderRig ntsc(2, 2, yulmediatypes::FrameRate(30000, 1001));
  EXPECT_EQ(ntsc.recorder->SourceFrameRate(), 30.0f);
  RecorderRig hdv(5, 5, yulmediatypes::FrameRate(25, 1));
  EXPECT_EQ(hdv.recorder->SourceFrameRate(), 0.0f);
}

TEST(RecorderIntakeTest, AttachingTheAttachedDeviceAgainKeepsIt) {
  RecorderRig rig;
  auto* device = new TestDevice(2, 2, yulmediatypes::FrameRate(30000, 1001));
  rig.recorder->AttachSource(device);
  device->Release();  // the recorder holds the only reference now
  rig.recorder->AttachSource(device);
  rig.recorder->ArmPreRoll();
  EXPECT_EQ(device->GetRecorder(), rig.recorder);
  EXPECT_EQ(rig.recorder->SourceFrameRate(), 30.0f);
  rig.recorder->DetachSource();
}

// Time codes as the DV writers report them, turned into ticks.
struct TimecodeCase {
  const char* name;
  std::uint32_t timecode;
  std::int64_t frameDuration;
  std::int64_t ticks;
};

class TimecodeTicksTest : public ::testing::TestWithParam<TimecodeCase> {};

TEST_P(TimecodeTicksTest, CountsAtTheNominalRate) {
  const TimecodeCase& c = GetParam();
  RecorderRig rig;
  rig.recorder->TimecodeUpdate(7, 3, c.timecode, 11, c.frameDuration);
  rig.Events();
  ASSERT_EQ(rig.events.timecodes.size(), 1u);
  EXPECT_EQ(rig.events.timecodes[0].position, 7);
  EXPECT_EQ(rig.events.timecodes[0].queued, 3u);
  EXPECT_EQ(rig.events.timecodes[0].ticks, c.ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimecodeTicksTest,
    ::testing::Values(TimecodeCase{"NoTimecode", 0x3F7F7F3F, kPalTicks, kTime_Invalid},
                      TimecodeCase{"AllOnes", 0xFFFFFFFF, kPalTicks, kTime_Invalid},
                      TimecodeCase{"NoFrameDuration", 0x10000000, kTime_Invalid, kTime_Invalid},
                      TimecodeCase{"TenHoursPal", 0x10000000, kPalTicks, 900000 * kPalTicks},
                      TimecodeCase{"OneMinuteDropFrame", 0x00010000, kNtscTicks, 1798 * kNtscTicks},
                      TimecodeCase{"FilmCountsAsDropFrame", 0x00010000, kFilmTicks, 1798 * kNtscTicks},
                      TimecodeCase{"FieldRateWithDropFlag", 0x00010040, kFieldTicks, 1798 * kNtscTicks},
                      TimecodeCase{"FieldRateWithoutDropFlag", 0x00010000, kFieldTicks, 1800 * kThirtyTicks}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecorderIntakeTest, TimecodeWithoutSourceIsInvalid) {
  RecorderRig rig;
  rig.recorder->DetachSource();
  rig.recorder->TimecodeUpdate(0, 0, 0x10000000, 0, kPalTicks);
  rig.Events();
  ASSERT_EQ(rig.events.timecodes.size(), 1u);
  EXPECT_EQ(rig.events.timecodes[0].ticks, kTime_Invalid);
}

TEST(RecorderIntakeTest, RawDeviceReportsItsDeviceTime) {
  RecorderRig rig(1, 4);
  rig.recorder->ArmPreRoll();
  std::vector<std::uint8_t> frame(RecorderRig::kFrameBytes, 0);
  rig.device->Feed(frame.data(), frame.size(), 0, 123456789);
  rig.device->Feed(frame.data(), frame.size(), kPalTicks, 223456789);
  rig.Events();
  ASSERT_EQ(rig.events.timecodes.size(), 2u);
  EXPECT_EQ(rig.events.timecodes[0].ticks, 123456789);
  EXPECT_EQ(rig.events.timecodes[1].ticks, 223456789);
  EXPECT_EQ(rig.events.timecodes[1].position, -1);
  EXPECT_EQ(rig.events.timecodes[1].queued, 2u);
}

// ---------------------------------------------------------------------------
// HDV: transport packets built by hand.

constexpr int kPmtPid = 0x100;
constexpr int kVideoPid = 0x810;
constexpr int kAudioPid = 0x814;

std::vector<std::uint8_t> Packet(int pid, bool unitStart, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> p(188, 0xFF);
  p[0] = 0x47;
  p[1] = static_cast<std::uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8));
  p[2] = static_cast<std::uint8_t>(pid);
  p[3] = 0x10;
  std::copy(payload.begin(), payload.begin() + std::min<std::size_t>(payload.size(), 184), p.begin() + 4);
  return p;
}

// The tables and pictures are laid out byte by byte, in rows of fields.
// clang-format off
// A PAT that lists the network (program 0) before the program, as many
// multiplexers write it.
std::vector<std::uint8_t> Pat() {
  return Packet(0, true, {0x00, 0x00, 0xB0, 17, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x10, 0x00, 0x01,
                          static_cast<std::uint8_t>(0xE0 | (kPmtPid >> 8)), static_cast<std::uint8_t>(kPmtPid), 0,
                          0, 0, 0});
}

// A PMT listing the audio stream first, then MPEG-2 video.
std::vector<std::uint8_t> Pmt() {
  return Packet(kPmtPid, true,
                {0x00, 0x02, 0xB0, 23, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE8, 0x10, 0xF0, 0x00, 0x03,
                 static_cast<std::uint8_t>(0xE0 | (kAudioPid >> 8)), static_cast<std::uint8_t>(kAudioPid), 0xF0, 0x00,
                 0x02, static_cast<std::uint8_t>(0xE0 | (kVideoPid >> 8)), static_cast<std::uint8_t>(kVideoPid), 0xF0,
                 0x00, 0, 0, 0, 0});
}

// The start of a picture: PES header, 1440x1080 25 fps sequence header, a
// group of pictures and one picture start.
std::vector<std::uint8_t> VideoStart() {
  return Packet(kVideoPid, true,
                {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01,  // PES
                 0x00, 0x00, 0x01, 0xB3, 0x5A, 0x04, 0x38, 0x33, 0xFF, 0xFF, 0xE0, 0x18,              // sequence
                 0x00, 0x00, 0x01, 0xB8, 0x08, 0x00, 0x08, 0x00,                                      // group
                 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8});                                    // picture
}

// A continuation holding two more picture starts (as a field pair would).
std::vector<std::uint8_t> VideoMore() {
  return Packet(kVideoPid, false,
                {0x12, 0x34, 0x00, 0x00, 0x01, 0x00, 0x00, 0x57, 0xFF, 0xF8, 0x00, 0x00, 0x01, 0x00, 0x00, 0x97});
}

// clang-format on

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> packets) {
  std::vector<std::uint8_t> out;
  for (const auto& p : packets) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RecorderHdvTest, CountsPicturesOnceTheProgramMapNamesTheVideo) {
  RecorderRig rig(5, 5);
  rig.recorder->ArmPreRoll();
  std::int64_t position = 0;
  const auto feed = [&](const std::vector<std::uint8_t>& bytes) {
    rig.device->Feed(bytes.data(), bytes.size(), position);
    position += kPalTicks;
  };

  // Video before the tables: nothing can be counted, the buffer is not kept.
  feed(Join({VideoStart(), VideoMore()}));
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 0u);
  EXPECT_EQ(rig.recorder->PreRollFrames(), 0);
  EXPECT_EQ(rig.recorder->PictureIndex(), 4u);  // group header, then three pictures

  // The map is found through the program entry, not the network entry.
  feed(Join({Pat(), Pmt(), VideoStart()}));
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 1u);
  EXPECT_EQ(rig.recorder->PreRollFrames(), 1);
  EXPECT_EQ(rig.recorder->SourceFrameRate(), 25.0f);
  EXPECT_EQ(rig.recorder->PictureIndex(), 2u);

  feed(Join({VideoMore(), Packet(kAudioPid, true, {0x00, 0x00, 0x01, 0xC0})}));
  EXPECT_EQ(rig.recorder->PreRollBuffers(), 2u);
  EXPECT_EQ(rig.recorder->PreRollFrames(), 3);
  EXPECT_EQ(rig.recorder->FramesReceived(), 3u);
  EXPECT_EQ(rig.recorder->PictureIndex(), 4u);

  // A recording in a DV format has no writer for this source: it is
  // reported, records nothing, and a transport-stream start records.
  rig.recorder->StartRecord(Recorder::kFormatAVIType1, 0);
  feed(Join({VideoMore()}));
  ASSERT_TRUE(WaitFor([&] { return !rig.recorder->WorkerRunning(); }));
  EXPECT_EQ(rig.recorder->GetWriterFormat(), -1);
  rig.recorder->ArmPreRoll();
  feed(Join({Pat(), Pmt(), VideoStart()}));
  rig.recorder->StartRecord(Recorder::kFormatTransportStream, 0);
  ASSERT_TRUE(WaitFor([&] { return rig.recorder->GetWriteState() == Recorder::kRecording; }));
  EXPECT_EQ(rig.recorder->GetWriterFormat(), Recorder::kFormatTransportStream);
  feed(Join({VideoMore()}));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard guard(rig.log.mutex);
    return rig.log.attempts == 2;
  }));
  rig.recorder->Stop(false);
  feed(Join({VideoMore()}));
  ASSERT_TRUE(WaitFor([&] { return rig.log.ClosedFiles() == 1; }));
  const std::vector<std::string> events = rig.Events();
  ASSERT_EQ(rig.events.startedNames.size(), 1u);
  const std::string name = BaseName(rig.events.startedNames[0]);
  EXPECT_EQ(events,
            (std::vector<std::string>{"message 80004005 RecordWriter : No writer for this file format",
                                      "started " + name + " queued=1", "finished " + name + " frames=3"}));
}

// A second start while recording splits the take into the next file. The
// stream's tables came long before: the packets after the split must still
// be known as the camera's video and recorded, not dropped until the tables
// come round again.
TEST(RecorderHdvTest, ASplitKeepsRecordingTheVideoWithoutWaitingForTheTables) {
  RecorderRig rig(5, 5);
  rig.recorder->ArmPreRoll();
  std::int64_t position = 0;
  const auto feed = [&](const std::vector<std::uint8_t>& bytes) {
    rig.device->Feed(bytes.data(), bytes.size(), position);
    position += kPalTicks;
  };
  feed(Join({Pat(), Pmt(), VideoStart()}));
  rig.recorder->StartRecord(Recorder::kFormatTransportStream, 0);
  feed(Join({VideoMore()}));
  ASSERT_TRUE(WaitFor([&] { return rig.recorder->BuffersTaken() == 2; }));
  rig.recorder->StartRecord(Recorder::kFormatTransportStream, 0);
  feed(Join({VideoMore()}));
  feed(Join({VideoMore()}));
  EXPECT_EQ(rig.recorder->FramesReceived(), 1u + 2u + 2u + 2u) << "every picture after the split counted";
  EXPECT_TRUE(WaitFor([&] { return rig.recorder->BuffersTaken() == 4; }))
      << rig.recorder->BuffersTaken() << " buffers reached the recording";
  rig.recorder->Stop(true);
}

}  // namespace
}  // namespace recordertest
