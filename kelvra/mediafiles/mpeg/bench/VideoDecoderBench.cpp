// Decoding speed of the MPEG-2 video decoder, one thread, beside libavcodec's
// decoder (thread_count 1) and libmpeg2 in the same process, on the same
// pictures held in memory. The machine is shared, so each round runs every
// decoder once in a rotating order and the best time of each over all rounds
// counts; the ratios are printed per format at the end, and beside them the
// median of the ratios within each round, which a machine whose speed swings
// between rounds moves less.
#include <benchmark/benchmark.h>
#include <inttypes.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <mpeg2dec/mpeg2.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../tests/PictureDriver.h"
#include "mediafiles/mpeg/StartCodeScanner.h"
#include "mediafiles/testkit/FieldStreams.h"
#include "simd/Primitives.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

struct Format {
  const char* name;
  const char* args;  // ffmpeg input and coding settings
  // Field pictures: `args` make frames of half the height, whose pictures
  // become the fields of these frames.
  bool fields = false;
};

// Camera-like material (a moving test picture with a little sensor noise) at
// the rates cameras record: HDV 1440x1080i (open groups of pictures, as
// ffmpeg writes them unless told otherwise), 1920x1080i and 720p.
const Format kFormats[] = {
    {"1440x1080i",
     "-f lavfi -i testsrc2=size=1440x1080:rate=25 -vf noise=alls=6:allf=t -frames:v 50 "
     "-c:v mpeg2video -b:v 25M -maxrate 25M -bufsize 7M -g 12 -bf 2 -flags +ildct+ilme -top 1"},
    {"1920x1080i",
     "-f lavfi -i testsrc2=size=1920x1080:rate=25 -vf noise=alls=6:allf=t -frames:v 50 "
     "-c:v mpeg2video -b:v 35M -maxrate 35M -bufsize 9M -g 12 -bf 2 -flags +ildct+ilme -top 1"},
    {"1280x720p",
     "-f lavfi -i testsrc2=size=1280x720:rate=50 -vf noise=alls=6:allf=t -frames:v 50 "
     "-c:v mpeg2video -b:v 19M -maxrate 19M -bufsize 7M -g 12 -bf 2"},
    // 720p at 30 frames a second, as HDV cameras record it: the same bit
    // rate over fewer frames, so more coefficients a picture.
    {"1280x720p30",
     "-f lavfi -i testsrc2=size=1280x720:rate=30000/1001 -vf noise=alls=6:allf=t -frames:v 45 "
     "-c:v mpeg2video -b:v 19M -maxrate 19M -bufsize 7M -g 15 -bf 2"},
    // Field pictures, as broadcast and disc material codes them.
    {"720x576f",
     "-f lavfi -i testsrc2=size=720x288:rate=25 -vf noise=alls=6:allf=t -frames:v 50 "
     "-c:v mpeg2video -b:v 8M -maxrate 8M -bufsize 2M -g 12 -bf 2",
     true},
    {"1920x1080f",
     "-f lavfi -i testsrc2=size=1920x540:rate=25 -vf noise=alls=6:allf=t -frames:v 50 "
     "-c:v mpeg2video -b:v 35M -maxrate 35M -bufsize 9M -g 12 -bf 2",
     true},
};

constexpr int kPadding = AV_INPUT_BUFFER_PADDING_SIZE;

// A video elementary stream and its pictures: each unit runs from the headers
// before a picture to the end of its last slice, with zero padding behind.
struct Material {
  std::vector<std::uint8_t> stream;
  std::vector<std::vector<std::uint8_t>> units;
};

std::vector<std::vector<std::uint8_t>> SplitPictures(const std::vector<std::uint8_t>& es) {
  std::vector<std::vector<std::uint8_t>> units;
  const std::size_t size = es.size();
  std::size_t unitStart = 0;
  bool sawSlice = false;
  for (std::size_t at = qd::mpeg::FindStartCode(es.data(), size, 0); at < size;
       at = qd::mpeg::FindStartCode(es.data(), size, at + 3)) {
    const int code = es[at + 3];
    const bool slice = code >= qd::mpeg::kFirstSliceCode && code <= qd::mpeg::kLastSliceCode;
    if (!slice && sawSlice && code != qd::mpeg::kSequenceEndCode) {
      units.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(unitStart),
                         es.begin() + static_cast<std::ptrdiff_t>(at));
      unitStart = at;
      sawSlice = false;
    }
    sawSlice = sawSlice || slice;
  }
  units.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(unitStart), es.end());
  for (auto& unit : units) unit.resize(unit.size() + kPadding, 0);
  return units;
}

