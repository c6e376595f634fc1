#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "base/Clock.h"
#include "model/testkit/ClipMediaTestSupport.h"
#include "model/testkit/ProjectTestSupport.h"
#include "yulmediatypes/TickTime.h"

namespace {

using namespace cliptest;
using writertest::Capture;
using writertest::Quote;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

// What exiftool reads of a file's XMP: "XMP-xmpDM:Scene" -> "12".
std::map<std::string, std::string> Exif(const std::string& path) {
  std::istringstream out(Capture("exiftool -G1 -s -XMP:all " + Quote(path)));
  std::map<std::string, std::string> tags;
  for (std::string line; std::getline(out, line);) {
    const std::size_t close = line.find(']');
    const std::size_t colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) continue;
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    tags[line.substr(1, close - 1) + ":" + name] = line.substr(colon + 3);
  }
  return tags;
}

XMP_DateTime Date(int year, int month, int day, int hour, int minute, int second) {
  XMP_DateTime d;
  d.year = year;
  d.month = month;
  d.day = day;
  d.hour = hour;
  d.minute = minute;
  d.second = second;
  d.hasDate = d.hasTime = 1;
  return d;
}

// A clip saved into the program's own recordings: exiftool reads every value,
// ffmpeg decodes the same pictures and sound, and a clip loaded from the file
// reads the values back.
class ClipMediaFormats : public testing::TestWithParam<std::int32_t> {};

