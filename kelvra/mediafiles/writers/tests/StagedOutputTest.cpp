// The writers' staging buffers with several writes in flight: data reaches
// the file whole and in place, entries are committed in file order and only
// once their data is on disk, and a write that fails keeps every whole frame
// before it, whatever the writes after it did.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/os/File.h"
#include "mediafiles/writers/StagedOutput.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file in memory whose background writes stay in flight until the test
// ends them (or the writer waits for them). A write copies its buffer only
// when it ends, as a disk reads it while it writes: a buffer reused too early
// shows in the file. Bytes past `limit` do not fit, as on a full disk.
class HeldFile : public qd::os::File {
 public:
  explicit HeldFile(std::uint64_t limit = UINT64_MAX) : File(u"held", qd::os::kOpenCreate), limit_(limit) {}

  std::int32_t Read(void*, std::int32_t, IORequest*) override { return -1; }
  std::int32_t Write(const void* buffer, std::int32_t count, IORequest* request) override {
    Op op{static_cast<const std::uint8_t*>(buffer), count, position_, request};
    position_ += static_cast<std::uint64_t>(count);
    if (request == nullptr) return Store(op);
    request->pending = this;
    ops_.push_back(op);
    maxInFlight = std::max(maxInFlight, InFlight());
    return 0;
  }
  std::int32_t GetResult(IORequest* request, bool wait) override {
    for (auto it = ops_.begin(); it != ops_.end(); ++it) {
      if (it->request != request) continue;
      if (!it->ended && !wait) return -1;
      const std::int32_t n = it->ended ? it->result : Store(*it);
      ops_.erase(it);
      request->pending = nullptr;
      request->result = n;
      return n;
    }
    return request->result;
  }
  std::int64_t Seek(std::int64_t offset, std::int32_t origin) override {
    if (origin == 0) position_ = static_cast<std::uint64_t>(offset);
    return static_cast<std::int64_t>(position_);
  }
  std::int64_t GetSize() override { return static_cast<std::int64_t>(data.size()); }
  std::int32_t SetSize(std::int64_t size) override {
    data.resize(static_cast<std::size_t>(size));
    return 0;
  }
  std::int32_t IsOpen() override { return 0; }

  // Ends the `index`-th write still in flight (0 is the oldest).
  void End(std::size_t index) {
    Op& op = ops_.at(index);
    op.result = Store(op);
    op.ended = true;
  }
  int InFlight() const {
    return static_cast<int>(std::count_if(ops_.begin(), ops_.end(), [](const Op& op) { return !op.ended; }));
  }

  Bytes data;
  int maxInFlight = 0;

 private:
  struct Op {
    const std::uint8_t* buffer;
    std::int32_t count;
    std::uint64_t position;
    IORequest* request;
    bool ended = false;
    std::int32_t result = 0;
  };

  std::int32_t Store(const Op& op) {
    if (op.position >= limit_) return -1;
    const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(op.count, limit_ - op.position));
    if (data.size() < op.position + n) data.resize(op.position + n);
    std::memcpy(data.data() + op.position, op.buffer, static_cast<std::size_t>(n));
    return n;
  }

  std::uint64_t limit_;
  std::uint64_t position_ = 0;
  std::vector<Op> ops_;
};

constexpr std::uint32_t kFrame = 1024;
constexpr std::uint32_t kBuffer = 4 * kFrame;

// Stages frame `n` (its bytes all n) with its entry n.
void StageFrame(qd::mediaio::StagedOutput<int>& staged, int n) {
  std::memset(staged.Append(kFrame), n, kFrame);
  staged.Add(n);
  staged.EndFrame();
}

Bytes Frames(int from, int to) {
  Bytes bytes;
  for (int n = from; n < to; ++n) bytes.insert(bytes.end(), kFrame, static_cast<std::uint8_t>(n));
  return bytes;
}

class StagedOutputTest : public testing::TestWithParam<int> {};

