#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HdvTestSupport.h"
#include "StreamsTestSupport.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "capture/streams/HDVAudioStream.h"
#include "capture/streams/HDVDevice.h"
#include "capture/streams/HDVPictureDriver.h"
#include "capture/streams/HDVVideoStream.h"
#include "mediafiles/mpeg/AudioFrameHeader.h"
#include "mediafiles/mpeg/TransportSplitter.h"
#include "mediafiles/testkit/BitWriter.h"
#include "mediafiles/testkit/FieldStreams.h"
#include "yulmediatypes/TickTime.h"

namespace qd::ctrl {
namespace {

using namespace streamstest;

constexpr std::uint32_t kWidth = 1440;
constexpr std::uint32_t kHeight = 1080;
constexpr std::size_t kPictureBytes = kWidth * kHeight * 3 / 2;

// A pool buffer as the HDV producer makes it: one PES payload, stamped.
BufferManager::Buffer* PesBuffer(const Pes& pes) {
  auto* buffer = new BufferManager::Buffer(static_cast<std::uint32_t>(pes.payload.size()));
  buffer->Use();
  std::memcpy(buffer->Data(), pes.payload.data(), pes.payload.size());
  buffer->dataSize = static_cast<std::uint32_t>(pes.payload.size());
  buffer->time = pes.pts * kTicksPer90k;
  return buffer;
}

// The HDV producer on a test device. It is declared after the destinations
// and the judges its stream threads call, so that it stops (and lets go of
// them) first, also when a test ends early.
struct HdvRig {
  HdvRig() : device(new TestDevice(3600 * kTicksPer90k)), producer(new HDVDevice(device)) {}
  ~HdvRig() {
    producer->Stop();
    producer->Release();
    device->Release();
  }
  HdvRig(const HdvRig&) = delete;
  HdvRig& operator=(const HdvRig&) = delete;
  TestDevice* device;
  HDVDevice* producer;
};

// Judges presented pictures against ffmpeg's decode of the HDV fixture:
// which frame each one is (by its time) and how far each plane is off.
class PictureJudge {
 public:
  PictureJudge(const std::vector<std::uint8_t>& reference, std::int64_t firstPts)
      : reference_(reference), firstPts_(firstPts) {}

  void operator()(const VideoSample& sample) {
    const std::int64_t pts = sample.time / kTicksPer90k;
    ASSERT_EQ((pts - firstPts_) % 3600, 0);
    const std::size_t index = static_cast<std::size_t>((pts - firstPts_) / 3600);
    shown.push_back(index);
    ASSERT_LE((index + 1) * kPictureBytes, reference_.size());
    const std::uint8_t* ref = reference_.data() + index * kPictureBytes;
    const bitmap_t& p = sample.picture;
    ASSERT_EQ(p.width, kWidth);
    ASSERT_EQ(p.height, kHeight);
    double squared[3] = {};
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      const std::uint8_t* row = p.planes[0] + static_cast<std::size_t>(y) * p.rowBytes[0];
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const double d = static_cast<double>(row[2 * x]) - ref[y * kWidth + x];
        squared[0] += d * d;
      }
      // 4:2:0 chroma repeats on both lines of its pair.
      const std::uint8_t* cb = ref + kWidth * kHeight + (y / 2) * (kWidth / 2);
      const std::uint8_t* cr = cb + kWidth * kHeight / 4;
      for (std::uint32_t q = 0; q < kWidth / 2; ++q) {
        const double du = static_cast<double>(row[4 * q + 1]) - cb[q];
        const double dv = static_cast<double>(row[4 * q + 3]) - cr[q];
        squared[1] += du * du;
        squared[2] += dv * dv;
      }
    }
    worst[0] = std::min(worst[0], PsnrOfSquaredError(squared[0], kWidth * kHeight));
    for (int c = 1; c <= 2; ++c)
      worst[c] = std::min(worst[c], PsnrOfSquaredError(squared[c], kWidth * kHeight / 2));
  }

  // Every delivered picture, once, in display order.
  void ExpectEveryPictureOf(const std::vector<Pes>& video) const {
    std::vector<std::size_t> delivered;
    for (const Pes& pes : video) delivered.push_back(static_cast<std::size_t>((pes.pts - firstPts_) / 3600));
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(shown, delivered);
    for (int p = 0; p < 3; ++p) EXPECT_GT(worst[p], 40.0) << "plane " << p;
  }

  std::vector<std::size_t> shown;
  double worst[3] = {99, 99, 99};

 private:
  const std::vector<std::uint8_t>& reference_;
  std::int64_t firstPts_;
};

// Our decode of the fixture's audio, within one step of 16 bits of ffmpeg's.
int WorstAudioStep(const std::vector<float>& ours, const std::vector<std::uint8_t>& reference) {
  int worst = 0;
  for (std::size_t i = 0; i < ours.size() && 2 * i + 1 < reference.size(); ++i) {
    std::int16_t ref;
    std::memcpy(&ref, reference.data() + 2 * i, 2);
    const long mine = std::lrint(std::clamp(ours[i] * 32768.0f, -32768.0f, 32767.0f));
    worst = std::max(worst, static_cast<int>(std::labs(mine - ref)));
  }
  return worst;
}

// Every picture of the HDV fixture, decoded on the stream thread from its
// PES buffers, shows ffmpeg's picture; they come in display order at 25
// frames a second without a gap.
TEST(HdvVideoStreamTest, PicturesMatchFfmpegInDisplayOrder) {
  const std::string ts = fixtures::HdvStream();
  const std::string raw = HdvReferencePictures();
  if (ts.empty() || raw.empty()) GTEST_SKIP() << "ffmpeg could not make the HDV fixture";
  const SplitStream split = SplitFile(ts);
  const std::vector<std::uint8_t> reference = fixtures::ReadBytes(raw);
  ASSERT_GE(split.video.size(), 20u);

  MonitorDestination monitor;
  PictureJudge judge(reference, split.video.front().pts);
  monitor.onPresent = [&](const VideoSample& sample) { judge(sample); };
  // Declared last, so that its thread ends before the monitor and the judge go.
  HDVVideoStream stream(true);
  stream.SetDecodeOptions(false, false, false, false);
  stream.AddDestination(&monitor);
  ASSERT_EQ(stream.Start(), 0);
  for (const Pes& pes : split.video) {
    BufferManager::Buffer* buffer = PesBuffer(pes);
    stream.Deliver(buffer);
    buffer->Unuse();
  }
  const int pictures = static_cast<int>(split.video.size());
  ASSERT_TRUE(
      WaitFor([&] { return monitor.begun.load() == pictures; }, [&] { return monitor.begun.load(); }));
  stream.Stop();
  stream.PresentUntil(kTime_Max, VideoStream::kPresentAll);

  // A picture is filled straight into the monitor's sample as its slices
  // are decoded, so even the newest reference is there to be shown.
  judge.ExpectEveryPictureOf(split.video);
  const bitmap_t format = monitor.Format();
  EXPECT_EQ(format.width, kWidth);
  EXPECT_EQ(format.height, kHeight);
  EXPECT_EQ(stream.FrameDuration(), 3600 * kTicksPer90k);
  EXPECT_EQ(monitor.fallingBehind.load(), 0);
  stream.RemoveDestination(&monitor);
}