TEST_P(ClipMediaFormats, SavedIntoRecordingsAndReadBack) {
  if (!HaveMediaTools()) GTEST_SKIP() << "ffmpeg, ffprobe or exiftool missing";
  ASSERT_TRUE(DvFrames().ok());
  TestHost host;
  const std::int32_t format = GetParam();
  {
    FreshUndo fresh;
    const CClipInfoPtr clip = MakeClip(&host);
    clip->InitializeXMP(nullptr, "");
    // The recorder takes the clip's packet as the recording starts.
    const std::string path = Record(format, "saved" + std::to_string(format), clip->GetXMPPacketForSave());
    ASSERT_FALSE(path.empty());
    LinkRecording(*clip, path, format);
    const std::vector<std::string> pictures = MediaHashes(path);
    ASSERT_GT(pictures.size(), DvFrames().frames.size()) << "pictures and sound";

    clip->SetClipName(u"Interview 03 (02)");
    clip->SetScene(u"Sz\u00e8ne 12");
    clip->SetTake(2);
    clip->SetCreationTime(Date(2024, 3, 31, 23, 59, 30));
    clip->SetStartTime(36000 * kSecond + 3 * kPalFrame);
    clip->CommitChanges(false);
    ASSERT_EQ(clip->SetVideoInPoint(2 * kPalFrame), 0);
    ASSERT_EQ(clip->SetVideoOutPoint(20 * kPalFrame), 0);
    clip->AddUserDefect(kSecond / 2, u"Gr\u00fc\u00dfe \u2014 \u65e5\u672c");
    clip->AddUserDefect(kSecond / 5, u"first");
    ASSERT_EQ(clip->SaveMetadata(true), 0);
    EXPECT_EQ(clip->GetSaveState(), 3u);
    EXPECT_EQ(MediaHashes(path), pictures) << "the pictures and sound are untouched";

    std::map<std::string, std::string> tags = Exif(path);
    EXPECT_EQ(tags["XMP-xmpDM:ShotName"], "Interview 03 (02)");
    EXPECT_EQ(tags["XMP-xmpDM:Scene"], "Sz\xC3\xA8ne 12");
    EXPECT_EQ(tags["XMP-xmpDM:TakeNumber"], "2");
    EXPECT_EQ(tags["XMP-xmp:CreateDate"], "2024:03:31 23:59:30");
    EXPECT_EQ(tags["XMP-xmpDM:StartTimecodeTimeValue"], "10:00:00:03");
    EXPECT_EQ(tags["XMP-xmpKelv:VideoInPointValue"], std::to_string(2 * kPalFrame));
    EXPECT_EQ(tags["XMP-xmpKelv:VideoOutPointValue"], std::to_string(21 * kPalFrame));
    EXPECT_EQ(tags["XMP-xmpDM:TracksTrackName"], "Alerts");
    EXPECT_EQ(tags["XMP-xmpDM:TracksMarkersComment"],
              "first, Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(tags["XMP-xmpDM:TracksMarkersStartTime"],
              std::to_string(kSecond / 5) + ", " + std::to_string(kSecond / 2));

    // A second save replaces the packet; still the same pictures.
    clip->SetScene(u"13");
    clip->CommitChanges(false);
    clip->RemoveUserDefectAt(kSecond / 5, 12, true);
    ASSERT_EQ(clip->SaveMetadata(true), 0);
    EXPECT_EQ(MediaHashes(path), pictures);
    tags = Exif(path);
    EXPECT_EQ(tags["XMP-xmpDM:Scene"], "13");
    EXPECT_EQ(tags["XMP-xmpDM:TracksMarkersStartTime"], std::to_string(kSecond / 2));

    // Reading back the file it wrote is no change for the clip: it keeps its
    // save state and packet (only an unnamed packet gets its name), so it is
    // not written into the file again.
    std::string written = clip->GetXMPPacketForSave();
    const std::string unnamed = "rdf:about=\"\"";
    if (const auto at = written.find(unnamed); at != std::string::npos)
      written.replace(at, unnamed.size(), "rdf:about=\"Kelvra\"");
    ASSERT_EQ(clip->ReadPropertiesFromXMP(0, true, false), 0);
    EXPECT_EQ(clip->GetSaveState(), 3u);
    EXPECT_EQ(clip->GetXMPPacketForSave(), written);

    // A clip loaded from the file reads the values.
    const CClipInfoPtr loaded = MakeClip(&host);
    LinkRecording(*loaded, path, format);
    loaded->InitializeXMP(nullptr, "");
    ASSERT_EQ(loaded->ReadPropertiesFromXMP(0, true, false), 0);
    EXPECT_EQ(loaded->GetScene(), u"13");
    EXPECT_EQ(loaded->GetTake(), 2);
    EXPECT_EQ(loaded->GetClipName(), u"Interview 03 (02)");
    EXPECT_EQ(loaded->GetVideoInPoint(), 2 * kPalFrame);
    EXPECT_EQ(loaded->GetVideoOutPoint(), 20 * kPalFrame);
    std::u16string note;
    ASSERT_TRUE(loaded->FindUserDefectAt(kSecond / 2, note));
    EXPECT_EQ(note, u"Gr\u00fc\u00dfe \u2014 \u65e5\u672c");
    EXPECT_EQ(loaded->GetCreationTime().year, 2024);
  }
}

// 0 AVI type 1, 1 AVI type 2, 2 QuickTime.
INSTANTIATE_TEST_SUITE_P(Recordings, ClipMediaFormats, testing::Values(0, 1, 2));

