// The MPEG importer's plug-in file driven as the host drives it, with the
// host's own suites, on files ffmpeg makes; ffprobe and ffmpeg's own decode
// judge what it reports and delivers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "AVCHDUtils/testkit/PlayListWriter.h"
#include "CVM/CVM.h"
#include "ImporterFrame/testing/PluginFile.h"
#include "ImporterHostSuites.h"
#include "ImporterSDK.h"
#include "Sprigwell/SprigwellSupport.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::At;
using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::RunTool;
using kelvra::testkit::SharedFile;
using kelvra::testkit::TempPath;
using kelvra::testkit::WriteFile;

// Describe passes this type for whatever file it opens, so the QuickTime and MXF cases below are
// opened under it too; the plug-in has to tell the kinds apart by their content or name.
constexpr std::uint32_t kMpegType = 0x4D504547;  // 'MPEG'

// Two seconds at 30000/1001, about 60 frames. Several tests rest on these options: -top 1 with the
// interlace flags gives the upper-first field answer, -bf 2 makes decode order differ from display
// order, and -g 12 puts a key picture at least every 12 frames, so that random requests cross
// group borders. Changing one means checking the expected values in those tests.
std::string Hdv() {
  return SharedFile("hdv.m2t", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1440x1080:rate=30000/1001 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 2 -c:v mpeg2video -b:v 8M -g 12 -bf 2 -flags +ilme+ildct "
        "-top 1 -aspect 16:9 -pix_fmt yuv420p -c:a mp2 -ac 2 -b:a 192k -f mpegts " +
        Quote(out));
  });
}

// The file name holds the size and the aspect but not the rate: 720, 480 and "4:3" give
// ps-720x480-43.mpg. An aspect that does not begin with '4' is named 169. A caller who wants a
// second rate at the same size and aspect therefore has to add the rate to the name.
std::string Ps(int width, int height, const char* aspect, const char* rate) {
  return SharedFile(std::string("ps-") + std::to_string(width) + "x" + std::to_string(height) + "-" +
                        (aspect[0] == '4' ? "43" : "169") + ".mpg",
                    [=](const std::string& out) {
                      return RunCommand(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") +
                                        std::to_string(width) + "x" + std::to_string(height) +
                                        ":rate=" + rate + " -t 1 -c:v mpeg2video -aspect " + aspect +
                                        " -an -f vob " + Quote(out));
                    });
}

// With -count_frames ffprobe decodes the stream and counts what comes out, instead of trusting a
// number in the header. The csv=p=0 form prints the bare number, which atoi can read; output that
// holds no number gives 0, so a failed probe shows up as a mismatch in the caller's comparison.
int ProbeFrames(const std::string& path) {
  return std::atoi(RunTool("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                           "stream=nb_read_frames -of csv=p=0 " +
                           Quote(path))
                       .c_str());
}

// Holds the plug-in between Init and Shutdown for one scope. Instances got from Describe or
// OpenFile have to be closed before the object goes out of scope, since its destructor sends
// Shutdown.
class Plugin : public ImporterFrame::testing::PluginFile {
 public:
  // EXPECT is used because gtest's fatal assertions return from the function and so cannot stand
  // in a constructor. The 400 is the answer this suite requires of Init, here and when the formats
  // test calls it again.
  Plugin() : PluginFile(KELVRA_MPEGREADER_PLUGIN, &QV::SprigwellSupport::GetBasicSuite) {
    ImporterInfoRecord info{};
    EXPECT_EQ(Call(ImportSelector::Init, &info, nullptr), 400);
  }
  // The destructor body runs before the base class is destroyed, so Shutdown is sent while the
  // PluginFile part is still alive.
  ~Plugin() { Call(ImportSelector::Shutdown, nullptr, nullptr); }

  // Opens and describes `path`: the instance (null when refused, with the
  // answers in `open` and `info`).
  void* Describe(const std::string& path, ImporterFileInfoRecord* record, std::int32_t* open = nullptr,
                 std::int32_t* info = nullptr) {
    // Starting from -1 means that an open which never writes its answer counts as a refusal and
    // not as the 0 of success.
    std::int32_t result = -1, state = 0;
    // The 7 is the importer id the host gives the plug-in; the frame cache test finds the same 7
    // in the key of the frames added.
    void* instance = OpenFile(path, kMpegType, 7, &result, &state);
    if (open != nullptr) *open = result;
    // On refusal neither the record nor *info is written, so the caller's starting values stay.
    // When the open succeeds the instance is returned even if GetInfo fails, and the caller still
    // has to close it.
    if (result != 0) return nullptr;
    // The record carries the instance into GetInfo; without this the plug-in could not tell which
    // open file is asked about.
    record->privatedata = instance;
    const std::int32_t answer = Call(ImportSelector::GetInfo, nullptr, record);
    if (info != nullptr) *info = answer;
    return instance;
  }
  void Close(void* instance) { EXPECT_EQ(Call(ImportSelector::CloseFile, nullptr, instance), 0); }
};

// Base of the tests that need files made by ffmpeg. The formats test does not derive from it, as
// it needs no media, and so it also runs where the tools are not installed.
class MpegReader : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so neither the host support nor the suites are set up
    // and pix_ stays null, which is what TearDown looks at.
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    // The order matters: the support is initialized first, then the host's suites are registered,
    // and only then can the pix suite be acquired from the basic suite.
    QV::SprigwellSupport::Initialize();
    ASSERT_EQ(hostsuites::RegisterHostSuites(), 0);
    const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
    ASSERT_EQ(basic->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion, reinterpret_cast<const void**>(&pix_)),
              0);
  }
  void TearDown() override {
    // gtest calls TearDown after a skipped SetUp as well. A non-null pix_ says that SetUp got to
    // its last step, so Shutdown is not called without the matching Initialize.
    if (pix_ != nullptr) QV::SprigwellSupport::Shutdown();
  }

  // Frame at `ticks`: packed rows of width * 2 bytes, height rows.
  std::vector<std::uint8_t> Frame(Plugin& plugin, void* instance, std::int64_t ticks, int width, int height) {
    // Null to begin with, so that a request which delivers no picture ends in an empty vector.
    // Callers compare the size with the expected frame size and so notice it.
    CvCPixHandle made = nullptr;
    ImporterSourceVideoRecord request{};
    request.privatedata = instance;
    request.inFrameTime = ticks;
    request.outFrame = &made;
    EXPECT_EQ(plugin.Call(ImportSelector::GetSourceVideo, nullptr, &request), 0);
    std::vector<std::uint8_t> out;
    if (made == nullptr) return out;
    char* pixels = nullptr;
    std::int32_t rowBytes = 0;
    EXPECT_EQ(pix_->GetPixels(made, 0, &pixels), 0);
    EXPECT_EQ(pix_->GetRowBytes(made, &rowBytes), 0);
    // Rows are copied one at a time because rowBytes may be larger than width * 2. For 1440 pixels
    // 2880 bytes are taken from each row and any padding is dropped, which makes the result
    // directly comparable with ffmpeg's rawvideo output.
    for (int y = 0; y < height; ++y)
      out.insert(out.end(), pixels + static_cast<std::ptrdiff_t>(y) * rowBytes,
                 pixels + static_cast<std::ptrdiff_t>(y) * rowBytes + width * 2);
    // The picture belongs to the caller of GetSourceVideo. It is given back only after the copy,
    // because pixels points into it.
    pix_->Dispose(made);
    return out;
  }

  const CvCPixSuite* pix_ = nullptr;
};

