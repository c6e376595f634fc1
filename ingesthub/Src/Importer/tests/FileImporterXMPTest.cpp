/*
 * Exercises the importer's XMP handling from end to end: ids, logging, creation date, aspect,
 * field order, alpha and stream values. Tests put a media file, and sometimes a sidecar packet,
 * into their own directory, open it through Clip, then check the importer's getters, its
 * serialised packet or the bytes on disk. Clip replaces the plug-in with a scripted one, so the
 * reported stream values do not depend on the file's contents. Metadata writes and the UI queue
 * are shared by the whole process, so the fixture settles both around each test. Results on disk
 * are read only after the writes are shut down and the queue is drained.
 */
#include <gtest/gtest.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FileImporterFixture.h"
#include "Importer/FileImporter.h"
#include "ImporterObjectFakes.h"
#include "ImporterSDK.h"
#include "MetadataWrites.h"
#include "QVFoundation/QVFoundation.h"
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

// The plug-in selectors the fake answers with success; any other selector gets 3.
constexpr std::int32_t kOpenFile = 39, kGetInfo = 37, kQuietFile = 8;

// Reads in binary mode so the comparison before and after an import is byte for byte.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A file importer over a scripted plug-in that reads every file as a 25 fps
// movie of 25 frames (with 48 kHz stereo sound when asked) and lets the file
// go when asked.
struct Clip {
  explicit Clip(const std::string& file, bool audio = false) : path(file) {
    info = ingesthub_test::MovieInfo(25, audio);
    module = FakeModule::Make();
    module->AddFormat(QV::FileDesc{7, u"Test", u"*.avi;*.mov;*.mp4;*.m2t;*.kvr", 0, {}});
    // The handler captures this and reads info on each query, so a Clip must stay at one address
    // while its module can still be called. A copied or moved Clip would leave the handler
    // pointing at the old object.
    module->handler = [this](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
      if (selector == kGetInfo) {
        // The second parameter carries the address of the caller's record; only the fixed design
        // size is copied into it.
        std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
        return 0;
      }
      return selector == kOpenFile || selector == kQuietFile ? 0 : 3;
    };
    // The result is stored because gtest's ASSERT macros cannot be used in a constructor. Tests
    // assert that opened is 0 before they touch importer, which starts out null.
    opened = ingesthub_test::OpenFileImporter(module, yulcore::ToUTF16(path), &object, &importer);
    // Work the open put on the UI queue runs here, so tests see the importer in its settled state.
    base::UiQueue::Get().Drain();
  }
  // Serialises the importer's current packet. A negative result yields an empty string, so a
  // failed read shows up as an empty packet and not as an error code.
  std::string Packet() {
    YW::BinaryData packet;
    if (importer->GetXMP(0, KWB::ImmutableString(), 0, packet) < 0) return {};
    return std::string(packet.Data(), packet.Data() + packet.Size());
  }

  std::string path;
  QV::FileInformation info;
  KWB::InterfaceRef<FakeModule> module;
  // Declared after module and info, so it is released before them and the handler still has its
  // data while the importer goes away.
  KWB::InterfaceRef<QV::IImporterObject> object;
  FileImporter* importer = nullptr;
  std::int32_t opened = -1;
};

// The doubled -s makes exiftool print plain "Tag: value" lines without padding, which the tests
// compare as one string. Error output is merged in, so a warning also breaks the comparison.
std::string Exif(const std::string& path, const std::string& tags) {
  std::string out = RunTool("exiftool -s -s " + tags + " " + Quote(path) + " 2>&1");
  return out;
}

class FileImporterXMP : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SXMPMeta::Initialize());
    ASSERT_TRUE(SXMPFiles::Initialize(0));
    ingesthub::ShutdownMetadataWrites();
    // The counter gives each test in the process its own directory, so no file or sidecar from one
    // test is found by another.
    static int serial = 0;
    dir = kelvra::testkit::TempPath("importer-xmp-" + std::to_string(serial++));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Writes and queued work end before the XMP toolkit is terminated, since either may still use
    // it. The toolkit then goes down in the reverse order of SetUp.
    ingesthub::ShutdownMetadataWrites();
    base::UiQueue::Get().Drain();
    SXMPFiles::Terminate();
    SXMPMeta::Terminate();
  }
  std::string dir;
};

