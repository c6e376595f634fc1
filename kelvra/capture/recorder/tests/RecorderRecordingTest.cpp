// Whole recordings: a device pushes the frames of DV and HDV streams made by
// ffmpeg through the recorder's intake, with pre-roll, start and stop, and
// the real writers lay them down. ffprobe judges the files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/recorder/tests/RecorderTestSupport.h"
#include "mediafiles/testkit/TsWriterSupport.h"
#include "mediafiles/testkit/WriterTestSupport.h"

namespace recordertest {
namespace {

constexpr std::int64_t kNtscTicks = 8475667200;
constexpr std::size_t kPacket = 188;
// HDV devices deliver the stream in runs of whole packets.
constexpr std::size_t kPacketsPerBuffer = 32;

enum class Source { kPal, kNtsc, kHdv };

struct RecordingCase {
  const char* name;
  Source source;
  std::int32_t format;
  std::string container;      // ffprobe's format name
  std::u16string fileFormat;  // the writer's container name
  std::string extension;
  std::string audioCodec;
};

// The frames (DV) or packet runs (HDV) a device would deliver, with the
// position of each, and what the recording must come to.
struct Feed {
  std::vector<std::vector<std::uint8_t>> buffers;
  std::vector<std::int64_t> positions;
  std::string path;                  // the source file, for comparisons
  std::vector<std::uint8_t> stream;  // HDV: the whole source stream
  int pictures = 0;                  // pictures the file must hold
  double rate = 25.0;
  std::int64_t startTimecode = 0;  // ticks of the source's first time code (DV)
};

Feed MakeFeed(Source source) {
  Feed feed;
  if (source == Source::kHdv) {
    // HDV 1080i: 1440x1080 at 25 frames per second in closed groups of 12.
    feed.stream = tstest::MakeStream({"recorder_hdv", "1440x1080", "25", 1.2, ""});
    const std::vector<std::uint8_t>& ts = feed.stream;
    const std::size_t packets = ts.size() / kPacket;
    for (std::size_t at = 0; at < packets; at += kPacketsPerBuffer) {
      const std::size_t n = std::min(kPacketsPerBuffer, packets - at);
      feed.buffers.emplace_back(ts.begin() + static_cast<std::ptrdiff_t>(at * kPacket),
                                ts.begin() + static_cast<std::ptrdiff_t>((at + n) * kPacket));
      feed.positions.push_back(static_cast<std::int64_t>(feed.buffers.size()) * (kPalTicks / 16));
    }
    // The writer keeps whole groups of pictures: from the first group's
    // start to the end, the last group having arrived whole.
    const std::vector<std::size_t> groups = tstest::GopStarts(ts);
    if (groups.size() >= 2) feed.pictures = tstest::CountPictures(ts, groups.front(), tstest::Packets(ts));
    return feed;
  }
  const bool ntsc = source == Source::kNtsc;
  const writertest::DvFixture dv = writertest::MakeDvFixture(
      {ntsc ? "recorder_ntsc" : "recorder_pal", ntsc, 2.0, true, ntsc ? "01:00:00;00" : "10:20:30:00", ""});
  feed.path = dv.path;
  feed.buffers = dv.frames;
  const std::int64_t ticks = ntsc ? kNtscTicks : kPalTicks;
  for (std::size_t i = 0; i < feed.buffers.size(); ++i)
    feed.positions.push_back(static_cast<std::int64_t>(i) * ticks);
  feed.pictures = static_cast<int>(feed.buffers.size());
  feed.rate = ntsc ? 30000.0 / 1001.0 : 25.0;
  // 01:00:00;00 drop-frame is frame 107892; 10:20:30:00 at 25 is 930750.
  feed.startTimecode = ntsc ? 107892 * kNtscTicks : 930750 * kPalTicks;
  return feed;
}

// The feed `times` times over, its positions running on.
Feed Repeated(const Feed& feed, int times) {
  Feed repeated = feed;
  const std::int64_t span = feed.positions.back() + (feed.positions.back() - feed.positions.front()) /
                                                        static_cast<std::int64_t>(feed.positions.size() - 1);
  for (int t = 1; t < times; ++t) {
    repeated.buffers.insert(repeated.buffers.end(), feed.buffers.begin(), feed.buffers.end());
    for (const std::int64_t position : feed.positions) repeated.positions.push_back(position + t * span);
  }
  repeated.pictures = feed.pictures * times;
  return repeated;
}

// A recorder whose writers write to a disk that holds `limit` bytes per file.
class FullDiskRecorder : public Recorder {
 public:
  FullDiskRecorder(qd::ctrl::CallBackDelayer* delayer, std::int64_t limit)
      : Recorder(delayer), limit_(limit) {}

