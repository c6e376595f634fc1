#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/os/OpenFile.h"
#include "mediafiles/testkit/TsWriterSupport.h"
#include "mediafiles/writers/MPEG2TSWriter.h"

namespace {

using qd::mediaio::MPEG2TSWriter;
using tstest::Bytes;
using tstest::kHeader;
using tstest::kPacket;

struct DiskCase {
  const char* name;
  // Where the disk fills up: packets after the start of group `gop` of the
  // stream (counted from the first packet written), plus `extraBytes`.
  std::size_t gop;
  std::ptrdiff_t packets;
  std::int64_t extraBytes;
  // The last group start kept, as an index into the stream's group starts.
  std::size_t keptUpTo;
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class TsWriterDiskFullTest : public ::testing::TestWithParam<DiskCase> {};

// A full disk ends the recording: one message, one interrupted report, and a
// finished file that holds every group of pictures that reached the disk
// whole, which ffmpeg decodes cleanly. Later buffers are dropped without a
// new file, and the close adds nothing.
TEST_P(TsWriterDiskFullTest, KeepsEveryWholeGroupWrittenBefore) {
  if (!tstest::HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const DiskCase& c = GetParam();
  const Bytes ts = tstest::MakeStream(tstest::PalStream());
  ASSERT_FALSE(ts.empty());
  const std::vector<std::size_t> gops = tstest::GopStarts(ts);
  ASSERT_GE(gops.size(), 4u);
  const std::int64_t limit =
      kHeader +
      (static_cast<std::int64_t>(gops[c.gop] - gops[0]) + c.packets) * static_cast<std::int64_t>(kPacket) +
      c.extraBytes;

  writertest::RecordingCallback callback(std::string("full_") + c.name);
  MPEG2TSWriter writer(u"", 0);
  writer.SetCallback(&callback);
  writer.SetFileOpener([limit](const char16_t* path, std::uint32_t mode) -> qd::os::File* {
    return new tstest::FullDiskFile(path, mode, limit);
  });
  writer.SetSampleTime(4242);
  tstest::Feed(writer, ts, 7);
  ASSERT_EQ(callback.finished.size(), 1u) << "the file is finished when the disk fills up";
  const std::size_t written = callback.timecodes.size();
  std::vector<std::uint8_t> more(7 * kPacket);
  std::copy(ts.begin(), ts.begin() + static_cast<std::ptrdiff_t>(more.size()), more.begin());
  EXPECT_LT(writer.WriteSample(more.data(), static_cast<std::uint32_t>(more.size()), 0, false), 0);
  EXPECT_EQ(writer.Close(), 0);

  ASSERT_EQ(callback.messages.size(), 1u);
  EXPECT_EQ(callback.messages[0].text, u"MPEG file writing failed");
  EXPECT_LT(callback.messages[0].result, 0);
  ASSERT_EQ(callback.interruptions.size(), 1u);
  EXPECT_EQ(callback.interruptions[0], 4242);
  EXPECT_EQ(callback.started.size(), 1u);
  EXPECT_EQ(callback.finished.size(), 1u);
  EXPECT_EQ(callback.timecodes.size(), written);

  const std::size_t kept = gops[c.keptUpTo];
  const int frames = tstest::CountPictures(ts, gops[0], kept);
  EXPECT_EQ(callback.finished[0].duration, frames * tstest::kTicks25);
  const Bytes file = writertest::ReadBytes(callback.Path());
  ASSERT_EQ(file.size(), kHeader + (kept - gops[0]) * kPacket);
  EXPECT_EQ(tstest::Pid(file.data()), 0);
  EXPECT_EQ(tstest::Pid(file.data() + 2 * kPacket), 0x1000);
  EXPECT_TRUE(std::equal(file.begin() + kHeader, file.end(), tstest::Slice(ts, gops[0], kept).begin()));
  if (frames > 0) {
    EXPECT_EQ(tstest::ProbeStream(callback.Path(), "v"), "mpeg2video," + std::to_string(frames));
    EXPECT_EQ(tstest::DecodeErrors(callback.Path()), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, TsWriterDiskFullTest,
                         ::testing::Values(
                             // In the middle of the third group: the first two are kept.
                             DiskCase{"MidGroup", 2, 40, 0, 2},
                             // Half-way through a packet: the same.
                             DiskCase{"MidPacket", 2, 40, 100, 2},
                             // The fourth group's first packet reached the disk whole, so the
                             // third group is complete; the rest of that buffer did not.
                             DiskCase{"JustAfterGroupStart", 3, 1, 0, 3},
                             // The very first buffer written fails: nothing but the header.
                             DiskCase{"FirstWrite", 0, 0, 50, 0},
                             // Within the first group.
                             DiskCase{"FirstGroup", 1, -5, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be created is reported, and the writer tries again at
// the next group of pictures.
TEST(TsWriterFileTest, CreationFailureWaitsForTheNextGroup) {
  if (!tstest::HaveTools()) GTEST_SKIP() << "ffmpeg/ffprobe missing";
  const Bytes ts = tstest::MakeStream(tstest::PalStream());
  ASSERT_FALSE(ts.empty());
  const std::vector<std::size_t> gops = tstest::GopStarts(ts);
  ASSERT_GE(gops.size(), 4u);

  writertest::RecordingCallback callback("create");
  MPEG2TSWriter writer(u"", 0);
  writer.SetCallback(&callback);
  int attempts = 0;
  writer.SetFileOpener([&attempts](const char16_t* path, std::uint32_t mode) {
    return ++attempts == 1 ? qd::os::CreateUnopenedFile(path, mode) : qd::os::OpenFile(path, mode);
  });
  tstest::Feed(writer, ts, 7);
  writer.Close();

  EXPECT_EQ(attempts, 2);
  ASSERT_EQ(callback.messages.size(), 1u);
  EXPECT_EQ(callback.messages[0].text, u"Failed to create clip file.");
  EXPECT_EQ(callback.interruptions.size(), 1u);
  ASSERT_EQ(callback.started.size(), 1u);
  ASSERT_EQ(callback.finished.size(), 1u);
  EXPECT_EQ(callback.finished[0].duration,
            tstest::CountPictures(ts, gops[1], tstest::Packets(ts)) * tstest::kTicks25);
  const std::string path = writertest::Utf8(callback.finished[0].fileName);
  EXPECT_EQ(writertest::ReadBytes(path).size(), kHeader + (tstest::Packets(ts) - gops[1]) * kPacket);
  EXPECT_EQ(tstest::DecodeErrors(path), "");
}

}  // namespace
