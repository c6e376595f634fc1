#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "xmp/XMP.h"

namespace {

using kelvra::testkit::Quote;
using kelvra::testkit::ReadFile;
using kelvra::testkit::TempPath;
using kelvra::testkit::WriteFile;

void Le32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}
void Be32(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
}
std::string Chunk(const char* tag, const std::string& data) {
  std::string c(tag, 4);
  Le32(c, static_cast<std::uint32_t>(data.size()));
  return c + data + (data.size() % 2 ? std::string(1, '\0') : "");
}
std::string Atom(const char* type, const std::string& data) {
  std::string a;
  Be32(a, static_cast<std::uint32_t>(data.size() + 8));
  return a + std::string(type, 4) + data;
}

const char kEmptyPacket[] =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>\n";

// An AVI as the recorder lays it out: headers, a "_PMX" chunk holding an
// empty packet padded to its size, then the frames.
std::string MakeAvi(std::size_t chunkBytes, bool withChunk = true) {
  std::string pmx = kEmptyPacket;
  const std::string trailer = "<?xpacket end=\"w\"?>";
  pmx.append(chunkBytes - pmx.size() - trailer.size(), ' ');
  pmx += trailer;
  std::string body = "AVI " + Chunk("LIST", "hdrlavih" + std::string(60, '\1'));
  if (withChunk) body += Chunk("_PMX", pmx);
  body += Chunk("LIST", "movi" + Chunk("00db", std::string(1000, '\x55')));
  std::string file = "RIFF";
  Le32(file, static_cast<std::uint32_t>(body.size()));
  return file + body;
}

std::string MakeMov(const std::string& userData = "") {
  std::string mvhd = Atom("mvhd", std::string(100, '\0'));
  std::string moov = Atom("moov", mvhd + userData + Atom("trak", std::string(40, '\2')));
  return Atom("wide", "") + Atom("mdat", std::string(2000, '\x77')) + moov;
}

std::string TitledPacket(const std::string& title) {
  SXMPMeta meta;
  meta.SetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", title.c_str());
  std::string packet;
  meta.SerializeToBuffer(&packet);
  return packet;
}

void Update(const std::string& path, const std::string& title) {
  SXMPFiles files;
  ASSERT_TRUE(
      files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForUpdate | kXMPFiles_OpenUseSmartHandler));
  SXMPMeta meta;
  files.GetXMP(&meta);
  meta.SetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", title.c_str());
  files.PutXMP(meta);
  files.CloseFile();
}

std::string ReadTitle(const std::string& path, XMP_OptionBits flags = 0) {
  SXMPFiles files;
  if (!files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForRead | flags)) return "<no open>";
  SXMPMeta meta;
  if (!files.GetXMP(&meta)) return "<no xmp>";
  std::string lang, title;
  meta.GetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", &lang, &title, nullptr);
  return title;
}

std::string XmpUuidBox(const std::string& packet) {
  return Atom("uuid",
              std::string("\xBE\x7A\xCF\xCB\x97\xA9\x42\xE8\x9C\x71\x99\x94\x91\xE3\xAF\xAC", 16) + packet);
}

std::string MakeMp4(const std::string& afterMovie = "") {
  std::string moov = Atom("moov", Atom("mvhd", std::string(100, '\0')));
  return Atom("ftyp", std::string("isom\0\0\2\0isomiso2mp41", 20)) + moov + afterMovie +
         Atom("mdat", std::string(2000, '\x77'));
}

std::string DmProperty(const std::string& path, const char* name) {
  SXMPFiles files;
  if (!files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForRead)) return "<no open>";
  SXMPMeta meta;
  if (!files.GetXMP(&meta)) return "<no xmp>";
  std::string value;
  if (!meta.GetProperty(kXMP_NS_DM, name, &value, nullptr)) return "<none>";
  return value;
}