 protected:
  ~FullDiskRecorder() override = default;
  qd::mediaio::Writer* MakeWriter(std::uint32_t streamKind, std::int32_t format) override {
    qd::mediaio::Writer* writer = Recorder::MakeWriter(streamKind, format);
    const std::int64_t limit = limit_;
    if (writer != nullptr) {
      writer->SetFileOpener([limit](const char16_t* path, std::uint32_t mode) -> qd::os::File* {
        return new tstest::FullDiskFile(path, mode, limit);
      });
    }
    return writer;
  }

 private:
  std::int64_t limit_;
};

// A recorder with the real writers, on a device of the source's kind (and,
// given a limit, on a disk that fills up).
class RealRig {
 public:
  explicit RealRig(Source source, std::int64_t diskLimit = -1) {
    const bool hdv = source == Source::kHdv;
    pool = new BufferManager();
    pool->ReserveRegions(2, 4);
    device = new TestDevice(
        hdv ? 5 : 2, hdv ? 5 : 2,
        source == Source::kNtsc ? yulmediatypes::FrameRate(30000, 1001) : yulmediatypes::FrameRate(25, 1));
    pool->AttachClient(device, 1.0f);
    recorder = diskLimit < 0 ? new Recorder(&delayer) : new FullDiskRecorder(&delayer, diskLimit);
    pool->AttachClient(recorder, 1.0f);
    recorder->AddListener(&events);
    recorder->AttachSource(device);
    const std::string folder = TestFolder();
    recorder->SetFolder(std::u16string(folder.begin(), folder.end()));
  }
  ~RealRig() {
    recorder->RemoveListener(&events);
    recorder->Release();
    device->Release();
    pool->Release();
    delayer.DiscardPending();
  }

  void Push(const Feed& feed, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
      device->Feed(feed.buffers[i].data(), feed.buffers[i].size(), feed.positions[i]);
  }

  // Records the whole feed: the first `preRoll` buffers arrive before the
  // start, the last one carries a stop after the queued frames.
  // With `xmp`, the packet is handed to the writer once the recording runs.
  bool Record(const Feed& feed, std::int32_t format, std::size_t preRoll, const std::string& xmp = "",
              std::uint32_t quickTimeFlags = 0) {
    recorder->ArmPreRoll();
    Push(feed, 0, preRoll);
    // What the worker is to take: the pre-roll, then every buffer but the
    // last, which carries the stop.
    const std::uint32_t taken = recorder->BuffersTaken() + recorder->PreRollBuffers() +
                                static_cast<std::uint32_t>(feed.buffers.size() - 1 - preRoll);
    recorder->StartRecord(format, quickTimeFlags);
    if (!xmp.empty()) {
      if (!WaitFor([&] { return recorder->GetWriteState() == Recorder::kRecording; })) return false;
      recorder->SetWriterXMP(xmp);
    }
    Push(feed, preRoll, feed.buffers.size() - 1);
    if (!WaitFor([&] { return recorder->BuffersTaken() == taken; })) return false;
    recorder->Stop(false);
    Push(feed, feed.buffers.size() - 1, feed.buffers.size());
    return WaitFor([&] {
      DrainUi();
      return recorder->GetWriteState() == Recorder::kIdle && events.startedNames.size() == 1 &&
             finished.size() == 1;
    });
  }

