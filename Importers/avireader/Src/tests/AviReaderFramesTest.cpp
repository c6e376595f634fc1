// Frames handed to the host through the plug-in file with the host's own
// suites: the pixel formats and sizes a file offers, DV frames as stored and
// decoded, packed YUV frames as stored, judged by ffmpeg's decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ImporterFrame/testing/CPixPixels.h"
#include "ImporterFrame/testing/PluginFile.h"
#include "ImporterHostSuites.h"
#include "ImporterSDK.h"
#include "RiffBuilder.h"
#include "Sprigwell/SprigwellSupport.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace {

using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::SharedFile;

// The first character lands in the lowest byte, so Code("dvp2") is 0x32707664, while the file type
// 0x41564956 used for opening is written with its first letter on top. The array parameter takes
// exactly four characters and the closing null, so a literal of another length does not compile.
// Going through unsigned char keeps a character above 0x7F from spreading its sign into the higher
// bytes.
constexpr std::uint32_t Code(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}
constexpr std::uint32_t kBGRA = Code("bgra"), kVUYA = Code("vuya");
using yulmediatypes::kTicksPerSecond;

// The host's side of each test: the suites the plug-in asks for are registered here, and Fetch
// plays the host asking for one frame. The plug-in object belongs to the test body, so it is gone
// before TearDown shuts the suites down.
class Frames : public ::testing::Test {
 protected:
  // The order matters: the support must run before suites are registered, and suites must be
  // registered before they can be acquired. A failed ASSERT here keeps the test body from running,
  // so the tests use pix_ and pix2_ without checking them.
  void SetUp() override {
    QV::SprigwellSupport::Initialize();
    ASSERT_EQ(hostsuites::RegisterHostSuites(), 0);
    const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
    ASSERT_EQ(basic->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion, reinterpret_cast<const void**>(&pix_)),
              0);
    ASSERT_EQ(
        basic->AcquireSuite(kCvCPix2Suite, kCvCPix2SuiteVersion, reinterpret_cast<const void**>(&pix2_)), 0);
  }
  void TearDown() override { QV::SprigwellSupport::Shutdown(); }

  // Frame `frame` of a `ticksPerFrame` clip in `format`: `rows` rows of
  // `rowLength` bytes (0: the whole buffer) appended to `out`.
  std::int32_t Fetch(ImporterFrame::testing::PluginFile& plugin, void* instance, std::int64_t ticks,
                     ImporterFrameFormat format, std::size_t rowLength, std::int32_t rows,
                     std::vector<std::uint8_t>* out) {
    // Starts at null so that a refusal can be checked to have made no picture.
    CvCPixHandle made = nullptr;
    ImporterSourceVideoRecord request{};
    request.privatedata = instance;
    request.inFrameTime = ticks;
    // Points at the by-value parameter, which lives as long as the call. With a single format
    // offered, the answer shows whether the plug-in can give exactly that one.
    request.inFrameFormats = &format;
    request.inNumFrameFormats = 1;
    request.outFrame = &made;
    const std::int32_t result = plugin.Call(ImportSelector::GetSourceVideo, nullptr, &request);
    // A refusal hands the plug-in's own code back and leaves `out` as it was; the tests that end
    // with an empty `none` or `last` rely on this.
    if (result != 0) {
      EXPECT_EQ(made, nullptr);
      return result;
    }
    // Appending lets a caller fetch frame after frame into one vector and compare it with a whole
    // file of ffmpeg's.
    ImporterFrame::testing::TakeCPixPixels(pix_, pix2_, made, rowLength, rows, out);
    return 0;
  }

  // Filled by SetUp for each test and not to be used once TearDown has run.
  const CvCPixSuite* pix_ = nullptr;
  const CvCPix2Suite* pix2_ = nullptr;
};