// The transport stream pushed in device-sized buffers through the HDV
// producer: the monitor gets ffmpeg's pictures, the output ffmpeg's sound,
// and the running position follows the audio time stamps.
TEST(HdvDeviceProducerTest, TransportBuffersReachMonitorAndOutput) {
  const std::string ts = fixtures::HdvStream();
  const std::string raw = HdvReferencePictures();
  const std::string pcm = HdvReferenceAudio();
  if (ts.empty() || raw.empty() || pcm.empty()) GTEST_SKIP() << "ffmpeg could not make the HDV fixture";
  const SplitStream split = SplitFile(ts);
  const std::vector<std::uint8_t> reference = fixtures::ReadBytes(raw);
  const std::vector<std::uint8_t> referenceAudio = fixtures::ReadBytes(pcm);
  const std::vector<std::uint8_t> bytes = fixtures::ReadBytes(ts);

  MonitorDestination monitor;
  AudioSink audio;
  PictureJudge judge(reference, split.video.front().pts);
  monitor.onPresent = [&](const VideoSample& sample) { judge(sample); };
  HdvRig rig;
  TestDevice* device = rig.device;
  HDVDevice* producer = rig.producer;
  producer->Prepare();
  // The decoder starts at half size; the judge wants whole pictures.
  producer->Video().SetDecodeOptions(false, false, false, false);
  producer->Video().AddDestination(&monitor);
  producer->Audio().AddDestination(&audio);
  EXPECT_EQ(audio.Format().samplesAreFloat, 1u);
  ASSERT_EQ(producer->Video().Start(), 0);
  ASSERT_EQ(producer->Audio().Start(), 0);
  constexpr std::size_t kChunk = 188 * 32;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk)
    device->Push(bytes.data() + at, std::min(kChunk, bytes.size() - at));

  std::size_t audioBytes = 0;
  for (const Pes& pes : split.audio) audioBytes += pes.payload.size();
  const std::size_t expectedSamples = audioBytes / 1152 * 1152 * 2;
  const int pictures = static_cast<int>(split.video.size());
  ASSERT_TRUE(
      WaitFor([&] { return monitor.begun.load() == pictures; }, [&] { return monitor.begun.load(); }));
  ASSERT_TRUE(WaitFor([&] { return audio.SampleCount() >= expectedSamples; },
                      [&] { return static_cast<std::int64_t>(audio.SampleCount()); }));
  producer->Stop();
  producer->Video().PresentUntil(kTime_Max, VideoStream::kPresentAll);

  judge.ExpectEveryPictureOf(split.video);
  EXPECT_EQ(producer->Position(), split.audio.back().pts * kTicksPer90k);
  const std::vector<float> heard = audio.Samples();
  EXPECT_EQ(heard.size(), expectedSamples);
  EXPECT_LE(WorstAudioStep(heard, referenceAudio), 1);
  producer->Video().RemoveDestination(&monitor);
  producer->Audio().RemoveDestination(&audio);
}

struct HdvAnalysisCase {
  const char* name;
  std::string (*stream)();
  bool halfSize;
  std::uint32_t monitorCode;  // 0: the packed form of the stream's code
  std::uint32_t streamCode, analysisCode;
  std::uint32_t width, height;
  // ffmpeg's reference pictures: its pixel format, a filter that brings
  // them to our decode's size, and the chroma subsampling that gives.
  const char* referenceFormat;
  const char* referenceFilter;
  std::uint32_t chromaWidthDiv, chromaHeightDiv;
  // How far our decode may be from ffmpeg's: the half-size decode is not
  // ffmpeg's scaling filter.
  double minimumPsnr;
  int histogramStep;
};

void PrintTo(const HdvAnalysisCase& c, std::ostream* out) { *out << c.name; }

class HdvAnalysisTest : public ::testing::TestWithParam<HdvAnalysisCase> {};

