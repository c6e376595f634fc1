// Camera cards: an AVCHD shot the camera split over several stream files
// opens as one clip through a shot list the accelerator suite keeps, its
// frames and 5.1 sound those of the files; card clips copy with their card
// files. An XDCAM EX take, on one card or going on to a card copied beside
// it, opens as one clip whose frames and sound are the clips' own across
// every clip border.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AVCHDUtils/testkit/PlayListWriter.h"
#include "AvchdShots.h"
#include "ImporterFrame/testing/PluginFile.h"
#include "ImporterSDK.h"
#include "Sprigwell/SprigwellSupport.h"
#include "XdcamTestCards.h"
#include "base/Paths.h"
#include "hostsuites/HostSuiteTables.h"
#include "hostsuites/HostSuites.h"
#include "mc_mfimport/MfImport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

namespace fs = std::filesystem;
using ImporterFrame::testing::At;
using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::RunTool;
using kelvra::testkit::TempPath;
using kelvra::testkit::WriteFile;
using xdcamcards::ClipMaterial;
using xdcamcards::ProbeFrames;
using xdcamcards::TakeMaterial;
using xdcamcards::Umid;
using xdcamcards::WriteProfile;
using xdcamcards::WriteTake;

constexpr std::uint32_t kMpegType = 0x4D504547;

// A card: <root>/CARD/AVCHD/BDMV with STREAM 00010 to 00013 (h264 and 5.1
// AC-3, each 1 s), CLIPINF, BACKUP, INDEX.BDM, MOVIEOBJ.BDM and playlist
// 00010.MPL: 00010 (1), 00011 (6), 00012 (6), 00013 (1).
std::string MakeCard(const std::string& name, const char* extension) {
  const std::string bdmv = TempPath(name) + "/CARD/AVCHD/BDMV";
  for (const char* folder : {"STREAM", "CLIPINF", "PLAYLIST", "BACKUP/PLAYLIST"})
    fs::create_directories(bdmv + "/" + folder);
  for (int k = 10; k <= 13; ++k) {
    const std::string clip = "000" + std::to_string(k);
    const std::string file = bdmv + "/STREAM/" + clip + extension;
    if (!fs::exists(file) &&
        !RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i "
                    "sine=frequency=" +
                    std::to_string(200 + 100 * k) + ":sample_rate=48000 -ss " + std::to_string(k) +
                    " -t 1 -c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p -c:a ac3 "
                    "-ac 6 -b:a 384k -f mpegts -mpegts_m2ts_mode 1 " +
                    Quote(file)))
      return {};
    WriteFile(bdmv + "/CLIPINF/" + clip + ".CPI", "clip info " + clip);
  }
  using AVCHDUtils::testing::Item;
  const std::vector<std::uint8_t> list =
      AVCHDUtils::testing::MakePlayList({{"00010", 1}, {"00011", 6}, {"00012", 6}, {"00013", 1}});
  WriteFile(bdmv + "/PLAYLIST/00010.MPL", std::string(list.begin(), list.end()));
  WriteFile(bdmv + "/BACKUP/PLAYLIST/00010.MPL", std::string(list.begin(), list.end()));
  WriteFile(bdmv + "/INDEX.BDM", "index");
  WriteFile(bdmv + "/MOVIEOBJ.BDM", "movie objects");
  return bdmv;
}

class Plugin : public ImporterFrame::testing::PluginFile {
 public:
  Plugin() : PluginFile(KELVRA_MPEGREADER_PLUGIN, &QV::SprigwellSupport::GetBasicSuite) {
    ImporterInfoRecord info{};
    Call(ImportSelector::Init, &info, nullptr);
  }
  ~Plugin() { Call(ImportSelector::Shutdown, nullptr, nullptr); }
  void* Describe(const std::string& path, ImporterFileInfoRecord* record, std::int32_t* open) {
    std::int32_t state = 0;
    void* instance = OpenFile(path, kMpegType, 7, open, &state);
    if (*open != 0) return nullptr;
    record->privatedata = instance;
    EXPECT_EQ(Call(ImportSelector::GetInfo, nullptr, record), 0);
    return instance;
  }
};

class MpegReaderAvchd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    QV::SprigwellSupport::Initialize();
    ASSERT_EQ(hostsuites::RegisterHostSuites(), 0);
    ASSERT_EQ(QV::SprigwellSupport::GetBasicSuite()->AcquireSuite(kCvCPixSuite, kCvCPixSuiteVersion,
                                                                  reinterpret_cast<const void**>(&pix_)),
              0);
  }
  void TearDown() override {
    if (pix_ != nullptr) QV::SprigwellSupport::Shutdown();
  }
  // The luma plane of the frame at `ticks` (planar output).
  std::vector<std::uint8_t> Luma(Plugin& plugin, void* instance, std::int64_t ticks, int width, int height) {
    CvCPixHandle made = nullptr;
    ImporterSourceVideoRecord request{};
    request.privatedata = instance;
    request.inFrameTime = ticks;
    request.outFrame = &made;
    EXPECT_EQ(plugin.Call(ImportSelector::GetSourceVideo, nullptr, &request), 0);
    if (made == nullptr) return {};
    char* pixels = nullptr;
    EXPECT_EQ(pix_->GetPixels(made, 0, &pixels), 0);
    std::vector<std::uint8_t> out(pixels, pixels + static_cast<std::ptrdiff_t>(width) * height);
    pix_->Dispose(made);
    return out;
  }
  const CvCPixSuite* pix_ = nullptr;
};