TEST(MpegReaderFormats, CapabilitiesFileTypesAndSubTypes) {
  Plugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  ImporterInfoRecord info{};
  // Set to 1 on purpose: finding 0 afterwards proves that the plug-in writes the field and does
  // not merely leave it alone.
  info.keepLoaded = 1;
  // The constructor has already sent Init once, so this second call also requires that Init can be
  // repeated and answers the same.
  ASSERT_EQ(plugin.Call(ImportSelector::Init, &info, nullptr), 400);
  EXPECT_EQ(info.canResize, 1u);
  EXPECT_EQ(info.canDoSubsize, 0u);
  EXPECT_EQ(info.keepLoaded, 0u);
  EXPECT_EQ(info.priority, 1);
  EXPECT_EQ(info.canAsync, 1u);
  EXPECT_EQ(info.canTrim, 0u);
  EXPECT_EQ(info.canCopy, 1u);

  // The extension list by the host's application type.
  struct Case {
    int type;
    std::vector<std::string> list;
  };
  const std::vector<std::string> middle = {"mpe", "mpg",  "m2v", "mpa", "mp2", "m2a", "mpv", "m2p",
                                           "m2t", "m2ts", "mts", "m1v", "mp4", "m4v", "mov"};
  // Puts a list together in the exact order expected, since the vectors are compared element by
  // element. For type 4 that is "mpeg", then vob, mod, ac3, the 15 middle names, aac, 3gp, avc,
  // 264, tod and f4v: 25 entries. Type 9 has no head and no tod but has m4a, which makes 22.
  const auto build = [&](std::vector<std::string> head, bool m4a, bool tod) {
    std::vector<std::string> l = {"mpeg"};
    l.insert(l.end(), head.begin(), head.end());
    l.insert(l.end(), middle.begin(), middle.end());
    if (m4a) l.push_back("m4a");
    for (const char* e : {"aac", "3gp", "avc", "264"}) l.push_back(e);
    if (tod) l.push_back("tod");
    l.push_back("f4v");
    return l;
  };
  // The order inside the heads counts too: type 4 has vob before ac3, type 5 has them the other
  // way round.
  const Case cases[] = {{9, build({}, true, false)},
                        {4, build({"vob", "mod", "ac3"}, false, true)},
                        {5, build({"ac3", "vob"}, true, false)},
                        {7, build({"vob"}, true, false)}};
  for (const Case& c : cases) {
    // The plug-in has been loaded and initialized before the type changes, so the list has to
    // follow the application type at the time of the question and cannot be settled once at load.
    CVM::Initialize(c.type, "Kelvra", "1", true);
    ImporterIndFormatRecord format{};
    // The index of the format travels in the pointer argument: 0 is the MPEG entry, 1 the MXF
    // entry, and 2 is past the last one.
    ASSERT_EQ(plugin.Call(ImportSelector::GetIndFormat, reinterpret_cast<void*>(0), &format), 0);
    EXPECT_EQ(format.filetype, kMpegType);
    EXPECT_EQ(format.flags, 0xE008u);
    EXPECT_STREQ(format.formatName, "MPEG Movie");
    EXPECT_STREQ(format.formatShortName, "MPEG");
    std::vector<std::string> got;
    // The extensions lie one after another, each closed by a zero byte, and an empty string ends
    // the list. Stepping by strlen + 1 passes the zero and lands on the next name or on the end
    // mark.
    for (const char* e = format.platformExtension; *e != 0; e += std::strlen(e) + 1) got.emplace_back(e);
    EXPECT_EQ(got, c.list) << c.type;
  }
  CVM::Initialize(9, "Kelvra", "1", true);
  ImporterIndFormatRecord mxf{};
  ASSERT_EQ(plugin.Call(ImportSelector::GetIndFormat, reinterpret_cast<void*>(1), &mxf), 0);
  EXPECT_EQ(mxf.filetype, 0x4D584620u);
  EXPECT_STREQ(mxf.formatName, "XDCAM-HD 422 Movie");
  // Five bytes are compared so that both the zero that ends the name and the one that ends the
  // list are checked. The length is given explicitly because a string built from the literal alone
  // would stop at the first zero.
  EXPECT_EQ(std::string(mxf.platformExtension, 5), std::string("mxf\0\0", 5));
  // 301 is how the enumeration ends, so a host can count up from 0 until it sees this answer.
  EXPECT_EQ(plugin.Call(ImportSelector::GetIndFormat, reinterpret_cast<void*>(2), &mxf), 301);

  void* block = nullptr;
  // The plug-in allocates the block and the caller owns it, which is why it is released with free.
  // The entries are copied out first so that the checks below do not touch released memory.
  ASSERT_EQ(plugin.Call(ImportSelector::GetSubTypeNames, reinterpret_cast<void*>(kMpegType), &block), 0);
  ASSERT_NE(block, nullptr);
  ImporterSubTypeEntry entries[4];
  std::memcpy(entries, block, sizeof entries);
  std::free(block);
  EXPECT_EQ(entries[0].subcode, 0x4D504547u);
  EXPECT_EQ(std::u16string(entries[1].name), u"AVC HD");
  EXPECT_EQ(entries[3].subcode, 0x4D504734u);
  // A recognizable pointer value that is never followed. For a file type with no sub-types here
  // the answer is still 0, but the output has to stay as it was; a plug-in that wrote null or a
  // block would change it.
  void* untouched = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(plugin.Call(ImportSelector::GetSubTypeNames, reinterpret_cast<void*>(0x41564956), &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
  // Advertised asynchronous reading, but no such selectors.
  for (int s : {29, 30, 46, 52}) EXPECT_EQ(plugin.Call(ImportSelector(s), nullptr, nullptr), 3) << s;
}

TEST_F(MpegReader, HdvTransportStreamInformationMatchesFfprobe) {
  Plugin plugin;
  const std::string file = Hdv();
  ImporterFileInfoRecord info{};
  // Both start at -1, an answer not expected from either call, so a value that was never written
  // cannot pass for success.
  std::int32_t open = -1, answer = -1;
  void* instance = plugin.Describe(file, &info, &open, &answer);
  ASSERT_EQ(open, 0);
  ASSERT_EQ(answer, 0);
  const unsigned char* b = info.bytes;
  EXPECT_EQ(b[kCvFileInfo_HasVideo], 1);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Width), 1440);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Height), 1080);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_TimeBaseRate), 30000);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_TimeBaseSample), 1001);
  const int frames = ProbeFrames(file);
  // The length is counted in units of the time base and not in frames: 60 frames would be 60 *
  // 1001 = 60060, which at 30000 units a second is 2.002 seconds.
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Length), frames * 1001);
  EXPECT_EQ(b[kCvFileInfo_FieldType], kCvFieldType_UpperFirst);
  // 16:9 on 1440 x 1080 is 4:3 pixels.
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectNum), 4);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectDen), 3);
  // Frames come through GetSourceVideo; no asynchronous reader is claimed.
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_DirectSourceVideo), 1);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_CanAsync), 0);
  EXPECT_EQ(At<std::uint32_t>(b, kCvFileInfo_Subtype), 0x4D504547u);
  EXPECT_EQ(b[kCvFileInfo_HasAudio], 1);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Channels), 2);
  EXPECT_EQ(At<float>(b, kCvFileInfo_SampleRate), 48000.0f);
  // These tests expect 12 for mp2, aac and ac3 sound alike, against 4 for the 24-bit PCM further
  // down.
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_SampleType), 12);
  // As many sample frames as ffmpeg decodes (ffprobe's stream duration
  // leaves out the last frames' length).
  const std::string decoded =
      RunTool("ffmpeg -v error -i " + Quote(file) + " -vn -f f32le -c:a pcm_f32le - | wc -c");
  // wc counts bytes, and one sample frame is two channels of four-byte floats, hence the division
  // by 8.
  EXPECT_EQ(At<std::int64_t>(b, kCvFileInfo_SampleFrames), std::atoll(decoded.c_str()) / 8);
  ImporterIndPixelFormatRecord pixel{};
  pixel.privatedata = instance;
  EXPECT_EQ(plugin.Call(ImportSelector::GetIndPixelFormat, reinterpret_cast<void*>(0), &pixel), 0);
  EXPECT_EQ(pixel.outPixelFormat, 0x37767975u);  // "uyv7"
  plugin.Close(instance);
}