std::string ExifTitle(const std::string& path) {
  std::string out = kelvra::testkit::RunTool("exiftool -s3 -XMP-dc:Title " + Quote(path) + " 2>/dev/null");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(XMPMediaHandlers, AviUpdatesInsideItsChunkOnly) {
  const std::string path = TempPath("clip.avi");
  const std::string original = MakeAvi(4096);
  WriteFile(path, original);
  EXPECT_EQ(ReadTitle(path), "") << "the empty packet reads";
  Update(path, "Sz\xC3\xA8ne 12");
  EXPECT_EQ(ReadTitle(path), "Sz\xC3\xA8ne 12");
  if (kelvra::testkit::HaveTool("exiftool")) {
    EXPECT_EQ(ExifTitle(path), "Sz\xC3\xA8ne 12");
  }
  const std::string updated = ReadFile(path);
  ASSERT_EQ(updated.size(), original.size());
  const std::size_t chunk = original.find("_PMX") + 8;
  EXPECT_EQ(updated.substr(0, chunk), original.substr(0, chunk));
  EXPECT_EQ(updated.substr(chunk + 4096), original.substr(chunk + 4096));
  EXPECT_EQ(updated.substr(chunk + 4096 - 19, 19), "<?xpacket end=\"w\"?>");
  struct stat st {};
  ::stat(TempPath("clip.xmp").c_str(), &st);
  EXPECT_NE(::stat(TempPath("clip.xmp").c_str(), &st), 0) << "no sidecar";

  // A packet too large for the chunk goes into a new chunk at the end of
  // the form, which ends the file; the old chunk turns into padding.
  const std::string longTitle(5000, 'x');
  Update(path, longTitle);
  EXPECT_EQ(ReadTitle(path), longTitle);
  const std::string grown = ReadFile(path);
  EXPECT_EQ(grown.substr(8, chunk - 16), updated.substr(8, chunk - 16));
  EXPECT_EQ(grown.substr(chunk - 8, 4), "JUNK");
  EXPECT_EQ(grown.substr(chunk, 4096), updated.substr(chunk, 4096));
  std::uint32_t formSize = 0;
  for (int i = 0; i < 4; ++i) formSize |= std::uint32_t(std::uint8_t(grown[4 + i])) << (8 * i);
  EXPECT_EQ(formSize + 8, grown.size());
  EXPECT_EQ(grown.substr(updated.size(), 4), "_PMX");
  if (kelvra::testkit::HaveTool("exiftool")) {
    EXPECT_EQ(ExifTitle(path), longTitle);
  }
  // An AVI without the chunk takes one the same way.
  WriteFile(path, MakeAvi(4096, false));
  EXPECT_EQ(ReadTitle(path), "<no xmp>");
  Update(path, "Take 3");
  EXPECT_EQ(ReadTitle(path), "Take 3");

  // An AVI whose first form is followed by another cannot grow that form:
  // what does not fit is refused and the file stays as it was.
  std::string extended = MakeAvi(4096, false);
  std::string more = "AVIX" + Chunk("LIST", "movi" + Chunk("00db", std::string(100, '\x33')));
  extended += "RIFF";
  Le32(extended, static_cast<std::uint32_t>(more.size()));
  extended += more;
  WriteFile(path, extended);
  {
    SXMPFiles files;
    ASSERT_TRUE(files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForUpdate));
    XMP_OptionBits flags = 0;
    files.GetFileInfo(nullptr, nullptr, nullptr, &flags);
    EXPECT_EQ(flags & kXMPFiles_CanInjectXMP, 0u);
    EXPECT_THROW(files.PutXMP(SXMPMeta()), XMP_Error);
    files.CloseFile();
  }
  EXPECT_EQ(ReadFile(path), extended);
}

