#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/dv/tests/DvFixtures.h"

namespace {

using qd::bitmap::bitmap_t;
using qd::bitmap::FourCC;

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

struct Case {
  dvtest::FixtureSpec spec;
  std::uint32_t planarCode;
  int chromaWidthDiv, chromaHeightDiv;
};

class DecodeMatchesFfmpeg : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeMatchesFfmpeg, EveryPlaneAbove45dB) {
  const Case& c = GetParam();
  const std::string dv = dvtest::MakeDv(c.spec);
  ASSERT_FALSE(dv.empty()) << "ffmpeg could not make " << c.spec.name;
  const auto file = dvtest::ReadAll(dv);
  const auto reference = dvtest::FfmpegPlanes(dv, c.spec.pixelFormat);
  ASSERT_FALSE(reference.empty());

  const std::size_t frames = file.size() / c.spec.frameBytes;
  ASSERT_GT(frames, 0u);
  bitmap_t picture;
  std::size_t refOffset = 0;
  double worst[3] = {99, 99, 99};
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* frame = file.data() + f * c.spec.frameBytes;
    qd::dv::DVFrameInfo info;
    ASSERT_GE(qd::dv::ParseFrameHeader(frame, c.spec.frameBytes, info), 0);
    ASSERT_TRUE(qd::dv::DecodeFrame(frame, c.spec.frameBytes, info, picture, true, 0, false));
    ASSERT_EQ(picture.fourcc, c.planarCode);
    for (int p = 0; p < 3; ++p) {
      const std::uint32_t w = p == 0 ? picture.width : picture.width / c.chromaWidthDiv;
      const std::uint32_t h = p == 0 ? picture.height : picture.height / c.chromaHeightDiv;
      ASSERT_LE(refOffset + static_cast<std::size_t>(w) * h, reference.size());
      // ffmpeg's planes are Y, Cb, Cr; ours too.
      std::vector<std::uint8_t> ours(static_cast<std::size_t>(w) * h);
      for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(ours.data() + y * w,
                    picture.planes[p] + static_cast<std::size_t>(y) * picture.rowBytes[p], w);
      worst[p] = std::min(worst[p], Psnr(ours.data(), reference.data() + refOffset, ours.size()));
      refOffset += ours.size();
    }
  }
  for (int p = 0; p < 3; ++p) EXPECT_GT(worst[p], 45.0) << c.spec.name << " plane " << p;
  std::printf("%s PSNR Y %.2f Cb %.2f Cr %.2f\n", c.spec.name, worst[0], worst[1], worst[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DecodeMatchesFfmpeg,
    ::testing::Values(
        Case{{"pal420", "720x576", "25", "yuv420p", false, 144000}, FourCC("QD40"), 2, 2},
        Case{{"ntsc411", "720x480", "30000/1001", "yuv411p", false, 120000}, FourCC("QD41"), 4, 1},
        Case{{"pal411", "720x576", "25", "yuv411p", false, 144000}, FourCC("QD41"), 4, 1},
        Case{{"ntsc422", "720x480", "30000/1001", "yuv422p", false, 240000}, FourCC("QD42"), 2, 1},
        Case{{"pal422", "720x576", "25", "yuv422p", false, 288000}, FourCC("QD42"), 2, 1},
        Case{{"hd1080x50", "1440x1080", "25", "yuv422p", false, 576000}, FourCC("QD52"), 2, 1},
        Case{{"hd1080x60", "1280x1080", "30000/1001", "yuv422p", false, 480000}, FourCC("QD52"), 2, 1},
        Case{{"hd720x60", "960x720", "60000/1001", "yuv422p", false, 240000}, FourCC("QD52"), 2, 1},
        Case{{"hd720x50", "960x720", "50", "yuv422p", false, 288000}, FourCC("QD52"), 2, 1},
        // Noise and field-coded blocks: long codes, spare bits and the 2-4-8 transform.
        Case{{"noisy420", "720x576", "25", "yuv420p", false, 144000,
              "-vf noise=alls=30:allf=t,interlace -flags +ildct"},
             FourCC("QD40"),
             2,
             2},
        Case{{"noisy411", "720x480", "30000/1001", "yuv411p", false, 120000,
              "-vf noise=alls=30:allf=t,interlace -flags +ildct"},
             FourCC("QD41"),
             4,
             1},
        Case{{"noisy1080", "1280x1080", "30000/1001", "yuv422p", false, 480000,
              "-vf noise=alls=30:allf=t,interlace -flags +ildct"},
             FourCC("QD52"),
             2,
             1}),
    [](const auto& info) { return std::string(info.param.spec.name); });

}  // namespace