TEST_F(MpegReader, ProgramStreamAspectCodes) {
  struct Case {
    int width, height;
    const char* aspect;
    const char* rate;
    std::int32_t n, d;
    std::int32_t scale, duration;
    bool pal;
  };
  // At 480 lines the expected pixel aspects come from a picture 704 wide, not 720: (4/3) /
  // (704/480) = 10/11 and (16/9) / (704/480) = 40/33. At 576 lines the full width counts: (4/3) /
  // (720/576) = 1.0667, given as 10666/10000. Working them all out from 720 would give other
  // numbers for the first two.
  const Case cases[] = {
      {720, 480, "4:3", "30000/1001", 10, 11, 30000, 1001, false},
      {720, 480, "16:9", "30000/1001", 40, 33, 30000, 1001, false},
      {720, 576, "4:3", "25", 10666, 10000, 25, 1, true},
  };
  for (const Case& c : cases) {
    Plugin plugin;
    const std::string file = Ps(c.width, c.height, c.aspect, c.rate);
    ImporterFileInfoRecord info{};
    std::int32_t open = -1, answer = -1;
    void* instance = plugin.Describe(file, &info, &open, &answer);
    ASSERT_EQ(open, 0) << file;
    EXPECT_EQ(answer, 0);
    const unsigned char* b = info.bytes;
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectNum), c.n) << file;
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectDen), c.d) << file;
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_TimeBaseRate), c.scale);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_TimeBaseSample), c.duration);
    // The duration is the size of one frame in time base units, so the 25 fps case, with 25 and 1,
    // has a length equal to its number of frames.
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Length), ProbeFrames(file) * c.duration);
    EXPECT_EQ(b[kCvFileInfo_HasAudio], 0);
    plugin.Close(instance);
  }
}

// What the plug-in reports of ffmpeg's files of every kind it takes, beside
// ffprobe: size, rate, frame count, sub-type, pixel aspect, sound.
TEST_F(MpegReader, InformationOfEveryKindMatchesFfprobe) {
  struct Case {
    const char* name;
    const char* make;  // ffmpeg's options after the inputs
    bool sound;        // a sine input besides the picture
    int width, height;
    std::uint32_t subtype;
    std::int32_t aspectN, aspectD;  // 0: the host's value stays
    std::int32_t channels, sampleType;
  };
  // The sound flag has to agree with the options: with it set a sine input is added and the codec
  // given, without it -an keeps sound out. The sine is mono, hence one channel. Only part2.mp4 is
  // made with pixels that are not square, so that a plug-in answering 1:1 for everything would
  // fail there.
  const Case cases[] = {
      {"mpeg1.mpg", "-c:v mpeg1video -c:a mp2 -f mpeg", true, 352, 288, 0x4D504731, 1, 1, 1, 12},
      {"part2.mp4", "-c:v mpeg4 -vf setsar=12/11 -an -f mp4", false, 720, 576, 0x4D504734, 12, 11, 0, 0},
      {"avc.mp4", "-c:v libx264 -preset ultrafast -c:a aac -f mp4", true, 640, 360, 0x41564348, 1, 1, 1, 12},
      {"avc.m2ts", "-c:v libx264 -preset ultrafast -c:a ac3 -f mpegts -mpegts_m2ts_mode 1", true, 640, 360,
       0x41564348, 1, 1, 1, 12},
      {"raw.264", "-c:v libx264 -preset ultrafast -an -f h264", false, 640, 360, 0x41564348, 1, 1, 0, 0},
      {"xdcam.mxf", "-c:v mpeg2video -pix_fmt yuv422p -b:v 50M -an -f mxf", false, 1920, 1080, 0x58343232, 1,
       1, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string file = SharedFile(std::string("kind-") + c.name, [&](const std::string& out) {
      const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
      return RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=25 " +
                        (c.sound ? "-f lavfi -i sine=sample_rate=48000 " : "") + "-t 1 " + c.make + " " +
                        Quote(out));
    });
    Plugin plugin;
    ImporterFileInfoRecord info{};
    std::int32_t open = -1, answer = -1;
    void* instance = plugin.Describe(file, &info, &open, &answer);
    ASSERT_EQ(open, 0) << c.name;
    EXPECT_EQ(answer, 0) << c.name;
    const unsigned char* b = info.bytes;
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Width), c.width) << c.name;
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Height), c.height) << c.name;
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_TimeBaseRate), 25) << c.name;
    // The rate is 25 with one unit to a frame, so the length here is the plain frame count.
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Length), ProbeFrames(file)) << c.name;
    EXPECT_EQ(At<std::uint32_t>(b, kCvFileInfo_Subtype), c.subtype) << c.name;
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectNum), c.aspectN) << c.name;
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectDen), c.aspectD) << c.name;
    EXPECT_EQ(b[kCvFileInfo_HasAudio], c.channels > 0 ? 1 : 0) << c.name;
    if (c.channels > 0) {
      EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Channels), c.channels) << c.name;
      EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_SampleType), c.sampleType) << c.name;
    }
    // Frames forward and back: luma as ffmpeg decodes it.
    const std::string raw = TempPath(std::string(c.name) + ".uyvy");
    ASSERT_TRUE(
        RunCommand("ffmpeg -v error -y -i " + Quote(file) + " -pix_fmt uyvy422 -f rawvideo " + Quote(raw)));
    const std::vector<std::uint8_t> reference = ReadBytes(raw);
    // Packed 4:2:2 takes two bytes a pixel, so a 640 x 360 frame is 460800 bytes.
    const std::size_t frameBytes = static_cast<std::size_t>(c.width) * 2 * c.height;
    const auto frames = static_cast<int>(reference.size() / frameBytes);
    // Rate code 3 is 25 frames a second in MPEG video's table and code 4 is 30000/1001; the code
    // passed has to match the file, or the requested times would land on other frames.
    const std::int64_t ticks = hostsuites::TicksPerFrameOfRateCode(3);
    // With 25 frames this asks for 0, 12, 24, 1, 11 and 23: forward to the last frame, back near
    // the start, which the decoder cannot reach by reading on, and forward again.
    for (int n : {0, frames / 2, frames - 1, 1, frames / 2 - 1, frames - 2}) {
      const std::vector<std::uint8_t> got = Frame(plugin, instance, n * ticks, c.width, c.height);
      ASSERT_EQ(got.size(), frameBytes) << c.name;
      std::size_t differ = 0;
      // In UYVY the luma bytes stand at the odd offsets 1, 3, 5 and so on. Chroma at the even
      // offsets is left out here; the HDV frame test below compares it with a tolerance.
      for (std::size_t i = 1; i < frameBytes; i += 2)
        differ += got[i] != reference[static_cast<std::size_t>(n) * frameBytes + i];
      EXPECT_EQ(differ, 0u) << c.name << " frame " << n;
    }
    plugin.Close(instance);
  }
}