// An HDV camera with the analysis watching it: whatever planar code the
// decoder announces, the analysis destination gets packed pictures of the
// stream's colour family that show ffmpeg's decode, and the analyzer's luma
// histogram of each is the histogram of ffmpeg's picture. The monitor
// beside it, which may ask for another format, gets its own from the same
// rows.
TEST_P(HdvAnalysisTest, AnalysisSeesTheDecodedPicture) {
  const HdvAnalysisCase& c = GetParam();
  const std::string ts = c.stream();
  const std::string raw = ReferencePictures(ts, std::string("streams-hdv-analysis-") + c.name + ".raw",
                                            c.referenceFormat, c.referenceFilter);
  const std::string rgb =
      c.monitorCode == 0 ? ""
                         : ReferencePictures(ts, std::string("streams-hdv-analysis-") + c.name + ".bgr0",
                                             "bgr0", "scale=in_color_matrix=bt709:in_range=tv:out_range=pc");
  if (ts.empty() || raw.empty() || (c.monitorCode != 0 && rgb.empty())) {
    GTEST_SKIP() << "ffmpeg could not make the HDV fixture";
  }
  const SplitStream split = SplitFile(ts);
  const std::vector<std::uint8_t> reference = fixtures::ReadBytes(raw);
  const std::vector<std::uint8_t> referenceRgb = fixtures::ReadBytes(rgb);
  const std::vector<std::uint8_t> bytes = fixtures::ReadBytes(ts);
  const std::size_t lumaBytes = static_cast<std::size_t>(c.width) * c.height;
  const std::size_t pictureBytes =
      lumaBytes + 2 * (c.width / c.chromaWidthDiv) * static_cast<std::size_t>(c.height / c.chromaHeightDiv);
  std::int64_t firstPts = split.video.front().pts;
  for (const Pes& pes : split.video) firstPts = std::min(firstPts, pes.pts);
  ASSERT_GE(reference.size(), split.video.size() * pictureBytes);

  auto* analyzer = new VideoStreamAnalyzer(nullptr);
  analyzer->AddAnalysisRequest(AnalyzeLumaHistogram);
  AnalysisWindow analysis;
  MonitorDestination monitor;
  monitor.AskFor(c.monitorCode);

  double worst[3] = {99, 99, 99}, worstRgb = 99, widestGap = 0;
  int widestStep = 0;
  std::size_t analysed = 0;
  auto indexOf = [&](const VideoSample& sample) {
    return static_cast<std::size_t>((sample.time / kTicksPer90k - firstPts) / 3600);
  };
  analysis.onPresent = [&](const VideoSample& sample) {
    const std::size_t index = indexOf(sample);
    ASSERT_LE((index + 1) * pictureBytes, reference.size());
    const bitmap_t& p = sample.picture;
    ASSERT_EQ(p.fourcc, c.analysisCode);
    ASSERT_EQ(p.width, c.width);
    ASSERT_EQ(p.height, c.height);
    const std::uint8_t* ref = reference.data() + index * pictureBytes;
    const PlaneError e = ComparePacked(p, ref, c.width, c.height, c.chromaWidthDiv, c.chromaHeightDiv);
    for (int plane = 0; plane < 3; ++plane) worst[plane] = std::min(worst[plane], e.Psnr(plane));
    // A reference frame queued before it ended carries no analysis.
    auto* frameAnalysis = static_cast<VideoAnalysis*>(sample.GetAnalysis());
    if (frameAnalysis == nullptr) return;
    std::uint64_t counts[256] = {};
    for (std::size_t i = 0; i < lumaBytes; ++i) ++counts[ref[i]];
    const std::array<std::uint8_t, 256> expected = HistogramImage(counts);
    widestGap = std::max(widestGap, HistogramGap(frameAnalysis->Data()->lumaHistogram, expected.data()));
    for (int l = 0; l < 256; ++l)
      widestStep = std::max(widestStep, std::abs(frameAnalysis->Data()->lumaHistogram[l] -
                                                 expected[static_cast<std::size_t>(l)]));
    ++analysed;
  };
  monitor.onPresent = [&](const VideoSample& sample) {
    if (c.monitorCode == 0) return;
    const std::size_t index = indexOf(sample);
    const bitmap_t& p = sample.picture;
    ASSERT_EQ(p.fourcc, c.monitorCode);
    ASSERT_LE((index + 1) * lumaBytes * 4, referenceRgb.size());
    const std::uint8_t* ref = referenceRgb.data() + index * lumaBytes * 4;
    double squared = 0;
    for (std::uint32_t y = 0; y < c.height; ++y) {
      const std::uint8_t* row = p.planes[0] + static_cast<std::size_t>(y) * p.rowBytes[0];
      for (std::uint32_t x = 0; x < c.width; ++x)
        for (int k = 0; k < 3; ++k) {
          const double d =
              static_cast<double>(row[4 * x + k]) - ref[(static_cast<std::size_t>(y) * c.width + x) * 4 + k];
          squared += d * d;
        }
    }
    worstRgb = std::min(worstRgb, PsnrOfSquaredError(squared, lumaBytes * 3));
  };

  struct AnalyzerRef {
    VideoStreamAnalyzer* p;
    ~AnalyzerRef() { p->Release(); }
  } analyzerRef{analyzer};
  HdvRig rig;
  TestDevice* device = rig.device;
  HDVDevice* producer = rig.producer;
  producer->Prepare();
  producer->Video().SetDecodeOptions(c.halfSize, false, false, false);
  producer->Video().SetAnalyzer(analyzer, true);
  // The analyzer measures the first destination's pictures.
  producer->Video().AddDestination(&analysis);
  producer->Video().AddDestination(&monitor);
  ASSERT_EQ(producer->Video().Start(), 0);
  constexpr std::size_t kChunk = 188 * 32;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk)
    device->Push(bytes.data() + at, std::min(kChunk, bytes.size() - at));
  const int pictures = static_cast<int>(split.video.size());
  ASSERT_TRUE(
      WaitFor([&] { return monitor.begun.load() == pictures; }, [&] { return monitor.begun.load(); }));
  producer->Stop();
  EXPECT_EQ(producer->Video().Format().fourcc, c.streamCode);
  producer->Video().PresentUntil(kTime_Max, VideoStream::kPresentAll);

  EXPECT_EQ(analysis.presented.load(), pictures);
  EXPECT_EQ(monitor.Presented(), static_cast<std::size_t>(pictures));
  EXPECT_GE(analysed + 1, static_cast<std::size_t>(pictures));
  for (int plane = 0; plane < 3; ++plane) EXPECT_GT(worst[plane], c.minimumPsnr) << "plane " << plane;
  EXPECT_LT(widestGap, 0.01);
  EXPECT_LE(widestStep, c.histogramStep);
  EXPECT_GT(worstRgb, 40.0);

  producer->Video().SetAnalyzer(nullptr, false);
  producer->Video().RemoveDestination(&analysis);
  producer->Video().RemoveDestination(&monitor);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, HdvAnalysisTest,
    ::testing::Values(HdvAnalysisCase{"rec709", fixtures::HdvStream, false, 0, fmt::QD50, fmt::U709, 1440,
                                      1080, "yuv420p", "", 2, 2, 40.0, 2},
                      HdvAnalysisCase{"unspecified", HdvUnspecifiedColourStream, false, 0, fmt::QD40,
                                      fmt::YUY2, 1440, 1080, "yuv420p", "", 2, 2, 40.0, 2},
                      HdvAnalysisCase{"halfsize", fixtures::HdvStream, true, 0, fmt::QD54, fmt::U709, 720,
                                      540, "yuv444p", "scale=720:540:flags=area", 1, 1, 40.0, 16},
                      HdvAnalysisCase{"rgbmonitor", fixtures::HdvStream, false, fmt::X8R8G8B8, fmt::QD50,
                                      fmt::U709, 1440, 1080, "yuv420p", "", 2, 2, 40.0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Records what the picture driver reports, in order.
class DriverLog : public qd::mpeg::DecoderListener {
 public:
  struct Event {
    char what;  // 'S' start, 'R' ready, 'I' sequence info
    int type;
    std::int64_t time;
  };
  void OnFrameStart(qd::mpeg::VideoFrame* f) override {
    events.push_back({'S', f->pictureCodingType, f->time});
  }
  void OnFrameReady(qd::mpeg::VideoFrame* f) override {
    events.push_back({'R', f->pictureCodingType, f->time});
  }
  void OnStreamReport(const VideoStreamReport& report) override { reports.push_back(report); }
  void OnSequenceInfo(int width, int height, int chroma, int duration, float aspect, int, int) override {
    events.push_back({'I', chroma, duration});
    lastWidth = width;
    lastHeight = height;
    lastAspect = aspect;
  }
  std::vector<Event> Of(char what) const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.what == what) out.push_back(e);
    return out;
  }
  std::vector<Event> events;
  std::vector<VideoStreamReport> reports;
  int lastWidth = 0, lastHeight = 0;
  float lastAspect = 0;
};

class HdvPictureDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ts = fixtures::HdvStream();
    if (ts.empty()) GTEST_SKIP() << "ffmpeg could not make the HDV fixture";
    split_ = SplitFile(ts);
    ASSERT_GE(split_.video.size(), 20u);
    driver_.Decoder().lumaShift = 1;  // half size keeps the test quick
    driver_.Decoder().cbShift = driver_.Decoder().crShift = 1;
  }
  void Feed(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to && i < split_.video.size(); ++i)
      driver_.Walk(split_.video[i].payload.data(), split_.video[i].payload.size(), split_.video[i].pts);
  }
  SplitStream split_;
  DriverLog log_;
  HDVPictureDriver driver_{&log_};
};

// I B B P order: a reference picture is shown when the next reference has
// been decoded, a B picture at once; every picture is shown once, in order.
TEST_F(HdvPictureDriverTest, ReferencesAreShownWhenTheNextOneIsDecoded) {
  Feed(0, split_.video.size());
  const auto ready = log_.Of('R');
  ASSERT_EQ(ready.size(), split_.video.size() - 1);
  for (std::size_t i = 1; i < ready.size(); ++i) EXPECT_EQ(ready[i].time - ready[i - 1].time, 3600) << i;
  ASSERT_EQ(log_.Of('I').size(), 1u);
  EXPECT_EQ(log_.lastWidth, 720);
  EXPECT_EQ(log_.lastHeight, 540);
  // Walk the log: after each start, the picture shown is the B itself or
  // the previous reference.
  std::int64_t previousReference = -1;
  for (std::size_t i = 0; i < log_.events.size(); ++i) {
    const auto& e = log_.events[i];
    if (e.what != 'S') continue;
    const bool shows = i + 1 < log_.events.size() && log_.events[i + 1].what == 'R';
    if (e.type == 3) {
      ASSERT_TRUE(shows);
      EXPECT_EQ(log_.events[i + 1].time, e.time);
    } else {
      EXPECT_EQ(shows, previousReference >= 0);
      if (shows) {
        EXPECT_EQ(log_.events[i + 1].time, previousReference);
      }
      previousReference = e.time;
    }
  }
}

// A group of pictures marked as a broken link (an edit before it): its B
// pictures that precede its I picture in display order would be predicted
// from the other side of the edit, so they are dropped and reported; every
// other picture is shown.
TEST_F(HdvPictureDriverTest, BPicturesAfterABrokenLinkAreDroppedWithAReport) {
  std::size_t second = 1;
  while (second < split_.video.size() && !split_.video[second].sequenceHeader) ++second;
  ASSERT_LT(second, split_.video.size());
  auto& payload = split_.video[second].payload;
  std::size_t gop = 0;
  while (gop + 8 < payload.size() &&
         !(payload[gop] == 0 && payload[gop + 1] == 0 && payload[gop + 2] == 1 && payload[gop + 3] == 0xB8))
    ++gop;
  ASSERT_LT(gop + 8, payload.size());
  ASSERT_EQ(payload[gop + 7] & 0x40, 0) << "the fixture's groups are open";
  payload[gop + 7] |= 0x20;  // broken_link
  // The B pictures between the I picture and the next P picture.
  int leading = 0;
  for (std::size_t i = second + 1; i < split_.video.size(); ++i) {
    const auto& p = split_.video[i].payload;
    std::size_t at = 0;
    while (at + 5 < p.size() && !(p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1 && p[at + 3] == 0)) ++at;
    if (at + 5 >= p.size() || ((p[at + 5] >> 3) & 7) != 3) break;
    ++leading;
  }
  ASSERT_GT(leading, 0);

  Feed(0, split_.video.size());
  EXPECT_EQ(log_.Of('R').size(), split_.video.size() - 1 - leading);
  // The run of lost pictures is one report with its count.
  ASSERT_EQ(log_.reports.size(), 1u);
  EXPECT_EQ(log_.reports[0].event, VideoStreamReport::kPicturesDropped);
  EXPECT_EQ(log_.reports[0].cause, VideoStreamReport::kMissingReference);
  EXPECT_EQ(log_.reports[0].count, static_cast<std::uint32_t>(leading));
  EXPECT_EQ(log_.reports[0].droppedTotal, static_cast<std::uint32_t>(leading));
  EXPECT_EQ(driver_.DroppedPictures(), static_cast<std::uint32_t>(leading));
}

// Losses one picture at a time make one report for the run, ended by the
// next picture shown: the gap's pictures and those lost after it for want of
// the references it took are one run, with the count of each cause. A run
// that goes on is told once it covers a second of pictures, and what is left
// of it when the stream stops.
TEST_F(HdvPictureDriverTest, RunsOfLossesAreOneReportEachWithTheirCount) {
  Feed(0, 4);
  ASSERT_TRUE(log_.reports.empty());
  for (int i = 0; i < 3; ++i) driver_.SourceGap(1, VideoStreamReport::kSourceGap);
  const std::size_t shownBefore = log_.Of('R').size();
  // Up to the next group's I picture, decoded but not yet shown: its leading
  // B pictures, lost too, come before it in display order.
  // (Decoding order I0 P3 B1 B2 | P6 B4 B5 P9 B7 B8 I12 B10 B11 P15.)
  Feed(4, 13);
  EXPECT_TRUE(log_.reports.empty()) << "the run is still going on";
  EXPECT_EQ(log_.Of('R').size(), shownBefore);
  Feed(13, 14);
  ASSERT_GT(log_.Of('R').size(), shownBefore) << "a picture was shown after the gap";
  ASSERT_EQ(log_.reports.size(), 1u);
  const VideoStreamReport& run = log_.reports[0];
  EXPECT_EQ(run.event, VideoStreamReport::kPicturesDropped);
  EXPECT_EQ(run.cause, VideoStreamReport::kSourceGap);
  EXPECT_EQ(run.countByCause[VideoStreamReport::kSourceGap], 3u);
  EXPECT_EQ(run.countByCause[VideoStreamReport::kMissingReference], 8u);
  EXPECT_EQ(run.count, 11u);
  EXPECT_EQ(run.droppedTotal, driver_.DroppedPictures());
  EXPECT_EQ(run.droppedTotal, run.count);

  log_.reports.clear();
  const std::uint32_t before = driver_.DroppedPictures();
  for (int i = 0; i < 30; ++i) driver_.SourceGap(1, VideoStreamReport::kSourceGap);
  ASSERT_EQ(log_.reports.size(), 1u);
  EXPECT_EQ(log_.reports[0].count, 25u) << "a second at 25 pictures a second";
  driver_.SendHeld();
  ASSERT_EQ(log_.reports.size(), 2u);
  EXPECT_EQ(log_.reports[1].count, 5u);
  EXPECT_EQ(log_.reports[1].droppedTotal, before + 30);
  EXPECT_EQ(driver_.DroppedPictures(), before + 30);
  driver_.SendHeld();
  EXPECT_EQ(log_.reports.size(), 2u);
}

