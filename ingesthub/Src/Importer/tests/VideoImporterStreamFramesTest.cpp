// Frames as the media layer asks for them: the numbered stills of a folder,
// each read through an importer of its own file, and 2:3 pulldown taken out,
// both judged by ffmpeg.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CreatorRegistration.h"
#include "FileImporterFixture.h"
#include "Importer/FileImporter.h"
#include "Importer/ImporterFactory.h"
#include "Importer/VideoImporterStream.h"
#include "ImporterObjectFakes.h"
#include "MetadataWriterStoppedAtEnd.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrames.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

namespace fs = std::filesystem;
using ingesthub_test::FakeInstance;
using ingesthub_test::FakeModule;
using kelvra::testkit::Quote;
using yulmediatypes::kTicksPerSecond;
using yulmediatypes::TickTime;

// Selector numbers by which the handlers below tell the host's requests apart. They must equal
// what the host sends, or a request falls through to a handler's default answer.
constexpr std::int32_t kGetInfo = 37, kOpenFile = 39, kGetFrame = 5, kGetSourceVideo = 47;
constexpr TickTime kPALFrame = kTicksPerSecond / 25;

// Decodes through ffmpeg into tightly packed BGRA, with no padding between rows. A numbered
// pattern such as shot%04d.png gives all its pictures one after another. A failed run is recorded
// but does not stop the test, so callers check the size of the result. The name picks the
// temporary file, and a second call with the same name overwrites it.
std::vector<std::uint8_t> RawBGRA(const std::string& input, const std::string& name) {
  const std::string out = kelvra::testkit::TempPath(name + ".bgra");
  int status = 0;
  kelvra::testkit::RunTool(
      "ffmpeg -nostdin -v error -y -i " + Quote(input) + " -f rawvideo -pix_fmt bgra " + Quote(out), &status);
  EXPECT_EQ(status, 0) << input;
  return kelvra::testkit::ReadBytes(out);
}

YW::VideoFrameRef MakeFrame(int width, int height) {
  YW::VideoFrameRef frame;
  // EXPECT is used because GoogleTest's ASSERT macros return without a value and so cannot stand
  // in a function that returns one.
  EXPECT_EQ(PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, width, height, {1, 1}), 0);
  return frame;
}

// The buffer interface is let go when the statement ends, so the pointer is borrowed from the
// frame and may be used only while the caller holds that frame.
const std::uint8_t* Pixels(const YW::VideoFrameRef& frame) {
  return YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer)->GetPixels();
}

// Rows of `frame` unlike the tight BGRA picture at `expected`.
int RowsUnlike(const YW::VideoFrameRef& frame, const std::uint8_t* expected, int width, int height) {
  // The frame is stepped by its own row size and the expected picture by width * 4, so padding at
  // the end of a frame row is not compared. For a width of 64, row 2 of the expected picture
  // starts at byte 512. Returning the number of unlike rows makes a failure tell a shifted picture
  // from a single bad line.
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
  int unlike = 0;
  for (int y = 0; y < height; ++y)
    if (std::memcmp(Pixels(frame) + static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes(),
                    expected + static_cast<std::size_t>(y) * width * 4,
                    static_cast<std::size_t>(width) * 4) != 0)
      ++unlike;
  return unlike;
}

