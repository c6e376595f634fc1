// The plug-in file as the host drives it, over P2 cards of ffmpeg's OP-Atom
// files and hand-written clip documents (tests/make-cards): its formats, the
// information of each DV kind, frames against ffmpeg's packets and decode,
// sound against ffmpeg's decode, shots across clips and cards, metadata
// written back (judged by xmllint), and hostile cards.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "ImporterFrame/testing/HostFrameCache.h"
#include "ImporterFrame/testing/PluginFile.h"
#include "ImporterSDK.h"
#include "Sprigwell/SprigwellSupport.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace {

using ImporterFrame::testing::At;
using kelvra::testkit::NewTempDir;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::TempPath;

constexpr std::uint32_t kMxfType = 0x4D584620;
using yulmediatypes::kTicksPerSecond;

constexpr std::uint32_t Code(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}
constexpr std::uint32_t CharCode(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}

// The cards, made once for all the program's test cases: the first to come
// makes them while the others wait on the lock.
const std::string& Cards() {
  static const std::string cards = [] {
    const std::string dir = kelvra::testkit::SharedTempDir() + "/cards";
    const int lock = ::open((dir + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) return std::string();
    std::string made = dir;
    // Cards left by an earlier run are made again when the script changed
    // since: they would lack the cards it makes now.
    std::error_code error;
    const auto made_at = std::filesystem::last_write_time(dir + "/cards.json", error);
    if (error || std::filesystem::last_write_time(KELVRA_P2_MAKE_CARDS, error) > made_at || error) {
      std::filesystem::remove_all(dir);
      if (!RunCommand(std::string(KELVRA_P2_MAKE_CARDS) + " " + Quote(dir) + " >/dev/null 2>&1"))
        made.clear();
    }
    ::close(lock);
    return made;
  }();
  return cards;
}

std::string Video(const std::string& card, const std::string& name) {
  return Cards() + "/" + card + "/CONTENTS/VIDEO/" + name + ".MXF";
}

// ffmpeg's packets of a file, or its decode into `format`.
std::vector<std::uint8_t> Ffmpeg(const std::string& input, const std::string& arguments,
                                 const std::string& name) {
  const std::string out = TempPath(name);
  if (!RunCommand("ffmpeg -v error -y -i " + Quote(input) + " " + arguments + " " + Quote(out))) return {};
  return ReadBytes(out);
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::size_t stride = 1) {
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (stride == 4 && i % 4 == 3) continue;  // alpha
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
    ++count;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

// The host: its suites from the registry, the plug-in file, an open clip.
class P2Host : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Cards().empty()) << "make-cards failed";
    QV::SprigwellSupport::Initialize();
    ASSERT_EQ(hostsuites::RegisterHostSuites(), 0);
    const CvBasicSuite* basic = QV::SprigwellSupport::GetBasicSuite();
    ASSERT_EQ(basic->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion, reinterpret_cast<const void**>(&pix_)),
              0);
    ASSERT_EQ(
        basic->AcquireSuite(kCvCPix2Suite, kCvCPix2SuiteVersion, reinterpret_cast<const void**>(&pix2_)), 0);
    plugin_ = std::make_unique<ImporterFrame::testing::PluginFile>(KELVRA_P2READER_PLUGIN,
                                                                   &QV::SprigwellSupport::GetBasicSuite);
    ASSERT_TRUE(plugin_->Loaded());
    ImporterInfoRecord info{};
    ASSERT_EQ(plugin_->Call(ImportSelector::Init, &info, nullptr), 400);
    EXPECT_EQ(info.priority, 15);
    EXPECT_EQ(info.canAsync, 1u);
  }
  void TearDown() override {
    for (void* instance : open_) plugin_->Call(ImportSelector::CloseFile, nullptr, instance);
    if (plugin_) plugin_->Call(ImportSelector::Shutdown, nullptr, nullptr);
    plugin_.reset();
    QV::SprigwellSupport::Shutdown();
  }

  void* Open(const std::string& path, std::int32_t* result) {
    std::int32_t state = 0;
    void* instance = plugin_->OpenFile(path, kMxfType, 0, result, &state);
    if (instance != nullptr) open_.push_back(instance);
    return instance;
  }
  void* Open(const std::string& path) {
    std::int32_t result = -1;
    void* instance = Open(path, &result);
    EXPECT_EQ(result, 0) << path;
    return instance;
  }
  // GetInfo of stream `stream`: the answer, the record in `info`.
  std::int32_t Info(void* instance, const std::string& path, std::int32_t stream,
                    ImporterFileInfoRecord* info) {
    *info = ImporterFileInfoRecord{};
    path16_ = std::u16string(path.begin(), path.end());
    ImporterFileAccessRecord access{};
    access.filepath = path16_.c_str();
    std::memcpy(info->bytes + kCvFileInfo_StreamIndex, &stream, sizeof stream);
    info->privatedata = instance;
    return plugin_->Call(ImportSelector::GetInfo, &access, info);
  }
  // The frame at `ticks` in `format`: its rows of `rowLength` bytes, or
  // (`rowLength` 0) the whole buffer, as a DV frame lies.
  std::int32_t FrameRows(void* instance, std::int64_t ticks, ImporterFrameFormat format,
                         std::int32_t rowLength, std::vector<std::uint8_t>* out) {
    CvCPixHandle handle = nullptr;
    ImporterSourceVideoRecord record{};
    record.privatedata = instance;
    record.inFrameTime = ticks;
    record.inFrameFormats = &format;
    record.inNumFrameFormats = 1;
    record.outFrame = reinterpret_cast<CvCPixOpaque***>(&handle);
    const std::int32_t result = plugin_->Call(ImportSelector::GetSourceVideo, nullptr, &record);
    if (result != 0) return result;
    char* pixels = nullptr;
    std::int32_t rowBytes = 0;
    std::uint32_t size = 0;
    pix_->GetPixels(handle, 0, &pixels);
    pix_->GetRowBytes(handle, &rowBytes);
    pix2_->GetSize(handle, &size);
    out->clear();
    if (rowLength == 0) out->assign(pixels, pixels + size);
    for (std::int32_t y = 0; rowLength != 0 && y < format.height; ++y) {
      const char* row = pixels + static_cast<std::ptrdiff_t>(y) * rowBytes;
      out->insert(out->end(), row, row + rowLength);
    }
    pix_->Dispose(handle);
    return 0;
  }
  // The instance's NTSC DV frames as stored, passed on whole: `expected`
  // holds them one after another, 120,000 bytes each.
  void ExpectNtscDVFrames(void* instance, const std::vector<std::uint8_t>& expected) {
    const std::int64_t ticksPerFrame = kTicksPerSecond * 1001 / 30000;
    for (std::size_t frame = 0; frame < expected.size() / 120000; ++frame) {
      std::vector<std::uint8_t> bytes;
      ASSERT_EQ(
          Frame(instance, static_cast<std::int64_t>(frame) * ticksPerFrame, {720, 480, Code("dvn2")}, &bytes),
          0);
      ASSERT_GE(bytes.size(), 120000u) << frame;
      EXPECT_EQ(std::memcmp(bytes.data(), expected.data() + frame * 120000, 120000), 0) << frame;
    }
  }

  std::int32_t Frame(void* instance, std::int64_t ticks, ImporterFrameFormat format,
                     std::vector<std::uint8_t>* out) {
    const bool picture = format.pixelFormat == Code("bgra") || format.pixelFormat == Code("VUYA");
    return FrameRows(instance, ticks, format, picture ? format.width * 4 : 0, out);
  }
  std::int32_t Audio(void* instance, std::int64_t position, std::int32_t count, std::vector<float>* out,
                     ImportSelector selector = ImportSelector::ImportAudio) {
    out->assign(static_cast<std::size_t>(count), -7.0f);
    float* channels[1] = {out->data()};
    ImporterAudioRecord record{};
    record.position = position;
    record.frameCount = count;
    record.channels = channels;
    record.privateData = instance;
    return plugin_->Call(selector, nullptr, &record);
  }

  std::unique_ptr<ImporterFrame::testing::PluginFile> plugin_;
  std::vector<void*> open_;
  const CvCPixSuite* pix_ = nullptr;
  const CvCPix2Suite* pix2_ = nullptr;
  std::u16string path16_;
};

TEST_F(P2Host, AnswersItsFormatAndLeavesOtherSelectorsAlone) {
  ImporterIndFormatRecord format{};
  ASSERT_EQ(plugin_->Call(ImportSelector::GetIndFormat, nullptr, &format), 0);
  EXPECT_EQ(format.filetype, kMxfType);
  EXPECT_EQ(format.flags, 0xE608u);
  EXPECT_STREQ(format.formatName, "P2 Movie");
  EXPECT_STREQ(format.formatShortName, "P2");
  EXPECT_EQ(std::memcmp(format.platformExtension, "mxf\0\0", 5), 0);
  ImporterIndFormatRecord second{};
  EXPECT_EQ(plugin_->Call(static_cast<ImportSelector>(14), reinterpret_cast<void*>(1), &second), 301);
  EXPECT_EQ(second.filetype, 0u);
  for (int selector : {2, 7, 10, 40, 42, 48, 49, 50, 56, 58, 99})
    EXPECT_EQ(plugin_->Call(static_cast<ImportSelector>(selector), nullptr, nullptr), 3) << selector;

  ImporterSubTypeEntry* entries = nullptr;
  ASSERT_EQ(plugin_->Call(ImportSelector::GetSubTypeNames, nullptr, &entries), 0);
  ASSERT_NE(entries, nullptr);
  std::map<std::uint32_t, std::u16string> names;
  for (int i = 0; i < 8; ++i) names[entries[i].subcode] = entries[i].name;
  EXPECT_EQ(names[CharCode("dvp7")], u"P2 PAL DV100 720p");
  EXPECT_EQ(names[CharCode("dvn7")], u"P2 NTSC DV100 720p");
  EXPECT_EQ(names[CharCode("AVCi")], u"P2 AVC Intra");
  std::free(entries);
}