// Hands the fixture's basic suite to the plug-in, through which it reaches the picture suites;
// without them there would be nothing to make frames with.
class Plugin : public ImporterFrame::testing::PluginFile {
 public:
  Plugin() : PluginFile(KELVRA_AVIREADER_PLUGIN, &QV::SprigwellSupport::GetBasicSuite) {}
  // A failed EXPECT lets the test go on, so callers still check the instance for null before using
  // it.
  void* Open(const std::string& path) {
    std::int32_t result = 0, state = 0;
    void* instance = OpenFile(path, 0x41564956, 0, &result, &state);  // 'AVIV'
    EXPECT_EQ(result, 0);
    return instance;
  }
};

// Peak signal-to-noise ratio in decibels over the colour bytes: 10 * log10(255² / mean squared
// error). A mean squared error of 1 gives about 48.1. Buffers of unequal size, or empty ones, give
// 0 and so fall below the threshold a test sets.
double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Bytes 3, 7, 11 and so on are skipped and not counted in `n`, so equal alpha cannot flatter
    // the mean.
    if (i % 4 == 3) continue;  // alpha
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
    ++n;
  }
  // Equal pictures have no error to divide by; 99 stands in for the infinite ratio.
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

// The rate is rateNum / rateDen frames per second, and `code` is the pixel format the plug-in must
// name for the stored frames.
struct DvCase {
  const char* name;
  const char* make;  // ffmpeg's picture options
  int width, height;
  int rateNum, rateDen;
  std::uint32_t code;
};