// A still-image plug-in: each file it opens is decoded by ffmpeg into BGRA
// and drawn into the host's frame (selector 5) or handed over as its own
// frame (selector 47) when the test says it offers that.
struct StillPlugin {
  // The ffmpeg commands of both still tests write 64x48 pictures to match; a file of another size
  // is refused on opening.
  static constexpr int kWidth = 64, kHeight = 48;
  // One opened file. Its address is the private data that the host hands back with later requests.
  struct Open {
    std::string path;
    std::vector<std::uint8_t> pixels;
  };
  // The handler captures this, so the object must stay where it was built for as long as the
  // handler is installed.
  StillPlugin() {
    module = FakeModule::Make();
    module->AddFormat(QV::FileDesc{0x504E4720, u"PNG", u"*.png", 0, {}});
    module->AddFormat(QV::FileDesc{0x54494646, u"TIFF", u"*.tif", 0, {}});
    module->handler = [this](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
      // One request is served at a time, because opening a file changes both lists that the
      // handler keeps.
      std::lock_guard<std::mutex> hold(lock);
      if (selector == kOpenFile) {
        auto* record = reinterpret_cast<ImporterOpenRecord*>(p2);
        auto file = std::make_unique<Open>();
        file->path = yulcore::ToUTF8(record->fileinfo.filepath);
        // The number of files held so far gives each decoded still its own temporary name.
        file->pixels = RawBGRA(file->path, "still-" + std::to_string(files.size()));
        // 64 * 48 * 4 is 12288 bytes. A failed decode gives another size, and the nonzero answer
        // refuses the file.
        if (file->pixels.size() != std::size_t{kWidth} * kHeight * 4) return 1;
        // The pointer stays valid after the move below: the vector may move its unique_ptrs when
        // it grows, but not the Open objects they own.
        record->privatedata = file.get();
        opened.push_back(file->path);
        files.push_back(std::move(file));
        return 0;
      }
      if (selector == kGetInfo) {
        QV::FileInformation info = ingesthub_test::MovieInfo(0, false);
        // Starts from the movie description and turns it into a still of the fixed size.
        info.Set8(kFileInfo_IsStill, 1);
        info.Set32(kFileInfo_Width, kWidth);
        info.Set32(kFileInfo_Height, kHeight);
        // Tells the host whether to ask for finished frames with selector 47. It is read at this
        // moment, so a test must set direct before it opens the media.
        info.Set32(kFileInfo_DirectVideo, direct ? 1 : 0);
        // Copies kFileInfo_DesignSize bytes, so the host's buffer at p2 must be at least that
        // large.
        std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
        return 0;
      }
      if (selector == kGetFrame) {
        auto* record = reinterpret_cast<ImporterGetFrameRecord*>(p2);
        const auto* file = static_cast<const Open*>(record->privateData);
        // No scaling is done here: a request for another size fails, and the test with it.
        if (record->width != kWidth || record->height != kHeight) return 1;
        // Goes row by row because the host's rowBytes may differ from the 256 bytes of a packed
        // row.
        for (int y = 0; y < kHeight; ++y)
          std::memcpy(record->pixels + static_cast<std::ptrdiff_t>(y) * record->rowBytes,
                      file->pixels.data() + static_cast<std::size_t>(y) * kWidth * 4, kWidth * 4);
        return 0;
      }
      if (selector == kGetSourceVideo) {
        const auto* record = reinterpret_cast<const ImporterSourceVideoRecord*>(p2);
        const auto* file = static_cast<const Open*>(record->privatedata);
        // Each request gets a new frame, filled here and then handed over wrapped as a CPix
        // through outFrame. The file's decoded pixels stay untouched for the next request.
        YW::VideoFrameRef frame = MakeFrame(kWidth, kHeight);
        auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
        for (int y = 0; y < kHeight; ++y)
          std::memcpy(const_cast<std::uint8_t*>(Pixels(frame)) +
                          static_cast<std::ptrdiff_t>(y) * layout->GetRowBytes(),
                      file->pixels.data() + static_cast<std::size_t>(y) * kWidth * 4, kWidth * 4);
        *record->outFrame = reinterpret_cast<CvCPixOpaque**>(PQ::NewCPixFromVideoFrame(frame));
        return 0;
      }
      // A selector not handled above gets 3, which keeps it apart from 0 for done and 1 for a
      // refusal.
      return 3;
    };
  }
  // The importer factory keeps the module: it answers nothing more once
  // the test is over.
  ~StillPlugin() {
    // The handler being replaced points at this object, so it must be gone before the members it
    // uses are destroyed.
    module->handler = [](std::int32_t, std::intptr_t, std::intptr_t) { return 1; };
  }
  std::mutex lock;
  KWB::InterfaceRef<FakeModule> module;
  // Not cleared between the cases of a test, so private data that the host still holds from an
  // earlier opening stays valid.
  std::vector<std::unique_ptr<Open>> files;
  // The path of every successful opening in order, repeats included.
  std::vector<std::string> opened;
  bool direct = false;
};

