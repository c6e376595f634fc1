/*
 * Holds IR_ScaleConvert, and the plane layout given by IR_GetPlanarBuffers, against judges outside
 * the library. Random or ffmpeg-made pictures are converted, written to temporary files and
 * compared by a Python script, or compared here with ffmpeg's own decode. Scaling, field choice,
 * row order and refusals are checked on tiny pictures whose answers are worked out by hand, which
 * needs no tools. The other tests skip themselves when numpy or ffmpeg is missing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Stillmill/ImageRenderer.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using kelvra::testkit::Quote;
using kelvra::testkit::RunTool;

// KELVRA_SOURCE_DIR wins when set. Otherwise the script is sought beside this source file, by the
// path the compiler put in __FILE__, which must still lead there when the test runs.
std::string Judge() {
  const char* root = std::getenv("KELVRA_SOURCE_DIR");
  if (root != nullptr) return std::string(root) + "/platform/Stillmill/tests/colour_reference.py";
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/colour_reference.py";
}

// Imports numpy in the same interpreter that later runs the judge. The status starts at -1, so a
// run that leaves it alone counts as no numpy.
bool HaveNumpy() {
  int status = -1;
  RunTool("/usr/bin/python3 -c 'import numpy'", &status);
  return status == 0;
}

// The size of a picture with no padding between rows. The default takes four bytes a pixel, so a
// format of another size needs its own case here before a test uses it.
std::size_t Bytes(std::uint32_t format, int w, int h) {
  switch (format) {
    case IR_PixelFormat_I420_601:
    case IR_PixelFormat_I420_709:
      // Both chroma sides round up: 35 x 21 gives 735 + 2 x 18 x 11 = 1131 bytes.
      return static_cast<std::size_t>(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2));
    case IR_PixelFormat_YUY2_601:
    case IR_PixelFormat_YUY2_709:
    case IR_PixelFormat_UYVY_601:
    case IR_PixelFormat_UYVY_709:
      // Two pixels share four bytes and an odd width rounds up to a whole pair: 35 pixels take 18
      // x 4 = 72 bytes a row.
      return static_cast<std::size_t>((w + 1) / 2 * 4 * h);
    default:
      return static_cast<std::size_t>(w * h * 4);
  }
}

// Same-size conversions, every sample judged by numpy's float formulas:
// within one level on 99.9 % of the samples and two everywhere. Random
// samples cover the whole range, out-of-range YUV included (clamped).
TEST(ScaleConvert, ConversionsOfOneSizeMatchTheFloatFormulas) {
  if (!HaveNumpy()) GTEST_SKIP() << "python3-numpy missing";
  // The two strings are the names the Python judge is given for the two formats; each must stay in
  // step with the constant on its row.
  struct {
    std::uint32_t from, to;
    const char* judgeFrom;
    const char* judgeTo;
  } cases[] = {
      {IR_PixelFormat_YUY2_601, IR_PixelFormat_BGRA_8u, "yuy2_601", "bgra"},
      {IR_PixelFormat_YUY2_709, IR_PixelFormat_BGRA_8u, "yuy2_709", "bgra"},
      {IR_PixelFormat_UYVY_601, IR_PixelFormat_BGRA_8u, "uyvy_601", "bgra"},
      {IR_PixelFormat_UYVY_709, IR_PixelFormat_RGB32_BottomUp, "uyvy_709", "rgb32bu"},
      {IR_PixelFormat_I420_709, IR_PixelFormat_BGRA_8u, "i420_709", "bgra"},
      {IR_PixelFormat_I420_601, IR_PixelFormat_RGB32_BottomUp, "i420_601", "rgb32bu"},
      {IR_PixelFormat_VUYA_601, IR_PixelFormat_BGRA_8u, "vuya_601", "bgra"},
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_VUYA_709, "bgra", "vuya_709"},
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_YUY2_601, "bgra", "yuy2_601"},
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_UYVY_709, "bgra", "uyvy_709"},
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_I420_601, "bgra", "i420_601"},
  };
  // One generator serves all the cases in turn, so adding or moving a case changes the samples of
  // those after it. Width 96 is twelve blocks of eight; 38 is four blocks and six pixels over.
  std::mt19937 random(55);
  // Whole blocks of eight pixels, and a size with a tail after the blocks.
  for (auto [w, h] : {std::pair{96, 64}, std::pair{38, 6}})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.judgeFrom) + " to " + c.judgeTo + " at " + std::to_string(w));
      // The output starts as 0xAA, so bytes the conversion fails to write reach the judge as that
      // value and not as a plausible black.
      std::vector<std::uint8_t> source(Bytes(c.from, w, h)), output(Bytes(c.to, w, h), 0xAA);
      for (auto& b : source) b = static_cast<std::uint8_t>(random());
      // Row lengths of 0 go with buffers sized by Bytes, whose rows are packed.
      ASSERT_EQ(IR_ScaleConvert(source.data(), 0, w, h, c.from, 0, output.data(), 0, w, h, c.to, 0, 4),
                IR_OK);
      const std::string in = kelvra::testkit::TempPath("in.raw"), out = kelvra::testkit::TempPath("out.raw");
      ASSERT_TRUE(kelvra::testkit::WriteFile(in, std::string(source.begin(), source.end())));
      ASSERT_TRUE(kelvra::testkit::WriteFile(out, std::string(output.begin(), output.end())));
      int status = -1;
      const std::string verdict =
          RunTool("/usr/bin/python3 " + Quote(Judge()) + " " + c.judgeFrom + " " + c.judgeTo + " " +
                      std::to_string(w) + " " + std::to_string(h) + " " + Quote(in) + " " + Quote(out),
                  &status);
      // The exit status is checked before the verdict is read, so a script that fails shows its
      // own output and not a parsing error.
      ASSERT_EQ(status, 0) << verdict;
      double within = 0, worst = 99;
      // The verdict is two numbers: the share of samples within one level, then the largest
      // difference.
      ASSERT_EQ(std::sscanf(verdict.c_str(), "%lf %lf", &within, &worst), 2) << verdict;
      EXPECT_GE(within, 0.999);
      EXPECT_LE(worst, 2.0);
    }
}

// 4:2:0 as ffmpeg lays out yuv420p at an odd size, read through our planes:
// unpacked to 4:4:4 it must give numpy's reading of the same bytes exactly.
TEST(ScaleConvert, PlanarPicturesLieAsFfmpegAndNumpyReadThem) {
  if (!HaveNumpy() || !kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg or numpy missing";
  // Odd both ways, so the chroma planes must round up to 18 x 11.
  const int w = 35, h = 21;
  const std::string raw = kelvra::testkit::TempPath("i420.raw"), out = kelvra::testkit::TempPath("vuya.raw");
  ASSERT_TRUE(
      kelvra::testkit::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=70x42 -vf scale=35:21 "
                                  "-frames:v 1 -f rawvideo -pix_fmt yuv420p " +
                                  Quote(raw)));
  std::vector<std::uint8_t> i420 = kelvra::testkit::ReadBytes(raw);
  // 735 + 198 + 198 = 1131 bytes: ffmpeg must round the chroma as Bytes does before the plane
  // positions mean anything.
  ASSERT_EQ(i420.size(), Bytes(IR_PixelFormat_I420_601, w, h));
  void* planes[3];
  std::int32_t rows[3];
  ASSERT_EQ(IR_GetPlanarBuffers(i420.data(), IR_PixelFormat_I420_601, w, h, planes, rows), IR_OK);
  // Luma rows are 35 bytes, chroma rows (35 + 1) / 2 = 18. The third plane starts after the luma
  // and one chroma plane, at 735 + 198 = 933.
  EXPECT_EQ(rows[0], 35);
  EXPECT_EQ(rows[1], 18);
  EXPECT_EQ(static_cast<std::uint8_t*>(planes[2]) - i420.data(), 35 * 21 + 18 * 11);
  std::vector<std::uint8_t> vuya(static_cast<std::size_t>(w * h * 4));
  // Both formats are 601, so no colour arithmetic comes in and the result can be held to exact
  // equality.
  ASSERT_EQ(IR_ScaleConvert(i420.data(), 0, w, h, IR_PixelFormat_I420_601, 0, vuya.data(), 0, w, h,
                            IR_PixelFormat_VUYA_601, 0, 4),
            IR_OK);
  ASSERT_TRUE(kelvra::testkit::WriteFile(out, std::string(vuya.begin(), vuya.end())));
  // The script doubles each chroma sample both ways, 18 x 11 to 36 x 22, and cuts that to 35 x 21.
  // It stacks V, U, Y and 255 in the byte order of VUYA and prints how many bytes differ.
  const std::string script =
      "import numpy as np, sys\n"
      "w, h = 35, 21; cw, ch = 18, 11\n"
      "b = np.fromfile(sys.argv[1], np.uint8)\n"
      "y = b[:w*h].reshape(h, w); u = b[w*h:w*h+cw*ch].reshape(ch, cw); v = b[w*h+cw*ch:].reshape(ch, cw)\n"
      "up = lambda c: np.repeat(np.repeat(c, 2, 0), 2, 1)[:h, :w]\n"
      "ref = np.stack([up(v), up(u), y, np.full((h, w), 255, np.uint8)], -1)\n"
      "got = np.fromfile(sys.argv[2], np.uint8).reshape(h, w, 4)\n"
      "print(int((ref != got).sum()))\n";
  const std::string py = kelvra::testkit::TempPath("planar.py");
  ASSERT_TRUE(kelvra::testkit::WriteFile(py, script));
  // The newline is the one Python's print adds.
  EXPECT_EQ(RunTool("/usr/bin/python3 " + Quote(py) + " " + Quote(raw) + " " + Quote(out)), "0\n");
}

TEST(ScaleConvert, ScalesFieldsAndRefusesWhatItCannotDo) {
  // 4 x 4 BGRA in four flat quadrants; shrunk to 2 x 2 by area each pixel is
  // its quadrant.
  std::vector<std::uint8_t> quad(4 * 4 * 4);
  // Byte c of quadrant q is 40q + c: at x = 3, y = 2 the quadrant is 2 x 1 + 1 = 3, and the first
  // byte 120.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c)
        quad[(y * 4 + x) * 4 + c] = static_cast<std::uint8_t>(40 * (2 * (y / 2) + x / 2) + c);
  std::vector<std::uint8_t> small(2 * 2 * 4);
  ASSERT_EQ(IR_ScaleConvert(quad.data(), 16, 4, 4, IR_PixelFormat_BGRA_8u, 0, small.data(), 8, 2, 2,
                            IR_PixelFormat_BGRA_8u, 0, 4),
            IR_OK);
  for (int q = 0; q < 4; ++q) EXPECT_NEAR(small[q * 4], 40 * q, 1) << "quadrant " << q;

  // Fields: rows 0 and 2 or rows 1 and 3 of a 1 x 4 picture.
  const std::uint8_t column[16] = {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 40, 40, 40, 255};
  std::uint8_t field[8];
  // Field 2 takes the odd rows, so 20 and 40 come out; field 1, further down, takes the even rows,
  // 10 and 30. The output has half the height, so no scaling is mixed in.
  ASSERT_EQ(IR_ScaleConvert(column, 4, 1, 4, IR_PixelFormat_BGRA_8u, 2, field, 4, 1, 2,
                            IR_PixelFormat_BGRA_8u, 0, 4),
            IR_OK);
  EXPECT_EQ(field[0], 20);
  EXPECT_EQ(field[4], 40);
  ASSERT_EQ(IR_ScaleConvert(column, 4, 1, 4, IR_PixelFormat_BGRA_8u, 1, field, 4, 1, 2,
                            IR_PixelFormat_BGRA_8u, 0, 4),
            IR_OK);
  EXPECT_EQ(field[0], 10);
  EXPECT_EQ(field[4], 30);

  // Bottom-up 32-bit RGB: the top row last, the fourth byte 255.
  std::uint8_t up[8];
  // Field 1 again gives 10 above 30, so stored bottom-up the 30 comes first.
  ASSERT_EQ(IR_ScaleConvert(column, 4, 1, 4, IR_PixelFormat_BGRA_8u, 1, up, 4, 1, 2,
                            IR_PixelFormat_RGB32_BottomUp, 0, 4),
            IR_OK);
  EXPECT_EQ(up[0], 30);
  EXPECT_EQ(up[4], 10);
  EXPECT_EQ(up[7], 255);

  std::vector<std::uint8_t> any(64 * 64 * 4);
  // `rowBytes` and `field` are those of the source. A BGRA row of 4 pixels needs 16 bytes, so 12
  // is short; field 3 lies past the known 0, 1 and 2. For DV the row length carries the size of
  // the whole frame, 120000 for DV25_525.
  struct {
    std::uint32_t from, to;
    std::int32_t rowBytes, field, result;
  } refused[] = {
      {0x9999, IR_PixelFormat_BGRA_8u, 0, 0, IR_ErrUnsupported},
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_DVCPRO50_525, 0, 0, IR_ErrUnsupported},
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_BGRA_8u, 12, 0, IR_ErrSize},  // rows shorter than 4 pixels
      {IR_PixelFormat_I420_601, IR_PixelFormat_BGRA_8u, 7, 0, IR_ErrSize},  // planes lie as they lie
      {IR_PixelFormat_BGRA_8u, IR_PixelFormat_BGRA_8u, 0, 3, IR_ErrBadArgument},
      {IR_PixelFormat_DV25_525, IR_PixelFormat_BGRA_8u, 1000, 0, IR_ErrSize},  // not a whole DV frame
  };
  // EXPECT lets the remaining rows run after one fails. The output starts 4096 bytes in, clear of
  // the 64 bytes of a 4 x 4 BGRA source.
  for (const auto& r : refused)
    EXPECT_EQ(IR_ScaleConvert(any.data(), r.rowBytes, 4, 4, r.from, r.field, any.data() + 4096, 0, 4, 4, r.to,
                              0, 4),
              r.result)
        << std::hex << r.from << " to " << r.to;
  EXPECT_EQ(IR_ScaleConvert(nullptr, 0, 4, 4, IR_PixelFormat_BGRA_8u, 0, any.data(), 0, 4, 4,
                            IR_PixelFormat_BGRA_8u, 0, 4),
            IR_ErrBadArgument);
  void* planes[3];
  std::int32_t rows[3];
  // YUY2 is packed and has no planes to give; I420 has them, but not for a width of 0.
  EXPECT_EQ(IR_GetPlanarBuffers(any.data(), IR_PixelFormat_YUY2_601, 4, 4, planes, rows), IR_ErrUnsupported);
  EXPECT_EQ(IR_GetPlanarBuffers(any.data(), IR_PixelFormat_I420_601, 0, 4, planes, rows), IR_ErrBadArgument);
}

// The poster of a DV frame, 64 x 48 bottom-up, against ffmpeg's own decode
// of the same file and its area scale.
void ExpectPosterAsFfmpeg(const std::string& dv, std::uint32_t format) {
  const std::string ref = dv + ".bgra";
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -v error -y -i " + Quote(dv) +
                                          " -vf scale=64:48:flags=area -f rawvideo -pix_fmt bgra " +
                                          Quote(ref)));
  const std::vector<std::uint8_t> frame = kelvra::testkit::ReadBytes(dv);
  const std::vector<std::uint8_t> expected = kelvra::testkit::ReadBytes(ref);
  ASSERT_EQ(expected.size(), 64u * 48 * 4);
  std::vector<std::uint8_t> poster(64 * 48 * 4);
  // The frame's byte count goes in as its row length, so the file must hold exactly one frame.
  ASSERT_EQ(IR_ScaleConvert(frame.data(), static_cast<std::int32_t>(frame.size()), 720, 480, format, 0,
                            poster.data(), 64 * 4, 64, 48, IR_PixelFormat_RGB32_BottomUp, 0, 4),
            IR_OK);
  double squared = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c) {
        // The poster is bottom-up and ffmpeg's picture top-down, so row 0 here meets poster row
        // 47. The bytes widen to int before the subtraction, so a negative difference survives.
        const double d = poster[((47 - y) * 64 + x) * 4 + c] - expected[(y * 64 + x) * 4 + c];
        squared += d * d;
      }
  // Three colour bytes a pixel are counted; the fourth is left out of the sum. With a peak of 255,
  // 35 dB is a mean squared error of about 20.6, or some 4.5 levels.
  EXPECT_GE(kelvra::testkit::PsnrOfSquaredError(squared, 64 * 48 * 3), 35.0);
  EXPECT_EQ(poster[3], 255);
}

// DV frames of both systems as ffmpeg writes them (NTSC 4:1:1, PAL 4:2:0).
TEST(ScaleConvert, DVFramesBecomePostersAsFfmpegMakesThem) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  struct {
    const char* target;
    const char* size;
    std::uint32_t format;
    std::size_t bytes;
  } systems[] = {{"ntsc-dv", "720x480", IR_PixelFormat_DV25_525, 120000},
                 {"pal-dv", "720x576", IR_PixelFormat_DV25_625, 144000}};
  for (const auto& s : systems) {
    SCOPED_TRACE(s.target);
    const std::string dv = kelvra::testkit::TempPath(std::string(s.target) + ".dv");
    ASSERT_TRUE(
        kelvra::testkit::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::string(s.size) +
                                    " -frames:v 1 -target " + s.target + " -an -f dv " + Quote(dv)));
    // Proves that the file is one bare frame, since the helper passes all its bytes as such.
    ASSERT_EQ(kelvra::testkit::ReadBytes(dv).size(), s.bytes);
    ExpectPosterAsFfmpeg(dv, s.format);
  }
}

// A frame as the recorder writes a raw camera's picture: encoded to DVCPRO50
// by IR_Convert, then made a poster.
TEST(ScaleConvert, TheRecordersDVCProFramesBecomePostersAsFfmpegMakesThem) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string raw = kelvra::testkit::TempPath("camera.yuy2"), dv = kelvra::testkit::TempPath("take.dv");
  ASSERT_TRUE(
      kelvra::testkit::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=720x480 -frames:v 1 "
                                  "-f rawvideo -pix_fmt yuyv422 " +
                                  Quote(raw)));
  const std::vector<std::uint8_t> picture = kelvra::testkit::ReadBytes(raw);
  // yuyv422 takes two bytes a pixel, which also gives the row length of 1440 used below.
  ASSERT_EQ(picture.size(), 720u * 480 * 2);
  // IR_Initialize and IR_Terminate enclose the encoding only; the poster is made after them, as
  // the other tests call IR_ScaleConvert without either.
  ASSERT_EQ(IR_Initialize(), IR_OK);
  // Twice the 120000 bytes of a DV25 frame of this system, and again the whole frame is given as
  // one row length.
  std::vector<std::uint8_t> frame(240000);
  ASSERT_EQ(IR_Convert(picture.data(), 1440, IR_PixelFormat_YUY2_601, frame.data(), 240000,
                       IR_PixelFormat_DVCPRO50_525, 720, 480, 0),
            IR_OK);
  IR_Terminate();
  ASSERT_TRUE(kelvra::testkit::WriteFile(dv, std::string(frame.begin(), frame.end())));
  ExpectPosterAsFfmpeg(dv, IR_PixelFormat_DVCPRO50_525);
}

}  // namespace