TEST_F(FileImporterXMP, ARepairedDocumentIdAndTheLoggingAreWrittenIntoRealMediaThatStillPlays) {
  for (const char* tool : {"ffmpeg", "ffprobe", "exiftool", "xmllint"})
    if (!kelvra::testkit::HaveTool(tool)) GTEST_SKIP() << "no " << tool;
  struct Case {
    const char* name;
    const char* encode;  // ffmpeg's output options
    const char* codec;   // what ffprobe reads afterwards
    bool sidecar;        // the XMP goes beside the file
  } cases[] = {
      {"dv.avi", "-pix_fmt yuv420p -c:v dvvideo", "dvvideo", false},
      {"dv.mov", "-pix_fmt yuv420p -c:v dvvideo", "dvvideo", false},
      {"clip.mp4", "-c:v mpeg4", "mpeg4", false},
      {"clip.m2t", "-c:v mpeg2video -f mpegts", "mpeg2video", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string media = dir + "/" + c.name;
    // One second at 25 fps gives the 25 frames counted below, and 720x576 is the PAL size the DV
    // encoder accepts at that rate.
    ASSERT_TRUE(kelvra::testkit::RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t 1 " + std::string(c.encode) +
        " " + Quote(media)));
    // Taken before the open, because the open itself already creates a document id.
    const std::string original = Bytes(media);
    // Lives outside the block so the id can be compared after the first importer is gone.
    std::string documentID;
    {
      Clip clip(media);
      ASSERT_EQ(clip.opened, 0);
      EXPECT_TRUE(clip.importer->IsXMPWritable());
      // The open found no document id and made one, in the packet at once.
      SXMPMeta packet(clip.Packet().data(), static_cast<XMP_StringLen>(clip.Packet().size()));
      ASSERT_TRUE(packet.GetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", &documentID, nullptr));
      EXPECT_EQ(clip.importer->GetDocumentID(), FileImporter::GuidFromText(documentID));
      EXPECT_EQ(clip.importer->GetXMPContentStateID(), clip.importer->GetDocumentID())
          << "content never changed since the packet";
      // 36000 seconds is ten hours, so at 25 fps the start time reads back as 10:00:00:00 below.
      EXPECT_EQ(clip.importer->SetLoggingInfo(36000 * yulmediatypes::kTicksPerSecond,
                                              yulmediatypes::kTime_Invalid, u"Reel 12", u"", u"pan left",
                                              yulmediatypes::kFrameRate_VideoPAL, false),
                0);
      EXPECT_EQ(clip.importer->UpdateMetadataFromStreams(true), 0);
      // xmllint judges the packet the importer hands out.
      const std::string packetFile = dir + "/packet.xml";
      ASSERT_TRUE(kelvra::testkit::WriteFile(packetFile, clip.Packet()));
      // With --noout xmllint prints nothing for well-formed XML, so an empty result is the pass.
      EXPECT_EQ(RunTool("xmllint --noout " + Quote(packetFile) + " 2>&1"), "");
    }
    // The importer is already destroyed here; the file may be inspected only after this call and
    // the drain.
    ingesthub::ShutdownMetadataWrites();
    base::UiQueue::Get().Drain();
    // Dropping the four characters of ".m2t" turns clip.m2t into clip.xmp.
    const std::string where = c.sidecar ? media.substr(0, media.size() - 4) + ".xmp" : media;
    EXPECT_EQ(Exif(where,
                   "-XMP-xmpMM:DocumentID -XMP-xmpDM:TapeName -XMP-xmpDM:StartTimecodeTimeValue "
                   "-XMP-xmpDM:LogComment -XMP-xmpDM:VideoFrameSizeW -XMP-xmpDM:VideoFrameSizeH"),
              "DocumentID: " + documentID +
                  "\nTapeName: Reel 12\nStartTimecodeTimeValue: 10:00:00:00\nLogComment: pan left\n"
                  "VideoFrameSizeW: 720\nVideoFrameSizeH: 576\n");
    if (c.sidecar) {
      EXPECT_EQ(Bytes(media), original) << "the stream itself is left alone";
    }
    // A transport stream lists its stream once more under its program, with
    // a field of the program's after it.
    const std::string probed = RunTool(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=codec_name,nb_read_frames "
        "-of "
        "csv=p=0 " +
        Quote(media));
    // rfind with position 0 is a prefix test: the output must begin with, say, "mpeg2video,25",
    // and whatever follows is ignored.
    EXPECT_EQ(probed.rfind(std::string(c.codec) + ",25", 0), 0u) << probed;

    // Opened again: the logging comes from the XMP, the ids stay.
    Clip again(media);
    ASSERT_EQ(again.opened, 0);
    EXPECT_EQ(again.importer->GetTapeName(), u"Reel 12");
    EXPECT_EQ(again.importer->GetLogComment(), u"pan left");
    EXPECT_EQ(again.importer->GetStartTime(), 36000 * yulmediatypes::kTicksPerSecond);
    EXPECT_EQ(again.importer->GetDocumentID(), FileImporter::GuidFromText(documentID));
    yulcore::utility::Guid looked, content;
    EXPECT_EQ(
        FileImporter::GetDocumentIDAndContentStateFromPath(yulcore::ToUTF16(media), false, &looked, &content),
        0);
    EXPECT_EQ(looked, again.importer->GetDocumentID()) << "the lookup and the importer agree";
  }
}

TEST_F(FileImporterXMP, PathHashIdsFollowTheNormalisedPathAndTheModificationTime) {
  // A file whose format takes no XMP: its ids come from its path.
  const std::string a = dir + "/a.kvr", b = dir + "/b.kvr";
  // Both files hold the same 1000 bytes, so only the path can make their ids differ.
  ASSERT_TRUE(kelvra::testkit::WriteFile(a, std::string(1000, 'k')));
  ASSERT_TRUE(kelvra::testkit::WriteFile(b, std::string(1000, 'k')));
  yulcore::utility::Guid documentA, contentA, documentB, contentB;
  ASSERT_EQ(
      FileImporter::GetDocumentIDAndContentStateFromPath(yulcore::ToUTF16(a), true, &documentA, &contentA),
      0);
  ASSERT_EQ(
      FileImporter::GetDocumentIDAndContentStateFromPath(yulcore::ToUTF16(b), true, &documentB, &contentB),
      0);
  EXPECT_NE(documentA, documentB) << "same contents, other path";
  EXPECT_NE(contentA, contentB);
  EXPECT_NE(documentA, contentA);
  {
    // The "/./" here and the "//" further down spell the same file, so both must normalise to the
    // path behind documentA.
    Clip clip(dir + "/./a.kvr");
    ASSERT_EQ(clip.opened, 0);
    EXPECT_EQ(clip.importer->GetDocumentID(), documentA) << "one file, one pair of ids on every road";
    EXPECT_EQ(clip.importer->GetXMPContentStateID(), contentA);
  }
  yulcore::utility::Guid viaDots, contentDots;
  ASSERT_EQ(FileImporter::GetDocumentIDAndContentStateFromPath(yulcore::ToUTF16(dir + "//a.kvr"), true,
                                                               &viaDots, &contentDots),
            0);
  EXPECT_EQ(viaDots, documentA);
  // Moves both times 1000 seconds back, a gap that no coarse file system timestamp can hide. Only
  // the difference matters, not its direction.
  struct utimbuf later {
    std::time(nullptr) - 1000, std::time(nullptr) - 1000
  };
  ::utime(a.c_str(), &later);
  yulcore::utility::Guid documentAfter, contentAfter;
  ASSERT_EQ(FileImporter::GetDocumentIDAndContentStateFromPath(yulcore::ToUTF16(a), true, &documentAfter,
                                                               &contentAfter),
            0);
  EXPECT_EQ(documentAfter, documentA) << "a new modification time keeps the document";
  EXPECT_NE(contentAfter, contentA) << "and changes its content state";
  // The code has its top bit set, so the cast makes it negative, the range Packet treats as
  // failure.
  EXPECT_EQ(FileImporter::GetDocumentIDAndContentStateFromPath(yulcore::ToUTF16(dir + "/none.kvr"), true,
                                                               &documentAfter, &contentAfter),
            static_cast<std::int32_t>(0xA00F0003u));
  // The media layer reaches the same lookup once the library registered it.
  EXPECT_EQ(FileImporter::GuidFromText(""), yulcore::utility::Guid());
}

TEST_F(FileImporterXMP, TheOpenReadsAspectFieldOrderAndAlphaFromThePacket) {
  // One sidecar and what the open must make of it. An empty field or a null noAlpha leaves that
  // property out. A zero, negative, three-part or decimal aspect gives the unknown ratio.
  // Progressive is 0, upper 1 and lower 2, with or without the word "Field"; other text or none
  // gives 3.
  struct Case {
    const char* aspect;
    const char* field;
    const char* noAlpha;
    yulmediatypes::PixelAspectRatio ratio;
    std::int32_t order;
    bool hadNoAlpha;
  } cases[] = {
      {"10/11", "Upper Field", "True", {10, 11}, 1, true},
      {"16/15", "Lower", "False", {16, 15}, 2, false},
      {"1/0", "Progressive", nullptr, yulmediatypes::kPixelAspectRatio_Unknown, 0, false},
      {"-4/3", "Lower Field", nullptr, yulmediatypes::kPixelAspectRatio_Unknown, 2, false},
      {"0/1", "Upper", nullptr, yulmediatypes::kPixelAspectRatio_Unknown, 1, false},
      {"1/2/3", "sideways", nullptr, yulmediatypes::kPixelAspectRatio_Unknown, 3, false},
      {"1.0940", "", nullptr, yulmediatypes::kPixelAspectRatio_Unknown, 3, false},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aspect);
    // Media and sidecar share the stem, as in take0.kvr and take0.xmp, which is how the importer
    // finds the packet.
    const std::string stem = dir + "/take" + std::to_string(serial++);
    ASSERT_TRUE(kelvra::testkit::WriteFile(stem + ".kvr", std::string(100, 'k')));
    SXMPMeta meta;
    meta.SetProperty(kXMP_NS_DM, "xmpDM:videoPixelAspectRatio", c.aspect);
    if (*c.field) meta.SetProperty(kXMP_NS_DM, "xmpDM:videoFieldOrder", c.field);
    if (c.noAlpha) meta.SetProperty(kXMP_NS_DM, "xmpDM:previewRenderOriginalHadNoAlpha", c.noAlpha);
    std::string packet;
    meta.SerializeToBuffer(&packet);
    ASSERT_TRUE(kelvra::testkit::WriteFile(stem + ".xmp", packet));
    Clip clip(stem + ".kvr");
    ASSERT_EQ(clip.opened, 0);
    EXPECT_EQ(clip.importer->GetPixelAspectRatio(), c.ratio);
    EXPECT_EQ(clip.importer->GetFieldOrder(), c.order);
    EXPECT_EQ(clip.importer->HadNoAlpha(), c.hadNoAlpha);
  }
}