// A clip loaded from the project's packet reads its media file (here a
// QuickTime movie, which exiftool can change) after it: a file holding that
// same packet (as the last save left it, padding and all)
// gives the clip what the packet gave; a file another program changed gives
// the file's values.
TEST(ClipMediaXMP, ALoadedClipReadsItsMediaWhetherOrNotTheFileKeptTheStoredPacket) {
  if (!HaveMediaTools()) GTEST_SKIP() << "ffmpeg, ffprobe or exiftool missing";
  ASSERT_TRUE(DvFrames().ok());
  TestHost host;
  FreshUndo undo;
  const CClipInfoPtr saved = MakeClip(&host);
  saved->InitializeXMP(nullptr, "");
  const std::string path = Record(2, "loaded", saved->GetXMPPacketForSave());
  LinkRecording(*saved, path, 2);
  saved->SetScene(u"41");
  saved->CommitChanges(false);
  saved->AddUserDefect(kSecond / 2, u"stored note");
  ASSERT_EQ(saved->SaveMetadata(true), 0);
  const std::string stored = saved->GetXMPPacketForSave();

  // `seed` differs from the stored packet only after its trailer: it parses
  // the same but is not taken for the file's packet.
  auto load = [&](const std::string& seed) {
    const CClipInfoPtr clip = MakeClip(&host);
    LinkRecording(*clip, path, 2);
    clip->InitializeXMP(nullptr, seed, true);
    EXPECT_EQ(clip->ReadPropertiesFromXMP(0, true, false), 0);
    // Every read names a new instance.
    std::string packet = clip->GetXMPPacketForSave();
    const std::size_t at = packet.find("<xmpMM:InstanceID>");
    if (at != std::string::npos) packet.erase(at, packet.find("</xmpMM:InstanceID>", at) - at);
    return packet;
  };
  // The same packet: the clip is what parsing the file makes it.
  const std::string same = load(stored);
  EXPECT_EQ(same, load(stored + "\n"));
  EXPECT_NE(same.find("<xmpDM:scene>41</xmpDM:scene>"), std::string::npos);

  // Changed by exiftool: the file's new value.
  ASSERT_TRUE(
      writertest::RunCommand("exiftool -q -overwrite_original -XMP-xmpDM:ShotSize=CU " + Quote(path)));
  const std::string changed = load(stored);
  EXPECT_NE(changed.find("<xmpDM:shotSize>CU</xmpDM:shotSize>"), std::string::npos) << changed;
  EXPECT_EQ(changed, load(stored + "\n"));
}

// Packets that exiftool writes are what the clip reads: in a movie, and in a
// sidecar of an imported file; the clip's own sidecar is what exiftool reads.
TEST(ClipMediaXMP, PacketsOfExifToolAndSidecars) {
  if (!HaveMediaTools()) GTEST_SKIP() << "ffmpeg, ffprobe or exiftool missing";
  ASSERT_TRUE(DvFrames().ok());
  TestHost host;
  FreshUndo fresh;
  const CClipInfoPtr movie = MakeClip(&host);
  movie->InitializeXMP(nullptr, "");
  const std::string path = Record(2, "exiftool", movie->GetXMPPacketForSave());
  LinkRecording(*movie, path, 2);
  ASSERT_TRUE(
      writertest::RunCommand("exiftool -q -overwrite_original -XMP-xmpDM:Scene=77 "
                             "-XMP-xmpDM:ShotName='Beach 04' -XMP-xmpDM:TakeNumber=5 " +
                             Quote(path)));
  ASSERT_EQ(movie->ReadPropertiesFromXMP(0, true, false), 0);
  EXPECT_EQ(movie->GetScene(), u"77");
  EXPECT_EQ(movie->GetClipName(), u"Beach 04");
  EXPECT_EQ(movie->GetTake(), 5);
  // ... and writes back into the movie exiftool rewrote.
  movie->SetScene(u"78");
  movie->CommitChanges(false);
  ASSERT_EQ(movie->SaveMetadata(true), 0);
  EXPECT_EQ(Exif(path)["XMP-xmpDM:Scene"], "78");

  // An imported transport stream keeps its XMP in a sidecar, written by the
  // media bin's metadata writer (here the test host, through the file object).
  class SidecarHost : public TestHost {
   public:
    std::int32_t WriteMediaMetadata(const std::u16string& media, const YW::BinaryData& data) override {
      SXMPFiles files;
      if (!files.OpenFile(yulcore::ToUTF8(media), kXMP_UnknownFile, kXMPFiles_OpenForUpdate)) return -1;
      files.PutXMP(reinterpret_cast<const char*>(data.Data()), static_cast<XMP_StringLen>(data.Size()));
      files.CloseFile();
      return 0;
    }
  } sidecarHost;
  const std::string stream = writertest::TempDir() + "/imported.m2t";
  writertest::RunCommand("cp " + Quote(DvFrames().path) + " " + Quote(stream));
  std::remove((writertest::TempDir() + "/imported.xmp").c_str());
  ASSERT_TRUE(writertest::RunCommand("exiftool -q -o " + Quote(writertest::TempDir() + "/imported.xmp") +
                                     " -XMP-xmpDM:Scene=55 -XMP-xmpDM:ShotName=Ext -XMP-xmpDM:ShotSize=CU " +
                                     Quote(stream)));
  const CClipInfoPtr imported = MakeClip(&sidecarHost);
  LinkRecording(*imported, stream, 200);
  imported->InitializeXMP(nullptr, "");
  ASSERT_EQ(imported->ReadPropertiesFromXMP(0, true, false), 0);
  EXPECT_EQ(imported->GetScene(), u"55");
  EXPECT_EQ(imported->GetShotSize(), u"CU");
  imported->AddUserDefect(kSecond / 4, u"side \u00e9");
  imported->SetScene(u"56");
  imported->CommitChanges(false);
  ASSERT_EQ(imported->SaveMetadata(true), 0);
  const std::map<std::string, std::string> tags = Exif(writertest::TempDir() + "/imported.xmp");
  EXPECT_EQ(tags.at("XMP-xmpDM:Scene"), "56");
  EXPECT_EQ(tags.at("XMP-xmpDM:ShotName"), "Ext");
  EXPECT_EQ(tags.at("XMP-xmpDM:TracksMarkersComment"), "side \xC3\xA9");

  // A packet exiftool made goes into an AVI through the clip.
  const std::string made = writertest::TempDir() + "/made.xmp";
  std::remove(made.c_str());
  ASSERT_TRUE(writertest::RunCommand("exiftool -q -o " + Quote(made) +
                                     " -XMP-xmpDM:Scene=91 -XMP-xmpDM:Good=true " + Quote(stream)));
  const CClipInfoPtr avi = MakeClip(&host);
  avi->InitializeXMP(nullptr, "");
  const std::string aviPath = Record(1, "merged", avi->GetXMPPacketForSave());
  LinkRecording(*avi, aviPath, 1);
  ASSERT_EQ(avi->MergeXMPPacket(writertest::Capture("cat " + Quote(made))), 0);
  EXPECT_EQ(avi->GetScene(), u"91");
  EXPECT_EQ(avi->GetGoodFlag(), 1u);
  ASSERT_EQ(avi->SaveMetadata(true), 0);
  EXPECT_EQ(Exif(aviPath)["XMP-xmpDM:Scene"], "91");
}