// With P pictures skipped (and so B pictures too) only I pictures are
// decoded, each shown when the next one is done.
TEST_F(HdvPictureDriverTest, SkippingPLeavesOnlyIntraPictures) {
  driver_.skipP = driver_.skipB = true;
  Feed(0, split_.video.size());
  const auto started = log_.Of('S');
  const auto ready = log_.Of('R');
  ASSERT_GE(started.size(), 2u);
  for (const auto& e : started) EXPECT_EQ(e.type, 1);
  ASSERT_EQ(ready.size(), started.size() - 1);
  for (std::size_t i = 0; i < ready.size(); ++i) EXPECT_EQ(ready[i].time, started[i].time);
}

// A stream joined in the middle, or a driver reset by a change of size,
// shows nothing until the next sequence header.
TEST_F(HdvPictureDriverTest, NothingIsDecodedBeforeASequenceHeader) {
  std::size_t nextHeader = 1;
  while (nextHeader < split_.video.size() && !split_.video[nextHeader].sequenceHeader) ++nextHeader;
  ASSERT_LT(nextHeader, split_.video.size());
  Feed(1, nextHeader);
  EXPECT_TRUE(log_.events.empty());
  EXPECT_FALSE(driver_.DecodingStarted());
  Feed(nextHeader, nextHeader + 1);
  EXPECT_EQ(log_.Of('S').size(), 1u);

  driver_.Reset();
  log_.events.clear();
  std::size_t after = nextHeader + 1;
  while (after < split_.video.size() && !split_.video[after].sequenceHeader) ++after;
  Feed(nextHeader + 1, after);
  EXPECT_TRUE(log_.events.empty());
  if (after < split_.video.size()) {
    Feed(after, after + 1);
    EXPECT_EQ(log_.Of('I').size(), 1u);  // the format is announced again
    EXPECT_EQ(log_.Of('S').size(), 1u);
  }
}

// Keeps a copy of every picture the driver shows (4:2:0 at full size).
class PictureCopies : public qd::mpeg::DecoderListener {
 public:
  struct Picture {
    std::int64_t time;
    std::uint32_t width, height;
    std::vector<std::uint8_t> yuv;  // Y, Cb, Cr planes without padding
  };
  void OnFrameReady(qd::mpeg::VideoFrame* f) override {
    const bitmap_t& b = f->bitmap;
    Picture p{f->time, b.width, b.height, {}};
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t w = c ? b.width / 2 : b.width, h = c ? b.height / 2 : b.height;
      for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = b.planes[c] + static_cast<std::size_t>(y) * b.rowBytes[c];
        p.yuv.insert(p.yuv.end(), row, row + w);
      }
    }
    pictures.push_back(std::move(p));
  }
  std::vector<Picture> pictures;
};