// Every DV kind: the offered format and sizes, the stored frames unchanged
// (equal ffmpeg's packets), and BGRA decodes as ffmpeg decodes the file.
TEST_F(Frames, DvFramesGoAsStoredAndDecodedAsFfmpegDecodesThem) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  // Width and height are the stored ones, which for the two HD kinds are 1440 and 1280 by 1080;
  // the size table below needs them apart from the sizes offered for decoded pictures.
  const DvCase cases[] = {
      {"pal", "-s 720x576 -r 25 -pix_fmt yuv420p", 720, 576, 25, 1, Code("dvp2")},
      {"ntsc", "-s 720x480 -r 30000/1001 -pix_fmt yuv411p", 720, 480, 30000, 1001, Code("dvn2")},
      {"dv50", "-s 720x576 -r 25 -pix_fmt yuv422p", 720, 576, 25, 1, Code("dvp5")},
      {"dvcpro_hd_50", "-s 1440x1080 -r 25 -pix_fmt yuv422p", 1440, 1080, 25, 1, Code("dvp1")},
      {"dvcpro_hd_60", "-s 1280x1080 -r 30000/1001 -pix_fmt yuv422p", 1280, 1080, 30000, 1001, Code("dvn1")},
  };
  for (const DvCase& c : cases) {
    // Adds the case's name to each failure below, since all kinds run through the same lines.
    SCOPED_TRACE(c.name);
    // The lambda writes three frames to the path it is given and returns whether ffmpeg succeeded;
    // an empty name afterwards means there is no clip to test.
    const std::string avi = SharedFile(std::string("frames-") + c.name + ".avi", [&](const std::string& out) {
      return RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc -frames:v 3 " + std::string(c.make) +
                        " -c:v dvvideo -f avi " + Quote(out));
    });
    ASSERT_FALSE(avi.empty());
    const std::string packets = avi + ".dv";
    const std::string decoded = avi + ".bgra";
    // Copying the stream gives the packets untouched, the reference for the stored frames; the
    // second run decodes them, the reference for BGRA.
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(avi) + " -map 0:v -c copy -f rawvideo " +
                           Quote(packets)));
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(avi) + " -f rawvideo -pix_fmt bgra " +
                           Quote(decoded)));
    const std::vector<std::uint8_t> stored = ReadBytes(packets), expected = ReadBytes(decoded);
    // Three frames of one size must divide evenly, so a remainder means the reference itself is
    // not what the test assumes.
    ASSERT_EQ(stored.size() % 3, 0u);

    Plugin plugin;
    ASSERT_TRUE(plugin.Loaded());
    void* instance = plugin.Open(avi);
    ASSERT_NE(instance, nullptr);

    // The index travels in the pointer-sized first parameter, not in the record. Index 0 gives the
    // stored format and index 1 is already past the end, answered by 301.
    ImporterIndPixelFormatRecord format{};
    format.privatedata = instance;
    EXPECT_EQ(plugin.Call(ImportSelector::GetIndPixelFormat, reinterpret_cast<const void*>(0), &format), 0);
    EXPECT_EQ(format.outPixelFormat, c.code);
    EXPECT_EQ(plugin.Call(ImportSelector::GetIndPixelFormat, reinterpret_cast<const void*>(1), &format), 301);

    // (format, index) -> answer and size: decoded pictures are offered at
    // the sizes of standard definition, stored frames at their own.
    const int sd = c.height == 480 ? 480 : 576;
    // For BGRA, index 0 gives half size with 24, index 1 full size with 0, and index 2 nothing
    // with 3. A 1280x1080 clip is thus offered 360x288 and 720x576, as its height is not 480. The
    // stored format gives the clip's own size even at index 5. A width and height of -1 mean the
    // record was left alone.
    const struct {
      std::uint32_t format;
      std::int32_t index, result, width, height;
    } sizes[] = {
        {kBGRA, 0, 24, 360, sd / 2},
        {kBGRA, 1, 0, 720, sd},
        {kBGRA, 2, 3, -1, -1},
        {kVUYA, 0, 24, 360, sd / 2},
        {c.code, 5, 0, c.width, c.height},
        {Code("yuy2"), 0, 3, -1, -1},
    };
    for (const auto& s : sizes) {
      ImporterFrameSizeRecord size{};
      size.privateData = instance;
      size.pixelFormat = s.format;
      size.index = s.index;
      // Primed with a size no answer contains, so that a refused request can be seen to have
      // written nothing.
      size.width = size.height = -1;
      EXPECT_EQ(plugin.Call(ImportSelector::GetPreferredFrameSize, &size, nullptr), s.result) << s.index;
      EXPECT_EQ(size.width, s.width);
      EXPECT_EQ(size.height, s.height);
    }

    // Multiplying before dividing keeps the 1001 of the NTSC rates exact; dividing by 30000 first
    // could lose a remainder that then grows a thousandfold.
    const std::int64_t ticks = kTicksPerSecond * c.rateDen / c.rateNum;
    std::vector<std::uint8_t> native, bgra;
    for (int f = 0; f < 3; ++f) {
      // The stored frame is asked for at its exact start, with its own size, and taken as one
      // whole buffer.
      ASSERT_EQ(Fetch(plugin, instance, f * ticks, {c.width, c.height, c.code}, 0, 1, &native), 0);
      // Half a frame later must still give the same frame: a time anywhere within a frame belongs
      // to it. Width and height 0 leave the size to the plug-in, which must then give the full
      // stored size.
      ASSERT_EQ(Fetch(plugin, instance, f * ticks + ticks / 2, {0, 0, kBGRA},
                      static_cast<std::size_t>(c.width) * 4, c.height, &bgra),
                0);
    }
    // Both sides hold the three frames end to end, so equality proves their order as well as their
    // bytes.
    EXPECT_TRUE(native == stored);
    // 45 dB allows a mean squared error of about 2.06 over all three frames, room for rounding
    // between two decoders but not for a wrong frame or swapped colours.
    EXPECT_GE(Psnr(bgra, expected), 45.0);

    // A half-size picture is the whole picture, smaller.
    std::vector<std::uint8_t> half;
    // For the NTSC case this is 360x240, so 345,600 bytes.
    ASSERT_EQ(Fetch(plugin, instance, 0, {360, c.height / 2, kBGRA}, 360 * 4, c.height / 2, &half), 0);
    EXPECT_EQ(half.size(), static_cast<std::size_t>(360 * 4 * (c.height / 2)));

    // Times outside the clip, a stored frame at another size, a format the
    // file cannot give: refused, nothing made.
    std::vector<std::uint8_t> none;
    // The clip covers frames 0 to 2, so 3 * ticks is the first time past it: the end is exclusive.
    // The next line takes the last tick before the start.
    EXPECT_EQ(Fetch(plugin, instance, 3 * ticks, {0, 0, kBGRA}, 4, 1, &none), 3);
    EXPECT_EQ(Fetch(plugin, instance, -1, {0, 0, kBGRA}, 4, 1, &none), 3);
    // None of the cases is stored at 360x240, and a stored frame is compressed data that cannot be
    // handed out at another size.
    EXPECT_EQ(Fetch(plugin, instance, 0, {360, 240, c.code}, 4, 1, &none), 3);
    EXPECT_EQ(Fetch(plugin, instance, 0, {0, 0, Code("yuy2")}, 4, 1, &none), 3);
    EXPECT_TRUE(none.empty());
    plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  }
}