TEST_P(StagedOutputTest, WritesOverlapAndCommitInFileOrderOnceOnDisk) {
  const int buffers = GetParam();
  auto* file = new HeldFile;
  std::vector<int> committed;
  // An entry is committed only once its frame is in the file.
  const auto commit = [&](int entry) {
    const std::size_t at = 512 + static_cast<std::size_t>(entry) * kFrame;
    ASSERT_GE(file->data.size(), at + kFrame) << "frame " << entry;
    EXPECT_EQ(Bytes(file->data.begin() + at, file->data.begin() + at + kFrame), Frames(entry, entry + 1));
    committed.push_back(entry);
  };
  {
    qd::mediaio::StagedOutput<int> staged;
    ASSERT_TRUE(staged.Allocate(kBuffer, buffers));
    staged.Begin(file, 512);
    int frame = 0;
    // Every buffer but the one gathering goes out before the first write ends.
    for (int b = 0; b < buffers - 1; ++b) {
      for (int i = 0; i < 4; ++i) StageFrame(staged, frame++);
      ASSERT_EQ(staged.Flush(commit), 0);
    }
    EXPECT_EQ(file->InFlight(), buffers - 1);
    EXPECT_TRUE(committed.empty());
    EXPECT_TRUE(staged.InFlight(512));
    EXPECT_EQ(staged.Start(), 512u + (buffers - 1) * kBuffer);

    // A later write that ends first commits nothing before the oldest ends;
    // the next flush waits for the oldest when it needs its buffer.
    file->End(static_cast<std::size_t>(buffers - 2));
    for (int i = 0; i < 4; ++i) StageFrame(staged, frame++);
    ASSERT_EQ(staged.Flush(commit), 0);
    EXPECT_FALSE(committed.empty());
    // A short last buffer.
    for (int i = 0; i < 2; ++i) StageFrame(staged, frame++);
    ASSERT_EQ(staged.Drain(commit), 0);
    EXPECT_EQ(file->InFlight(), 0);
    EXPECT_EQ(staged.End(), 512u + static_cast<std::uint64_t>(frame) * kFrame);

    std::vector<int> all(static_cast<std::size_t>(frame));
    for (int n = 0; n < frame; ++n) all[static_cast<std::size_t>(n)] = n;
    EXPECT_EQ(committed, all);
    Bytes expected(512, 0);
    const Bytes frames = Frames(0, frame);
    expected.insert(expected.end(), frames.begin(), frames.end());
    EXPECT_EQ(file->data, expected);
    EXPECT_EQ(file->maxInFlight, buffers - 1);
  }
  file->Release();
}

// The first write that fails short keeps the whole frames it wrote and those
// that fit one by one; later writes, done or not, count for nothing, and the
// next data is staged right after the last whole frame.
TEST_P(StagedOutputTest, AFailedWriteKeepsTheWholeFramesBeforeItWhateverCameAfter) {
  const int buffers = GetParam();
  // The disk takes 2.5 frames of the first buffer.
  auto* file = new HeldFile(2 * kFrame + kFrame / 2);
  std::vector<int> committed;
  const auto commit = [&](int entry) { committed.push_back(entry); };
  {
    qd::mediaio::StagedOutput<int> staged;
    ASSERT_TRUE(staged.Allocate(kBuffer, buffers));
    staged.Begin(file, 0);
    int frame = 0;
    std::int32_t result = 0;
    for (int b = 0; b < buffers && result == 0; ++b) {
      for (int i = 0; i < 4; ++i) StageFrame(staged, frame++);
      result = staged.Flush(commit);
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(file->InFlight(), 0);
    EXPECT_EQ(committed, (std::vector<int>{0, 1}));
    EXPECT_EQ(staged.End(), 2u * kFrame);
    EXPECT_EQ(staged.Used(), 0u);
    EXPECT_FALSE(staged.InFlight(2 * kFrame));
    EXPECT_EQ(Bytes(file->data.begin(), file->data.begin() + 2 * kFrame), Frames(0, 2));
    // Nothing more fits; a later flush fails at once and keeps the file as it is.
    StageFrame(staged, 9);
    EXPECT_EQ(staged.Drain(commit), -1);
    EXPECT_EQ(staged.End(), 2u * kFrame);
    EXPECT_EQ(committed.size(), 2u);
  }
  file->Release();
}

INSTANTIATE_TEST_SUITE_P(Buffers, StagedOutputTest, testing::Values(2, 3, 4));

}  // namespace
