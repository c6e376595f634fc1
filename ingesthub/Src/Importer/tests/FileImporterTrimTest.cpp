/*
 * Checks how a file importer sizes, copies, saves and trims its media, and how it writes timecode
 * and logging into XMP. Media builds the common ground: a directory of its own, a file in it, a
 * scripted plug-in module and an importer opened over both. A test sets the plug-in's script and
 * its capability flags, calls the importer, and then looks at the result code, the selectors that
 * were sent and the files left on disk. Tests on real movies let ffmpeg, ffprobe and exiftool
 * judge the outcome, and are skipped where the tools they look for are absent. XMP tests call
 * ShutdownMetadataWrites before they read a file back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CreatorRegistration.h"
#include "FileImporterFixture.h"
#include "Heapwell/Heapwell.h"
#include "Importer/FileImporter.h"
#include "Importer/ImporterFactory.h"
#include "Importer/ImporterPool.h"
#include "ImporterObjectFakes.h"
#include "ImporterSDK.h"
#include "MetadataWrites.h"
#include "Stackroot/Media.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"

namespace {

namespace fs = std::filesystem;
using ingesthub_test::FakeModule;
using kelvra::testkit::Quote;
using kelvra::testkit::RunTool;
using QV::FileImporter;
using yulmediatypes::kTicksPerSecond;

constexpr std::int32_t kOpenFile = 39, kGetInfo = 37, kCopyDest = 56, kCopy = 51, kTrim = 44, kSize = 42;
// The result expected when a copy is turned down before the plug-in is asked to make it.
constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);
// The result expected when a progress callback returned false, whether the plug-in or the importer
// did the copying.
constexpr std::int32_t kStopped = static_cast<std::int32_t>(0xA00F0007u);

using yulcore::Narrow;
using yulcore::Widen;

// A file that cannot be opened reads as an empty string, so a comparison with expected contents
// fails instead of throwing.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
// Replaces what the file held. The stream is a temporary, so the bytes are flushed and the file
// closed when the statement ends, and the next line can read them.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file importer over a scripted module: `info` describes the file, the
// test's handler answers the copy and trim selectors.
struct Media {
  using Plugin = std::function<std::int32_t(std::int32_t, std::intptr_t)>;
  // The default of 10000 bytes makes size checks easy to follow: a quarter of the file is 2500. An
  // empty name gives clip.kvr; a script passed here is already in place while the file is opened.
  explicit Media(const QV::FileInformation& fileInfo, std::string contents = std::string(10000, 'm'),
                 std::string name = "", Plugin script = {})
      : plugin(std::move(script)) {
    // Shared by all Media objects, so two of them in one test still get separate directories and
    // their output files cannot meet.
    static int serial = 0;
    dir = kelvra::testkit::TempPath("trim-" + std::to_string(serial++));
    fs::create_directories(dir);
    path = dir + "/" + (name.empty() ? "clip.kvr" : name);
    if (!fs::exists(path)) Write(path, contents);
    info = fileInfo;
    module = FakeModule::Make();
    module->AddFormat(QV::FileDesc{7, u"Test", u"*.kvr;*.mov;*.avi;*.mp4;*.m2t", 0, {}});
    // File information and opening are answered here, so a script sees neither selector. The
    // script is looked up at the moment of the call, which lets a test assign plugin after the
    // open; without one the answer is 3.
    module->handler = [this](std::int32_t selector, std::intptr_t p1, std::intptr_t p2) -> std::int32_t {
      if (selector == kGetInfo) {
        std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
        return 0;
      }
      if (selector == kOpenFile) return 0;
      // The record: selectors sent through an instance carry it second,
      // after the file's reference.
      return plugin ? plugin(selector, p2 != 0 ? p2 : p1) : 3;
    };
    // The importer is opened inside the constructor, so whatever plug-in behaviour the open itself
    // needs has to come in through the script parameter.
    opened = ingesthub_test::OpenFileImporter(module, Widen(path), &object, &importer);
    base::UiQueue::Get().Drain();
  }
  // Counts from the module's whole record of calls, the open included. A test that wants a later
  // stretch alone clears the record first.
  std::int32_t Count(std::int32_t selector) const {
    return static_cast<std::int32_t>(std::count(module->calls.begin(), module->calls.end(), selector));
  }

  std::string dir, path;
  QV::FileInformation info;
  KWB::InterfaceRef<FakeModule> module;
  Plugin plugin;
  KWB::InterfaceRef<QV::IImporterObject> object;
  FileImporter* importer = nullptr;
  // Stays negative until the open has answered, so an importer that was not opened cannot pass for
  // success.
  std::int32_t opened = -1;
};

// One frame at 25 frames a second, so 25 of them make a second.
constexpr yulmediatypes::TickTime kPalFrame = kTicksPerSecond / 25;

// A 29.97 fps movie `units` long in its time base of 1,001 units a frame.
QV::FileInformation NtscMovie(std::int32_t units) {
  // The length is given in time base units, not frames: 300 * 1001 units are 300 frames, while 500
  // units are less than one.
  QV::FileInformation info = ingesthub_test::MovieInfo(units);
  info.Set32(kFileInfo_TimeBaseRate, 30000);
  info.Set32(kFileInfo_TimeBaseSample, 1001);
  return info;
}

// Without the plug-in's help a video's size is its share of the file: 25 of 100 frames of 10000
// bytes give 2500. Plain sound is worked out from its format instead: 48000 frames of 2 channels
// and 2 bytes are 192000 bytes, more than the test file holds.
TEST(FileImporterTrim, TrimmedSizesFollowTheFileOnDisk) {
  QV::FileInformation audio = ingesthub_test::AudioOnly(48000 * 10);
  audio.Set32(kFileInfo_SampleType, kCvAudioSampleType_16BitInt);
  // A length shorter than one frame of its time base: a video of no length.
  const QV::FileInformation empty = NtscMovie(500);
  struct Case {
    const char* what;
    QV::FileInformation info;
    bool plugin;
    yulmediatypes::TickTime duration;
    std::int64_t size;
  } cases[] = {
      {"a quarter of a video's length is a quarter of its bytes", ingesthub_test::MovieInfo(100), false,
       25 * kPalFrame, 2500},
      {"a video of no length is taken whole", empty, false, 25 * kPalFrame, 10000},
      {"one second of 16-bit stereo at 48 kHz", audio, false, kTicksPerSecond, 192000},
      {"the plug-in's own size", ingesthub_test::MovieInfo(100), true, 25 * kPalFrame, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Media media(c.info);
    ASSERT_EQ(media.opened, 0);
    // The script below answers the size selector in all cases, so this flag alone decides whether
    // its 777 is used.
    media.module->Info().canCalcSizes = c.plugin ? 1 : 0;
    media.plugin = [](std::int32_t selector, std::intptr_t p1) {
      if (selector != kSize) return 3;
      reinterpret_cast<ImporterTrimmedSizeRecord*>(p1)->size = 777;
      return 0;
    };
    // Starts at a value no case expects, so a call that succeeds without writing the size is
    // noticed.
    std::int64_t size = -1;
    EXPECT_EQ(media.importer->GetTrimmedSize({}, 0, c.duration, &size), 0);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(media.importer->GetMediaFileSize({}, &size), 0);
    // The same flag governs the size of the whole file: 777 from the plug-in, or else the size on
    // disk.
    EXPECT_EQ(size, c.plugin ? 777 : static_cast<std::int64_t>(fs::file_size(media.path)));
  }
}

// Numbered stills are copied one file to a frame. The in point is added to the number in the
// source name, and the copies count up from the number in the target name.
TEST(FileImporterTrim, StillRangeCopiesExactlyItsFramesAndAStoppedOneLeavesNoneBehind) {
  Media media(ingesthub_test::MovieInfo(12));
  // The contents name the frame's index, so a copy taken from the wrong file is noticed: shot100
  // holds frame 0 and shot111 frame 11.
  for (int i = 0; i < 12; ++i)
    Write(media.dir + "/shot" + std::to_string(100 + i) + ".png", "frame " + std::to_string(i));
  const std::u16string source = Widen(media.dir + "/shot100.png");
  const std::u16string target = Widen(media.dir + "/cut500.png");
  const auto rate = yulmediatypes::kFrameRate_VideoPAL;
  ASSERT_EQ(
      media.importer->CopyStillRange(source, target, 5 * kPalFrame, 3 * kPalFrame, rate, nullptr, nullptr),
      0);
  // Starting 5 frames in, shot105, shot106 and shot107 become cut500, cut501 and cut502.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Bytes(media.dir + "/cut" + std::to_string(500 + i) + ".png"), "frame " + std::to_string(5 + i));
  // The range ends before its out point; a fourth file would mean one frame too many.
  EXPECT_FALSE(fs::exists(media.dir + "/cut503.png"));

  // Stopped at its second frame: the frames it made go, one that stood
  // there before is not removed.
  Write(media.dir + "/new701.png", "older");
  // Lives outside the callback, which has no captures and gets the counter through its context
  // pointer. The first call returns true and the second false.
  int calls = 0;
  auto stopSecond = [](float, void* count) { return ++*static_cast<int*>(count) < 2; };
  EXPECT_EQ(media.importer->CopyStillRange(source, Widen(media.dir + "/new700.png"), 0, 4 * kPalFrame, rate,
                                           stopSecond, &calls),
            kStopped);
  EXPECT_FALSE(fs::exists(media.dir + "/new700.png"));
  // Only the presence of the earlier file is checked here, not its contents.
  EXPECT_TRUE(fs::exists(media.dir + "/new701.png"));
  EXPECT_FALSE(fs::exists(media.dir + "/new702.png"));
}

// The plug-in's copy: selector 56 may name another destination, selector 51
// writes the file, telling its progress.
TEST(FileImporterTrim, PluginCopyGoesWhereThePluginSaysAndCleansUpAfterAFailure) {
  // The table pairs the plug-in's two answers, the destination it chooses and the outcome of its
  // copy, with what the caller should get back. A null written marks the cases that must leave
  // nothing at the destination.
  struct Case {
    const char* what;
    std::string chosen;  // the block selector 56 hands back ("" none)
    bool unterminated;   // the block has no zero
    std::int32_t copyAnswer;
    std::int32_t result;
    const char* written;  // the file the caller gets
  } cases[] = {
      {"no destination of the plug-in's", "", false, 0, 0, "out.kvr"},
      {"a destination of the plug-in's", "chosen.kvr", false, 0, 0, "chosen.kvr"},
      {"a destination without its zero", "cut.kvr", true, 0, 0, "cut.kvr"},
      {"a copy that fails half way", "", false, 4, static_cast<std::int32_t>(0xA00F0006u), nullptr},
      {"a copy the user stopped", "", false, 300, kStopped, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Media media(ingesthub_test::MovieInfo(100), "source bytes");
    // Without this flag the importer would do the copying itself, as in the test on a real movie
    // below.
    media.module->Info().canCopy = 1;
    media.plugin = [&](std::int32_t selector, std::intptr_t p1) -> std::int32_t {
      if (selector == kCopyDest) {
        // Declining to name a destination is no failure: the copy goes on to the path the caller
        // gave.
        if (c.chosen.empty()) return 3;
        const std::u16string name = Widen(media.dir + "/" + c.chosen);
        // In the unterminated case the block is exactly as long as the name, so the end of the
        // path can be found only from the size of the block, and reading on to a zero would run
        // past it.
        const std::size_t units = name.size() + (c.unterminated ? 0 : 1);
        // The block passes to the importer, which must release it; the count of live pointers
        // further down catches one that is kept.
        auto* block = reinterpret_cast<char16_t*>(CvNewPtrClear(static_cast<std::int32_t>(units * 2)));
        std::memcpy(block, name.data(), name.size() * 2);
        reinterpret_cast<ImporterCopyDestRecord*>(p1)->newDestinationPath = block;
        return 0;
      }
      if (selector != kCopy) return 3;
      const auto* record = reinterpret_cast<const ImporterCopyRecord*>(p1);
      // A copy that is going to fail writes a few bytes first, so that there is a partial file to
      // clean up.
      Write(Narrow(record->destinationPath), c.copyAnswer == 0 ? Bytes(Narrow(record->sourcePath)) : "part");
      // Reporting 5 of 10 must reach the caller as 0.5. A zero from the callback means the caller
      // wants to stop, and the plug-in passes that on by answering 300.
      if (record->progressCallback(5, 10, record->progressContext) == 0) return 300;
      return c.copyAnswer;
    };
    // Taken before the copy and compared after it in all cases, failures and stops included.
    const std::int64_t live = CvLivePtrCount();
    std::vector<float> heard;
    auto listen = [](float progress, void* list) {
      static_cast<std::vector<float>*>(list)->push_back(progress);
      return true;
    };
    auto stop = [](float, void*) { return false; };
    // Goes in as the caller's wish and comes back as the path really written, so it may differ
    // after the call.
    std::u16string destination = Widen(media.dir + "/out.kvr");
    YW::BinaryData id;
    // The unary plus turns both lambdas into plain function pointers; without it the two arms of
    // the condition would have different types and not compile.
    EXPECT_EQ(media.importer->CopyMedia({}, destination, c.copyAnswer == 300 ? +stop : +listen, &heard, &id),
              c.result);
    EXPECT_EQ(CvLivePtrCount(), live);
    if (c.written != nullptr) {
      EXPECT_EQ(destination, Widen(media.dir + "/" + c.written));
      EXPECT_EQ(Bytes(media.dir + "/" + c.written), "source bytes");
      EXPECT_EQ(heard, std::vector<float>{0.5f});
      EXPECT_EQ(id.Size(), 38u * 2);
    } else {
      EXPECT_FALSE(fs::exists(media.dir + "/out.kvr"));
    }
  }
}

// Cleaning up after a failed copy must not cost the user a file that was at the destination
// beforehand.
TEST(FileImporterTrim, APluginCopyNeverRemovesAFileThatStoodThereOrTakesAnOverlongPath) {
  Media media(ingesthub_test::MovieInfo(100), "source bytes");
  media.module->Info().canCopy = 1;
  // Fails the copy without touching the destination, so any change to the older file would be the
  // importer's doing.
  media.plugin = [](std::int32_t selector, std::intptr_t) { return selector == kCopy ? 4 : 3; };
  Write(media.dir + "/kept.kvr", "older");
  std::u16string destination = Widen(media.dir + "/kept.kvr");
  EXPECT_LT(media.importer->CopyMedia({}, destination, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Bytes(media.dir + "/kept.kvr"), "older");

  // The name alone is 2048 units long, before the directory is added. Such a path has to be
  // refused before the copy selector is sent.
  std::u16string overlong = Widen(media.dir + "/") + std::u16string(2048, u'a');
  // The copy attempted above is in the record too; clearing it lets the count below speak for the
  // long path alone.
  media.module->calls.clear();
  EXPECT_EQ(media.importer->CopyMedia({}, overlong, nullptr, nullptr, nullptr), kFailed);
  EXPECT_EQ(media.Count(kCopy), 0);
}

// Without a copy of the plug-in's the file is copied here: ffprobe and
// ffmpeg judge the copy of a real movie.
TEST(FileImporterTrim, AFileCopyOfRealMediaKeepsEveryFrame) {
  if (!kelvra::testkit::HaveTool("ffmpeg") || !kelvra::testkit::HaveTool("ffprobe"))
    GTEST_SKIP() << "no ffmpeg";
  const std::string movie = kelvra::testkit::TempPath("trim-real.avi");
  ASSERT_TRUE(
      kelvra::testkit::RunCommand("ffmpeg -nostdin -y -f lavfi -i testsrc=size=720x576:rate=25 -t 2 "
                                  "-target pal-dv " +
                                  Quote(movie)));
  // The importer is opened over an empty clip.kvr and the real movie is put in its place
  // afterwards. That is enough here, since the scripted module describes the file and the copy
  // works on the bytes.
  Media media(ingesthub_test::MovieInfo(50), "", "");
  fs::copy_file(movie, media.path, fs::copy_options::overwrite_existing);
  std::vector<float> heard;
  auto listen = [](float progress, void* list) {
    static_cast<std::vector<float>*>(list)->push_back(progress);
    return true;
  };
  std::u16string destination = Widen(media.dir + "/copy.avi");
  // The module's copy flag is left alone, so the importer copies the file on its own and reports
  // progress itself.
  ASSERT_EQ(media.importer->CopyMedia({}, destination, listen, &heard, nullptr), 0);
  const std::string copy = media.dir + "/copy.avi";
  const std::string count =
      "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames -of csv=p=0 ";
  // Two seconds at 25 frames a second are 50 frames.
  EXPECT_EQ(RunTool(count + Quote(copy)), "50\n");
  // Gives one checksum for each decoded frame; the lines starting with # are ffmpeg's header and
  // are dropped before the comparison.
  auto frames = [&](const std::string& file) {
    return RunTool("ffmpeg -v error -nostdin -i " + Quote(file) + " -map 0:v -f framemd5 - | grep -v '^#'");
  };
  EXPECT_EQ(frames(copy), frames(media.path));
  // Needed before back() is called, which is undefined on an empty vector.
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), 1.0f);
  // Progress comes in whole thousandths: 0.25 passes, while 0.2504 would be cut to 0.25 and fail.
  for (float p : heard) EXPECT_EQ(p, static_cast<float>(static_cast<int>(p * 1000.0f)) / 1000.0f);

  // Stopped by the user: nothing is left at the destination.
  auto stop = [](float, void*) { return false; };
  std::u16string other = Widen(media.dir + "/stopped.avi");
  EXPECT_EQ(media.importer->CopyMedia({}, other, stop, &heard, nullptr), kStopped);
  EXPECT_FALSE(fs::exists(media.dir + "/stopped.avi"));
}

// The plug-in gets its range in units of the file's time base, not in ticks, and its error answers
// become separate result codes, so callers can tell one failure from another.
TEST(FileImporterTrim, PluginTrimSendsTimeBaseUnitsAndNamesItsFailures) {
  const QV::FileInformation ntsc = NtscMovie(300 * 1001);
  const yulmediatypes::TickTime frame = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
  struct Case {
    std::int32_t answer;
    bool stopAtEnd;
    std::int32_t result;
  } cases[] = {
      {0, false, 0},
      {0, true, kStopped},
      {4, false, static_cast<std::int32_t>(0xA00701F6u)},
      {21, false, static_cast<std::int32_t>(0xA00701F5u)},
      {22, false, static_cast<std::int32_t>(0xA00701FBu)},
      {9, false, static_cast<std::int32_t>(0xA0070068u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Media media(ntsc);
    // A copy of the record, because the importer's own need not outlive the call. It is zeroed, so
    // a trim selector that was not sent shows up as wrong values.
    ImporterTrimRecord seen{};
    media.plugin = [&](std::int32_t selector, std::intptr_t p1) -> std::int32_t {
      if (selector != kTrim) return 3;
      seen = *reinterpret_cast<const ImporterTrimRecord*>(p1);
      // The output is written whatever the answer will be, so the failing cases also prove that
      // the importer removes it.
      Write(Narrow(seen.destinationPath), "trimmed");
      return c.answer;
    };
    // Refuses only at progress 1.0. This covers a stop that comes when the plug-in has finished
    // and answered 0: the result must still be a stop and the finished file must go.
    auto answer = [](float progress, void* stop) { return !(progress == 1.0f && *static_cast<bool*>(stop)); };
    bool stop = c.stopAtEnd;
    const std::string out = media.dir + "/trim.kvr";
    EXPECT_EQ(
        media.importer->TrimThroughPlugin(Widen(out), 10 * frame, 20 * frame, {}, true, false, answer, &stop),
        c.result);
    // Ten frames of 1001 units are 10010; the duration of 20 frames becomes 20020 in the same way.
    EXPECT_EQ(seen.inPoint, 10 * 1001);
    EXPECT_EQ(seen.duration, 20 * 1001);
    EXPECT_EQ(seen.rateValue, 30000);
    EXPECT_EQ(seen.rateScale, 1001);
    // The call asks for sound without picture, so a mix-up of the two flags would show here.
    EXPECT_EQ(seen.keepAudio, 1);
    EXPECT_EQ(seen.keepVideo, 0);
    // A file may remain only after success, though the plug-in wrote one in all cases.
    EXPECT_EQ(fs::exists(out), c.result == 0);
    EXPECT_FALSE(media.importer->ReportProgress(0.5f));  // the callback is gone with the trim
  }
}

// The importer's path and its entry in the pool have to change together: after a refused save both
// still carry the old name, after a successful one both carry the new.
TEST(FileImporterTrim, ASaveMovesTheImporterAndItsPoolEntryOnlyWhenThePluginSaved) {
  constexpr std::int32_t kSave = 40;
  struct Case {
    const char* what;
    bool version8;
    std::int32_t answer;
    std::int32_t result;
  } cases[] = {
      {"saved", true, 0, 0},
      {"refused by the plug-in", true, 2, static_cast<std::int32_t>(0xA0070066u)},
      {"a plug-in that cannot save", false, 0, static_cast<std::int32_t>(0xA0070065u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Media media(ingesthub_test::MovieInfo(100), "saved bytes");
    // A module without this is not sent the save selector at all, which the count of zero below
    // confirms.
    media.module->version8 = c.version8;
    ImporterSaveRecord seen{};
    media.plugin = [&](std::int32_t selector, std::intptr_t p1) -> std::int32_t {
      if (selector != kSave) return 3;
      seen = *reinterpret_cast<const ImporterSaveRecord*>(p1);
      // Plays the plug-in's part of a move: the file is really renamed, and only when the answer
      // will be success.
      if (c.answer == 0) fs::rename(Narrow(seen.sourcePath), Narrow(seen.destinationPath));
      return c.answer;
    };
    const auto pool = QV::ImporterPool::Instance();
    // The pool finds an importer by its path, so this entry shows whether a save is carried
    // through to the pool.
    pool->Add(KWB::InterfaceRef<KWB::KWBUnknown>(media.object.Get()), {}, {}, {}, 0);
    const std::u16string from = Widen(media.path), to = Widen(media.dir + "/moved.kvr");
    EXPECT_EQ(media.importer->SaveAs({}, from, to, true, nullptr, nullptr), c.result);
    const bool saved = c.result == 0;
    EXPECT_EQ(media.importer->GetMediaPath(), saved ? to : from);
    EXPECT_EQ(media.Count(kSave), c.version8 ? 1 : 0);
    if (c.version8) {
      // The true passed to SaveAs asks for a move rather than a copy and must arrive in the record
      // as 1.
      EXPECT_EQ(seen.move, 1);
    }
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t byte = 0;
    // Exactly one of the two names may find the importer; finding both would mean the old entry
    // was left behind.
    EXPECT_EQ(pool->Find(from, &data, &options, &byte).Get() != nullptr, !saved);
    EXPECT_EQ(pool->Find(to, &data, &options, &byte).Get() != nullptr, saved);
    // The pool is shared by the process, so the entry is taken out under whichever name it now
    // has, before this case's media goes away.
    pool->Remove(saved ? to : from);
  }
}

// Unlike TrimThroughPlugin, which answers a stop with a code of its own, a project trim reports
// success when the user stops it. A caller therefore cannot conclude from the result that the file
// exists.
TEST(FileImporterTrim, AProjectTrimTheUserStoppedAnswersSuccessAndLeavesNoFile) {
  struct Case {
    const char* what;
    std::int32_t answer;
    bool stop;
    std::int32_t result;
    bool file;
  } cases[] = {
      {"trimmed", 0, false, 0, true},
      {"stopped at its end", 0, true, 0, false},
      {"a range the plug-in cannot cut", 22, false, static_cast<std::int32_t>(0xA00701FBu), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Media media(ingesthub_test::MovieInfo(100));
    media.plugin = [&](std::int32_t selector, std::intptr_t p1) -> std::int32_t {
      if (selector != kTrim) return 3;
      // Written before the answer is given, so the stopped and the failed case both have a file to
      // remove.
      Write(Narrow(reinterpret_cast<const ImporterTrimRecord*>(p1)->destinationPath), "trimmed");
      return c.answer;
    };
    KWB::InterfaceRef<JQ::Deprecated::IMedia> clip;
    ASSERT_EQ(JQ::Deprecated::MediaFactory::CreateFileMedia(
                  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(media.importer), {}, {},
                  yulmediatypes::kFrameRate_VideoPAL, false, false, -1, 0, clip),
              0);
    const auto project = stackroot_testing::As<JQ::IProject>(
        stackroot_testing::Make<stackroot_testing::Project>(JQ::Ref<JQ::IProjectItem>()));
    // Refuses at the first report when stop is set, in contrast to the callback of the plug-in
    // trim test, which waits for 1.0.
    auto answer = [](float, void* stop) { return !*static_cast<bool*>(stop); };
    bool stop = c.stop;
    const std::string out = media.dir + "/cut.kvr";
    EXPECT_EQ(media.importer->TrimToProject(project, clip, Widen(out), 0, 10 * kPalFrame, {}, true, true,
                                            answer, &stop),
              c.result);
    EXPECT_EQ(fs::exists(out), c.file);
    // Cleared so that the count below covers the call without a project, which must throw before
    // the plug-in is asked to trim.
    media.module->calls.clear();
    EXPECT_ANY_THROW(
        media.importer->TrimToProject({}, clip, Widen(out), 0, kPalFrame, {}, true, true, nullptr, nullptr));
    EXPECT_EQ(media.Count(kTrim), 0);
  }

  // A medium no master clip can play (it has no stream) is not trimmed.
  Media media(ingesthub_test::MovieInfo(100));
  const auto streamless =
      stackroot_testing::As<JQ::Deprecated::IMedia>(stackroot_testing::Make<stackroot_testing::Media>(
          KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(media.importer)));
  const auto project = stackroot_testing::As<JQ::IProject>(
      stackroot_testing::Make<stackroot_testing::Project>(JQ::Ref<JQ::IProjectItem>()));
  // The result is a success code other than 0, so a test for negative values alone would take this
  // for a finished trim.
  EXPECT_EQ(media.importer->TrimToProject(project, streamless, Widen(media.dir + "/cut.kvr"), 0, kPalFrame,
                                          {}, true, true, nullptr, nullptr),
            0x20070000);
  EXPECT_EQ(media.Count(kTrim), 0);
}

// A trim check first cuts the range to the media and then asks the plug-in, which may move the in
// point. The caller's range is updated even when the answer is no.
TEST(FileImporterTrim, ATrimCheckCutsTheRangeToTheMediaAndTakesThePluginsRange) {
  constexpr std::int32_t kCheck = 43;
  const QV::FileInformation ntsc = NtscMovie(100 * 1001);
  const yulmediatypes::TickTime frame = yulmediatypes::kFrameRate_VideoNTSC.GetTicksPerFrame();
  struct Case {
    const char* what;
    std::int32_t answer;
    std::int32_t pluginIn;  // what the plug-in writes back (-1 leaves it)
    bool result;
    yulmediatypes::TickTime in, duration;
  } cases[] = {
      {"the range cut to the end", 0, -1, true, 90 * frame, 10 * frame},
      {"the plug-in moves the in point to a key frame", 0, 84 * 1001, true, 84 * frame, 10 * frame},
      {"cannot trim", 20, -1, false, 90 * frame, 10 * frame},
      {"not supported", 3, -1, false, 90 * frame, 10 * frame},
      {"a plug-in failure", 2, -1, false, 90 * frame, 10 * frame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Media media(ntsc);
    ImporterTrimCheckRecord seen{};
    media.plugin = [&](std::int32_t selector, std::intptr_t p1) -> std::int32_t {
      if (selector != kCheck) return 3;
      auto* record = reinterpret_cast<ImporterTrimCheckRecord*>(p1);
      // Copied before the plug-in's change is written, so the checks below see what the importer
      // sent and not what came back.
      seen = *record;
      if (c.pluginIn >= 0) record->inPoint = c.pluginIn;
      return c.answer;
    };
    // The range would run to frame 120 of a movie of 100, so 30 frames are cut to the 10 that
    // remain.
    yulmediatypes::TickTime in = 90 * frame, duration = 30 * frame;
    EXPECT_EQ(media.importer->CheckTrim({}, true, true, &in, &duration), c.result);
    // The plug-in is shown the range already cut: 90090 units in and 10010 long.
    EXPECT_EQ(seen.inPoint, 90 * 1001);
    EXPECT_EQ(seen.duration, 10 * 1001);
    EXPECT_EQ(seen.rateValue, 30000);
    // When the plug-in answers 84 * 1001 units, the in point becomes frame 84 and the duration
    // stays at 10 frames.
    EXPECT_EQ(in, c.in);
    EXPECT_EQ(duration, c.duration);
  }
}

}  // namespace

// The trimmed copy starts at the time code of the source's frame at the in
// point: the plug-in cuts a real movie into a QuickTime file with ffmpeg,
// exiftool reads the copy's XMP.
TEST(FileImporterTrim, ATrimmedCopyStartsAtTheTimecodeOfItsInPoint) {
  if (!kelvra::testkit::HaveTool("ffmpeg") || !kelvra::testkit::HaveTool("exiftool"))
    GTEST_SKIP() << "no ffmpeg or exiftool";
  const std::string movie = kelvra::testkit::TempPath("trim-timecode.avi");
  ASSERT_TRUE(
      kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 "
                                  "-t 4 -c:v mjpeg " +
                                  Quote(movie)));
  const ingesthub_test::CreatorRegistration fileImporters(QV::ImporterObjectKind::File,
                                                          &QV::FileImporter::RegisterCreator);
  // The XMP toolkit as the library's start sets it up.
  ASSERT_TRUE(SXMPMeta::Initialize());
  // Follows SXMPMeta, on which the file handling rests; the two are shut down in the opposite
  // order at the end.
  ASSERT_TRUE(SXMPFiles::Initialize(0));
  // The copy's timecode is the source's start plus the in point at 25 frames a second: 50 frames
  // add two seconds, and 30 frames add one second and five frames. The start at zero is listed to
  // show that it is not taken for a missing timecode.
  struct Case {
    const char* what;
    const char* timecode;  // what the plug-in reads in the source, "" for none
    std::int64_t inFrames;
    const char* copied;  // the copy's start timecode, "" for none
  } cases[] = {
      {"cut two seconds in", "00:01:00:00", 50, "00:01:02:00"},
      {"cut at its start", "00:01:00:00", 0, "00:01:00:00"},
      {"a start at zero moves too", "00:00:00:00", 30, "00:00:01:05"},
      {"a source without a timecode", "", 25, ""},
  };
  const auto pool = QV::ImporterPool::Instance();
  // What the plug-in reads in the source's time chunk, and in the copy's
  // when it copies that chunk along.
  const Case* current = nullptr;
  // Fills the time record by byte offset. memcpy is used because an offset such as 26 is not
  // aligned for a 32-bit value. The scale of 25 and the reel name come back in the copy's XMP
  // below.
  auto timeInfo = [&](std::intptr_t p) -> std::int32_t {
    // Answers success but leaves the record as it was, so a source without a timecode differs from
    // a plug-in that fails.
    if (*current->timecode == 0) return 0;
    auto* record = reinterpret_cast<std::uint8_t*>(p);
    std::memcpy(record + 8, current->timecode, std::strlen(current->timecode));
    const std::int32_t scale = 25, sampleSize = 1;
    std::memcpy(record + 26, &scale, 4);
    std::memcpy(record + 30, &sampleSize, 4);
    std::memcpy(record + 60, "Reel 7", 6);
    return 0;
  };
  // The module the importer factory opens the copies with; one for the
  // whole test, since the factory keeps it.
  const QV::FileInformation info = ingesthub_test::MovieInfo(100, false);
  const auto copies = FakeModule::Make();
  copies->AddFormat(QV::FileDesc{7, u"Test movie", u"*.mov", 0, {}});
  // This lambda refers to locals of the test and to the current case through timeInfo, so the
  // module must not be called once the test has returned.
  copies->handler = [&](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
    if (selector == kGetInfo) {
      std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
      return 0;
    }
    if (selector == 52) return timeInfo(p2);
    return selector == kOpenFile ? 0 : 3;
  };
  // Held as the library's start holds it: the last reference ends it.
  const auto factory = QV::ImporterFactory::Instance();
  factory->AddImporterModule(KWB::InterfaceRef<QV::IMediaModule>(copies.Get()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to be set before Media is built, since opening the source may already ask for its time
    // information.
    current = &c;
    // Passed to the constructor rather than assigned later, so that it also answers what is asked
    // during the open.
    auto script = [&](std::int32_t selector, std::intptr_t p) -> std::int32_t {
      if (selector == 52) return timeInfo(p);
      if (selector != kTrim) return 3;
      const auto* trim = reinterpret_cast<const ImporterTrimRecord*>(p);
      // The movie has 25 units a second, so an in point of 50 is 2.0 seconds for ffmpeg. The
      // streams are copied without encoding again, which works at any frame because each MJPEG
      // frame stands alone.
      const std::string cut = "ffmpeg -nostdin -v error -y -ss " + std::to_string(trim->inPoint / 25.0) +
                              " -i " + Quote(movie) + " -t " + std::to_string(trim->duration / 25.0) +
                              " -c copy " + Quote(Narrow(trim->destinationPath));
      return kelvra::testkit::RunCommand(cut) ? 0 : 4;
    };
    // The real movie's bytes become the source clip, and the check at the end of the case compares
    // the file with them again.
    Media media(info, Bytes(movie), "", script);
    ASSERT_EQ(media.opened, 0);
    // What the crew logged in the source besides its timecode goes along.
    {
      // The scene is something the copy should inherit, while the document id is something it must
      // not; giving both to the source tests the two rules at once.
      SXMPMeta logged;
      logged.SetProperty(kXMP_NS_DM, "xmpDM:scene", "12A");
      logged.SetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", "xmp.did:source");
      std::string text;
      logged.SerializeToBuffer(&text);
      ASSERT_GE(media.importer->SetXMP(0, KWB::ImmutableString(), 0,
                                       YW::BinaryData(text.data(), static_cast<std::int32_t>(text.size()))),
                0);
    }
    KWB::InterfaceRef<JQ::Deprecated::IMedia> clip;
    ASSERT_EQ(JQ::Deprecated::MediaFactory::CreateFileMedia(
                  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(media.importer), {}, {},
                  yulmediatypes::kFrameRate_VideoPAL, false, false, -1, 0, clip),
              0);
    const auto project = stackroot_testing::As<JQ::IProject>(
        stackroot_testing::Make<stackroot_testing::Project>(JQ::Ref<JQ::IProjectItem>()));
    const std::string out = media.dir + "/cut.mov";
    // The length is one second in all cases, which is why the copy is expected to hold 25 frames.
    ASSERT_EQ(media.importer->TrimToProject(project, clip, Widen(out), c.inFrames * kPalFrame, 25 * kPalFrame,
                                            {}, true, true, nullptr, nullptr),
              0);
    // The XMP is written apart from the trim call, so pending writes have to be finished before
    // exiftool opens the copy.
    ingesthub::ShutdownMetadataWrites();

    const std::string xmp = RunTool(
        "exiftool -s -s -XMP-xmpDM:StartTimecodeTimeValue -XMP-xmpDM:TapeName "
        "-XMP-xmpDM:StartTimeScale " +
        Quote(out));
    // The copy takes over the source's scene and stays a document of its
    // own.
    const std::string taken = RunTool("exiftool -s -s -XMP-xmpDM:Scene -XMP-xmpMM:DocumentID " + Quote(out));
    EXPECT_NE(taken.find("Scene: 12A\n"), std::string::npos) << taken;
    EXPECT_NE(taken.find("DocumentID: xmp.did:"), std::string::npos) << taken;
    // The copy needs an id of its own kind, but finding the source's would make two files pass for
    // one document.
    EXPECT_EQ(taken.find("xmp.did:source"), std::string::npos) << taken;
    if (*c.copied == 0) {
      // Without a timecode in the source, neither a start time nor a scale nor a tape name may be
      // made up for the copy.
      EXPECT_EQ(xmp, "");
    } else {
      EXPECT_NE(xmp.find(std::string("StartTimecodeTimeValue: ") + c.copied + "\n"), std::string::npos)
          << xmp;
      EXPECT_NE(xmp.find("TapeName: Reel 7\n"), std::string::npos) << xmp;
      EXPECT_NE(xmp.find("StartTimeScale: 25\n"), std::string::npos) << xmp;
    }
    // The copy still plays: ffprobe counts its second of frames.
    EXPECT_EQ(RunTool("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                      "stream=nb_read_frames -of csv=p=0 " +
                      Quote(out)),
              "25\n");
    // The source's own file is left as it was.
    EXPECT_EQ(Bytes(media.path), Bytes(movie));
  }
  // Comes after the loop, when the last XMP of this test has been written, and in the reverse of
  // the order of starting.
  SXMPFiles::Terminate();
  SXMPMeta::Terminate();
}

// The trim calls that start from a master clip: its medium decides whether
// it can be trimmed, and the plug-in is asked only about a medium with trim
// constraints.
TEST(FileImporterTrim, AMasterClipsMediumDecidesItsTrimsAndLinks) {
  using stackroot_testing::Make;
  using stackroot_testing::TrimmableMedia;
  using stackroot_testing::TrimmableStream;
  constexpr std::int32_t kCheckTrim = 43;
  // Three outcomes are kept apart: trimmable is the answer of the medium and also decides linking,
  // checked is the result of the full check, and asked tells whether the plug-in was consulted.
  // They part in the row where the plug-in cannot trim: the clip still counts as trimmable and can
  // be linked, but the check fails.
  struct Case {
    const char* what;
    std::uint32_t state;  // the picture's source state (1: a still)
    int own;              // the picture's own answer: -1 none, 0 no, 1 yes
    bool mediumTrimmable, constraints;
    std::int32_t pluginAnswer;
    bool trimmable, checked, asked;
  } cases[] = {
      {"the picture says yes, no constraints", 0, 1, false, false, 0, true, true, false},
      {"the picture says yes, the plug-in agrees", 0, 1, false, true, 0, true, true, true},
      {"the picture says yes, the plug-in cannot trim", 0, 1, false, true, 20, true, false, true},
      {"a still is never trimmed", 1, -1, true, false, 0, false, false, false},
      {"no answer of the picture's: the medium's yes", 0, -1, true, false, 0, true, true, false},
      {"no answer of the picture's: the medium's no", 0, 0, false, false, 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Media media(ingesthub_test::MovieInfo(100));
    // Answers the check selector with the case's value even where no question is expected, so the
    // count of calls is what proves that the importer did not ask.
    media.plugin = [&](std::int32_t selector, std::intptr_t) {
      return selector == kCheckTrim ? c.pluginAnswer : 3;
    };
    // Builds the chain the importer walks: the medium holds a picture stream with its own answer,
    // a clip plays the medium, and a master clip holds the clip.
    const auto medium = Make<TrimmableMedia>(
        KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(media.importer),
        KWB::InterfaceRef<KWB::KWBUnknown>(
            stackroot_testing::As<JQ::ITrimmableSource>(Make<TrimmableStream>(c.state, c.own)).Get()));
    medium->trimmable = c.mediumTrimmable;
    // With no constraints the medium's word is enough and the plug-in is left out; with them the
    // plug-in has the last word on the check.
    medium->constraints = c.constraints;
    const auto clip = stackroot_testing::As<JQ::IClip>(Make<stackroot_testing::TimedClip>(
        stackroot_testing::As<JQ::Deprecated::IMedia>(medium), 40 * kPalFrame));
    const auto master = stackroot_testing::As<JQ::IMasterClip>(Make<stackroot_testing::MasterClip>(clip));
    EXPECT_EQ(FileImporter::IsTrimmable(stackroot_testing::As<JQ::Deprecated::IMedia>(medium)), c.trimmable);
    yulmediatypes::TickTime in = 10 * kPalFrame, duration = 20 * kPalFrame;
    EXPECT_EQ(media.importer->CheckTrim(clip, master, {}, true, true, &in, &duration), c.checked);
    EXPECT_EQ(media.Count(kCheckTrim), c.asked ? 1 : 0);
    EXPECT_EQ(media.importer->LinkTrimmedClip(clip, master, {}, true, 0), c.trimmable);
    // An assertion, because the lines below index the first link; a refused link must leave none
    // behind.
    ASSERT_EQ(medium->links.size(), c.trimmable ? 1u : 0u);
    if (c.trimmable) {
      EXPECT_EQ(medium->links[0].clip, clip.Get());
      EXPECT_EQ(medium->links[0].start, 0);
      // The link covers the whole clip of 40 frames from its start, not the 20 frames from frame
      // 10 that were checked above.
      EXPECT_EQ(medium->links[0].duration, 40 * kPalFrame);
      EXPECT_TRUE(medium->links[0].video);
    }
  }

  // A master clip without a medium is never trimmed.
  Media media(ingesthub_test::MovieInfo(100));
  // The master clip holds a null clip, so there is no medium to ask; both calls must answer false
  // without following it.
  const auto empty = stackroot_testing::As<JQ::IMasterClip>(
      Make<stackroot_testing::MasterClip>(KWB::InterfaceRef<JQ::IClip>()));
  yulmediatypes::TickTime in = 0, duration = kPalFrame;
  EXPECT_FALSE(media.importer->CheckTrim({}, empty, {}, true, true, &in, &duration));
  EXPECT_FALSE(media.importer->LinkTrimmedClip({}, empty, {}, false, 0));

  // The trimmed stills' first name: the base name beside the medium's file,
  // numbered from the in point's frame at its 25 fps.
  const auto medium =
      Make<TrimmableMedia>(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>(media.importer),
                           media.importer->GetStream(yulcore::utility::Guid(YW::kMediaType_Video), 0));
  const auto clip = stackroot_testing::As<JQ::IClip>(
      Make<stackroot_testing::TimedClip>(stackroot_testing::As<JQ::Deprecated::IMedia>(medium), kPalFrame));
  const auto master = stackroot_testing::As<JQ::IMasterClip>(Make<stackroot_testing::MasterClip>(clip));
  std::u16string path;
  // Twelve frames in at 25 fps turns cut.png into cut12.png in the directory of the medium's file.
  // The path is both returned and stored through the pointer, so the two are checked separately.
  EXPECT_EQ(media.importer->GetTrimmedStillPath(&path, master, u"cut.png", 12 * kPalFrame),
            Widen(media.dir + "/cut12.png"));
  EXPECT_EQ(path, Widen(media.dir + "/cut12.png"));
}

// The logging goes into the file's XMP only where it differs from what the
// packet says; exiftool reads it back.
TEST(FileImporterTrim, LoggingIsWrittenIntoTheXmpOnlyWhereItChanges) {
  // ffmpeg makes a real QuickTime file, since the XMP toolkit must recognise the format before it
  // can write into it.
  if (!kelvra::testkit::HaveTool("ffmpeg") || !kelvra::testkit::HaveTool("exiftool"))
    GTEST_SKIP() << "no ffmpeg or exiftool";
  const std::string movie = kelvra::testkit::TempPath("logging.mov");
  ASSERT_TRUE(kelvra::testkit::RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 1 -c:v mjpeg " + Quote(movie)));
  ASSERT_TRUE(SXMPMeta::Initialize());
  ASSERT_TRUE(SXMPFiles::Initialize(0));
  // The plug-in lets the file go when asked (selector 8), so the writer
  // can have it.
  Media media(ingesthub_test::MovieInfo(25, false), Bytes(movie), "logging.mov",
              [](std::int32_t selector, std::intptr_t) { return selector == 8 ? 0 : 3; });
  ASSERT_EQ(media.opened, 0);
  const auto pal = yulmediatypes::kFrameRate_VideoPAL;
  // Ninety seconds become the timecode 00:01:30:00. The second time is invalid, so no alternate
  // timecode should be written.
  EXPECT_EQ(media.importer->SetLoggingInfo(90 * kTicksPerSecond, yulmediatypes::kTime_Invalid, u"Reel 9", u"",
                                           u"soft focus", pal, false),
            0);
  ingesthub::ShutdownMetadataWrites();
  const std::string xmp = RunTool(
      "exiftool -s -s -XMP-xmpDM:StartTimecodeTimeValue -XMP-xmpDM:TapeName "
      "-XMP-xmpDM:LogComment -XMP-xmpDM:AltTimecodeTimeValue " +
      Quote(media.path));
  // Compares the whole output, so a line for the alternate timecode that was requested from
  // exiftool but should be absent would fail the test.
  EXPECT_EQ(xmp, "StartTimecodeTimeValue: 00:01:30:00\nTapeName: Reel 9\nLogComment: soft focus\n");
  EXPECT_EQ(media.importer->GetLoggingInfo().tapeName, u"Reel 9");

  // The same values again: nothing to write, the file stays as it is.
  const std::string written = Bytes(media.path);
  EXPECT_EQ(media.importer->SetLoggingInfo(90 * kTicksPerSecond, yulmediatypes::kTime_Invalid, u"Reel 9", u"",
                                           u"soft focus", pal, false),
            0x20070000);
  ingesthub::ShutdownMetadataWrites();
  // Byte for byte the same: setting equal values must not even rewrite the packet with the same
  // contents.
  EXPECT_EQ(Bytes(media.path), written);

  // A file of no format the toolkit knows keeps its bytes and gets no
  // sidecar: the logging is kept with the importer only.
  Media other(ingesthub_test::MovieInfo(25, false));
  const std::string bytes = Bytes(other.path);
  EXPECT_FALSE(other.importer->IsXMPWritable());
  // Gives the same code as the unchanged logging above, although the tape name is new: the code
  // says that nothing was written, not that nothing changed.
  EXPECT_EQ(other.importer->SetLoggingInfo(0, 0, u"Reel 2", u"", u"", pal, false), 0x20070000);
  ingesthub::ShutdownMetadataWrites();
  EXPECT_EQ(Bytes(other.path), bytes);
  EXPECT_FALSE(fs::exists(other.dir + "/clip.xmp"));
  // The importer answers from what it keeps in memory, so the reel name is available even though
  // the file has no trace of it.
  EXPECT_EQ(other.importer->GetTapeName(), u"Reel 2");
  SXMPFiles::Terminate();
  SXMPMeta::Terminate();
}