TEST_F(MpegReaderAvchd, ASpannedShotOpensAsOneClip) {
  const std::string bdmv = MakeCard("card", ".MTS");
  ASSERT_FALSE(bdmv.empty());
  const std::string stream = bdmv + "/STREAM/";
  int frames = 0;
  std::vector<std::uint8_t> reference;
  for (const char* clip : {"00010", "00011", "00012"}) {
    const std::string file = stream + clip + ".MTS";
    frames += ProbeFrames(file);
    const std::string raw = TempPath(std::string(clip) + ".y");
    ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i " + Quote(file) + " -vf extractplanes=y -f rawvideo " +
                           Quote(raw)));
    const std::vector<std::uint8_t> y = ReadBytes(raw);
    reference.insert(reference.end(), y.begin(), y.end());
  }
  Plugin plugin;
  ImporterFileInfoRecord info{};
  std::int32_t open = -1;
  void* instance = plugin.Describe(stream + "00011.MTS", &info, &open);
  ASSERT_EQ(open, 0);
  const unsigned char* b = info.bytes;
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Length), frames);  // 25 / 1
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_TimeBaseRate), 25);
  EXPECT_EQ(At<std::uint32_t>(b, kCvFileInfo_Subtype), 0x41564348u);  // 'AVCH'
  EXPECT_EQ(At<std::int32_t>(b, kCvFileInfo_Channels), 6);
  // The shot list, named after the shot's first file, in the accelerator
  // folder, registered for that file.
  const std::string folder = base::CacheDir() + "/Media Accelerators";
  const auto registered = [&] {
    return RunTool("sqlite3 " + Quote(folder + "/accelerators.db") +
                   " \"SELECT path FROM accelerators WHERE extension='MZL' AND media LIKE '%" + stream +
                   "00010.MTS'\"");
  };
  std::string list = registered();
  ASSERT_FALSE(list.empty());
  list.pop_back();  // the line end
  EXPECT_EQ(fs::path(list).parent_path(), fs::path(folder));
  EXPECT_EQ(fs::path(list).filename().string().substr(0, 10), "CARD-00010");
  EXPECT_EQ(fs::path(list).extension(), ".MZL");
  EXPECT_EQ(kelvra::testkit::ReadFile(list),
            "DZMP\n" + stream + "00010.MTS;\n" + stream + "00011.MTS;\n" + stream + "00012.MTS;\n");
  // Frames across the file borders equal each file's own.
  const std::size_t plane = 1280 * 720;
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(frames) * plane);
  const std::int64_t ticks = hostsuites::TicksPerFrameOfRateCode(3);
  for (int n : {0, 1, 24, 25, 26, 49, 50, frames - 1, 30, 3, 60}) {
    const std::vector<std::uint8_t> y = Luma(plugin, instance, n * ticks, 1280, 720);
    ASSERT_EQ(y.size(), plane);
    EXPECT_TRUE(std::equal(y.begin(), y.end(), reference.begin() + static_cast<std::ptrdiff_t>(n * plane)))
        << "frame " << n;
  }
  // 5.1 in the host's order: L R Ls Rs C LFE from the decoder's L R C LFE Ls Rs.
  const std::string raw = TempPath("shot.f32");
  ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i " + Quote(stream + "00010.MTS") +
                         " -vn -f f32le -c:a pcm_f32le " + Quote(raw)));
  const std::vector<std::uint8_t> bytes = ReadBytes(raw);
  std::vector<float> pcm(bytes.size() / 4);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 4);
  std::vector<std::vector<float>> out(6, std::vector<float>(4096));
  float* channels[6];
  for (int c = 0; c < 6; ++c) channels[c] = out[static_cast<std::size_t>(c)].data();
  ImporterAudioRecord request{};
  request.position = 0;
  request.frameCount = 4096;
  request.channels = channels;
  request.privateData = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::ImportAudio, nullptr, &request), 0);
  const int map[6] = {0, 1, 4, 5, 2, 3};
  for (int c = 0; c < 6; ++c)
    for (std::size_t i = 0; i < 4096; ++i)
      ASSERT_NEAR(out[static_cast<std::size_t>(c)][i], pcm[i * 6 + static_cast<std::size_t>(map[c])], 1e-6)
          << c << " " << i;
  EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);

  // Found again at the next open: no new list.
  const auto written = fs::last_write_time(list);
  Plugin again;
  ImporterFileInfoRecord second{};
  void* reopened = again.Describe(stream + "00012.MTS", &second, &open);
  ASSERT_EQ(open, 0);
  EXPECT_EQ(At<std::int32_t>(second.bytes, kCvFileInfo_Length), frames);
  EXPECT_EQ(registered(), list + "\n");
  EXPECT_EQ(fs::last_write_time(list), written);
  again.Call(ImportSelector::CloseFile, nullptr, reopened);
  // A shot of its own opens directly.
  Plugin alone;
  ImporterFileInfoRecord third{};
  void* single = alone.Describe(stream + "00013.MTS", &third, &open);
  ASSERT_EQ(open, 0);
  EXPECT_EQ(At<std::int32_t>(third.bytes, kCvFileInfo_Length), ProbeFrames(stream + "00013.MTS"));
  alone.Call(ImportSelector::CloseFile, nullptr, single);
}

// A list naming a file outside the card's STREAM folder is not read as one.
TEST_F(MpegReaderAvchd, AShotListNamingOtherFilesIsWrittenAnew) {
  const std::string bdmv = MakeCard("card-hostile", ".m2ts");
  ASSERT_FALSE(bdmv.empty());
  Plugin plugin;
  ImporterFileInfoRecord info{};
  std::int32_t open = -1;
  void* instance = plugin.Describe(bdmv + "/STREAM/00010.m2ts", &info, &open);
  ASSERT_EQ(open, 0);
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  const std::string list = base::CacheDir() + "/Media Accelerators/CARD-00010.MZL";
  // The .m2ts card: its own list, .m2ts paths.
  std::string found;
  for (const auto& e : fs::directory_iterator(base::CacheDir() + "/Media Accelerators"))
    if (e.path().extension() == ".MZL" &&
        kelvra::testkit::ReadFile(e.path()).find(".m2ts") != std::string::npos) {
      found = e.path();
    }
  ASSERT_FALSE(found.empty());
  WriteFile(found, "DZMP\n/etc/passwd;\n");
  Plugin again;
  ImporterFileInfoRecord second{};
  void* reopened = again.Describe(bdmv + "/STREAM/00010.m2ts", &second, &open);
  ASSERT_EQ(open, 0);
  EXPECT_GT(At<std::int32_t>(second.bytes, kCvFileInfo_Length), 50);
  again.Call(ImportSelector::CloseFile, nullptr, reopened);
}