// Gives an empty reference when there is no first video stream or it lacks the interface.
// Otherwise the reference added by QueryInterface passes to the caller.
KWB::InterfaceRef<YW::ISource> SourceOf(const KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& info) {
  const auto stream = info->GetStream(yulcore::utility::Guid(YW::kMediaType_Video), 0);
  void* face = nullptr;
  if (!stream || stream->QueryInterface(YW::kIID_ISource, &face) != 0) return {};
  return KWB::InterfaceRef<YW::ISource>::Adopt(static_cast<YW::ISource*>(face));
}

// Works as SourceOf does, but asks the same stream for its video interface.
KWB::InterfaceRef<JQ::Deprecated::IVideoSource> VideoOf(
    const KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& info) {
  const auto stream = info->GetStream(yulcore::utility::Guid(YW::kMediaType_Video), 0);
  void* face = nullptr;
  if (!stream || stream->QueryInterface(JQ::Deprecated::kIID_IVideoSource, &face) != 0) return {};
  return KWB::InterfaceRef<JQ::Deprecated::IVideoSource>::Adopt(
      static_cast<JQ::Deprecated::IVideoSource*>(face));
}

// Five numbered stills that ffmpeg wrote into a folder, opened as one
// sequence at 25 fps: frame n is the n-th file, each read by an importer of
// that file, on the synchronous road and on the cached one (the plug-in's
// own frames); a frame past the end or of a missing file shows the file
// before it.
TEST(VideoImporterStream, NumberedStillsComeFromTheFileOfEachFrame) {
  // Locals are destroyed in reverse order: the factory reference and the plug-in go first, then
  // the creator registration, and this guard last.
  const ingesthub_test::MetadataWriterStoppedAtEnd writerGoes;
  const ingesthub_test::CreatorRegistration fileImporters(QV::ImporterObjectKind::File,
                                                          &QV::FileImporter::RegisterCreator);
  StillPlugin plugin;
  const auto factory = QV::ImporterFactory::Instance();
  factory->AddImporterModule(KWB::InterfaceRef<QV::IMediaModule>(plugin.module.Get()));
  struct Case {
    const char* extension;
    bool direct;
  };
  for (const Case& c : {Case{"png", false}, Case{"tif", true}}) {
    SCOPED_TRACE(c.extension);
    // Must be set before the media is opened, since the file information carries it to the host.
    plugin.direct = c.direct;
    // Leaves in the list only what this case opens, which the checks on opened files below depend
    // on.
    plugin.opened.clear();
    const std::string dir = kelvra::testkit::TempPath(std::string("stills-") + c.extension);
    // Stills left by an earlier run could lengthen the sequence, so the folder starts out empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // ffmpeg numbers from 1, so the folder holds shot0001 to shot0005.
    const std::string pattern = dir + "/shot%04d." + c.extension;
    ASSERT_TRUE(kelvra::testkit::RunCommand(
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -pix_fmt rgb24 " +
        Quote(pattern)));
    // ffmpeg's own reading of the sequence, the judge.
    const std::vector<std::uint8_t> expected = RawBGRA(pattern, std::string("judge-") + c.extension);
    constexpr std::size_t kFrameBytes = std::size_t{StillPlugin::kWidth} * StillPlugin::kHeight * 4;
    // Five pictures of 12288 bytes make 61440. A short judge would let the comparisons read past
    // its end.
    ASSERT_EQ(expected.size(), 5 * kFrameBytes);
    // Counts from 0 while the files count from 1: frameOf(2) is the picture of shot0003.
    const auto frameOf = [&](int n) { return expected.data() + static_cast<std::size_t>(n) * kFrameBytes; };

    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_VideoPAL,
                             audio = yulmediatypes::kFrameRate_Zero;
    YW::Rect rect{};
    yulmediatypes::PixelAspectRatio aspect{1, 1};
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
    // Only the first file is named; the other four must be found from its number.
    const std::u16string first = yulcore::ToUTF16(dir + "/shot0001." + c.extension);
    ASSERT_EQ(factory->CreateMediaInfo(first, QV::ImporterInterpretation{rate, audio, rect, aspect}, true,
                                       &outByte, &info, data, options, true),
              0);
    ASSERT_TRUE(info);
    const auto video = VideoOf(info);
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->IsStillSequence());
    EXPECT_EQ(SourceOf(info)->GetDuration(), 5 * kPALFrame);
    // Opening the sequence has opened just its first file. The others follow when their frames are
    // asked for.
    EXPECT_EQ(plugin.opened, std::vector<std::string>{dir + "/shot0001." + c.extension});

    for (int n = 0; n < 5; ++n) {
      SCOPED_TRACE(n);
      // A new frame for each round, so a picture left from the round before cannot pass the check.
      YW::VideoFrameRef frame = MakeFrame(StillPlugin::kWidth, StillPlugin::kHeight);
      ASSERT_EQ(video->GetFrame(n * kPALFrame, {}, 0, 0, frame, yulmediatypes::kRenderQuality_Full, 0, false,
                                false, false, false, 1.0),
                0);
      EXPECT_EQ(RowsUnlike(frame, frameOf(n), StillPlugin::kWidth, StillPlugin::kHeight), 0);
    }
    // Each frame after the first had an importer of its own file.
    const std::set<std::string> files(plugin.opened.begin(), plugin.opened.end());
    // The paths are gathered in a set, so a file opened more than once still counts as one.
    EXPECT_EQ(files.size(), 5u);
    for (int n = 1; n <= 5; ++n)
      EXPECT_EQ(files.count(dir + "/shot000" + std::to_string(n) + "." + c.extension), 1u) << n;
    // Frame 7 lies past the last frame, 4, so the picture of shot0005 is expected.
    YW::VideoFrameRef late = MakeFrame(StillPlugin::kWidth, StillPlugin::kHeight);
    ASSERT_EQ(video->GetFrame(7 * kPALFrame, {}, 0, 0, late, yulmediatypes::kRenderQuality_Full, 0, false,
                              false, false, false, 1.0),
              0);
    EXPECT_EQ(RowsUnlike(late, frameOf(4), StillPlugin::kWidth, StillPlugin::kHeight), 0) << "past the end";

    JQ::FrameFormat format;
    format.pixelFormat = YW::kPixelFormat_BGRA_4444_8u;
    format.rect = {0, 0, StillPlugin::kWidth, StillPlugin::kHeight};
    // The format is settled with the stream first, and the cached requests below then pass the
    // same one.
    video->NegotiateFrameFormat(format);
    YW::VideoFrameRef cached;
    if (!c.direct) {
      // Neither a frame of the plug-in's own nor one in the cache.
      EXPECT_EQ(video->GetCachedFrame(2 * kPALFrame, format, {}, cached),
                static_cast<std::int32_t>(0xA0070077u));
      // The rest checks frames of the plug-in's own, which the png case does not offer.
      continue;
    }
    ASSERT_EQ(video->GetCachedFrame(2 * kPALFrame, format, {}, cached), 0x20070000);
    EXPECT_EQ(RowsUnlike(cached, frameOf(2), StillPlugin::kWidth, StillPlugin::kHeight), 0);
    // Frame 7 of five: the number 5 names no file, so file 4 answers.
    cached = {};
    // The reference was emptied first, so the frame compared next must come from this call.
    ASSERT_EQ(video->GetCachedFrame(7 * kPALFrame, format, {}, cached), 0x20070000);
    EXPECT_EQ(RowsUnlike(cached, frameOf(4), StillPlugin::kWidth, StillPlugin::kHeight), 0);
    // A still deleted from the folder: the one before it stands in.
    fs::remove(dir + "/shot0004." + c.extension);
    cached = {};
    // Frame 3 is shot0004, just deleted, so the picture of frame 2 is expected. The loop above had
    // already read shot0004, so an answer from that earlier opening would fail the comparison.
    ASSERT_EQ(video->GetCachedFrame(3 * kPALFrame, format, {}, cached), 0x20070000);
    EXPECT_EQ(RowsUnlike(cached, frameOf(2), StillPlugin::kWidth, StillPlugin::kHeight), 0);
  }
}

