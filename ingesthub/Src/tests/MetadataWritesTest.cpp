#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "IngesthubInitialize.h"
#include "MetadataWrites.h"
#include "base/UiQueue.h"
#include "testing/TempFiles.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"

namespace {

// An executor that runs what was posted only when the test says so.
class ManualExecutor final : public yulcore::threads::AsyncThreadedExecutor {
 public:
  void Post(Task task, std::int32_t) override { tasks_.push_back(std::move(task)); }
  void PostDelayed(Task task, std::int64_t) override { tasks_.push_back(std::move(task)); }
  void Pause() override {}
  void Resume() override {}
  void Stop() override { tasks_.clear(); }
  std::size_t Pending() override { return tasks_.size(); }
  void RunOne() {
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
  }

 private:
  std::deque<Task> tasks_;
};

class MetadataWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    base::UiQueue::Get().Drain();
    ingesthub::ReleaseMetadataWriteExecutor();
    ingesthub::SetMetadataWriteExecutorMakerForTesting([this] { return executor; });
  }
  void TearDown() override {
    ingesthub::ReleaseMetadataWriteExecutor();
    ingesthub::SetMetadataWriteExecutorMakerForTesting(nullptr);
  }
  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::vector<std::string> log;
};

TEST_F(MetadataWrites, AFlushBeforeAnyWriteReachesTheMainThreadAtOnce) {
  ingesthub::FlushPendingMetadataWrites([this] { log.push_back("flushed"); });
  EXPECT_EQ(ingesthub::GetMetadataWriteExecutor(), nullptr);
  EXPECT_TRUE(log.empty());
  base::UiQueue::Get().Drain();
  EXPECT_EQ(log, std::vector<std::string>{"flushed"});
}

TEST_F(MetadataWrites, AFlushWaitsForTheWritesQueuedBeforeIt) {
  ingesthub::QueueMetadataWrite([this] { log.push_back("write 1"); });
  ingesthub::QueueMetadataWrite([this] { log.push_back("write 2"); });
  ingesthub::FlushPendingMetadataWrites([this] { log.push_back("flushed"); });
  ingesthub::QueueMetadataWrite([this] { log.push_back("write 3"); });
  base::UiQueue::Get().Drain();
  EXPECT_TRUE(log.empty());
  executor->RunOne();
  executor->RunOne();
  base::UiQueue::Get().Drain();
  EXPECT_EQ(log, (std::vector<std::string>{"write 1", "write 2"}));
  executor->RunOne();  // the flush: the callback goes to the main thread
  EXPECT_EQ(log.size(), 2u);
  base::UiQueue::Get().Drain();
  executor->RunOne();
  EXPECT_EQ(log, (std::vector<std::string>{"write 1", "write 2", "flushed", "write 3"}));
}

TEST(MetadataWriteExecutor, WritesQueuedBeforeTheReleaseAreWritten) {
  std::atomic<int> written{0};
  for (int i = 0; i < 20; ++i) ingesthub::QueueMetadataWrite([&written] { ++written; });
  ingesthub::ReleaseMetadataWriteExecutor();
  EXPECT_EQ(written.load(), 20);
  EXPECT_EQ(ingesthub::GetMetadataWriteExecutor(), nullptr);
}

std::int32_t Replacement(const std::u16string& path, bool, YW::BinaryData& data, bool& hasPacket,
                         bool& writable) {
  data = YW::BinaryData(path.data(), static_cast<std::int32_t>(path.size() * 2));
  hasPacket = true;
  writable = true;
  return 7;
}

TEST(ReadMetadataFromPath, AReaderSetInPlaceOfTheLibrarysOwnIsAskedInstead) {
  const std::string path = kelvra::testkit::TempPath("plain.bin");
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, "no xmp here"));
  YW::BinaryData data;
  bool hasPacket = true;
  bool writable = true;
  EXPECT_EQ(ingesthub::ReadMetadataFromPath(yulcore::ToUTF16(path), false, data, hasPacket, writable), 0);
  EXPECT_FALSE(hasPacket);
  EXPECT_EQ(data.Size(), 0u);
  EXPECT_LT(ingesthub::ReadMetadataFromPath(u"/no/such/file.avi", false, data, hasPacket, writable), 0);

  SXMPMeta packet;
  packet.SetProperty(kXMP_NS_XMP, "xmp:CreatorTool", "Kelvra");
  std::string text;
  packet.SerializeToBuffer(&text, 0, 0, "\n");
  const std::string sidecar = kelvra::testkit::TempPath("take.xmp");
  ASSERT_TRUE(kelvra::testkit::WriteFile(sidecar, text));
  EXPECT_EQ(ingesthub::ReadMetadataFromPath(yulcore::ToUTF16(sidecar), false, data, hasPacket, writable), 0);
  EXPECT_TRUE(hasPacket);
  const std::string read(data.Data(), data.Data() + data.Size());
  EXPECT_NE(read.find("Kelvra"), std::string::npos) << read;

  ingesthub::SetReadMetadataFromPathFunction(Replacement);
  EXPECT_EQ(ingesthub::ReadMetadataFromPath(u"/no/such/file.avi", false, data, hasPacket, writable), 7);
  EXPECT_TRUE(hasPacket);
  EXPECT_EQ(data.Size(), 34u);
  ingesthub::SetReadMetadataFromPathFunction(nullptr);
  EXPECT_LT(ingesthub::ReadMetadataFromPath(u"/no/such/file.avi", false, data, hasPacket, writable), 0);
}

}  // namespace
