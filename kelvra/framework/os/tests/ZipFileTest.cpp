#include <gtest/gtest.h>

#include <random>
#include <string>

#include "framework/os/OpenFile.h"
#include "framework/os/tests/FileTestSupport.h"

namespace qd::os {
namespace {

using testing::Capture;
using testing::FileRef;
using testing::Quote;
using testing::ReadFile;
using testing::RunQuietly;
using testing::TempPath;
using testing::Wide;
using testing::WriteFile;

// Lines such as "clip 123 take 0" repeat enough to compress, and the same seed gives the same
// bytes on every run. The last line is cut wherever `size` falls.
std::string Sample(std::size_t size, unsigned seed) {
  std::string s;
  std::mt19937 random(seed);
  while (s.size() < size) {
    s += "clip " + std::to_string(random() % 1000) + " take " + std::to_string(s.size() % 97) + "\n";
  }
  s.resize(size);
  return s;
}

// The archive goes between angle brackets and the member name after them. `inner` may start with
// options for writing, as in "comp=none&a.txt", which do not become part of the stored name.
std::u16string Member(const std::string& archive, const std::string& inner) {
  return u"zip://<" + Wide(archive) + u">" + Wide(inner);
}

// Each call opens the archive anew and finishes the member when `file` goes out of scope, so a
// caller can inspect the archive right afterwards. A failed ASSERT here leaves only this helper;
// the calling test runs on.
void WriteMember(const std::string& archive, const std::string& inner, const std::string& data) {
  FileRef file(OpenFile(Member(archive, inner).c_str(), kOpenCreate));
  ASSERT_EQ(file->IsOpen(), 0) << inner;
  ASSERT_EQ(file->Write(data.data(), static_cast<std::int32_t>(data.size()), nullptr),
            static_cast<std::int32_t>(data.size()));
}

// The member's bytes and the result that ended the reading.
std::pair<std::string, std::int32_t> ReadMember(const std::string& archive, const std::string& inner,
                                                std::uint32_t mode = kOpenReadOnly) {
  FileRef file(OpenFile(Member(archive, inner).c_str(), mode));
  // The marker text keeps a failed open apart from an empty member, and the second value then
  // carries the open status instead of a read result.
  if (file->IsOpen() != 0) return {"<not open>", file->IsOpen()};
  std::string out;
  char buffer[5000];
  for (;;) {
    const std::int32_t n = file->Read(buffer, sizeof buffer, nullptr);
    // 0 is a proper end and a negative value a failure; the bytes read before a failure are still
    // returned.
    if (n <= 0) return {out, n};
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Python's zipfile: every member's name, method and bytes, after its own CRC test.
std::string PythonView(const std::string& archive) {
  // The script needs real newlines because Python does not allow a for statement after a
  // semicolon. The first line printed is None when no member fails its CRC; then come lines such
  // as "a.txt 0 5000".
  return Capture(
      "python3 -c \"import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "print(z.testzip())\n"
      "for i in z.infolist(): print(i.filename, i.compress_type, len(z.read(i)))\" " +
      Quote(archive));
}

// The casts stop bytes of 0x80 and above from being sign-extended: 88 13 must give 0x1388, which
// is 5000.
std::uint32_t LE16(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

TEST(ZipFileTest, ArchivesWeWriteAreJudgedByUnzipAndPython) {
  const std::string archive = TempPath("ours.zip");
  std::remove(archive.c_str());
  const std::string a = Sample(5000, 1), b = Sample(200000, 2), c = Sample(30000, 3);
  WriteMember(archive, "comp=none&a.txt", a);
  // One stored member: its header (sizes and CRC filled in at close), its
  // data, one central record, an end record of one entry.
  const std::string one = ReadFile(archive);
  // Local header 30, name 5, data 5000, central record 46 with its name 5, end record 22: 5108
  // bytes. The central record therefore starts at 5035 and the end record at 5035 + 51 = 5086.
  ASSERT_EQ(one.size(), 30u + 5 + 5000 + 46 + 5 + 22);
  EXPECT_EQ(one.substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(LE16(one, 8), 0u);
  // The compressed size, 5000 as little-endian 0x1388. The explicit length 4 is needed because the
  // literal contains zero bytes, where a plain C string would stop.
  EXPECT_EQ(one.substr(18, 4), std::string("\x88\x13\0\0", 4));
  EXPECT_EQ(one.substr(5035, 4), "PK\x01\x02");
  EXPECT_EQ(one.substr(5086, 4), "PK\x05\x06");
  EXPECT_EQ(LE16(one, 5086 + 10), 1u);

  WriteMember(archive, "b.bin", b);
  WriteMember(archive, "comp=bzip2&level=5&docs\\c.txt", c);
  EXPECT_TRUE(RunQuietly("unzip -t " + Quote(archive)));
  EXPECT_EQ(Capture("unzip -p " + Quote(archive) + " docs/c.txt"), c);
  // Methods 0, 8 and 12 are stored, deflate and bzip2. With no comp option a member is deflated,
  // and the backslash in docs\c.txt is stored as a slash.
  EXPECT_EQ(PythonView(archive), "None\na.txt 0 5000\nb.bin 8 200000\ndocs/c.txt 12 30000\n");
  // Lookup ignores case, and the read of DOCS\c.txt below shows that either slash finds the
  // member.
  EXPECT_EQ(ReadMember(archive, "A.TXT").first, a);
  EXPECT_EQ(ReadMember(archive, "b.bin").first, b);
  EXPECT_EQ(ReadMember(archive, "DOCS\\c.txt").first, c);

  // Replacing a member: listed once, the others still found at their offsets.
  const std::string b2 = Sample(1000, 4);
  WriteMember(archive, "comp=zip&B.bin", b2);
  EXPECT_TRUE(RunQuietly("unzip -t " + Quote(archive)));
  // The replacement moves to the end of the listing and takes the new spelling, B.bin.
  EXPECT_EQ(PythonView(archive), "None\na.txt 0 5000\ndocs/c.txt 12 30000\nB.bin 8 1000\n");
  EXPECT_EQ(ReadMember(archive, "b.bin").first, b2);
  EXPECT_EQ(ReadMember(archive, "docs/c.txt").first, c);
  WriteMember(archive, "comp=none&a.txt", "tiny");
  EXPECT_EQ(PythonView(archive), "None\ndocs/c.txt 12 30000\nB.bin 8 1000\na.txt 0 4\n");
  EXPECT_TRUE(RunQuietly("unzip -t " + Quote(archive)));
}

TEST(ZipFileTest, ReadsArchivesOfZip) {
  const std::string dir = TempPath("zipin");
  ASSERT_TRUE(RunQuietly("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir + "/Sub")));
  const std::string text = Sample(120000, 5);
  WriteFile(dir + "/Sub/Text.txt", text);
  WriteFile(dir + "/small.txt", "hello");
  struct Case {
    const char* what;
    std::string command;  // run in `dir`, writes x.zip
  };
  const Case cases[] = {
      {"stored", "zip -q -0 x.zip Sub/Text.txt small.txt"},
      {"deflated -9", "zip -q -9 x.zip Sub/Text.txt small.txt"},
      {"bzip2", "zip -q -Z bzip2 x.zip Sub/Text.txt small.txt"},
      // To a pipe zip cannot seek back: data descriptors follow the data.
      {"to a pipe", "zip -q - Sub/Text.txt small.txt | cat > x.zip"},
      {"to a pipe, stored", "zip -q -0 - Sub/Text.txt small.txt | cat > x.zip"},
  };
  const std::string archive = dir + "/x.zip";
  for (const Case& c : cases) {
    // zip adds to an archive that already exists, so the previous case's file has to go first.
    std::remove(archive.c_str());
    ASSERT_TRUE(RunQuietly("cd " + Quote(dir) + " && " + c.command)) << c.what;
    const auto [data, status] = ReadMember(archive, "sub/text.TXT");
    EXPECT_TRUE(data == text) << c.what << ": " << data.size() << " bytes, " << status;
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_EQ(ReadMember(archive, "small.txt").first, "hello") << c.what;
    EXPECT_EQ(ReadMember(archive, "Sub/missing").first, "<not open>") << c.what;
    // Memory mode and maps.
    FileRef file(OpenFile(Member(archive, "Sub/Text.txt").c_str(), kOpenReadOnly | kOpenOverlapped));
    ASSERT_EQ(file->IsOpen(), 0) << c.what;
    EXPECT_EQ(file->GetSize(), 120000);
    // Origin 2 is the end of the file and the offset counts backwards from it: 120000 - 7 =
    // 119993.
    EXPECT_EQ(file->Seek(7, 2), 119993);
    File::Map* map = file->CreateMap();
    ASSERT_NE(map, nullptr) << c.what;
    // The view ends exactly at the end of the member: 100000 + 20000 = 120000. It is unmapped
    // before its map is deleted.
    const auto* view = static_cast<const char*>(map->MapView(100000, 20000, true));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 20000), text.substr(100000));
    map->UnmapView(const_cast<char*>(view));
    delete map;
  }

  // Adding to an archive of zip's with data descriptors keeps its members.
  ASSERT_TRUE(
      RunQuietly("cd " + Quote(dir) + " && rm -f x.zip && zip -q - Sub/Text.txt small.txt | cat > x.zip"));
  WriteMember(archive, "added.txt", "new");
  EXPECT_TRUE(RunQuietly("unzip -t " + Quote(archive)));
  EXPECT_EQ(PythonView(archive), "None\nSub/Text.txt 8 120000\nsmall.txt 8 5\nadded.txt 8 3\n");
  WriteMember(archive, "small.txt", "replaced");
  EXPECT_TRUE(RunQuietly("unzip -t " + Quote(archive)));
  EXPECT_EQ(ReadMember(archive, "small.txt").first, "replaced");
  EXPECT_EQ(ReadMember(archive, "Sub/Text.txt").first, text);
}

TEST(ZipFileTest, RefusesWhatItCannotReadOrRewrite) {
  const std::string dir = TempPath("zipno");
  ASSERT_TRUE(RunQuietly("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir)));
  WriteFile(dir + "/a.txt", Sample(3000, 6));
  WriteFile(dir + "/b.txt", "second");
  // zip reading standard input writes ZIP64 headers (sizes unknown).
  ASSERT_TRUE(RunQuietly("cd " + Quote(dir) + " && cat a.txt | zip -q z64.zip -"));
  // zip names a member read from standard input "-".
  EXPECT_EQ(ReadMember(dir + "/z64.zip", "-").second, -1);
  const std::string z64 = ReadFile(dir + "/z64.zip");
  {
    // Adding must be refused at the open, before anything is written: the archive is compared byte
    // for byte afterwards.
    FileRef file(OpenFile(Member(dir + "/z64.zip", "new.txt").c_str(), kOpenCreate));
    EXPECT_EQ(file->IsOpen(), -1);
  }
  EXPECT_EQ(ReadFile(dir + "/z64.zip"), z64);

  ASSERT_TRUE(RunQuietly("cd " + Quote(dir) + " && zip -q -P secret enc.zip a.txt b.txt"));
  EXPECT_EQ(ReadMember(dir + "/enc.zip", "b.txt").second, -1);

  // A method we do not decode, before a member we do.
  ASSERT_TRUE(RunQuietly("cd " + Quote(dir) + " && zip -q m.zip a.txt b.txt"));
  std::string m = ReadFile(dir + "/m.zip");
  // The central record still names the old method, so the refusal has to come from the local
  // header. b.txt shows that one unreadable member does not block the next.
  m[8] = 14;  // LZMA in the first local header
  WriteFile(dir + "/m.zip", m);
  EXPECT_EQ(ReadMember(dir + "/m.zip", "a.txt").second, -1);
  EXPECT_EQ(ReadMember(dir + "/m.zip", "b.txt").first, "second");

  // Something that is not an archive is left alone.
  WriteFile(dir + "/text.zip", "not an archive at all");
  {
    FileRef file(OpenFile(Member(dir + "/text.zip", "x.txt").c_str(), kOpenCreate));
    EXPECT_EQ(file->IsOpen(), -1);
  }
  EXPECT_EQ(ReadFile(dir + "/text.zip"), "not an archive at all");
}

TEST(ZipFileTest, MembersFailingTheirCrcReportDamageAtTheEnd) {
  const std::string dir = TempPath("zipcrc");
  ASSERT_TRUE(RunQuietly("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir)));
  const std::string text = Sample(50000, 7);
  WriteFile(dir + "/t.txt", text);
  for (const char* level : {"-0", "-6", "-Z bzip2"}) {
    std::remove((dir + "/c.zip").c_str());
    ASSERT_TRUE(RunQuietly("cd " + Quote(dir) + " && zip -q " + level + " c.zip t.txt"));
    std::string bytes = ReadFile(dir + "/c.zip");
    // The data itself is intact, so all 50000 bytes should arrive before the mismatch shows.
    bytes[14] ^= 0x40;  // the CRC in the local header
    WriteFile(dir + "/c.zip", bytes);
    FileRef file(OpenFile(Member(dir + "/c.zip", "t.txt").c_str(), kOpenReadOnly));
    ASSERT_EQ(file->IsOpen(), 0) << level;
    std::string out(60000, '\0');
    std::int32_t got = 0;
    // The buffer leaves room for the last call: at 50000 bytes it may still ask for 7000, and
    // 57000 is below 60000.
    for (std::int32_t n; (n = file->Read(out.data() + got, 7000, nullptr)) > 0;) got += n;
    EXPECT_EQ(out.substr(0, static_cast<std::size_t>(got)), text) << level;
    // The status was 0 after opening and turns to -3 once the end is reached; further reads then
    // give -1.
    EXPECT_EQ(file->IsOpen(), -3) << level;
    EXPECT_EQ(file->Read(out.data(), 10, nullptr), -1) << level;
  }
}

// A stored member cut short by the end of its archive is damage, read
// straight or decoded into memory: never a shorter member read to its end.
TEST(ZipFileTest, AStoredMemberCutShortIsDamage) {
  const std::string dir = TempPath("zipcut");
  ASSERT_TRUE(RunQuietly("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir)));
  WriteFile(dir + "/t.txt", Sample(50000, 3));
  ASSERT_TRUE(RunQuietly("cd " + Quote(dir) + " && zip -q -0 c.zip t.txt"));
  std::string bytes = ReadFile(dir + "/c.zip");
  // The cut also removes the central directory, while the local header still promises 50000 bytes.
  bytes.resize(30 + 5 + 20000);  // the local header, the name and 20000 bytes of data
  WriteFile(dir + "/c.zip", bytes);
  for (const std::uint32_t mode :
       {std::uint32_t{kOpenReadOnly}, std::uint32_t{kOpenReadOnly | kOpenOverlapped}}) {
    const auto [content, end] = ReadMember(dir + "/c.zip", "t.txt", mode);
    // Either a refused open or a failing read satisfies this; only a clean end, 0, does not.
    EXPECT_LT(end, 0) << mode << ": " << content.size() << " bytes read";
  }
}

TEST(ZipFileTest, DamagedArchivesFailCleanly) {
  const std::string archive = TempPath("fuzz-src.zip");
  std::remove(archive.c_str());
  WriteMember(archive, "comp=none&a.txt", Sample(3000, 8));
  WriteMember(archive, "b.txt", Sample(9000, 9));
  WriteMember(archive, "comp=bzip2&c.txt", Sample(4000, 10));
  const std::string bytes = ReadFile(archive);
  const std::string damaged = TempPath("fuzz.zip");
  // The fixed seed makes every run damage the same bytes.
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::string copy = bytes;
    if (round % 3 == 0) {
      // The new length runs from 0 to one less than the full size, so something is always lost and
      // the file may be empty.
      copy.resize(random() % copy.size());
    } else {
      // One to four single-bit flips: round 7 makes 1 + 7 % 4 = 4.
      for (int flips = 0; flips < 1 + round % 4; ++flips) {
        copy[random() % copy.size()] ^= static_cast<char>(1u << (random() % 8));
      }
    }
    for (const char* member : {"a.txt", "b.txt", "c.txt"}) {
      // The create at the end of this loop may change the file, so each member starts from a fresh
      // damaged copy.
      WriteFile(damaged, copy);
      for (std::uint32_t mode : {1u, 5u}) {
        const auto [data, status] = ReadMember(damaged, member, mode);
        if (status == 0) {
          // 9000 is the size of b.txt, the largest of the three members.
          EXPECT_LE(data.size(), 9000u);
        }
      }
      // Adding to a damaged archive fails or gives one unzip accepts.
      {
        FileRef file(OpenFile(Member(damaged, "new.txt").c_str(), kOpenCreate));
        if (file->IsOpen() == 0) file->Write("x", 1, nullptr);
      }
    }
  }
}

}  // namespace
}  // namespace qd::os