const Material& Load(const Format& format) {
  static std::map<std::string, Material> loaded;
  auto [it, fresh] = loaded.try_emplace(format.name);
  if (!fresh) return it->second;
  const std::string path = kelvra::testkit::SharedFile(
      std::string("bench-") + format.name + ".m2v", [&format](const std::string& out) {
        return kelvra::testkit::RunCommand(std::string("ffmpeg -nostdin -hide_banner -loglevel error -y ") +
                                           format.args + " -f mpeg2video " + out);
      });
  if (path.empty()) return it->second;
  it->second.stream = kelvra::testkit::ReadBytes(path);
  if (format.fields) {
    fieldstreams::Options options;
    options.halves = true;
    it->second.stream = fieldstreams::Rewrite(it->second.stream, options);
    if (it->second.stream.empty()) return it->second;
  }
  it->second.units = SplitPictures(it->second.stream);
  it->second.stream.resize(it->second.stream.size() + kPadding, 0);
  return it->second;
}

// One decode of the whole material; returns the pictures it put out.
int DecodeOurs(const Material& m, int shift) {
  int pictures = 0;
  PictureDriver driver(shift, shift, [&pictures](const qd::mpeg::VideoFrame&) { ++pictures; });
  for (const auto& unit : m.units) driver.Feed(unit.data(), unit.size() - kPadding);
  driver.Flush();
  return pictures;
}

// Decodes the whole material with libavcodec (one thread) and hands each
// picture to `each`; returns the pictures, or -1 when the decoder does not
// open.
template <class Each>
int RunLibavcodec(const Material& m, int lowres, Each&& each) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
  AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (context == nullptr) return -1;
  context->thread_count = 1;
  context->lowres = lowres;
  int pictures = -1;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (packet && frame && avcodec_open2(context, codec, nullptr) == 0) {
    pictures = 0;
    const auto drain = [&] {
      while (avcodec_receive_frame(context, frame) == 0) {
        ++pictures;
        each(*frame);
        av_frame_unref(frame);
      }
    };
    for (const auto& unit : m.units) {
      packet->data = const_cast<std::uint8_t*>(unit.data());
      packet->size = static_cast<int>(unit.size() - kPadding);
      avcodec_send_packet(context, packet);
      drain();
    }
    avcodec_send_packet(context, nullptr);
    drain();
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return pictures;
}

int DecodeLibavcodec(const Material& m, int lowres) {
  return RunLibavcodec(m, lowres, [](const AVFrame&) {});
}

int DecodeLibmpeg2(const Material& m) {
  // Let the library pick its vector code, as libavcodec does.
  static const std::uint32_t accel = mpeg2_accel(MPEG2_ACCEL_DETECT);
  (void)accel;
  mpeg2dec_t* decoder = mpeg2_init();
  if (decoder == nullptr) return -1;
  auto* begin = const_cast<std::uint8_t*>(m.stream.data());
  mpeg2_buffer(decoder, begin, begin + m.stream.size() - kPadding);
  int pictures = 0;
  for (mpeg2_state_t state; (state = mpeg2_parse(decoder)) != STATE_BUFFER;)
    if (state == STATE_PICTURE) ++pictures;
  mpeg2_close(decoder);
  return pictures;
}

// Three 4:2:0 planes, rows packed.
struct Planes {
  int width = 0, height = 0;
  std::vector<std::uint8_t> plane[3];
};

Planes CopyPlanes(const std::uint8_t* const data[3], const int rowBytes[3], int width, int height) {
  Planes p;
  p.width = width;
  p.height = height;
  for (int c = 0; c < 3; ++c) {
    const int w = c ? (width + 1) / 2 : width, h = c ? (height + 1) / 2 : height;
    for (int y = 0; y < h; ++y)
      p.plane[c].insert(p.plane[c].end(), data[c] + y * rowBytes[c], data[c] + y * rowBytes[c] + w);
  }
  return p;
}

