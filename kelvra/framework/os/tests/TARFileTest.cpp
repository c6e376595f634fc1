#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "framework/os/OpenFile.h"
#include "framework/os/TARCabinet.h"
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

// The same size and seed give the same bytes, so a test can call this again for the expected data
// instead of keeping it.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::mt19937 random(seed);
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// Writes one member through "tar://"; the archive is completed on release.
void WriteMember(const std::string& archive, const std::string& member, const std::string& bytes) {
  FileRef file(OpenFile((u"tar://<" + Wide(archive) + u">" + Wide(member)).c_str(), kOpenCreate));
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(file->IsOpen(), 0) << member;
  ASSERT_EQ(file->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()), nullptr),
            static_cast<std::int32_t>(bytes.size()));
}

// The member's bytes, or "<not open>".
std::string ReadMember(const std::u16string& name) {
  FileRef file(OpenFile(name.c_str(), kOpenReadOnly));
  if (file->IsOpen() != 0) return "<not open>";
  std::string out(static_cast<std::size_t>(file->GetSize()), '\0');
  const std::int32_t n = file->Read(out.data(), static_cast<std::int32_t>(out.size()), nullptr);
  // A failed read gives an empty string, which stays distinct from a member that did not open.
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// Longer than the 100-byte name field of a tar header, so it can be stored only by splitting it
// between the prefix and name fields.
const std::string kLongName =
    std::string(30, 'p') + "/" + std::string(50, 'n') + "/" + std::string(38, 'm');  // 120 characters

TEST(TARFileTest, OurArchivesAreReadByEveryTarReader) {
  const std::string archive = TempPath("ours.tar");
  std::remove(archive.c_str());
  const std::string small = Pattern(1000, 1);
  const std::string longData = Pattern(3000, 2);
  WriteMember(archive, "dir/a.txt", small);
  WriteMember(archive, kLongName, longData);

  const std::string bytes = ReadFile(archive);
  // The two members with headers and padding take 5120 bytes and two closing zero blocks make
  // 6144, so this bound also requires padding to a full record of 20 blocks.
  ASSERT_GE(bytes.size(), 10240u);
  EXPECT_EQ(bytes.size() % 512, 0u);
  // 1000 data bytes padded with 24 zero bytes, then the next header.
  EXPECT_EQ(bytes.substr(512, 1000), small);
  EXPECT_EQ(bytes.substr(1512, 24), std::string(24, '\0'));
  // The second header starts at 512 + 1000 + 24 = 1536. The literal is in two pieces because
  // "\000" would be read as a single octal escape.
  EXPECT_EQ(bytes.substr(1536 + 257, 8), std::string("ustar\0"
                                                     "00",
                                                     8));
  // The long name is split at the slash after its 30th character.
  EXPECT_EQ(bytes.substr(1536 + 345, 31), std::string(30, 'p') + '\0');
  // The slash at the split is stored in neither field: 30 characters go to the prefix, and the 89
  // from index 31 on go to the name.
  EXPECT_EQ(bytes.substr(1536, 89), kLongName.substr(31));

  const std::string q = Quote(archive);
  for (const std::string& tool : {std::string("tar"), std::string("bsdtar")}) {
    EXPECT_EQ(Capture(tool + " -tf " + q), "dir/a.txt\n" + kLongName + "\n") << tool;
    EXPECT_EQ(Capture(tool + " -xOf " + q + " dir/a.txt"), small) << tool;
    EXPECT_EQ(Capture(tool + " -xOf " + q + " " + kLongName), longData) << tool;
  }
  // Python's print is buffered above sys.stdout.buffer, so without the flush the member's bytes
  // could come out ahead of the listing.
  EXPECT_EQ(Capture("python3 -c \"import sys, tarfile\n"
                    "t = tarfile.open(sys.argv[1])\n"
                    "for m in t.getmembers(): print(m.name, m.size, m.isfile())\n"
                    "sys.stdout.flush()\n"
                    "sys.stdout.buffer.write(t.extractfile(sys.argv[2]).read())\" " +
                    q + " " + kLongName),
            "dir/a.txt 1000 True\n" + kLongName + " 3000 True\n" + longData);
}

TEST(TARFileTest, ReadsGnuTarUstarArchivesByLooseNames) {
  const std::string dir = TempPath("tarsrc");
  // The first 81 characters of the long name are its two directories, 30 + 1 + 50.
  ASSERT_TRUE(
      RunQuietly("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir + "/Dir/" + kLongName.substr(0, 81))));
  const std::string small = Pattern(700, 3);
  const std::string longData = Pattern(5000, 4);
  WriteFile(dir + "/Dir/A.txt", small);
  WriteFile(dir + "/Dir/" + kLongName, longData);
  const std::string archive = TempPath("theirs.tar");
  ASSERT_TRUE(RunQuietly("tar --format=ustar -C " + Quote(dir) + " -cf " + Quote(archive) + " Dir"));
  const std::u16string base = u"tar://<" + Wide(archive) + u">";

  // Case and either separator match; "?" separates a container name too.
  EXPECT_EQ(ReadMember(base + u"dir\\a.TXT"), small);
  EXPECT_EQ(ReadMember(u"tar://" + Wide(archive) + u"?Dir/A.txt"), small);
  EXPECT_EQ(ReadMember(base + u"Dir/" + Wide(kLongName)), longData);
  EXPECT_EQ(ReadMember(base + u"Dir/missing.txt"), "<not open>");

  FileRef file(OpenFile((base + u"Dir/A.txt").c_str(), kOpenReadOnly));
  ASSERT_EQ(file->IsOpen(), 0);
  // Origin 2 counts back from the member's size; reads stop at its end.
  EXPECT_EQ(file->Seek(10, 2), 690);
  char tail[64];
  EXPECT_EQ(file->Read(tail, sizeof tail, nullptr), 10);
  EXPECT_EQ(std::string(tail, 10), small.substr(690));
  // Zero means the end here, not a failure, and the at-end flag is checked after this read.
  EXPECT_EQ(file->Read(tail, sizeof tail, nullptr), 0);
  EXPECT_NE(file->GetFlags() & kFileAtEnd, 0u);
  EXPECT_EQ(file->Write(tail, 1, nullptr), -1);
  // A map of a stored member starts at its first data byte.
  File::Map* map = file->CreateMap();
  ASSERT_NE(map, nullptr);
  const auto* view = static_cast<const char*>(map->MapView(0, 700, true));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::string(view, 700), small);
  map->UnmapView(const_cast<char*>(view));
  // The archive holds padding after byte 700, but a view must not reach beyond the member.
  EXPECT_EQ(map->MapView(700, 1, true), nullptr);
  delete map;
}

TEST(TARFileTest, ReplacingAMemberKeepsTheOthersAndIsSeenByReaders) {
  const std::string archive = TempPath("replace.tar");
  std::remove(archive.c_str());
  WriteMember(archive, "one.txt", "first version");
  WriteMember(archive, "two.txt", Pattern(20000, 5));
  WriteMember(archive, "ONE.txt", "second");
  // Names match without regard to case, so "ONE.txt" replaces "one.txt"; the new entry stands last
  // and carries the new spelling.
  EXPECT_EQ(Capture("tar -tf " + Quote(archive)), "two.txt\nONE.txt\n");
  EXPECT_EQ(Capture("bsdtar -xOf " + Quote(archive) + " ONE.txt"), "second");
  EXPECT_EQ(ReadMember(u"tar://<" + Wide(archive) + u">one.txt"), "second");
  EXPECT_EQ(ReadMember(u"tar://<" + Wide(archive) + u">two.txt"), Pattern(20000, 5));
}

TEST(TARFileTest, HeaderNamesAndSizesTable) {
  struct Case {
    std::string name;
    bool stored;
    std::string prefix;  // expected prefix field
  };
  // The limits are 99 characters for the name part and 155 for the prefix. In the row with two
  // slashes, splitting at the first would leave 131 characters for the name, so the second must be
  // chosen.
  const Case cases[] = {
      {"short.txt", true, ""},
      {std::string(99, 'x'), true, ""},
      {std::string(100, 'x'), false, ""},  // no slash to split at
      {std::string(155, 'p') + "/" + std::string(99, 'n'), true, std::string(155, 'p')},
      {std::string(156, 'p') + "/" + std::string(10, 'n'), false, ""},  // prefix too long
      {std::string(10, 'p') + "/" + std::string(100, 'n'), false, ""},  // name part too long
      {"a/" + std::string(40, 'b') + "/" + std::string(90, 'c'), true, "a/" + std::string(40, 'b')},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    unsigned char header[512];
    ASSERT_EQ(TARCabinet::BuildHeader(c.name, 1000, header), c.stored) << c.name;
    if (!c.stored) continue;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 345), c.prefix) << c.name;
    // 1000 is 1750 in octal, written as eleven digits and a zero byte; the explicit length keeps
    // that byte in the comparison.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 124, 12), std::string("00000001750\0", 12));
  }

  // A name that cannot be stored leaves the member unopened.
  const std::string archive = TempPath("refused.tar");
  std::remove(archive.c_str());
  FileRef refused(
      OpenFile((u"tar://<" + Wide(archive) + u">" + Wide(std::string(120, 'z'))).c_str(), kOpenCreate));
  EXPECT_EQ(refused->IsOpen(), -1);

  // Older archives of ours carry "ustar " with "00" where the prefix is used;
  // they read as POSIX ones do.
  {
    unsigned char header[512];
    const std::string name = std::string(30, 'p') + "/" + std::string(89, 'n');
    ASSERT_TRUE(TARCabinet::BuildHeader(name, 5, header));
    // The magic starts at 257, so this turns its sixth byte from zero to a blank.
    header[262] = ' ';
    char sum[8];
    // The changed header needs a new checksum. Six octal digits suffice, since 512 bytes of 255
    // add up to 130560, or 377000 in octal.
    std::snprintf(sum, sizeof sum, "%06o", static_cast<unsigned>(TARCabinet::Checksum(header, true)));
    std::memcpy(header + 148, sum, 7);
    const std::string path = TempPath("old.tar");
    WriteFile(path,
              std::string(reinterpret_cast<char*>(header), 512) + "hello" + std::string(507 + 1024, '\0'));
    EXPECT_EQ(ReadMember(u"tar://<" + Wide(path) + u">" + Wide(name)), "hello");
  }

  // Size fields as other writers leave them: blanks and zero bytes are skipped.
  const std::string sizes[] = {"00000001750 ", " 1750\0\0\0\0\0\0\0", "     1750  \0", "1750"};
  for (const std::string& field : sizes) {
    unsigned char header[512];
    TARCabinet::BuildHeader("sized.bin", 0, header);
    // Each string above ends at the first zero in its literal, so clearing the field supplies the
    // rest: " 1750" brings five bytes and leaves seven zeros.
    std::memset(header + 124, 0, 12);
    std::memcpy(header + 124, field.data(), field.size());
    char sum[8];
    std::snprintf(sum, sizeof sum, "%06o", static_cast<unsigned>(TARCabinet::Checksum(header, false)));
    std::memcpy(header + 148, sum, 7);
    std::string bytes(reinterpret_cast<char*>(header), 512);
    bytes += Pattern(1000, 6) + std::string(24 + 1024, '\0');
    const std::string path = TempPath("sized.tar");
    WriteFile(path, bytes);
    EXPECT_EQ(ReadMember(u"tar://<" + Wide(path) + u">sized.bin"), Pattern(1000, 6)) << field;
  }
}