// An AVC clip of 720 rows: its memory estimate, planar frames at two sizes,
// and a quiet and reopen that keeps the decoder and the sound's position.
TEST_F(MpegReaderAvchd, PlanarFramesQuietAndReopen) {
  const std::string bdmv = MakeCard("card-planar", ".MTS");
  ASSERT_FALSE(bdmv.empty());
  const std::string file = bdmv + "/STREAM/00013.MTS";
  Plugin plugin;
  const std::u16string path(file.begin(), file.end());
  ImporterOpenRecord open{};
  open.fileinfo.filetype = kMpegType;
  open.fileinfo.filepath = path.c_str();
  open.openValue = 77;
  std::int32_t state = 0;
  ASSERT_EQ(plugin.Call(ImportSelector::OpenFile, &state, &open), 0);
  EXPECT_EQ(state, 1);
  void* instance = open.privatedata;
  const std::int64_t cpus = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(open.outExtraMemoryUsage, cpus * 1048576 + 720 * 1280 * 48);
  ImporterFileInfoRecord info{};
  info.privatedata = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::GetInfo, nullptr, &info), 0);
  ImporterIndPixelFormatRecord pixel{};
  pixel.privatedata = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::GetIndPixelFormat, nullptr, &pixel), 0);
  EXPECT_EQ(pixel.outPixelFormat, 0x37697679u);  // "yvi7"
  ImporterFrameSizeRecord size{};
  size.privateData = instance;
  EXPECT_EQ(plugin.Call(ImportSelector::GetPreferredFrameSize, &size, nullptr), 24);
  EXPECT_EQ(size.width, 640);
  EXPECT_EQ(size.height, 360);
  size.index = 1;
  EXPECT_EQ(plugin.Call(ImportSelector::GetPreferredFrameSize, &size, nullptr), 0);
  EXPECT_EQ(size.width, 1280);
  EXPECT_EQ(size.height, 720);

  // Half size against ffmpeg's area reduction of its own decode.
  const std::string raw = TempPath("half.y");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -i " + Quote(file) +
                 " -vf scale=iw/2:ih/2:flags=area,format=yuv420p,extractplanes=y -frames:v 3 -f rawvideo " +
                 Quote(raw)));
  const std::vector<std::uint8_t> half = ReadBytes(raw);
  const std::int64_t ticks = hostsuites::TicksPerFrameOfRateCode(3);
  for (int n : {0, 2}) {
    const ImporterFrameFormat format{640, 360, 0x37697679};
    CvCPixHandle made = nullptr;
    ImporterSourceVideoRecord request{};
    request.privatedata = instance;
    request.inFrameTime = n * ticks;
    request.inFrameFormats = &format;
    request.inNumFrameFormats = 1;
    request.outFrame = &made;
    ASSERT_EQ(plugin.Call(ImportSelector::GetSourceVideo, nullptr, &request), 0);
    char* pixels = nullptr;
    ASSERT_EQ(pix_->GetPixels(made, 0, &pixels), 0);
    double error = 0;
    for (std::size_t i = 0; i < 640 * 360; ++i) {
      const double d = static_cast<std::uint8_t>(pixels[i]) - static_cast<double>(half[n * 640 * 360 + i]);
      error += d * d;
    }
    pix_->Dispose(made);
    const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(error / (640 * 360), 1e-9));
    EXPECT_GE(psnr, 40) << "frame " << n;
  }

  // Sound, then quiet and open again: the position goes on.
  const std::string sound = TempPath("quiet.f32");
  ASSERT_TRUE(
      RunCommand("ffmpeg -v error -y -i " + Quote(file) + " -vn -f f32le -c:a pcm_f32le " + Quote(sound)));
  const std::vector<std::uint8_t> bytes = ReadBytes(sound);
  std::vector<float> pcm(bytes.size() / 4);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 4);
  std::vector<std::vector<float>> out(6, std::vector<float>(1000));
  float* channels[6];
  for (int c = 0; c < 6; ++c) channels[c] = out[static_cast<std::size_t>(c)].data();
  ImporterAudioRecord request{};
  request.frameCount = 1000;
  request.channels = channels;
  request.privateData = instance;
  ASSERT_EQ(plugin.Call(ImportSelector::ImportAudio, nullptr, &request), 0);
  std::int32_t quiet = 0;
  EXPECT_EQ(plugin.Call(ImportSelector::QuietFile, &quiet, instance), 0);
  EXPECT_EQ(quiet, -1);
  EXPECT_EQ(hostsuites::ReservedMemory(77), 0u);
  open.reopen = 1;
  ASSERT_EQ(plugin.Call(ImportSelector::OpenFile, &state, &open), 0);
  EXPECT_EQ(open.privatedata, instance);
  request.position = 1000;
  ASSERT_EQ(plugin.Call(ImportSelector::ImportAudio, nullptr, &request), 0);
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_NEAR(out[0][i], pcm[(1000 + i) * 6], 1.01 / 32768) << i;
  EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
}

