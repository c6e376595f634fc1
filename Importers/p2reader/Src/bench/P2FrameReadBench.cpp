// Reading every frame of a DVCPRO 50 clip of 120 frames as it lies in its
// OP-Atom file, beside libavformat's av_read_frame over the same file. The
// ratio is ours over libavformat's, on this thread's processor time.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <string>
#include <vector>

#include "MxfHelpers.h"
#include "NativeFrame.h"
#include "benchkit/SideBySide.h"
#include "p2reader.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

// The trim benchmark's ratio (P2TrimBench.cpp).
extern double g_trimRatio;

namespace {

// Times two whole passes over one generated clip, the reader's native frames against libavformat's
// packets, and prints the ratio. Clip makes the file, the benchmark opens it for both sides and
// leaves the result in g_frames, and main prints that after the run beside g_trimRatio. Both start
// at -1, so a printed -1.000 means nothing was measured, not that the target was met.
double g_frames = -1;
// Must agree with the 120 written out in Clip's ffmpeg command: both passes count on it.
constexpr int kFrames = 120;

std::string Clip() {
  return kelvra::testkit::SharedFile("dv50-120.mxf", [](const std::string& out) {
    return kelvra::testkit::RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 120 -c:v dvvideo "
        "-pix_fmt yuv422p -f mxf_opatom " +
        kelvra::testkit::Quote(out));
  });
}

void BM_RawDV50FramesOverAvReadFrame(benchmark::State& state) {
  const std::string path = Clip();
  if (path.empty() || !p2reader::LoadMxfDictionaryFrom(yulcore::ToUTF16(KELVRA_MXF_DICTIONARY))) {
    state.SkipWithError("no clip or no dictionary");
    return;
  }
  p2reader::Segment segment;
  segment.path = yulcore::ToUTF16(path);
  if (!p2reader::p2reader::OpenSegment(segment)) {
    state.SkipWithError("the clip did not open");
    return;
  }
  // Both open their file once, outside the timing.
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0 ||
      avformat_find_stream_info(context, nullptr) < 0) {
    state.SkipWithError("avformat");
    return;
  }
  AVPacket* packet = av_packet_alloc();
  std::vector<std::uint8_t> frame;
  g_frames = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        // One 720x480 DVCPRO 50 frame is 240000 bytes, and the same vector takes each frame in
        // turn.
        for (std::uint32_t f = 0; f < kFrames; ++f)
          if (p2reader::ReadNativeFrame(segment, f, 240000, &frame) != 0) state.SkipWithError("frame");
        benchmark::DoNotOptimize(frame.data());
      },
      [&] {
        // The previous pass left the context at the end of the file; without the seek the next
        // would read no packets and fail the count below.
        av_seek_frame(context, -1, 0, AVSEEK_FLAG_BACKWARD);
        int count = 0;
        while (av_read_frame(context, packet) >= 0) {
          benchmark::DoNotOptimize(packet->data);
          ++count;
          av_packet_unref(packet);
        }
        // The ratio only holds if both sides went through the same 120 frames.
        if (count != kFrames) state.SkipWithError("avformat frames");
      });
  av_packet_free(&packet);
  avformat_close_input(&context);
}
BENCHMARK(BM_RawDV50FramesOverAvReadFrame)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("sequential raw DV50 frames over libavformat's av_read_frame: %.3f (target <= 1.0)\n",
              g_frames);
  std::printf("60 s DVCPRO 50 trim over ffmpeg -c copy -f mxf_opatom: %.3f (target <= 1.5)\n", g_trimRatio);
  return 0;
}