// Each 2x2 group of samples averaged (halves up), per plane.
Planes Reduce(const Planes& full) {
  Planes half;
  half.width = full.width / 2;
  half.height = full.height / 2;
  for (int c = 0; c < 3; ++c) {
    const int w = c ? (full.width + 1) / 2 : full.width;
    const int hw = c ? (half.width + 1) / 2 : half.width, hh = c ? (half.height + 1) / 2 : half.height;
    for (int y = 0; y < hh; ++y)
      for (int x = 0; x < hw; ++x) {
        const std::uint8_t* s = full.plane[c].data() + 2 * y * w + 2 * x;
        half.plane[c].push_back(static_cast<std::uint8_t>((s[0] + s[1] + s[w] + s[w + 1] + 2) >> 2));
      }
  }
  return half;
}

// Worst picture and mean over the pictures (all planes together) of `half`
// against `reference`.
struct Quality {
  double worst = kelvra::testkit::kIdenticalPsnr, mean = 0;
  std::size_t pictures = 0;
};

Quality Compare(const std::vector<Planes>& half, const std::vector<Planes>& reference) {
  Quality q;
  q.pictures = std::min(half.size(), reference.size());
  double sum = 0;
  for (std::size_t i = 0; i < q.pictures; ++i) {
    double error = 0;
    std::size_t samples = 0;
    for (int c = 0; c < 3; ++c) {
      const std::size_t count = std::min(half[i].plane[c].size(), reference[i].plane[c].size());
      error += kelvra::testkit::SquaredError(half[i].plane[c].data(), reference[i].plane[c].data(), count);
      samples += count;
    }
    const double psnr = kelvra::testkit::PsnrOfSquaredError(error, samples);
    q.worst = std::min(q.worst, psnr);
    sum += psnr;
  }
  q.mean = q.pictures ? sum / static_cast<double>(q.pictures) : 0.0;
  return q;
}

// Half-size quality: our half-size pictures, and libavcodec's own half-size
// decoding beside them, against libavcodec's full-size pictures reduced by
// 2x2 averages, and a digest of our half-size output so that a change meant
// to keep every byte can be seen to do so.
void PrintHalfSizeQuality(const Format& format) {
  const Material& m = Load(format);
  if (m.units.empty()) return;
  std::vector<Planes> ours;
  std::uint64_t digest = 14695981039346656037ull;
  {
    PictureDriver driver(1, 1, [&](const qd::mpeg::VideoFrame& f) {
      const std::uint8_t* data[3] = {f.bitmap.planes[0], f.bitmap.planes[1], f.bitmap.planes[2]};
      const int rows[3] = {f.bitmap.rowBytes[0], f.bitmap.rowBytes[1], f.bitmap.rowBytes[2]};
      ours.push_back(
          CopyPlanes(data, rows, static_cast<int>(f.bitmap.width), static_cast<int>(f.bitmap.height)));
      for (const auto& plane : ours.back().plane)
        for (const std::uint8_t b : plane) digest = (digest ^ b) * 1099511628211ull;
    });
    for (const auto& unit : m.units) driver.Feed(unit.data(), unit.size() - kPadding);
    driver.Flush();
  }
  const auto copy = [](std::vector<Planes>& to, bool reduce) {
    return [&to, reduce](const AVFrame& frame) {
      const std::uint8_t* data[3] = {frame.data[0], frame.data[1], frame.data[2]};
      const int rows[3] = {frame.linesize[0], frame.linesize[1], frame.linesize[2]};
      Planes p = CopyPlanes(data, rows, frame.width, frame.height);
      to.push_back(reduce ? Reduce(p) : std::move(p));
    };
  };
  std::vector<Planes> reference, theirs;
  RunLibavcodec(m, 0, copy(reference, true));
  RunLibavcodec(m, 1, copy(theirs, false));
  const Quality q = Compare(ours, reference), lavc = Compare(theirs, reference);
  std::printf(
      "%-12s half size against libavcodec reduced: worst %.4f dB, mean %.4f dB over %zu pictures; "
      "output digest %016" PRIx64 "\n",
      format.name, q.worst, q.mean, q.pictures, digest);
  std::printf("%-12s libavcodec_half against the same:   worst %.4f dB, mean %.4f dB over %zu pictures\n",
              format.name, lavc.worst, lavc.mean, lavc.pictures);
}