// Every DV kind of card: what GetInfo reports, and its first and last frames
// handed on byte for byte as ffmpeg's packets.
TEST_F(P2Host, ReportsEachDVKindAndPassesItsFramesOn) {
  struct Case {
    const char* card;
    const char* clip;
    std::uint32_t subtype, pixelFormat;
    std::int32_t width, height, field, rate, scale, aspectNum, aspectDen;
    std::uint32_t frameBytes;
  };
  const Case cases[] = {
      {"card-dv25ntsc", "0001DV", CharCode("dvsd"), Code("dvn2"), 720, 480, 2, 30000, 1001, 648, 720, 120000},
      {"card-dv25pal", "0001DV", CharCode("dvsd"), Code("dvp2"), 720, 576, 2, 25, 1, 768, 720, 144000},
      {"card-dv50ntsc", "0001DV", CharCode("dvn5"), Code("dvn5"), 720, 480, 2, 30000, 1001, 648, 720, 240000},
      {"card-dv50pal", "0001DV", CharCode("dvp5"), Code("dvp5"), 720, 576, 2, 25, 1, 768, 720, 288000},
      {"card-dv100_720_5994", "0001DV", CharCode("dvn7"), Code("dvn7"), 960, 720, 0, 60000, 1001, 1280, 960,
       240000},
      {"card-dv100_720_50", "0001DV", CharCode("dvp7"), Code("dvp7"), 960, 720, 0, 50, 1, 1280, 960, 288000},
      {"card-dv100_1080_2997", "0001DV", CharCode("dvn1"), Code("dvn1"), 1280, 1080, 1, 30000, 1001, 1920,
       1280, 480000},
      {"card-dv100_1080_25", "0001DV", CharCode("dvp1"), Code("dvp1"), 1440, 1080, 1, 25, 1, 1920, 1440,
       576000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    const std::string path = Video(c.card, c.clip);
    void* instance = Open(path);
    ASSERT_NE(instance, nullptr);
    ImporterFileInfoRecord info;
    const std::int32_t result = Info(instance, path, 0, &info);
    EXPECT_EQ(result, 18);  // the sound of channel 01 follows
    const unsigned char* b = info.bytes;
    EXPECT_EQ(b[kCvFileInfo_HasVideo], 1);
    EXPECT_EQ(b[kCvFileInfo_HasAudio], 1);
    EXPECT_EQ(At<std::uint32_t>(b, kCvFileInfo_Subtype), c.subtype);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Width), c.width);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Height), c.height);
    EXPECT_EQ(b[kCvFileInfo_FieldType], c.field);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_TimeBaseRate), c.rate);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_TimeBaseSample), c.scale);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Length), 4 * c.scale);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectNum), c.aspectNum);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_PixelAspectDen), c.aspectDen);
    EXPECT_EQ(At<float>(b, kCvFileInfo_SampleRate), 48000.0f);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Channels), 1);
    EXPECT_EQ(At<std::int64_t>(b, kCvFileInfo_SampleFrames), 4LL * 48000 * c.scale / c.rate);
    EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_CanAsync), 1);

    ImporterIndPixelFormatRecord pixel{};
    pixel.privatedata = instance;
    ASSERT_EQ(plugin_->Call(ImportSelector::GetIndPixelFormat, nullptr, &pixel), 0);
    EXPECT_EQ(pixel.outPixelFormat, c.pixelFormat);

    const std::vector<std::uint8_t> packets = Ffmpeg(path, "-c:v copy -f rawvideo", "packets.dv");
    ASSERT_EQ(packets.size(), 4u * c.frameBytes);
    const std::int64_t ticksPerFrame = kTicksPerSecond * c.scale / c.rate;
    for (int frame : {0, 3, 9}) {
      std::vector<std::uint8_t> bytes;
      ASSERT_EQ(Frame(instance, frame * ticksPerFrame, {c.width, c.height, c.pixelFormat}, &bytes), 0);
      ASSERT_GE(bytes.size(), c.frameBytes);
      // Past the end: the last frame.
      const std::size_t at = static_cast<std::size_t>(std::min(frame, 3)) * c.frameBytes;
      EXPECT_EQ(std::memcmp(bytes.data(), packets.data() + at, c.frameBytes), 0) << frame;
    }
  }
}

// Pictures converted for the host, whole and at half size, against ffmpeg's
// own decode (and its area-averaged half).
TEST_F(P2Host, ConvertsFramesCloseToFfmpegsDecode) {
  struct Case {
    const char* card;
    std::int32_t width, height, ticksScale, ticksRate;
  };
  for (const Case& c :
       {Case{"card-dv25ntsc", 720, 480, 1001, 30000}, Case{"card-dv50ntsc", 720, 480, 1001, 30000},
        Case{"card-dv50pal", 720, 576, 1, 25}, Case{"card-dv100_720_5994", 960, 720, 1001, 60000}}) {
    SCOPED_TRACE(c.card);
    const std::string path = Video(c.card, "0001DV");
    void* instance = Open(path);
    ImporterFileInfoRecord info;
    Info(instance, path, 0, &info);
    const std::int64_t ticksPerFrame = kTicksPerSecond * c.ticksScale / c.ticksRate;
    std::vector<std::uint8_t> ours;
    ASSERT_EQ(Frame(instance, 2 * ticksPerFrame, {c.width, c.height, Code("bgra")}, &ours), 0);
    const auto theirs =
        Ffmpeg(path, "-vf 'select=eq(n\\,2)' -frames:v 1 -pix_fmt bgra -f rawvideo", "frame.bgra");
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_GE(Psnr(ours.data(), theirs.data(), ours.size(), 4), 45.0);

    const std::int32_t hw = c.width / 2, hh = c.height / 2;
    ASSERT_EQ(Frame(instance, 2 * ticksPerFrame, {hw, hh, Code("bgra")}, &ours), 0);
    const auto half = Ffmpeg(path,
                             "-vf 'select=eq(n\\,2),scale=" + std::to_string(hw) + ":" + std::to_string(hh) +
                                 ":flags=area' -frames:v 1 -pix_fmt bgra -f rawvideo",
                             "half.bgra");
    ASSERT_EQ(half.size(), ours.size());
    EXPECT_GE(Psnr(ours.data(), half.data(), ours.size(), 4), 45.0);
  }
}

// Each channel is a stream: 18 while another follows; floats equal ffmpeg's
// decode of the 16- and 24-bit files.
TEST_F(P2Host, DeliversEachChannelAsFfmpegDecodesIt) {
  const std::string path = Video("card-dv25ntsc", "0001DV");
  void* instance = Open(path);
  ImporterFileInfoRecord info;
  for (int stream = 0; stream < 4; ++stream) {
    SCOPED_TRACE(stream);
    EXPECT_EQ(Info(instance, path, stream, &info), stream < 3 ? 18 : 0);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Channels), 1);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_SampleType), stream == 1 ? 4 : 3);
    const std::int64_t total = At<std::int64_t>(info.bytes, kCvFileInfo_SampleFrames);
    ASSERT_EQ(total, 4 * 48000 * 1001 / 30000);
    char file[16];
    std::snprintf(file, sizeof file, "0001DV%02d.MXF", stream);
    const auto decoded = Ffmpeg(Cards() + "/card-dv25ntsc/CONTENTS/AUDIO/" + file, "-f f32le", "sound.f32");
    // ffmpeg's file pads its sound to whole edit units; the clip plays as
    // long as its pictures.
    ASSERT_GE(decoded.size(), static_cast<std::size_t>(total) * 4);
    std::vector<float> ours;
    ASSERT_EQ(Audio(instance, 0, static_cast<std::int32_t>(total), &ours), 0);
    EXPECT_EQ(std::memcmp(ours.data(), decoded.data(), static_cast<std::size_t>(total) * 4), 0);
    // Running past the end: what there is, then silence.
    ASSERT_EQ(Audio(instance, total - 10, 30, &ours), 0);
    EXPECT_EQ(std::memcmp(ours.data(), decoded.data() + (total - 10) * 4, 40), 0);
    for (int i = 10; i < 30; ++i) EXPECT_EQ(ours[static_cast<std::size_t>(i)], 0.0f);
    EXPECT_EQ(Audio(instance, total + 5, 10, &ours), 1);
  }
}

// A shot recorded over three clips on two cards opens, through its middle
// clip, as one clip: frames and sound run on across the clips' boundaries.
TEST_F(P2Host, PlaysAShotOverClipsAndCardsAsOneClip) {
  const std::string middle = Cards() + "/span/CARD1/CONTENTS/VIDEO/0011SH.MXF";
  void* instance = Open(middle);
  ImporterFileInfoRecord info;
  ASSERT_EQ(Info(instance, middle, 0, &info), 18);
  EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Length), 9 * 1001);
  const std::int64_t samples = At<std::int64_t>(info.bytes, kCvFileInfo_SampleFrames);

  std::vector<std::uint8_t> expected;
  std::vector<std::uint8_t> sound;
  const struct {
    const char* path;
    std::int64_t frames;
  } clips[] = {{"CARD1/CONTENTS/VIDEO/0010SH", 3},
               {"CARD1/CONTENTS/VIDEO/0011SH", 4},
               {"CARD2/CONTENTS/VIDEO/0012SH", 2}};
  for (const auto& clip : clips) {
    const auto packets = Ffmpeg(Cards() + "/span/" + clip.path + ".MXF", "-c:v copy -f rawvideo", "clip.dv");
    expected.insert(expected.end(), packets.begin(), packets.end());
    std::string audio = Cards() + "/span/" + clip.path + "00.MXF";
    audio.replace(audio.find("/VIDEO/"), 7, "/AUDIO/");
    const auto decoded = Ffmpeg(audio, "-f f32le", "clip.f32");
    // Each clip's sound as long as its pictures.
    const auto bytes = static_cast<std::size_t>(clip.frames * 48000 * 1001 / 30000) * 4;
    ASSERT_GE(decoded.size(), bytes);
    sound.insert(sound.end(), decoded.begin(), decoded.begin() + static_cast<std::ptrdiff_t>(bytes));
  }
  ASSERT_EQ(expected.size(), 9u * 120000);
  ExpectNtscDVFrames(instance, expected);
  ASSERT_EQ(static_cast<std::size_t>(samples) * 4, sound.size());
  // Sequentially, in pieces that straddle the clips' boundaries.
  ImporterAudioRecord reset{};
  reset.privateData = instance;
  ASSERT_EQ(plugin_->Call(ImportSelector::ResetSequentialAudio, nullptr, &reset), 0);
  std::vector<float> all;
  for (std::int64_t done = 0; done < samples;) {
    const std::int32_t n = static_cast<std::int32_t>(std::min<std::int64_t>(1234, samples - done));
    std::vector<float> piece;
    ASSERT_EQ(Audio(instance, 0, n, &piece, ImportSelector::GetSequentialAudio), 0);
    all.insert(all.end(), piece.begin(), piece.end());
    done += n;
  }
  EXPECT_EQ(std::memcmp(all.data(), sound.data(), sound.size()), 0);
}

// A shot whose clip documents leave out their offsets in the shot (the
// readers need no element): each clip starts where the ones before it end,
// so the second clip's pictures follow the first's instead of the first
// clip's last picture standing in for them.
TEST_F(P2Host, AShotWithoutOffsetsPlaysItsClipsOneAfterAnother) {
  const std::string first = Cards() + "/span-bare/CARD/CONTENTS/VIDEO/0055SB.MXF";
  void* instance = Open(first);
  ImporterFileInfoRecord info;
  ASSERT_EQ(Info(instance, first, 0, &info), 0);  // one sound channel: no more streams
  EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Length), 5 * 1001);
  std::vector<std::uint8_t> expected;
  for (const char* name : {"0055SB", "0056SB"}) {
    const auto packets = Ffmpeg(Cards() + "/span-bare/CARD/CONTENTS/VIDEO/" + name + ".MXF",
                                "-c:v copy -f rawvideo", "bare.dv");
    expected.insert(expected.end(), packets.begin(), packets.end());
  }
  ASSERT_EQ(expected.size(), 5u * 120000);
  ExpectNtscDVFrames(instance, expected);
}

