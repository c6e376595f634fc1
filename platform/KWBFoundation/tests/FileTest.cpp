/*
 * Pins down how File moves, measures and copies real files, checking both the returned code and
 * what is left on disk. Each test fills a temporary folder of its own, which lets the copy test
 * count directory entries to find leftovers. U turns the UTF-8 paths of the standard library into
 * the UTF-16 ones File takes. Progress is the context of the copy callback: it records the
 * reported fractions and can ask the copy to stop.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "KWBFoundation/File.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace KWB {
namespace {

TEST(File, MoveRenamesButNeverReplacesAnExistingFile) {
  const std::string dir = kelvra::testkit::TempPath("move");
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/Day1.kvproj") << "old project";
  std::ofstream(dir + "/taken") << "keep me";
  const auto at = [&](const char* name) { return yulcore::ToUTF16(dir + "/" + name); };

  EXPECT_TRUE(File::Move(at("Day1.kvproj"), at("Day1.kvproj.bak")));
  EXPECT_EQ(kelvra::testkit::ReadFile(dir + "/Day1.kvproj.bak"), "old project");
  EXPECT_FALSE(std::filesystem::exists(dir + "/Day1.kvproj"));

  // A refused move must leave both sides alone: the target keeps its bytes and the source keeps
  // its name.
  EXPECT_FALSE(File::Move(at("Day1.kvproj.bak"), at("taken")));
  EXPECT_EQ(kelvra::testkit::ReadFile(dir + "/taken"), "keep me");
  EXPECT_TRUE(std::filesystem::exists(dir + "/Day1.kvproj.bak"));

  EXPECT_FALSE(File::Move(at("missing"), at("elsewhere")));
  EXPECT_FALSE(File::Move(u"", at("elsewhere")));
}

}  // namespace
}  // namespace KWB

namespace KWB {
namespace {

std::u16string U(const std::string& path) { return yulcore::ToUTF16(path); }

TEST(File, SizeAndModificationTimeOfFilesAndTheirFailures) {
  const std::string dir = kelvra::testkit::TempPath("size");
  std::filesystem::create_directories(dir);
  const std::string clip = dir + "/clip.avi";
  ASSERT_TRUE(kelvra::testkit::WriteFile(clip, std::string(1234, 'x')));
  // 2020-01-01 00:00:00 UTC plus 0.5 s, as a file time (100 ns units since 1601).
  const struct timespec times[2] = {{1577836800, 500000000}, {1577836800, 500000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, clip.c_str(), times, 0), 0);

  std::int64_t size = -1;
  EXPECT_EQ(File::SizeOnDisk(U(clip), &size), 0);
  EXPECT_EQ(size, 1234);
  // Unix second 1577836800 plus the 11644473600 seconds between 1601 and 1970 is 13222310400;
  // times 10,000,000, plus 5,000,000 for the half second, gives this value.
  EXPECT_EQ(File::GetLastModificationTime(U(clip)), 132223104005000000);
  EXPECT_EQ(File::GetOSFileType(U(clip)), 0u);

  // size still holds 1234 from the call above, so the 0 checked next shows that a failure
  // overwrites the out value.
  EXPECT_EQ(File::SizeOnDisk(U(dir + "/missing"), &size), kFileResult_NotFound);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(File::SizeOnDisk(U(dir), &size), kFileResult_Failed) << "a folder has no file size";
  EXPECT_EQ(File::GetLastModificationTime(U(dir + "/missing")), kFileResult_NotFound);
  EXPECT_LT(File::GetLastModificationTime(u""), 0);
}

struct Progress {
  std::vector<double> seen;
  std::size_t stopAt = 0;  // 0: never stop
  // Returning false asks the copy to stop. With stopAt 2 the first call sees one entry and returns
  // true, the second sees two and returns false.
  static bool Report(double fraction, void* context) {
    auto* self = static_cast<Progress*>(context);
    self->seen.push_back(fraction);
    return self->stopAt == 0 || self->seen.size() < self->stopAt;
  }
};

TEST(File, CopyWithProgressReplacesTheDestinationOnlyWhenWhole) {
  const std::string dir = kelvra::testkit::TempPath("copy");
  std::filesystem::create_directories(dir);
  std::string content(3 * (1 << 20) + 517, '\0');
  // Bytes 1 MiB apart differ by 128 in this pattern, so neighbouring 1 MiB blocks that were
  // swapped or repeated would fail the comparison.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string source = dir + "/take.avi";
  const std::string destination = dir + "/copy.avi";
  ASSERT_TRUE(kelvra::testkit::WriteFile(source, content));
  ASSERT_TRUE(kelvra::testkit::WriteFile(destination, "the copy before"));

  // Stopped half-way: the old destination stays, nothing half-written is left.
  Progress stopped{{}, 2};
  EXPECT_EQ(File::CopyWithProgress(U(source), U(destination), &Progress::Report, &stopped),
            kFileResult_Stopped);
  EXPECT_EQ(kelvra::testkit::ReadFile(destination), "the copy before");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);

  Progress whole;
  ASSERT_EQ(File::CopyWithProgress(U(source), U(destination), &Progress::Report, &whole), 0);
  EXPECT_TRUE(kelvra::testkit::ReadFile(destination) == content);
  ASSERT_GE(whole.seen.size(), 4u);
  // Strictly growing fractions rule out a repeated report, so 1.0 may come only once, as the last
  // one.
  for (std::size_t i = 1; i < whole.seen.size(); ++i) EXPECT_GT(whole.seen[i], whole.seen[i - 1]);
  EXPECT_EQ(whole.seen.back(), 1.0);
  EXPECT_EQ(File::CopyWithProgress(U(source), U(dir + "/plain.avi"), nullptr, nullptr), 0);
  EXPECT_TRUE(kelvra::testkit::ReadFile(dir + "/plain.avi") == content);

  EXPECT_EQ(File::CopyWithProgress(U(dir + "/missing"), U(destination), nullptr, nullptr),
            kFileResult_NotFound);
  EXPECT_EQ(File::CopyWithProgress(U(source), U(source), nullptr, nullptr), kFileResult_Failed);
  EXPECT_TRUE(kelvra::testkit::ReadFile(source) == content) << "a copy onto itself must not empty the file";
  EXPECT_EQ(File::CopyWithProgress(U(source), U(dir + "/no/such/folder/x"), nullptr, nullptr),
            kFileResult_Failed);
  // The three entries are take.avi, copy.avi and plain.avi: the failed copies left no partial file
  // behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 3);
}

}  // namespace
}  // namespace KWB
