#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "mediafiles/testkit/TsWriterSupport.h"
#include "mediafiles/writers/MPEG2TSWriter.h"
#include "mediafiles/writers/RecordedTake.h"
#include "yulmediatypes/FrameRate.h"

namespace {

using tstest::Bytes;
using tstest::kHeader;
using tstest::kPacket;
using tstest::Recording;

struct RunCase {
  const char* name;
  std::size_t run;   // packets per buffer
  std::size_t junk;  // bytes after the whole packets of each buffer
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class TsWriterRunTest : public ::testing::TestWithParam<RunCase> {};

// Whatever the size of the device's buffers, the file holds the stream's
// packets unchanged from the first group of pictures to the end (the last
// group arrived whole), behind a header of PAT, stuffing (the muxer names no
// network PID) and PMT, and ffmpeg reads and decodes it cleanly.
TEST_P(TsWriterRunTest, KeepsTheWholeGroupsOfPicturesUnchanged) {
  if (!tstest::HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const Bytes ts = tstest::MakeStream(tstest::PalStream());
  ASSERT_FALSE(ts.empty());
  const std::vector<std::size_t> gops = tstest::GopStarts(ts);
  ASSERT_GE(gops.size(), 4u);

  Recording r(std::string("run_") + GetParam().name);
  tstest::Feed(r.writer, ts, GetParam().run, GetParam().junk);
  EXPECT_EQ(r.writer.Close(), 0);

  ASSERT_EQ(r.callback.started.size(), 1u);
  ASSERT_EQ(r.callback.finished.size(), 1u);
  EXPECT_TRUE(r.callback.interruptions.empty());
  const Bytes file = writertest::ReadBytes(r.Path());
  const std::size_t end = tstest::Packets(ts);
  ASSERT_EQ(file.size(), kHeader + (end - gops.front()) * kPacket);
  EXPECT_TRUE(std::equal(file.begin() + kHeader, file.end(), tstest::Slice(ts, gops.front(), end).begin()));
  EXPECT_EQ(tstest::Pid(file.data()), 0);
  EXPECT_EQ(tstest::Pid(file.data() + kPacket), 0x1FFF);
  EXPECT_EQ(tstest::Pid(file.data() + 2 * kPacket), 0x1000);

  const int frames = tstest::CountPictures(ts, gops.front(), end);
  EXPECT_EQ(r.callback.finished[0].duration, frames * tstest::kTicks25);
  EXPECT_EQ(tstest::ProbeStream(r.Path(), "v"), "mpeg2video," + std::to_string(frames));
  EXPECT_EQ(tstest::ProbeStream(r.Path(), "a").substr(0, 4), "mp2,");
  EXPECT_EQ(tstest::DecodeErrors(r.Path()), "");
}

INSTANTIATE_TEST_SUITE_P(Buffers, TsWriterRunTest,
                         ::testing::Values(RunCase{"OnePacket", 1, 0}, RunCase{"SevenPackets", 7, 0},
                                           RunCase{"ThousandBytes", 5, 60}, RunCase{"LargeRuns", 350, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FormatCase {
  tstest::StreamSpec stream;
  std::uint32_t width, height;
  float aspect;
  std::int64_t ticksPerFrame;
  std::uint32_t formatCode;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.stream.name; }

class TsWriterFormatTest : public ::testing::TestWithParam<FormatCase> {};

// The started file is described from the sequence header; a 1280-wide
// stream at 50 frames per second is recorded at 25.
TEST_P(TsWriterFormatTest, DescribesTheStreamAndCountsWholeGroups) {
  if (!tstest::HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const FormatCase& c = GetParam();
  const Bytes ts = tstest::MakeStream(c.stream);
  ASSERT_FALSE(ts.empty());
  const std::vector<std::size_t> gops = tstest::GopStarts(ts);
  ASSERT_GE(gops.size(), 2u);

  Recording r("format_" + c.stream.name);
  tstest::Feed(r.writer, ts, 11);
  EXPECT_EQ(r.writer.GetFrameDuration(), c.ticksPerFrame);
  EXPECT_EQ(r.writer.Close(), 0);

  ASSERT_EQ(r.callback.started.size(), 1u);
  const auto& infos = r.callback.started[0].infos;
  EXPECT_EQ(infos.width, c.width);
  EXPECT_EQ(infos.height, c.height);
  EXPECT_FLOAT_EQ(infos.aspectRatio, c.aspect);
  EXPECT_EQ(infos.frameDuration, c.ticksPerFrame);
  EXPECT_EQ(infos.containerName, u"M2T");
  EXPECT_EQ(infos.formatName, u"MPEG2");
  EXPECT_EQ(infos.audioChannels, 2u);
  EXPECT_EQ(infos.audioBits, 16u);
  EXPECT_EQ(infos.audioRate, 48000u);
  EXPECT_EQ(infos.formatCode, c.formatCode);
  EXPECT_EQ(r.callback.requestedNames.size(), 1u);
  EXPECT_EQ(r.Path().substr(r.Path().size() - 4), ".m2t");

  const int frames = tstest::CountPictures(ts, gops.front(), tstest::Packets(ts));
  ASSERT_EQ(r.callback.finished.size(), 1u);
  EXPECT_EQ(r.callback.finished[0].duration, frames * c.ticksPerFrame);
  EXPECT_EQ(tstest::ProbeStream(r.Path(), "v"), "mpeg2video," + std::to_string(frames));
  EXPECT_EQ(tstest::DecodeErrors(r.Path()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, TsWriterFormatTest,
    ::testing::Values(
        FormatCase{
            {"hdv1080", "1440x1080", "25", 1.0, "-aspect 16:9"}, 1440, 1080, 1.7777778f, tstest::kTicks25, 5},
        FormatCase{{"pal43", "720x576", "25", 1.0, "-aspect 4:3"}, 720, 576, 1.3333334f, tstest::kTicks25, 6},
        FormatCase{
            {"hd720p50", "1280x720", "50", 1.0, "-aspect 16:9"}, 1280, 720, 1.7777778f, tstest::kTicks25, 6},
        FormatCase{
            {"ntsc", "720x480", "30000/1001", 1.0, "-aspect 4:3"}, 720, 480, 1.3333334f, 8475667200, 6}),
    [](const auto& info) { return info.param.stream.name; });

// Group-of-pictures time codes give the file's first and last time code:
// those of the first picture kept and the last picture before the cut, also
// when the recording begins in the middle of a group.
TEST(TsWriterTest, TimecodesOfTheFirstAndLastPictureKept) {
  if (!tstest::HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const Bytes ts = tstest::MakeStream({"pal_tc", "720x576", "25", 2.0, "-timecode 01:00:00:00"});
  ASSERT_FALSE(ts.empty());
  const std::vector<std::size_t> gops = tstest::GopStarts(ts);
  ASSERT_GE(gops.size(), 4u);
  const std::int64_t hour = 90000 * tstest::kTicks25;

  for (const std::size_t from : {std::size_t{0}, gops[0] + 20}) {
    SCOPED_TRACE(from);
    Recording r("tc_" + std::to_string(from));
    tstest::Feed(r.writer, ts, 9, 0, from);
    r.writer.Close();
    const std::size_t first = from == 0 ? gops[0] : gops[1];
    const int skipped = tstest::CountPictures(ts, gops[0], first);
    const int frames = tstest::CountPictures(ts, first, tstest::Packets(ts));
    ASSERT_EQ(r.callback.finished.size(), 1u);
    EXPECT_EQ(r.callback.finished[0].duration, frames * tstest::kTicks25);
    EXPECT_EQ(r.callback.finished[0].startTimecode, hour + skipped * tstest::kTicks25);
    EXPECT_EQ(r.callback.finished[0].endTimecode, hour + (skipped + frames - 1) * tstest::kTicks25);
    EXPECT_EQ(writertest::ReadBytes(r.Path()).size(), kHeader + (tstest::Packets(ts) - first) * kPacket);
    // Every picture written is reported with the time code seen so far.
    ASSERT_FALSE(r.callback.timecodes.empty());
    EXPECT_EQ(r.callback.timecodes.back().timecode & 0xFF000000u, 0x01000000u);
    EXPECT_EQ(r.callback.timecodes.back().frameDuration, tstest::kTicks25);
  }
}

// A group of pictures in the middle of the take never reached the writer
// (the camera's packets found no memory): the file still starts with its
// first picture's own time code, and ends with its last one's.
TEST(TsWriterTest, TheStartTimecodeIsTheFirstPicturesAfterADroppedGroup) {
  if (!tstest::HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const Bytes ts = tstest::MakeStream({"pal_tc", "720x576", "25", 2.0, "-timecode 01:00:00:00"});
  ASSERT_FALSE(ts.empty());
  const std::vector<std::size_t> gops = tstest::GopStarts(ts);
  ASSERT_GE(gops.size(), 4u);
  Bytes cut = tstest::Slice(ts, 0, gops[2]);
  const Bytes rest = tstest::Slice(ts, gops[3], tstest::Packets(ts));
  cut.insert(cut.end(), rest.begin(), rest.end());
  Recording r("tc_dropped_group");
  tstest::Feed(r.writer, cut, 9, 0, 0);
  r.writer.Close();
  const std::int64_t hour = 90000 * tstest::kTicks25;
  const int dropped = tstest::CountPictures(ts, gops[2], gops[3]);
  const int frames = tstest::CountPictures(ts, gops[0], tstest::Packets(ts)) - dropped;
  ASSERT_EQ(r.callback.finished.size(), 1u);
  EXPECT_EQ(r.callback.finished[0].startTimecode, hour);
  EXPECT_EQ(r.callback.finished[0].endTimecode, hour + (frames + dropped - 1) * tstest::kTicks25);
  EXPECT_EQ(r.callback.finished[0].duration, frames * tstest::kTicks25);
}

// A lost video packet is reported once per recording; the recording goes
// on, and the groups after the break are still found, so the cut on close
// keeps them.
TEST(TsWriterTest, ContinuityBreakIsReportedOnceAndRecordingGoesOn) {
  if (!tstest::HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const Bytes ts = tstest::MakeStream(tstest::PalStream());
  ASSERT_FALSE(ts.empty());
  const std::vector<std::size_t> gops = tstest::GopStarts(ts);
  ASSERT_GE(gops.size(), 4u);

  // Drop one video packet inside the second and one inside the third group.
  std::vector<std::size_t> drop;
  for (const std::size_t after : {gops[1] + 10, gops[2] + 10}) {
    std::size_t i = after;
    while (tstest::Pid(ts.data() + i * kPacket) != tstest::kVideoPid) ++i;
    drop.push_back(i);
  }
  Bytes damaged;
  for (std::size_t i = 0; i < ts.size() / kPacket; ++i) {
    if (std::find(drop.begin(), drop.end(), i) != drop.end()) continue;
    damaged.insert(damaged.end(), ts.begin() + static_cast<std::ptrdiff_t>(i * kPacket),
                   ts.begin() + static_cast<std::ptrdiff_t>((i + 1) * kPacket));
  }

  Recording r("break");
  r.writer.SetSampleTime(777);
  tstest::Feed(r.writer, damaged, 7);
  r.writer.Close();
  ASSERT_EQ(r.callback.interruptions.size(), 1u);
  EXPECT_EQ(r.callback.interruptions[0], 777);
  const std::vector<std::size_t> kept = tstest::GopStarts(damaged);
  ASSERT_EQ(kept.size(), gops.size());
  ASSERT_EQ(r.callback.finished.size(), 1u);
  EXPECT_EQ(writertest::ReadBytes(r.Path()).size(),
            kHeader + (tstest::Packets(damaged) - kept.front()) * kPacket);
  EXPECT_EQ(r.callback.finished[0].duration,
            tstest::CountPictures(ts, gops.front(), tstest::Packets(ts)) * tstest::kTicks25);
}

// Packet indices at which a video PES begins: ffmpeg's muxer gives every
// picture a PES of its own.
std::vector<std::size_t> PictureStarts(const Bytes& ts) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < tstest::Packets(ts); ++i) {
    const std::uint8_t* p = ts.data() + i * kPacket;
    if (tstest::Pid(p) == tstest::kVideoPid && (p[1] & 0x40) != 0) starts.push_back(i);
  }
  return starts;
}

// At the close the last group of pictures stays when every one of its
// pictures is in, whole; an incomplete one is cut. The stream's groups are
// I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 in coding order.
TEST(TsWriterTest, TheLastGroupStaysWhenAllItsPicturesAreIn) {
  if (!tstest::HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const Bytes ts = tstest::MakeStream(tstest::PalStream());
  ASSERT_FALSE(ts.empty());
  const std::vector<std::size_t> gops = tstest::GopStarts(ts);
  ASSERT_GE(gops.size(), 4u);
  const std::vector<std::size_t> pictures = PictureStarts(ts);
  const auto last = std::find(pictures.begin(), pictures.end(), gops.back());
  ASSERT_LE(last + 5, pictures.end());
  std::size_t lastVideo = 0;  // the last packet of the last picture
  for (std::size_t i = 0; i < tstest::Packets(ts); ++i)
    if (tstest::Pid(ts.data() + i * kPacket) == tstest::kVideoPid) lastVideo = i;

  struct Case {
    const char* name;
    std::size_t stop;  // packets fed
    std::size_t end;   // packets kept
  };
  const Case cases[] = {
      {"the whole stream", tstest::Packets(ts), tstest::Packets(ts)},
      {"stopped right after a whole group", gops[3], gops[3]},
      {"stopped inside the last picture", lastVideo, gops.back()},
      {"stopped after I0 and P3, before B1 and B2", last[2], gops.back()},
      {"stopped after I0 P3 B1 B2", last[4], last[4]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording r("last_group");
    tstest::Feed(r.writer, ts, 9, 0, 0, c.stop);
    EXPECT_EQ(r.writer.Close(), 0);
    ASSERT_EQ(r.callback.finished.size(), 1u);
    const int frames = tstest::CountPictures(ts, gops.front(), c.end);
    EXPECT_EQ(r.callback.finished[0].duration, frames * tstest::kTicks25);
    const Bytes file = writertest::ReadBytes(r.Path());
    ASSERT_EQ(file.size(), kHeader + (c.end - gops.front()) * kPacket);
    EXPECT_TRUE(
        std::equal(file.begin() + kHeader, file.end(), tstest::Slice(ts, gops.front(), c.end).begin()));
    EXPECT_EQ(tstest::ProbeStream(r.Path(), "v"), "mpeg2video," + std::to_string(frames));
    EXPECT_EQ(tstest::DecodeErrors(r.Path()), "");
  }
}

// A second recording with the same writer starts a new file at its own
// first group of pictures; a close before any group creates nothing.
TEST(TsWriterTest, CloseBeforeAnyGroupMakesNoFileAndAReopenStartsANewOne) {
  if (!tstest::HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const Bytes ts = tstest::MakeStream(tstest::PalStream());
  ASSERT_FALSE(ts.empty());
  const std::vector<std::size_t> gops = tstest::GopStarts(ts);
  ASSERT_GE(gops.size(), 4u);

  Recording r("again");
  tstest::Feed(r.writer, ts, 5, 0, 0, gops[0]);  // tables only
  EXPECT_EQ(r.writer.Close(), 0);
  EXPECT_TRUE(r.callback.started.empty());
  EXPECT_TRUE(r.callback.finished.empty());

  tstest::Feed(r.writer, ts, 5, 0, gops[0], gops[2] + 3);
  r.writer.Close();
  tstest::Feed(r.writer, ts, 5, 0, gops[2] + 3);
  r.writer.Close();
  ASSERT_EQ(r.callback.finished.size(), 2u);
  ASSERT_EQ(r.callback.requestedNames.size(), 2u);
  EXPECT_EQ(writertest::ReadBytes(r.callback.Path(0)).size(), kHeader + (gops[2] - gops[0]) * kPacket);
  EXPECT_EQ(writertest::ReadBytes(r.callback.Path(1)).size(),
            kHeader + (tstest::Packets(ts) - gops[3]) * kPacket);
  EXPECT_EQ(r.callback.finished[1].duration,
            tstest::CountPictures(ts, gops[3], tstest::Packets(ts)) * tstest::kTicks25);
  EXPECT_EQ(tstest::DecodeErrors(r.callback.Path(1)), "");
}

}  // namespace

namespace {

int ProbedPictures(const std::string& path) {
  const std::string probed = tstest::ProbeStream(path, "v");
  return std::atoi(probed.substr(probed.find(',') + 1).c_str());
}

}  // namespace

// A take the program did not live to close holds its packets so far, but no
// header packets: its length is read from the video's own time stamps, as
// many pictures as ffmpeg decodes; a closed take measures as the writer
// reported it. The 50-picture 720-line stream is recorded at 25.
TEST(TsWriterTest, AnUnclosedTakeMeasuresAsItsPicturesAndAClosedOneAsReported) {
  if (!tstest::HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  for (const tstest::StreamSpec& spec :
       {tstest::StreamSpec{"measure_pal", "720x576", "25", 3.0, ""},
        tstest::StreamSpec{"measure_720p", "1280x720", "50", 2.0, "-aspect 16:9"}}) {
    SCOPED_TRACE(spec.name);
    const Bytes ts = tstest::MakeStream(spec);
    ASSERT_FALSE(ts.empty());
    Recording r(spec.name);
    // Cut in the middle of a group of pictures, as a kill would.
    tstest::Feed(r.writer, ts, 7, 0, 0, tstest::Packets(ts) * 2 / 3 + 5);
    const std::string cut = writertest::TempDir() + "/" + spec.name + "_cut.m2t";
    std::filesystem::copy_file(r.Path(), cut);
    ASSERT_EQ(writertest::ReadBytes(cut)[0], 0);  // no header packets yet

    qd::mediaio::RecordedTake take;
    ASSERT_TRUE(qd::mediaio::RecordedTake::Measure(cut, take));
    EXPECT_EQ(take.ticksPerFrame, tstest::kTicks25);
    EXPECT_NEAR(static_cast<double>(take.pictures), ProbedPictures(cut), 2.0);

    tstest::Feed(r.writer, ts, 7, 0, tstest::Packets(ts) * 2 / 3 + 5);
    ASSERT_EQ(r.writer.Close(), 0);
    ASSERT_EQ(r.callback.finished.size(), 1u);
    ASSERT_TRUE(qd::mediaio::RecordedTake::Measure(r.Path(), take));
    EXPECT_EQ(take.Duration(), r.callback.finished[0].duration);
    EXPECT_EQ(take.pictures, ProbedPictures(r.Path()));
  }
}