// A clip document whose links lead round in a circle, names that would leave
// the card, entities from outside and damaged essence files: each opens as
// far as it is sound, or is refused, and nothing outside the card is read or
// listed.
TEST_F(P2Host, HostileCardsFailCleanly) {
  {
    const std::string path = Cards() + "/loop/CARD/CONTENTS/VIDEO/0021LP.MXF";
    void* instance = Open(path);
    ImporterFileInfoRecord info;
    Info(instance, path, 0, &info);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Length), 4 * 1001);  // both clips, once
  }
  {
    const std::string path = Cards() + "/hostile/CARD/CONTENTS/VIDEO/0030HS.MXF";
    void* instance = Open(path);
    ImporterFileInfoRecord info;
    Info(instance, path, 0, &info);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Length), 2 * 1001);  // itself alone
    auto* list = reinterpret_cast<std::int32_t (*)(P2AssociatedFileListRecord*)>(
        dlsym(dlopen(KELVRA_P2READER_PLUGIN, RTLD_NOW | RTLD_NOLOAD), CV_P2_FILE_LIST_NAME));
    ASSERT_NE(list, nullptr);
    std::u16string path16(path.begin(), path.end());
    P2AssociatedFileListRecord request{path16.c_str(), {}};
    ASSERT_EQ(list(&request), 0);
    EXPECT_EQ(request.files.size(), 4u);  // video, one channel, document, icon
    for (const auto& file : request.files) {
      const std::string name(file.begin(), file.end());
      EXPECT_EQ(name.find("/outside/"), std::string::npos) << name;
      EXPECT_EQ(name.rfind(Cards() + "/hostile/CARD/CONTENTS/", 0), 0u) << name;
    }
  }
  {
    // The document declares entities: it counts as missing.
    const std::string path = Cards() + "/xxe/CARD/CONTENTS/VIDEO/0040XX.MXF";
    void* instance = Open(path);
    ImporterFileInfoRecord info;
    EXPECT_EQ(Info(instance, path, 0, &info), 0);
    EXPECT_EQ(At<char16_t>(info.bytes, kCvFileInfo_NextFileName), u'\0');
    ImporterRecordDateRecord date{};
    EXPECT_EQ(plugin_->Call(ImportSelector::GetRecordDateTime, &date, instance), 16);
  }
  {
    // Cut in half: its partitions cannot all be found.
    std::int32_t result = -1;
    EXPECT_EQ(Open(Cards() + "/damaged-truncate/CARD/CONTENTS/VIDEO/0050TR.MXF", &result), nullptr);
    EXPECT_EQ(result, 31);
  }
  {
    // Its essence claims more bytes than the file has: no frame is read.
    const std::string path = Cards() + "/damaged-huge/CARD/CONTENTS/VIDEO/0051HK.MXF";
    void* instance = Open(path);
    ImporterFileInfoRecord info;
    Info(instance, path, 0, &info);
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(Frame(instance, 0, {720, 480, Code("dvn2")}, &bytes), 2);
  }
}

// The clip's name, recording date and details from its document; time
// values written back keep the rest of the document as it was.
TEST_F(P2Host, ReadsAndWritesTheClipDocument) {
  const std::string card = NewTempDir("card");
  std::filesystem::copy(Cards() + "/card-dv25pal", card, std::filesystem::copy_options::recursive);
  const std::string path = card + "/CONTENTS/VIDEO/0001DV.MXF";
  const std::string document = card + "/CONTENTS/CLIP/0001DV.XML";
  const std::string before = kelvra::testkit::ReadFile(document);
  void* instance = Open(path);
  ImporterFileInfoRecord info;
  Info(instance, path, 0, &info);
  // The user clip name equals the clip's identifier: the clip name instead.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.bytes + kCvFileInfo_NextFileName)),
            u"0001DV");

  ImporterRecordDateRecord date{};
  ASSERT_EQ(plugin_->Call(ImportSelector::GetRecordDateTime, &date, instance), 0);
  EXPECT_EQ(date.year, 2009);
  EXPECT_EQ(date.month, 3);
  EXPECT_EQ(date.day, 10);
  EXPECT_EQ(date.hours, 12);
  EXPECT_EQ(date.minutes, 34);
  EXPECT_EQ(At<double>(date.seconds, 0), 56.0);

  char text[64];
  ImporterAnalysisRecord analysis{};
  analysis.privatedata = instance;
  analysis.text = text;
  analysis.textSize = sizeof text;
  ASSERT_EQ(plugin_->Call(ImportSelector::GetAnalysisText, nullptr, &analysis), 0);
  // Cut to the host's buffer, with its NUL.
  EXPECT_EQ(std::string(text).rfind("\nMXF File details:\nUserClipName: ", 0), 0u);
  EXPECT_EQ(std::strlen(text), sizeof text - 1);
  std::vector<char> large(4096, 'x');
  analysis.text = large.data();
  analysis.textSize = static_cast<std::int32_t>(large.size());
  ASSERT_EQ(plugin_->Call(ImportSelector::GetAnalysisText, nullptr, &analysis), 0);
  EXPECT_NE(std::string(large.data())
                .find("\nAccess:\n    CreationDate: 2009-03-10T12:34:56+09:00\n    Creator: crew\n"),
            std::string::npos)
      << large.data();

  {
    // Metadata far larger than the host's buffer is cut to it.
    const std::string big = Cards() + "/big/CARD/CONTENTS/VIDEO/0060BG.MXF";
    void* other = Open(big);
    ImporterFileInfoRecord bigInfo;
    Info(other, big, 0, &bigInfo);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bigInfo.bytes + kCvFileInfo_NextFileName)),
              u"big one");
    std::vector<char> buffer(4096, 'x');
    ImporterAnalysisRecord details{};
    details.privatedata = other;
    details.text = buffer.data();
    details.textSize = static_cast<std::int32_t>(buffer.size());
    ASSERT_EQ(plugin_->Call(ImportSelector::GetAnalysisText, nullptr, &details), 0);
    EXPECT_EQ(std::strlen(buffer.data()), buffer.size() - 1);
  }

  ImporterTimeInfoRecord time{};
  time.privatedata = instance;
  ASSERT_EQ(plugin_->Call(ImportSelector::GetTimeInfo, nullptr, &time), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(time.bytes + kCvTimeInfo_Timecode), "00:00:00:00");
  EXPECT_EQ(At<std::int32_t>(time.bytes, kCvTimeInfo_TimecodeScale), 25);
  EXPECT_EQ(At<std::int32_t>(time.bytes, kCvTimeInfo_AltTimecodeScale), 25);

  std::strcpy(reinterpret_cast<char*>(time.bytes + kCvTimeInfo_ReelName), "REEL 7");
  std::strcpy(reinterpret_cast<char*>(time.bytes + kCvTimeInfo_AltReelName), "A & B <crew>");
  std::strcpy(reinterpret_cast<char*>(time.bytes + kCvTimeInfo_LogComment), "wide shot");
  ASSERT_EQ(plugin_->Call(ImportSelector::SetTimeInfo, nullptr, &time), 0);
  ASSERT_TRUE(RunCommand("xmllint --noout " + Quote(document)));
  const std::string after = kelvra::testkit::ReadFile(document);
  const auto area = after.find("<UserArea>");
  ASSERT_NE(area, std::string::npos);
  const auto areaEnd = after.find("</UserArea>") + std::strlen("</UserArea>");
  // Everything but the declaration and the new area stands as it stood.
  const std::string rest = after.substr(0, area) + after.substr(areaEnd);
  EXPECT_EQ(rest.substr(rest.find("<P2Main")), before.substr(before.find("<P2Main")));
  EXPECT_NE(after.find("<AltReel>A &amp; B &lt;crew&gt;</AltReel>"), std::string::npos);

  ImporterTimeInfoRecord back{};
  back.privatedata = instance;
  ASSERT_EQ(plugin_->Call(ImportSelector::GetTimeInfo, nullptr, &back), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(back.bytes + kCvTimeInfo_ReelName), "REEL 7");
  EXPECT_STREQ(reinterpret_cast<const char*>(back.bytes + kCvTimeInfo_LogComment), "wide shot");
  // No temporary file stays behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(card + "/CONTENTS/CLIP"))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

// The clip's files as one set: its content state follows every essence
// file's time and not its folder's name; deleting takes exactly its own
// files; a copy of a shot chains its copied documents under the new names,
// and a stopped copy leaves nothing behind.
TEST_F(P2Host, TreatsTheClipsFilesAsOneSet) {
  namespace fs = std::filesystem;
  const std::string card = NewTempDir("set");
  fs::copy(Cards() + "/card-dv25ntsc", card, fs::copy_options::recursive);
  const auto state = [this](const std::string& path) {
    const std::u16string path16(path.begin(), path.end());
    ImporterContentStateRecord record{path16.c_str(), {}};
    EXPECT_EQ(plugin_->Call(ImportSelector::QueryContentState, &record, nullptr), 0);
    return std::string(record.contentState);
  };
  const std::string before = state(card + "/CONTENTS/VIDEO/0001DV.MXF");
  EXPECT_EQ(before.size(), 36u);
  const auto touched = fs::last_write_time(card + "/CONTENTS/AUDIO/0001DV02.MXF");
  fs::last_write_time(card + "/CONTENTS/AUDIO/0001DV02.MXF", touched + std::chrono::seconds(5));
  const std::string after = state(card + "/CONTENTS/VIDEO/0001DV.MXF");
  EXPECT_NE(after, before);
  fs::rename(card, card + "-renamed");
  EXPECT_EQ(state(card + "-renamed/CONTENTS/VIDEO/0001DV.MXF"), after);

  // Channel 05 without 04 is another clip's business.
  const std::string stray = card + "-renamed/CONTENTS/AUDIO/0001DV05.MXF";
  fs::copy_file(card + "-renamed/CONTENTS/AUDIO/0001DV00.MXF", stray);
  const std::u16string video16 = [&] {
    const std::string v = card + "-renamed/CONTENTS/VIDEO/0001DV.MXF";
    return std::u16string(v.begin(), v.end());
  }();
  ImporterDeleteFileRecord remove{static_cast<std::int32_t>(kMxfType), video16.c_str()};
  ASSERT_EQ(plugin_->Call(ImportSelector::DeleteFile, &remove, nullptr), 0);
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(card + "-renamed"))
    if (entry.is_regular_file()) left.push_back(entry.path().string());
  EXPECT_EQ(left, std::vector<std::string>{stray});

  const std::string middle = Cards() + "/span/CARD1/CONTENTS/VIDEO/0011SH.MXF";
  void* instance = Open(middle);
  ImporterFileInfoRecord info;
  Info(instance, middle, 0, &info);
  const std::string dest = NewTempDir("copies");
  const std::string target = dest + "/COPY.MXF";
  const std::u16string target16(target.begin(), target.end());
  struct Progress {
    std::vector<std::int32_t> values;
    bool stop = false;
    static std::int32_t Hear(std::int32_t done, std::int32_t total, void* context) {
      auto* self = static_cast<Progress*>(context);
      EXPECT_EQ(total, 1000);
      self->values.push_back(done);
      return self->stop ? 0 : 1;
    }
  } progress;
  progress.stop = true;
  ImporterCopyRecord copy{instance, nullptr, nullptr, target16.c_str(), &Progress::Hear, &progress};
  EXPECT_EQ(plugin_->Call(ImportSelector::CopyFile, &copy, nullptr), 22);
  EXPECT_TRUE(fs::is_empty(dest));

  progress.stop = false;
  ASSERT_EQ(plugin_->Call(ImportSelector::CopyFile, &copy, nullptr), 0);
  ASSERT_FALSE(progress.values.empty());
  EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
  EXPECT_LE(progress.values.back(), 1000);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dest)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"COPY.MXF", "COPY00.MXF", "COPY01.MXF", "COPY.XML", "COPY_1.MXF",
                                          "COPY_100.MXF", "COPY_101.MXF", "COPY_1.XML", "COPY_2.MXF",
                                          "COPY_200.MXF", "COPY_201.MXF", "COPY_2.XML"}));
  EXPECT_EQ(ReadBytes(dest + "/COPY_1.MXF"), ReadBytes(middle));
  for (const char* name : {"COPY", "COPY_1", "COPY_2"})
    EXPECT_TRUE(RunCommand("xmllint --noout " + Quote(dest + "/" + name + ".XML"))) << name;
  const std::string first = kelvra::testkit::ReadFile(dest + "/COPY.XML");
  const std::string last = kelvra::testkit::ReadFile(dest + "/COPY_2.XML");
  EXPECT_NE(first.find("<ClipName>COPY</ClipName>"), std::string::npos);
  EXPECT_EQ(first.find("<Previous>"), std::string::npos);
  EXPECT_NE(first.find("<Next>\n\t\t\t\t\t<ClipName>COPY_1</ClipName>"), std::string::npos) << first;
  EXPECT_EQ(last.find("<Next>"), std::string::npos);
  EXPECT_NE(last.find("<Previous>\n\t\t\t\t\t<ClipName>COPY_1</ClipName>"), std::string::npos) << last;
  EXPECT_NE(last.find("<Top>\n\t\t\t\t\t<ClipName>COPY</ClipName>"), std::string::npos) << last;
  // The copied shot opens as one clip again.
  void* copied = Open(dest + "/COPY_1.MXF");
  Info(copied, dest + "/COPY_1.MXF", 0, &info);
  EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Length), 9 * 1001);
}

