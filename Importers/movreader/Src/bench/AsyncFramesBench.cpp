// A DV movie's frames read through the asynchronous importer into a host
// frame cache, beside libavformat reading the same movie's packets with
// av_read_frame. Both open the movie and read every frame; wall time, as
// the importer reads on threads of its own. The ratio is ours over the
// peer's: at most 1.0 is at least libavformat's rate.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Asyncmovreader.h"
#include "ImporterHostSuites.h"
#include "Pictline/CPix.h"
#include "QTNativeReader.h"
#include "Sprigwell/SprigwellSupport.h"
#include "benchkit/SideBySide.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace {

// Keeps -1 until the benchmark assigns its ratio, so a negative figure means it was filtered out
// or returned early, not that the importer was fast.
double g_async = -1;
constexpr int kFrames = 300;
// One frame's length at the movie's 25 frames a second: request f asks for f * kTicks25, so the
// last, f = 299, falls at 11.96 s.
constexpr std::int64_t kTicks25 = yulmediatypes::kTicksPerSecond / 25;

// The movie's 300 frames, 25 fps and 720x576 are repeated in kFrames, kTicks25 and the request's
// format; change them together. The caller takes an empty path as failure.
std::string DvMovie() {
  return kelvra::testkit::SharedFile("dv-300.mov", [](const std::string& out) {
    return kelvra::testkit::RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 300 -pix_fmt yuv420p -c:v "
        "dvvideo -f mov " +
        kelvra::testkit::Quote(out));
  });
}

// The host's frame cache as far as the reads need it: frames are counted,
// raw pages kept as the host keeps them, by their memory, without a copy.
struct Cache {
  using Page = KWB::InterfaceRef<PQ::IVideoFrameMemoryAccess>;
  static inline std::atomic<int> frames{0};
  static inline std::mutex lock;
  // Keyed by page index alone, as both page functions ignore the importer's id. That holds while
  // one movie is read at a time; two would overwrite each other's pages.
  static inline std::map<std::uint32_t, Page> pages;
  static std::int32_t AddFrame(std::int32_t, std::int32_t, CvCPixHandle, std::uint32_t, const void*,
                               std::int32_t) {
    ++frames;
    return 0;
  }
  static std::int32_t AddRawPage(std::int32_t, CvCPixHandle made, std::uint32_t index) {
    const KWB::InterfaceRef<KWB::KWBUnknown> mapping =
        PQ::GetCPixHandFrameMapping(reinterpret_cast<CPixHand>(made));
    // A CPix without a mapping, or whose mapping lacks the memory interface, is refused with a
    // negative result and nothing is stored. The query runs before the lock is taken, which then
    // covers just the map.
    void* face = nullptr;
    if (!mapping || mapping->QueryInterface(PQ::kIID_IVideoFrameMemoryAccess, &face) != 0 || face == nullptr)
      return static_cast<std::int32_t>(0x80000001u);
    std::lock_guard<std::mutex> guard(lock);
    pages[index] = Page::Adopt(static_cast<PQ::IVideoFrameMemoryAccess*>(face));
    return 0;
  }
  // A miss and a failed wrap give the same result, but a miss leaves `out` untouched. Each hit
  // makes a new CPix over the stored memory, under the lock so that the page cannot be replaced
  // meanwhile.
  static std::int32_t GetRawPage(std::int32_t, std::uint32_t index, CvCPixHandle* out) {
    std::lock_guard<std::mutex> guard(lock);
    const auto it = pages.find(index);
    if (it == pages.end()) return static_cast<std::int32_t>(0x80000000u);
    *out = reinterpret_cast<CvCPixHandle>(PQ::NewCPixFromVideoMemoryAccess(it->second));
    return *out != nullptr ? 0 : static_cast<std::int32_t>(0x80000000u);
  }
  // Entries are matched to the suite's functions by position. The null ones cannot be called, so a
  // reader that comes to use another cache function needs it filled in here.
  static inline const CvCPixCacheSuite2 table{AddFrame, nullptr, AddRawPage, GetRawPage,
                                              nullptr,  nullptr, nullptr,    nullptr};
};