// Two recordings joined end to end, the picture size changing at the join
// and the second starting again at time stamps the first has used: every
// picture after the change has the new size and ffmpeg's pixels. A pool frame
// of the old size must never be decoded into, nor read as a reference, at the
// new size.
TEST(HdvPictureDriverRulesTest, PictureSizeChangeWithRepeatedTimeStamps) {
  struct Case {
    const char* name;
    const char* first;   // ffmpeg options of the 352x288 part (I and P pictures)
    const char* second;  // and of the 176x128 part, at 25 frames a second
  };
  // "restart": both parts start at the same time stamp, the second with B
  // pictures, so its I picture finds a held frame of the old size. "slower":
  // the second part runs at half the rate and starts half a frame earlier,
  // so its first P picture finds one and predicts from a frame of the new
  // size.
  const Case cases[] = {
      {"restart", "rate=25:duration=0.24 -c:v mpeg2video -q:v 2 -g 6 -bf 0",
       "rate=25:duration=0.48 -c:v mpeg2video -q:v 2 -g 6 -bf 2"},
      {"slower", "rate=50:duration=0.12 -c:v mpeg2video -q:v 2 -g 6 -bf 0 -output_ts_offset 0.06",
       "rate=25:duration=0.48 -c:v mpeg2video -q:v 2 -g 6 -bf 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("streams-size-") + c.name;
    const std::string large = fixtures::Ffmpeg(
        name + "-352.ts", std::string("-f lavfi -i testsrc2=size=352x288:") + c.first + " -f mpegts");
    const std::string small = fixtures::Ffmpeg(
        name + "-176.ts", std::string("-f lavfi -i testsrc2=size=176x128:") + c.second + " -f mpegts");
    const std::string raw = ReferencePictures(small, name + "-176.raw", "yuv420p");
    if (large.empty() || small.empty() || raw.empty()) GTEST_SKIP() << "ffmpeg could not make the fixtures";
    const std::vector<std::uint8_t> reference = fixtures::ReadBytes(raw);
    const SplitStream first = SplitFile(large);
    const SplitStream second = SplitFile(small);
    ASSERT_FALSE(second.video.empty());
    std::int64_t firstPts = second.video.front().pts;
    for (const Pes& pes : second.video) firstPts = std::min(firstPts, pes.pts);

    PictureCopies copies;
    HDVPictureDriver driver(&copies);
    driver.Decoder().lumaShift = 0;
    driver.Decoder().cbShift = driver.Decoder().crShift = 0;
    for (const SplitStream* part : {&first, &second})
      for (const Pes& pes : part->video) driver.Walk(pes.payload.data(), pes.payload.size(), pes.pts);

    constexpr std::size_t kSmallBytes = 176 * 128 * 3 / 2;
    std::size_t after = 0;
    for (const PictureCopies::Picture& p : copies.pictures) {
      if (after == 0 && p.width == 352 && p.height == 288) continue;
      ASSERT_EQ(p.width, 176u);
      ASSERT_EQ(p.height, 128u);
      ++after;
      const std::size_t index = static_cast<std::size_t>((p.time - firstPts) / 3600);
      ASSERT_LE((index + 1) * kSmallBytes, reference.size());
      EXPECT_GE(kelvra::testkit::Psnr(p.yuv.data(), reference.data() + index * kSmallBytes, kSmallBytes),
                50.0)
          << "picture " << index;
    }
    // All but the last reference, still held for the next picture.
    EXPECT_EQ(after, second.video.size() - 1);
  }
}

// Program streams the transport-stream harness found faults with (its option
// byte in front), replayed through the driver as the harness does.
class RegressionReplay : public qd::mpeg::TransportSplitter {
 public:
  explicit RegressionReplay(HDVPictureDriver& driver) : driver_(driver) { ProgramStreamMode = true; }
  static std::vector<std::uint8_t> Input(const char* name) {
    const char* source = std::getenv("KELVRA_SOURCE_DIR");
    std::vector<std::uint8_t> bytes =
        fixtures::ReadBytes(std::string(source ? source : ".") +
                            "/kelvra/capture/streams/fuzz/TransportStreamFuzz/regressions/" + name);
    if (!bytes.empty()) bytes.erase(bytes.begin());  // the harness's option byte
    return bytes;
  }

 protected:
  int OnVideoPacket(StreamEntry&, const qd::mpeg::PESPacket& packet) override {
    std::uint64_t pts = 0;
    qd::mpeg::ReadPesTimestamp(packet, &pts);
    driver_.Walk(packet.payload, packet.payloadSize, static_cast<std::int64_t>(pts));
    return 0;
  }

 private:
  HDVPictureDriver& driver_;
};

// Every frame the driver shows, with the size announced before it.
class ShownLog : public DriverLog {
 public:
  void OnSequenceInfo(int width, int height, int chroma, int duration, float aspect, int a, int b) override {
    DriverLog::OnSequenceInfo(width, height, chroma, duration, aspect, a, b);
    announcedWidth = width;
    announcedHeight = height;
  }
  void OnFrameReady(qd::mpeg::VideoFrame* f) override {
    DriverLog::OnFrameReady(f);
    if (static_cast<int>(f->bitmap.width) != announcedWidth ||
        static_cast<int>(f->bitmap.height) != announcedHeight)
      ++wrongSize;
  }
  int announcedWidth = 0, announcedHeight = 0;
  int wrongSize = 0;
};

// An I picture, then a B picture of the same closed group that predicts
// forward, from an older picture the stream never had: the B picture is lost
// for want of its reference, never predicted from itself (an overlapping
// copy within one frame) and shown.
TEST(HdvPictureDriverRulesTest, ForwardPredictedBPictureWithoutOlderReferenceIsLost) {
  const std::vector<std::uint8_t> input = RegressionReplay::Input("b-picture-own-reference.mpg");
  ASSERT_FALSE(input.empty());
  for (int shift = 0; shift < 2; ++shift) {
    SCOPED_TRACE(shift);
    ShownLog log;
    HDVPictureDriver driver(&log);
    driver.Decoder().lumaShift = driver.Decoder().cbShift = driver.Decoder().crShift = shift;
    RegressionReplay replay(driver);
    replay.Parse(input.data(), input.size());
    const auto started = log.Of('S');
    ASSERT_GE(started.size(), 2u);
    EXPECT_EQ(started[1].type, 3);
    for (const auto& e : log.Of('R')) EXPECT_NE(e.type, 3) << "a B picture was shown";
  }
}

// A sequence header of another size in the payload of a picture already
// begun: that picture is dropped and counted, and nothing of the old size is
// shown after the new size was announced.
TEST(HdvPictureDriverRulesTest, PictureCutShortByASizeChangeIsDropped) {
  const std::vector<std::uint8_t> input = RegressionReplay::Input("size-change-mid-picture.mpg");
  ASSERT_FALSE(input.empty());
  ShownLog log;
  HDVPictureDriver driver(&log);
  driver.Decoder().lumaShift = driver.Decoder().cbShift = driver.Decoder().crShift = 0;
  RegressionReplay replay(driver);
  replay.Parse(input.data(), input.size());
  EXPECT_GE(log.Of('I').size(), 2u);
  EXPECT_EQ(log.wrongSize, 0);
  EXPECT_GE(driver.DroppedPictures(), 1u);
}

// A transport stream of field pictures (I, P and B, with 16x8 prediction and
// the second field of each I frame predicted from the first) through the
// driver at full and half size: each frame is both of its fields, and matches
// ffmpeg's decode of the same stream at its time stamp (averaged 2x2 for half
// size).
TEST(HdvPictureDriverRulesTest, FieldPicturesPairIntoFramesThatMatchFfmpeg) {
  const std::string source = fixtures::Ffmpeg("streams-field-source.m2v",
                                              "-f lavfi -i testsrc2=size=720x288:rate=25 -frames:v 10 -q:v 3 "
                                              "-g 9 -bf 2 -c:v mpeg2video -f mpeg2video");
  ASSERT_FALSE(source.empty());
  fieldstreams::Options options;
  options.halves = true;
  const std::string es = fieldstreams::SharedStream(
      "streams-field", fieldstreams::Rewrite(fixtures::ReadBytes(source), options));
  ASSERT_FALSE(es.empty());
  const std::string name = es.substr(0, es.size() - 4);
  const std::string base = name.substr(name.rfind('/') + 1);
  const std::string ts = fixtures::Ffmpeg(base + ".ts", "-fflags +genpts -i " + es + " -c copy -f mpegts");
  const std::string raw = ReferencePictures(ts, base + ".raw", "yuv420p");
  ASSERT_FALSE(raw.empty());
  const std::vector<std::uint8_t> reference = fixtures::ReadBytes(raw);
  const SplitStream split = SplitFile(ts);
  ASSERT_FALSE(split.video.empty());
  std::int64_t firstPts = split.video.front().pts;
  for (const Pes& pes : split.video) firstPts = std::min(firstPts, pes.pts);

  constexpr std::size_t kBytes = 720 * 576 * 3 / 2;
  const std::size_t frames = reference.size() / kBytes;
  ASSERT_EQ(frames, 10u);
  // At half size against ffmpeg's frames averaged 2x2, plane by plane.
  std::vector<std::uint8_t> halved;
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* plane = reference.data() + f * kBytes;
    for (int c = 0; c < 3; ++c) {
      const int w = c ? 360 : 720, h = c ? 288 : 576;
      for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 2) {
          const std::uint8_t* s = plane + y * w + x;
          halved.push_back(static_cast<std::uint8_t>((s[0] + s[1] + s[w] + s[w + 1] + 2) >> 2));
        }
      plane += w * h;
    }
  }
  for (const int shift : {0, 1}) {
    SCOPED_TRACE(shift);
    PictureCopies copies;
    HDVPictureDriver driver(&copies);
    driver.Decoder().lumaShift = driver.Decoder().cbShift = driver.Decoder().crShift = shift;
    for (const Pes& pes : split.video) driver.Walk(pes.payload.data(), pes.payload.size(), pes.pts);
    const std::size_t bytes = kBytes >> (2 * shift);
    const std::vector<std::uint8_t>& judge = shift ? halved : reference;
    // One frame for each payload (both fields), all but the last reference,
    // still held for the next picture.
    ASSERT_EQ(copies.pictures.size(), split.video.size() - 1);
    for (const PictureCopies::Picture& p : copies.pictures) {
      ASSERT_EQ(p.width, 720u >> shift);
      ASSERT_EQ(p.height, 576u >> shift);
      const std::size_t index = static_cast<std::size_t>((p.time - firstPts) / 3600);
      ASSERT_LT(index, frames);
      EXPECT_GE(kelvra::testkit::Psnr(p.yuv.data(), judge.data() + index * bytes, bytes), shift ? 38.0 : 50.0)
          << "frame " << index;
    }
    EXPECT_EQ(driver.DroppedPictures(), 0u);
    EXPECT_EQ(driver.ConcealedPictures(), 0u);
  }
}