TEST(XMPMediaHandlers, MovieGetsANewMovieAtomBeforeTheOldOneIsRetired) {
  const std::string path = TempPath("clip.mov");
  const std::string original = MakeMov();
  WriteFile(path, original);
  EXPECT_EQ(ReadTitle(path), "<no xmp>");
  std::size_t largest = 0;
  for (int i = 0; i < 6; ++i) {
    // Titles of one length: every packet needs the room of the last.
    const std::string title = "Take " + std::to_string(i) + (i == 2 ? std::string(600, '!') : std::string());
    Update(path, title);
    EXPECT_EQ(ReadTitle(path), title);
    const std::string file = ReadFile(path);
    // The samples never move; one movie atom is live.
    EXPECT_EQ(file.substr(0, 2016), original.substr(0, 2016));
    std::size_t movies = 0;
    for (std::size_t at = 0; at + 8 <= file.size();) {
      const std::uint32_t size =
          (std::uint32_t(std::uint8_t(file[at])) << 24) | (std::uint32_t(std::uint8_t(file[at + 1])) << 16) |
          (std::uint32_t(std::uint8_t(file[at + 2])) << 8) | std::uint8_t(file[at + 3]);
      ASSERT_GE(size, 8u);
      if (file.compare(at + 4, 4, "moov") == 0) ++movies;
      at += size;
    }
    EXPECT_EQ(movies, 1u);
    largest = std::max(largest, file.size());
    if (kelvra::testkit::HaveTool("exiftool")) {
      EXPECT_EQ(ExifTitle(path), title);
    }
  }
  // Updates reuse the room of retired movies (joined when side by side): the
  // file does not grow with every save.
  EXPECT_LT(largest, original.size() + 2 * 5000);
  // A movie whose last atom runs to the end of the file takes no update.
  std::string open = Atom("moov", Atom("mvhd", std::string(100, '\0')));
  open += std::string("\0\0\0\0mdat", 8) + std::string(100, 'x');
  WriteFile(path, open);
  SXMPFiles files;
  ASSERT_TRUE(files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForUpdate));
  EXPECT_THROW(files.PutXMP(SXMPMeta()), XMP_Error);
  files.CloseFile();
  EXPECT_EQ(ReadFile(path), open);
}

// A few stray bytes after the last atom (too few for an atom header) must not
// stand between the atoms and the new movie atom: readers walk the atoms and
// would never reach it, and the old one is retired.
TEST(XMPMediaHandlers, StrayBytesAfterTheLastAtomDoNotHideTheNewMovie) {
  const std::string path = TempPath("stray.mov");
  const std::string original = MakeMov() + std::string("\x01\x02\x03", 3);
  WriteFile(path, original);
  Update(path, "Take 7");
  EXPECT_EQ(ReadTitle(path), "Take 7");
  EXPECT_EQ(ReadFile(path).substr(0, 2016), original.substr(0, 2016));
  if (kelvra::testkit::HaveTool("exiftool")) {
    EXPECT_EQ(ExifTitle(path), "Take 7");
  }
}

// The id of the error an update's open raises (0 when it raises none).
XMP_Int32 UpdateOpenError(const std::string& path) {
  try {
    SXMPFiles files;
    files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForUpdate);
    return 0;
  } catch (const XMP_Error& error) {
    return error.GetID();
  }
}

TEST(XMPMediaHandlers, AHeldFileIsBusyForUpdatesAndAReadOnlyOneTakesNone) {
  const std::string path = TempPath("held.avi");
  WriteFile(path, MakeAvi(4096));
  SXMPFiles files;
  // Another updater holds the file: no second update, but a busy file (an
  // outside failure, which a writer tries again) rather than one that can
  // take no update; reading goes on.
  const int holder = ::open(path.c_str(), O_RDWR);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  EXPECT_EQ(UpdateOpenError(path), kXMPErr_ExternalFailure);
  EXPECT_EQ(ReadTitle(path), "");
  ::close(holder);
  EXPECT_TRUE(files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForUpdate));
  // A process started while an update has the file open takes the lock
  // along until it runs its program (which closes the descriptor), so
  // the next update finds the file held although the updater closed it.
  int tell[2];
  ASSERT_EQ(::pipe(tell), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char go = 0;
    ::close(tell[1]);
    (void)::read(tell[0], &go, 1);
    ::_exit(0);
  }
  ::close(tell[0]);
  files.CloseFile();
  EXPECT_EQ(UpdateOpenError(path), kXMPErr_ExternalFailure);
  ::close(tell[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(UpdateOpenError(path), 0) << "free again once the started process let go";
  // A read-only file refuses updates, whoever runs the program.
  ::chmod(path.c_str(), 0444);
  EXPECT_FALSE(files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForUpdate));
  EXPECT_EQ(ReadTitle(path), "");
  ::chmod(path.c_str(), 0644);
}