// A take cut off inside its last frame: the frames before it still come,
// the cut one is refused and nothing is made of it.
TEST_F(Frames, ACutTakesLastFrameIsRefused) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string avi = SharedFile("frames-cut.avi", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 "
        "-pix_fmt yuv420p -c:v dvvideo -f avi " +
        Quote(out));
  });
  ASSERT_FALSE(avi.empty());
  // The index lies after the frames; cutting inside frame 2 keeps the header.
  std::vector<std::uint8_t> bytes = ReadBytes(avi);
  const std::string cut = avi + ".cut.avi";
  // The bytes go from the end of the file, so the index is lost with them and the open below has
  // to manage without it.
  const std::size_t keep = bytes.size() - 200000;
  ASSERT_TRUE(kelvra::testkit::WriteFile(
      cut, std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep))));
  Plugin plugin;
  void* instance = plugin.Open(cut);
  ASSERT_NE(instance, nullptr);
  const std::int64_t ticks = kTicksPerSecond / 25;
  std::vector<std::uint8_t> first, last;
  // The first frame lies well before the cut and must decode at full size.
  EXPECT_EQ(Fetch(plugin, instance, 0, {0, 0, kBGRA}, 720 * 4, 576, &first), 0);
  // Both ways to the last frame are tried, decoded and as stored, because the stored way does not
  // pass through a decoder that could notice missing data.
  EXPECT_NE(Fetch(plugin, instance, 2 * ticks, {0, 0, kBGRA}, 720 * 4, 576, &last), 0);
  EXPECT_NE(Fetch(plugin, instance, 2 * ticks, {0, 0, Code("dvp2")}, 0, 1, &last), 0);
  EXPECT_TRUE(last.empty());
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
}

// A header whose frame lasts longer than 64 bits of ticks hold gives no
// frame timing: the frame is refused, never computed past the type's range.
TEST_F(Frames, AFrameTooLongForTicksIsRefused) {
  using namespace avitest;
  // Eight by four pixels at two bytes each: 64 bytes, exactly one whole UYVY picture.
  Bytes picture(8 * 4 * 2, 0x80);
  // Picture, format and index agree with each other, which leaves the timing as the one odd thing
  // in the file: 0x7FFFFFFF over 1 makes a frame last 2,147,483,647 seconds.
  Bytes movi = List("LIST", "movi", {Chunk("00dc", picture)});
  const Bytes file =
      Riff({List("LIST", "hdrl",
                 {MainHeader(1),
                  List("LIST", "strl",
                       {StreamHeader("vids", "UYVY", 0x7FFFFFFF, 1, 1), BitmapFormat(8, 4, "UYVY")})}),
            movi, LegacyIndex({{"00dc", 0x10, 4, static_cast<std::uint32_t>(picture.size())}})});
  const std::string path = kelvra::testkit::TempPath("frames-long.avi");
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(file.begin(), file.end())));
  Plugin plugin;
  void* instance = plugin.Open(path);
  // The open itself must succeed; the refusal is expected only when a frame is asked for.
  ASSERT_NE(instance, nullptr);
  std::vector<std::uint8_t> none;
  // A format of all zeros leaves size and pixel format to the plug-in, so neither can be the
  // reason for the refusal. Time 0 would lie in the first frame if its length could be told.
  EXPECT_NE(Fetch(plugin, instance, 0, {0, 0, 0}, 16, 4, &none), 0);
  EXPECT_TRUE(none.empty());
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
}