std::size_t AlertsTracks(const std::string& packet) {
  std::size_t n = 0;
  const std::string name = "<xmpDM:trackName>Alerts</xmpDM:trackName>";
  for (std::size_t at = packet.find(name); at != std::string::npos; at = packet.find(name, at + 1)) ++n;
  return n;
}

// A clip whose recording holds another packet, with another comment marker
// in its "Alerts" track, reads the file (as linking it does), and is then
// saved, loaded from the project's packet and read again, a comment marker
// added each time: the packet keeps one "Alerts" track, and that track (the
// only one exiftool reads in the file) holds the clip's markers. The first
// read takes the file's marker at 30 s, or keeps the clip's own when the
// project's values win.
TEST(ClipMediaXMP, OneAlertsTrackThroughReadsAndSaves) {
  if (!HaveMediaTools()) GTEST_SKIP() << "ffmpeg, ffprobe or exiftool missing";
  ASSERT_TRUE(DvFrames().ok());
  const struct {
    std::int32_t precedence;
    std::u16string first;
  } kCases[] = {{1, u"focus soft \u00e9 9"}, {0, u"focus soft \u00e9 1"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE("precedence " + std::to_string(c.precedence));
    TestHost host;
    host.precedence = c.precedence;
    FreshUndo undo;
    const std::string path = Record(0, "tracks" + std::to_string(c.precedence),
                                    projecttest::FullClip(&host, 9)->GetXMPPacketForSave());
    const CClipInfoPtr linked = projecttest::FullClip(&host, 1);
    LinkRecording(*linked, path, 0);
    ASSERT_EQ(linked->ReadPropertiesFromXMP(0, true, false), 0);
    EXPECT_EQ(AlertsTracks(linked->GetXMPPacketForSave()), 1u);
    std::u16string note;
    ASSERT_TRUE(linked->FindUserDefectAt(30 * kSecond, note));
    EXPECT_EQ(note, c.first);
    ASSERT_EQ(linked->SaveMetadata(true), 0);
    std::string stored = linked->GetXMPPacketForSave();

    std::string comments = yulcore::ToUTF8(c.first);
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      EXPECT_EQ(AlertsTracks(stored), 1u);
      const std::map<std::string, std::string> tags = Exif(path);
      EXPECT_EQ(tags.at("XMP-xmpDM:TracksTrackName"), "Alerts");
      EXPECT_EQ(tags.at("XMP-xmpDM:TracksMarkersComment"), comments);
      // As the project loads a clip: its markers, then its packet.
      const CClipInfoPtr clip = MakeClip(&host);
      LinkRecording(*clip, path, 0);
      clip->AddUserDefect(30 * kSecond, c.first);
      for (int r = 0; r < round; ++r)
        clip->AddUserDefect((40 + r) * kSecond, u"round " + yulcore::ToUTF16(std::to_string(r)));
      clip->InitializeXMP(nullptr, stored, true);
      ASSERT_EQ(clip->ReadPropertiesFromXMP(0, true, false), 0);
      clip->AddUserDefect((40 + round) * kSecond, u"round " + yulcore::ToUTF16(std::to_string(round)));
      comments += ", round " + std::to_string(round);
      ASSERT_EQ(clip->SaveMetadata(true), 0);
      stored = clip->GetXMPPacketForSave();
    }
  }
}