TEST(XMPMediaHandlers, ContentDecidesAndScanningReadsOnly) {
  // A file named .avi that is no AVI: the smart handler cannot serve it, the
  // sidecar can.
  const std::string fake = TempPath("fake.avi");
  WriteFile(fake, "not a riff file at all");
  SXMPFiles files;
  EXPECT_FALSE(files.OpenFile(fake, kXMP_AVIFile, kXMPFiles_OpenForRead | kXMPFiles_OpenUseSmartHandler));
  EXPECT_TRUE(files.OpenFile(fake, kXMP_AVIFile, kXMPFiles_OpenForRead));
  files.CloseFile();
  // An AVI whatever its name.
  const std::string named = TempPath("renamed.mpg");
  WriteFile(named, MakeAvi(4096));
  Update(named, "found by content");
  EXPECT_EQ(ReadTitle(named), "found by content");
  XMP_FileFormat format = 0;
  ASSERT_TRUE(files.OpenFile(named, kXMP_UnknownFile, kXMPFiles_OpenForRead));
  files.GetFileInfo(nullptr, nullptr, &format);
  EXPECT_EQ(format, XMP_FileFormat(kXMP_AVIFile));
  files.CloseFile();
  // Packet scanning finds a packet anywhere in the bytes, and only reads.
  const std::string scanned = TempPath("stream.m2t");
  WriteFile(scanned, std::string(3 << 20, '\x47') + TitledPacket("scanned") + std::string(5000, '\0'));
  EXPECT_EQ(ReadTitle(scanned, kXMPFiles_OpenUsePacketScanning), "scanned");
  EXPECT_EQ(ReadTitle(scanned), "<no xmp>") << "no sidecar";
  EXPECT_FALSE(
      files.OpenFile(scanned, kXMP_UnknownFile, kXMPFiles_OpenForUpdate | kXMPFiles_OpenUsePacketScanning));
}

// Broken files from outside: read without crashing, and nothing read or
// written past what the file holds.
TEST(XMPMediaHandlers, BrokenFilesAreReadSafely) {
  std::string hugeChunk = "RIFF";
  Le32(hugeChunk, 100);
  hugeChunk += "AVI _PMX";
  Le32(hugeChunk, 0xFFFFFFF0u);
  hugeChunk += "<x:xmpmeta";
  std::string cutAvi = MakeAvi(4096);
  cutAvi.resize(cutAvi.find("_PMX") + 100);
  std::string bigAtom = Atom("wide", "");
  Be32(bigAtom, 1);
  bigAtom += "moov";
  bigAtom += std::string("\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
  const std::string tinyAtom = std::string("\0\0\0\3moov", 8) + std::string(20, '\0');
  std::string udta = Atom("udta", std::string("\0\0\0\0XMP_", 8) + "abc");
  const std::string badUserData =
      Atom("wide", "") + Atom("moov", Atom("mvhd", std::string(100, '\0')) + udta);
  std::string overlong = Atom("moov", Atom("udta", Atom("XMP_", "x")));
  overlong[3] = static_cast<char>(overlong[3] + 50);  // claims more than the file holds
  const std::string cases[] = {hugeChunk, cutAvi, bigAtom, tinyAtom, badUserData, overlong, "RIFF", "moov"};
  int n = 0;
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(n);
    const std::string path = TempPath("broken" + std::to_string(n++) + ".mov");
    WriteFile(path, bytes);
    for (XMP_OptionBits flags :
         {XMP_OptionBits{kXMPFiles_OpenForRead}, XMP_OptionBits{kXMPFiles_OpenForUpdate},
          XMP_OptionBits{kXMPFiles_OpenForRead | kXMPFiles_OpenUsePacketScanning}}) {
      SXMPFiles files;
      try {
        if (!files.OpenFile(path, kXMP_UnknownFile, flags)) continue;
        SXMPMeta meta;
        std::string packet;
        files.GetXMP(nullptr, &packet);
        if (flags & kXMPFiles_OpenForUpdate) files.PutXMP(meta);
        files.CloseFile();
      } catch (const XMP_Error&) {
        // Refusing is fine; crashing or reading past the file is not.
      }
    }
  }
}