TEST_F(FileImporterXMP, PacketsWithAKeyOrFromAStoreThatCannotTakeThemChangeNothing) {
  const std::string path = dir + "/still.kvr";
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(100, 'k')));
  Clip clip(path);
  ASSERT_EQ(clip.opened, 0);
  const std::string before = clip.Packet();
  YW::BinaryData packet;
  constexpr auto kFailed = static_cast<std::int32_t>(0xA00F0001u);
  EXPECT_EQ(clip.importer->GetXMP(0, KWB::ImmutableString("key"), 0, packet), kFailed);
  EXPECT_EQ(clip.importer->SetXMP(0, KWB::ImmutableString("key"), 0, packet), kFailed);
  EXPECT_EQ(clip.Packet(), before);
  EXPECT_FALSE(clip.importer->IsXMPWritable());
  // Logging equal to the packet writes nothing and still tells the bin.
  EXPECT_EQ(clip.importer->SetLoggingInfo(yulmediatypes::kTime_Invalid, yulmediatypes::kTime_Invalid, u"",
                                          u"", u"", yulmediatypes::kFrameRate_Zero, false),
            0x20070000);
}

TEST_F(FileImporterXMP, TheCreationDateIsTheRecordingsDayAndTimeOfDayAndOnlyATimeOfTheDay) {
  const std::string path = dir + "/dated.kvr";
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(100, 'k')));
  // The day is the recording's local day; this process's zone is UTC here.
  const std::string zone = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // Noon supplies only the day. The time written comes from the second argument, so 12:00:00
  // appears in no expected date.
  constexpr std::int64_t kNoonOfTheDay = 1766232000;  // 2025-12-20 12:00:00 UTC
  constexpr yulmediatypes::TickTime kSecond = yulmediatypes::kTicksPerSecond;
  // Valid times run from 0 up to but not including 24 hours; the two outside that range leave
  // CreateDate absent. Fractions are cut, not rounded: 23:59:59.5 stays 23:59:59 and does not
  // spill into the next day.
  struct Case {
    yulmediatypes::TickTime timeOfDay;
    const char* written;  // null: no CreateDate
  } cases[] = {
      {(12 * 3600 + 34 * 60 + 56) * kSecond, "2025-12-20T12:34:56Z"},
      {0, "2025-12-20T00:00:00Z"},
      {(23 * 3600 + 59 * 60 + 59) * kSecond + kSecond / 2, "2025-12-20T23:59:59Z"},
      {(9 * 3600 + 5 * 60 + 7) * kSecond, "2025-12-20T09:05:07Z"},
      {24 * 3600 * kSecond, nullptr},
      {-kSecond, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeOfDay);
    // A new importer for each case keeps a date set by an earlier one out of the null cases.
    Clip clip(path);
    ASSERT_EQ(clip.opened, 0);
    clip.importer->SetCreateDate(kNoonOfTheDay, c.timeOfDay);
    const std::string packet = clip.Packet();
    SXMPMeta meta(packet.data(), static_cast<XMP_StringLen>(packet.size()));
    std::string date;
    const bool written = meta.GetProperty(kXMP_NS_XMP, "xmp:CreateDate", &date, nullptr);
    EXPECT_EQ(written, c.written != nullptr) << date;
    if (c.written) {
      EXPECT_EQ(date, c.written);
    }
  }
  // The zone is process-wide, so it is put back for later tests. A variable that was not set is
  // removed again, because an empty TZ would select UTC instead of the system's zone.
  if (zone.empty())
    ::unsetenv("TZ");
  else
    ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
}