// The host's frame cache, holding frame 1 of every file as a flat grey
// picture of the format asked: the lookups it was asked.
struct GreyFrameCache {
  // The table holds plain function pointers and Get receives no object, so everything it needs is
  // static. It outlives a test and must be cleared before use.
  static inline std::vector<std::uint32_t> asked;
  // Get uses both suites unchecked, so a test sets them before it registers the table.
  static inline const CvCPixSuite* pix = nullptr;
  static inline const CvCPixCreator2Suite* creator = nullptr;
  static std::int32_t Get(std::int32_t, std::int32_t, std::uint32_t key, std::int32_t count,
                          const CvCPixCacheFormat* formats, CvCPixHandle* out, const void*, std::int32_t) {
    // Noted before anything is decided, so that misses are listed as well as hits.
    asked.push_back(key);
    *out = nullptr;
    // A miss is a null picture together with an error code; the plug-in must then turn to the
    // file.
    if (key != 1 || count < 1) return static_cast<std::int32_t>(0x80000000u);
    CvCPixHandle made = nullptr;
    char* pixels = nullptr;
    std::int32_t rowBytes = 0;
    // The picture takes the first format of the caller's list, so what comes back always fits what
    // was asked.
    if (creator->CreatePicture(&made, 2, formats[0].pixelFormat, formats[0].width, formats[0].height, 0, 0, 1,
                               1) != 0 ||
        pix->GetPixels(made, 2, &pixels) != 0 || pix->GetRowBytes(made, &rowBytes) != 0) {
      // The picture may exist although its pixels or row size could not be had; it is released
      // here because the caller only sees a miss.
      if (made != nullptr) pix->Dispose(made);
      return static_cast<std::int32_t>(0x80000000u);
    }
    // Uses the picture's real row size, which may be larger than the width needs, so that every
    // row is grey to its end.
    std::memset(pixels, 0x5A,
                static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(formats[0].height));
    *out = made;
    // The picture goes out undisposed: on a hit the caller receives it.
    return 0;
  }
  // Only the lookup is filled in. A call through another entry would jump to a null pointer, so a
  // plug-in that begins to use one needs it added here.
  static inline const CvCPixCacheSuite2 table{nullptr, Get,     nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr};
};