// An AVC-Intra 100 clip of libx264's: its information, preferred sizes, and
// pictures against ffmpeg's decode, whole and at half size against the
// 2 x 2 mean of that decode.
TEST_F(P2Host, DecodesAVCIntraCloseToFfmpeg) {
  const std::string path = Video("card-avci100_1080_2997", "0001AV");
  void* instance = Open(path);
  ASSERT_NE(instance, nullptr);
  ImporterFileInfoRecord info;
  EXPECT_EQ(Info(instance, path, 0, &info), 18);
  const unsigned char* b = info.bytes;
  EXPECT_EQ(At<std::uint32_t>(b, kCvFileInfo_Subtype), CharCode("AVCi"));
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Width), 1920);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Height), 1080);
  EXPECT_EQ(b[kCvFileInfo_FieldType], 1);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Length), 4 * 1001);
  ImporterIndPixelFormatRecord pixel{};
  pixel.privatedata = instance;
  ASSERT_EQ(plugin_->Call(ImportSelector::GetIndPixelFormat, nullptr, &pixel), 0);
  EXPECT_EQ(pixel.outPixelFormat, Code("uyvy"));
  ImporterFrameSizeRecord size{};
  size.privateData = instance;
  EXPECT_EQ(plugin_->Call(ImportSelector::GetPreferredFrameSize, &size, nullptr), 24);
  EXPECT_EQ(size.width, 960);
  EXPECT_EQ(size.height, 540);
  size.index = 1;
  EXPECT_EQ(plugin_->Call(ImportSelector::GetPreferredFrameSize, &size, nullptr), 3);
  EXPECT_EQ(size.width, 1920);
  EXPECT_EQ(size.height, 1080);

  const std::int64_t ticksPerFrame = kTicksPerSecond * 1001 / 30000;
  const auto theirs =
      Ffmpeg(path, "-vf 'select=eq(n\\,1)' -frames:v 1 -pix_fmt uyvy422 -f rawvideo", "avci.uyvy");
  ASSERT_EQ(theirs.size(), 1920u * 1080 * 2);
  std::vector<std::uint8_t> ours;
  ASSERT_EQ(FrameRows(instance, ticksPerFrame, {1920, 1080, Code("uyvy")}, 1920 * 2, &ours), 0);
  ASSERT_EQ(ours.size(), theirs.size());
  EXPECT_GE(Psnr(ours.data(), theirs.data(), ours.size()), 48.0);
  // Exactly libavcodec's 10-bit samples rounded to 8 bits.
  const auto ten =
      Ffmpeg(path, "-vf 'select=eq(n\\,1)' -frames:v 1 -pix_fmt yuv422p10le -f rawvideo", "avci.p10");
  ASSERT_EQ(ten.size(), 1920u * 1080 * 4);
  const auto sample = [&](std::size_t index) {
    const int v = ten[2 * index] | ten[2 * index + 1] << 8;
    return static_cast<std::uint8_t>(std::min(255, (v + 2) >> 2));
  };
  std::size_t differing = 0;
  for (std::size_t y = 0; y < 1080; ++y)
    for (std::size_t k = 0; k < 960; ++k) {
      const std::uint8_t* px = ours.data() + y * 3840 + 4 * k;
      const std::size_t cb = 1920u * 1080 + y * 960 + k, cr = cb + 960u * 1080;
      differing += px[0] != sample(cb) || px[1] != sample(y * 1920 + 2 * k) || px[2] != sample(cr) ||
                   px[3] != sample(y * 1920 + 2 * k + 1);
    }
  EXPECT_EQ(differing, 0u);

  // The judge's half: each sample the mean of its 2 x 2 box (a chroma
  // sample over two pairs and two rows).
  std::vector<std::uint8_t> half(960u * 540 * 2);
  for (std::size_t y = 0; y < 540; ++y)
    for (std::size_t x = 0; x < 960 * 2; ++x) {
      const bool chroma = x % 2 == 0;
      const std::size_t sx = chroma ? (x / 4) * 8 + (x % 4) : (x / 2) * 4 + 1;
      const std::size_t step = chroma ? 4 : 2;
      const auto at = [&](std::size_t row, std::size_t col) {
        return static_cast<int>(theirs[row * 3840 + col]);
      };
      const int sum = at(2 * y, sx) + at(2 * y, sx + step) + at(2 * y + 1, sx) + at(2 * y + 1, sx + step);
      half[y * 1920 + x] = static_cast<std::uint8_t>((sum + 2) / 4);
    }
  ASSERT_EQ(FrameRows(instance, ticksPerFrame, {960, 540, Code("uyvy")}, 960 * 2, &ours), 0);
  ASSERT_EQ(ours.size(), half.size());
  EXPECT_GE(Psnr(ours.data(), half.data(), ours.size()), 45.0);
}

// 23.976 frames a second inside a 59.94 stream (the camera writes each
// frame twice and says so in its VAUX pack): the clip reports the native
// rate and half the length, and frame n is the essence's frame 2n.
TEST_F(P2Host, ReadsDVCProHDOfANativeRateEverySecondFrame) {
  struct Case {
    const char* card;
    std::int32_t rate, scale;
    std::uint32_t pixelFormat, frameBytes;
  };
  for (const Case& c : {Case{"card-dv100_720_2398", 30000, 1001, Code("dvn7"), 240000},
                        Case{"card-dv100_720_25", 25, 1, Code("dvp7"), 288000}}) {
    SCOPED_TRACE(c.card);
    const std::string path = Video(c.card, "0002DV");
    void* instance = Open(path);
    ImporterFileInfoRecord info;
    Info(instance, path, 0, &info);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_TimeBaseRate), c.rate);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_TimeBaseSample), c.scale);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Length), 4 * c.scale);
    const auto packets = Ffmpeg(path, "-c:v copy -f rawvideo", "native.dv");
    ASSERT_EQ(packets.size(), 8u * c.frameBytes);
    const std::int64_t ticksPerFrame = kTicksPerSecond * c.scale / c.rate;
    for (int frame = 0; frame < 4; ++frame) {
      std::vector<std::uint8_t> bytes;
      ASSERT_EQ(Frame(instance, frame * ticksPerFrame, {960, 720, c.pixelFormat}, &bytes), 0);
      EXPECT_EQ(std::memcmp(bytes.data(), packets.data() + 2 * frame * c.frameBytes, c.frameBytes), 0)
          << frame;
    }
  }
}

// An AVC-Intra 50 clip of libx264's (1440 x 1080, 4:2:0): its information and
// its pictures' luma against ffmpeg's decode, whole and at half size.
TEST_F(P2Host, DecodesAVCIntra50CloseToFfmpeg) {
  const std::string path = Video("card-avci50_1080_25", "0001AV");
  void* instance = Open(path);
  ASSERT_NE(instance, nullptr);
  ImporterFileInfoRecord info;
  EXPECT_EQ(Info(instance, path, 0, &info), 18);
  const unsigned char* b = info.bytes;
  EXPECT_EQ(At<std::uint32_t>(b, kCvFileInfo_Subtype), CharCode("AVCi"));
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Width), 1440);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Height), 1080);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_TimeBaseRate), 25);
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Length), 4);
  ImporterIndPixelFormatRecord pixel{};
  pixel.privatedata = instance;
  ASSERT_EQ(plugin_->Call(ImportSelector::GetIndPixelFormat, nullptr, &pixel), 0);
  const std::uint32_t format = pixel.outPixelFormat;
  EXPECT_TRUE(format == Code("yvi2") || format == Code("yv12")) << std::hex << format;

  // The luma plane of ffmpeg's 8-bit 4:2:0 decode, at video levels as ours.
  auto theirs = Ffmpeg(path, "-vf 'select=eq(n\\,2)' -frames:v 1 -pix_fmt yuv420p -f rawvideo", "avci50.yuv");
  ASSERT_EQ(theirs.size(), 1440u * 1080 * 3 / 2);
  theirs.resize(1440u * 1080);
  std::vector<std::uint8_t> ours;
  ASSERT_EQ(FrameRows(instance, 2 * kTicksPerSecond / 25, {1440, 1080, format}, 1440, &ours), 0);
  ASSERT_GE(ours.size(), theirs.size());
  EXPECT_GE(Psnr(ours.data(), theirs.data(), theirs.size()), 48.0);

  std::vector<std::uint8_t> half(720u * 540);
  for (std::size_t y = 0; y < 540; ++y)
    for (std::size_t x = 0; x < 720; ++x) {
      const auto at = [&](std::size_t row, std::size_t col) {
        return static_cast<int>(theirs[row * 1440 + col]);
      };
      half[y * 720 + x] = static_cast<std::uint8_t>(
          (at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1) + 2) /
          4);
    }
  ASSERT_EQ(FrameRows(instance, 2 * kTicksPerSecond / 25, {720, 540, format}, 720, &ours), 0);
  ASSERT_GE(ours.size(), half.size());
  EXPECT_GE(Psnr(ours.data(), half.data(), half.size()), 45.0);
}