TEST_F(MpegReaderAvchd, CopyCarriesTheCardStructure) {
  const std::string bdmv = MakeCard("card-copy", ".MTS");
  ASSERT_FALSE(bdmv.empty());
  Plugin plugin;
  ImporterFileInfoRecord info{};
  std::int32_t open = -1;
  const std::string source = bdmv + "/STREAM/00013.MTS";
  void* instance = plugin.Describe(source, &info, &open);
  ASSERT_EQ(open, 0);
  const std::string backup = TempPath("backup");
  fs::remove_all(backup);
  WriteFile(bdmv + "/STREAM/00013.xmp", "<x:xmpmeta/>");
  struct Case {
    std::string destination;
    std::int32_t answer;
    std::string clip;  // where the clip lands
  };
  const Case cases[] = {
      {backup + "/BDMV/STREAM/00013.MTS", 0, backup + "/BDMV/STREAM/00013.MTS"},
      {backup + "/BDMV/STREAM/00013.MTS", 0, backup + "/BDMV/STREAM/00013 (2).MTS"},
      {backup + "/plain/00013.MTS", 0, ""},  // no card structure outside STREAM
      {"00013.MTS", 22, ""},
  };
  fs::create_directories(backup + "/plain");
  for (const Case& c : cases) {
    const std::u16string from(source.begin(), source.end()), to(c.destination.begin(), c.destination.end());
    ImporterCopyRecord copy{};
    copy.privatedata = instance;
    copy.sourcePath = from.c_str();
    copy.destinationPath = to.c_str();
    EXPECT_EQ(plugin.Call(ImportSelector::CopyFile, &copy, nullptr), c.answer) << c.destination;
    if (!c.clip.empty()) {
      EXPECT_TRUE(RunCommand("cmp -s " + Quote(source) + " " + Quote(c.clip))) << c.clip;
    }
  }
  for (const char* file :
       {"/BDMV/INDEX.BDM", "/BDMV/MOVIEOBJ.BDM", "/BDMV/CLIPINF/00013.CPI", "/BDMV/STREAM/00013.xmp"})
    EXPECT_TRUE(fs::exists(backup + file)) << file;
  // Only the clip's own card files: 00010.MPL does not hold 00013 in its name.
  EXPECT_FALSE(fs::exists(backup + "/BDMV/CLIPINF/00012.CPI"));
  EXPECT_FALSE(fs::exists(backup + "/plain/INDEX.BDM"));
  EXPECT_FALSE(fs::exists(backup + "/INDEX.BDM"));
  EXPECT_TRUE(fs::exists(backup + "/plain/00013.MTS"));
  plugin.Call(ImportSelector::CloseFile, nullptr, instance);
}

// XDCAM EX cards.

class MpegReaderXdcam : public MpegReaderAvchd {
 protected:
  // The two cards of xdcamcards::MakeCards in a temporary folder `name`.
  std::string MakeCards(const std::string& name) { return xdcamcards::MakeCards(TempPath(name)); }
  // The take's clips as ffmpeg decodes them, one after another.
  struct TakeReference {
    int frames = 0;
    std::vector<std::uint8_t> luma;
    std::vector<float> pcm;  // stereo, interleaved
  };
  static void Decode(const std::vector<std::string>& clips, TakeReference* take) {
    std::vector<std::uint8_t> sound;
    for (const std::string& clip : clips) {
      take->frames += ProbeFrames(clip);
      const std::string y = TempPath("clip.y"), pcm = TempPath("clip.f32");
      ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i " + Quote(clip) + " -vf extractplanes=y -f rawvideo " +
                             Quote(y)));
      ASSERT_TRUE(
          RunCommand("ffmpeg -v error -y -i " + Quote(clip) + " -vn -f f32le -c:a pcm_f32le " + Quote(pcm)));
      const std::vector<std::uint8_t> a = ReadBytes(y), b = ReadBytes(pcm);
      take->luma.insert(take->luma.end(), a.begin(), a.end());
      sound.insert(sound.end(), b.begin(), b.end());
    }
    take->pcm.resize(sound.size() / 4);
    std::memcpy(take->pcm.data(), sound.data(), take->pcm.size() * 4);
  }
  // `opened` opens as the whole take: its length, and frames and sound
  // across every clip border equal ffmpeg's decode of the clips.
  void ExpectWholeTake(const std::string& opened, const TakeReference& take) {
    SCOPED_TRACE(opened);
    const int frames = take.frames;
    const std::size_t plane = 320 * 240;
    const std::int64_t samples = static_cast<std::int64_t>(take.pcm.size() / 2);
    Plugin plugin;
    ImporterFileInfoRecord info{};
    std::int32_t open = -1;
    void* instance = plugin.Describe(opened, &info, &open);
    ASSERT_EQ(open, 0);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Length), frames);  // 25 / 1
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_TimeBaseRate), 25);
    EXPECT_EQ(At<std::int32_t>(info.bytes, kCvFileInfo_Channels), 2);
    EXPECT_EQ(At<std::int64_t>(info.bytes, kCvFileInfo_SampleFrames), samples);
    // Frames on both sides of both clip borders, and back again.
    const std::int64_t ticks = hostsuites::TicksPerFrameOfRateCode(3);
    for (int n : {0, 12, 13, 14, 20, 21, 22, frames - 1, 13, 2, 21}) {
      CvCPixHandle made = nullptr;
      ImporterSourceVideoRecord request{};
      request.privatedata = instance;
      request.inFrameTime = n * ticks;
      request.outFrame = &made;
      ASSERT_EQ(plugin.Call(ImportSelector::GetSourceVideo, nullptr, &request), 0) << n;
      ASSERT_NE(made, nullptr);
      char* pixels = nullptr;
      ASSERT_EQ(pix_->GetPixels(made, 0, &pixels), 0);
      std::int32_t rowBytes = 0;
      ASSERT_EQ(pix_->GetRowBytes(made, &rowBytes), 0);
      // Packed UYVY: luma is every second byte.
      int differ = 0;
      for (int row = 0; row < 240; ++row)
        for (int x = 0; x < 320; ++x)
          differ += static_cast<std::uint8_t>(pixels[row * rowBytes + 2 * x + 1]) !=
                    take.luma[static_cast<std::size_t>(n) * plane + static_cast<std::size_t>(row) * 320 + x];
      pix_->Dispose(made);
      EXPECT_EQ(differ, 0) << "frame " << n;
    }
    // Sound read on over both clip borders in blocks that straddle them.
    std::vector<float> left(static_cast<std::size_t>(samples)), right(left.size());
    for (std::int64_t at = 0; at < samples; at += 4000) {
      const std::int64_t count = std::min<std::int64_t>(4000, samples - at);
      float* channels[2] = {left.data() + at, right.data() + at};
      ImporterAudioRecord request{};
      request.position = at;
      request.frameCount = static_cast<std::int32_t>(count);
      request.channels = channels;
      request.privateData = instance;
      ASSERT_EQ(plugin.Call(ImportSelector::ImportAudio, nullptr, &request), 0) << at;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
      ASSERT_NEAR(left[i], take.pcm[2 * i], 1e-6) << i;
      ASSERT_NEAR(right[i], take.pcm[2 * i + 1], 1e-6) << i;
    }
    EXPECT_EQ(plugin.Call(ImportSelector::CloseFile, nullptr, instance), 0);
  }
};