// A frame the host's cache holds goes from there; one it does not is read
// from the file.
TEST_F(Frames, AFrameTheHostCachesComesFromTheCache) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string avi = SharedFile("frames-cached.avi", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 "
        "-pix_fmt uyvy422 -c:v rawvideo -f avi " +
        Quote(out));
  });
  ASSERT_FALSE(avi.empty());
  const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
  ASSERT_EQ(basic->AcquireSuite(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion,
                                reinterpret_cast<const void**>(&GreyFrameCache::creator)),
            0);
  GreyFrameCache::pix = pix_;
  // The list is static and would still hold the lookups of an earlier run in the same process.
  GreyFrameCache::asked.clear();
  // In place before the plug-in is made, so it is there whenever the plug-in looks for the suite.
  ASSERT_EQ(QV::SprigwellSupport::RegisterSuite(kCvCPixCacheSuite, 3, &GreyFrameCache::table), 0);
  Plugin plugin;
  void* instance = plugin.Open(avi);
  ASSERT_NE(instance, nullptr);
  std::vector<std::uint8_t> cached, read;
  const std::int64_t frame = kTicksPerSecond / 25;
  // Frame 1 is the one the cache holds; frame 2 on the next line is a miss. Both use the file's
  // own format and size, so nothing is converted on the way: 64 pixels of two bytes make 128 a
  // row.
  EXPECT_EQ(Fetch(plugin, instance, frame, {64, 48, Code("uyvy")}, 128, 48, &cached), 0);
  EXPECT_EQ(Fetch(plugin, instance, 2 * frame, {64, 48, Code("uyvy")}, 128, 48, &read), 0);
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  // Removed only after the instance is closed, and with the same table it was registered with, so
  // that no later test is served grey frames.
  QV::SprigwellSupport::UnregisterSuite(kCvCPixCacheSuite, 3, &GreyFrameCache::table);
  // One lookup for each frame fetched, keyed by the frame's number rather than its time.
  EXPECT_EQ(GreyFrameCache::asked, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(cached, std::vector<std::uint8_t>(128 * 48, 0x5A));
  ASSERT_EQ(read.size(), 128u * 48);
  // Together with the size check above, this shows that the missed frame came from somewhere other
  // than the cache.
  EXPECT_NE(read, std::vector<std::uint8_t>(128 * 48, 0x5A));
}

// Packed 4:2:2 files go as stored, equal ffmpeg's packets.
TEST_F(Frames, PackedYuvFramesGoAsStored) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  // UYVY and YUY2 take two bytes a pixel, so 64 pixels are 128 bytes. v210 rows are filled up to
  // blocks of 128 bytes holding 48 pixels each, so 64 pixels need two blocks, 256 bytes.
  const struct {
    const char* name;
    const char* make;
    std::uint32_t code;
    std::size_t rowBytes;  // of 64 pixels
  } cases[] = {
      {"uyvy", "-pix_fmt uyvy422 -c:v rawvideo", Code("uyvy"), 128},
      {"yuy2", "-pix_fmt yuyv422 -c:v rawvideo", Code("yuy2"), 128},
      {"v210", "-c:v v210", Code("v210"), 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string avi = SharedFile(std::string("frames-") + c.name + ".avi", [&](const std::string& out) {
      return RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 2 " +
                        std::string(c.make) + " -f avi " + Quote(out));
    });
    ASSERT_FALSE(avi.empty());
    const std::string raw = avi + ".raw";
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(avi) + " -map 0:v -c copy -f rawvideo " +
                           Quote(raw)));
    Plugin plugin;
    void* instance = plugin.Open(avi);
    ASSERT_NE(instance, nullptr);
    ImporterIndPixelFormatRecord format{};
    format.privatedata = instance;
    ASSERT_EQ(plugin.Call(ImportSelector::GetIndPixelFormat, reinterpret_cast<const void*>(0), &format), 0);
    EXPECT_EQ(format.outPixelFormat, c.code);
    ImporterFrameSizeRecord size{};
    size.privateData = instance;
    size.pixelFormat = kBGRA;
    // Unlike the DV files, whose BGRA sizes end after index 1, these answer even index 7 with the
    // clip's own size.
    size.index = 7;
    EXPECT_EQ(plugin.Call(ImportSelector::GetPreferredFrameSize, &size, nullptr), 0);
    EXPECT_EQ(size.width, 64);
    EXPECT_EQ(size.height, 48);
    std::vector<std::uint8_t> delivered;
    // The zero format lets the plug-in choose, and it must choose the stored format at full size;
    // a conversion would break the comparison with the copied packets.
    for (int f = 0; f < 2; ++f)
      ASSERT_EQ(Fetch(*static_cast<ImporterFrame::testing::PluginFile*>(&plugin), instance,
                      f * (kTicksPerSecond / 25), {0, 0, 0}, c.rowBytes, 48, &delivered),
                0);
    // Two frames end to end: 12,288 bytes for the 8-bit formats and 24,576 for v210.
    EXPECT_TRUE(delivered == ReadBytes(raw));
    plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  }
}

}  // namespace

