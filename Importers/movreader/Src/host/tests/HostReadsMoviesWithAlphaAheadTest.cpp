// Movies whose pictures carry alpha, and one whose pictures carry none, read
// ahead through the host: the frames read ahead equal the frames the host
// hands over when asked at once, pixels and alpha alike, and every frame
// says of its alpha what the clip says (kind and bounds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ImporterFrame/testing/HostAsync.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using kelvra::testkit::RunCommand;

struct MovieCase {
  const char* name;
  const char* codec;  // ffmpeg's video options
  yulmediatypes::AlphaChannel alpha;
};

// Ten frames of ffmpeg's test picture with an alpha ramp that moves from
// frame to frame.
std::string Movie(const MovieCase& c) {
  return kelvra::testkit::SharedFile(std::string("alpha-") + c.name + ".mov", [&](const std::string& movie) {
    return RunCommand(
        "ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc=size=320x240:rate=25,format=rgba,"
        "geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X+2*Y+8*N,256)'\" -frames:v 10 " +
        std::string(c.codec) + " -f mov " + Quote(movie));
  });
}

const yulmediatypes::FrameRate kRate = yulmediatypes::kFrameRate_VideoPAL;

std::vector<yulmediatypes::TickTime> Times() {
  std::vector<yulmediatypes::TickTime> times;
  for (int frame : {0, 3, 4, 9}) times.push_back(frame * kRate.GetTicksPerFrame());
  return times;
}

class HostReadsMoviesWithAlphaAheadTest : public ::testing::TestWithParam<MovieCase> {
 protected:
  static void SetUpTestSuite() {
    ImporterFrame::testing::UsePluginAlone(KELVRA_MOVREADER_PLUGIN, "movreader.cvm", "alpha");
  }
  void SetUp() override {
    if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    movie_ = Movie(GetParam());
    ASSERT_FALSE(movie_.empty());
  }
  std::string movie_;
};

TEST_P(HostReadsMoviesWithAlphaAheadTest, FramesReadAheadAreTheFramesReadAtOnce) {
  HostClip clip(movie_);
  ASSERT_EQ(clip.Result(), 0);
  auto source = clip.VideoSource(kRate);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->GetAlphaKind(), GetParam().alpha);
  ImporterFrame::testing::ExpectFramesReadAheadAsTheyAreReadAtOnce(clip, kRate, Times());
}

// Each frame's alpha, and its colour within one level, as ffmpeg decodes
// the movie to BGRA: the alpha ramp stays where the movie has alpha, and
// every sample is opaque where it has none.
TEST_P(HostReadsMoviesWithAlphaAheadTest, FramesCarryTheMoviesAlphaAsFfmpegDecodesIt) {
  const std::vector<std::uint8_t> decoded = ImporterFrame::testing::FfmpegRawFrames(movie_, "bgra");
  constexpr std::size_t kFrameBytes = 320 * 240 * 4;
  ASSERT_EQ(decoded.size(), 10 * kFrameBytes);
  HostClip clip(movie_);
  ASSERT_EQ(clip.Result(), 0);
  auto source = clip.VideoSource(kRate);
  ASSERT_TRUE(source);
  ASSERT_EQ(ImporterFrame::testing::FirstOfferedFormat(*source), YW::kPixelFormat_BGRA_4444_8u);
  for (const yulmediatypes::TickTime time : Times()) {
    const auto frame = static_cast<std::size_t>(time / kRate.GetTicksPerFrame());
    const std::vector<std::uint8_t> bytes =
        ImporterFrame::testing::BytesOf(ImporterFrame::testing::CachedFrame(*source, time));
    ASSERT_EQ(bytes.size(), kFrameBytes) << frame;
    int alphaWrong = 0, colourWrong = 0;
    for (std::size_t i = 0; i < kFrameBytes; ++i) {
      const int ours = bytes[i], theirs = decoded[frame * kFrameBytes + i];
      if (i % 4 == 3)
        alphaWrong += ours != (GetParam().alpha == yulmediatypes::kAlphaChannel_None ? 255 : theirs);
      else
        colourWrong += std::abs(ours - theirs) > 1;
    }
    EXPECT_EQ(alphaWrong, 0) << frame;
    EXPECT_EQ(colourWrong, 0) << frame;
  }
}

// Stored as the pictures are: PNG and animation pictures through the
// movie server, 32-bit 'raw ' natively; H.264 has no alpha.
INSTANTIATE_TEST_SUITE_P(
    Movies, HostReadsMoviesWithAlphaAheadTest,
    ::testing::Values(MovieCase{"png", "-c:v png", yulmediatypes::kAlphaChannel_Straight},
                      MovieCase{"qtrle", "-c:v qtrle -pix_fmt argb", yulmediatypes::kAlphaChannel_Straight},
                      MovieCase{"raw", "-c:v rawvideo -pix_fmt argb", yulmediatypes::kAlphaChannel_Straight},
                      MovieCase{"h264", "-c:v libx264 -pix_fmt yuv420p -g 5",
                                yulmediatypes::kAlphaChannel_None}),
    [](const ::testing::TestParamInfo<MovieCase>& info) { return std::string(info.param.name); });

}  // namespace
