// The MPEG import library as the importer uses it, beside libavformat and
// libavcodec doing the same work by hand: opening a 64 s HDV transport
// stream (and how much of it is read), sequential and random full-size
// frames into packed 4:2:2, and 5.1 AC-3 sound to float. Ratios are ours
// over the peer's wall time (decoding runs on frame threads), the median of
// the iterations; the program prints them with their targets.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DecoderBinding.h"
#include "mc_mfimport/MfImport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using kelvra::testkit::Quote;
using kelvra::testkit::RunCommand;
using kelvra::testkit::SharedFile;

// Results the benchmarks leave for main to print after the run. A value still at -1 was not
// measured, as when a benchmark is filtered out or skipped before its loop.
double g_open = -1, g_bytes = -1, g_sequential = -1, g_random = -1, g_audio = -1;

// 64 s at 30000/1001 is about 1918 pictures, which the opening benchmark's floor of 1900 relies
// on. Groups of 15 with B-pictures mean that reaching a random picture usually takes decoding
// others first.
std::string Hdv64() {
  return SharedFile("hdv-64s.m2t", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1440x1080:rate=30000/1001 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 64 -c:v mpeg2video -b:v 24M -maxrate 25M -bufsize 9M -g 15 "
        "-bf 2 -flags +ilme+ildct -top 1 -c:a mp2 -ac 2 -b:a 384k -f mpegts " +
        Quote(out));
  });
}

// The sine is spread to six channels, the count the sound benchmark's buffer and interleaving loop
// are written for.
std::string Ac3() {
  return SharedFile("sound-51.ac3", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000 -t 60 -ac 6 -c:a ac3 -b:a 448k -f ac3 " +
        Quote(out));
  });
}

// Uses the steady clock, so a change of the system time during a run cannot distort an interval.
double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Each iteration times both, ours first on even iterations and the peer
// first on odd ones, so that neither always meets the machine as the other
// left it.
template <class Ours, class Peer>
double WallRatio(benchmark::State& state, Ours&& ours, Peer&& peer) {
  // Below 1 means ours was faster. Each iteration adds the ratio of its own pair, so a slowdown
  // that hits both sides largely cancels out.
  std::vector<double> ratios;
  const auto timed = [](auto& run) {
    const double start = Seconds();
    run();
    return Seconds() - start;
  };
  bool oursFirst = true;
  for (auto _ : state) {
    double oursSeconds, peerSeconds;
    if (oursFirst) {
      oursSeconds = timed(ours);
      peerSeconds = timed(peer);
    } else {
      peerSeconds = timed(peer);
      oursSeconds = timed(ours);
    }
    oursFirst = !oursFirst;
    ratios.push_back(oursSeconds / peerSeconds);
  }
  if (ratios.empty()) return -1;
  std::sort(ratios.begin(), ratios.end());
  // The middle of the sorted ratios, index 3 of 7, so one disturbed iteration does not move the
  // result. The counter also shows it in the library's own report.
  state.counters["ratio"] = ratios[ratios.size() / 2];
  return ratios[ratios.size() / 2];
}

void* Lookup(const char* name) { return mpegreader::GetDecoderFunction(name); }

// A decoder over `path` with the importer's callbacks; null when it fails.
mc_mfimport::DecoderRecord* Open(const std::string& path) {
  // The file callbacks and the size go into the record before the open call, which is handed
  // nothing but the record and the path.
  mc_mfimport::DecoderRecord* d = mc_mfimport::mfimport_Create(&Lookup, nullptr);
  if (d == nullptr) return nullptr;
  d->openFileA = &mpegreader::DecoderOpenFileA;
  d->openFileW = &mpegreader::DecoderOpenFileW;
  d->seekFile = &mpegreader::DecoderSeek;
  d->readFile = &mpegreader::DecoderRead;
  d->closeFile = &mpegreader::DecoderClose;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  std::fseek(f, 0, SEEK_END);
  const auto size = static_cast<std::uint64_t>(std::ftell(f));
  std::fclose(f);
  // The size travels as two 32-bit halves: 5 GiB, 0x140000000, is stored as high 1 and low
  // 0x40000000.
  d->fileSizeLow = static_cast<std::uint32_t>(size);
  d->fileSizeHigh = static_cast<std::uint32_t>(size >> 32);
  // Widens byte by byte, which is right for ASCII paths only.
  const std::u16string wide(path.begin(), path.end());
  if (mc_mfimport::mfimport_OpenFile(d, wide.c_str()) != 0) {
    mc_mfimport::mfimport_Free(d);
    return nullptr;
  }
  return d;
}

// The order matters: the record must still exist while its file is closed.
void Close(mc_mfimport::DecoderRecord* d) {
  mc_mfimport::mfimport_Close(d);
  mc_mfimport::mfimport_Free(d);
}