// Sound alone, and four channels of 24-bit PCM as four mono streams.
TEST_F(MpegReader, SoundOnlyAndFourChannelPcm) {
  const std::string aac = SharedFile("sound.aac", [](const std::string& out) {
    return RunCommand("ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000 -t 1 -ac 2 -c:a aac -f adts " +
                      Quote(out));
  });
  {
    // The block ends this plug-in's life, Shutdown included, before the second one is loaded
    // below.
    Plugin plugin;
    ImporterFileInfoRecord info{};
    std::int32_t open = -1, answer = -1;
    void* instance = plugin.Describe(aac, &info, &open, &answer);
    ASSERT_EQ(open, 0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(info.bytes[kCvFileInfo_HasVideo], 0);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Channels), 2);
    const std::string decoded =
        RunTool("ffmpeg -v error -i " + Quote(aac) + " -f f32le -c:a pcm_f32le - | wc -c");
    // The count may be off by 2048 sample frames, the length of two AAC frames of 1024 samples.
    EXPECT_NEAR(static_cast<double>(At<std::int64_t>(info.bytes, kCvFileInfo_SampleFrames)),
                std::atof(decoded.c_str()) / 8, 2048);
    plugin.Close(instance);
  }
  const std::string pcm = SharedFile("pcm4.m2ts", [](const std::string& out) {
    return RunCommand(
        "ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 "
        "-c:v mpeg2video -c:a pcm_bluray -sample_fmt s32 -ac 4 -f mpegts -mpegts_m2ts_mode 1 " +
        Quote(out));
  });
  const std::string raw = TempPath("pcm4.s32");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -i " + Quote(pcm) + " -vn -f s32le -c:a pcm_s32le " + Quote(raw)));
  const std::vector<std::uint8_t> bytes = ReadBytes(raw);
  Plugin plugin;
  std::int32_t result = -1, state = 0;
  // OpenFile is used and not Describe, because the stream number has to be in the record before
  // GetInfo is called and Describe would ask with the record as it stands.
  void* instance = plugin.OpenFile(pcm, kMpegType, 7, &result, &state);
  ASSERT_EQ(result, 0);
  for (std::int32_t stream = 0; stream < 4; ++stream) {
    ImporterFileInfoRecord info{};
    info.privatedata = instance;
    // The record is a plain byte array with fields at given offsets, so the number is copied in
    // bytewise instead of through a cast pointer.
    std::memcpy(info.bytes + kCvFileInfo_StreamIndex, &stream, sizeof stream);
    // The answer tells the host whether to go on asking: 18 for streams 0, 1 and 2, as more
    // follow, and 19 for stream 3, the last. Only the first one carries the picture.
    EXPECT_EQ(plugin.Call(ImportSelector::GetInfo, nullptr, &info), stream < 3 ? 18 : 19) << stream;
    EXPECT_EQ(info.bytes[kCvFileInfo_HasVideo], stream == 0 ? 1 : 0);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Channels), 1);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_SampleType), 4);  // 24-bit PCM
    // The stream's one channel: source channel `stream`, as ffmpeg decodes it.
    std::vector<float> got(2000, -9.0f);
    float* channels[1] = {got.data()};
    // No stream number is set in the request. The plug-in has to deliver the stream that the
    // GetInfo just above asked about, so the two calls must stay in this order inside the loop.
    ImporterAudioRecord request{};
    request.position = 0;
    request.frameCount = 2000;
    request.channels = channels;
    request.privateData = instance;
    ASSERT_EQ(plugin.Call(ImportSelector::ImportAudio, nullptr, &request), 0);
    for (std::size_t i = 0; i < got.size(); ++i) {
      std::int32_t sample = 0;
      // The reference is interleaved, four channels of four bytes. Sample 10 of stream 2 is at (10
      // * 4 + 2) * 4 = byte 168.
      std::memcpy(&sample, bytes.data() + (i * 4 + static_cast<std::size_t>(stream)) * 4, 4);
      // Exact equality is fair here: 24 significant bits fit a float's precision, so dividing by 2
      // to the 31st loses nothing.
      ASSERT_EQ(got[i], static_cast<float>(sample * (1.0 / 2147483648.0))) << stream << " " << i;
    }
  }
  plugin.Close(instance);
}

// Every frame, in order and then in a shuffled order, against ffmpeg's
// decode of the file to packed 4:2:2: luma equal, chroma close.
TEST_F(MpegReader, FramesEqualFfmpegsDecodeInOrderAndAtRandom) {
  Plugin plugin;
  const std::string file = Hdv();
  const std::string raw = TempPath("hdv.uyvy");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -i " + Quote(file) + " -pix_fmt uyvy422 -f rawvideo " + Quote(raw)));
  const std::vector<std::uint8_t> reference = ReadBytes(raw);
  const std::size_t frameBytes = 1440 * 2 * 1080;
  const int frames = static_cast<int>(reference.size() / frameBytes);
  // More than 30 frames means more than two groups of 12, so the shuffled requests have to jump
  // between key pictures.
  ASSERT_GT(frames, 30);
  ImporterFileInfoRecord info{};
  void* instance = plugin.Describe(file, &info);
  ASSERT_NE(instance, nullptr);
  const std::int64_t ticksPerFrame = hostsuites::TicksPerFrameOfRateCode(4);
  std::vector<int> order;
  for (int i = 0; i < frames; ++i) order.push_back(i);
  std::vector<int> shuffled = order;
  // A fixed seed keeps the order the same from run to run with the same C library, so a failing
  // frame number can be reproduced.
  std::srand(7);
  // Each position from the last down to 1 is swapped with one at or below it, which leaves every
  // frame number in the list exactly once.
  for (int i = frames - 1; i > 0; --i)
    std::swap(shuffled[static_cast<std::size_t>(i)],
              shuffled[static_cast<std::size_t>(std::rand() % (i + 1))]);
  // Only the first 40 of the shuffled numbers are kept to limit the work. They are appended to the
  // ordered pass, so the jumps begin on a decoder that has just reached the end of the file.
  shuffled.resize(40);
  order.insert(order.end(), shuffled.begin(), shuffled.end());
  for (int n : order) {
    const std::vector<std::uint8_t> got = Frame(plugin, instance, n * ticksPerFrame, 1440, 1080);
    ASSERT_EQ(got.size(), frameBytes);
    const std::uint8_t* want = reference.data() + static_cast<std::size_t>(n) * frameBytes;
    std::size_t lumaDiffer = 0;
    double chromaError = 0;
    // Each step takes one chroma byte at i and the luma byte after it at i + 1. Luma has to be
    // equal; for chroma the squared errors are summed.
    for (std::size_t i = 0; i < frameBytes; i += 2) {
      lumaDiffer += got[i + 1] != want[i + 1];
      const double d = static_cast<double>(got[i]) - want[i];
      chromaError += d * d;
    }
    ASSERT_EQ(lumaDiffer, 0u) << "frame " << n;
    // Half of the bytes in a frame are chroma, so that half is the divisor. The limit of 45 dB
    // allows a mean squared error of about 65025 / 31623 = 2.06, or roughly 1.4 levels. Equal
    // chroma is accepted first, because the ratio would otherwise divide by zero.
    const double mse = chromaError / (frameBytes / 2);
    EXPECT_TRUE(mse == 0 || 10 * std::log10(255.0 * 255.0 / mse) >= 45) << "frame " << n;
  }
  // Past the end: the last frame.
  const std::vector<std::uint8_t> last = Frame(plugin, instance, (frames + 5) * ticksPerFrame, 1440, 1080);
  // The request lies five frames beyond the end. The whole frame is compared here, chroma
  // included, without the tolerance used in the loop.
  EXPECT_TRUE(
      std::equal(last.begin(), last.end(), reference.end() - static_cast<std::ptrdiff_t>(frameBytes)));
  plugin.Close(instance);
}