// A digest of our full-size output, for the same purpose.
void PrintFullSizeDigest(const Format& format) {
  const Material& m = Load(format);
  if (m.units.empty()) return;
  std::uint64_t digest = 14695981039346656037ull;
  PictureDriver driver(0, 0, [&](const qd::mpeg::VideoFrame& f) {
    const std::uint8_t* data[3] = {f.bitmap.planes[0], f.bitmap.planes[1], f.bitmap.planes[2]};
    const int rows[3] = {f.bitmap.rowBytes[0], f.bitmap.rowBytes[1], f.bitmap.rowBytes[2]};
    const Planes p =
        CopyPlanes(data, rows, static_cast<int>(f.bitmap.width), static_cast<int>(f.bitmap.height));
    for (const auto& plane : p.plane)
      for (const std::uint8_t b : plane) digest = (digest ^ b) * 1099511628211ull;
  });
  for (const auto& unit : m.units) driver.Feed(unit.data(), unit.size() - kPadding);
  driver.Flush();
  std::printf("%-12s full size output digest %016" PRIx64 "\n", format.name, digest);
}

struct Decoder {
  const char* name;
  std::function<int(const Material&)> run;
};

// KELVRA_MPEG_BENCH_DECODERS (names, comma-separated) keeps only the decoders
// named, for profiling one of them.
std::vector<Decoder> Selected(std::vector<Decoder> all) {
  const char* names = std::getenv("KELVRA_MPEG_BENCH_DECODERS");
  if (names == nullptr || *names == 0) return all;
  const std::string list = std::string(",") + names + ",";
  std::erase_if(all, [&list](const Decoder& d) {
    return list.find(std::string(",") + d.name + ",") == std::string::npos;
  });
  return all;
}

const std::vector<Decoder>& Decoders() {
  static const std::vector<Decoder> decoders = Selected({
      {"ours", [](const Material& m) { return DecodeOurs(m, 0); }},
      {"ours_half", [](const Material& m) { return DecodeOurs(m, 1); }},
      {"libavcodec", [](const Material& m) { return DecodeLibavcodec(m, 0); }},
      {"libavcodec_half", [](const Material& m) { return DecodeLibavcodec(m, 1); }},
      {"libmpeg2", [](const Material& m) { return DecodeLibmpeg2(m); }},
  });
  return decoders;
}

// Frames per second of each decoder (best round), per format.
std::map<std::string, std::map<std::string, double>>& Results() {
  static std::map<std::string, std::map<std::string, double>> results;
  return results;
}

// Each round's time of each decoder, per format: a round runs the decoders
// one after another, so they see the machine at about the same speed, and
// the ratios taken within rounds do not follow the machine's swings from one
// round to the next as the best rounds of each can.
std::map<std::string, std::map<std::string, std::vector<double>>>& RoundSeconds() {
  static std::map<std::string, std::map<std::string, std::vector<double>>> seconds;
  return seconds;
}

// Pictures each decoder put out, per format.
std::map<std::string, std::map<std::string, int>>& PictureCounts() {
  static std::map<std::string, std::map<std::string, int>> counts;
  return counts;
}

void BM_Decode(benchmark::State& state, const Format* format) {
  const Material& m = Load(*format);
  if (m.units.empty()) return state.SkipWithError("no stream (is ffmpeg installed?)");
  const auto& decoders = Decoders();
  std::vector<double> best(decoders.size(), 1e30);
  std::vector<int> pictures(decoders.size(), 0);
  auto& rounds = RoundSeconds()[format->name];
  int round = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < decoders.size(); ++k) {
      const std::size_t d = (k + static_cast<std::size_t>(round)) % decoders.size();
      const auto start = std::chrono::steady_clock::now();
      pictures[d] = decoders[d].run(m);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      best[d] = std::min(best[d], seconds);
      rounds[decoders[d].name].push_back(seconds);
      if (d == 0) state.SetIterationTime(seconds);
    }
    ++round;
  }
  auto& fps = Results()[format->name];
  for (std::size_t d = 0; d < decoders.size(); ++d) {
    if (pictures[d] <= 0) continue;
    fps[decoders[d].name] = pictures[d] / best[d];
    state.counters[std::string(decoders[d].name) + "_fps"] = fps[decoders[d].name];
  }
  auto& counts = PictureCounts()[format->name];
  for (std::size_t d = 0; d < decoders.size(); ++d) counts[decoders[d].name] = pictures[d];
}

void PrintHeader(const char* title) {
  std::printf("\nframe-rate ratios, one thread, %s:\n", title);
  std::printf("%-12s %10s %10s %10s %10s %10s %10s\n", "format", "ours/lavc", "ours/mpeg2", "half/lavc",
              "half/mpeg2", "half/ours", "half/lavch");
}

