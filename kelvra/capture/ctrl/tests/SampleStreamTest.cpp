/*
 * Drives the video, audio and base sample streams through small recording destinations and
 * analysers. A typical video test sets a format, adds destinations, decodes frames into their
 * queues and then presents by time, telling the shown frames apart by the byte value that fills
 * each picture. The audio test delivers blocks directly and reads back the floats, positions and
 * times that its sink and analyser kept. The last test runs a real stream thread and coordinates
 * with it through atomics and the buffer's use count.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "capture/audio/testkit/TestAudioDevice.h"
#include "capture/ctrl/AudioStream.h"
#include "capture/ctrl/testkit/StreamTestSupport.h"

namespace qd::ctrl {
namespace {

using namespace testing;

TEST(VideoStreamTest, BandsHold131072BytesWithinLimits) {
  struct Case {
    std::uint32_t width, height, bytesPerPixel, fourcc;
    std::uint32_t rows;
  };
  // Rows are 131072 divided by the stride, rounded down: 720 x 2 = 1440 bytes gives 91, and 1920 x
  // 4 = 7680 gives 17. A stride of 9008 would give 14, which is raised to 16; the 10-row picture
  // cuts its 91 to 10.
  const Case cases[] = {
      {720, 480, 2, FourCC("YUY2"), 91},
      {1920, 1080, 4, 21, 17},
      {4500, 1080, 2, FourCC("YUY2"), 16},  // stride 9008: never below 16
      {720, 10, 2, FourCC("YUY2"), 10},     // never above the height
  };
  for (const Case& c : cases) {
    VideoStream stream;
    bitmap_t f;
    f.width = c.width;
    f.height = c.height;
    f.fourcc = c.fourcc;
    f.bytesPerPixel = static_cast<std::uint16_t>(c.bytesPerPixel);
    f.SetStride(16);
    stream.SetFormat(f, false);
    EXPECT_EQ(stream.BandRows(), c.rows) << c.width;
  }
}

// Two bytes a pixel, all the same value, so that one byte read from a shown picture tells which
// frame it is.
std::vector<std::uint8_t> Frame(std::uint8_t value, std::uint32_t width = 64, std::uint32_t height = 40) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 2, value);
}

// Frames are decoded into every destination's own picture and wait, ordered
// by time, until presented; a destination whose provider has no sample
// misses the frame without stopping the others.
TEST(VideoStreamTest, FramesQueueByTimeAndPresentWhenDue) {
  TestVideoStream stream(64, 40);
  RecordingDestination a, b, starved;
  EmptyProvider none;
  starved.provider_ = &none;
  stream.AddDestination(&a);
  stream.AddDestination(&starved);
  stream.AddDestination(&b);
  for (auto [time, value] : {std::pair{200, 2}, {100, 1}, {300, 3}, {200, 4}}) {
    const auto frame = Frame(static_cast<std::uint8_t>(value));
    stream.Decode(frame.data(), time, 100);
  }
  EXPECT_EQ(a.formats, 1);
  EXPECT_EQ(starved.begun, 0);
  // Queues are counted in the order in which destinations were added: 0 is a and 1 is starved.
  EXPECT_EQ(stream.QueuedCount(0), 4u);
  EXPECT_EQ(stream.QueuedCount(1), 0u);

  stream.PresentUntil(99, VideoStream::kPresentDue);
  EXPECT_TRUE(a.shown.empty());
  // Takes the frames at 100 and 200 and leaves the one at 300, which stays queued until
  // kPresentAll shows it despite a time of 0.
  stream.PresentUntil(250, VideoStream::kPresentDue);
  // Equal times keep their arrival order.
  ASSERT_EQ(a.shown.size(), 3u);
  EXPECT_EQ(a.shown[0].value, 1);
  EXPECT_EQ(a.shown[1].value, 2);
  EXPECT_EQ(a.shown[2].value, 4);
  EXPECT_EQ(b.shown.size(), 3u);
  EXPECT_TRUE(starved.shown.empty());

  // The last presented frame is handed again on request.
  stream.RefreshLast();
  EXPECT_EQ(a.shown.back().value, 4);
  EXPECT_EQ(a.shown.size(), 4u);
  stream.PresentUntil(0, VideoStream::kPresentAll);
  EXPECT_EQ(a.shown.back().value, 3);
  EXPECT_TRUE(stream.IsQueueEmpty());
}

TEST(VideoStreamTest, SameFormatKeepsQueuedFramesAndANewOneDropsThem) {
  TestVideoStream stream(64, 40);
  RecordingDestination a;
  stream.AddDestination(&a);
  const auto frame = Frame(9);
  stream.Decode(frame.data(), 0, 100);
  // The same format again without the flag is no change: the frame stays queued and the
  // destination isn't told.
  stream.SetFormat(YuyFormat(64, 40), false);
  EXPECT_EQ(stream.QueuedCount(0), 1u);
  EXPECT_EQ(a.formats, 1);
  stream.SetFormat(YuyFormat(32, 40), false);
  EXPECT_EQ(stream.QueuedCount(0), 0u);
  EXPECT_EQ(a.formats, 2);
  // The flag forces the announcement even for an unchanged format.
  stream.SetFormat(YuyFormat(32, 40), true);
  EXPECT_EQ(a.formats, 3);
}

TEST(VideoStreamTest, PresentTimeModeShowsOnlyTheFrameCoveringIt) {
  TestVideoStream stream(64, 40);
  RecordingDestination a;
  stream.AddDestination(&a);
  for (int i = 0; i < 3; ++i) {
    const auto frame = Frame(static_cast<std::uint8_t>(10 + i));
    stream.Decode(frame.data(), i * 100, 100);
  }
  // The frames cover 0 to 100, 100 to 200 and 200 to 300, so 150 picks the second, with value 10 +
  // 1 = 11. The other two leave the queue without being shown.
  stream.SetPresentTime(150);
  stream.PresentUntil(0, VideoStream::kPresentAtPresentTime);
  ASSERT_EQ(a.shown.size(), 1u);
  EXPECT_EQ(a.shown[0].value, 11);
  EXPECT_TRUE(stream.IsQueueEmpty());
}

TEST(VideoStreamTest, FieldDisplayDoublesOneField) {
  // Mode 0 shows all rows, 1 repeats the odd rows over the even ones and 2 the even rows over the
  // odd ones.
  for (std::int32_t mode : {0, 1, 2}) {
    TestVideoStream stream(8, 4);
    RecordingDestination a;
    stream.AddDestination(&a);
    stream.SetFieldDisplay(mode);
    std::vector<std::uint8_t> frame(8 * 4 * 2);
    // Each 16-byte row is filled with its own number, so the first byte of a shown row tells which
    // source row it came from.
    for (int y = 0; y < 4; ++y) std::fill_n(frame.begin() + y * 16, 16, static_cast<std::uint8_t>(y));
    stream.Decode(frame.data(), 0, 100);
    std::vector<std::uint8_t> rows;
    // Has no provider and is added after the decode, so it has no picture of its own. It keeps the
    // first byte of each row it is handed; the comparison with four values also requires exactly
    // one Present call.
    struct Grab : VideoStreamDestination {
      std::vector<std::uint8_t>* rows;
      VideoSampleProvider* GetSampleProvider() override { return nullptr; }
      void FormatChanged(const bitmap_t&) override {}
      void BeginFrame(bitmap_t&) override {}
      void EndFrame(VideoSample*) override {}
      void Present(VideoSample* s) override {
        for (int y = 0; y < 4; ++y) rows->push_back(s->picture.planes[0][y * s->picture.rowBytes[0]]);
      }
    } grab;
    grab.rows = &rows;
    stream.AddDestination(&grab);
    stream.PresentUntil(0, VideoStream::kPresentAll);
    stream.RefreshLast();
    const std::vector<std::uint8_t> expected[] = {{0, 1, 2, 3}, {1, 1, 3, 3}, {0, 0, 2, 2}};
    EXPECT_EQ(rows, expected[mode]) << mode;
  }
}

struct Analysis : qd::RefCounted {
  // The count starts at 1, so EndFrame hands over an object that already carries a reference. The
  // time records which frame it came from.
  explicit Analysis(std::int64_t t) : RefCounted(1), time(t) {}
  std::int64_t time;
};

// Runs over the first destination's picture band by band; what it finds
// travels with the frame and reaches the renderers when the frame is shown.
struct RowCountingAnalysis : VideoStreamAnalysis {
  std::uint32_t rows = 0, frames = 0;
  std::vector<std::int64_t> rendered;
  void BeginFrame(const bitmap_t&) override { ++frames; }
  void AnalyzeRows(std::uint32_t, std::uint32_t n) override { rows += n; }
  qd::RefCounted* EndFrame(std::int64_t time) override { return new Analysis(time); }
  void NotifyRenderers(qd::RefCounted* analysis, std::int64_t, std::int64_t, bool) override {
    // The cast holds because EndFrame above creates nothing but Analysis objects.
    rendered.push_back(static_cast<Analysis*>(analysis)->time);
  }
};

TEST(VideoStreamTest, AnalysisTravelsWithTheFrameToTheRenderers) {
  TestVideoStream stream(64, 40);
  RecordingDestination a, b;
  RowCountingAnalysis analysis;
  stream.AddDestination(&a);
  stream.AddDestination(&b);
  stream.SetAnalyzer(&analysis, true);
  for (int t : {100, 200}) {
    const auto frame = Frame(1);
    stream.Decode(frame.data(), t, 100);
  }
  EXPECT_EQ(analysis.frames, 2u);
  // Two frames of 40 rows: the bands add up to the whole height, and the second destination's
  // picture isn't analysed as well.
  EXPECT_EQ(analysis.rows, 80u);
  stream.PresentUntil(1000, VideoStream::kPresentDue);
  // Once per pass, for the first frame shown.
  EXPECT_EQ(analysis.rendered, (std::vector<std::int64_t>{100}));
  // analysis is declared after stream and so is destroyed first; detaching it keeps the stream
  // from holding a dangling pointer.
  stream.SetAnalyzer(nullptr, false);
}

// Analysis pictures are made fresh in the packed format of the frame's
// colour family, and the provider's filler is told that format, so the
// analysis never sees planar rows it would read as packed ones.
TEST(VideoStreamTest, AnalysisPicturesAreFreshAndPlanarBecomesPacked) {
  struct Case {
    char code[5];
    char picture[5];
    std::int32_t stride;
  };
  // The width of 721 shows the rounding of strides to 16: 721 x 2 = 1442 becomes 1456 and 721 x 3
  // = 2163 becomes 2176. The stride is that of the analysis picture, not of the source format.
  const Case cases[] = {{"QD50", "U709", 1456}, {"QD52", "U709", 1456}, {"QD54", "U709", 1456},
                        {"QD51", "U709", 1456}, {"QD40", "YUY2", 1456}, {"QD42", "YUY2", 1456},
                        {"QD44", "YUY2", 1456}, {"QD41", "YUY2", 1456}, {"YV12", "YUY2", 1456},
                        {"YV16", "YUY2", 1456}, {"YUY2", "YUY2", 1456}, {"BGR8", "BGR8", 2176}};
  for (const Case& c : cases) {
    VideoAnalysisSampleProvider provider;
    bitmap_t format;
    format.width = 721;
    format.height = 16;
    format.fourcc = FourCC(c.code);
    format.bytesPerPixel = static_cast<std::uint16_t>(qd::bitmap::BytesPerPixel(format.fourcc));
    format.SetStride(16);
    provider.SetFormat(format);
    const auto* spec = static_cast<const bitmap_t*>(provider.GetFillerSpec());
    EXPECT_EQ(spec->fourcc, FourCC(c.picture)) << c.code;
    VideoSample* sample = nullptr;
    ASSERT_EQ(provider.GetSample(format, &sample), 0);
    EXPECT_EQ(sample->picture.fourcc, FourCC(c.picture)) << c.code;
    EXPECT_EQ(sample->picture.rowBytes[0], c.stride) << c.code;
    EXPECT_TRUE(sample->picture.HasPixels());
    EXPECT_TRUE(sample->picture.Owned());
    provider.ReleaseSample(sample);
  }
}

// Keeps what it receives for later checks. Samples relies on FormatChanged having run first, since
// the channel count in the saved format sets how many floats to copy: 2 frames of 2 channels are
// 4.
struct AudioSink : qd::audio::notification_t {
  std::vector<float> samples;
  std::vector<std::pair<std::int64_t, std::int64_t>> positions;
  int formats = 0, started = 0, stopped = 0;
  qd::audio::AudioFormat format;
  std::int32_t FormatChanged(std::uint32_t, const qd::audio::AudioFormat* f) override {
    ++formats;
    format = *f;
    return 0;
  }
  std::int32_t Started(std::uint32_t) override { return ++started, 0; }
  std::int32_t Stopped(std::uint32_t) override { return ++stopped, 0; }
  std::int32_t Samples(std::uint32_t, const float* s, std::uint32_t frames,
                       const qd::audio::position_t* start, const qd::audio::position_t* end,
                       std::uint32_t) override {
    samples.insert(samples.end(), s, s + frames * format.channels);
    positions.emplace_back(start->frame, end->frame);
    EXPECT_EQ(start->rate, 1.0);
    return 0;
  }
};

struct CountingAnalysis : AudioStreamAnalysis {
  std::vector<std::int64_t> times;
  void AnalyzeAndPost(const qd::audio::AudioFormat&, const float*, std::uint32_t,
                      std::int64_t time) override {
    times.push_back(time);
  }
};

TEST(AudioStreamTest, BlocksBecomeFloatsWithRunningPositions) {
  AudioStream stream;
  AudioSink sink;
  CountingAnalysis analysis;
  qd::audio::AudioFormat format = qd::audio::testing::Int16Format(48000, 2);
  stream.SetFormat(format, false);
  stream.AddDestination(&sink);
  // The format was set before the sink joined, so joining is what announces it.
  EXPECT_EQ(sink.formats, 1);
  stream.SetFormat(format, false);
  EXPECT_EQ(sink.formats, 1);  // nothing changed
  stream.SetAnalyzer(&analysis);

  // Dividing by 32768 maps -32768 to -1 and 16384 to 0.5, while 32767 stays just below 1.
  const std::int16_t block[] = {-32768, 16384, 0, 32767};
  stream.DeliverSamples(block, 2, 1000);
  stream.DeliverSamples(block, 2, 2000);
  EXPECT_EQ(sink.samples[0], -1.0f);
  EXPECT_EQ(sink.samples[1], 0.5f);
  EXPECT_EQ(sink.samples[3], 32767.0f / 32768.0f);
  // Positions count frames, not single samples: each block holds 2, so the second runs from 2 to
  // 4.
  EXPECT_EQ(sink.positions[1].first, 2);
  EXPECT_EQ(sink.positions[1].second, 4);
  EXPECT_EQ(analysis.times, (std::vector<std::int64_t>{1000, 2000}));

  // A float stream is passed on as it is.
  format.samplesAreFloat = 1;
  stream.SetFormat(format, true);
  const float floats[] = {0.25f, -0.25f};
  stream.DeliverSamples(floats, 1, 3000);
  // The two earlier blocks left 2 x 2 x 2 = 8 floats, so index 8 is the first one of the float
  // block.
  EXPECT_EQ(sink.samples[8], 0.25f);

  ASSERT_EQ(stream.Start(), 0);
  EXPECT_EQ(sink.started, 1);
  stream.DeliverSamples(floats, 1, 4000);
  EXPECT_EQ(sink.positions.back().first, 0);  // a start restarts the count
  stream.Stop();
  EXPECT_EQ(sink.stopped, 1);
  stream.RemoveDestination(&sink);
  stream.DeliverSamples(floats, 1, 5000);
  // Two integer blocks, one float block before the start and one after it; the block sent after
  // the removal adds nothing.
  EXPECT_EQ(sink.positions.size(), 4u);
}

// Stop closes the queue and waits for the stream thread to finish the buffer
// it is busy with: the thread never outlives the stream's hold on it.
TEST(SampleStreamTest, StopJoinsABusyThread) {
  struct Slow : SampleStream {
    Slow() : SampleStream(false) {}
    // Stopping here joins the thread while Process and the members it uses still exist; the base
    // destructor would be too late.
    ~Slow() override { Stop(); }
    std::atomic<bool> inside{false}, release{false}, finished{false};
    std::atomic<int> processed{0};
    void Process(Buffer*, std::int32_t) override {
      inside = true;
      while (!release) std::this_thread::yield();
      ++processed;
      finished = true;
    }
  } stream;
  ASSERT_EQ(stream.Start(), 0);
  EXPECT_EQ(stream.Start(), 1);
  auto* buffer = new BufferManager::Buffer(64);
  buffer->AddRef();
  // Our own use lasts until the Unuse at the end; each delivery adds one, which gives 1 + 2 = 3
  // below.
  ASSERT_EQ(buffer->Use(), 0);
  stream.Deliver(buffer);
  stream.Deliver(buffer);  // still queued when the stream stops: discarded
  while (!stream.inside) std::this_thread::yield();
  // The busy thread is let go only once Stop has closed the queue: the
  // buffer still queued was given back then (ours, the busy thread's and
  // the discarded one's uses down to two).
  EXPECT_EQ(buffer->UseCount(), 3);
  // Needs a thread of its own: Stop blocks until Process returns, and Process waits for release,
  // so setting it after Stop would hang.
  std::thread releaser([&] {
    while (buffer->UseCount() > 2) std::this_thread::yield();
    stream.release = true;
  });
  stream.Stop();
  EXPECT_TRUE(stream.finished);
  releaser.join();
  EXPECT_EQ(stream.processed, 1);
  // Both deliveries have been given back, one processed and one discarded, which leaves our own
  // use.
  EXPECT_EQ(buffer->UseCount(), 1);
  EXPECT_EQ(stream.Deliver(buffer), -1);  // closed until started again
  buffer->Unuse();
  buffer->Release();
}

}  // namespace
}  // namespace qd::ctrl
