// Decoding AVC-Intra 100 pictures (1920 x 1080, 10 bits) through the decoder
// stand-in into 8-bit packed 4:2:2, beside libavcodec's H.264 decoder alone
// over the same edit units (one thread each). The ratio is ours over
// libavcodec's, on this thread's processor time.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <string>
#include <vector>

#include "avcintra/AVCIntra.h"
#include "benchkit/SideBySide.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

// Stays -1 until the benchmark stores a result, so a run that is filtered out or skipped early
// prints -1.000 and not a plausible ratio.
double g_ratio = -1;

std::string Clip() {
  // The 10-bit 4:2:2 format sends our decoder down its SSE2 row path, and the 10 frames must agree
  // with the unit count the benchmark checks.
  return kelvra::testkit::SharedFile("avci100-10.mxf", [](const std::string& out) {
    return kelvra::testkit::RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 -frames:v 10 -c:v libx264 "
        "-avcintra-class 100 -pix_fmt yuv422p10le -flags +ildct+ilme -x264opts interlaced=1 -f mxf_opatom " +
        kelvra::testkit::Quote(out));
  });
}

// Reads each packet of the file as one edit unit; a file that does not open gives an empty list,
// which the caller's count check turns into a skipped run.
std::vector<std::vector<std::uint8_t>> Units(const std::string& path) {
  std::vector<std::vector<std::uint8_t>> units;
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) return units;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(context, packet) >= 0) {
    // Copied out, because the unref on the next line releases the packet's data.
    units.emplace_back(packet->data, packet->data + packet->size);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  return units;
}

void BM_AVCIntra100DecodeOverLibavcodec(benchmark::State& state) {
  const auto units = Units(Clip());
  if (units.size() != 10) {
    state.SkipWithError("no clip");
    return;
  }
  AVCIDecoderState* ours = AVCINewCvDecoder();
  if (ours == nullptr || AVCIFileOpen(ours) != 0 || ours->open == 0) {
    state.SkipWithError("decoder");
    return;
  }
  // The size and raster the importer gives the state of a class 100 clip.
  ours->fullRaster = 1;
  // A new state is all zeros and decoding fails while the width or height is 0, so both are set
  // before the first unit.
  ours->width = 1920;
  ours->height = 1080;
  // Two bytes a pixel: passing 0 as row bytes makes each row 1920 * 2 = 3840 bytes, and 1080 rows
  // fill the 4147200 bytes.
  std::vector<std::uint8_t> pixels(1920u * 1080 * 2);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* peer = avcodec_alloc_context3(codec);
  // Matches the single thread AVCIFileOpen sets, and has to come before avcodec_open2 to take
  // effect.
  peer->thread_count = 1;
  if (avcodec_open2(peer, codec, nullptr) < 0) {
    state.SkipWithError("libavcodec");
    return;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  g_ratio = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        for (std::size_t i = 0; i < units.size(); ++i)
          if (AVCIDecodeFrame(static_cast<std::int32_t>(i), ours, units[i].data(), units[i].size(),
                              pixels.data(), 0, 1) != kAVCI_Ok)
            state.SkipWithError("ours");
        benchmark::DoNotOptimize(pixels.data());
      },
      [&] {
        // This side stops at the decoded planes, so the ratio also carries our packing to 8 bits.
        // Neither decoder is flushed between passes, since a flush would end its stream.
        for (const auto& unit : units) {
          // The packet only borrows the unit's bytes: with no counted buffer set, libavcodec makes
          // its own copy when sending, and freeing the packet leaves the unit alone.
          packet->data = const_cast<std::uint8_t*>(unit.data());
          packet->size = static_cast<int>(unit.size());
          if (avcodec_send_packet(peer, packet) < 0) state.SkipWithError("send");
          while (avcodec_receive_frame(peer, frame) == 0) benchmark::DoNotOptimize(frame->data[0]);
        }
      });
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&peer);
  AVCIFileClose(ours);
  // Dispose closes again before deleting the state; the close above has nulled the decoder, so
  // that second close returns at once.
  AVCIntraDispose(ours);
}
BENCHMARK(BM_AVCIntra100DecodeOverLibavcodec)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("AVC-Intra 100 decoding over libavcodec alone: %.3f (target <= 1.1)\n", g_ratio);
  return 0;
}