// The files of a shot of three clips, listed through its middle clip:
// per clip in shot order its video, each channel, its document with the
// AVC-Intra units of each format without their own parameter sets, as
// cameras write them (make-cards turns each unit's sets into filler data):
// decoded with the fixed sets of their format, the same pictures as the units that carry
// them, and close to ffmpeg's decode of the same units (its MXF reader
// supplies the format's sets of its own).
TEST_F(P2Host, DecodesAVCIntraUnitsWithoutParameterSetsByTheirFormat) {
  const struct {
    const char* card;
    std::int32_t width, height, rate, scale;
    std::uint32_t pixelFormat;
    const char* ffmpegFormat;
  } cases[] = {
      {"card-avci100_1080_2997", 1920, 1080, 30000, 1001, Code("uyvy"), "yuv422p10le"},
      {"card-avci100_1080_25", 1920, 1080, 25, 1, Code("uyvy"), "yuv422p10le"},
      {"card-avci100_1080p_2997", 1920, 1080, 30000, 1001, Code("uyvy"), "yuv422p10le"},
      {"card-avci100_1080p_25", 1920, 1080, 25, 1, Code("uyvy"), "yuv422p10le"},
      {"card-avci100_720_5994", 1280, 720, 60000, 1001, Code("uyvy"), "yuv422p10le"},
      {"card-avci100_720_50", 1280, 720, 50, 1, Code("uyvy"), "yuv422p10le"},
      {"card-avci50_1080_2997", 1440, 1080, 30000, 1001, Code("yvi2"), "yuv420p10le"},
      {"card-avci50_1080_25", 1440, 1080, 25, 1, Code("yvi2"), "yuv420p10le"},
      {"card-avci50_1080p_2997", 1440, 1080, 30000, 1001, Code("yv12"), "yuv420p10le"},
      {"card-avci50_1080p_25", 1440, 1080, 25, 1, Code("yv12"), "yuv420p10le"},
      {"card-avci50_720_5994", 960, 720, 60000, 1001, Code("yv12"), "yuv420p10le"},
      {"card-avci50_720_50", 960, 720, 50, 1, Code("yv12"), "yuv420p10le"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    const std::string bare = Video(std::string(c.card) + "_bare", "0001AV");
    const std::string whole = Video(c.card, "0001AV");
    void* withSets = Open(whole);
    void* without = Open(bare);
    ASSERT_NE(without, nullptr);
    ImporterFileInfoRecord info;
    Info(withSets, whole, 0, &info);
    Info(without, bare, 0, &info);
    const std::int64_t ticks = kTicksPerSecond * c.scale / c.rate;
    // The judge's luma: ffmpeg's 10-bit samples, rounded to 8 bits as ours.
    const auto ten =
        Ffmpeg(bare, std::string("-vf 'select=eq(n\\,1)' -frames:v 1 -f rawvideo -pix_fmt ") + c.ffmpegFormat,
               "bare.raw");
    ASSERT_GE(ten.size(), 2u * c.width * c.height);
    std::vector<std::uint8_t> theirs(static_cast<std::size_t>(c.width) * c.height);
    for (std::size_t i = 0; i < theirs.size(); ++i)
      theirs[i] = static_cast<std::uint8_t>(std::min(255, ((ten[2 * i] | ten[2 * i + 1] << 8) + 2) >> 2));
    for (const std::int32_t d : {1, 2}) {
      SCOPED_TRACE(d);
      const ImporterFrameFormat format{c.width / d, c.height / d, c.pixelFormat};
      std::vector<std::uint8_t> ours, reference;
      ASSERT_EQ(FrameRows(without, ticks, format, 0, &ours), 0);
      ASSERT_EQ(FrameRows(withSets, ticks, format, 0, &reference), 0);
      EXPECT_EQ(ours, reference);
      if (d == 1) {
        // Our luma: every second byte of the packed picture (class 100),
        // the first plane's rows (class 50).
        const bool packed = c.pixelFormat == Code("uyvy");
        ASSERT_EQ(FrameRows(without, ticks, format, packed ? 2 * c.width : c.width, &ours), 0);
        std::vector<std::uint8_t> luma;
        for (std::size_t i = packed ? 1 : 0; i < ours.size(); i += packed ? 2 : 1) luma.push_back(ours[i]);
        ASSERT_EQ(luma.size(), theirs.size());
        EXPECT_GE(Psnr(luma.data(), theirs.data(), luma.size()), 48.0);
      }
    }
  }
}

// XMP sidecar beside it, and its icon.
TEST_F(P2Host, ListsEveryFileOfAShot) {
  namespace fs = std::filesystem;
  const std::string span = NewTempDir("span");
  fs::copy(Cards() + "/span", span, fs::copy_options::recursive);
  kelvra::testkit::WriteFile(span + "/CARD1/CONTENTS/CLIP/0011SH.xmp", "<x:xmpmeta/>");
  auto* list = reinterpret_cast<std::int32_t (*)(P2AssociatedFileListRecord*)>(
      dlsym(dlopen(KELVRA_P2READER_PLUGIN, RTLD_NOW | RTLD_NOLOAD), CV_P2_FILE_LIST_NAME));
  ASSERT_NE(list, nullptr);
  const std::string middle = span + "/CARD1/CONTENTS/VIDEO/0011SH.MXF";
  const std::u16string middle16(middle.begin(), middle.end());
  P2AssociatedFileListRecord request{middle16.c_str(), {}};
  ASSERT_EQ(list(&request), 0);
  std::vector<std::string> expected;
  for (const auto& [card, clip] : {std::pair{"CARD1", "0010SH"}, {"CARD1", "0011SH"}, {"CARD2", "0012SH"}}) {
    const std::string contents = span + "/" + card + "/CONTENTS/";
    expected.push_back(contents + "VIDEO/" + clip + ".MXF");
    expected.push_back(contents + "AUDIO/" + clip + "00.MXF");
    expected.push_back(contents + "AUDIO/" + clip + "01.MXF");
    expected.push_back(contents + "CLIP/" + clip + ".XML");
    if (std::string(clip) == "0011SH") expected.push_back(contents + "CLIP/" + clip + ".xmp");
    expected.push_back(contents + "ICON/" + clip + ".BMP");
  }
  std::vector<std::string> listed;
  for (const auto& file : request.files) listed.emplace_back(file.begin(), file.end());
  EXPECT_EQ(listed, expected);
}

}  // namespace

// Trimmed copies: the host asks whether a range can be cut, then for the
// copy, which the plug-in writes as new OP-Atom files and clip documents.
class P2Trim : public P2Host {
 protected:
  struct Progress {
    std::vector<std::int32_t> done;
    std::int32_t total = -1;
    bool stop = false;
    // When set, the host quiets the clip at every step, as it may from
    // another thread while a trim runs.
    ImporterFrame::testing::PluginFile* plugin = nullptr;
    void* quiet = nullptr;
    static std::int32_t Hear(std::int32_t done, std::int32_t total, void* context) {
      auto* self = static_cast<Progress*>(context);
      self->done.push_back(done);
      self->total = total;
      if (self->plugin != nullptr) self->plugin->Call(ImportSelector::QuietFile, nullptr, self->quiet);
      return self->stop ? 0 : 1;
    }
  };
  // A trim of frames [first, first + count) of the clip at `source` into
  // `destination`, the range in frames (a frame length of 1).
  std::int32_t Trim(const std::string& source, std::int32_t first, std::int32_t count,
                    const std::string& destination, Progress* progress, bool audio = true,
                    bool video = true) {
    void* instance = Open(source);
    if (instance == nullptr) return -1;
    ImporterFileInfoRecord info;
    Info(instance, source, 0, &info);
    return Trim(instance, first, count, destination, progress, audio, video);
  }
  std::int32_t Trim(void* instance, std::int32_t first, std::int32_t count, const std::string& destination,
                    Progress* progress, bool audio = true, bool video = true) {
    destination16_ = std::u16string(destination.begin(), destination.end());
    ImporterTrimRecord record{};
    record.privatedata = instance;
    record.inPoint = first;
    record.duration = count;
    record.keepAudio = audio ? 1 : 0;
    record.keepVideo = video ? 1 : 0;
    record.destinationPath = destination16_.c_str();
    record.rateValue = 1;
    record.rateScale = 1;
    record.progressCallback = progress != nullptr ? &Progress::Hear : nullptr;
    record.progressContext = progress;
    return plugin_->Call(ImportSelector::TrimFile, &record, nullptr);
  }
  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    return names;
  }
  // ffmpeg's packets of a file, one md5 a line.
  static std::vector<std::string> PacketSums(const std::string& path) {
    const std::string out =
        kelvra::testkit::RunTool("ffmpeg -v error -i " + Quote(path) +
                                 " -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk '{print $6}'");
    std::vector<std::string> sums;
    std::size_t at = 0;
    while (at < out.size()) {
      const std::size_t end = out.find('\n', at);
      sums.push_back(out.substr(at, end - at));
      at = end == std::string::npos ? out.size() : end + 1;
    }
    return sums;
  }
  static std::string Probe(const std::string& path, const std::string& entries) {
    std::string out = kelvra::testkit::RunTool("ffprobe -v error -show_entries " + entries +
                                               " -of default=nw=1:nk=1 " + Quote(path));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  std::u16string destination16_;
};

TEST_F(P2Trim, ChecksRangesAsEachCodingAllows) {
  struct Case {
    const char* card;
    const char* name;
    std::int32_t inPoint, duration;
    std::int32_t answer, expectedIn, expectedDuration;
  };
  const Case cases[] = {
      {"card-dv100_720_5994", "0001DV", 7 * 1001, 4 * 1001, 0, 6 * 1001, 5 * 1001},
      {"card-dv100_720_5994", "0001DV", 8 * 1001, 4 * 1001, 0, 8 * 1001, 4 * 1001},
      {"card-dv100_720_50", "0001DV", 7 * 1001, 4 * 1001, 0, 6 * 1001, 5 * 1001},
      {"card-dv100_720_50", "0001DV", 8 * 1001, 4 * 1001, 0, 8 * 1001, 4 * 1001},
      {"card-dv25ntsc", "0001DV", 3 * 1001, 2 * 1001, 0, 3 * 1001, 2 * 1001},
      {"card-avci100_1080_2997", "0001AV", 0, 2 * 1001, 20, 0, 2 * 1001},
  };
  for (const Case& c : cases) {
    const std::string path = Video(c.card, c.name);
    void* instance = Open(path);
    ASSERT_NE(instance, nullptr) << c.card;
    ImporterFileInfoRecord info;
    Info(instance, path, 0, &info);
    ImporterTrimCheckRecord record{};
    record.privatedata = instance;
    record.inPoint = c.inPoint;
    record.duration = c.duration;
    record.rateValue = 30000;
    record.rateScale = 1001;
    EXPECT_EQ(plugin_->Call(ImportSelector::CheckTrim, &record, nullptr), c.answer) << c.card;
    EXPECT_EQ(record.inPoint, c.expectedIn) << c.card << " " << c.inPoint;
    EXPECT_EQ(record.duration, c.expectedDuration) << c.card << " " << c.inPoint;
    // A frame of no length tells no range.
    record.rateScale = 0;
    EXPECT_EQ(plugin_->Call(ImportSelector::CheckTrim, &record, nullptr), 20) << c.card;
  }
  const std::string dest = NewTempDir("trim-zero");
  void* instance = Open(Video("card-dv25ntsc", "0001DV"));
  ImporterFileInfoRecord info;
  Info(instance, Video("card-dv25ntsc", "0001DV"), 0, &info);
  const std::u16string target = [&] {
    const std::string t = dest + "/ZERO.MXF";
    return std::u16string(t.begin(), t.end());
  }();
  ImporterTrimRecord trim{};
  trim.privatedata = instance;
  trim.duration = 2;
  trim.keepAudio = trim.keepVideo = 1;
  trim.destinationPath = target.c_str();
  trim.rateScale = 0;
  EXPECT_EQ(plugin_->Call(ImportSelector::TrimFile, &trim, nullptr), 22);
  EXPECT_TRUE(std::filesystem::is_empty(dest));
}