namespace {

struct CodecCase {
  const char* name;
  const char* make;  // ffmpeg's video options
};

// ffmpeg's decode of `avi` as top-down BGRA, `scale` its size and filter.
std::vector<std::uint8_t> FfmpegBgra(const std::string& avi, const std::string& scale = "") {
  // The scaled picture gets a name of its own and so leaves the unscaled one alone. Successive
  // scales share that name, which works because each result is read before the next is written.
  const std::string out = avi + (scale.empty() ? std::string(".bgra") : ".scaled.bgra");
  // A failed run gives an empty vector, which the callers catch by checking the size before they
  // compare.
  if (!RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(avi) + (scale.empty() ? "" : " -vf " + scale) +
                  " -f rawvideo -pix_fmt bgra " + Quote(out)))
    return {};
  return ReadBytes(out);
}

// The largest difference of the colour bytes, and their mean difference.
std::pair<int, double> Difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t bytes) {
  // Colour differences of 0, 3 and 0 in one pixel give 3 as the largest and 1 as the mean.
  int most = 0;
  double sum = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    if (i % 4 == 3) continue;
    const int d = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    most = std::max(most, d);
    sum += d;
  }
  // Three of every four bytes were summed: for 160x120, 57,600 of 76,800. The length must be a
  // whole number of pixels and not 0.
  return {most, sum / static_cast<double>(bytes * 3 / 4)};
}

// One 320 x 240 MJPEG frame of ffmpeg's.
std::string OneMjpegFrame() {
  // Two tests use this clip, so neither may change it; the one that needs other bytes writes them
  // to a second file.
  return SharedFile("codec-mjpeg-scaled.avi", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 1 -c:v mjpeg -q:v 2 "
        "-f avi " +
        Quote(out));
  });
}

}  // namespace

// Video of other codecs, and uncompressed bitmaps of 24 and 16 bits: BGRA
// frames within one level of ffmpeg's decode, in and out of order (a delta
// codec decodes on from its key frame).
TEST_F(Frames, OtherCodecsDecodeAsFfmpegDecodesThem) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  // With -g 3 the mpeg4 clip has a key frame at least every third frame, so some of its five
  // frames can only be decoded by way of earlier ones.
  const CodecCase cases[] = {
      {"mjpeg", "-c:v mjpeg -q:v 3"},
      {"mpeg4", "-c:v mpeg4 -g 3 -q:v 4"},
      {"huffyuv", "-c:v huffyuv"},
      {"ffv1", "-c:v ffv1"},
      {"bgr24", "-c:v rawvideo -pix_fmt bgr24"},
      {"rgb555", "-c:v rawvideo -pix_fmt rgb555le"},
      {"pal8", "-c:v rawvideo -pix_fmt pal8"},
  };
  constexpr int kWidth = 160, kHeight = 120, kFrames = 5;
  // 160 * 120 * 4 = 76,800 bytes, so ffmpeg's five frames must come to 384,000.
  constexpr std::size_t kFrameBytes = kWidth * kHeight * 4;
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string avi = SharedFile(std::string("codec-") + c.name + ".avi", [&](const std::string& out) {
      return RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -frames:v 5 " +
                        std::string(c.make) + " -f avi " + Quote(out));
    });
    ASSERT_FALSE(avi.empty());
    const std::vector<std::uint8_t> expected = FfmpegBgra(avi);
    ASSERT_EQ(expected.size(), kFrameBytes * kFrames);

    Plugin plugin;
    void* instance = plugin.Open(avi);
    ASSERT_NE(instance, nullptr);
    ImporterIndPixelFormatRecord format{};
    format.privatedata = instance;
    EXPECT_EQ(plugin.Call(ImportSelector::GetIndPixelFormat, reinterpret_cast<const void*>(0), &format), 0);
    EXPECT_EQ(format.outPixelFormat, kBGRA);

    const std::int64_t ticks = kTicksPerSecond / 25;
    // After the forward run, 1 forces a step back and 4 a jump ahead. A decoder that merely
    // carried on from its last position would return the wrong picture for both.
    for (const int f : {0, 1, 2, 3, 4, 1, 4}) {
      std::vector<std::uint8_t> got;
      ASSERT_EQ(Fetch(plugin, instance, f * ticks, {0, 0, kBGRA}, kWidth * 4, kHeight, &got), 0) << f;
      ASSERT_EQ(got.size(), kFrameBytes);
      // Frame f starts at f * kFrameBytes in ffmpeg's output. The limit holds for the worst colour
      // byte, not for the mean.
      EXPECT_LE(Difference(got.data(), expected.data() + f * kFrameBytes, kFrameBytes).first, 1) << f;
    }
    plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  }
}