TEST_F(MpegReaderXdcam, ATakeOverTwoCardsOpensAsOneClip) {
  const std::string root = MakeCards("take");
  ASSERT_FALSE(root.empty());
  const std::vector<std::string> clips = {root + "/CARD-1/BPAV/CLPR/123_0001_01/123_0001_01.MP4",
                                          root + "/CARD-1/BPAV/CLPR/123_0001_02/123_0001_02.MP4",
                                          root + "/CARD-2/BPAV/CLPR/123_0002_01/123_0002_01.MP4"};
  TakeReference take;
  ASSERT_NO_FATAL_FAILURE(Decode(clips, &take));
  ASSERT_EQ(take.frames, 13 + 8 + 10);
  ASSERT_EQ(take.luma.size(), static_cast<std::size_t>(take.frames) * 320 * 240);
  ASSERT_EQ(take.pcm.size(), static_cast<std::size_t>(take.frames) * 1920 * 2);  // sound as long as pictures
  // Any clip of the take opens as the whole take.
  ExpectWholeTake(clips[0], take);
  ExpectWholeTake(clips[2], take);
}

// A clip of no take, a take whose clip on the other card is missing, a
// media profile whose path leaves its card and a take list that goes on in
// itself: what is on hand opens.
TEST_F(MpegReaderXdcam, WhatIsOnHandOpens) {
  const std::string root = MakeCards("partial");
  ASSERT_FALSE(root.empty());
  const std::string one = root + "/CARD-1/BPAV/CLPR/";
  const std::string lone = one + "123_0003_01/123_0003_01.MP4";
  const std::string first = one + "123_0001_01/123_0001_01.MP4";
  const auto length = [&](const std::string& path) {
    Plugin plugin;
    ImporterFileInfoRecord info{};
    std::int32_t open = -1;
    void* instance = plugin.Describe(path, &info, &open);
    EXPECT_EQ(open, 0) << path;
    if (instance != nullptr) plugin.Call(ImportSelector::CloseFile, nullptr, instance);
    return open == 0 ? At<std::int32_t>(info.bytes, kCvFileInfo_Length) : -1;
  };
  EXPECT_EQ(length(lone), ProbeFrames(lone));
  fs::remove(root + "/CARD-2/BPAV/CLPR/123_0002_01/123_0002_01.MP4");
  EXPECT_EQ(length(first), 13 + 8);
  // The second card's profile points its clip at the first card's lone clip.
  WriteProfile(root + "/CARD-2/BPAV",
               ClipMaterial("123_0002_01", Umid("B1"), "../../CARD-1/BPAV/CLPR/123_0003_01/123_0003_01.MP4") +
                   TakeMaterial("123_0002", Umid("T2")));
  EXPECT_EQ(length(first), 13 + 8);
  // A clip the profile puts outside its clip folder is no clip of the take:
  // the clip opens alone.
  const std::string bpav = root + "/CARD-1/BPAV";
  fs::copy_file(bpav + "/CLPR/123_0001_02/123_0001_02.MP4", bpav + "/123_0001_02.MP4");
  WriteProfile(bpav, ClipMaterial("123_0001_01", Umid("A1")) +
                         "<Material uri=\"./CLPR/123_0001_02/123_0001_02.MP4\" umid=\"" + Umid("A2") +
                         "\"><Component uri=\"./123_0001_02.MP4\"/></Material>\n" +
                         TakeMaterial("123_0001", Umid("T1")));
  EXPECT_EQ(length(first), 13);
  WriteProfile(bpav, ClipMaterial("123_0001_01", Umid("A1")) + ClipMaterial("123_0001_02", Umid("A2")) +
                         TakeMaterial("123_0001", Umid("T1")));
  // A take list that goes on in itself ends.
  WriteTake(root + "/CARD-1/BPAV", "123_0001", {Umid("A1"), Umid("A2"), Umid("T1")}, false);
  EXPECT_EQ(length(first), 13 + 8);
}

// Every file below `folder`, relative to it, sorted; links as "link:".
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string relative = fs::relative(it->path(), folder).string();
    if (it->is_symlink())
      files.push_back("link:" + relative);
    else if (it->is_regular_file())
      files.push_back(relative);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Copies `source` through the plug-in's CopyFile to `destination`; the