  // Keeps what the finished report carries.
  struct Finished : EventLog {
    void OnFileFinished(Recorder* r, const std::u16string& name, std::int32_t value, std::int64_t duration,
                        std::int64_t start, std::int64_t end, bool split) override {
      EventLog::OnFileFinished(r, name, value, duration, start, end, split);
      reports.push_back({duration, start, end});
    }
    void OnFileStarted(Recorder* r, std::uint32_t queued, const std::u16string& name, std::int64_t time,
                       const infos_t& infos) override {
      EventLog::OnFileStarted(r, queued, name, time, infos);
      started.push_back(infos);
    }
    struct Report {
      std::int64_t duration, start, end;
    };
    std::vector<Report> reports;
    std::vector<infos_t> started;
  };

  qd::ctrl::CallBackDelayer delayer;
  Finished events;
  std::vector<Finished::Report>& finished = events.reports;
  BufferManager* pool;
  TestDevice* device;
  Recorder* recorder;
};

// The events without the queued-frame counts, which depend on how far the
// worker lags behind the device.
std::vector<std::string> WithoutQueued(std::vector<std::string> events) {
  for (std::string& e : events) {
    const std::size_t at = e.find(" queued=");
    if (at != std::string::npos)
      e.erase(at, e.find(' ', at + 1) == std::string::npos ? std::string::npos : e.find(' ', at + 1) - at);
  }
  return events;
}

void PrintTo(const RecordingCase& c, std::ostream* out) { *out << c.name; }

class RecordingTest : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(RecordingTest, FilesLandAndReadBack) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const RecordingCase& c = GetParam();
  const Feed feed = MakeFeed(c.source);
  ASSERT_GT(feed.buffers.size(), 10u) << "fixture";
  ASSERT_GT(feed.pictures, 0) << "fixture";

  RealRig rig(c.source);
  const std::u16string name(c.name, c.name + std::char_traits<char>::length(c.name));
  rig.recorder->SetFormat(name + u"_{ImageWidth}x{ImageHeight}{counter}");
  const std::string meta =
      std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!-- ") + c.name + " --></x:xmpmeta>";
  const std::string xmp =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>" + meta + "<?xpacket end=\"w\"?>";
  ASSERT_TRUE(rig.Record(feed, c.format, feed.buffers.size() / 3, xmp));

  // The listeners heard of one file, named from the pattern and the stream.
  const std::vector<std::string> events = rig.events.events;
  ASSERT_EQ(rig.events.startedNames.size(), 1u);
  const std::string path = Narrow(rig.events.startedNames[0]);
  const std::string expectedName = std::string(c.name) + "_" +
                                   (c.source == Source::kHdv    ? "1440x1080"
                                    : c.source == Source::kNtsc ? "720x480"
                                                                : "720x576") +
                                   "." + c.extension;
  EXPECT_EQ(BaseName(rig.events.startedNames[0]), expectedName);
  EXPECT_EQ(rig.events.started[0].containerName, c.fileFormat);
  ASSERT_EQ(rig.finished.size(), 1u);
  for (const std::string& e : events) EXPECT_EQ(e.rfind("message", 0), std::string::npos) << e;
  EXPECT_FALSE(rig.events.timecodes.empty());