void BM_DvFramesThroughTheAsyncImporterOverAvReadFrame(benchmark::State& state) {
  const std::string path = DvMovie();
  if (path.empty()) {
    state.SkipWithError("ffmpeg could not make the movie");
    return;
  }
  QV::SprigwellSupport::Initialize();
  hostsuites::RegisterHostSuites();
  QV::SprigwellSupport::RegisterSuite(kCvCPixCacheSuite, 3, &Cache::table);
  CvMemoryFuncs memory{};
  memory.newPtr = [](std::int32_t size) { return static_cast<char*>(std::calloc(1, size)); };
  CvUtilityFuncs utilities{};
  utilities.getSPBasicSuite = &QV::SprigwellSupport::GetBasicSuite;
  CvPluginSuites suites{};
  suites.memFuncs = &memory;
  suites.utilFuncs = &utilities;
  // The variable hides namespace std for plain lookups, yet std::u16string below still compiles,
  // because a name before :: is looked up among namespaces and types only.
  ImporterStdParms std{};
  std.interfaceVer = CV_IMPORTER_INTERFACE_VERSION;
  std.piSuites = &suites;
  // Widens byte by byte, which is right for an ASCII path only; a UTF-8 letter of two bytes would
  // become two wrong characters.
  const std::u16string wide(path.begin(), path.end());
  const ImporterFrameFormat format{720, 576, 0};

  g_async = kelvra::benchkit::MedianRatioSideBySide(
      state,
      [&] {
        {
          // Pages of the pass before are dropped so that they cannot answer this one's lookups.
          // The inner block frees the lock before the reader starts, as the cache functions take
          // it themselves.
          std::lock_guard<std::mutex> guard(Cache::lock);
          Cache::pages.clear();
        }
        Cache::frames = 0;
        auto reader = std::make_shared<QTNativeReader>(&std, 1);
        ImporterFileInfoRecord info{};
        bool video = false, audio = false;
        if (reader->Open(wide, 0x4D6F6F56) != 0 || reader->GetInfo(&info, &video, &audio) != 0) {
          state.SkipWithError("the movie did not open");
          return;
        }
        Asyncmovreader async(reader);
        for (int f = 0; f < kFrames; ++f) {
          ImporterSourceVideoRecord request{};
          request.inFrameTime = f * kTicks25;
          request.inFrameFormats = &format;
          request.inNumFrameFormats = 1;
          // The result is not looked at here: a request that fails shows up as a missing frame in
          // the count after Flush.
          async.RequestFrame(&request);
        }
        // Must come before the count is compared, since frames may still be arriving from other
        // threads when the loop ends.
        async.Flush();
        if (Cache::frames != kFrames) state.SkipWithError("a frame was not delivered");
      },
      [&] {
        AVFormatContext* context = nullptr;
        if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) {
          state.SkipWithError("avformat");
          return;
        }
        AVPacket* packet = av_packet_alloc();
        int read = 0;
        // The end of the file and a read error both end the loop, so an error is noticed by the
        // count falling short of 300.
        while (av_read_frame(context, packet) >= 0) {
          read += packet->stream_index == 0 ? 1 : 0;
          av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&context);
        if (read != kFrames) state.SkipWithError("avformat read another count");
      },
      &kelvra::benchkit::WallSeconds);
  QV::SprigwellSupport::UnregisterSuite(kCvCPixCacheSuite, 3, &Cache::table);
  QV::SprigwellSupport::Shutdown();
}
BENCHMARK(BM_DvFramesThroughTheAsyncImporterOverAvReadFrame)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

// Outside the unnamed namespace so that the main function in another file can link to it; call it
// after the benchmarks have run.
double AsyncFramesRatio() { return g_async; }