// A decoded picture goes into a frame of the size asked, scaled: smaller
// (the file's rows once ran past its end) and larger.
TEST_F(Frames, DecodedPicturesAreScaledToTheSizeAsked) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string avi = OneMjpegFrame();
  ASSERT_FALSE(avi.empty());
  Plugin plugin;
  void* instance = plugin.Open(avi);
  ASSERT_NE(instance, nullptr);
  const struct {
    int width, height;
    const char* filter;  // as the importer picks: fast for a thumbnail
    double meanLevels;
  } sizes[] = {{80, 60, "fast_bilinear", 3.0}, {160, 120, "fast_bilinear", 3.0}, {640, 480, "bicubic", 3.0}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.width);
    // ffmpeg scales with the filter named in the table, since two different filters would differ
    // along every edge.
    const std::vector<std::uint8_t> expected = FfmpegBgra(
        avi, "scale=" + std::to_string(s.width) + ":" + std::to_string(s.height) + ":flags=" + s.filter);
    const std::size_t bytes = static_cast<std::size_t>(s.width) * s.height * 4;
    ASSERT_EQ(expected.size(), bytes);
    std::vector<std::uint8_t> got;
    ASSERT_EQ(Fetch(plugin, instance, 0, {s.width, s.height, kBGRA}, static_cast<std::size_t>(s.width) * 4,
                    s.height, &got),
              0);
    ASSERT_EQ(got.size(), bytes);
    // Only the mean is judged; the largest difference is printed to help when that fails.
    const auto [most, mean] = Difference(got.data(), expected.data(), bytes);
    EXPECT_LE(mean, s.meanLevels) << most;
  }
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
}

// A compression nothing here decodes: the file does not open.
TEST_F(Frames, ACodecNothingDecodesRefusesTheFile) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string avi = OneMjpegFrame();
  ASSERT_FALSE(avi.empty());
  std::string bytes;
  for (const std::uint8_t b : ReadBytes(avi)) bytes.push_back(static_cast<char>(b));
  // Each replacement removes the match at `at`, so searching again from there finds the next one.
  // Four letters for four leave all sizes and offsets in the file valid, and only the codec's name
  // is unknown.
  for (std::size_t at = bytes.find("MJPG"); at != std::string::npos; at = bytes.find("MJPG", at))
    bytes.replace(at, 4, "ZZZZ");
  const std::string unknown = avi + ".zzzz.avi";
  ASSERT_TRUE(kelvra::testkit::WriteFile(unknown, bytes));
  Plugin plugin;
  // Starts at 0, so a result other than 0 must have been written by the call. OpenFile is used
  // directly because this file's Open expects success.
  std::int32_t result = 0, state = 0;
  EXPECT_EQ(plugin.OpenFile(unknown, 0x41564956, 0, &result, &state), nullptr);
  EXPECT_NE(result, 0);
}
