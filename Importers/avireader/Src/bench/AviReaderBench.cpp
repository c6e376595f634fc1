// The AVI media file as the importer uses it, beside libavformat doing the
// same work: opening a two-hour type-2 DV AVI of real OpenDML indexes
// (sparse: its frames past the first are holes) against
// avformat_open_input with avformat_find_stream_info; sequential stored DV
// frames against av_read_frame; 16-bit stereo sound to float channels
// against libswresample's conversion to planar float. Ratios are ours over
// the peer's time, the median of the iterations, printed with their targets.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AVI_MediaFile.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using kelvra::testkit::Quote;
using kelvra::testkit::RunCommand;
using kelvra::testkit::SharedFile;

double g_open = -1, g_frames = -1, g_sound = -1;

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <class Ours, class Peer>
double Ratio(benchmark::State& state, Ours&& ours, Peer&& peer) {
  std::vector<double> ratios;
  for (auto _ : state) {
    const double t0 = Seconds();
    ours();
    const double t1 = Seconds();
    peer();
    const double t2 = Seconds();
    ratios.push_back((t1 - t0) / (t2 - t1));
  }
  if (ratios.empty()) return -1;
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  return ratios[ratios.size() / 2];
}

std::string TwoHourTake() {
  return SharedFile("two-hour-dv.avi", [](const std::string& out) {
    const std::string frame = out + ".dv";
    return RunCommand(
               "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 0.04 -pix_fmt "
               "yuv420p -c:v dvvideo -f rawvideo " +
               Quote(frame)) &&
           RunCommand("python3 " + Quote(std::string(KELVRA_AVIREADER_BENCH_DIR) + "/make_long_dv_avi.py") +
                      " " + Quote(frame) + " 7200 " + Quote(out));
  });
}

std::string TenSecondsOfDv() {
  return SharedFile("ten-seconds-dv.avi", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 10 -pix_fmt "
        "yuv420p -c:v dvvideo -an -f avi " +
        Quote(out));
  });
}

std::string TenSecondsOfSound() {
  return SharedFile("ten-seconds-pcm.avi", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 10 -ac 2 -c:a "
        "pcm_s16le -f avi " +
        Quote(out));
  });
}

void BM_OpenTwoHourTake(benchmark::State& state) {
  const std::string path = TwoHourTake();
  if (path.empty()) return state.SkipWithError("no file");
  std::int64_t frames = 0;
  g_open = Ratio(
      state,
      [&] {
        avireader::AVI_MediaFile media;
        if (media.Open(path, false) == 0) {
          media.AnalyseDV();
          frames = media.GetFrameCount();
        }
      },
      [&] {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0) {
          avformat_find_stream_info(format, nullptr);
          avformat_close_input(&format);
        }
      });
  if (frames != 180000) state.SkipWithError("the take did not open to its frames");
}
BENCHMARK(BM_OpenTwoHourTake)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_SequentialDvFrames(benchmark::State& state) {
  const std::string path = TenSecondsOfDv();
  if (path.empty()) return state.SkipWithError("no file");
  avireader::AVI_MediaFile media;
  if (media.Open(path, false) != 0) return state.SkipWithError("cannot open");
  std::vector<std::uint8_t> frame;
  std::uint64_t ours = 0, theirs = 0;
  g_frames = Ratio(
      state,
      [&] {
        for (std::int64_t f = 0; f < media.GetFrameCount(); ++f)
          if (media.ReadNativeFrame(f, &frame) == 0) ours += frame.size();
      },
      [&] {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
          theirs += static_cast<std::uint64_t>(packet->size);
          av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
      });
  if (ours != theirs) state.SkipWithError("the frames' bytes differ");
}
BENCHMARK(BM_SequentialDvFrames)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_StereoSoundToFloat(benchmark::State& state) {
  const std::string path = TenSecondsOfSound();
  if (path.empty()) return state.SkipWithError("no file");
  avireader::AVI_MediaFile media;
  if (media.Open(path, false) != 0) return state.SkipWithError("cannot open");
  const std::int64_t total = media.GetAudioSampleCount();
  constexpr int kBlock = 4800;
  std::vector<float> left(kBlock), right(kBlock);
  float* ours[2] = {left.data(), right.data()};
  // The peer converts the same stored samples, read once into memory.
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(total) * 4);
  if (media.ReadAudio(0, total, stored.data()) != 0) return state.SkipWithError("cannot read");
  SwrContext* swr = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, 48000, &stereo, AV_SAMPLE_FMT_S16, 48000, 0,
                          nullptr) != 0 ||
      swr_init(swr) != 0)
    return state.SkipWithError("no resampler");
  std::vector<float> peerLeft(kBlock), peerRight(kBlock);
  std::uint8_t* theirs[2] = {reinterpret_cast<std::uint8_t*>(peerLeft.data()),
                             reinterpret_cast<std::uint8_t*>(peerRight.data())};
  double check = 0;
  g_sound = Ratio(
      state,
      [&] {
        for (std::int64_t at = 0; at + kBlock <= total; at += kBlock) {
          media.ImportAudio(at, ours, 2, kBlock);
          check += left[0];
        }
      },
      [&] {
        for (std::int64_t at = 0; at + kBlock <= total; at += kBlock) {
          const std::uint8_t* in[1] = {stored.data() + at * 4};
          swr_convert(swr, theirs, kBlock, in, kBlock);
          check -= peerLeft[0];
        }
      });
  swr_free(&swr);
  benchmark::DoNotOptimize(check);
}
BENCHMARK(BM_StereoSoundToFloat)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf(
      "Opening a two-hour type-2 DV AVI over avformat_open_input with avformat_find_stream_info: %.3f "
      "(target <= 0.5)\n",
      g_open);
  std::printf("Sequential stored DV frames over av_read_frame: %.3f (target <= 1.0)\n", g_frames);
  std::printf(
      "16-bit stereo sound to float channels over libswresample to planar float: %.3f (target <= 1.0)\n",
      g_sound);
  return 0;
}