// An MP4 with B frames and an edit list, and an XDCAM MXF, in random order
// across several key pictures.
TEST_F(MpegReader, ContainerFramesAtRandomEqualFfmpegs) {
  struct Case {
    const char* name;
    const char* make;
    int width, height;
  };
  // Six seconds at 25 are 150 frames, so with -g 20 and -g 12 there are at least 8 and 13 groups
  // to jump between. The B frames make the coded order differ from the shown one, so a reader that
  // counted coded pictures would return a neighbouring frame.
  const Case cases[] = {
      {"long-avc.mp4", "-c:v libx264 -preset ultrafast -bf 3 -g 20 -f mp4", 320, 180},
      {"long-xdcam.mxf", "-s 1920x1080 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 12 -bf 2 -f mxf", 1920,
       1080},
  };
  for (const Case& c : cases) {
    const std::string file = SharedFile(c.name, [&](const std::string& out) {
      return RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=25 -t 6 " +
                        std::string(c.make) + " " + Quote(out));
    });
    const std::string raw = TempPath(std::string(c.name) + ".y");
    ASSERT_TRUE(
        RunCommand("ffmpeg -v error -y -i " + Quote(file) + " -pix_fmt uyvy422 -f rawvideo " + Quote(raw)));
    const std::vector<std::uint8_t> reference = ReadBytes(raw);
    const std::size_t frameBytes = static_cast<std::size_t>(c.width) * 2 * c.height;
    const int frames = static_cast<int>(reference.size() / frameBytes);
    // The exact count makes sure ffmpeg neither dropped nor repeated a frame; otherwise n would
    // not mean the same picture in the reference and in the file.
    ASSERT_EQ(frames, 150) << c.name;
    Plugin plugin;
    ImporterFileInfoRecord info{};
    void* instance = plugin.Describe(file, &info);
    ASSERT_NE(instance, nullptr) << c.name;
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Length), frames) << c.name;
    const std::int64_t ticks = hostsuites::TicksPerFrameOfRateCode(3);
    // Seeded for repeatable requests. The numbers are drawn independently, so one frame can come
    // up more than once.
    std::srand(11);
    for (int i = 0; i < 30; ++i) {
      const int n = std::rand() % frames;
      const std::vector<std::uint8_t> got = Frame(plugin, instance, n * ticks, c.width, c.height);
      ASSERT_EQ(got.size(), frameBytes);
      std::size_t differ = 0;
      for (std::size_t k = 1; k < frameBytes; k += 2)
        differ += got[k] != reference[static_cast<std::size_t>(n) * frameBytes + k];
      EXPECT_EQ(differ, 0u) << c.name << " frame " << n;
    }
    plugin.Close(instance);
  }
}

// Sound against ffmpeg's float decode, requested as the host requests it:
// consecutive, at another position, from the start again, over the end.
TEST_F(MpegReader, AudioEqualsFfmpegsDecodeAndFollowsTheRequestedPositions) {
  Plugin plugin;
  const std::string file = Hdv();
  const std::string raw = TempPath("hdv.f32");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -i " + Quote(file) + " -vn -f f32le -c:a pcm_f32le " + Quote(raw)));
  const std::vector<std::uint8_t> bytes = ReadBytes(raw);
  // The bytes become interleaved left and right floats, so the number of sample frames is half of
  // this vector's size.
  std::vector<float> reference(bytes.size() / 4);
  std::memcpy(reference.data(), bytes.data(), reference.size() * 4);
  ImporterFileInfoRecord info{};
  void* instance = plugin.Describe(file, &info);
  ASSERT_NE(instance, nullptr);
  const auto total = At<std::int64_t>(info.bytes, kCvFileInfo_SampleFrames);
  ASSERT_EQ(static_cast<std::int64_t>(reference.size() / 2), total);
  // Hands back the plug-in's answer unchecked, because requests beyond the end are expected to
  // fail. Both buffers are filled with -9 on every call, so samples left over from an earlier
  // request cannot pass.
  const auto read = [&](std::int64_t position, std::int32_t count, std::vector<float>* left,
                        std::vector<float>* right) {
    left->assign(static_cast<std::size_t>(count), -9.0f);
    right->assign(static_cast<std::size_t>(count), -9.0f);
    float* channels[2] = {left->data(), right->data()};
    ImporterAudioRecord request{};
    request.position = position;
    request.frameCount = count;
    request.channels = channels;
    request.privateData = instance;
    return plugin.Call(ImportSelector::ImportAudio, nullptr, &request);
  };
  // Read on from the start the samples are ffmpeg's; after a seek the
  // decoder starts afresh a little before, which may move a sample by one
  // 16-bit step.
  const auto expectFrom = [&](const std::vector<float>& got, std::int64_t first, int channel, bool seeked) {
    // The wider tolerance is one 16-bit step plus one per cent. Without a seek 1e-7 leaves room
    // for no more than float rounding.
    const double tolerance = seeked ? 1.01 / 32768 : 1e-7;
    // ASSERT_NEAR returns from this lambda only: the first bad sample ends the check of that
    // channel, and the test goes on with the next call.
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The position in the interleaved reference: from 500, the tenth sample on in the right
      // channel is (500 + 10) * 2 + 1 = 1021. Beyond the reference silence is expected.
      const std::size_t at = static_cast<std::size_t>(first + static_cast<std::int64_t>(i)) * 2 + channel;
      const float want = at < reference.size() ? reference[at] : 0.0f;
      ASSERT_NEAR(got[i], want, tolerance) << "sample " << first + static_cast<std::int64_t>(i);
    }
  };
  std::vector<float> l, r;
  struct Step {
    std::int64_t position;
    std::int32_t count;
    bool seeked;  // not where the last request ended
  };
  // (500, 1000) after (0, 1000), (1000, 1000) is served from 500.
  const Step steps[] = {{0, 1000, false}, {1000, 1000, false}, {500, 1000, false},  {1500, 9000, false},
                        {0, 3000, false}, {40000, 2000, true}, {42000, 30000, true}};
  // The flag selects the tolerance for each step. The returns to 500 and to 0 stay strict, while
  // 42000 continues straight from 40000 + 2000 and is still lenient, because its samples come from
  // the decoder that was started for that seek. The last step ends at 72000, where the request
  // after the loop has to go on.
  for (const Step& s : steps) {
    ASSERT_EQ(read(s.position, s.count, &l, &r), 0) << s.position;
    expectFrom(l, s.position, 0, s.seeked);
    expectFrom(r, s.position, 1, s.seeked);
  }
  // A request without a position reads on from where the last one ended.
  ASSERT_EQ(read(-1, 4000, &l, &r), 0);
  expectFrom(l, 72000, 0, true);
  expectFrom(r, 72000, 1, true);
  // The last sample frame comes from the stream; after it silence.
  ASSERT_EQ(read(total - 100, 200, &l, &r), 0);
  expectFrom(std::vector<float>(l.begin(), l.begin() + 100), total - 100, 0, true);
  EXPECT_TRUE(std::all_of(l.begin() + 100, l.end(), [](float v) { return v == 0.0f; }));
  // A start beyond the end is refused with 1, unlike a request that begins inside the stream and
  // runs over its end.
  EXPECT_EQ(read(total + 1, 10, &l, &r), 1);
  // At the end there is nothing to read on from.
  EXPECT_EQ(read(-1, 10, &l, &r), 1);
  plugin.Close(instance);
}

