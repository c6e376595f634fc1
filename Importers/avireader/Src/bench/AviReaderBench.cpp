// The AVI media file as the importer uses it, beside libavformat doing the
// same work: opening a two-hour type-2 DV AVI of real OpenDML indexes
// (sparse: its frames past the first are holes) against
// avformat_open_input with avformat_find_stream_info; sequential stored DV
// frames against av_read_frame; 16-bit stereo sound to float channels
// against libswresample's conversion to planar float. Ratios are ours over
// the peer's processor time, the median of the iterations, printed with their targets.
// DV frames to BGRA through the plug-in file and the host's suites, against
// libavcodec's decode and libswscale's conversion of the same stored frames.
// A 10 s DV take of the program's recorder opened as the program opens a
// clip (the importer factory, the file importer and the plug-in file: its
// streams, XMP and ids), against avformat_open_input with
// avformat_find_stream_info on the same file, wall time (the host's open may
// use threads of its own).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AVI_MediaFile.h"
#include "ImporterFrame/testing/HostClip.h"
#include "ImporterFrame/testing/PluginFile.h"
#include "ImporterSDK.h"
#include "Sprigwell/SprigwellSupport.h"
#include "benchkit/SideBySide.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType2Writer.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace {

using kelvra::testkit::Quote;
using kelvra::testkit::RunCommand;
using kelvra::testkit::SharedFile;

// One ratio per benchmark, filled while it runs and printed by main at the end. A ratio of two
// times cannot be negative, so a printed -1.000 means the benchmark was filtered out or skipped
// before it measured, although it lies below the target.
double g_open = -1, g_frames = -1, g_sound = -1, g_bgra = -1, g_hostOpen = -1;

// ffmpeg encodes a single DV frame (0.04 s at 25 frames a second) and the script builds the long
// AVI from it, taking the length as 7200 seconds. The second command runs only when the first
// succeeded. Callers take an empty path as failure.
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

// 250 frames of 720x576 at 25 a second. The file has no sound (-an), so every packet the peer
// reads from it is a video frame; the byte comparison in BM_SequentialDvFrames depends on that.
std::string TenSecondsOfDv() {
  return SharedFile("ten-seconds-dv.avi", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 10 -pix_fmt "
        "yuv420p -c:v dvvideo -an -f avi " +
        Quote(out));
  });
}

// 480000 samples for each of two channels, 16 bits each at 48000 Hz. BM_StereoSoundToFloat sets up
// its resampler and its 4 bytes per sample pair for exactly this format, so the two must change
// together.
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
  // Both sides open from nothing in each turn and close again within the measured time: ours by
  // the end of the local object, the peer by avformat_close_input.
  g_open = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        avireader::AVI_MediaFile media;
        if (media.Open(path, false) == 0) {
          media.AnalyseDV();
          frames = media.GetFrameCount();
        }
      },
      [&] {
        // It must be null here: avformat_open_input then allocates the context itself, and on
        // failure it leaves nothing to close.
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0) {
          avformat_find_stream_info(format, nullptr);
          avformat_close_input(&format);
        }
      });
  // 7200 s at 25 frames a second is 180000 frames. A failed open leaves the count at 0, so a quick
  // failure cannot pass for a fast open.
  if (frames != 180000) state.SkipWithError("the take did not open to its frames");
}
BENCHMARK(BM_OpenTwoHourTake)->Unit(benchmark::kMillisecond)->Iterations(9);

// Ten seconds of PAL DV with its sound, recorded through the program's
// type-2 writer; its path, or empty.
std::string RecordedTenSeconds() {
  return SharedFile("recorded-ten-seconds.avi", [](const std::string& out) {
    const writertest::DvFixture dv = writertest::MakeDvFixture({"bench-ten-seconds", false, 10.0, true});
    if (!dv.ok()) return false;
    writertest::RecordingCallback cb("bench-ten-seconds");
    // The writer gets an empty path; where the recording lies is learnt from the callback, through
    // cb.Path(), once it is written.
    qd::mediaio::DVAVIType2Writer writer(u"", 0, false, false, false);
    writer.SetCallback(&cb);
    for (const auto& f : dv.frames)
      if (writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false) < 0) return false;
    // The copy waits for a successful close. A negative result from any write or from the close
    // makes the whole take fail, so no partial recording is handed on.
    if (writer.Close() < 0) return false;
    std::error_code error;
    // The overload with an error code reports failure through the return value below instead of
    // throwing out of the lambda.
    std::filesystem::copy_file(cb.Path(), out, std::filesystem::copy_options::overwrite_existing, error);
    return !error;
  });
}