// Files made by ffmpeg and tagged by exiftool: an MP4 keeps its XMP in a
// top-level "uuid" box, a QuickTime movie in moov/udta/"XMP_". We read what
// exiftool wrote, and exiftool reads our update of either.
TEST(XMPMediaHandlers, ReadsAndUpdatesWhatExifToolWritesInMp4AndMov) {
  for (const char* ext : {"mp4", "mov"}) {
    SCOPED_TRACE(ext);
    const std::string path = TempPath(std::string("tagged.") + ext);
    std::remove(path.c_str());
    int status = -1;
    std::string out = kelvra::testkit::RunTool(
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 0.4 -pix_fmt yuv420p -c:v "
        "mpeg4 " +
            Quote(path) +
            " 2>&1 && exiftool -q -overwrite_original -XMP-xmpDM:scene=12A "
            "'-XMP-xmpDM:shotName=Night rain' -XMP-xmpDM:takeNumber=3 " +
            Quote(path) + " 2>&1",
        &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(DmProperty(path, "xmpDM:scene"), "12A");
    EXPECT_EQ(DmProperty(path, "xmpDM:shotName"), "Night rain");
    EXPECT_EQ(DmProperty(path, "xmpDM:takeNumber"), "3");

    Update(path, "First");
    Update(path, "Second");  // the box we wrote is replaced in turn
    EXPECT_EQ(ReadTitle(path), "Second");
    EXPECT_EQ(DmProperty(path, "xmpDM:scene"), "12A");
    EXPECT_EQ(ExifTitle(path), "Second");
    out = kelvra::testkit::RunTool("exiftool -s3 -XMP-xmpDM:Scene " + Quote(path) + " 2>&1");
    EXPECT_EQ(out, "12A\n");
    // Still a playable file with its one XMP packet where exiftool puts it.
    out = kelvra::testkit::RunTool("exiftool -v3 " + Quote(path) + " 2>&1");
    const bool mp4 = std::string(ext) == "mp4";
    EXPECT_EQ(out.find("Tag 'uuid'") != std::string::npos, mp4) << out;
    EXPECT_EQ(out.find("Tag 'XMP_'") != std::string::npos, !mp4) << out;
    out = kelvra::testkit::RunTool(
        "ffprobe -v error -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " + Quote(path) +
            " 2>&1",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "2\n");
  }
}

// An MP4 without XMP gets the box; hostile boxes are refused, not followed.
TEST(XMPMediaHandlers, Mp4XmpBoxIsCheckedAgainstTheFile) {
  const std::string mp4 = TempPath("plain.mp4");
  WriteFile(mp4, MakeMp4());
  EXPECT_EQ(ReadTitle(mp4), "<no xmp>");
  Update(mp4, "Made");
  EXPECT_EQ(ReadTitle(mp4), "Made");
  EXPECT_EQ(ExifTitle(mp4), "Made");
  EXPECT_EQ(ReadFile(mp4).find("XMP_"), std::string::npos);

  std::string pastEnd = XmpUuidBox(TitledPacket("x"));
  pastEnd[3] = static_cast<char>(pastEnd[3] + 40);
  std::string toEnd = XmpUuidBox(TitledPacket("x"));
  toEnd.replace(0, 4, std::string(4, '\0'));
  std::string huge = Atom("uuid", "");
  huge.replace(0, 4, std::string("\0\0\0\1", 4));
  huge += std::string("\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xF0", 8) + XmpUuidBox("").substr(8) + "<x:xmpmeta";
  std::string headerOnly = XmpUuidBox("").substr(0, 20);
  headerOnly.replace(0, 4, std::string("\0\0\0\x14", 4));
  const std::string cases[] = {MakeMp4(pastEnd), MakeMp4(toEnd), MakeMp4(huge), MakeMp4(headerOnly)};
  int n = 0;
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(n);
    const std::string path = TempPath("hostile" + std::to_string(n++) + ".mp4");
    WriteFile(path, bytes);
    // A box that runs to the end swallows the samples: whatever it reads, no crash.
    if (n != 2) {
      EXPECT_NE(ReadTitle(path), "x");
    }
    SXMPFiles files;
    try {
      if (files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForUpdate)) {
        files.PutXMP(SXMPMeta());
        files.CloseFile();
      }
    } catch (const XMP_Error&) {
    }
    if (n == 2) {
      EXPECT_EQ(ReadFile(path), bytes);  // an open-ended box takes no update
    }
  }
}

}  // namespace