// A numbered sequence deleted through its importer loses every file, each
// through the plug-in when it deletes files, else from the disk.
TEST(FileImporter, DeletingANumberedSequenceDeletesEveryFileOfIt) {
  const ingesthub_test::MetadataWriterStoppedAtEnd writerGoes;
  const ingesthub_test::CreatorRegistration fileImporters(QV::ImporterObjectKind::File,
                                                          &QV::FileImporter::RegisterCreator);
  StillPlugin plugin;
  const auto factory = QV::ImporterFactory::Instance();
  factory->AddImporterModule(KWB::InterfaceRef<QV::IMediaModule>(plugin.module.Get()));
  for (const bool pluginDeletes : {false, true}) {
    SCOPED_TRACE(pluginDeletes ? "the plug-in deletes" : "deleted from the disk");
    // Set before the media is opened, so the importer meets the right value from the start.
    plugin.module->Info().canDelete = pluginDeletes ? 1 : 0;
    const std::string dir =
        kelvra::testkit::TempPath(pluginDeletes ? "stills-delete-plugin" : "stills-delete");
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Writes take01 to take04. The gap from 05 to 08 is what keeps take09 out of the sequence.
    ASSERT_TRUE(kelvra::testkit::RunCommand(
        "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 4 " +
        Quote(dir + "/take%02d.png")));
    // Not of the sequence: the number does not follow on.
    ASSERT_TRUE(kelvra::testkit::WriteFile(dir + "/take09.png", "other"));
    // Declared inside the loop and captured by reference, so the handler that fills it must be
    // replaced before the round ends.
    std::vector<std::string> deleted;
    // A copy of the plug-in's own handler. The wrapper below passes everything but deletion on to
    // it, and it is put back at the end of the round.
    const ingesthub_test::SelectorHandler stills = plugin.module->handler;
    plugin.module->handler = [&](std::int32_t selector, std::intptr_t p1, std::intptr_t p2) -> std::int32_t {
      // Selector 41 asks for a deletion. Its record arrives in p1, whereas the still plug-in reads
      // its records from p2.
      if (selector != 41) return stills(selector, p1, p2);
      const auto* record = reinterpret_cast<const ImporterDeleteFileRecord*>(p1);
      deleted.push_back(yulcore::ToUTF8(record->deleteFilePath));
      // The file is really removed, so the check that the files are gone holds for both rounds.
      fs::remove(deleted.back());
      return 0;
    };
    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_VideoPAL,
                             audio = yulmediatypes::kFrameRate_Zero;
    YW::Rect rect{};
    yulmediatypes::PixelAspectRatio aspect{1, 1};
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
    const std::u16string first = yulcore::ToUTF16(dir + "/take01.png");
    ASSERT_EQ(factory->CreateMediaInfo(first, QV::ImporterInterpretation{rate, audio, rect, aspect}, true,
                                       &outByte, &info, data, options, true),
              0);
    auto* importer = dynamic_cast<QV::FileImporter*>(info.Get());
    ASSERT_NE(importer, nullptr);
    // Without this the deletion below would concern a single file and prove nothing about the
    // sequence.
    ASSERT_TRUE(importer->IsNumberedStillSequence());
    EXPECT_EQ(importer->DeleteMedia(first), 0x20070000);
    for (int n = 1; n <= 4; ++n) EXPECT_FALSE(fs::exists(dir + "/take0" + std::to_string(n) + ".png")) << n;
    EXPECT_TRUE(fs::exists(dir + "/take09.png"));
    // Tells the two ways apart: the files vanish in both rounds, but only a plug-in that can
    // delete is asked, once for each of the four files.
    EXPECT_EQ(deleted.size(), pluginDeletes ? 4u : 0u);
    plugin.module->handler = stills;
  }
}

