#include <gtest/gtest.h>

#include <memory>

#include "WriterTestSupport.h"
#include "mediafiles/writers/DVAVIType1Writer.h"
#include "mediafiles/writers/DVAVIType2Writer.h"

namespace {

using writertest::DvFixture;
using writertest::RecordingCallback;

bool HaveFfmpeg() { return writertest::HaveTool("ffmpeg") && writertest::HaveTool("ffprobe"); }

template <typename W>
std::int32_t Feed(W& writer, const DvFixture& fixture) {
  std::int32_t pictures = 0;
  for (const auto& f : fixture.frames) {
    const std::int32_t r = writer.WriteSample(f.data(), static_cast<std::uint32_t>(f.size()), 0, false);
    if (r < 0) return r;
    pictures += r;
  }
  return pictures;
}

TEST(DVAVIWriter, Smoke) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  const DvFixture pal = writertest::MakeDvFixture({"smoke_pal", false, 2.0, true, "10:20:30:00", ""});
  ASSERT_TRUE(pal.ok());
  RecordingCallback cb("smoke");
  {
    qd::mediaio::DVAVIType2Writer w(u"", 0, false, false, false);
    w.SetCallback(&cb);
    EXPECT_EQ(50, Feed(w, pal));
    EXPECT_EQ(0, w.Close());
  }
  std::printf("%s\n", writertest::FfprobeJson(cb.Path(0), "-count_frames").c_str());
  {
    qd::mediaio::DVAVIType1Writer w(u"", 0);
    w.SetCallback(&cb);
    EXPECT_EQ(50, Feed(w, pal));
    EXPECT_EQ(0, w.Close());
  }
  std::printf("%s\n", writertest::FfprobeJson(cb.Path(1), "-count_frames").c_str());
}

}  // namespace