// The display aspect follows aspect_ratio_information.
TEST(HdvPictureDriverRulesTest, Aspect) {
  EXPECT_FLOAT_EQ(HDVPictureDriver::AspectValue(1), 1.0f);
  EXPECT_FLOAT_EQ(HDVPictureDriver::AspectValue(3), 1.7777778f);
  EXPECT_FLOAT_EQ(HDVPictureDriver::AspectValue(4), 2.21f);
}

// Half size makes the decoder give 4:4:4 pictures of half the size; the
// field flag keeps 4:2:0; the options read back as set.
TEST(HdvVideoStreamOptionsTest, HalfSizeAndFieldFlagChooseTheOutput) {
  const std::string ts = fixtures::HdvStream();
  if (ts.empty()) GTEST_SKIP() << "ffmpeg could not make the HDV fixture";
  const SplitStream split = SplitFile(ts);
  struct Case {
    bool half, field;
    std::uint32_t width, height, fourcc;
  };
  const Case cases[] = {
      {true, false, 720, 540, qd::bitmap::FourCC("QD54")},
      {false, true, 720, 540, qd::bitmap::FourCC("QD50")},
      {false, false, 1440, 1080, qd::bitmap::FourCC("QD50")},
  };
  for (const Case& c : cases) {
    HDVVideoStream stream(true);
    MonitorDestination monitor;
    stream.AddDestination(&monitor);
    stream.SetDecodeOptions(c.half, c.field, false, true);
    const auto options = stream.GetDecodeOptions();
    EXPECT_EQ(options.lumaShift, c.half || c.field);
    EXPECT_EQ(options.chromaShift, c.field);
    EXPECT_TRUE(options.skipB);  // skipping P skips B too
    for (std::size_t i = 0; i < 14; ++i)
      stream.Decode(split.video[i].payload.data(), split.video[i].payload.size(), split.video[i].pts);
    const bitmap_t format = stream.Format();
    EXPECT_EQ(format.width, c.width);
    EXPECT_EQ(format.height, c.height);
    EXPECT_EQ(format.fourcc, c.fourcc);
    // Two I pictures: the first is shown once the second is decoded.
    EXPECT_EQ(monitor.ended.load(), 1);
    stream.PresentUntil(kTime_Max, VideoStream::kPresentAll);
    ASSERT_EQ(monitor.Presented(), 2u);
    EXPECT_EQ(monitor.times[1] - monitor.times[0], 12 * 3600 * kTicksPer90k);
    stream.RemoveDestination(&monitor);
  }
}

// A stream that falls more than 42 buffers behind stops decoding B
// pictures and tells its destinations once; a stream held at a present time
// never does; setting the decode options again starts B pictures again.
TEST(HdvVideoStreamOptionsTest, FallingBehindSkipsBPictures) {
  const std::string ts = fixtures::HdvStream();
  if (ts.empty()) GTEST_SKIP() << "ffmpeg could not make the HDV fixture";
  const SplitStream split = SplitFile(ts);
  struct Case {
    bool presentTime;
    std::int32_t waiting;
    bool skipping;
  };
  const Case cases[] = {{false, 42, false}, {false, 43, true}, {true, 100, false}};
  for (const Case& c : cases) {
    HDVVideoStream stream(true);
    MonitorDestination monitor;
    stream.AddDestination(&monitor);
    if (c.presentTime) stream.SetPresentTime(0);
    for (int i = 0; i < 2; ++i) {
      BufferManager::Buffer* buffer = PesBuffer(split.video[static_cast<std::size_t>(i)]);
      stream.Process(buffer, c.waiting);
      buffer->Unuse();
    }
    EXPECT_EQ(stream.GetDecodeOptions().skipB, c.skipping) << c.waiting;
    EXPECT_EQ(monitor.fallingBehind.load(), c.skipping ? 1 : 0) << c.waiting;
    stream.SetDecodeOptions(true, true, false, false);
    BufferManager::Buffer* buffer = PesBuffer(split.video[2]);
    stream.Process(buffer, 0);
    buffer->Unuse();
    EXPECT_FALSE(stream.GetDecodeOptions().skipB);
    stream.RemoveDestination(&monitor);
  }
}

// MPEG audio frames made by ffmpeg, split at their headers.
std::vector<std::vector<std::uint8_t>> Mp2Frames(const std::string& name, const std::string& source) {
  std::vector<std::vector<std::uint8_t>> frames;
  const std::string path = fixtures::Ffmpeg(name, source + " -ac 2 -c:a mp2 -b:a 256k -f mp2");
  if (path.empty()) return frames;
  const std::vector<std::uint8_t> data = fixtures::ReadBytes(path);
  std::size_t at = 0;
  while (at + 4 <= data.size()) {
    qd::mpeg::AudioFrameHeader h;
    if (qd::mpeg::ParseAudioFrameHeader(data.data() + at, &h) != 0) break;
    frames.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                        data.begin() + static_cast<std::ptrdiff_t>(std::min(at + h.frameBytes, data.size())));
    at += static_cast<std::size_t>(h.frameBytes);
  }
  return frames;
}