// A quiet file is opened again by the fetch's unquiet period: the plug-in
// is asked with the private data of that opening, not the closed one's.
TEST(VideoImporterStream, AFrameOfAQuietFileCarriesThePrivateDataOfItsReopening) {
  const auto module = FakeModule::Make();
  const auto instance = FakeInstance::Make(module);
  // The first opening has null private data and the reopening has the address of reopened, so the
  // two cannot be confused. Only that address matters; the value of the int is not used.
  instance->privateData = nullptr;
  int reopened = 0;
  instance->reopenData = &reopened;
  std::vector<void*> seen;
  // Notes the private data of each frame request and reports success without drawing, since this
  // test does not look at the picture.
  module->handler = [&](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
    if (selector == kGetFrame) seen.push_back(reinterpret_cast<ImporterGetFrameRecord*>(p2)->privateData);
    return 0;
  };
  QV::VideoStreamSetup setup;
  setup.pixelAspectRatio = {1, 1};
  setup.contentState = yulcore::utility::Guid::CreateUnique();
  KWB::InterfaceRef<QV::VideoImporterStream> stream(QV::VideoImporterStream::Create());
  stream->Initialize(ingesthub_test::MovieInfo(10, false),
                     KWB::InterfaceRef<QV::ImporterInstanceLink>(instance.Get()), setup);
  YW::VideoFrameRef frame = MakeFrame(720, 576);
  ASSERT_EQ(stream->GetFrame(2 * kPALFrame, {}, 0, 0, frame, yulmediatypes::kRenderQuality_Full, 0, false,
                             false, false, false, 1.0),
            0);
  // Exactly one request is expected, carrying the data of the reopening. A null here would mean
  // that the value was taken before the file was opened again.
  EXPECT_EQ(seen, std::vector<void*>{&reopened});
}