// A file whose packet carries a second, empty "Alerts" track after the first
// (as packets saved before the merge kept one track per name do): reading it
// keeps the first track's markers and drops the second.
TEST(ClipMediaXMP, ARepeatedAlertsTrackIsDroppedOnRead) {
  if (!HaveMediaTools()) GTEST_SKIP() << "ffmpeg, ffprobe or exiftool missing";
  ASSERT_TRUE(DvFrames().ok());
  TestHost host;
  FreshUndo undo;
  std::string packet = projecttest::FullClip(&host, 4)->GetXMPPacketForSave();
  const std::size_t bag = packet.rfind("</rdf:Bag>", packet.find("</xmpDM:Tracks>"));
  ASSERT_NE(bag, std::string::npos);
  packet.insert(bag,
                "<rdf:li rdf:parseType=\"Resource\"><xmpDM:trackName>Alerts</xmpDM:trackName>"
                "<xmpDM:frameRate>f254016000000</xmpDM:frameRate></rdf:li>");
  const std::string path = Record(0, "twotracks", packet);
  ASSERT_EQ(Exif(path).at("XMP-xmpDM:TracksTrackName"), "Alerts, Alerts");

  const CClipInfoPtr clip = MakeClip(&host);
  LinkRecording(*clip, path, 0);
  clip->InitializeXMP(nullptr, "");
  ASSERT_EQ(clip->ReadPropertiesFromXMP(0, true, false), 0);
  EXPECT_EQ(AlertsTracks(clip->GetXMPPacketForSave()), 1u);
  std::u16string note;
  ASSERT_TRUE(clip->FindUserDefectAt(30 * kSecond, note));
  EXPECT_EQ(note, u"focus soft \u00e9 4");
  ASSERT_EQ(clip->SaveMetadata(true), 0);
  EXPECT_EQ(Exif(path).at("XMP-xmpDM:TracksTrackName"), "Alerts");
}