  const std::string video = writertest::FfprobeJson(path, "-count_frames -select_streams v:0");
  EXPECT_EQ(c.container, writertest::JsonValue(video, "format_name"));
  EXPECT_EQ(c.source == Source::kHdv ? "mpeg2video" : "dvvideo", writertest::JsonValue(video, "codec_name"));
  const int frames = std::atoi(writertest::JsonValue(video, "nb_read_frames").c_str());
  const double seconds = std::atof(writertest::JsonValue(video, "duration").c_str());
  EXPECT_EQ(frames, feed.pictures);
  if (c.source == Source::kHdv) {
    EXPECT_NEAR(seconds, frames / feed.rate, 0.05);
    EXPECT_EQ(rig.finished[0].duration, feed.pictures * kPalTicks);
    // The packets of those groups, unchanged, after the file's own tables.
    const std::vector<std::size_t> groups = tstest::GopStarts(feed.stream);
    const std::vector<std::uint8_t> file = writertest::ReadBytes(path);
    const std::vector<std::uint8_t> kept =
        tstest::Slice(feed.stream, groups.front(), tstest::Packets(feed.stream));
    ASSERT_EQ(file.size(), tstest::kHeader + kept.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), file.begin() + tstest::kHeader));
    EXPECT_EQ(tstest::DecodeErrors(path), "");
  } else {
    EXPECT_NEAR(seconds, frames / feed.rate, 0.002);
    const std::int64_t ticks = c.source == Source::kNtsc ? kNtscTicks : kPalTicks;
    EXPECT_EQ(rig.finished[0].duration, feed.pictures * ticks);
    EXPECT_EQ(rig.finished[0].start, feed.startTimecode);
    EXPECT_EQ(rig.finished[0].end, feed.startTimecode + (feed.pictures - 1) * ticks);
    // Every picture as the camera sent it.
    EXPECT_EQ(writertest::FrameHashes(path, "v:0"), writertest::FrameHashes(feed.path, "v:0"));
    // The metadata handed over while recording went into the file.
    const std::vector<std::uint8_t> bytes = writertest::ReadBytes(path);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), meta.begin(), meta.end()), bytes.end()) << "XMP packet";
  }

  const std::string audio = writertest::FfprobeJson(path, "-select_streams a:0");
  EXPECT_EQ(c.audioCodec, writertest::JsonValue(audio, "codec_name"));
  EXPECT_EQ("48000", writertest::JsonValue(audio, "sample_rate"));
  EXPECT_EQ("2", writertest::JsonValue(audio, "channels"));
  std::remove(path.c_str());
}

const RecordingCase kCases[] = {
    {"PalAviType1", Source::kPal, Recorder::kFormatAVIType1, "avi", u"AVI T1", "avi", "pcm_s16le"},
    {"PalAviType2", Source::kPal, Recorder::kFormatAVIType2, "avi", u"AVI T2", "avi", "pcm_s16le"},
    {"PalQuickTime", Source::kPal, Recorder::kFormatQuickTime, "mov,mp4,m4a,3gp,3g2,mj2", u"QT Apple", "mov",
     "pcm_s16le"},
    {"PalQuickTimeAvid", Source::kPal, Recorder::kFormatQuickTimeAvid, "mov,mp4,m4a,3gp,3g2,mj2", u"QT Avid",
     "mov", "pcm_s16le"},
    {"NtscAviType1", Source::kNtsc, Recorder::kFormatAVIType1, "avi", u"AVI T1", "avi", "pcm_s16le"},
    {"NtscAviType2", Source::kNtsc, Recorder::kFormatAVIType2, "avi", u"AVI T2", "avi", "pcm_s16le"},
    {"NtscQuickTime", Source::kNtsc, Recorder::kFormatQuickTime, "mov,mp4,m4a,3gp,3g2,mj2", u"QT Apple",
     "mov", "pcm_s16le"},
    {"NtscQuickTimeAvid", Source::kNtsc, Recorder::kFormatQuickTimeAvid, "mov,mp4,m4a,3gp,3g2,mj2",
     u"QT Avid", "mov", "pcm_s16le"},
    {"HdvTransportStream", Source::kHdv, Recorder::kFormatTransportStream, "mpegts", u"M2T", "m2t", "mp2"},
};

// The QuickTime flags of a start reach the movie: both flips turn the
// picture half way round.
TEST(RecordingQuickTimeTest, FlagsFlipThePicture) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const Feed feed = MakeFeed(Source::kPal);
  ASSERT_GT(feed.buffers.size(), 10u);
  for (const std::uint32_t flags : {0u, 3u}) {
    RealRig rig(Source::kPal);
    rig.recorder->SetFormat(flags == 0 ? u"upright{counter}" : u"flipped{counter}");
    ASSERT_TRUE(rig.Record(feed, Recorder::kFormatQuickTime, 2, "", flags));
    const std::string path = Narrow(rig.events.startedNames[0]);
    const std::string rotation = writertest::Capture(
        "ffprobe -v error -select_streams v:0 -show_entries stream_side_data=rotation -of csv=p=0 " +
        writertest::Quote(path));
    if (flags == 0) {
      EXPECT_EQ(rotation.find("180"), std::string::npos) << rotation;
    } else {
      EXPECT_NE(rotation.find("180"), std::string::npos) << rotation;
    }
    std::remove(path.c_str());
  }
}