// progress it tells goes to `told` when given, and answering 0 there stops.
std::int32_t CopyClip(const std::string& source, const std::string& destination,
                      std::vector<std::int32_t>* told = nullptr) {
  Plugin plugin;
  ImporterFileInfoRecord info{};
  std::int32_t open = -1;
  void* instance = plugin.Describe(source, &info, &open);
  EXPECT_EQ(open, 0) << source;
  const std::u16string from(source.begin(), source.end()), to(destination.begin(), destination.end());
  ImporterCopyRecord copy{};
  copy.privatedata = instance;
  copy.sourcePath = from.c_str();
  copy.destinationPath = to.c_str();
  if (told != nullptr) {
    copy.progressCallback = [](std::int32_t done, std::int32_t total, void* context) -> std::int32_t {
      auto* heard = static_cast<std::vector<std::int32_t>*>(context);
      EXPECT_EQ(total, 1000);
      heard->push_back(done);
      return heard->front() < 0 || done < 500 ? 1 : 0;  // a negative first entry: never stop
    };
    copy.progressContext = told;
  }
  const std::int32_t answer = plugin.Call(ImportSelector::CopyFile, &copy, nullptr);
  if (instance != nullptr) plugin.Call(ImportSelector::CloseFile, nullptr, instance);
  return answer;
}

// A clip of a take copied into a card carries the take: every clip on the
// clip's own card and on the card beside it, their take lists and media
// profiles, and nothing else; the copy opens as the whole take.
TEST_F(MpegReaderXdcam, ACopiedTakeOpensAsTheWholeTake) {
  const std::string root = MakeCards("copy");
  ASSERT_FALSE(root.empty());
  const std::string one = root + "/CARD-1/BPAV/CLPR/", two = root + "/CARD-2/BPAV/CLPR/";
  for (const std::string& clip :
       {one + "123_0001_01/123_0001_01", one + "123_0001_02/123_0001_02", two + "123_0002_01/123_0002_01"}) {
    WriteFile(clip + "M01.XML", "<?xml version=\"1.0\"?>\n<NonRealTimeMeta/>\n");
    WriteFile(clip + "I01.PPN", "picture pointers");
  }
  WriteFile(one + "123_0001_01/123_0001_01.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
  TakeReference take;
  ASSERT_NO_FATAL_FAILURE(Decode({one + "123_0001_01/123_0001_01.MP4", one + "123_0001_02/123_0001_02.MP4",
                                  two + "123_0002_01/123_0002_01.MP4"},
                                 &take));
  ASSERT_EQ(take.frames, 31);

  const std::string backup = TempPath("copy-backup");
  fs::remove_all(backup);
  fs::create_directories(backup);
  const std::string first = backup + "/COPY/BPAV/CLPR/123_0001_01/123_0001_01.MP4";
  std::vector<std::int32_t> told{-1};
  ASSERT_EQ(CopyClip(one + "123_0001_01/123_0001_01.MP4", first, &told), 0);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), 1000);
  const std::vector<std::string> copied = {
      "CARD-2/BPAV/CLPR/123_0002_01/123_0002_01.MP4",
      "CARD-2/BPAV/CLPR/123_0002_01/123_0002_01I01.PPN",
      "CARD-2/BPAV/CLPR/123_0002_01/123_0002_01M01.XML",
      "CARD-2/BPAV/MEDIAPRO.XML",
      "CARD-2/BPAV/TAKR/123_0002/123_0002.SMI",
      "COPY/BPAV/CLPR/123_0001_01/123_0001_01.MP4",
      "COPY/BPAV/CLPR/123_0001_01/123_0001_01.xmp",
      "COPY/BPAV/CLPR/123_0001_01/123_0001_01I01.PPN",
      "COPY/BPAV/CLPR/123_0001_01/123_0001_01M01.XML",
      "COPY/BPAV/CLPR/123_0001_02/123_0001_02.MP4",
      "COPY/BPAV/CLPR/123_0001_02/123_0001_02I01.PPN",
      "COPY/BPAV/CLPR/123_0001_02/123_0001_02M01.XML",
      "COPY/BPAV/MEDIAPRO.XML",
      "COPY/BPAV/TAKR/123_0001/123_0001.SMI",
  };
  EXPECT_EQ(FilesBelow(backup), copied);
  // A browsable card: BPAV holds MEDIAPRO.XML, CLPR and TAKR.
  EXPECT_TRUE(fs::is_directory(backup + "/COPY/BPAV/TAKR"));
  for (const std::string& file : copied) {
    std::string from = root + "/" + file;
    if (file.rfind("COPY/", 0) == 0) from = root + "/CARD-1/" + file.substr(5);
    EXPECT_TRUE(RunCommand("cmp -s " + Quote(from) + " " + Quote(backup + "/" + file))) << file;
    if (fs::path(file).extension() == ".MP4") {
      EXPECT_EQ(ProbeFrames(backup + "/" + file), ProbeFrames(from)) << file;
    }
  }
  ExpectWholeTake(first, take);
  ExpectWholeTake(backup + "/CARD-2/BPAV/CLPR/123_0002_01/123_0002_01.MP4", take);

  // Copied again: what is there is kept, nothing is added.
  const auto written = fs::last_write_time(first);
  ASSERT_EQ(CopyClip(one + "123_0001_01/123_0001_01.MP4", first), 0);
  EXPECT_EQ(FilesBelow(backup), copied);
  EXPECT_EQ(fs::last_write_time(first), written);

  // Into a card of another camera: its profile keeps its own entry and gets
  // the take's; the first card goes beside it under its own name.
  const std::string mine = TempPath("copy-mine");
  fs::remove_all(mine);
  fs::create_directories(mine + "/MINE/BPAV/CLPR");
  fs::create_directories(mine + "/MINE/BPAV/TAKR");
  WriteProfile(mine + "/MINE/BPAV", ClipMaterial("900_0001_01", Umid("F1")));
  const std::string last = mine + "/MINE/BPAV/CLPR/123_0002_01/123_0002_01.MP4";
  ASSERT_EQ(CopyClip(two + "123_0002_01/123_0002_01.MP4", last), 0);
  const std::string profile = Quote(mine + "/MINE/BPAV/MEDIAPRO.XML");
  EXPECT_TRUE(RunCommand("xmllint --noout " + profile));
  EXPECT_EQ(RunTool("xmllint --xpath 'count(//Material)' " + profile), "3\n");
  for (const char* umid : {"F1", "B1", "T2"})
    EXPECT_EQ(RunTool("xmllint --xpath 'count(//Material[@umid=\"" + Umid(umid) + "\"])' " + profile), "1\n")
        << umid;
  EXPECT_EQ(FilesBelow(mine + "/CARD-1"), (std::vector<std::string>{
                                              "BPAV/CLPR/123_0001_01/123_0001_01.MP4",
                                              "BPAV/CLPR/123_0001_01/123_0001_01.xmp",
                                              "BPAV/CLPR/123_0001_01/123_0001_01I01.PPN",
                                              "BPAV/CLPR/123_0001_01/123_0001_01M01.XML",
                                              "BPAV/CLPR/123_0001_02/123_0001_02.MP4",
                                              "BPAV/CLPR/123_0001_02/123_0001_02I01.PPN",
                                              "BPAV/CLPR/123_0001_02/123_0001_02M01.XML",
                                              "BPAV/MEDIAPRO.XML",
                                              "BPAV/TAKR/123_0001/123_0001.SMI",
                                          }));
  ExpectWholeTake(last, take);

  // A clip of no take goes with its own folder and the card's profile.
  const std::string lone = backup + "/LONE/BPAV/CLPR/123_0003_01/123_0003_01.MP4";
  ASSERT_EQ(CopyClip(one + "123_0003_01/123_0003_01.MP4", lone), 0);
  EXPECT_EQ(FilesBelow(backup + "/LONE"),
            (std::vector<std::string>{"BPAV/CLPR/123_0003_01/123_0003_01.MP4", "BPAV/MEDIAPRO.XML"}));
  EXPECT_TRUE(fs::is_directory(backup + "/LONE/BPAV/TAKR"));
  EXPECT_EQ(ProbeFrames(lone), 6);
}