// An AVI whose first form ends the file takes a packet that does not fit its
// XMP chunk, or a packet when it has no chunk (as ffmpeg writes them), in a
// new chunk at the form's end: exiftool reads it and the pictures and sound
// stay the same. One with bytes after its form cannot grow: the update is
// refused and reported, and the file stays byte for byte as it was. The
// project holds the clip's values, so the clip counts as saved there (not
// into its media): a later save leaves it alone until it changes again.
TEST(ClipMediaXMP, AnAviGrowsItsPacketOnlyWhenItsFormEndsTheFile) {
  if (!HaveMediaTools()) GTEST_SKIP() << "ffmpeg, ffprobe or exiftool missing";
  ASSERT_TRUE(DvFrames().ok());
  TestHost host;
  FreshUndo fresh;
  struct Case {
    const char* name;
    bool recorded;  // a take of our recorder, else an AVI ffmpeg writes
    bool trailing;  // bytes after the file's form
    bool taken;
  };
  for (const Case& c : {Case{"a packet larger than the chunk", true, false, true},
                        Case{"an AVI without an XMP chunk", false, false, true},
                        Case{"bytes after the form", false, true, false}}) {
    SCOPED_TRACE(c.name);
    const CClipInfoPtr clip = MakeClip(&host);
    clip->InitializeXMP(nullptr, "");
    std::string path;
    if (c.recorded) {
      path = Record(1, "grown", clip->GetXMPPacketForSave());
    } else {
      path = writertest::TempDir() + (c.trailing ? "/trailing.avi" : "/nochunk.avi");
      ASSERT_TRUE(
          writertest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -t "
                                 "0.2 -target pal-dv -c:v dvvideo -c:a pcm_s16le -f avi " +
                                 Quote(path)));
      if (c.trailing) {
        std::ofstream(path, std::ios::binary | std::ios::app).write("\0\0\0\0\0\0\0\0", 8);
      }
    }
    LinkRecording(*clip, path, 1);
    const std::vector<std::uint8_t> before = writertest::ReadBytes(path);
    const std::vector<std::string> media = MediaHashes(path);
    if (c.recorded) {
      for (int i = 0; i < 100; ++i) clip->AddUserDefect(i * kPalFrame, std::u16string(131, u'n'));
    } else {
      clip->SetScene(u"12");
      clip->CommitChanges(false);
    }
    ASSERT_TRUE(clip->NeedsSave());
    if (c.taken) {
      EXPECT_EQ(clip->SaveMetadata(true), 0);
      EXPECT_NE(writertest::ReadBytes(path), before);
      EXPECT_EQ(MediaHashes(path), media) << "the pictures and sound are untouched";
      const std::map<std::string, std::string> tags = Exif(path);
      if (c.recorded) {
        EXPECT_EQ(tags.count("XMP-xmpDM:TracksTrackName"), 1u);
      } else {
        EXPECT_EQ(tags.count("XMP-xmpDM:Scene") ? tags.at("XMP-xmpDM:Scene") : "", "12");
      }
    } else {
      EXPECT_EQ(clip->SaveMetadata(true), CClipInfo::kMediaTakesNoXMP);
      EXPECT_EQ(writertest::ReadBytes(path), before);
      EXPECT_EQ(clip->GetSaveState(), 2u);
      const std::string stem =
          path.substr(path.find_last_of('/') + 1, path.size() - path.find_last_of('/') - 5);
      struct stat st {};
      EXPECT_EQ(::stat((writertest::TempDir() + "/Clip Info/" + stem + ".qdvp").c_str(), &st), 0)
          << "the clip info file is written all the same";
    }
    EXPECT_FALSE(clip->NeedsSave());
    // The next edit is saved again.
    clip->SetNote(u"later");
    clip->CommitChanges(false);
    EXPECT_TRUE(clip->NeedsSave());
  }
}