// With the debug switch on, from the frame after the next open on, frames
// carry their number:
// the picture differs from ffmpeg's in the number's corner alone.
TEST_F(MpegReader, StampSwitchDrawsTheFrameNumberFromTheNextOpen) {
  const std::string file = Hdv();
  const std::string raw = TempPath("stamp.uyvy");
  // Eight frames are enough, since frame 7, the highest one compared, is the last of them.
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i " + Quote(file) +
                         " -frames:v 8 -pix_fmt uyvy422 -f rawvideo " + Quote(raw)));
  const std::vector<std::uint8_t> reference = ReadBytes(raw);
  const std::size_t frameBytes = 1440 * 2 * 1080;
  const std::int64_t ticks = hostsuites::TicksPerFrameOfRateCode(4);
  Plugin plugin;
  ImporterFileInfoRecord info{};
  void* instance = plugin.Describe(file, &info);
  ASSERT_NE(instance, nullptr);
  Frame(plugin, instance, 0, 1440, 1080);  // the first frame reads the switch
  // The environment belongs to the whole process, which is why the variable is removed again once
  // the stamped frame has been fetched.
  setenv("KELVRA_DEBUG_SWITCHES", "MPEGStampWithFrameNumber=1", 1);
  // Not yet: the switch is read again only after the next open.
  std::vector<std::uint8_t> plain = Frame(plugin, instance, 7 * ticks, 1440, 1080);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), reference.begin() + 7 * frameBytes));
  plugin.Close(instance);
  ImporterFileInfoRecord again{};
  instance = plugin.Describe(file, &again);
  ASSERT_NE(instance, nullptr);
  const std::vector<std::uint8_t> stamped = Frame(plugin, instance, 7 * ticks, 1440, 1080);
  unsetenv("KELVRA_DEBUG_SWITCHES");
  ASSERT_EQ(stamped.size(), frameBytes);
  std::size_t inside = 0, outside = 0;
  for (std::size_t y = 0; y < 1080; ++y)
    for (std::size_t x = 0; x < 1440 * 2; ++x) {
      // x runs over bytes, two to a pixel, so x / 2 is the column. On 1440 x 1080 the single digit
      // of "7" starts at column 57 (4 % is 57.6, cut off) and row 54, and its cell is 72 wide and
      // 108 high.
      const std::size_t at = y * 1440 * 2 + x;
      if (stamped[at] == reference[7 * frameBytes + at]) continue;
      // The digit cells: from 4 % across and 5 % down, one digit of 0.1 of the height.
      const bool corner = x / 2 >= 57 && x / 2 < 57 + 72 && y >= 54 && y < 54 + 108;
      (corner ? inside : outside) += 1;
    }
  // The cell has 72 * 108 * 2 = 15552 bytes. Asking for more than 1000 changed ones makes sure a
  // digit was really drawn, and the zero outside shows that the rest of the picture was left
  // alone.
  EXPECT_GT(inside, 1000u);
  EXPECT_EQ(outside, 0u);
  plugin.Close(instance);
}

// A frame cache as the host serves it to plug-ins: frames by importer id,
// file and frame number, each kept as its bytes and handed back as a new
// picture. The adds count the frames the plug-in decoded.
struct CountingFrameCache {
  // Everything is static because the suite table holds plain function pointers, with no object
  // passed along. The lock guards the map and the counters, as the host functions may be entered
  // from several threads. What is kept outlives a single test, so a test has to clear it first.
  static inline std::mutex lock;
  static inline std::map<std::tuple<std::int32_t, std::int32_t, std::uint32_t>, std::vector<char>> frames;
  static inline int adds = 0, hits = 0, misses = 0;
  // These three have to be filled in before the table is registered, since Add and Get call
  // through them without a check.
  static inline const CvCPixSuite* pix = nullptr;
  static inline const CvCPix2Suite* pix2 = nullptr;
  static inline const CvCPixCreator2Suite* creator = nullptr;