// A disk that fills up during the recording: the user hears of it, the file
// is finished with what reached the disk, and the recorder goes on until it
// is stopped.
TEST(RecordingDiskFullTest, TransportStreamKeepsTheGroupsThatReachedTheDisk) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const Feed feed = MakeFeed(Source::kHdv);
  const std::vector<std::size_t> groups = tstest::GopStarts(feed.stream);
  ASSERT_GE(groups.size(), 3u);
  // The disk fills up in the middle of the second group.
  const std::int64_t limit = tstest::kHeader + static_cast<std::int64_t>(groups[1] - groups[0] + 40) *
                                                   static_cast<std::int64_t>(kPacket);
  RealRig rig(Source::kHdv, limit);
  rig.recorder->SetFormat(u"full{counter}");
  ASSERT_TRUE(rig.Record(feed, Recorder::kFormatTransportStream, 4));

  ASSERT_EQ(rig.events.startedNames.size(), 1u);
  const std::string name = BaseName(rig.events.startedNames[0]);
  const int frames = tstest::CountPictures(feed.stream, groups[0], groups[1]);
  EXPECT_EQ(
      WithoutQueued(rig.events.events),
      (std::vector<std::string>{"started " + name, "message 80004005 MPEG file writing failed", "interrupted",
                                "finished " + name + " frames=" + std::to_string(frames)}));
  const std::string path = Narrow(rig.events.startedNames[0]);
  EXPECT_EQ(tstest::ProbeStream(path, "v"), "mpeg2video," + std::to_string(frames));
  EXPECT_EQ(tstest::DecodeErrors(path), "");
  std::remove(path.c_str());
}

// The first write that fails ends a DV recording: one message, one report
// that the recording was interrupted, and a file finished with the frames
// that reached the disk whole, which its finished report counts. The frames
// that follow are refused without a word until the stop.
TEST(RecordingDiskFullTest, DvStopsAtTheFirstFailedWrite) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg/ffprobe missing";
  // Three times round the tape: more than the writer stages before it writes.
  const Feed feed = Repeated(MakeFeed(Source::kPal), 3);
  ASSERT_GT(feed.buffers.size(), 20u);
  struct Case {
    std::int32_t format;
    const char* message;
  };
  for (const Case& c : {Case{Recorder::kFormatAVIType2, "Failed at writeVideo()"},
                        Case{Recorder::kFormatAVIType1, "Failed at writeVideo()"},
                        Case{Recorder::kFormatQuickTime, "QTEncoder: Failed to write DV sample to disk"}}) {
    SCOPED_TRACE(c.format);
    RealRig rig(Source::kPal, 2 * 1024 * 1024);
    rig.recorder->SetFormat(u"fulldv{counter}");
    ASSERT_TRUE(rig.Record(feed, c.format, 5));

    ASSERT_EQ(rig.events.startedNames.size(), 1u);
    const std::string path = Narrow(rig.events.startedNames[0]);
    const std::string name = BaseName(rig.events.startedNames[0]);
    const std::string probe = writertest::Capture(
        "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of "
        "csv=p=0 " +
        writertest::Quote(path));
    const int inFile = std::atoi(probe.c_str());
    EXPECT_GT(inFile, 5) << "the frames before the disk filled up";
    EXPECT_LT(inFile, static_cast<int>(feed.buffers.size()));
    EXPECT_EQ(
        WithoutQueued(rig.events.events),
        (std::vector<std::string>{"started " + name, std::string("message 80004005 ") + c.message,
                                  "interrupted", "finished " + name + " frames=" + std::to_string(inFile)}));
    std::remove(path.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RecordingTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace recordertest