// What stands in the way refuses the copy before anything is written; a
// stopped copy removes what it made; a clip copied outside a card goes alone.
TEST_F(MpegReaderXdcam, ACopyThatCannotBeWholeLeavesNothing) {
  const std::string root = MakeCards("copy-refused");
  ASSERT_FALSE(root.empty());
  const std::string clip = root + "/CARD-1/BPAV/CLPR/123_0001_01/123_0001_01.MP4";
  const std::string backup = TempPath("refused");
  const std::string elsewhere = TempPath("refused-elsewhere");
  struct Case {
    const char* name;
    void (*prepare)(const std::string& backup, const std::string& elsewhere);
  } cases[] = {
      {"another clip of that name on the card beside",
       [](const std::string& b, const std::string&) {
         fs::create_directories(b + "/CARD-2/BPAV/CLPR/123_0002_01");
         WriteFile(b + "/CARD-2/BPAV/CLPR/123_0002_01/123_0002_01.MP4", "another clip");
       }},
      {"the card beside is a link",
       [](const std::string& b, const std::string& e) {
         fs::create_directories(e);
         fs::create_directory_symlink(e, b + "/CARD-2");
       }},
      {"the clip folder is a file",
       [](const std::string& b, const std::string&) {
         fs::create_directories(b + "/COPY/BPAV/CLPR");
         WriteFile(b + "/COPY/BPAV/CLPR/123_0001_02", "in the way");
       }},
      {"a profile there that is not XML",
       [](const std::string& b, const std::string&) {
         fs::create_directories(b + "/COPY/BPAV");
         WriteFile(b + "/COPY/BPAV/MEDIAPRO.XML", "not xml <");
       }},
      {"the card beside has the copy's name", nullptr},
      {"stopped half way", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(backup);
    fs::remove_all(elsewhere);
    fs::create_directories(backup);
    if (c.prepare != nullptr) c.prepare(backup, elsewhere);
    const std::vector<std::string> before = FilesBelow(backup);
    std::string destination = backup + "/COPY/BPAV/CLPR/123_0001_01/123_0001_01.MP4";
    if (std::string(c.name) == "the card beside has the copy's name")
      destination = backup + "/CARD-2/BPAV/CLPR/123_0001_01/123_0001_01.MP4";
    std::vector<std::int32_t> told{0};
    EXPECT_EQ(CopyClip(clip, destination, &told), 22);
    EXPECT_EQ(FilesBelow(backup), before);
    EXPECT_FALSE(fs::exists(backup + "/COPY/BPAV/CLPR/123_0001_01"));
    if (fs::exists(elsewhere)) {
      EXPECT_TRUE(fs::is_empty(elsewhere));
    }
    if (std::string(c.name) == "stopped half way") {
      EXPECT_GT(told.size(), 2u);
      EXPECT_TRUE(fs::is_empty(backup));  // the folders it made are gone too
    }
  }
  // Outside a card the clip goes alone, as a clip of no take does.
  fs::remove_all(backup);
  fs::create_directories(backup + "/plain");
  ASSERT_EQ(CopyClip(clip, backup + "/plain/123_0001_01.MP4"), 0);
  EXPECT_EQ(FilesBelow(backup), std::vector<std::string>{"plain/123_0001_01.MP4"});
}

// The process's file size limit stands in for a disk that fills up: a write
// past it fails as on a full disk (the signal it raises is ignored).
class FullDisk {
 public:
  explicit FullDisk(std::uintmax_t room) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(room), old_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, signal_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  rlimit old_{};
  void (*signal_)(int) = SIG_DFL;
};

// A copy that the disk cannot hold answers 22 and leaves no partial clip:
// an AVCHD clip keeps only the card files copied before it, an XDCAM EX
// take leaves nothing at all.
TEST_F(MpegReaderXdcam, ACopyOntoAFullDiskLeavesNoPartialClip) {
  const std::string bdmv = MakeCard("card-full", ".MTS");
  ASSERT_FALSE(bdmv.empty());
  const std::string clip = bdmv + "/STREAM/00013.MTS";
  const std::string backup = TempPath("full-avchd");
  fs::remove_all(backup);
  fs::create_directories(backup);
  {
    const FullDisk full(fs::file_size(clip) / 2);
    EXPECT_EQ(CopyClip(clip, backup + "/BDMV/STREAM/00013.MTS"), 22);
  }
  EXPECT_EQ(FilesBelow(backup),
            (std::vector<std::string>{"BDMV/CLIPINF/00013.CPI", "BDMV/INDEX.BDM", "BDMV/MOVIEOBJ.BDM"}));

  const std::string root = MakeCards("take-full");
  ASSERT_FALSE(root.empty());
  const std::string one = root + "/CARD-1/BPAV/CLPR/";
  const std::string take = TempPath("full-xdcam");
  fs::remove_all(take);
  fs::create_directories(take);
  {
    // Copied from the second card, whose clip goes first: room for it, not
    // for the longer first clip on the other card.
    const FullDisk full(fs::file_size(one + "123_0001_01/123_0001_01.MP4") - 1);
    std::vector<std::int32_t> told{-1};
    EXPECT_EQ(CopyClip(root + "/CARD-2/BPAV/CLPR/123_0002_01/123_0002_01.MP4",
                       take + "/COPY/BPAV/CLPR/123_0002_01/123_0002_01.MP4", &told),
              22);
    EXPECT_GT(told.back(), 0);  // some of the take was written before the disk was full
  }
  EXPECT_TRUE(fs::is_empty(take));
}

// Two shots whose cards and first clips have the same names (two cameras'
// cards, or a card and its copy) get their lists at once, many times over:
// each list names its own shot's files, none is written into the other's.
std::u16string sListFolder;
TEST(ShotList, ShotsOfLikeNamedCardsGetListsOfTheirOwnWhenMadeAtOnce) {
  sListFolder = yulcore::ToUTF16(TempPath("like-named-lists"));
  fs::create_directories(yulcore::ToUTF8(sListFolder));
  const MediaAcceleratorSuite suite{
      [](const char16_t*, std::int32_t capacity, char16_t* out) {
        if (static_cast<std::size_t>(capacity) <= sListFolder.size()) return -1;
        std::copy(sListFolder.begin(), sListFolder.end(), out);
        out[sListFolder.size()] = 0;
        return 0;
      },
      [](const char16_t*, std::int32_t, char* identity, char* second) {
        std::strcpy(identity, "00000000-0000-0000-0000-000000000001");
        if (second != nullptr) second[0] = 0;
        return 0;
      },
      [](const char*, const char*, const char16_t*, const char16_t*, const char16_t*) { return 0; },
      [](std::int32_t, char16_t*, const char*, const char*, const char16_t*) { return -1; }};
  const std::vector<std::vector<std::u16string>> shots = {
      {u"/a/EX/CARD-1/BPAV/CLPR/1_01/1_01.MP4", u"/a/EX/CARD-1/BPAV/CLPR/1_02/1_02.MP4"},
      {u"/b/EX/CARD-1/BPAV/CLPR/1_01/1_01.MP4", u"/b/EX/CARD-2/BPAV/CLPR/2_01/2_01.MP4"}};
  std::vector<std::vector<std::u16string>> made(shots.size());
  std::vector<std::thread> writers;
  for (std::size_t w = 0; w < shots.size(); ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 200; ++i) {
        std::u16string list;
        if (mpegreader::PrepareShotList(shots[w], &suite, &list) == 0) made[w].push_back(list);
      }
    });
  for (std::thread& writer : writers) writer.join();
  for (std::size_t w = 0; w < shots.size(); ++w) {
    EXPECT_EQ(made[w].size(), 200u) << w;
    const std::string text = mpegreader::ShotListText(shots[w]);
    for (const std::u16string& list : made[w]) {
      const std::vector<std::uint8_t> bytes = ReadBytes(yulcore::ToUTF8(list));
      ASSERT_EQ(std::string(bytes.begin(), bytes.end()), text) << yulcore::ToUTF8(list);
    }
  }
  std::set<std::u16string> names;
  for (const auto& lists : made) names.insert(lists.begin(), lists.end());
  EXPECT_EQ(names.size(), 400u) << "every list has a name of its own";
  fs::remove_all(yulcore::ToUTF8(sListFolder));
}