  static std::int32_t Add(std::int32_t id, std::int32_t file, CvCPixHandle picture, std::uint32_t key,
                          const void*, std::int32_t) {
    char* pixels = nullptr;
    std::uint32_t size = 0;
    // The picture is read before the lock is taken, and a picture that cannot be read is refused
    // without being counted.
    if (pix->GetPixels(picture, 0, &pixels) != 0 || pix2->GetSize(picture, &size) != 0) return -1;
    std::lock_guard hold(lock);
    ++adds;
    // The bytes are copied, so the plug-in keeps ownership of its picture. A second add under the
    // same key replaces the entry but still raises the count, which is how a repeated decode would
    // show.
    frames[{id, file, key}] = std::vector<char>(pixels, pixels + size);
    return 0;
  }
  static std::int32_t Get(std::int32_t id, std::int32_t file, std::uint32_t key, std::int32_t count,
                          const CvCPixCacheFormat* formats, CvCPixHandle* out, const void*, std::int32_t) {
    std::lock_guard hold(lock);
    *out = nullptr;
    auto found = frames.find({id, file, key});
    CvCPixHandle made = nullptr;
    std::uint32_t size = 0;
    char* pixels = nullptr;
    // The order of the conditions matters. The entry is known to exist before its size is used,
    // and the picture is made before it is measured. The size check keeps the copy below within
    // the new picture; a request in another format of a different size therefore counts as a miss.
    if (count != 1 || found == frames.end() ||
        creator->CreatePicture(&made, 2, formats[0].pixelFormat, formats[0].width, formats[0].height, 0, 0, 1,
                               1) != 0 ||
        pix2->GetSize(made, &size) != 0 || size != found->second.size() ||
        pix->GetPixels(made, 2, &pixels) != 0) {
      // A picture may already exist when a later condition fails, so it is disposed of here. The
      // miss answer is negative and leaves the output null.
      if (made != nullptr) pix->Dispose(made);
      ++misses;
      return static_cast<std::int32_t>(0x80000000u);
    }
    // From here on the new picture belongs to the caller. It holds its own copy of the bytes, so
    // whatever is done to it does not change the cached frame.
    ++hits;
    std::memcpy(pixels, found->second.data(), size);
    *out = made;
    return 0;
  }
  // Only the first two entries are filled. A plug-in that called one of the other functions would
  // be calling a null pointer.
  static inline const CvCPixCacheSuite2 table{Add, Get, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

// Decoded frames go into the host's frame cache: asked again, a frame comes
// from there without a second decode.
TEST_F(MpegReader, ASecondRequestForAFrameIsACacheHit) {
  // Counted afresh: a run earlier in this process counted too.
  CountingFrameCache::frames.clear();
  CountingFrameCache::adds = CountingFrameCache::hits = CountingFrameCache::misses = 0;
  const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
  ASSERT_EQ(basic->AcquireSuite(kCvCPixCreator2Suite, kCvCPixCreator2SuiteVersion,
                                reinterpret_cast<const void**>(&CountingFrameCache::creator)),
            0);
  ASSERT_EQ(basic->AcquireSuite(kCvCPix2Suite, kCvCPix2SuiteVersion,
                                reinterpret_cast<const void**>(&CountingFrameCache::pix2)),
            0);
  CountingFrameCache::pix = pix_;
  // Registered before the plug-in is loaded and the file opened, and after the suites that Add and
  // Get work with were acquired.
  ASSERT_EQ(QV::SprigwellSupport::RegisterSuite(kCvCPixCacheSuite, 3, &CountingFrameCache::table), 0);
  const std::string file = Hdv();
  const std::int64_t ticks = hostsuites::TicksPerFrameOfRateCode(4);
  Plugin plugin;
  ImporterFileInfoRecord info{};
  void* instance = plugin.Describe(file, &info);
  ASSERT_NE(instance, nullptr);
  const std::vector<std::uint8_t> first = Frame(plugin, instance, 5 * ticks, 1440, 1080);
  const std::vector<std::uint8_t> other = Frame(plugin, instance, 6 * ticks, 1440, 1080);
  const std::vector<std::uint8_t> again = Frame(plugin, instance, 5 * ticks, 1440, 1080);
  plugin.Close(instance);
  // Removed after the file is closed, with the same name, version and table, so that the tests
  // that follow do not go through this cache.
  QV::SprigwellSupport::UnregisterSuite(kCvCPixCacheSuite, 3, &CountingFrameCache::table);
  // Frames 5 and 6 each miss and are added, and the second request for 5 hits: two adds, two
  // misses, one hit. The count also requires that the plug-in adds no neighbouring frames it was
  // not asked for.
  EXPECT_EQ(CountingFrameCache::adds, 2);
  EXPECT_EQ(CountingFrameCache::hits, 1);
  EXPECT_EQ(CountingFrameCache::misses, 2);
  EXPECT_EQ(CountingFrameCache::frames.count({7, 0, 5u}), 1u);
  ASSERT_EQ(again.size(), first.size());
  EXPECT_TRUE(again == first);
  // The two frames have to differ, or the equality above would also hold for a cache that returned
  // the wrong one.
  EXPECT_FALSE(other == first);
}

// Replaces the first `from` in the file by `to` (same length), keeping the
// file's modification time when asked.
bool Patch(const std::string& path, const std::string& from, const std::string& to, bool keepTime) {
  const std::vector<std::uint8_t> bytes = ReadBytes(path);
  std::string text(bytes.begin(), bytes.end());
  const std::size_t at = text.find(from);
  if (at == std::string::npos) return false;
  // Equal lengths keep every later byte at its place, so the sizes and offsets stored in a movie
  // stay valid.
  text.replace(at, from.size(), to);
  // Writing the file changes its time, so the old time is first saved on a helper file with touch
  // -r and put back the same way afterwards.
  const std::string stamp = path + ".time";
  if (keepTime && !RunCommand("touch -r " + Quote(path) + " " + Quote(stamp))) return false;
  if (!WriteFile(path, text)) return false;
  return !keepTime || RunCommand("touch -r " + Quote(stamp) + " " + Quote(path));
}

// QuickTime movies: only one enabled AVC track with at most one sound track
// opens; the verdict is kept while the movie is unchanged.
TEST_F(MpegReader, QuickTimeMoviesOfOneAvcTrack) {
  // The -timecode option gives the movie a timecode track besides picture and sound. It is
  // expected to open all the same, so such a track must not count against it.
  const std::string valid = TempPath("valid.mov");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=30000/1001 -f lavfi -i "
                 "sine=sample_rate=48000 -t 1 -c:v libx264 -preset ultrafast -c:a aac -timecode "
                 "01:00:00:00 -f mov " +
                 Quote(valid)));
  const std::string srt = TempPath("text.srt");
  ASSERT_TRUE(WriteFile(srt, "1\n00:00:00,000 --> 00:00:01,000\nhello\n"));
  struct Case {
    const char* name;
    std::string make;  // ffmpeg's options after "-i valid.mov"; empty: the movie itself
    std::int32_t answer;
  };
  // The other movies are derived from valid.mov and each breaks one condition: a second video or
  // sound track, a text track, a disabled track, another codec. The expected answer is then 31,
  // which an absent file also gets in the test of damaged files.
  const std::vector<Case> cases = {
      {"valid.mov", "", 0},
      {"two-videos.mov", "-map 0:v -map 0:v -map 0:a -c copy", 31},
      {"two-sounds.mov", "-map 0:v -map 0:a -map 0:a -c copy", 31},
      {"text.mov", "-i " + Quote(srt) + " -map 0 -map 1 -c copy -c:s mov_text", 31},
      {"disabled.mov", "-map 0:v -c copy", 31},
      {"mpeg2.mov", "-map 0:v -c:v mpeg2video", 31},
  };
  for (const Case& c : cases) {
    std::string file = valid;
    if (!c.make.empty()) {
      file = TempPath(c.name);
      ASSERT_TRUE(
          RunCommand("ffmpeg -v error -y -i " + Quote(valid) + " " + c.make + " -f mov " + Quote(file)));
    }
    // The only video track, disabled in its track header.
    if (std::string(c.name) == "disabled.mov") {
      // After the name come a version byte and three flag bytes. Going from 3 to 2 clears the
      // lowest bit, which marks a track as enabled. The movie has just the video track, so the
      // first match is the right one, and the explicit length keeps the zero bytes in the strings.
      ASSERT_TRUE(Patch(file, std::string("tkhd\0\0\0\x03", 8), std::string("tkhd\0\0\0\x02", 8), false));
    }
    Plugin plugin;
    ImporterFileInfoRecord info{};
    std::int32_t open = -1;
    void* instance = plugin.Describe(file, &info, &open);
    EXPECT_EQ(open, c.answer) << c.name;
    if (instance == nullptr) continue;
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Height), 360);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_TimeBaseRate), 30000);  // 29970 from the samples
    EXPECT_EQ(At<std::uint32_t>(info.bytes, kCvFileInfo_Subtype), 0x41564348u);
    plugin.Close(instance);
  }
  // The verdict comes from the accelerator file while the movie keeps its
  // time: a sample entry changed to "avc2" (still AVC to the decoder) is not
  // looked at. Touched, the movie is checked again and refused.
  ASSERT_TRUE(Patch(valid, "avc1", "avc2", true));
  // The unchanged time has to be tried first, while the verdict from the loop above still holds.
  // Each round loads the plug-in anew, so the verdict cannot come from memory kept by an instance.
  for (const bool touched : {false, true}) {
    if (touched) {
      // A whole minute ahead makes the time differ however coarsely the file system or the plug-in
      // stores it.
      ASSERT_TRUE(RunCommand("touch -d '+1 minute' " + Quote(valid)));
    }
    Plugin plugin;
    ImporterFileInfoRecord info{};
    std::int32_t open = -1;
    void* instance = plugin.Describe(valid, &info, &open);
    EXPECT_EQ(open, touched ? 31 : 0);
    if (instance != nullptr) plugin.Close(instance);
  }
}

// A movie whose track shows 1080 of the picture's 1088 coded rows: the
// frames hold the top 1080 rows of the decode and no more.
TEST_F(MpegReader, AMovieShowingFewerRowsThanCodedDeliversThoseRows) {
  const std::string movie = TempPath("rows-1088.mov");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1088:rate=25 -t 0.4 -c:v libx264 "
                 "-preset ultrafast -an -f mov " +
                 Quote(movie)));
  // The track header's display size, 16.16: 1920 x 1088 becomes 1920 x 1080.
  ASSERT_TRUE(Patch(movie, std::string("\x07\x80\0\0\x04\x40\0\0", 8),
                    std::string("\x07\x80\0\0\x04\x38\0\0", 8), false));
  // ffmpeg decodes the coded size whatever the track header shows, so each reference frame is 1920
  // * 1088 bytes of luma alone.
  const std::string raw = TempPath("rows-1088.y");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -i " + Quote(movie) + " -vf extractplanes=y -f rawvideo " + Quote(raw)));
  const std::vector<std::uint8_t> reference = ReadBytes(raw);
  Plugin plugin;
  ImporterFileInfoRecord info{};
  std::int32_t open = -1;
  void* instance = plugin.Describe(movie, &info, &open);
  ASSERT_EQ(open, 0);
  EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Height), 1080);
  const std::int64_t ticks = hostsuites::TicksPerFrameOfRateCode(3);
  // 0.4 seconds at 25 are 10 frames, so these are the first, a middle and the last one.
  for (int n : {0, 5, 9}) {
    // The request is made here and not through Frame, which copies packed rows of two bytes a
    // pixel; this comparison takes the first bytes of the picture as a luma plane.
    CvCPixHandle made = nullptr;
    ImporterSourceVideoRecord request{};
    request.privatedata = instance;
    request.inFrameTime = n * ticks;
    request.outFrame = &made;
    ASSERT_EQ(plugin.Call(ImportSelector::GetSourceVideo, nullptr, &request), 0);
    char* pixels = nullptr;
    ASSERT_EQ(pix_->GetPixels(made, 0, &pixels), 0);
    // 1080 rows are compared, but the reference advances by 1088 rows a frame: frame 5 starts at 5
    // * 1920 * 1088 = 10444800. Stepping by 1080 would drift eight rows with each frame.
    const std::size_t plane = 1920 * 1080;
    EXPECT_TRUE(std::equal(
        pixels, pixels + plane,
        reinterpret_cast<const char*>(reference.data()) + static_cast<std::size_t>(n) * 1920 * 1088))
        << "frame " << n;
    pix_->Dispose(made);
  }
  plugin.Close(instance);
}