// A range across the two clips of a PAL shot: two OP-Atom files of
// pictures and two of each channel, judged by ffprobe, ffmpeg, mediainfo,
// xmllint and a KLV walk; the new shot opens through the plug-in again.
TEST_F(P2Trim, CopiesARangeOfAShotAsNewClipsWithoutReencoding) {
  namespace fs = std::filesystem;
  const std::string shot = Cards() + "/span-pal/CARD/CONTENTS";
  const std::string dest = NewTempDir("trimmed");
  Progress progress;
  progress.plugin = plugin_.get();
  void* instance = Open(shot + "/VIDEO/0050SP.MXF");
  ASSERT_NE(instance, nullptr);
  ImporterFileInfoRecord sourceInfo;
  Info(instance, shot + "/VIDEO/0050SP.MXF", 0, &sourceInfo);
  progress.quiet = instance;
  ASSERT_EQ(Trim(instance, 12, 16, dest + "/CUT.MXF", &progress), 0);
  EXPECT_EQ(Names(dest), (std::set<std::string>{"CUT.MXF", "CUT00.MXF", "CUT01.MXF", "CUT.XML", "CUT (2).MXF",
                                                "CUT (2)00.MXF", "CUT (2)01.MXF", "CUT (2).XML"}));
  EXPECT_EQ(progress.total, 16);
  EXPECT_FALSE(progress.done.empty());
  EXPECT_TRUE(std::is_sorted(progress.done.begin(), progress.done.end()));

  const std::string first = dest + "/CUT.MXF", second = dest + "/CUT (2).MXF";
  // The pictures are the source's packets of the range, unchanged.
  auto source = PacketSums(shot + "/VIDEO/0050SP.MXF");
  const auto more = PacketSums(shot + "/VIDEO/0051SP.MXF");
  source.insert(source.end(), more.begin(), more.end());
  ASSERT_EQ(source.size(), 35u);
  auto cut = PacketSums(first);
  EXPECT_EQ(cut.size(), 8u);
  const auto cutMore = PacketSums(second);
  EXPECT_EQ(cutMore.size(), 8u);
  cut.insert(cut.end(), cutMore.begin(), cutMore.end());
  EXPECT_EQ(cut, std::vector<std::string>(source.begin() + 12, source.begin() + 28));

  // OP-Atom: the first file of 10.02, the other of a shot of several 10.03;
  // the timecode is the source's plus the cut's offset in each clip.
  EXPECT_EQ(Probe(first, "format_tags=operational_pattern_ul"), "060e2b34.04010102.0d010201.10020000");
  EXPECT_EQ(Probe(dest + "/CUT00.MXF", "format_tags=operational_pattern_ul"),
            "060e2b34.04010102.0d010201.10030000");
  EXPECT_EQ(Probe(second, "format_tags=operational_pattern_ul"), "060e2b34.04010102.0d010201.10030000");
  EXPECT_EQ(Probe(first, "format_tags=timecode"), "00:00:00:12");
  EXPECT_EQ(Probe(dest + "/CUT01.MXF", "format_tags=timecode"), "00:00:00:12");
  EXPECT_EQ(Probe(second, "format_tags=timecode"), "00:00:00:00");
  EXPECT_EQ(Probe(first, "stream=codec_name,width,height"), "dvvideo\n720\n576");
  EXPECT_EQ(Probe(dest + "/CUT (2)01.MXF", "stream=codec_name,sample_rate,channels"), "pcm_s16le\n48000\n1");
  EXPECT_NE(kelvra::testkit::RunTool("mediainfo --Inform='General;%Format_Profile%' " + Quote(first))
                .find("OP-Atom"),
            std::string::npos);

  // exiftool reads the header metadata through the file's primer pack: the
  // maker, the timecode 12 frames on, 4:3 pictures.
  EXPECT_EQ(
      kelvra::testkit::RunTool("exiftool -s -s -ApplicationSupplierName -ApplicationName "
                               "-ApplicationVersionString -RoundedTimecodeTimebase -StartTimecode -EditRate "
                               "-PresentationAspectRatio " +
                               Quote(first)),
      "ApplicationSupplierName: Vostrel Systems Incorporated\nApplicationName: Vostrel Corvane Pro\n"
      "ApplicationVersionString: 4.0.0\nRoundedTimecodeTimebase: 25\nStartTimecode: 0.48 s\nEditRate: 25\n"
      "PresentationAspectRatio: 1.333333333\n");
  // The sound of each channel is the source's samples of the range.
  for (int channel = 0; channel < 2; ++channel) {
    const std::string c = "0" + std::to_string(channel);
    auto whole = Ffmpeg(shot + "/AUDIO/0050SP" + c + ".MXF", "-f s16le", "src.raw");
    const auto whole2 = Ffmpeg(shot + "/AUDIO/0051SP" + c + ".MXF", "-f s16le", "src2.raw");
    whole.insert(whole.end(), whole2.begin(), whole2.end());
    auto part = Ffmpeg(dest + "/CUT" + c + ".MXF", "-f s16le", "cut.raw");
    const auto part2 = Ffmpeg(dest + "/CUT (2)" + c + ".MXF", "-f s16le", "cut2.raw");
    EXPECT_EQ(part.size(), 8u * 1920 * 2) << channel;
    part.insert(part.end(), part2.begin(), part2.end());
    ASSERT_EQ(part.size(), 16u * 1920 * 2) << channel;
    EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 12 * 1920 * 2)) << channel;
  }

  // No random index pack, no metadata in the footer, no essence in the
  // header partition.
  for (const std::string name : {"CUT.MXF", "CUT00.MXF", "CUT (2).MXF", "CUT (2)01.MXF"}) {
    const std::string layout = kelvra::testkit::RunTool(
        "python3 " + Quote(KELVRA_P2_MXF_LAYOUT) + " " + Quote(dest + "/" + name) +
        " | python3 -c 'import json,sys; d=json.load(sys.stdin); p=d[\"partitions\"]; "
        "print(d[\"rip\"], [x[\"kind\"] for x in p], p[-1][\"headerBytes\"], "
        "[e[\"partition\"] for e in d[\"essence\"]], p[0][\"footer\"] == p[-1][\"offset\"], d[\"end\"] == "
        "d[\"size\"])'");
    EXPECT_EQ(layout, "False ['header', 'body', 'footer'] 0 [1] True True\n") << name;
  }

  // Two documents chained as one new shot.
  for (const char* name : {"CUT.XML", "CUT (2).XML"})
    EXPECT_TRUE(RunCommand("xmllint --noout " + Quote(dest + "/" + name))) << name;
  const std::string one = kelvra::testkit::ReadFile(dest + "/CUT.XML");
  const std::string two = kelvra::testkit::ReadFile(dest + "/CUT (2).XML");
  EXPECT_NE(one.find("<ClipName>CUT</ClipName>"), std::string::npos) << one;
  EXPECT_NE(one.find("<Duration>8</Duration>"), std::string::npos) << one;
  EXPECT_NE(one.find("<StartTimecode>00:00:00:12</StartTimecode>"), std::string::npos) << one;
  EXPECT_NE(one.find("<OffsetInShot>0</OffsetInShot>"), std::string::npos) << one;
  EXPECT_EQ(one.find("<Previous>"), std::string::npos) << one;
  EXPECT_NE(one.find("<Next>\n\t\t\t\t\t<ClipName>CUT (2)</ClipName>"), std::string::npos) << one;
  EXPECT_NE(two.find("<OffsetInShot>8</OffsetInShot>"), std::string::npos) << two;
  EXPECT_EQ(two.find("<Next>"), std::string::npos) << two;
  EXPECT_NE(two.find("<Previous>\n\t\t\t\t\t<ClipName>CUT</ClipName>"), std::string::npos) << two;
  const auto shotId = [](const std::string& text) {
    const auto at = text.find("<GlobalShotID>");
    return at == std::string::npos ? std::string() : text.substr(at, 14 + 64);
  };
  EXPECT_EQ(shotId(one), shotId(two));
  EXPECT_EQ(shotId(one).find("0F1F"), std::string::npos);
  // Each document names its file's material package.
  const std::string umid = Probe(first, "format_tags=material_package_umid").substr(2);
  EXPECT_NE(one.find("<GlobalClipID>" + umid + "</GlobalClipID>"), std::string::npos) << umid << "\n" << one;

  // The new shot opens through the plug-in as one clip of 16 frames.
  void* reopened = Open(second);
  ASSERT_NE(reopened, nullptr);
  ImporterFileInfoRecord info;
  Info(reopened, second, 0, &info);
  EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Length), 16);
}

// A stopped trim, one whose source breaks off, and one that cannot write
// leave nothing behind; a range that touches no clip writes nothing.
TEST_F(P2Trim, LeavesNoFileWhenStoppedOrFailed) {
  namespace fs = std::filesystem;
  const std::string dest = NewTempDir("trim-fail");
  Progress stop;
  stop.stop = true;
  EXPECT_EQ(Trim(Cards() + "/span-pal/CARD/CONTENTS/VIDEO/0050SP.MXF", 2, 10, dest + "/STOP.MXF", &stop), 0);
  EXPECT_EQ(stop.done.size(), 1u);
  EXPECT_TRUE(fs::is_empty(dest));

  // The source breaks off once the clip is open: the library's error ends
  // the trim.
  const std::string card = NewTempDir("cut-short");
  fs::copy(Cards() + "/card-dv25ntsc", card, fs::copy_options::recursive);
  const std::string video = card + "/CONTENTS/VIDEO/0001DV.MXF";
  void* instance = Open(video);
  ASSERT_NE(instance, nullptr);
  ImporterFileInfoRecord info;
  Info(instance, video, 0, &info);
  fs::resize_file(video, fs::file_size(video) - 200000);
  EXPECT_EQ(Trim(instance, 0, 4, dest + "/CUT.MXF", nullptr), 22);
  EXPECT_TRUE(fs::is_empty(dest));

  EXPECT_EQ(Trim(Video("card-dv25ntsc", "0001DV"), 0, 2, dest + "/no-such-folder/CUT.MXF", nullptr), 22);
  EXPECT_TRUE(fs::is_empty(dest));

  EXPECT_EQ(Trim(Video("card-dv25ntsc", "0001DV"), 40, 2, dest + "/PAST.MXF", nullptr), 0);
  EXPECT_EQ(Trim(Video("card-dv25ntsc", "0001DV"), 0, 2, dest + "/NONE.MXF", nullptr, false, false), 0);
  EXPECT_TRUE(fs::is_empty(dest));
}