TEST_F(FileImporterXMP, StreamValuesFillWhatThePacketLacksAndReplaceTheRestOnlyWhenForced) {
  const std::string stem = dir + "/streams";
  ASSERT_TRUE(kelvra::testkit::WriteFile(stem + ".kvr", std::string(100, 'k')));
  // The seeded 1, 2 and 32000 differ from the stream's 720, 576 and 48000, so a kept value can be
  // told from a replaced one.
  SXMPMeta meta;
  meta.SetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions, "w", "1");
  meta.SetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions, "h", "2");
  meta.SetProperty(kXMP_NS_DM, "xmpDM:audioSampleRate", "32000");
  std::string packet;
  meta.SerializeToBuffer(&packet);
  ASSERT_TRUE(kelvra::testkit::WriteFile(stem + ".xmp", packet));
  Clip clip(stem + ".kvr", true);
  ASSERT_EQ(clip.opened, 0);
  auto read = [&](const char* name) {
    const std::string now = clip.Packet();
    SXMPMeta got(now.data(), static_cast<XMP_StringLen>(now.size()));
    std::string value;
    if (std::strchr(name, '/') != nullptr) {
      const std::string field = std::strchr(name, '/') + 1;
      if (!got.GetStructField(kXMP_NS_DM, "xmpDM:videoFrameSize", kXMP_NS_XMP_Dimensions, field.c_str(),
                              &value, nullptr))
        return std::string("<none>");
      return value;
    }
    return got.GetProperty(kXMP_NS_DM, name, &value, nullptr) ? value : std::string("<none>");
  };
  EXPECT_TRUE(clip.importer->UpdateXMPFromStreams(false));
  // The frame size is filled as a whole: the packet already has w and h, so the unforced update
  // does not add the missing unit, while the forced one writes all three.
  struct Row {
    const char* name;
    const char* unforced;  // after an update that fills only what is absent
    const char* forced;
  } rows[] = {
      {"size/w", "1", "720"},
      {"size/h", "2", "576"},
      {"size/unit", "<none>", "pixel"},
      {"xmpDM:videoPixelAspectRatio", "<none>", "<none>"},
      {"xmpDM:videoFieldOrder", "Progressive", "Progressive"},
      {"xmpDM:audioSampleRate", "32000", "48000"},
      {"xmpDM:audioChannelType", "Stereo", "Stereo"},
  };
  // Saved before the forced update, since read sees only the packet as it is now.
  std::vector<std::string> unforced;
  for (const Row& row : rows) unforced.push_back(read(row.name));
  EXPECT_FALSE(clip.importer->UpdateXMPFromStreams(false)) << "nothing new the second time";
  EXPECT_TRUE(clip.importer->UpdateXMPFromStreams(true));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::string aspect = read("xmpDM:videoPixelAspectRatio");
    if (std::string(rows[i].name) == "xmpDM:videoPixelAspectRatio") {
      // The movie's aspect is what the plug-in said: a ratio of two
      // numbers, written both times.
      EXPECT_NE(unforced[i], "<none>");
      EXPECT_EQ(aspect.find('/') != std::string::npos, true) << aspect;
      continue;
    }
    EXPECT_EQ(unforced[i], rows[i].unforced);
    EXPECT_EQ(read(rows[i].name), rows[i].forced);
  }
  EXPECT_FALSE(clip.importer->UpdateXMPFromStreams(true)) << "forced again: the same values, no change";
}

}  // namespace