// Write-back retries a file that is held, 20 times 100 ms apart on the
// process clock; a missing file fails the same way; read-only media is not
// written at all.
TEST(ClipMediaXMP, HeldMissingAndReadOnlyFiles) {
  if (!HaveMediaTools()) GTEST_SKIP() << "ffmpeg, ffprobe or exiftool missing";
  ASSERT_TRUE(DvFrames().ok());
  TestHost host;
  FreshUndo fresh;
  base::ManualClock clock;
  base::ScopedClock useClock(clock);
  struct Case {
    const char* name;
    int releaseAfter;  // sleeps after which the holder lets go; -1 never
    bool remove;
    bool saved;
  };
  for (const Case& c : {Case{"held throughout", -1, false, false},
                        Case{"let go after five tries", 5, false, true}, Case{"missing", -1, true, false}}) {
    SCOPED_TRACE(c.name);
    const CClipInfoPtr clip = MakeClip(&host);
    clip->InitializeXMP(nullptr, "");
    const std::string path = Record(1, std::string("held") + c.name[0], clip->GetXMPPacketForSave());
    LinkRecording(*clip, path, 1);
    clip->SetScene(u"late");
    clip->CommitChanges(false);
    const std::vector<std::uint8_t> before = writertest::ReadBytes(path);
    int holder = HoldFile(path);
    ASSERT_GE(holder, 0);
    if (c.remove) std::remove(path.c_str());
    std::int32_t result = 1;
    std::atomic<bool> done{false};
    const std::int64_t start = clock.Microseconds();
    std::thread worker([&] {
      result = clip->SaveMetadata(true);
      done = true;
    });
    int sleeps = 0;
    while (!done) {
      if (!clock.WaitForPendingTimers(1, std::chrono::milliseconds(20))) continue;
      if (sleeps == c.releaseAfter) {
        ReleaseFile(holder);
        holder = -1;
      }
      clock.Advance(100000);
      ++sleeps;
    }
    worker.join();
    ReleaseFile(holder);
    EXPECT_EQ(result == 0, c.saved) << result;
    EXPECT_EQ(clip->GetSaveState(), c.saved ? 3u : 1u);
    EXPECT_EQ(sleeps, c.saved ? c.releaseAfter + 1 : 20);
    EXPECT_EQ(clock.Microseconds() - start, std::int64_t{sleeps} * 100000);
    if (!c.saved && !c.remove) {
      EXPECT_EQ(writertest::ReadBytes(path), before);
    }
    if (c.saved) {
      EXPECT_EQ(Exif(path)["XMP-xmpDM:Scene"], "late");
    }
  }
  // Read-only media: the clip is not editable and nothing is stored.
  const CClipInfoPtr clip = MakeClip(&host);
  clip->InitializeXMP(nullptr, "");
  const std::string path = Record(1, "readonly", clip->GetXMPPacketForSave());
  LinkRecording(*clip, path, 1);
  ::chmod(path.c_str(), 0444);
  clip->UpdateEditable(false);
  EXPECT_EQ(clip->GetEditable(), 1u);
  const std::vector<std::uint8_t> before = writertest::ReadBytes(path);
  EXPECT_EQ(clip->SaveMetadata(true), CClipInfo::kFail);
  EXPECT_EQ(writertest::ReadBytes(path), before);
  // Even when its editable state is stale, the read-only file refuses.
  clip->SetStatus(3, false);
  clip->UpdateEditable(false);
  ::chmod(path.c_str(), 0644);
  clip->UpdateEditable(false);
  ::chmod(path.c_str(), 0444);
  std::int32_t result = 0;
  std::thread worker([&] { result = clip->SaveMetadata(true); });
  for (int i = 0; i < 20 && clock.WaitForPendingTimers(1, std::chrono::milliseconds(2000)); ++i)
    clock.Advance(100000);
  worker.join();
  EXPECT_LT(result, 0);
  EXPECT_EQ(writertest::ReadBytes(path), before);
  ::chmod(path.c_str(), 0644);
}

// A placeholder's save stores the packet and its info file, and touches no
// media.
TEST(ClipMediaXMP, PlaceholderSaveTouchesNoMedia) {
  TestHost host;
  const CClipInfoPtr clip = MakeClip(&host);
  clip->InitializeXMP(nullptr, "");
  clip->SetScene(u"planned");
  clip->CommitChanges(false);
  EXPECT_EQ(clip->SaveMetadata(true), 0);
  EXPECT_EQ(clip->GetSaveState(), 2u);
  EXPECT_NE(clip->GetXMPBlob().find("planned"), std::string::npos);
}

}  // namespace