// Pictures alone, from a clip of four channels of 16 and 24 bits.
TEST_F(P2Trim, KeepsOnlyWhatIsAskedFor) {
  namespace fs = std::filesystem;
  const std::string dest = NewTempDir("trim-video");
  ASSERT_EQ(Trim(Video("card-dv25ntsc", "0001DV"), 1, 2, dest + "/PICT.MXF", nullptr, false, true), 0);
  EXPECT_EQ(Names(dest), (std::set<std::string>{"PICT.MXF", "PICT.XML"}));
  EXPECT_EQ(PacketSums(dest + "/PICT.MXF").size(), 2u);
  // DVCPRO HD is 16:9 whatever the source said.
  const std::string wide = NewTempDir("trim-wide");
  ASSERT_EQ(Trim(Video("card-dv100_1080_25", "0001DV"), 1, 2, wide + "/WIDE.MXF", nullptr, false, true), 0);
  EXPECT_EQ(kelvra::testkit::RunTool("exiftool -s -s -s -PresentationAspectRatio -ImageWidth " +
                                     Quote(wide + "/WIDE.MXF")),
            "1.777777778\n1440\n");
  EXPECT_EQ(PacketSums(wide + "/WIDE.MXF").size(), 2u);
  const std::string both = NewTempDir("trim-both");
  ASSERT_EQ(Trim(Video("card-dv25ntsc", "0001DV"), 1, 2, both + "/BOTH.MXF", nullptr), 0);
  EXPECT_EQ(Names(both).size(), 6u);
  EXPECT_EQ(Probe(both + "/BOTH01.MXF", "stream=codec_name"), "pcm_s24le");
  const auto whole = Ffmpeg(Cards() + "/card-dv25ntsc/CONTENTS/AUDIO/0001DV01.MXF", "-f s24le", "w24.raw");
  const auto part = Ffmpeg(both + "/BOTH01.MXF", "-f s24le", "p24.raw");
  ASSERT_EQ(part.size(), 2u * 1601 * 3 + 3);  // 1601.6 samples a frame
  EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 1601 * 3));
  // The document of a clip that stands alone changes only where the cut
  // does.
  const std::string text = kelvra::testkit::ReadFile(both + "/BOTH.XML");
  EXPECT_EQ(text.find("<Relation>"), std::string::npos);
  EXPECT_NE(text.find("<Duration>2</Duration>"), std::string::npos) << text;
}

// Sound alone writes only the channels' files and no document (the clip has
// pictures); without a progress context the progress function is not
// called.
TEST_F(P2Trim, SoundAloneWritesTheChannelsWithoutADocument) {
  namespace fs = std::filesystem;
  const std::string dest = NewTempDir("trim-sound");
  Progress progress;
  const std::string source = Video("card-dv25pal", "0001DV");
  void* instance = Open(source);
  ASSERT_NE(instance, nullptr);
  ImporterFileInfoRecord info;
  Info(instance, source, 0, &info);
  const std::string target = dest + "/SND.MXF";
  const std::u16string target16(target.begin(), target.end());
  ImporterTrimRecord record{};
  record.privatedata = instance;
  record.inPoint = 1;
  record.duration = 2;
  record.keepAudio = 1;
  record.keepVideo = 0;
  record.destinationPath = target16.c_str();
  record.rateValue = 25;
  record.rateScale = 1;
  record.progressCallback = &Progress::Hear;
  record.progressContext = nullptr;
  ASSERT_EQ(plugin_->Call(ImportSelector::TrimFile, &record, nullptr), 0);
  EXPECT_TRUE(progress.done.empty());
  EXPECT_EQ(Names(dest), (std::set<std::string>{"SND00.MXF", "SND01.MXF"}));
  const auto whole = Ffmpeg(Cards() + "/card-dv25pal/CONTENTS/AUDIO/0001DV01.MXF", "-f s16le", "pal.raw");
  const auto part = Ffmpeg(dest + "/SND01.MXF", "-f s16le", "pal-cut.raw");
  ASSERT_EQ(part.size(), 2u * 1920 * 2);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin() + 1920 * 2));
  EXPECT_EQ(Probe(dest + "/SND00.MXF", "format_tags=timecode"), "00:00:00:01");
}

// A shot of three clips on two cards cut into three new clips, and a range
// that ends where a clip begins (which that clip takes no part in).
TEST_F(P2Trim, ChainsTheClipsOfAShotOverTwoCards) {
  namespace fs = std::filesystem;
  const std::string dest = NewTempDir("trim-span");
  // Clips of 3, 4 and 2 frames: frames 1 to 7 touch all three.
  ASSERT_EQ(Trim(Cards() + "/span/CARD1/CONTENTS/VIDEO/0011SH.MXF", 1, 7, dest + "/SPAN.MXF", nullptr), 0);
  const std::string names[] = {"SPAN", "SPAN (2)", "SPAN (3)"};
  const char* offsets[] = {"0", "2", "6"};
  const char* durations[] = {"2", "4", "1"};
  std::string shot;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const std::string document = dest + "/" + names[i] + ".XML";
    ASSERT_TRUE(RunCommand("xmllint --noout " + Quote(document)));
    const std::string text = kelvra::testkit::ReadFile(document);
    EXPECT_NE(text.find(std::string("<OffsetInShot>") + offsets[i] + "</OffsetInShot>"), std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("<Duration>") + durations[i] + "</Duration>"), std::string::npos) << text;
    EXPECT_EQ(text.find("<Previous>") != std::string::npos, i > 0) << text;
    EXPECT_EQ(text.find("<Next>") != std::string::npos, i < 2) << text;
    // The camera's Top had no serial number; the copy's names an empty one.
    EXPECT_NE(text.find("<Top>\n\t\t\t\t\t<ClipName>SPAN</ClipName>"), std::string::npos) << text;
    EXPECT_TRUE(text.find("<P2SerialNo./>") != std::string::npos ||
                text.find("<P2SerialNo.></P2SerialNo.>") != std::string::npos)
        << text;
    const auto at = text.find("<GlobalShotID>");
    ASSERT_NE(at, std::string::npos);
    if (i == 0) shot = text.substr(at, 80);
    EXPECT_EQ(text.substr(at, 80), shot);
    EXPECT_EQ(PacketSums(dest + "/" + names[i] + ".MXF").size(),
              static_cast<std::size_t>(std::stoi(durations[i])));
  }
  void* reopened = Open(dest + "/SPAN (3).MXF");
  ASSERT_NE(reopened, nullptr);
  ImporterFileInfoRecord info;
  Info(reopened, dest + "/SPAN (3).MXF", 0, &info);
  EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Length), 7 * 1001);

  // Frames 0 to 3 end where the second clip begins: one new clip.
  const std::string first = NewTempDir("trim-first");
  ASSERT_EQ(Trim(Cards() + "/span/CARD1/CONTENTS/VIDEO/0010SH.MXF", 0, 3, first + "/ONE.MXF", nullptr), 0);
  EXPECT_EQ(Names(first), (std::set<std::string>{"ONE.MXF", "ONE00.MXF", "ONE01.MXF", "ONE.XML"}));
  EXPECT_EQ(kelvra::testkit::ReadFile(first + "/ONE.XML").find("<Relation>"), std::string::npos);
}

// 23.976 pictures in a 59.94 stream, each stored twice: the host's range
// counts pictures, the copy holds both stored frames of each.
TEST_F(P2Trim, CopiesBothStoredFramesOfEachPictureOfNativeRateDVCProHD) {
  namespace fs = std::filesystem;
  const std::string source = Video("card-dv100_720_2398", "0002DV");
  void* instance = Open(source);
  ASSERT_NE(instance, nullptr);
  ImporterFileInfoRecord info;
  Info(instance, source, 0, &info);
  ImporterTrimCheckRecord check{};
  check.privatedata = instance;
  check.inPoint = 1;
  check.duration = 2;
  check.rateScale = 1;
  ASSERT_EQ(plugin_->Call(ImportSelector::CheckTrim, &check, nullptr), 0);
  EXPECT_EQ(check.inPoint, 0);
  EXPECT_EQ(check.duration, 3);
  const std::string dest = NewTempDir("trim-native");
  ASSERT_EQ(Trim(instance, check.inPoint, check.duration, dest + "/NAT.MXF", nullptr), 0);
  const auto all = PacketSums(source);
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(PacketSums(dest + "/NAT.MXF"), std::vector<std::string>(all.begin(), all.begin() + 6));
  void* reopened = Open(dest + "/NAT.MXF");
  ASSERT_NE(reopened, nullptr);
  Info(reopened, dest + "/NAT.MXF", 0, &info);
  EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Length), 3 * 1001);
}

// The asynchronous importer as the host drives it from several threads: its
// frames land in the host's frame cache (a stand-in of the host's cache
// suite) and equal what the synchronous road gives.
class P2Async : public P2Host {
 protected:
  void SetUp() override {
    P2Host::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ImporterFrame::testing::HostFrameCache::Register(), 0);
  }
  void TearDown() override {
    ImporterFrame::testing::HostFrameCache::Clear();
    P2Host::TearDown();
  }

  // An instance opened under the host's file reference `reference`, with
  // its information read (which sets its frame duration).
  void* OpenAs(const std::string& path, std::int32_t reference) {
    paths16_.emplace_back(path.begin(), path.end());
    ImporterOpenRecord open{};
    open.fileinfo.filetype = static_cast<std::int32_t>(kMxfType);
    open.fileinfo.filepath = paths16_.back().c_str();
    open.fileinfo.fileref = reference;
    std::int32_t state = 0;
    EXPECT_EQ(plugin_->Call(ImportSelector::OpenFile, &state, &open), 0) << path;
    if (open.privatedata == nullptr) return nullptr;
    open_.push_back(open.privatedata);
    ImporterFileInfoRecord info;
    Info(open.privatedata, path, 0, &info);
    return open.privatedata;
  }
  // The quieted instance opened again, as the host does at its next use.
  void Reopen(void* instance, const std::string& path, std::int32_t reference) {
    paths16_.emplace_back(path.begin(), path.end());
    ImporterOpenRecord open{};
    open.fileinfo.filetype = static_cast<std::int32_t>(kMxfType);
    open.fileinfo.filepath = paths16_.back().c_str();
    open.fileinfo.fileref = reference;
    open.privatedata = instance;
    open.reopen = 1;
    std::int32_t state = 0;
    EXPECT_EQ(plugin_->Call(ImportSelector::OpenFile, &state, &open), 0);
  }

  struct Async {
    ImporterAsyncEntryFunc entry = nullptr;
    void* importer = nullptr;
  };
  Async Create(void* instance) {
    ImporterAsyncRecord record{instance, nullptr, nullptr, nullptr};
    EXPECT_EQ(plugin_->Call(ImportSelector::CreateAsyncImporter, &record, nullptr), 0);
    return {record.outAsyncEntry, record.outAsyncImporter};
  }
  // The host's records: a request (kind 0 and 1) is the importer and, from
  // byte 8, the frame's time and formats; a lookup (kind 3) is laid out as
  // GetSourceVideo's record with the importer in its first word.
  struct RequestRecord {
    void* importer;
    ImporterSourceVideoRecord request;
    std::intptr_t buffer[4];
  };
  static std::int32_t Ask(const Async& async, std::int32_t kind, void* instance, std::int64_t ticks,
                          const ImporterFrameFormat* format) {
    RequestRecord record{async.importer, {}, {}};
    record.request.privatedata = instance;
    record.request.inFrameTime = ticks;
    record.request.inFrameFormats = format;
    record.request.inNumFrameFormats = format != nullptr ? 1 : 0;
    return async.entry(kind, async.importer, &record);
  }
  // The cached frame at `ticks` in `format`, its whole buffer; the entry's
  // answer (3 when it is not cached).
  std::int32_t Cached(const Async& async, std::int64_t ticks, ImporterFrameFormat format,
                      std::vector<std::uint8_t>* bytes) {
    CvCPixHandle handle = nullptr;
    ImporterSourceVideoRecord record{};
    record.privatedata = async.importer;
    record.inFrameTime = ticks;
    record.inFrameFormats = &format;
    record.inNumFrameFormats = 1;
    record.outFrame = reinterpret_cast<CvCPixOpaque***>(&handle);
    const std::int32_t answer = async.entry(3, async.importer, &record);
    if (answer != 0) return answer;
    char* pixels = nullptr;
    std::uint32_t size = 0;
    pix_->GetPixels(handle, 0, &pixels);
    pix2_->GetSize(handle, &size);
    bytes->assign(pixels, pixels + size);
    pix_->Dispose(handle);
    return 0;
  }
  // Waits (up to 20 s) for the frame to be cached.
  std::int32_t WaitCached(const Async& async, std::int64_t ticks, ImporterFrameFormat format,
                          std::vector<std::uint8_t>* bytes) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::int32_t answer;
    while ((answer = Cached(async, ticks, format, bytes)) != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return answer;
  }

  std::vector<std::u16string> paths16_;
};