// A 29.97 fps stream of ffmpeg's `telecine=pattern=23` frames, asked with
// pulldown removal at each film frame's time, gives that film frame bit for
// bit: the C frame from the fields of two video frames.
TEST(VideoImporterStream, PulldownRemovalGivesBackEachFilmFrame) {
  constexpr int kWidth = 320, kHeight = 240;
  constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;
  // Both clips come from the same 24 source pictures; the second merely adds the telecine filter.
  // Any difference between them is therefore the pulldown itself.
  const auto frames = [](const std::string& name, const std::string& filters) {
    const std::string path = kelvra::testkit::TempPath(name + ".bgra");
    EXPECT_TRUE(kelvra::testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=24000/1001 -vf " +
        Quote("trim=end_frame=24,format=bgra" + filters) + " -pix_fmt bgra -f rawvideo " + Quote(path)));
    return kelvra::testkit::ReadBytes(path);
  };
  const std::vector<std::uint8_t> film = frames("pulldown-film", "");
  const std::vector<std::uint8_t> video = frames("pulldown-video", ",telecine=pattern=23");
  ASSERT_EQ(film.size(), 24 * kFrameBytes);
  // The 2:3 pattern spreads 4 film frames over 5 video frames, so 24 become 30.
  ASSERT_EQ(video.size(), 30 * kFrameBytes);

  QV::FileInformation info = ingesthub_test::MovieInfo(30, false);
  info.Set32(kFileInfo_Width, kWidth);
  info.Set32(kFileInfo_Height, kHeight);
  // The time base is 30000/1001, about 29.97 fps. One frame lasts 1001 units, so 30 frames have a
  // length of 30030.
  info.Set32(kFileInfo_TimeBaseRate, 30000);
  info.Set32(kFileInfo_TimeBaseSample, 1001);
  info.Set32(kFileInfo_Length, 30 * 1001);
  info.Set8(kFileInfo_FieldType, 1);  // upper field first, as telecine writes
  info.Set32(kFileInfo_HasPulldown, 1);
  info.Set32(kFileInfo_PulldownCadence, kCvPulldownCadence_AA);
  const auto module = FakeModule::Make();
  const auto instance = FakeInstance::Make(module);
  std::vector<std::int32_t> asked;
  module->handler = [&](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
    if (selector != kGetFrame) return 0;
    auto* record = reinterpret_cast<ImporterGetFrameRecord*>(p2);
    // Turns the record's time into a video frame number: with 1001 units to a frame, time 3003 is
    // frame 3.
    const std::int32_t n = record->time / record->sampleSize;
    // Keeps the order of the requests, which is compared exactly further down.
    asked.push_back(n);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(
          record->pixels + static_cast<std::ptrdiff_t>(y) * record->rowBytes,
          video.data() + static_cast<std::size_t>(n) * kFrameBytes + static_cast<std::size_t>(y) * kWidth * 4,
          kWidth * 4);
    return 0;
  };
  QV::VideoStreamSetup setup;
  setup.pixelAspectRatio = {1, 1};
  setup.contentState = yulcore::utility::Guid::CreateUnique();
  KWB::InterfaceRef<QV::VideoImporterStream> stream(QV::VideoImporterStream::Create());
  stream->Initialize(info, KWB::InterfaceRef<QV::ImporterInstanceLink>(instance.Get()), setup);
  // The stream must have taken up the pulldown from the file information, or the loop below would
  // not test its removal.
  ASSERT_EQ(stream->HasPulldown(), 1);

  // Times step by film frames, not video frames. Film frame 3 starts at 3.75 video frames, yet its
  // whole picture is in video frame 4, so rounding the time down would pick the wrong one.
  const TickTime filmFrame = yulmediatypes::kFrameRate_23976.GetTicksPerFrame();
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE(n);
    // Emptied each round so that the list holds the requests for this film frame alone.
    asked.clear();
    YW::VideoFrameRef out = MakeFrame(kWidth, kHeight);
    // The last flag before the scale asks for pulldown removal; the plain request after the loop
    // passes false there.
    ASSERT_EQ(stream->GetFrame(n * filmFrame, {}, 0, 0, out, yulmediatypes::kRenderQuality_Full, 0, false,
                               false, false, true, 1.0),
              0);
    // No unlike row is allowed: the fields must be put together again without any blending or
    // scaling.
    EXPECT_EQ(RowsUnlike(out, film.data() + static_cast<std::size_t>(n) * kFrameBytes, kWidth, kHeight), 0);
    // A B C D fill video frames 0 1 (2 3) 4 of each five.
    const int group = n / 4, place = n % 4;
    // For n = 6, group is 1 and place is 2, so video frames 8 and 7 are asked for, the later one
    // first. For n = 7, place is 3 and the single frame 9 is enough. The last film frame, 23,
    // needs video frame 29, the last of the 30.
    const std::vector<std::int32_t> frames =
        place == 2 ? std::vector<std::int32_t>{group * 5 + 3, group * 5 + 2}
                   : std::vector<std::int32_t>{group * 5 + (place == 3 ? 4 : place)};
    EXPECT_EQ(asked, frames);
  }
  // Without removal the same times are video frames of their own.
  YW::VideoFrameRef plain = MakeFrame(kWidth, kHeight);
  // Video frame 3 carries one field of C and one of D, so it equals no film frame. Getting it back
  // unchanged shows that the stream leaves pulldown alone unless asked.
  ASSERT_EQ(stream->GetFrame(3 * yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame(), {}, 0, 0, plain,
                             yulmediatypes::kRenderQuality_Full, 0, false, false, false, false, 1.0),
            0);
  EXPECT_EQ(RowsUnlike(plain, video.data() + 3 * kFrameBytes, kWidth, kHeight), 0);
}

}  // namespace
