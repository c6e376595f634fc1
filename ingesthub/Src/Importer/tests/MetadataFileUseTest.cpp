/*
 * Checks how uses and writes of a metadata file exclude each other. Uses are counted per path; a
 * write of a path in use is refused at once, while a use of the path being written blocks until
 * the write ends. The state sits behind free functions, so a test must end what it began.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "Importer/MetadataFileUse.h"

namespace {

constexpr std::int32_t kInUse = static_cast<std::int32_t>(0xA00F0001u);

TEST(MetadataFileUse, AFileInUseIsNotWrittenAndLetsTheWriterKnowWhenItIsFree) {
  std::vector<std::u16string> released;
  QV::SetMetadataFileReleasedHook([&](const std::u16string& path) { released.push_back(path); });
  QV::BeginMetadataFileUse(u"/m/a.mov");
  QV::BeginMetadataFileUse(u"/m/a.mov");
  EXPECT_EQ(QV::BeginMetadataFileWrite(u"/m/a.mov"), kInUse);
  EXPECT_EQ(QV::BeginMetadataFileWrite(u"/m/A.mov"), 0) << "paths compare exactly";
  QV::EndMetadataFileWrite();

  QV::EndMetadataFileUse(u"/m/a.mov");
  EXPECT_TRUE(released.empty());
  QV::EndMetadataFileUse(u"/m/a.mov");
  EXPECT_EQ(released, std::vector<std::u16string>{u"/m/a.mov"});
  QV::EndMetadataFileUse(u"/m/a.mov");
  EXPECT_EQ(QV::MetadataFileUseCount(u"/m/a.mov"), 0) << "an unmatched end counts nothing";
  EXPECT_EQ(QV::BeginMetadataFileWrite(u"/m/a.mov"), 0);
  QV::EndMetadataFileWrite();
  // The hook refers to the local list, so it must be removed before the test returns.
  QV::SetMetadataFileReleasedHook(nullptr);
}

TEST(MetadataFileUse, AUseOfTheFileBeingWrittenWaitsForTheWrite) {
  ASSERT_EQ(QV::BeginMetadataFileWrite(u"/m/b.mov"), 0);
  QV::BeginMetadataFileUse(u"/m/other.mov");  // another file goes on at once
  QV::EndMetadataFileUse(u"/m/other.mov");
  auto use = std::async(std::launch::async, [] { QV::BeginMetadataFileUse(u"/m/b.mov"); });
  // The timeout shows the use is still blocked; EndMetadataFileWrite then lets it through.
  EXPECT_EQ(use.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  QV::EndMetadataFileWrite();
  ASSERT_EQ(use.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(QV::MetadataFileUseCount(u"/m/b.mov"), 1);
  QV::EndMetadataFileUse(u"/m/b.mov");
}

}  // namespace