// Two files decoding at once on four host threads, each file used by one
// thread at a time as the host does: every frame still ffmpeg's.
TEST_F(MpegReader, TwoFilesDecodeOnFourHostThreads) {
  struct File {
    std::string path;
    int width, height;
    std::int64_t ticks;
    std::vector<std::uint8_t> reference;
    void* instance = nullptr;
    // Keeps the two threads that share a file from calling into its instance together. The mutex
    // also makes the struct impossible to copy, so it is handled by reference.
    std::mutex lock;
  };
  File files[2];
  files[0].path = Hdv();
  files[0].width = 1440, files[0].height = 1080, files[0].ticks = hostsuites::TicksPerFrameOfRateCode(4);
  files[1].path = Ps(720, 576, "4:3", "25");
  files[1].width = 720, files[1].height = 576, files[1].ticks = hostsuites::TicksPerFrameOfRateCode(3);
  Plugin plugin;
  for (File& f : files) {
    // Both files use the same temporary name. That works because the frames are read into memory
    // before the next round overwrites it.
    const std::string raw = TempPath("threads.uyvy");
    ASSERT_TRUE(
        RunCommand("ffmpeg -v error -y -i " + Quote(f.path) + " -pix_fmt uyvy422 -f rawvideo " + Quote(raw)));
    f.reference = ReadBytes(raw);
    ImporterFileInfoRecord info{};
    f.instance = plugin.Describe(f.path, &info);
    ASSERT_NE(f.instance, nullptr);
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Threads 0 and 2 take the first file, 1 and 3 the second. Each pair takes turns on one lock
      // while the two files decode side by side.
      File& f = files[t % 2];
      const std::size_t frameBytes = static_cast<std::size_t>(f.width) * 2 * f.height;
      const int frames = static_cast<int>(f.reference.size() / frameBytes);
      for (int i = 0; i < 12; ++i) {
        // Gives every thread its own jumping order: thread 1 on a file of 25 frames asks for 7,
        // 18, 4, 15 and so on. With the other thread's requests in between, the decoder rarely
        // gets to read straight on.
        const int n = (t * 7 + i * 11) % frames;
        std::lock_guard<std::mutex> hold(f.lock);
        const std::vector<std::uint8_t> got = Frame(plugin, f.instance, n * f.ticks, f.width, f.height);
        bool same = got.size() == frameBytes;
        for (std::size_t k = 1; same && k < frameBytes; k += 2)
          same = got[k] == f.reference[static_cast<std::size_t>(n) * frameBytes + k];
        // Mismatches are only counted here, in an atomic shared by the threads, and judged once
        // after they have ended.
        if (!same) ++wrong;
      }
    });
  }
  // The threads refer to local variables and to the open instances, so they have to be joined
  // before the files are closed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  for (File& f : files) plugin.Close(f.instance);
}

TEST_F(MpegReader, HostileFilesFailCleanly) {
  const std::string jpeg = TempPath("picture.mpg");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48 -frames:v 1 -f mjpeg " + Quote(jpeg)));
  const std::string empty = TempPath("empty.mpg");
  ASSERT_TRUE(WriteFile(empty, ""));
  const std::vector<std::uint8_t> ts = ReadBytes(Hdv());
  const std::string cut = TempPath("cut.m2t");
  // Transport stream packets are 188 bytes long. The cut falls 77 bytes into a packet, after 700
  // whole ones, so the reader meets a partial packet at the end of the file.
  ASSERT_TRUE(WriteFile(cut, std::string(ts.begin(), ts.begin() + 188 * 700 + 77)));
  // Without program tables: every packet of PID 0 and the PMT dropped.
  std::string bare;
  for (std::size_t at = 0; at + 188 <= ts.size(); at += 188) {
    // The packet identifier is 13 bits: the low five of the second byte and all of the third. 0 is
    // the program association table and 0x1000 the identifier ffmpeg gives the first program map
    // table by default.
    const int pid = ((ts[at + 1] & 0x1F) << 8) | ts[at + 2];
    if (pid != 0 && pid != 0x1000) bare.append(reinterpret_cast<const char*>(ts.data() + at), 188);
  }
  const std::string noPmt = TempPath("nopmt.m2t");
  ASSERT_TRUE(WriteFile(noPmt, bare));
  // Every sound PES header claims more bytes than the stream holds.
  std::string longPes(ts.begin(), ts.end());
  // Searches for the start code 00 00 01 followed by C0, the first MPEG audio stream. The next two
  // bytes are the packet length and become 0xFFF0, or 65520. The search goes on behind the start
  // code, so the same place is not found again.
  for (std::size_t at = 0; (at = longPes.find(std::string("\0\0\1\xC0", 4), at)) != std::string::npos;
       at += 4) {
    longPes[at + 4] = '\xFF';
    longPes[at + 5] = '\xF0';
  }
  const std::string pesPastEnd = TempPath("pes.m2t");
  ASSERT_TRUE(WriteFile(pesPastEnd, longPes));
  struct Case {
    std::string path;
    // Where two answers are listed, opening the damaged file and refusing it are both acceptable;
    // what counts is that the calls after it behave.
    std::vector<std::int32_t> answers;  // what open may answer
  };
  // 30 is the answer for content that is not taken, 31 here for a path with no file behind it. The
  // cut stream has to open, since its beginning is intact.
  const Case cases[] = {{jpeg, {30}}, {empty, {30}},    {TempPath("missing.mpg"), {31}},
                        {cut, {0}},   {noPmt, {0, 30}}, {pesPastEnd, {0, 30}}};
  for (const Case& c : cases) {
    Plugin plugin;
    std::int32_t result = -1, state = 0;
    void* instance = plugin.OpenFile(c.path, kMpegType, 7, &result, &state);
    EXPECT_NE(std::find(c.answers.begin(), c.answers.end(), result), c.answers.end())
        << c.path << " " << result;
    if (result != 0) {
      // A refused open must not hand out an instance, because the host would have nothing to close
      // it by.
      EXPECT_EQ(instance, nullptr);
      continue;
    }
    ImporterFileInfoRecord info{};
    info.privatedata = instance;
    const std::int32_t answer = plugin.Call(ImportSelector::GetInfo, nullptr, &info);
    if (answer == 0 && info.bytes[kCvFileInfo_HasVideo] != 0) {
      // The streams that get this far stem from the HDV file, so one frame is 1001 units. The
      // requests reach past the end on purpose. The pictures themselves are not compared, but
      // Frame still requires each request to answer 0.
      const std::int32_t frames = At<std::int32_t>(info.bytes, kCvFileInfo_Length) / 1001;
      for (std::int32_t f : {0, frames / 2, frames - 1, frames + 3})
        Frame(plugin, instance, f * hostsuites::TicksPerFrameOfRateCode(4), 1440, 1080);
    }
    plugin.Close(instance);
  }
  // GetSourceVideo before GetInfo has no timing to go by: 5.
  Plugin plugin;
  // The file is opened without Describe, which would have called GetInfo and so given the plug-in
  // its timing.
  std::int32_t result = -1, state = 0;
  void* instance = plugin.OpenFile(Hdv(), kMpegType, 7, &result, &state);
  ASSERT_EQ(result, 0);
  CvCPixHandle made = nullptr;
  ImporterSourceVideoRecord request{};
  request.privatedata = instance;
  request.outFrame = &made;
  EXPECT_EQ(plugin.Call(ImportSelector::GetSourceVideo, nullptr, &request), 5);
  plugin.Close(instance);
}

}  // namespace