TEST(ShotList, TakesAndStreamFiles) {
  struct Case {
    const char* text;
    std::size_t files;
  } cases[] = {
      {"DZMP\n/m/EX/CARD-1/BPAV/CLPR/1_01/1_01.MP4;\n/m/EX/CARD-2/BPAV/CLPR/2_01/2_01.mp4;\n", 2},
      {"DZMP\n/m/EX/CARD-1/BPAV/CLPR/1_01/1_01.MP4;\n/m/OTHER/CARD-2/BPAV/CLPR/2_01/2_01.MP4;\n", 0},
      {"DZMP\n/m/EX/CARD-1/BPAV/CLPR/1_01/1_02.MP4;\n", 0},  // not its clip folder
      {"DZMP\n/m/EX/CARD-1/BPAV/CLPR/1_01/1_01.MXF;\n", 0},
      {"DZMP\n/m/EX/../BPAV/CLPR/1_01/1_01.MP4;\n", 0},
      {"DZMP\n/BPAV/CLPR/1_01/1_01.MP4;\n", 0},  // no card folder
      {"DZMP\n/m/EX/CARD-1/BPAV/CLPR/1_01/1_01.MP4;\n/m/C/BDMV/STREAM/00001.MTS;\n", 0},
      {"DZMP\n/m/C/BDMV/STREAM/00001.MTS;\n/m/C/BDMV/STREAM/00002.MTS;\n", 2},
      {"DZMP\n/m/C/BDMV/STREAM/00001.MTS;\n/etc/passwd;\n", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(mc_mfimport::ParseShotList(c.text).size(), c.files) << c.text;
}

}  // namespace