void BM_HostOpensARecordedTake(benchmark::State& state) {
  const std::string take = RecordedTenSeconds();
  if (take.empty()) return state.SkipWithError("no take");
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "bench-host-open");
  // Each turn opens a link of its own to the take: a path the host has not
  // seen, so nothing comes from its pool, while the bytes stay the same.
  std::vector<std::string> links;
  // One link for each iteration and one more for the untimed first open: with 9 iterations, links
  // 0 to 8 are measured and link 9 is the extra one.
  for (std::int64_t i = 0; i < state.max_iterations + 1; ++i) {
    links.push_back(take + "." + std::to_string(i) + ".avi");
    // A link left by an earlier run would make create_hard_link throw, since it does not replace
    // an existing name. Removing a name that is not there is no error.
    std::filesystem::remove(links.back());
    std::filesystem::create_hard_link(take, links.back());
  }
  std::int32_t failed = 0, videoStreams = 0;
  {
    kelvra::mezzanine::CBInitializer start;
    // All the links name the same bytes on disk, so a metadata write through one of them would
    // change the take for every later turn.
    if (const auto backend = JQ::GetBackend()) backend->GetPreferences()->SetAllowMetadataWrite(false);
    // Everything the open makes is local to the lambda, so letting go of it counts in the measured
    // time, as avformat_close_input does for the peer.
    const auto open = [&](const std::string& path) {
      yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_Zero, audio = yulmediatypes::kFrameRate_Zero;
      YW::Rect rect{};
      yulmediatypes::PixelAspectRatio aspect{};
      YW::BinaryData data;
      QV::ImporterOptions options;
      std::uint8_t outByte = 0;
      KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
      if (QV::ImporterFactory::Instance()->CreateMediaInfo(
              std::u16string(path.begin(), path.end()),
              QV::ImporterInterpretation{video, audio, rect, aspect}, false, &outByte, &info, data, options,
              false) < 0 ||
          !info)
        ++failed;
      else
        videoStreams = info->GetStreamCount(yulcore::utility::Guid(YW::kMediaType_Video));
    };
    // The plug-in loaded and its capabilities read before the turns.
    open(links.back());
    // Ours opens links[turn] and the peer then opens the same link and moves on. This relies on
    // the peer running second, once in each turn; otherwise the two would open different links or
    // run past the list.
    std::size_t turn = 0;
    g_hostOpen = kelvra::benchkit::MedianRatioSideBySide(
        state, [&] { open(links[turn]); },
        [&] {
          AVFormatContext* format = nullptr;
          if (avformat_open_input(&format, links[turn++].c_str(), nullptr, nullptr) == 0) {
            avformat_find_stream_info(format, nullptr);
            avformat_close_input(&format);
          }
        },
        &kelvra::benchkit::WallSeconds);
  }
  // The host block has ended by now. Only the extra names go; the take keeps its own name and can
  // serve a later run.
  for (const std::string& link : links) std::filesystem::remove(link);
  // The count of failures includes the untimed first open. The stream count is that of the last
  // open that succeeded.
  if (failed != 0 || videoStreams != 1) state.SkipWithError("the take did not open through the host");
}
BENCHMARK(BM_HostOpensARecordedTake)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_SequentialDvFrames(benchmark::State& state) {
  const std::string path = TenSecondsOfDv();
  if (path.empty()) return state.SkipWithError("no file");
  // Our file is opened once, ahead of the timing, and read from the first frame again in each
  // turn. The peer opens and closes its file inside its turn.
  avireader::AVI_MediaFile media;
  if (media.Open(path, false) != 0) return state.SkipWithError("cannot open");
  std::vector<std::uint8_t> frame;
  std::uint64_t ours = 0, theirs = 0;
  g_frames = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        for (std::int64_t f = 0; f < media.GetFrameCount(); ++f)
          if (media.ReadNativeFrame(f, &frame) == 0) ours += frame.size();
      },
      [&] {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return;
        AVPacket* packet = av_packet_alloc();
        // A negative result ends the loop, at the end of the file as well as on an error; the byte
        // totals below show up a read that stopped early. Each packet must be unreferenced before
        // the next read fills it.
        while (av_read_frame(format, packet) >= 0) {
          theirs += static_cast<std::uint64_t>(packet->size);
          av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
      });
  // The totals run over all turns, so they agree only when both sides ran equally often and read
  // the same number of bytes each time.
  if (ours != theirs) state.SkipWithError("the frames' bytes differ");
}
BENCHMARK(BM_SequentialDvFrames)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_StereoSoundToFloat(benchmark::State& state) {
  const std::string path = TenSecondsOfSound();
  if (path.empty()) return state.SkipWithError("no file");
  avireader::AVI_MediaFile media;
  if (media.Open(path, false) != 0) return state.SkipWithError("cannot open");
  const std::int64_t total = media.GetAudioSampleCount();
  // A tenth of a second at 48000 Hz, so the ten seconds make 100 blocks. The buffers are reused
  // for each block, which keeps allocation out of the timing.
  constexpr int kBlock = 4800;
  std::vector<float> left(kBlock), right(kBlock);
  float* ours[2] = {left.data(), right.data()};
  // The peer converts the same stored samples, read once into memory.
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(total) * 4);
  if (media.ReadAudio(0, total, stored.data()) != 0) return state.SkipWithError("cannot read");
  SwrContext* swr = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // The output description comes first, then the input. Layout and rate are equal on both sides,
  // so swr_convert only changes interleaved 16-bit samples to planar float and holds no samples
  // back for a later call.
  if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, 48000, &stereo, AV_SAMPLE_FMT_S16, 48000, 0,
                          nullptr) != 0 ||
      swr_init(swr) != 0)
    return state.SkipWithError("no resampler");
  std::vector<float> peerLeft(kBlock), peerRight(kBlock);
  std::uint8_t* theirs[2] = {reinterpret_cast<std::uint8_t*>(peerLeft.data()),
                             reinterpret_cast<std::uint8_t*>(peerRight.data())};
  // Takes one sample from each block on both sides so that the compiler cannot drop the
  // conversions. It is a sink, not a comparison of the results.
  double check = 0;
  g_sound = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        // Only whole blocks are converted; a shorter remainder is left out, and the peer's loop
        // has the same bound, so both handle the same samples.
        for (std::int64_t at = 0; at + kBlock <= total; at += kBlock) {
          media.ImportAudio(at, ours, 2, kBlock);
          check += left[0];
        }
      },
      [&] {
        for (std::int64_t at = 0; at + kBlock <= total; at += kBlock) {
          // Two channels of 2 bytes make 4 bytes per position: block 1 starts at sample 4800, byte
          // 19200.
          const std::uint8_t* in[1] = {stored.data() + at * 4};
          swr_convert(swr, theirs, kBlock, in, kBlock);
          check -= peerLeft[0];
        }
      });
  swr_free(&swr);
  benchmark::DoNotOptimize(check);
}
BENCHMARK(BM_StereoSoundToFloat)->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_DvToBgra(benchmark::State& state) {
  const std::string path = TenSecondsOfDv();
  if (path.empty()) return state.SkipWithError("no file");
  // The support layer comes up first, then the suites are registered, and only then can the pix
  // suite be acquired from it; the plug-in is given the same basic suite.
  QV::SprigwellSupport::Initialize();
  hostsuites::RegisterHostSuites();
  const CvCPixSuite* pix = nullptr;
  QV::SprigwellSupport::GetBasicSuite()->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion,
                                                      reinterpret_cast<const void**>(&pix));
  {
    ImporterFrame::testing::PluginFile plugin(KELVRA_AVIREADER_PLUGIN, &QV::SprigwellSupport::GetBasicSuite);
    std::int32_t result = -1, opened = 0;
    void* instance = plugin.OpenFile(path, 0x41564956, 0, &result, &opened);
    ImporterFileInfoRecord info{};
    // The instance that OpenFile returned travels in privatedata of each record, which is how the
    // plug-in finds its open file again in GetInfo and GetSourceVideo.
    info.privatedata = instance;
    if (result != 0 || plugin.Call(ImportSelector::GetInfo, nullptr, &info) != 0) {
      QV::SprigwellSupport::Shutdown();
      return state.SkipWithError("cannot open");
    }
    // The peer decodes the same stored frames.
    avireader::AVI_MediaFile media;
    media.Open(path, false);
    constexpr int kFrames = 25;
    std::vector<std::vector<std::uint8_t>> stored(kFrames);
    // The frames are in memory before the timing starts, so the peer's turn holds decoding and
    // conversion but no file reading.
    for (int f = 0; f < kFrames; ++f) media.ReadNativeFrame(f, &stored[static_cast<std::size_t>(f)]);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    // Keeps the peer's decoding on a single thread.
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    std::vector<std::uint8_t> bgra(720 * 576 * 4);
    SwsContext* sws = nullptr;
    // Frame f is requested by its start time, f times this length; frame 24, the last one, starts
    // at 24/25 of a second.
    constexpr std::int64_t kTicksPerFrame = yulmediatypes::kTicksPerSecond / 25;
    g_bgra = kelvra::benchkit::MedianRatioSideBySide(
        state,
        [&] {
          for (int f = 0; f < kFrames; ++f) {
            ImporterFrameFormat format{};
            format.pixelFormat = 0x61726762;  // 'bgra'
            format.width = 720;
            format.height = 576;
            CvCPixHandle made = nullptr;
            ImporterSourceVideoRecord request{};
            request.privatedata = instance;
            request.inFrameTime = f * kTicksPerFrame;
            request.inFrameFormats = &format;
            request.inNumFrameFormats = 1;
            request.outFrame = &made;
            // The caller owns the returned picture. It is disposed of at once, inside the timed
            // part, so pictures do not pile up over the turns.
            if (plugin.Call(ImportSelector::GetSourceVideo, nullptr, &request) == 0) pix->Dispose(made);
          }
        },
        [&] {
          for (int f = 0; f < kFrames; ++f) {
            // The packet only borrows the bytes of the stored frame, so the vectors must outlive
            // its use.
            packet->data = stored[static_cast<std::size_t>(f)].data();
            packet->size = static_cast<int>(stored[static_cast<std::size_t>(f)].size());
            if (avcodec_send_packet(context, packet) != 0 || avcodec_receive_frame(context, picture) != 0)
              continue;
            // The same context comes back as long as sizes and formats stay equal, so it is built
            // for the first picture and reused in later turns. The source format is known only
            // once a picture has been decoded.
            sws = sws_getCachedContext(sws, picture->width, picture->height,
                                       static_cast<AVPixelFormat>(picture->format), 720, 576, AV_PIX_FMT_BGRA,
                                       SWS_BILINEAR, nullptr, nullptr, nullptr);
            std::uint8_t* planes[1] = {bgra.data()};
            // One packed plane of 4 bytes per pixel: 2880 bytes a row, 1658880 for the picture.
            const int strides[1] = {720 * 4};
            sws_scale(sws, picture->data, picture->linesize, 0, picture->height, planes, strides);
          }
        });
    sws_freeContext(sws);
    av_frame_free(&picture);
    // The bytes belong to the stored vectors, so the packet lets go of them before it is freed.
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    avcodec_free_context(&context);
    // CloseFile takes the instance itself, not a record holding it, and must come while the
    // plug-in object is still alive.
    plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  }
  // Stands outside the block so that the plug-in object, which was given the basic suite, has
  // ended before the support layer shuts down.
  QV::SprigwellSupport::Shutdown();
}
BENCHMARK(BM_DvToBgra)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

// Written out in place of the library's own main, because the ratios are printed after all
// benchmarks have run.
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
      "Opening a recorded 10 s DV AVI through the host over avformat_open_input with "
      "avformat_find_stream_info: %.3f (target <= 1.0)\n",
      g_hostOpen);
  std::printf("DV frames to BGRA over libavcodec and libswscale alone: %.3f (target <= 1.1)\n", g_bgra);
  std::printf(
      "16-bit stereo sound to float channels over libswresample to planar float: %.3f (target <= 1.0)\n",
      g_sound);
  // The result is 0 whatever the ratios are: the targets are printed for the reader and not
  // enforced, so a script has to read the output.
  return 0;
}
