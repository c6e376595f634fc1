// A minute of 48 kHz stereo 16-bit PCM read as float in requests of one
// second, beside libavformat reading its packets, libavcodec decoding them
// and libswresample turning them into planar float. The ratio is ours over
// the peer's, on this thread's processor time.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstdio>
#include <string>
#include <vector>

#include "QTNativeReader.h"
#include "benchkit/SideBySide.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

// Negative until the benchmark has measured, so that an unmeasured run can be told from a real
// ratio.
double g_audio = -1;
constexpr int kRate = 48000;

// Sixty seconds at 48,000 make 2,880,000 sample frames, the total both sides must cover. -ac 2
// turns the mono sine into two channels, matching the two output buffers.
std::string Minute() {
  return kelvra::testkit::SharedFile("pcm-minute.mov", [](const std::string& out) {
    return kelvra::testkit::RunCommand(
        "ffmpeg -v error -y -f lavfi -i sine=frequency=997:sample_rate=48000 -t 60 -ac 2 -c:a pcm_s16le -f "
        "mov " +
        kelvra::testkit::Quote(out));
  });
}

// libavformat + libavcodec + libswresample: every sample to planar float.
std::int64_t PeerReadAll(const std::string& path, std::vector<std::vector<float>>* out) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return -1;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
  avcodec_open2(context, codec, nullptr);
  SwrContext* swr = nullptr;
  // Layout and rate are the same on both sides, so just the sample format changes. No resampling
  // delay arises, and each frame gives as many samples as it took in.
  swr_alloc_set_opts2(&swr, &context->ch_layout, AV_SAMPLE_FMT_FLTP, context->sample_rate,
                      &context->ch_layout, context->sample_fmt, context->sample_rate, 0, nullptr);
  swr_init(swr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::int64_t total = 0;
  while (av_read_frame(format, packet) >= 0) {
    // Packets of other streams, or ones the decoder refuses, are skipped. One packet may give
    // several frames, so the decoder is drained until it has no more before the next is sent.
    if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0)
      while (avcodec_receive_frame(context, frame) == 0) {
        // Each frame is written over the one before, from the start of the buffers; the samples
        // are counted, not collected. The caller's buffers must therefore hold the longest single
        // frame, not the whole minute.
        std::uint8_t* planes[2] = {reinterpret_cast<std::uint8_t*>((*out)[0].data()),
                                   reinterpret_cast<std::uint8_t*>((*out)[1].data())};
        const int got =
            swr_convert(swr, planes, frame->nb_samples,
                        const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        total += got;
      }
    av_packet_unref(packet);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  swr_free(&swr);
  avcodec_free_context(&context);
  avformat_close_input(&format);
  return total;
}

void BM_PcmOneSecondRequestsOverLibav(benchmark::State& state) {
  const std::string path = Minute();
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  const std::u16string wide(path.begin(), path.end());
  // Two channels of 96,000 floats each: twice what a one-second request fills, with the rest as
  // room for the peer's frames. Both sides write into the same memory.
  std::vector<std::vector<float>> buffers(2, std::vector<float>(kRate * 2));
  g_audio = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        // A fresh reader in each pass puts opening and describing the movie into the measured
        // time, as the peer's side includes its own opening.
        QTNativeReader reader(nullptr, 1);
        ImporterFileInfoRecord info{};
        bool video = false, audio = false;
        if (reader.Open(wide, 0x4D6F6F56) != 0 || reader.GetInfo(&info, &video, &audio) != 0)
          state.SkipWithError("the movie did not open");
        float* outputs[2] = {buffers[0].data(), buffers[1].data()};
        // Sixty requests, starting at 0, 48,000 and so on up to 2,832,000. Each overwrites the
        // last one's second, and the last ends exactly at the sound's end.
        for (std::int64_t at = 0; at < 60 * kRate; at += kRate) {
          ImporterAudioRecord request{};
          request.position = at;
          request.frameCount = kRate;
          request.channels = outputs;
          if (reader.ReadAudio(&request) != 0) state.SkipWithError("a read failed");
        }
        benchmark::DoNotOptimize(buffers[0].data());
      },
      [&] {
        // Catches both a failed open, which returns -1, and a decode that stops early, since
        // either differs from 2,880,000.
        if (PeerReadAll(path, &buffers) != 60 * kRate) state.SkipWithError("libav read less");
        benchmark::DoNotOptimize(buffers[0].data());
      });
}
BENCHMARK(BM_PcmOneSecondRequestsOverLibav)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

// Gives main, in another source, access to a variable that is private to this one.
double NativeAudioRatio() { return g_audio; }