// How the audio stream cuts PES payloads into frames: every complete frame
// of a payload is decoded, a frame cut by a payload's end is finished from
// the next one, and damage is passed over up to the next sync word.
TEST(HdvAudioStreamTest, EveryFrameOfAPayloadIsDecodedAndDamageIsPassedOver) {
  const auto frames = Mp2Frames("streams-tone.mp2", "-f lavfi -i sine=frequency=500:sample_rate=48000:d=1");
  if (frames.empty()) GTEST_SKIP() << "ffmpeg could not make the MPEG audio fixture";
  ASSERT_GE(frames.size(), 6u);
  ASSERT_EQ(frames[0].size(), 768u);
  const std::vector<std::uint8_t> garbage = {0x00, 0x12, 0xFF, 0x00, 0x47, 0x00,
                                             0x00, 0x01, 0xFF, 0x1F, 0x33};
  auto join = [](std::initializer_list<const std::vector<std::uint8_t>*> parts) {
    std::vector<std::uint8_t> out;
    for (const auto* p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> payloads;
    std::uint64_t decoded;
    std::size_t skipped;
  };
  const std::vector<std::uint8_t> firstHalf(frames[2].begin(), frames[2].begin() + 300);
  const std::vector<std::uint8_t> secondHalf(frames[2].begin() + 300, frames[2].end());
  const Case cases[] = {
      {"one frame", {frames[0]}, 1, 0},
      {"two frames in one payload", {join({&frames[0], &frames[1]})}, 2, 0},
      {"three frames in one payload", {join({&frames[0], &frames[1], &frames[2]})}, 3, 0},
      {"garbage before the sync word", {join({&garbage, &frames[0], &frames[1]})}, 2, garbage.size()},
      {"garbage between frames", {join({&frames[0], &garbage, &frames[1]})}, 2, garbage.size()},
      {"frame across two payloads", {join({&frames[1], &firstHalf}), secondHalf}, 2, 0},
  };
  for (const Case& c : cases) {
    HDVAudioStream stream;
    AudioSink sink;
    stream.AddDestination(&sink);
    std::int64_t time = 90000 * kTicksPer90k;
    for (const auto& payload : c.payloads) {
      stream.Decode(payload.data(), payload.size(), time);
      time += 3000 * kTicksPer90k;
    }
    EXPECT_EQ(stream.DecodedFrames(), c.decoded) << c.name;
    EXPECT_EQ(stream.SkippedBytes(), c.skipped) << c.name;
    EXPECT_EQ(stream.FailedFrames(), 0u) << c.name;
    EXPECT_EQ(sink.SampleCount(), c.decoded * 1152 * 2) << c.name;
    const qd::audio::AudioFormat format = sink.Format();
    EXPECT_EQ(format.channels, 2u);
    EXPECT_EQ(format.rate, 48000u);
    EXPECT_EQ(format.samplesAreFloat, 1u);
    stream.RemoveDestination(&sink);
  }
}

// Frames after the first of a payload are stamped one frame later each.
class TimeRecorder : public AudioStreamAnalysis {
 public:
  void AnalyzeAndPost(const qd::audio::AudioFormat&, const float*, std::uint32_t,
                      std::int64_t time) override {
    times.push_back(time);
  }
  std::vector<std::int64_t> times;
};

TEST(HdvAudioStreamTest, FramesOfOnePayloadFollowEachOtherInTime) {
  const auto frames = Mp2Frames("streams-tone.mp2", "-f lavfi -i sine=frequency=500:sample_rate=48000:d=1");
  if (frames.empty()) GTEST_SKIP() << "ffmpeg could not make the MPEG audio fixture";
  std::vector<std::uint8_t> payload;
  for (int i = 0; i < 3; ++i) payload.insert(payload.end(), frames[i].begin(), frames[i].end());
  HDVAudioStream stream;
  TimeRecorder recorder;
  stream.SetAnalyzer(&recorder);
  AudioSink sink;
  stream.AddDestination(&sink);
  stream.Decode(payload.data(), payload.size(), 90000 * kTicksPer90k);
  const std::int64_t second = yulmediatypes::kTicksPerSecond;
  ASSERT_EQ(recorder.times.size(), 3u);
  EXPECT_EQ(recorder.times[0], second);
  EXPECT_EQ(recorder.times[1], second + 1152 * second / 48000);
  EXPECT_EQ(recorder.times[2], second + 2 * 1152 * second / 48000);
  stream.SetAnalyzer(nullptr);
  stream.RemoveDestination(&sink);
}

// Layer I mono frames whose first subbands carry the largest sample at the
// largest scale factor: decoded, they reach past full scale.
std::vector<std::uint8_t> LoudLayerOneFrames(int count) {
  std::vector<std::uint8_t> out;
  for (int f = 0; f < count; ++f) {
    BitWriter w;
    w.Put(0xFFFF0000u | (12u << 12) | (1u << 10) | (3u << 6), 32);  // 48 kHz, 384 kbit/s, mono
    for (int sb = 0; sb < 32; ++sb) w.Put(sb < 4 ? 14 : 0, 4);      // 15-bit samples
    for (int sb = 0; sb < 4; ++sb) w.Put(0, 6);                     // scale factor 2.0
    for (int s = 0; s < 12; ++s)
      for (int sb = 0; sb < 4; ++sb) w.Put(s % 2 ? 1 : 32766, 15);
    std::vector<std::uint8_t> frame = w.Bytes();
    frame.resize(384, 0);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(HdvAudioStreamTest, SamplesNeverLeaveFullScale) {
  const std::vector<std::uint8_t> frames = LoudLayerOneFrames(4);
  HDVAudioStream stream;
  AudioSink sink;
  stream.AddDestination(&sink);
  stream.Decode(frames.data(), frames.size(), 0);
  EXPECT_EQ(stream.DecodedFrames(), 4u);
  const std::vector<float> samples = sink.Samples();
  ASSERT_EQ(samples.size(), 4u * 384 * 2);
  float peak = 0;
  std::size_t atFullScale = 0;
  for (float s : samples) {
    peak = std::max(peak, std::fabs(s));
    atFullScale += std::fabs(s) == 1.0f;
  }
  EXPECT_LE(peak, 1.0f);
  EXPECT_GT(atFullScale, 0u);  // the overshoot was there, and was clamped
  stream.RemoveDestination(&sink);
}

// The audio of the HDV fixture decodes like ffmpeg's, within one step of
// 16 bits, with no frame left out.
TEST(HdvAudioStreamTest, TransportStreamAudioMatchesFfmpeg) {
  const std::string ts = fixtures::HdvStream();
  const std::string pcm = HdvReferenceAudio();
  if (ts.empty() || pcm.empty()) GTEST_SKIP() << "ffmpeg could not make the HDV fixture";
  const SplitStream split = SplitFile(ts);
  const std::vector<std::uint8_t> reference = fixtures::ReadBytes(pcm);
  AudioSink sink;
  HDVAudioStream stream;  // its thread ends before the sink goes
  stream.AddDestination(&sink);
  ASSERT_EQ(stream.Start(), 0);
  for (const Pes& pes : split.audio) {
    BufferManager::Buffer* buffer = PesBuffer(pes);
    stream.Deliver(buffer);
    buffer->Unuse();
  }
  std::size_t inPayloads = 0;
  for (const Pes& pes : split.audio) inPayloads += pes.payload.size();
  const std::size_t expected = inPayloads / 1152 * 1152 * 2;  // 384 kbit/s at 48 kHz
  ASSERT_TRUE(WaitFor([&] { return sink.SampleCount() >= expected; },
                      [&] { return static_cast<std::int64_t>(sink.SampleCount()); }));
  stream.Stop();
  const std::vector<float> ours = sink.Samples();
  ASSERT_EQ(ours.size(), expected);
  ASSERT_LE(ours.size() * 2, reference.size());
  EXPECT_LE(WorstAudioStep(ours, reference), 1);
  stream.RemoveDestination(&sink);
}

}  // namespace
}  // namespace qd::ctrl