// Each round's own frame-rate ratio of decoder `a` to decoder `b` on one
// format, sorted; empty when either did not run.
std::vector<double> RoundRatios(const std::string& name, const char* a, const char* b) {
  const auto& seconds = RoundSeconds()[name];
  const auto& counts = PictureCounts()[name];
  const auto sa = seconds.find(a), sb = seconds.find(b);
  const auto ca = counts.find(a), cb = counts.find(b);
  std::vector<double> r;
  if (sa == seconds.end() || sb == seconds.end() || ca == counts.end() || cb == counts.end()) return r;
  if (ca->second <= 0 || cb->second <= 0) return r;
  for (std::size_t i = 0; i < sa->second.size() && i < sb->second.size(); ++i)
    r.push_back((ca->second / sa->second[i]) / (cb->second / sb->second[i]));
  std::sort(r.begin(), r.end());
  return r;
}

double Median(const std::vector<double>& sorted) {
  if (sorted.empty()) return 0.0;
  const std::size_t n = sorted.size();
  return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// The median over the rounds of each round's own frame-rate ratio, then the
// spread of the full-size ratios to the peers: least, median and most.
void PrintRoundRatios() {
  PrintHeader("median of each round's own ratio");
  for (const auto& entry : RoundSeconds()) {
    const std::string& name = entry.first;
    const auto ratio = [&name](const char* a, const char* b) { return Median(RoundRatios(name, a, b)); };
    std::printf("%-12s %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f\n", name.c_str(),
                ratio("ours", "libavcodec"), ratio("ours", "libmpeg2"), ratio("ours_half", "libavcodec"),
                ratio("ours_half", "libmpeg2"), ratio("ours_half", "ours"),
                ratio("ours_half", "libavcodec_half"));
  }
  std::printf("\nfull-size ratios within rounds, least / median / most:\n");
  std::printf("%-12s %20s %20s\n", "format", "ours/lavc", "ours/mpeg2");
  for (const auto& entry : RoundSeconds()) {
    const std::string& name = entry.first;
    const auto spread = [&name](const char* peer) {
      const std::vector<double> r = RoundRatios(name, "ours", peer);
      char text[32] = "-";
      if (!r.empty()) std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", r.front(), Median(r), r.back());
      return std::string(text);
    };
    std::printf("%-12s %20s %20s\n", name.c_str(), spread("libavcodec").c_str(), spread("libmpeg2").c_str());
  }
}

void PrintRatios() {
  PrintHeader("best of the rounds");
  for (const auto& entry : Results()) {
    // Named apart: clang before 16 cannot capture a structured binding.
    const std::string& name = entry.first;
    const auto& fps = entry.second;
    const auto at = [&fps](const char* key) {
      const auto it = fps.find(key);
      return it == fps.end() ? 0.0 : it->second;
    };
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const double ours = at("ours"), half = at("ours_half"), lavc = at("libavcodec"), mpeg2 = at("libmpeg2"),
                 lavcHalf = at("libavcodec_half");
    std::printf("%-12s %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f\n", name.c_str(), ratio(ours, lavc),
                ratio(ours, mpeg2), ratio(half, lavc), ratio(half, mpeg2), ratio(half, ours),
                ratio(half, lavcHalf));
  }
  for (const auto& [name, counts] : PictureCounts()) {
    const auto reference = counts.find("libavcodec");
    if (reference == counts.end()) continue;
    for (const auto& [decoder, pictures] : counts)
      if (pictures != reference->second)
        std::printf("%s: %s put out %d pictures, libavcodec %d\n", name.c_str(), decoder.c_str(), pictures,
                    reference->second);
  }
}

}  // namespace

int main(int argc, char** argv) {
  simd::InitDispatch();
  // KELVRA_MPEG_BENCH_ROUNDS sets the rounds (7 by default).
  const char* rounds = std::getenv("KELVRA_MPEG_BENCH_ROUNDS");
  const int count = rounds != nullptr && std::atoi(rounds) > 0 ? std::atoi(rounds) : 7;
  for (const Format& format : kFormats)
    benchmark::RegisterBenchmark(format.name, BM_Decode, &format)
        ->Iterations(count)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  PrintRatios();
  PrintRoundRatios();
  std::printf("\n");
  for (const Format& format : kFormats)
    if (Results().count(format.name)) {
      PrintHalfSizeQuality(format);
      PrintFullSizeDigest(format);
    }
  benchmark::Shutdown();
  return 0;
}