struct AsyncClipCase {
  const char* name;
  std::string path;
  std::int32_t width, height;
  std::uint32_t pixelFormat;
  std::int32_t frames, rate, scale;
  bool avcIntra;
  std::vector<std::int32_t> picked;  // frames to ask for one by one
};

std::vector<AsyncClipCase> AsyncClips() {
  // Frames on both sides of the shot's clip boundary, and its last; a
  // clip of 23.976 pictures stored twice each in a 59.94 stream.
  return {{"PAL DV shot of two clips",
           Cards() + "/span-pal/CARD/CONTENTS/VIDEO/0050SP.MXF",
           720,
           576,
           Code("dvp2"),
           35,
           25,
           1,
           false,
           {0, 19, 20, 34}},
          {"DVCPRO HD of 23.976 pictures",
           Video("card-dv100_720_2398", "0002DV"),
           960,
           720,
           Code("dvn7"),
           4,
           24000,
           1001,
           false,
           {1, 3}},
          {"AVC-Intra 100",
           Video("card-avci100_1080_2997", "0001AV"),
           1920,
           1080,
           Code("uyvy"),
           4,
           30000,
           1001,
           true,
           {0, 2}}};
}

TEST_F(P2Async, PutsFramesIntoTheHostsCacheAsTheSynchronousRoadMakesThem) {
  std::int32_t reference = 40;
  for (const AsyncClipCase& c : AsyncClips()) {
    SCOPED_TRACE(c.name);
    void* instance = OpenAs(c.path, ++reference);
    ASSERT_NE(instance, nullptr);
    const std::int64_t ticks = kTicksPerSecond * c.scale / c.rate;
    const ImporterFrameFormat native{c.width, c.height, c.pixelFormat};
    const ImporterFrameFormat half{c.width / 2, c.height / 2, c.pixelFormat};
    Async async = Create(instance);
    ASSERT_NE(async.importer, nullptr);

    std::vector<std::uint8_t> ours, theirs;
    EXPECT_EQ(Cached(async, 0, native, &ours), 3);  // nothing asked for yet
    const std::vector<std::int32_t>& frames = c.picked;
    for (std::int32_t frame : frames) ASSERT_EQ(Ask(async, 0, instance, frame * ticks, &native), 0);
    for (std::int32_t frame : frames) {
      SCOPED_TRACE(frame);
      ASSERT_EQ(WaitCached(async, frame * ticks, native, &ours), 0);
      ASSERT_EQ(FrameRows(instance, frame * ticks, native, 0, &theirs), 0);
      EXPECT_EQ(ours, theirs);
    }
    if (c.avcIntra) {
      // Half the size asks for the half-size decode.
      ASSERT_EQ(Ask(async, 0, instance, 3 * ticks, &half), 0);
      ASSERT_EQ(WaitCached(async, 3 * ticks, half, &ours), 0);
      ASSERT_EQ(FrameRows(instance, 3 * ticks, half, 0, &theirs), 0);
      EXPECT_EQ(ours, theirs);
    } else {
      // A DV clip's frames are cached only as stored.
      const std::int64_t cached = c.picked[0] * ticks;
      EXPECT_EQ(Cached(async, cached, {c.width, c.height, Code("bgra")}, &ours), 3);
      EXPECT_EQ(Cached(async, cached, {0, 0, 0}, &ours), 0);
    }
    EXPECT_EQ(async.entry(2, async.importer, nullptr), 0);
    EXPECT_EQ(async.entry(4, async.importer, nullptr), 0);
  }
}

// Eight host threads use the clip at once: seven ask the asynchronous
// importer for frames, withdraw them and look in the cache, one asks for
// frames synchronously. Now and then the host quiets the clip: every other
// time as the host's importer object does when it closes idle files (it
// flushes and deletes the asynchronous importer first, then quiets the
// instance, opens it again and makes a new importer), and in between with
// the asynchronous importer left running, as it may live on past the
// instance's QuietFile. Synchronous calls of the instance come one at a
// time; the asynchronous importer is deleted only while none of its calls
// runs. Run under ThreadSanitizer in its build.
TEST_F(P2Async, EightThreadsRequestAndCancelWhileTheClipIsQuietedBetween) {
  std::int32_t reference = 60;
  for (const AsyncClipCase& c : AsyncClips()) {
    SCOPED_TRACE(c.name);
    ++reference;
    void* instance = OpenAs(c.path, reference);
    ASSERT_NE(instance, nullptr);
    const std::int64_t ticks = kTicksPerSecond * c.scale / c.rate;
    const ImporterFrameFormat native{c.width, c.height, c.pixelFormat};
    std::vector<std::vector<std::uint8_t>> expected(static_cast<std::size_t>(c.frames));
    for (std::int32_t frame = 0; frame < c.frames; ++frame)
      ASSERT_EQ(FrameRows(instance, frame * ticks, native, 0, &expected[static_cast<std::size_t>(frame)]), 0);

    ImporterFrame::testing::HostFrameCache::Clear();
    std::shared_mutex asyncCalls;  // held shared by its calls, alone to delete it
    std::mutex instanceCalls;      // one synchronous call of the instance at a time
    Async async = Create(instance);
    ASSERT_NE(async.importer, nullptr);
    std::atomic<bool> done{false}, quieting{false};
    std::atomic<int> hits{0}, wrong{0}, failures{0}, synchronous{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        std::uint32_t seed = 12345u + static_cast<std::uint32_t>(t);
        while (!done) {
          // Paced, so that the queue holds a few requests, not thousands.
          std::this_thread::sleep_for(std::chrono::microseconds(500));
          seed = seed * 1103515245u + 12345u;
          const std::int32_t frame =
              static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(c.frames));
          const std::vector<std::uint8_t>& want = expected[static_cast<std::size_t>(frame)];
          std::vector<std::uint8_t> bytes;
          if (t == 0) {
            std::lock_guard<std::mutex> one(instanceCalls);
            if (FrameRows(instance, frame * ticks, native, 0, &bytes) != 0 || bytes != want) ++wrong;
            ++synchronous;
            continue;
          }
          // The host's quiet waits for no new call to start.
          if (quieting) continue;
          std::shared_lock<std::shared_mutex> hold(asyncCalls);
          switch ((seed >> 4) % 4) {
            case 0:
            case 1:
              if (Ask(async, 0, instance, frame * ticks, &native) != 0) ++failures;
              break;
            case 2:
              if (Ask(async, 1, instance, frame * ticks, &native) != 0) ++failures;
              break;
            default:
              if (Cached(async, frame * ticks, native, &bytes) == 0) {
                ++hits;
                if (bytes != want) ++wrong;
              }
          }
        }
      });
    for (int quiet = 0; quiet < 8; ++quiet) {
      // Each importer decodes a frame or two before the clip is quieted
      // (unless every frame is cached already), and the synchronous reader
      // reads between every two quiets: once a short clip is all cached,
      // nothing else holds the quiets back, and a loaded machine may not
      // wake that thread before the last of them.
      using Cache = ImporterFrame::testing::HostFrameCache;
      const std::size_t adds = Cache::Adds();
      const int reads = synchronous;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      const auto waiting = [&] {
        const bool decoding = Cache::Adds() < adds + 2 && Cache::Count() < static_cast<std::size_t>(c.frames);
        return decoding || synchronous == reads || hits == 0;
      };
      while (waiting() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (quiet % 2 == 1) {
        std::lock_guard<std::mutex> one(instanceCalls);
        EXPECT_EQ(plugin_->Call(ImportSelector::QuietFile, nullptr, instance), 0);
        Reopen(instance, c.path, reference);
        continue;
      }
      quieting = true;
      std::unique_lock<std::shared_mutex> hold(asyncCalls);
      quieting = false;
      std::lock_guard<std::mutex> one(instanceCalls);
      EXPECT_EQ(async.entry(2, async.importer, nullptr), 0);
      EXPECT_EQ(async.entry(4, async.importer, nullptr), 0);
      EXPECT_EQ(plugin_->Call(ImportSelector::QuietFile, nullptr, instance), 0);
      Reopen(instance, c.path, reference);
      async = Create(instance);
      if (async.importer == nullptr) break;
    }
    done = true;
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(async.importer, nullptr);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(wrong, 0) << hits << " frames found in the cache, " << synchronous << " read synchronously";
    EXPECT_GT(hits, 0);
    EXPECT_GT(synchronous, 0);

    // Every frame asked for once more reaches the cache, whole.
    for (std::int32_t frame = 0; frame < c.frames; ++frame)
      ASSERT_EQ(Ask(async, 0, instance, frame * ticks, &native), 0);
    for (std::int32_t frame = 0; frame < c.frames; ++frame) {
      std::vector<std::uint8_t> bytes;
      ASSERT_EQ(WaitCached(async, frame * ticks, native, &bytes), 0) << frame;
      EXPECT_EQ(bytes, expected[static_cast<std::size_t>(frame)]) << frame;
    }
    EXPECT_EQ(async.entry(2, async.importer, nullptr), 0);
    EXPECT_EQ(async.entry(4, async.importer, nullptr), 0);
  }
}
