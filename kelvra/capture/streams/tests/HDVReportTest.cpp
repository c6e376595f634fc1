// Streams made by ffmpeg that the HDV path cannot show as they are: each
// picture is either shown, or its loss, patching up or refusal is reported to
// the stream's destinations; nothing is dropped or garbled without a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HdvTestSupport.h"
#include "StreamsTestSupport.h"
#include "capture/streams/HDVDevice.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace qd::ctrl {
namespace {

using namespace streamstest;
using Report = VideoStreamReport;

// What a monitor saw of one transport stream pushed through the HDV producer.
struct Seen {
  int shown = 0;
  std::vector<Report> reports;
  bitmap_t format;
  std::uint32_t dropped = 0, concealed = 0;

  int Count(Report::Event event, Report::Cause cause) const {
    return static_cast<int>(std::count_if(reports.begin(), reports.end(), [&](const Report& r) {
      return r.event == event && r.cause == cause;
    }));
  }
};

Seen PushThroughProducer(const std::vector<std::uint8_t>& ts) {
  TestDevice* device = new TestDevice(3600 * kTicksPer90k);
  HDVDevice* producer = new HDVDevice(device);
  MonitorDestination monitor;
  producer->Prepare();
  producer->Video().SetDecodeOptions(false, false, false, false);
  producer->Video().AddDestination(&monitor);
  EXPECT_EQ(producer->Video().Start(), 0);
  constexpr std::size_t kChunk = 188 * 32;
  for (std::size_t at = 0; at < ts.size(); at += kChunk)
    device->Push(ts.data() + at, std::min(kChunk, ts.size() - at));
  EXPECT_TRUE(WaitFor([&] { return producer->Video().ProcessedCount() == producer->VideoBuffersSent(); }));
  producer->Stop();
  Seen seen;
  seen.shown = monitor.begun.load();
  seen.reports = monitor.Reports();
  seen.format = monitor.Format();
  seen.dropped = producer->Video().DroppedPictures();
  seen.concealed = producer->Video().ConcealedPictures();
  producer->Video().RemoveDestination(&monitor);
  producer->Release();
  device->Release();
  return seen;
}

// Video packets (pictures) of the first video stream, as ffprobe counts them.
int PicturesIn(const std::string& ts) {
  const std::string out = kelvra::testkit::RunTool(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of "
      "csv=p=0 " +
      kelvra::testkit::Quote(ts));
  return std::atoi(out.c_str());
}

int FirstPictureBytes(const std::string& ts) {
  const std::string out = kelvra::testkit::RunTool(
      "ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_entries packet=size -of csv=p=0 " +
      kelvra::testkit::Quote(ts));
  return std::atoi(out.c_str());
}

// The last video PES of a stream is never handed on (no PES follows it), so
// a stream of n pictures shows at most n - 1.
TEST(HdvReportTest, FirstPictureLargerThan512KiBIsShown) {
  const std::string ts =
      fixtures::Ffmpeg("report-large-first.ts",
                       "-f lavfi -i testsrc2=size=1440x1080:rate=25 -vf noise=alls=14:allf=t -frames:v 6 "
                       "-c:v mpeg2video -q:v 1 -g 6 -bf 2 -f mpegts");
  ASSERT_FALSE(ts.empty());
  ASSERT_GT(FirstPictureBytes(ts), 600000);
  const int pictures = PicturesIn(ts);
  const Seen seen = PushThroughProducer(fixtures::ReadBytes(ts));
  EXPECT_EQ(seen.shown, pictures - 1);
  EXPECT_TRUE(seen.reports.empty());
}

// Pictures of about 1.5 MB in a high-1440 stream (whose largest VBV buffer is
// 1.2 MB) are dropped, and each is reported: the last one too, which
// overflows while it is being collected.
TEST(HdvReportTest, PicturesBeyondTheirLevelAreDroppedWithAReport) {
  const std::string ts =
      fixtures::Ffmpeg("report-beyond-level.ts",
                       "-f lavfi -i testsrc2=size=1440x1080:rate=25 -vf noise=alls=40:allf=t -frames:v 4 "
                       "-c:v mpeg2video -q:v 1 -g 4 -bf 0 -f mpegts");
  ASSERT_FALSE(ts.empty());
  ASSERT_GT(FirstPictureBytes(ts), 1300000);
  const int pictures = PicturesIn(ts);
  const Seen seen = PushThroughProducer(fixtures::ReadBytes(ts));
  EXPECT_EQ(seen.shown, 0);
  EXPECT_EQ(static_cast<int>(seen.dropped), pictures);
  ASSERT_FALSE(seen.reports.empty());
  for (const Report& r : seen.reports) {
    EXPECT_EQ(r.event, Report::kPicturesDropped);
    EXPECT_EQ(r.cause, Report::kPictureTooLarge);
  }
  EXPECT_EQ(seen.reports.back().droppedTotal, seen.dropped);
}

struct RefusalCase {
  const char* name;
  const char* args;  // ffmpeg's input and coding
  Report::Cause cause;
  int width, height, chromaFormat;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class HdvRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Streams the decoder does not take: nothing is shown, and the refusal is
// told once, though every group of pictures repeats its sequence header.
TEST_P(HdvRefusalTest, NothingIsShownAndTheRefusalIsToldOnce) {
  const RefusalCase& c = GetParam();
  const std::string ts = fixtures::Ffmpeg(std::string("report-") + c.name + ".ts",
                                          std::string(c.args) + " -g 6 -bf 2 -f mpegts");
  ASSERT_FALSE(ts.empty());
  const Seen seen = PushThroughProducer(fixtures::ReadBytes(ts));
  EXPECT_EQ(seen.shown, 0);
  ASSERT_EQ(seen.reports.size(), 1u);
  const Report& r = seen.reports.front();
  EXPECT_EQ(r.event, Report::kSequenceRefused);
  EXPECT_EQ(r.cause, c.cause);
  EXPECT_EQ(r.width, c.width);
  EXPECT_EQ(r.height, c.height);
  EXPECT_EQ(r.chromaFormat, c.chromaFormat);
  EXPECT_FALSE(r.Describe().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, HdvRefusalTest,
    ::testing::Values(
        RefusalCase{
            "chroma422",
            "-f lavfi -i testsrc2=size=720x576:rate=25:duration=1 -pix_fmt yuv422p -c:v mpeg2video -q:v 4",
            Report::kChromaFormat, 720, 576, 2},
        RefusalCase{"mpeg1", "-f lavfi -i testsrc2=size=352x288:rate=25:duration=1 -c:v mpeg1video -q:v 4",
                    Report::kMpeg1, 352, 288, 1},
        RefusalCase{"wide2048",
                    "-f lavfi -i testsrc2=size=2048x1080:rate=25:duration=1 -c:v mpeg2video -q:v 8",
                    Report::kPictureSize, 2048, 1080, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A program with two video streams: only the first is decoded (all its
// pictures, at its size), and the second is reported once with its PID.
TEST(HdvReportTest, OnlyTheFirstOfTwoVideoStreamsIsDecoded) {
  const std::string ts = fixtures::Ffmpeg("report-two-videos.ts",
                                          "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -f lavfi -i "
                                          "testsrc2=size=352x288:rate=25:duration=1 "
                                          "-map 0:v -map 1:v -c:v mpeg2video -q:v 4 -g 6 -bf 2 -f mpegts");
  ASSERT_FALSE(ts.empty());
  const int pictures = PicturesIn(ts);
  const Seen seen = PushThroughProducer(fixtures::ReadBytes(ts));
  EXPECT_EQ(seen.shown, pictures - 1);
  EXPECT_EQ(seen.format.width, 320u);
  EXPECT_EQ(seen.format.height, 240u);
  ASSERT_EQ(seen.reports.size(), 1u);
  EXPECT_EQ(seen.reports[0].event, Report::kStreamIgnored);
  EXPECT_EQ(seen.reports[0].cause, Report::kSecondVideoStream);
  EXPECT_EQ(seen.reports[0].pid, 0x101);
}

// Where the packets of the fixture's video (PID 0x100) start.
std::vector<std::size_t> VideoPackets(const std::vector<std::uint8_t>& ts) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i + 188 <= ts.size(); i += 188)
    if ((((ts[i + 1] & 0x1F) << 8) | ts[i + 2]) == 0x100) at.push_back(i);
  return at;
}

void LosePackets(std::vector<std::uint8_t>& ts, std::size_t at, std::size_t packets) {
  ts.erase(ts.begin() + static_cast<std::ptrdiff_t>(at),
           ts.begin() + static_cast<std::ptrdiff_t>(at + packets * 188));
}

// Lost transport packets and damaged pictures in the shared HDV fixture:
// every picture is shown or counted as dropped, and damage that a picture
// survives is filled in and reported.
TEST(HdvReportTest, EveryPictureIsShownOrReported) {
  const std::string ts = fixtures::HdvStream();
  ASSERT_FALSE(ts.empty());
  std::vector<std::uint8_t> bytes = fixtures::ReadBytes(ts);
  const int pictures = PicturesIn(ts);
  const std::vector<std::size_t> videoPackets = VideoPackets(bytes);
  ASSERT_GT(videoPackets.size(), 3000u);
  // Blank out the middle of one payload (slice data, far from any header):
  // its slice ends there, short of its macroblocks. Then lose two packets
  // further on.
  const std::size_t damaged = videoPackets[400];
  for (std::size_t i = 60; i < 160; ++i) bytes[damaged + i] = 0;
  LosePackets(bytes, videoPackets[2000], 2);

  const Seen seen = PushThroughProducer(bytes);
  EXPECT_GT(seen.dropped, 0u);
  EXPECT_EQ(seen.shown + static_cast<int>(seen.dropped), pictures - 1);
  EXPECT_GE(seen.concealed, 1u);
  EXPECT_GE(seen.Count(Report::kPicturesDropped, Report::kSourceGap), 1);
  EXPECT_GE(seen.Count(Report::kPicturesConcealed, Report::kDamagedData), 1);
  std::uint32_t dropped = 0;
  for (const Report& r : seen.reports)
    if (r.event == Report::kPicturesDropped) dropped += r.count;
  EXPECT_EQ(dropped, seen.dropped);
}

// The I picture of the second group is too large for its level: it is
// dropped as too large, and the P pictures after it, which wait for the next
// group, are lost for want of their reference, not as too large.
TEST(HdvReportTest, PicturesWaitingForTheNextGroupAreLostForWantOfAReference) {
  const std::string ts = fixtures::Ffmpeg("report-large-second-group.ts",
                                          "-f lavfi -i testsrc2=size=1440x1080:rate=25 -vf "
                                          "\"noise=alls=40:allf=t:enable='eq(n,6)'\" -frames:v 18 "
                                          "-c:v mpeg2video -q:v 1 -g 6 -bf 0 -f mpegts");
  ASSERT_FALSE(ts.empty());
  ASSERT_EQ(PicturesIn(ts), 18);
  const Seen seen = PushThroughProducer(fixtures::ReadBytes(ts));
  // One run: the picture too large, then the pictures that lean on it.
  ASSERT_EQ(seen.reports.size(), 1u);
  const Report& r = seen.reports[0];
  EXPECT_EQ(r.event, Report::kPicturesDropped);
  EXPECT_EQ(r.cause, Report::kPictureTooLarge);
  EXPECT_EQ(r.count, 6u);
  EXPECT_EQ(r.countByCause[Report::kPictureTooLarge], 1u);
  EXPECT_EQ(r.countByCause[Report::kMissingReference], 5u);
  EXPECT_EQ(r.Describe(),
            u"6 pictures dropped: a picture is larger than its stream's level allows (1), a picture "
            u"they are predicted from was lost (5).");
  EXPECT_EQ(seen.shown + static_cast<int>(seen.dropped), 18 - 1);
}

// Two transport packets lost in the middle of a group: the picture they
// belonged to, the pictures predicted from it up to the next group and that
// group's leading B pictures are one run of losses, and the crew hears of it
// once, with its count and why each picture went.
TEST(HdvReportTest, OneLossIsOneReportWithItsCountAndCauses) {
  const std::string ts = fixtures::HdvStream();
  ASSERT_FALSE(ts.empty());
  std::vector<std::uint8_t> bytes = fixtures::ReadBytes(ts);
  const int pictures = PicturesIn(ts);
  const std::vector<std::size_t> videoPackets = VideoPackets(bytes);
  ASSERT_GT(videoPackets.size(), 3000u);
  LosePackets(bytes, videoPackets[2000], 2);

  const Seen seen = PushThroughProducer(bytes);
  ASSERT_EQ(seen.reports.size(), 1u);
  const Report& r = seen.reports[0];
  EXPECT_EQ(r.event, Report::kPicturesDropped);
  EXPECT_EQ(r.cause, Report::kSourceGap);
  EXPECT_GE(r.countByCause[Report::kSourceGap], 1u);
  EXPECT_GE(r.countByCause[Report::kMissingReference], 1u);
  EXPECT_EQ(r.countByCause[Report::kSourceGap] + r.countByCause[Report::kMissingReference], r.count);
  EXPECT_EQ(r.count, seen.dropped);
  EXPECT_EQ(r.droppedTotal, seen.dropped);
  EXPECT_EQ(seen.shown + static_cast<int>(seen.dropped), pictures - 1);
  EXPECT_EQ(r.Describe(),
            yulcore::ToUTF16(std::to_string(r.count) + " pictures dropped: transport packets were lost (" +
                             std::to_string(r.countByCause[Report::kSourceGap]) +
                             "), a picture they are predicted from was lost (" +
                             std::to_string(r.countByCause[Report::kMissingReference]) + ")."));
}

// A splice: audio and video both jump in their continuity counters just
// before an I picture that no group of pictures introduces. Decoding resumes
// at that picture instead of waiting for the next group.
TEST(HdvReportTest, ASpliceResumesAtTheNextIPicture) {
  const std::string ts = fixtures::HdvStream();
  ASSERT_FALSE(ts.empty());
  std::vector<std::uint8_t> bytes = fixtures::ReadBytes(ts);
  const int pictures = PicturesIn(ts);
  // The video packets that start a payload with a sequence header: take the
  // second, make its sequence and group headers user data, and drop the
  // packets between the one before it and it.
  auto pidOf = [&](std::size_t at) { return ((bytes[at + 1] & 0x1F) << 8) | bytes[at + 2]; };
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at + 188 <= bytes.size(); at += 188) {
    if (pidOf(at) != 0x100 || !(bytes[at + 1] & 0x40)) continue;
    for (std::size_t i = at + 4; i + 4 < at + 188; ++i)
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB3) {
        starts.push_back(at);
        break;
      }
  }
  ASSERT_GE(starts.size(), 3u);
  const std::size_t splice = starts[1];
  for (std::size_t i = splice + 4; i + 4 < splice + 188; ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 &&
        (bytes[i + 3] == 0xB3 || bytes[i + 3] == 0xB8))
      bytes[i + 3] = 0xB2;
  // Drop four video and the audio packets among the eight before it.
  std::size_t first = splice;
  int video = 0;
  while (first >= 188 && video < 4) {
    first -= 188;
    if (pidOf(first) == 0x100) ++video;
  }
  std::vector<std::uint8_t> spliced(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(first));
  for (std::size_t at = first; at < splice; at += 188)
    if (pidOf(at) != 0x100 && pidOf(at) != 0x101)
      spliced.insert(spliced.end(), bytes.begin() + at, bytes.begin() + at + 188);
  spliced.insert(spliced.end(), bytes.begin() + static_cast<std::ptrdiff_t>(splice), bytes.end());

  const Seen seen = PushThroughProducer(spliced);
  // The picture cut short, and the B pictures after the I picture that
  // would be predicted from before the splice; not a whole group.
  EXPECT_GE(seen.dropped, 1u);
  EXPECT_LE(seen.dropped, 4u);
  EXPECT_GE(seen.shown, pictures - 1 - 4);
}

}  // namespace
}  // namespace qd::ctrl