TEST(TARFileTest, DamagedArchivesFailCleanly) {
  const std::string good = TempPath("good.tar");
  std::remove(good.c_str());
  WriteMember(good, "a.bin", Pattern(3000, 7));
  WriteMember(good, "b.bin", Pattern(600, 8));
  const std::string bytes = ReadFile(good);
  const std::string damaged = TempPath("damaged.tar");
  // The fixed seed repeats the same damage on every run.
  std::mt19937 random(9);
  for (int round = 0; round < 300; ++round) {
    std::string copy = bytes;
    if (round % 2 == 0) {
      copy.resize(random() % 5000);
    } else {
      // The data of "b.bin" ends at byte 4696, so the flips can hit both headers and both members'
      // data.
      for (int flips = 0; flips < 4; ++flips)
        copy[random() % 4700] ^= static_cast<char>(1u << (random() % 8));
    }
    WriteFile(damaged, copy);
    for (const char16_t* member : {u"a.bin", u"b.bin"}) {
      FileRef file(OpenFile((u"tar://<" + Wide(damaged) + u">" + member).c_str(), kOpenReadOnly));
      // Refusing a damaged member is a valid outcome; one that opens must not return more than the
      // buffer or its stated size.
      if (file->IsOpen() != 0) continue;
      std::string out(4096, '\0');
      const std::int32_t n = file->Read(out.data(), 4096, nullptr);
      EXPECT_LE(n, 4096);
      EXPECT_LE(static_cast<std::int64_t>(n), file->GetSize());
    }
  }
}

// A member cut short by the end of its archive fails the read that reaches
// the cut, rather than ending as a shorter member would.
TEST(TARFileTest, AMemberCutShortFailsAtTheCut) {
  const std::string archive = TempPath("cut.tar");
  std::remove(archive.c_str());
  WriteMember(archive, "a.bin", Pattern(3000, 7));
  std::string bytes = ReadFile(archive);
  bytes.resize(512 + 2000);  // the header and two thirds of the data
  WriteFile(archive, bytes);
  FileRef file(OpenFile((u"tar://<" + Wide(archive) + u">a.bin").c_str(), kOpenReadOnly));
  ASSERT_EQ(file->IsOpen(), 0);
  // The size comes from the header, so it does not show that data is missing.
  EXPECT_EQ(file->GetSize(), 3000);
  std::string out(4096, '\0');
  // The first read hands over the 2000 bytes that exist; only the next one, starting at the cut,
  // reports the failure.
  EXPECT_EQ(file->Read(out.data(), 4096, nullptr), 2000);
  EXPECT_LT(file->Read(out.data(), 4096, nullptr), 0);
}

}  // namespace
}  // namespace qd::os
