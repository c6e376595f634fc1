#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "StreamsTestSupport.h"
#include "base/Clock.h"
#include "capture/streams/BitmapVideoProducer.h"
#include "capture/streams/RawAudioStream.h"
#include "capture/streams/RawDevice.h"
#include "capture/streams/RawVideoStream.h"

namespace qd::ctrl {
namespace {

using namespace streamstest;
using qd::bitmap::FourCC;

// A buffer holding `format`'s picture with every sample set by `value`
// (plane, row, column), as a raw device fills it.
BufferManager::Buffer* PictureBuffer(const bitmap_t& format, int (*value)(int, int, int)) {
  bitmap_t layout = format;
  std::size_t bytes = 0;
  for (int p = 0; p < layout.PlaneCount(); ++p)
    bytes += static_cast<std::size_t>(layout.rowBytes[p]) * layout.PlaneRows(p);
  auto* buffer = new BufferManager::Buffer(static_cast<std::uint32_t>(bytes));
  buffer->Use();
  layout.Attach(buffer->Data(), false);
  for (int p = 0; p < layout.PlaneCount(); ++p)
    for (std::uint32_t y = 0; y < layout.PlaneRows(p); ++y)
      for (std::size_t x = 0; x < layout.PlaneRowBytes(p); ++x)
        layout.planes[p][y * layout.rowBytes[p] + x] =
            static_cast<std::uint8_t>(value(p, static_cast<int>(y), static_cast<int>(x)));
  buffer->videoFormat = format;
  buffer->time = 1000;
  buffer->duration = 500;
  return buffer;
}

int Pattern(int plane, int row, int column) { return (plane * 80 + row * 7 + column % 5) & 255; }

// Planar pictures reach a packed destination through the intermediate row:
// 4:2:0 codes read one chroma row for two picture rows, 4:2:2 codes one per
// row; packed pictures are copied as they are.
TEST(RawVideoStreamTest, PlanarPicturesArePackedRowByRow) {
  struct Case {
    std::uint32_t fourcc;
    int chromaRowsPerRow;  // 2: one chroma row serves two rows
    bool planar;
  };
  const Case cases[] = {
      {FourCC("YV12"), 2, true}, {FourCC("QD40"), 2, true},  {FourCC("YV16"), 1, true},
      {FourCC("QD42"), 1, true}, {FourCC("YUY2"), 1, false},
  };
  for (const Case& c : cases) {
    bitmap_t format;
    format.width = 48;
    format.height = 40;
    format.fourcc = c.fourcc;
    format.bytesPerPixel = qd::bitmap::BytesPerPixel(c.fourcc);
    format.SetStride(16);
    RawVideoStream stream(true);
    MonitorDestination monitor;
    bitmap_t shown;
    monitor.onPresent = [&](const VideoSample& sample) { shown.Assign(sample.picture); };
    stream.AddDestination(&monitor);
    BufferManager::Buffer* buffer = PictureBuffer(format, Pattern);
    stream.Process(buffer, 0);
    buffer->Unuse();
    EXPECT_EQ(stream.HasPlanarRoutine(), c.planar);
    stream.PresentUntil(kTime_Max, VideoStream::kPresentAll);
    ASSERT_EQ(monitor.Presented(), 1u);
    EXPECT_EQ(monitor.times[0], 1000);
    ASSERT_EQ(shown.fourcc, FourCC("YUY2"));
    for (std::uint32_t y = 0; y < format.height; ++y) {
      const std::uint8_t* row = shown.planes[0] + static_cast<std::size_t>(y) * shown.rowBytes[0];
      for (std::uint32_t q = 0; q < format.width / 2; ++q) {
        if (!c.planar) {
          ASSERT_EQ(row[4 * q], Pattern(0, static_cast<int>(y), static_cast<int>(4 * q)));
          continue;
        }
        const int chromaRow = static_cast<int>(y) / c.chromaRowsPerRow;
        ASSERT_EQ(row[4 * q], Pattern(0, static_cast<int>(y), static_cast<int>(2 * q))) << y;
        ASSERT_EQ(row[4 * q + 2], Pattern(0, static_cast<int>(y), static_cast<int>(2 * q + 1))) << y;
        ASSERT_EQ(row[4 * q + 1], Pattern(1, chromaRow, static_cast<int>(q))) << c.fourcc << " row " << y;
        ASSERT_EQ(row[4 * q + 3], Pattern(2, chromaRow, static_cast<int>(q))) << c.fourcc << " row " << y;
      }
    }
    stream.RemoveDestination(&monitor);
  }
}

// A buffer too small for the picture its format describes shows nothing.
TEST(RawVideoStreamTest, ShortBufferShowsNothing) {
  bitmap_t format;
  format.width = 64;
  format.height = 32;
  format.fourcc = FourCC("YV12");
  format.bytesPerPixel = 1;
  format.SetStride(16);
  RawVideoStream stream(true);
  MonitorDestination monitor;
  stream.AddDestination(&monitor);
  auto* buffer = new BufferManager::Buffer(64 * 32);  // the luma only
  buffer->Use();
  buffer->videoFormat = format;
  stream.Process(buffer, 0);
  buffer->Unuse();
  EXPECT_EQ(monitor.begun.load(), 0);
  stream.RemoveDestination(&monitor);
}

// Raw audio keeps the format its buffer carries.
TEST(RawAudioStreamTest, SamplesPassInTheBuffersFormat) {
  RawAudioStream stream;
  AudioSink sink;
  stream.AddDestination(&sink);
  auto* buffer = new BufferManager::Buffer(8 * 2 * 2);
  buffer->Use();
  auto* samples = reinterpret_cast<std::int16_t*>(buffer->Data());
  for (int i = 0; i < 16; ++i) samples[i] = static_cast<std::int16_t>(i % 2 ? -16384 : 16384);
  buffer->audioFormat.channels = 2;
  buffer->audioFormat.rate = 32000;
  buffer->audioFormat.bits = 16;
  buffer->audioFormat.bytesPerSample = 2;
  buffer->audioFormat.sampleType = qd::audio::kSampleTypeInt16;
  stream.Process(buffer, 0);
  buffer->Unuse();
  EXPECT_EQ(sink.Format().rate, 32000u);
  const std::vector<float> heard = sink.Samples();
  ASSERT_EQ(heard.size(), 16u);
  EXPECT_FLOAT_EQ(heard[0], 0.5f);
  EXPECT_FLOAT_EQ(heard[1], -0.5f);
  stream.RemoveDestination(&sink);
}

// A raw device's frame carries its audio: the audio goes to the first audio
// stream with the frame's position and duration and is detached; the
// picture is shown at the frame's position.
TEST(RawDeviceTest, AttachedAudioTravelsWithItsFrame) {
  TestDevice* device = new TestDevice(0);
  device->audioFormat.channels = 2;
  device->audioFormat.rate = 48000;
  device->audioFormat.bits = 16;
  device->audioFormat.bytesPerSample = 2;
  device->audioFormat.sampleType = qd::audio::kSampleTypeInt16;
  RawDevice* producer = new RawDevice(device);
  producer->Prepare();
  MonitorDestination monitor;
  AudioSink audio;
  producer->Video().AddDestination(&monitor);
  producer->Audio(0).AddDestination(&audio);
  ASSERT_EQ(producer->Video().Start(), 0);
  ASSERT_EQ(producer->Audio(0).Start(), 0);

  bitmap_t format;
  format.width = 32;
  format.height = 8;
  format.fourcc = FourCC("YV12");
  format.bytesPerPixel = 1;
  format.SetStride(16);
  for (int f = 0; f < 3; ++f) {
    BufferManager::Buffer* frame = PictureBuffer(format, Pattern);
    frame->time = 1000 * (f + 1);
    frame->duration = 1000;
    auto* sound = new BufferManager::Buffer(1920 * 4);
    sound->Use();
    std::memset(sound->Data(), 0, 1920 * 4);
    frame->AttachAudio(sound);
    device->Deliver(frame);
    EXPECT_EQ(frame->AttachedAudio(), nullptr);
    // Our uses end after delivery, as a device's do; the streams hold theirs.
    sound->Unuse();
    frame->Unuse();
  }
  ASSERT_TRUE(WaitFor([&] { return monitor.ended.load() == 3 && audio.SampleCount() == 3u * 1920 * 2; }));
  // A camera's frame is shown once decoded: the last one waits for no tick.
  ASSERT_TRUE(WaitFor([&] { return monitor.Presented() == 3u; })) << monitor.Presented();
  EXPECT_EQ(monitor.times[2], 3000);
  EXPECT_EQ(producer->Position(), 3000);
  producer->Stop();
  producer->Video().RemoveDestination(&monitor);
  producer->Audio(0).RemoveDestination(&audio);
  producer->Release();
  device->Release();
}

// The still picture is handed to the monitor every N ms of the process
// clock, each time lasting 1/N of a second, and stopping ends the thread at
// once.
TEST(BitmapVideoProducerTest, RepeatsItsStillEveryInterval) {
  base::ManualClock clock;
  base::ScopedClock installed(clock);
  bitmap_t still;
  still.width = 32;
  still.height = 16;
  still.fourcc = FourCC("YUY2");
  still.bytesPerPixel = 2;
  still.SetStride(16);
  ASSERT_TRUE(still.Allocate());
  for (std::uint32_t y = 0; y < still.height; ++y)
    for (std::uint32_t x = 0; x < 64; ++x)
      still.planes[0][y * still.rowBytes[0] + x] = static_cast<std::uint8_t>(y * 3 + x);

  auto* producer = new BitmapVideoProducer(still, 100);
  EXPECT_EQ(producer->GetName(), u"BitmapFileVideoProducer");
  MonitorDestination monitor;
  bool same = true;
  monitor.onPresent = [&](const VideoSample& sample) {
    for (std::uint32_t y = 0; y < still.height; ++y)
      same = same && std::memcmp(sample.picture.planes[0] + y * sample.picture.rowBytes[0],
                                 still.planes[0] + y * still.rowBytes[0], 64) == 0;
  };
  producer->Prepare();
  producer->Video().AddDestination(&monitor);
  ASSERT_EQ(producer->Start(0, 0), 0);
  for (int k = 1; k <= 10; ++k) {
    ASSERT_TRUE(clock.WaitForPendingTimers(1));
    clock.Advance(100 * 1000);
    ASSERT_TRUE(WaitFor([&] { return monitor.ended.load() == k; })) << k;
  }
  producer->Stop();
  EXPECT_EQ(producer->Delivered(), 10u);
  // A picture is shown at the latest when the next is handed over; the last
  // one too when it was decoded before the producer asked.
  ASSERT_GE(monitor.Presented(), 9u);
  ASSERT_LE(monitor.Presented(), 10u);
  for (std::int64_t d : monitor.durations) EXPECT_EQ(d, 2540160000);
  EXPECT_TRUE(same);
  EXPECT_EQ(clock.Microseconds(), 1000 * 1000);
  producer->Video().RemoveDestination(&monitor);
  producer->Unprepare();
  producer->Release();
}

}  // namespace
}  // namespace qd::ctrl
