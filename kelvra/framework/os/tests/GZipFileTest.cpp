#include <gtest/gtest.h>
#include <zlib.h>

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

// Text-like data that compresses, with a random stretch that does not.
std::string Sample(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on each run, because the standard defines the mt19937
  // sequence. About one piece in sixteen is followed by 64 random bytes, and the final resize cuts
  // off what exceeds the wanted size.
  std::string s;
  std::mt19937 random(seed);
  while (s.size() < size) {
    s += "frame " + std::to_string(s.size()) + " timecode 01:02:03:04 ";
    if (random() % 16 == 0) {
      for (int i = 0; i < 64; ++i) s += static_cast<char>(random());
    }
  }
  s.resize(size);
  return s;
}

std::uint32_t Crc(const std::string& s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::uint32_t LE32(const std::string& s, std::size_t at) {
  // Bytes go through unsigned char so that values from 0x80 up are not sign-extended. The top byte
  // is widened to 32 unsigned bits first, as shifting it by 24 in an int could overflow. The four
  // bytes from `at` must exist.
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

void WriteCompressed(const std::u16string& name, const std::string& data) {
  // The reference is given back when this function returns, and callers read the finished file,
  // trailer included, only after that.
  FileRef file(OpenFile(name.c_str(), kOpenCreate));
  ASSERT_EQ(file->IsOpen(), 0);
  // Writes in uneven pieces; the size grows with the bytes taken.
  std::size_t at = 0;
  // The pieces grow as 1, 10, 37, 118 and so on, so their borders fall at irregular places in the
  // data.
  for (std::size_t piece = 1; at < data.size(); piece = piece * 3 + 7) {
    const std::size_t n = std::min(piece, data.size() - at);
    ASSERT_EQ(file->Write(data.data() + at, static_cast<std::int32_t>(n), nullptr),
              static_cast<std::int32_t>(n));
    at += n;
  }
  EXPECT_EQ(file->GetSize(), static_cast<std::int64_t>(data.size()));
  char byte;
  // A file opened for writing refuses to read with -2, which differs from the -1 of damaged data.
  EXPECT_EQ(file->Read(&byte, 1, nullptr), -2);
}

// Reads everything; `status` receives the result that ended the reading.
std::string ReadAll(File* file, std::int32_t* status = nullptr, std::int32_t piece = 10000) {
  std::string out;
  // The piece must be positive: a size of 0 would end the loop at once and look like the end of
  // the file.
  std::string buffer(static_cast<std::size_t>(piece), '\0');
  for (;;) {
    const std::int32_t n = file->Read(buffer.data(), piece, nullptr);
    // Zero is the regular end and a negative value a failure; the bytes gathered before a failure
    // are still returned.
    if (n <= 0) {
      if (status != nullptr) *status = n;
      return out;
    }
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

std::string ReadName(const std::u16string& name, std::uint32_t mode = kOpenReadOnly,
                     std::int32_t* status = nullptr) {
  FileRef file(OpenFile(name.c_str(), mode));
  // The marker keeps a failed open apart from an empty file. The status is left untouched in this
  // case.
  if (file->IsOpen() != 0) return "<not open>";
  return ReadAll(file.get(), status);
}

TEST(GZipFileTest, GzipFilesWeWriteAreJudgedByGzip) {
  const std::string path = TempPath("ours.gz");
  const std::string data = Sample(300000, 1);
  // The angle brackets separate the path from the options that follow it.
  WriteCompressed(u"gz://<" + Wide(path) + u">level=9", data);

  const std::string bytes = ReadFile(path);
  // A header of 10 bytes and a trailer of 8 make 18, so a file with any deflate data is longer.
  ASSERT_GT(bytes.size(), 18u);
  // The length is given because the literal contains zeros, which would otherwise end the string
  // after three bytes.
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x1F\x8B\x08\0\0\0\0\0\0\0", 10));
  // The trailer holds the CRC of the uncompressed data and then its length, both with the low byte
  // first.
  EXPECT_EQ(LE32(bytes, bytes.size() - 8), Crc(data));
  EXPECT_EQ(LE32(bytes, bytes.size() - 4), data.size());
  EXPECT_TRUE(RunQuietly("gzip -t " + Quote(path)));
  EXPECT_EQ(Capture("gzip -dc " + Quote(path)), data);

  FileRef file(OpenFile((u"gz://" + Wide(path)).c_str(), kOpenReadOnly));
  ASSERT_EQ(file->IsOpen(), 0);
  EXPECT_EQ(file->GetSize(), 300000);  // the trailer's length
  EXPECT_NE(file->GetFlags() & kFileCompressed, 0u);
  EXPECT_EQ(file->Write("x", 1, nullptr), -2);
  // 777 does not divide 300000: after 386 full pieces, 78 bytes are left for a short last read.
  EXPECT_EQ(ReadAll(file.get(), nullptr, 777), data);
}

TEST(GZipFileTest, Bzip2StreamsWeWriteAreJudgedByBzip2) {
  const std::string path = TempPath("ours.bz2");
  const std::string data = Sample(250000, 2);
  WriteCompressed(u"bz2://<" + Wide(path) + u">level=5", data);
  // The fourth byte of a bzip2 stream is its block size digit, which shows that level=5 was
  // applied.
  EXPECT_EQ(ReadFile(path).substr(0, 4), "BZh5");
  EXPECT_TRUE(RunQuietly("bzip2 -t " + Quote(path)));
  EXPECT_EQ(Capture("bzip2 -dc " + Quote(path)), data);

  FileRef file(OpenFile((u"bz2://" + Wide(path)).c_str(), kOpenReadOnly));
  ASSERT_EQ(file->IsOpen(), 0);
  EXPECT_EQ(file->GetSize(), 0);  // bzip2 announces no size
  EXPECT_EQ(file->GetFlags() & kFileSizeKnown, 0u);
  EXPECT_EQ(ReadAll(file.get()), data);
  // Origin 2 counts back from the end, which cannot be worked out while the size is unknown.
  EXPECT_EQ(file->Seek(10, 2), -1);

  // In memory mode the whole content is there, and random access is free.
  FileRef memory(OpenFile((u"bz2://" + Wide(path)).c_str(), kOpenReadOnly | kOpenOverlapped));
  ASSERT_EQ(memory->IsOpen(), 0);
  EXPECT_EQ(memory->GetSize(), 250000);
  // The offset is subtracted from the size: 250000 - 10 = 249990.
  EXPECT_EQ(memory->Seek(10, 2), 249990);
  char tail[10];
  EXPECT_EQ(memory->Read(tail, 10, nullptr), 10);
  EXPECT_EQ(std::string(tail, 10), data.substr(249990));
}

TEST(GZipFileTest, ReadsEveryHeaderFieldAndEveryMember) {
  const std::string a = Sample(70000, 3);
  const std::string b = Sample(1000, 4);
  const std::string dir = TempPath("gzin");
  ASSERT_TRUE(RunQuietly("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir)));
  WriteFile(dir + "/a", a);
  WriteFile(dir + "/b", b);
  // gzip stores the file name (FNAME).
  ASSERT_TRUE(RunQuietly("cd " + Quote(dir) + " && gzip -k -9 a && gzip -k b && cat a.gz b.gz > ab.gz"));
  // Byte 3 of the header holds the flags, and 0x08 announces a stored name; without it the search
  // for the name's end below would be wrong.
  EXPECT_EQ(ReadFile(dir + "/a.gz")[3] & 0x08, 0x08);
  EXPECT_EQ(ReadName(u"gz://" + Wide(dir + "/a.gz")), a);
  // Concatenated members read as gzip -dc reads them.
  EXPECT_EQ(ReadName(u"gz://" + Wide(dir + "/ab.gz")), Capture("gzip -dc " + Quote(dir + "/ab.gz")));
  EXPECT_EQ(ReadName(u"gz://" + Wide(dir + "/ab.gz")), a + b);

  // FEXTRA, FNAME, FCOMMENT and FHCRC before the same deflate data.
  const std::string plain = ReadFile(dir + "/b.gz");
  // With only the name flag set, the name starts right after the 10 fixed bytes. What follows its
  // zero is the deflate data and the trailer.
  const std::size_t nameEnd = plain.find('\0', 10);
  const std::string body = plain.substr(nameEnd + 1);
  // The flags 0x1E are 0x02 header CRC, 0x04 extra field, 0x08 name and 0x10 comment. The fields
  // must follow in the order extra, name, comment, CRC.
  std::string header("\x1F\x8B\x08\x1E\0\0\0\0\0\x03", 10);
  // The extra field starts with its length in two bytes, 05 00, and then has five bytes of
  // content.
  header += std::string("\x05\0extra", 7) + std::string("name\0", 5) + std::string("a comment\0", 10);
  // The header CRC is the low half of the CRC-32 over all header bytes before it, so it is
  // computed before its own two bytes are added.
  const std::uint32_t headerCrc = Crc(header);
  header += static_cast<char>(headerCrc & 0xFF);
  header += static_cast<char>((headerCrc >> 8) & 0xFF);
  WriteFile(dir + "/fields.gz", header + body + plain + plain);
  EXPECT_EQ(Capture("gzip -dc " + Quote(dir + "/fields.gz")), b + b + b);
  EXPECT_EQ(ReadName(u"gz://" + Wide(dir + "/fields.gz")), b + b + b);
  // Bytes after the last member that begin no member are ignored, as by gzip.
  WriteFile(dir + "/trailing.gz", plain + std::string(100, '\0'));
  // Starts at 1, a value that cannot end the reading, so the 0 below must have been stored by
  // ReadAll.
  std::int32_t status = 1;
  EXPECT_EQ(ReadName(u"gz://" + Wide(dir + "/trailing.gz"), kOpenReadOnly, &status), b);
  EXPECT_EQ(status, 0);

  // Several bzip2 streams one after the other, as bzip2 -dc reads them.
  ASSERT_TRUE(RunQuietly("cd " + Quote(dir) + " && bzip2 -k a && bzip2 -k b && cat a.bz2 b.bz2 > ab.bz2"));
  EXPECT_EQ(ReadName(u"bz2://" + Wide(dir + "/ab.bz2")), a + b);

  // Not gzip, or a header we cannot take.
  WriteFile(dir + "/plain.gz", "just text");
  EXPECT_EQ(ReadName(u"gz://" + Wide(dir + "/plain.gz")), "<not open>");
  std::string reserved = plain;
  // 0x20 is a reserved flag bit. It could announce a field of unknown length, so the start of the
  // data would be uncertain and opening fails with -3.
  reserved[3] = static_cast<char>(reserved[3] | 0x20);
  WriteFile(dir + "/reserved.gz", reserved);
  FileRef file(OpenFile((u"gz://" + Wide(dir + "/reserved.gz")).c_str(), kOpenReadOnly));
  EXPECT_EQ(file->IsOpen(), -3);
}

TEST(GZipFileTest, DamageIsReportedAtTheEndOfTheData) {
  const std::string data = Sample(100000, 5);
  const std::string path = TempPath("good.gz");
  WriteCompressed(u"gz://" + Wide(path), data);
  const std::string good = ReadFile(path);

  struct Case {
    const char* what;
    std::string bytes;
    bool allData;  // the bytes before the damage all arrive
  };
  std::string crc = good, length = good;
  // The CRC fills the first four of the last eight bytes and the length the other four.
  crc[crc.size() - 8] ^= 1;
  // This is the top byte of the length: 100000 becomes 0x7F0186A0, more than two billion.
  length[length.size() - 1] = '\x7F';  // a huge length as well
  const Case cases[] = {
      {"stored CRC altered", crc, true},
      {"stored length altered", length, true},
      {"trailer cut off", good.substr(0, good.size() - 5), true},
      {"deflate data cut short", good.substr(0, good.size() / 2), false},
  };
  const std::string damaged = TempPath("damaged.gz");
  for (const Case& c : cases) {
    WriteFile(damaged, c.bytes);
    FileRef file(OpenFile((u"gz://" + Wide(damaged)).c_str(), kOpenReadOnly));
    // While streaming, the header alone decides whether the file opens, so the damage further on
    // is not noticed yet.
    ASSERT_EQ(file->IsOpen(), 0) << c.what;
    std::int32_t status = 0;
    const std::string got = ReadAll(file.get(), &status);
    EXPECT_EQ(status, -1) << c.what;
    // The failure stays with the file: IsOpen changes from 0 to -3 once reading has met the
    // damage.
    EXPECT_EQ(file->IsOpen(), -3) << c.what;
    if (c.allData) {
      EXPECT_EQ(got, data) << c.what;
    } else {
      // How much arrives from half a stream is not fixed, but it must be a true beginning of the
      // data.
      EXPECT_EQ(got, data.substr(0, got.size())) << c.what;
    }
    // Even a read of no bytes reports the failure, so it cannot be mistaken for a regular end.
    EXPECT_EQ(file->Read(nullptr, 0, nullptr), -1) << c.what;

    // Memory mode decodes what there is and never trusts the stored length.
    FileRef memory(OpenFile((u"gz://" + Wide(damaged)).c_str(), kOpenReadOnly | kOpenOverlapped));
    // Memory mode has met the damage by the time the open returns, so no read is needed to see it.
    EXPECT_EQ(memory->IsOpen(), -3) << c.what;
    EXPECT_LE(memory->GetSize(), 100000) << c.what;
  }
}

TEST(GZipFileTest, SeekingReadsAndWrites) {
  const std::string data = Sample(60000, 6);
  const std::string path = TempPath("seek.gz");
  WriteCompressed(u"gz://" + Wide(path), data);
  FileRef file(OpenFile((u"gz://" + Wide(path)).c_str(), kOpenReadOnly));
  char byte = 0;
  EXPECT_EQ(file->Seek(40000, 0), 40000);
  EXPECT_EQ(file->Read(&byte, 1, nullptr), 1);
  EXPECT_EQ(byte, data[40000]);
  // One byte back re-decodes from the start.
  EXPECT_EQ(file->Seek(-1, 1), 40000);
  EXPECT_EQ(file->Read(&byte, 1, nullptr), 1);
  EXPECT_EQ(byte, data[40000]);
  // The read left the position at 40001, so this lands exactly on the start.
  EXPECT_EQ(file->Seek(-40001, 1), 0);
  EXPECT_EQ(file->Read(&byte, 1, nullptr), 1);
  EXPECT_EQ(byte, data[0]);
  // From position 1 this would lead to -4, before the start.
  EXPECT_EQ(file->Seek(-5, 1), -1);
  // Seeking from the end is refused while streaming, even though a gzip file announces a size.
  EXPECT_EQ(file->Seek(0, 2), -1);
  EXPECT_EQ(file->Seek(70000, 0), -1);  // beyond the end

  // Writing seeks forward only, compressing zeros.
  const std::string padded = TempPath("padded.gz");
  {
    FileRef out(OpenFile((u"gz://" + Wide(padded)).c_str(), kOpenCreate));
    out->Write("ab", 2, nullptr);
    // Two bytes are already compressed, so position 1 lies behind the writer and cannot be
    // reached.
    EXPECT_EQ(out->Seek(1, 0), -1);
    EXPECT_EQ(out->Seek(40000, 0), 40000);
    EXPECT_EQ(out->Seek(10, 1), 40010);
    out->Write("z", 1, nullptr);
  }
  // The data ends at 2 and the next byte goes to 40010, which leaves 40008 zeros between them.
  EXPECT_EQ(Capture("gzip -dc " + Quote(padded)), "ab" + std::string(40008, '\0') + "z");
}

// Goes through 150 damaged copies of each format in both modes. An open file must deliver the
// exact data afterwards; otherwise it must report that it is not open.
TEST(GZipFileTest, DamagedFilesFailCleanly) {
  const std::string data = Sample(40000, 7);
  const std::string gz = TempPath("fuzz-src.gz");
  const std::string bz = TempPath("fuzz-src.bz2");
  WriteCompressed(u"gz://" + Wide(gz), data);
  WriteCompressed(u"bz2://" + Wide(bz), data);
  const std::string damaged = TempPath("fuzz");
  // The fixed seed makes the damage repeatable, so the round printed on a failure can be reached
  // again.
  std::mt19937 random(8);
  for (const std::string& source : {gz, bz}) {
    const std::string bytes = ReadFile(source);
    const std::u16string prefix = source == gz ? u"gz://" : u"bz2://";
    for (int round = 0; round < 150; ++round) {
      std::string copy = bytes;
      if (round % 3 == 0) {
        // The new size is below the old one, so something is always cut, possibly the whole file.
        copy.resize(random() % copy.size());
      } else {
        for (int flips = 0; flips < 1 + round % 5; ++flips) {
          // Flips one bit at a random place; one to five such flips are made, depending on the
          // round.
          copy[random() % copy.size()] ^= static_cast<char>(1u << (random() % 8));
        }
      }
      WriteFile(damaged, copy);
      for (std::uint32_t mode : {1u, 5u}) {  // streaming, memory mode
        FileRef file(OpenFile((prefix + Wide(damaged)).c_str(), mode));
        std::int32_t status = 0;
        // Reading is tried even if the open failed, so Read must return 0 or less on such a file
        // for the loop to end. IsOpen is asked only afterwards, because streaming finds damage
        // late.
        const std::string got = ReadAll(file.get(), &status);
        // Damage is either found or harmless (a header byte nobody reads).
        if (file->IsOpen() == 0) {
          EXPECT_EQ(status, 0);
          EXPECT_TRUE(got == data) << round;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qd::os
