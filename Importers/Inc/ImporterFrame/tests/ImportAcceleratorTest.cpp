/*
 * Checks that ImportAccelerator stores a block of data for a media file and finds it again only
 * while the file's path and modification time are unchanged. A fake host suite supplies the folder
 * and a media identity and keeps registrations in a map, while the accelerator files themselves
 * are real ones in a temporary directory. Write puts a file in the folder and registers its path;
 * Read asks the suite for that path and loads the block. The suite's state is static, so the
 * fixture resets it before each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "ImporterFrame/ImportAccelerator.h"
#include "testing/TempFiles.h"

namespace ImporterFrame {
namespace {

using kelvra::testkit::TempPath;
using kelvra::testkit::WriteFile;

// A host suite that keeps its registrations in memory.
struct FakeSuite {
  static std::u16string folder;
  // Keyed by identity, key text and extension, with the accelerator file's path as the value.
  static std::map<std::tuple<std::string, std::string, std::u16string>, std::u16string> registered;
  static bool refuseRegistration;

  static std::int32_t GetFolder(const char16_t*, std::int32_t capacity, char16_t* out) {
    // The capacity has to cover the terminating zero too: a folder of 10 units needs room for 11.
    if (folder.size() + 1 > static_cast<std::size_t>(capacity)) return -1;
    std::copy(folder.c_str(), folder.c_str() + folder.size() + 1, out);
    return 0;
  }
  static std::int32_t GetMediaIdentity(const char16_t*, std::int32_t, char* identity, char*) {
    // The same identity for every path, so two media files can differ only in the key text.
    std::strcpy(identity, "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    return 0;
  }
  static std::int32_t RegisterFile(const char* identity, const char* key, const char16_t* path,
                                   const char16_t* extension, const char16_t*) {
    if (refuseRegistration) return -1;
    // A second registration under the same three texts replaces the path but leaves the earlier
    // file on disk.
    registered[{identity, key, extension}] = path;
    return 0;
  }
  static std::int32_t FindFile(std::int32_t capacity, char16_t* out, const char* identity, const char* key,
                               const char16_t* extension) {
    const auto found = registered.find({identity, key, extension});
    if (found == registered.end() || found->second.size() + 1 > static_cast<std::size_t>(capacity)) return -1;
    std::copy(found->second.c_str(), found->second.c_str() + found->second.size() + 1, out);
    return 0;
  }
  static constexpr MediaAcceleratorSuite kTable{&GetFolder, &GetMediaIdentity, &RegisterFile, &FindFile};
};
std::u16string FakeSuite::folder;
std::map<std::tuple<std::string, std::string, std::u16string>, std::u16string> FakeSuite::registered;
bool FakeSuite::refuseRegistration = false;

// Widens byte by byte, which is right for ASCII paths only.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ImportAcceleratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Afresh: a run of the test earlier in this process left its files.
    dir = TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    // Also makes the parent directory, which the media file written below needs.
    std::filesystem::create_directories(dir + "/accel");
    FakeSuite::folder = U16(dir + "/accel");
    FakeSuite::registered.clear();
    FakeSuite::refuseRegistration = false;
    media = dir + "/take.mov";
    ASSERT_TRUE(WriteFile(media, "movie bytes"));
  }
  // Each call builds a new object, so a block can pass from Write to Read only through the suite
  // and the disk.
  ImportAccelerator Accelerator(const std::string& path) const {
    return ImportAccelerator(&FakeSuite::kTable, u"qtindex", U16(path));
  }
  std::size_t FilesInFolder() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir + "/accel")) ++n;
    return n;
  }
  std::string dir, media;
};

TEST_F(ImportAcceleratorTest, WrittenBlocksReadBackUntilTheMediaChanges) {
  // A second file of the same time whose path differs in one character.
  const std::string other = dir + "/Take.mov";
  ASSERT_TRUE(WriteFile(other, "movie bytes"));
  struct utimbuf same {
    1200000000, 1200000000
  };
  // With equal times and equal contents, only the path is left to tell the two files' keys apart.
  ASSERT_EQ(::utime(media.c_str(), &same), 0);
  ASSERT_EQ(::utime(other.c_str(), &same), 0);
  const std::vector<std::uint8_t> block = {1, 2, 3, 4, 5};
  ASSERT_EQ(Accelerator(media).Write(block.data(), block.size()), 0);
  std::vector<std::uint8_t> read;
  ASSERT_EQ(Accelerator(media).Read(&read), 0);
  EXPECT_EQ(read, block);
  // The file: version 4, the key text and its NUL, the block.
  const std::vector<std::uint8_t> file = kelvra::testkit::ReadBytes(std::string(
      FakeSuite::registered.begin()->second.begin(), FakeSuite::registered.begin()->second.end()));
  // 4 bytes of version, 36 of key text and 1 NUL make 41; with the 5-byte block the file has 46.
  ASSERT_EQ(file.size(), 41u + block.size());
  EXPECT_EQ(file[0], 4);
  EXPECT_EQ(file[40], 0);
  EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 40),
            std::get<1>(FakeSuite::registered.begin()->first));
  EXPECT_EQ(std::filesystem::path(FakeSuite::registered.begin()->second).filename(), "take.mov.qtindex");

  // Another path, or a touched file, has another key: nothing found.
  EXPECT_EQ(Accelerator(other).Read(&read), -1);
  struct utimbuf times {
    1000000000, 1000000000
  };
  // The new time is earlier than the old one, so a lookup that merely asked whether the media is
  // newer would fail here.
  ASSERT_EQ(::utime(media.c_str(), &times), 0);
  EXPECT_EQ(Accelerator(media).Read(&read), -1);
}

TEST_F(ImportAcceleratorTest, AnEmptyBlockReadsAndAnOversizedOneReadsAsNone) {
  ASSERT_EQ(Accelerator(media).Write(nullptr, 0), 0);
  // Starts non-empty, so the check below proves that Read clears the vector for an empty block.
  std::vector<std::uint8_t> read = {9};
  EXPECT_EQ(Accelerator(media).Read(&read), 0);
  EXPECT_TRUE(read.empty());

  // Drops the empty block's registration, so the next Read cannot be answered from it.
  FakeSuite::registered.clear();
  // One byte over the limit. Write still answers 0; it is Read that turns the block down.
  const std::vector<std::uint8_t> big(ImportAccelerator::kMaxDataBytes + 1, 7);
  ASSERT_EQ(Accelerator(media).Write(big.data(), big.size()), 0);
  EXPECT_EQ(Accelerator(media).Read(&read), -1);
}

TEST_F(ImportAcceleratorTest, FailuresLeaveNoFileThatCouldBeFound) {
  // The folder is gone: nothing written, nothing left behind.
  FakeSuite::folder = U16(dir + "/missing");
  EXPECT_EQ(Accelerator(media).Write("x", 1), -1);
  EXPECT_TRUE(FakeSuite::registered.empty());
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
  // A host that names no folder: no file at the top of the file system.
  FakeSuite::folder.clear();
  EXPECT_EQ(Accelerator(media).Write("x", 1), -1);
  EXPECT_TRUE(FakeSuite::registered.empty());

  // A media file that is not there has no modification time.
  FakeSuite::folder = U16(dir + "/accel");
  // Any negative result will do here, unlike the exact -1 of the cases above.
  EXPECT_LT(Accelerator(dir + "/nothing.mov").Write("x", 1), 0);
  EXPECT_EQ(FilesInFolder(), 0u);

  // A second write beside the first takes a name of its own.
  ASSERT_EQ(Accelerator(media).Write("a", 1), 0);
  ASSERT_EQ(Accelerator(media).Write("b", 1), 0);
  // Both writes share one key, so the map holds one path while the folder holds two files.
  EXPECT_EQ(FilesInFolder(), 2u);
}

TEST_F(ImportAcceleratorTest, AFolderUsesItsOwnNameAndTime) {
  // The trailing slash matters: the last path component is empty, yet the file must be named after
  // CARD01.
  const std::string card = dir + "/CARD01/";
  std::filesystem::create_directories(card);
  ASSERT_EQ(Accelerator(card).Write("c", 1), 0);
  ASSERT_FALSE(FakeSuite::registered.empty());
  EXPECT_EQ(std::filesystem::path(FakeSuite::registered.begin()->second).filename(), "CARD01.qtindex");
  std::vector<std::uint8_t> read;
  // Writing the block did not alter the card's own modification time, because accelerator files go
  // to the accel folder beside it.
  EXPECT_EQ(Accelerator(card).Read(&read), 0);
  struct utimbuf times {
    1000000000, 1000000000
  };
  ASSERT_EQ(::utime(card.c_str(), &times), 0);
  EXPECT_EQ(Accelerator(card).Read(&read), -1);
}

TEST(ImportAcceleratorGuidTest, TextsRoundTrip) {
  com::GUID guid;
  ASSERT_TRUE(ImportAccelerator::ParseGuid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", &guid));
  EXPECT_EQ(guid.data1, 0x0F1E2D3Cu);
  // The last byte comes from the last two digits of the text, F0.
  EXPECT_EQ(guid.data4[7], 0xF0);
  EXPECT_EQ(ImportAccelerator::GuidText(guid), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
  // Braces are refused, although the digits between them are the ones accepted above.
  EXPECT_FALSE(ImportAccelerator::ParseGuid("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}", &guid));
  EXPECT_FALSE(ImportAccelerator::ParseGuid("short", &guid));
}

}  // namespace
}  // namespace ImporterFrame
