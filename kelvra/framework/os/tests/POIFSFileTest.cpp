#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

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

std::string Random(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::mt19937 random(seed);
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

std::uint32_t LE32(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

void Put32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

std::string ReadStream(const std::string& file, const std::string& path) {
  FileRef f(OpenFile((u"ole2://<" + Wide(file) + u">" + Wide(path)).c_str(), kOpenReadOnly));
  if (f->IsOpen() != 0) return "<not open>";
  std::string out(static_cast<std::size_t>(f->GetSize()), '\0');
  std::int32_t got = 0;
  // Uneven pieces cross sector boundaries at every offset.
  for (std::int32_t n, piece = 1; got < static_cast<std::int32_t>(out.size()); piece = piece * 2 + 1) {
    n = f->Read(out.data() + got, std::min<std::int32_t>(piece, static_cast<std::int32_t>(out.size()) - got),
                nullptr);
    if (n <= 0) break;
    got += n;
  }
  out.resize(static_cast<std::size_t>(got));
  return out;
}

// python3-olefile's reading of a stream (its own, independent parser).
std::string OlefileStream(const std::string& file, const std::string& path) {
  return Capture(
      "/usr/bin/python3 -c \"import sys, olefile\n"
      "o = olefile.OleFileIO(sys.argv[1])\n"
      "sys.stdout.buffer.write(o.openstream(sys.argv[2]).read())\" " +
      Quote(file) + " " + Quote(path));
}

// A version 4 compound file (4096-byte sectors) with a storage, streams in
// the mini stream and one in regular sectors. Its directory takes sectors 1
// and 7, so it is found only by following its chain.
std::string BuildVersion4(const std::string& top, const std::string& small, const std::string& inner) {
  constexpr std::size_t S = 4096;
  const std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
  std::string file(S * 9, '\0');
  auto sector = [&](std::uint32_t n) { return S * (n + 1); };
  // Header.
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(file.data(), signature, 8);
  file[24] = 0x3E;
  file[26] = 4;
  file[28] = static_cast<char>(0xFE);
  file[29] = static_cast<char>(0xFF);
  file[30] = 12;
  file[32] = 6;
  Put32(file, 40, 2);     // directory sectors
  Put32(file, 44, 1);     // FAT sectors
  Put32(file, 48, 1);     // first directory sector
  Put32(file, 56, 4096);  // mini stream cutoff
  Put32(file, 60, 2);     // first mini FAT sector
  Put32(file, 64, 1);     // mini FAT sectors
  Put32(file, 68, kEnd);  // no DIFAT sectors
  Put32(file, 76, 0);     // the FAT is sector 0
  for (int i = 1; i < 109; ++i) Put32(file, 76 + 4 * i, kFree);
  // FAT: 0 itself, 1 and 7 the directory, 2 mini FAT, 3 mini stream, 4-6 the
  // inner stream.
  const std::uint32_t fat[] = {kFatSector, 7, kEnd, kEnd, 5, 6, kEnd, kEnd};
  for (std::uint32_t i = 0; i < S / 4; ++i) Put32(file, sector(0) + 4 * i, i < 8 ? fat[i] : kFree);
  // Mini FAT: mini sector 0 the top stream, 1-5 the small one.
  const std::uint32_t miniFat[] = {kEnd, 2, 3, 4, 5, kEnd};
  for (std::uint32_t i = 0; i < S / 4; ++i) Put32(file, sector(2) + 4 * i, i < 6 ? miniFat[i] : kFree);
  std::memcpy(file.data() + sector(3), top.data(), top.size());
  std::memcpy(file.data() + sector(3) + 64, small.data(), small.size());
  std::memcpy(file.data() + sector(4), inner.data(), inner.size());
  // Directory.
  struct Entry {
    std::uint32_t index;
    std::string name;
    int type;
    std::uint32_t left, right, child, start, size;
  };
  const Entry entries[] = {
      {0, "Root Entry", 5, kFree, kFree, 1, 3, 6 * 64},
      {1, "Storage", 1, kFree, 2, 3, 0, 0},
      {2, "Top", 2, kFree, kFree, kFree, 0, static_cast<std::uint32_t>(top.size())},
      {3, "Inner", 2, kFree, 32, kFree, 4, static_cast<std::uint32_t>(inner.size())},
      {32, "Small", 2, kFree, kFree, kFree, 1, static_cast<std::uint32_t>(small.size())},
  };
  auto entryAt = [&](std::uint32_t i) { return sector(i < 32 ? 1 : 7) + 128 * (i % 32); };
  for (std::uint32_t i = 0; i < 64; ++i) {
    Put32(file, entryAt(i) + 68, kFree);
    Put32(file, entryAt(i) + 72, kFree);
    Put32(file, entryAt(i) + 76, kFree);
  }
  for (const Entry& e : entries) {
    const std::size_t at = entryAt(e.index);
    for (std::size_t c = 0; c < e.name.size(); ++c) file[at + 2 * c] = e.name[c];
    file[at + 64] = static_cast<char>(2 * (e.name.size() + 1));
    file[at + 66] = static_cast<char>(e.type);
    file[at + 67] = 1;  // black
    Put32(file, at + 68, e.left);
    Put32(file, at + 72, e.right);
    Put32(file, at + 76, e.child);
    Put32(file, at + 116, e.start);
    Put32(file, at + 120, e.size);
  }
  return file;
}

class POIFSFileTest : public ::testing::Test {
 protected:
  // A gsf-made compound file: a mini-stream stream, the same name at the
  // top and at depth two, and a stream large enough for more than 109 FAT
  // sectors (so the DIFAT chain is read).
  static void SetUpTestSuite() {
    const std::string dir = TempPath("olesrc");
    ASSERT_TRUE(RunQuietly("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir + "/Storage")));
    WriteFile(dir + "/small", Random(100, 1));
    WriteFile(dir + "/Stream", Random(50, 2));
    WriteFile(dir + "/Storage/Stream", Random(9000, 3));
    WriteFile(dir + "/Big", Random(8 * 1024 * 1024, 4));
    gsfFile = new std::string(TempPath("gsf.ole"));
    gsfSmall = new std::string(TempPath("gsf-small.ole"));
    ASSERT_TRUE(RunQuietly("cd " + Quote(dir) + " && gsf createole " + Quote(*gsfFile) +
                           " small Stream Storage Big"));
    ASSERT_TRUE(
        RunQuietly("cd " + Quote(dir) + " && gsf createole " + Quote(*gsfSmall) + " small Stream Storage"));
  }
  static void TearDownTestSuite() {
    delete gsfFile;
    delete gsfSmall;
  }
  static std::string* gsfFile;
  static std::string* gsfSmall;
};

std::string* POIFSFileTest::gsfFile = nullptr;
std::string* POIFSFileTest::gsfSmall = nullptr;

TEST_F(POIFSFileTest, GsfFilesReadAsOlefileReadsThem) {
  const std::string& file = *gsfFile;
  EXPECT_GT(LE32(ReadFile(file), 44), 109u);  // FAT sectors beyond the header's list
  struct Case {
    const char* path;
    std::string expected;
  } cases[] = {
      {"small", Random(100, 1)},           {"Stream", Random(50, 2)},
      {"Storage/Stream", Random(9000, 3)}, {"STORAGE\\stream", Random(9000, 3)},
      {"Big", Random(8 * 1024 * 1024, 4)},
  };
  for (const Case& c : cases) {
    const std::string ours = ReadStream(file, c.path);
    EXPECT_TRUE(ours == c.expected) << c.path << ": " << ours.size() << " bytes";
  }
  for (const char* path : {"small", "Stream", "Storage/Stream", "Big"}) {
    EXPECT_TRUE(ReadStream(file, path) == OlefileStream(file, path)) << path;
  }
  EXPECT_EQ(ReadStream(file, "Storage/small"), "<not open>");
  EXPECT_EQ(ReadStream(file, "Storage"), "<not open>");  // a storage is no stream

  // Version 3 files leave the high half of a stream's size undefined.
  std::string bytes = ReadFile(*gsfSmall);
  const std::string name("s\0m\0a\0l\0l\0\0\0", 12);
  std::size_t entry = bytes.find(name);
  while (entry != std::string::npos && entry % 128 != 0) entry = bytes.find(name, entry + 1);
  ASSERT_NE(entry, std::string::npos);
  Put32(bytes, entry + 124, 0xFFFFFFFF);
  const std::string high = TempPath("high.ole");
  WriteFile(high, bytes);
  EXPECT_EQ(ReadStream(high, "small"), Random(100, 1));
}

TEST_F(POIFSFileTest, SeeksAndRefusals) {
  FileRef f(OpenFile((u"ole2://" + Wide(*gsfFile) + u"?Storage/Stream").c_str(), kOpenReadOnly));
  ASSERT_EQ(f->IsOpen(), 0);
  const std::string expected = Random(9000, 3);
  std::string all(9000, '\0');
  ASSERT_EQ(f->Read(all.data(), 10000, nullptr), 9000);
  EXPECT_EQ(f->Read(all.data(), 1, nullptr), 0);
  // Back to the start re-reads the first sector.
  EXPECT_EQ(f->Seek(0, 0), 0);
  char head[700];
  ASSERT_EQ(f->Read(head, 700, nullptr), 700);
  EXPECT_EQ(std::string(head, 700), expected.substr(0, 700));
  EXPECT_EQ(f->Seek(100, 2), 8900);
  ASSERT_EQ(f->Read(head, 700, nullptr), 100);
  EXPECT_EQ(std::string(head, 100), expected.substr(8900));
  EXPECT_EQ(f->Seek(-5000, 1), 4000);
  ASSERT_EQ(f->Read(head, 10, nullptr), 10);
  EXPECT_EQ(std::string(head, 10), expected.substr(4000, 10));
  EXPECT_EQ(f->Write(head, 1, nullptr), -1);
  FileTime created = 1, modified = 1;
  EXPECT_EQ(f->GetTimes(&created, &modified), 0);

  for (std::uint32_t mode : {0u, 2u, 5u}) {
    FileRef other(OpenFile((u"ole2://" + Wide(*gsfFile) + u"?Stream").c_str(), mode));
    EXPECT_EQ(other->IsOpen(), -1) << mode;
  }
}

TEST(POIFSFileVersion4Test, FourKilobyteSectorsReadAsOlefileReadsThem) {
  const std::string top = Random(50, 5), small = Random(300, 6), inner = Random(10000, 7);
  const std::string file = TempPath("v4.ole");
  WriteFile(file, BuildVersion4(top, small, inner));
  EXPECT_EQ(OlefileStream(file, "Top"), top);
  EXPECT_EQ(OlefileStream(file, "Storage/Inner"), inner);
  EXPECT_EQ(OlefileStream(file, "Storage/Small"), small);
  EXPECT_EQ(ReadStream(file, "Top"), top);
  EXPECT_EQ(ReadStream(file, "Storage/Inner"), inner);
  EXPECT_EQ(ReadStream(file, "Storage/Small"), small);
}

TEST_F(POIFSFileTest, DamagedFilesFailCleanly) {
  const std::string good = ReadFile(*gsfSmall);
  const std::string damaged = TempPath("damaged.ole");

  // A stream whose chain loops back on itself: the open fails.
  {
    std::string bytes = BuildVersion4(Random(50, 5), Random(300, 6), Random(10000, 7));
    Put32(bytes, 4096 + 4 * 5, 4);  // FAT: sector 5 leads back to 4
    WriteFile(damaged, bytes);
    EXPECT_EQ(ReadStream(damaged, "Storage/Inner"), "<not open>");
    EXPECT_EQ(ReadStream(damaged, "Top"), Random(50, 5));
    Put32(bytes, 3 * 4096 + 4 * 3, 1);  // mini FAT: 3 leads back to 1
    WriteFile(damaged, bytes);
    EXPECT_EQ(ReadStream(damaged, "Storage/Small"), "<not open>");
    // A directory whose siblings loop: the search ends.
    Put32(bytes, 3 * 4096 + 4 * 3, 4);
    Put32(bytes, 4096 * 8 + 72, 3);  // Small's right sibling is Inner again
    WriteFile(damaged, bytes);
    EXPECT_EQ(ReadStream(damaged, "Storage/Nothing"), "<not open>");
    // The directory's own chain loops.
    Put32(bytes, 4096 + 4 * 7, 1);
    WriteFile(damaged, bytes);
    EXPECT_EQ(ReadStream(damaged, "Top"), "<not open>");
    // Sector sizes other than 512 and 4096 are refused.
    bytes[30] = 10;
    WriteFile(damaged, bytes);
    EXPECT_EQ(ReadStream(damaged, "Top"), "<not open>");
  }

  std::mt19937 random(8);
  for (int round = 0; round < 200; ++round) {
    std::string copy = good;
    if (round % 3 == 0) {
      copy.resize(random() % good.size());
    } else {
      for (int flips = 0; flips < 1 + round % 6; ++flips) {
        copy[random() % copy.size()] ^= static_cast<char>(1u << (random() % 8));
      }
    }
    WriteFile(damaged, copy);
    for (const char* path : {"small", "Stream", "Storage/Stream"}) {
      const std::string got = ReadStream(damaged, path);
      EXPECT_LE(got.size(), copy.size());
    }
  }
}

}  // namespace
}  // namespace qd::os