// The peer: a demuxer and a threaded decoder of the best stream of a kind.
struct Peer {
  // Where opening or stream selection fails, the constructor stops and leaves the later pointers
  // null, which the destructor's two free calls accept.
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  int stream = -1;
  explicit Peer(const std::string& path, AVMediaType type) {
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, type, -1, -1, &decoder, 0);
    if (stream < 0) return;
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    // hardware_concurrency may answer 0, which becomes 1 thread; 24 cores are capped at 16. Both
    // thread settings have to be in place before avcodec_open2, which starts the threads.
    codec->thread_count = static_cast<int>(std::max(1u, std::min(16u, std::thread::hardware_concurrency())));
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    avcodec_open2(codec, decoder, nullptr);
  }
  ~Peer() {
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
  // Decodes frames until `take` accepts one (true ends).
  template <class Take>
  void Decode(Take&& take) {
    // Takes out every finished frame before feeding another packet. The demuxer and codec keep
    // their positions between calls, so a later call goes on from there. The frame is reused, so
    // `take` must not hold on to its data.
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool done = false, drained = false;
    while (!done) {
      const int got = avcodec_receive_frame(codec, frame);
      if (got == 0) {
        done = take(frame);
        continue;
      }
      // EAGAIN means that the codec wants more input; any other code, end of stream included, ends
      // the loop.
      if (got != AVERROR(EAGAIN) || drained) break;
      if (av_read_frame(format, packet) < 0) {
        // At the end of the file a null packet starts draining, which brings out the frames still
        // held for reordering and by the frame threads.
        avcodec_send_packet(codec, nullptr);
        drained = true;
        continue;
      }
      if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
      av_packet_unref(packet);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
};

// Ours opens the stream and learns its frame count; the peer demuxes every packet without
// decoding. The ratio shows how little of the file an open needs to go through.
void BM_OpenHdvOverReadingItAll(benchmark::State& state) {
  const std::string path = Hdv64();
  if (path.empty()) return state.SkipWithError("ffmpeg could not make the stream");
  g_open = WallRatio(
      state,
      [&] {
        // The counter runs on across opens, so the difference belongs to this open alone. It is
        // taken before Close, and the last iteration's value is the one printed.
        const std::uint64_t before = mpegreader::DecoderBytesRead();
        mc_mfimport::DecoderRecord* d = Open(path);
        if (d == nullptr || d->frameCount < 1900) return state.SkipWithError("did not open");
        g_bytes = static_cast<double>(mpegreader::DecoderBytesRead() - before);
        Close(d);
      },
      [&] {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) av_packet_unref(packet);
        av_packet_free(&packet);
        avformat_close_input(&format);
      });
}
BENCHMARK(BM_OpenHdvOverReadingItAll)->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr int kWidth = 1440, kHeight = 1080, kSequential = 150;

void BM_SequentialFramesOverDecodeLoop(benchmark::State& state) {
  const std::string path = Hdv64();
  mc_mfimport::DecoderRecord* d = Open(path);
  if (d == nullptr) return state.SkipWithError("did not open");
  // Packed 4:2:2 takes two bytes a pixel: rows of 2880 bytes, 3110400 in all. Both sides write
  // into this one buffer.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * 2 * kHeight);
  mc_mfimport::OutputFrame out{};
  out.width = kWidth;
  out.height = kHeight;
  out.fourcc = mc_mfimport::kFourccUYVY;
  out.planes[0] = pixels.data();
  out.strides[0] = kWidth * 2;
  // The record keeps a pointer to `out`, so `out` and `pixels` must outlive every decode call.
  d->outputFrame = &out;
  g_sequential = WallRatio(
      state,
      [&] {
        // The decoder stays open across iterations, so each later one begins with a jump from
        // picture 149 back to 0. The peer is built anew inside its timed part.
        for (int n = 0; n < kSequential; ++n) mc_mfimport::mfimport_DecodeFrame(d, n);
      },
      [&] {
        Peer peer(path, AVMEDIA_TYPE_VIDEO);
        SwsContext* sws = nullptr;
        int count = 0;
        peer.Decode([&](AVFrame* frame) {
          // The scaler is set up once and handed back unchanged while the frame size and format
          // stay the same.
          sws = sws_getCachedContext(sws, frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), kWidth, kHeight,
                                     AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
          std::uint8_t* data[4] = {pixels.data()};
          int strides[4] = {kWidth * 2};
          sws_scale(sws, frame->data, frame->linesize, 0, frame->height, data, strides);
          return ++count >= kSequential;
        });
        sws_freeContext(sws);
      });
  Close(d);
}
// Both sides decode on frame threads, which a busy machine slows unevenly
// from one iteration to the next: the median of seven.
BENCHMARK(BM_SequentialFramesOverDecodeLoop)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_RandomFramesOverSeekAndDecode(benchmark::State& state) {
  const std::string path = Hdv64();
  mc_mfimport::DecoderRecord* d = Open(path);
  if (d == nullptr) return state.SkipWithError("did not open");
  std::vector<int> frames;
  // A fixed seed gives the same 100 pictures in each iteration, and both sides walk the same list.
  std::srand(3);
  for (int i = 0; i < 100; ++i) frames.push_back(std::rand() % d->frameCount);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * 2 * kHeight);
  mc_mfimport::OutputFrame out{};
  out.width = kWidth;
  out.height = kHeight;
  out.fourcc = mc_mfimport::kFourccUYVY;
  out.planes[0] = pixels.data();
  out.strides[0] = kWidth * 2;
  d->outputFrame = &out;
  // Opened outside the timed part, so that only seeking, decoding and converting are compared.
  Peer peer(path, AVMEDIA_TYPE_VIDEO);
  const AVStream* stream = peer.format->streams[peer.stream];
  const double tick = av_q2d(stream->time_base);
  g_random = WallRatio(
      state,
      [&] {
        for (int n : frames) mc_mfimport::mfimport_DecodeFrame(d, n);
      },
      [&] {
        SwsContext* sws = nullptr;
        // Picture 300 lies 300 * 1001 / 30000 = 10.01 s in, which is 900900 ticks at the 1/90000 s
        // of a transport stream. The stream's start time is added because its timestamps need not
        // begin at 0.
        for (int n : frames) {
          // The picture's time, a seek to a key picture before it and a
          // decode forward to it.
          const std::int64_t target =
              stream->start_time + static_cast<std::int64_t>(n * 1001.0 / 30000 / tick);
          // Aims a second early, about two groups of 15 pictures, so that decoding starts ahead of
          // the target.
          av_seek_frame(peer.format, peer.stream, target - static_cast<std::int64_t>(1.0 / tick),
                        AVSEEK_FLAG_BACKWARD);
          // Drops frames left from the previous position, whose later timestamps could pass the
          // test below, and lets a drained codec accept packets again.
          avcodec_flush_buffers(peer.codec);
          peer.Decode([&](AVFrame* frame) {
            // Earlier pictures are decoded, since later ones refer to them, but not converted.
            if (frame->best_effort_timestamp < target) return false;
            sws = sws_getCachedContext(sws, frame->width, frame->height,
                                       static_cast<AVPixelFormat>(frame->format), kWidth, kHeight,
                                       AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
            std::uint8_t* data[4] = {pixels.data()};
            int strides[4] = {kWidth * 2};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, data, strides);
            return true;
          });
        }
        sws_freeContext(sws);
      });
  Close(d);
}
BENCHMARK(BM_RandomFramesOverSeekAndDecode)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Ac3SoundOverDecodeToFloat(benchmark::State& state) {
  const std::string path = Ac3();
  if (path.empty()) return state.SkipWithError("ffmpeg could not make the sound");
  // Room for 8192 samples of six channels, the most one read asks for. Each block overwrites the
  // one before, as only the time matters.
  std::vector<float> buffer(8192 * 6);
  g_audio = WallRatio(
      state,
      [&] {
        mc_mfimport::DecoderRecord* d = Open(path);
        if (d == nullptr) return state.SkipWithError("did not open");
        mc_mfimport::mfimport_SeekAudio(d, 0, 0, 0, 0);
        while (mc_mfimport::mfimport_ReadAudio(d, buffer.data(), 8192) > 0) {
        }
        Close(d);
      },
      [&] {
        Peer peer(path, AVMEDIA_TYPE_AUDIO);
        // Expects planar float, one plane a channel, as libavcodec's AC-3 decoder gives. An AC-3
        // frame has 1536 samples, well under the cap of 8192. The callback never accepts a frame,
        // so decoding runs to the end of the file.
        peer.Decode([&](AVFrame* frame) {
          // Interleaved float, as ours delivers.
          for (int s = 0; s < frame->nb_samples && s < 8192; ++s)
            for (int c = 0; c < 6; ++c)
              buffer[static_cast<std::size_t>(s) * 6 + static_cast<std::size_t>(c)] =
                  reinterpret_cast<const float*>(frame->extended_data[c])[s];
          return false;
        });
      });
}
// One iteration of either side swings by a tenth on a busy machine, about
// what the two differ by: the median of nine.
BENCHMARK(BM_Ac3SoundOverDecodeToFloat)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of using the library's stock main, so that the summary can follow the run.
// The targets are only printed: the exit code is 0 whatever the ratios are.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf(
      "open of a 64 s HDV stream over an av_read_frame loop over it: %.3f (target <= 0.1); read %.2f MiB "
      "(target <= 8)\n",
      g_open, g_bytes / 1048576);
  std::printf("150 sequential frames to UYVY over a libavcodec loop with libswscale: %.3f (target <= 1.11)\n",
              g_sequential);
  std::printf("100 random frames over av_seek_frame and decoding forward: %.3f (target <= 1.3)\n", g_random);
  std::printf("5.1 AC-3 sound over its decode to float: %.3f (target <= 1.11)\n", g_audio);
  return 0;
}
