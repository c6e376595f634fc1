/*
 * Checks how a frame is drawn through a motion, alone or onto a lower frame, by reading back
 * pixels of small filled frames. Most tests build a request and frames with the helpers, pass one
 * motion per field, and compare either frame handles, to see whether a frame was reused, or packed
 * bytes, to see whether it was written. Failing passes, motions that draw nothing and broken
 * preconditions are covered as well. The last test draws a larger picture and measures it against
 * pixman's result for the same motion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Stillmill/Motion.h"
#include "framesmith/Inc/MotionCompositing.h"
#include "framesmith/tests/TestFrames.h"
#include "yulcore/Contract.h"

namespace {

using framesmith_test::Fill;
using framesmith_test::MakeFrame;
using framesmith_test::Packed;
using framesmith_test::Row;
using QV::MotionTransform;
using QV::RenderParams;
using namespace yulmediatypes;

// Output and sequence have the same 16 x 8 size, so no scaling between them enters the expected
// pixels.
RenderParams Small(PixelFormat format = kPixelFormat_BGRA_4444_8u) {
  RenderParams p = framesmith_test::Request();
  p.width = p.sequenceWidth = 16;
  p.height = p.sequenceHeight = 8;
  p.pixelFormat = format;
  p.quality = kRenderQuality_Reduced;
  return p;
}

// The four values go to Fill in this order whatever the format. For a VUYA frame they therefore
// stand for V, U, Y and A, not for colours.
YW::VideoFrameRef Filled(PixelFormat format, std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t a,
                         std::int32_t w = 16, std::int32_t h = 8) {
  YW::VideoFrameRef frame = MakeFrame(format, w, h);
  Fill(frame, {b, g, r, a});
  return frame;
}

TEST(MotionCompositing, IdentityOfAFittingFrameIsTheFrame) {
  const RenderParams p = Small();
  const YW::VideoFrameRef frame = Filled(kPixelFormat_BGRA_4444_8u, 10, 20, 30, 255);
  const MotionTransform& identity = QV::IdentityMotionTransform();
  // Comparing handles shows that the very same frame comes back, not an equal copy.
  EXPECT_EQ(QV::ApplyMotion(frame, identity, identity, p).Get(), frame.Get());
  // The same motion on a frame of another size draws it into a new output
  // frame, the picture centred.
  const YW::VideoFrameRef smaller = Filled(kPixelFormat_BGRA_4444_8u, 10, 20, 30, 255, 8, 4);
  smaller->SetDisplayOffset(-1, -1);
  const YW::VideoFrameRef placed = QV::ApplyMotion(smaller, identity, identity, p);
  ASSERT_TRUE(placed);
  EXPECT_NE(placed.Get(), smaller.Get());
  EXPECT_EQ(placed->GetWidth(), 16);
  EXPECT_EQ(Row(placed, 4)[8 * 4 + 2], 30);
  EXPECT_EQ(Row(placed, 0)[0 + 3], 0);
}

TEST(MotionCompositing, LowerFrames) {
  const RenderParams p = Small();
  MotionTransform half;
  half.opacity = 0.5f;
  // A read-only lower frame, or one in the shared cache, is copied, never
  // written.
  YW::VideoFrameRef lower, out;
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "read-only");
    lower = Filled(kPixelFormat_BGRA_4444_8u, 0, 0, 200, 255);
    if (cached)
      lower->SetCached(true);
    else
      lower->SetReadOnly(true);
    // A new output handle alone would not prove that the lower frame was left alone, so its bytes
    // are kept for comparison.
    const std::string before = Packed(lower);
    out = QV::RenderFrameOntoLower(Filled(kPixelFormat_BGRA_4444_8u, 0, 200, 0, 255), half, half, lower, p);
    ASSERT_TRUE(out);
    EXPECT_NE(out.Get(), lower.Get());
    EXPECT_EQ(Packed(lower), before);
    // At opacity 0.5 green is 200 * 0.5 + 0 * 0.5 = 100, and the red of the lower frame is 0 * 0.5
    // + 200 * 0.5 = 100.
    EXPECT_EQ(Row(out, 3)[5 * 4 + 1], 100);
    EXPECT_EQ(Row(out, 3)[5 * 4 + 2], 100);
  }
  // An upper frame without picture leaves the lower frame as it is.
  YW::VideoFrameRef empty = Filled(kPixelFormat_BGRA_4444_8u, 1, 2, 3, 255);
  // The pixels are filled but the valid region is empty, and it is the region that counts. `lower`
  // is still the cached frame from the last turn of the loop, and it comes back itself, not as a
  // copy.
  empty->SetValidRegion({0, 0, 0, 0});
  EXPECT_EQ(QV::RenderFrameOntoLower(empty, half, half, lower, p).Get(), lower.Get());
  // Blend modes: multiply on the first field, nothing (blend opacity 0) on
  // the second: two passes.
  YW::VideoFrameRef grey = Filled(kPixelFormat_BGRA_4444_8u, 128, 128, 128, 255);
  MotionTransform multiply;
  multiply.blendMode = IR_Blend_Multiply;
  MotionTransform none = multiply;
  none.blendOpacity = 0.0f;
  RenderParams fields = p;
  fields.fieldType = 1;
  out = QV::RenderFrameOntoLower(Filled(kPixelFormat_BGRA_4444_8u, 128, 128, 128, 255), multiply, none, grey,
                                 fields);
  ASSERT_TRUE(out);
  EXPECT_EQ(Row(out, 0)[0], 64);
  EXPECT_EQ(Row(out, 1)[0], 128);
}

// A pass that fails leaves the caller's lower frame as it was given.
TEST(MotionCompositing, AFailedPassLeavesTheLowerFrame) {
  const RenderParams p = Small(kPixelFormat_VUYA_4444_8u_709);
  YW::VideoFrameRef lower = Filled(kPixelFormat_VUYA_4444_8u_709, 128, 128, 16, 255);
  const std::string before = Packed(lower);
  MotionTransform first;  // plain: drawn
  MotionTransform second;
  second.blendMode = IR_Blend_Screen;  // no blend modes on VUYA: the pass fails
  EXPECT_FALSE(QV::RenderFrameOntoLower(Filled(kPixelFormat_VUYA_4444_8u_709, 100, 150, 200, 255), first,
                                        second, lower, p));
  // The first motion can be drawn and only the second fails, so these bytes would differ if the
  // first pass had gone straight into the caller's frame.
  EXPECT_EQ(Packed(lower), before);
}

TEST(MotionCompositing, NothingToDrawAndContracts) {
  const RenderParams p = Small();
  struct Case {
    const char* name;
    float scaleX;
    double rotation;
  } const cases[] = {{"scale 0", 0.0f, 0},
                     {"scale not a number", std::numeric_limits<float>::quiet_NaN(), 0},
                     {"endless rotation", 1.0f, std::numeric_limits<double>::infinity()}};
  // None of these motions gives a drawable picture, and that counts as success: a frame must come
  // back, holding the lower frame's 9s and none of the upper frame's 1s. Only the content is
  // compared, so it may be the lower frame or a copy.
  for (const Case& c : cases) {
    MotionTransform t;
    t.scaleX = c.scaleX;
    t.rotation = c.rotation;
    YW::VideoFrameRef lower = Filled(kPixelFormat_BGRA_4444_8u, 9, 9, 9, 255);
    const std::string before = Packed(lower);
    YW::VideoFrameRef out =
        QV::RenderFrameOntoLower(Filled(kPixelFormat_BGRA_4444_8u, 1, 1, 1, 255), t, t, lower, p);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(Packed(out), before) << c.name;
  }
  std::uint8_t pixel[4] = {1, 2, 3, 4};
  std::uint8_t target[4] = {9, 9, 9, 9};
  // A source width of 0 is no error: the call reports success and leaves the target pixel as it
  // was.
  EXPECT_EQ(IR_Motion(pixel, 4, 0, 1, IR_PixelFormat_BGRA_8u, 0, nullptr, target, 4, 1, 1,
                      IR_PixelFormat_BGRA_8u, 0, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0, 1, 1, 0, 1, 0, 1),
            IR_OK);
  EXPECT_EQ(target[0], 9);
  // Here the source has one pixel, and 1.5f stands where the call above passes 1. The value is
  // refused as a bad argument, not clamped.
  EXPECT_EQ(IR_Motion(pixel, 4, 1, 1, IR_PixelFormat_BGRA_8u, 0, nullptr, target, 4, 1, 1,
                      IR_PixelFormat_BGRA_8u, 0, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0, 1.5f, 1, 0, 1, 0, 1),
            IR_ErrBadArgument);
  try {
    QV::RenderFrameOntoLower({}, {}, {}, {}, p);
    ADD_FAILURE() << "no contract violation";
  } catch (const yulcore::debug::ContractViolation& e) {
    // The violation carries the text of the broken condition, so renaming a parameter in the
    // contract means changing the string here.
    EXPECT_EQ(e.Expression(), "inFrame");
  }
  try {
    // A lower frame may be absent, but one that is given must fit the output; this one is 15
    // pixels wide where the request asks for 16.
    QV::RenderFrameOntoLower(Filled(kPixelFormat_BGRA_4444_8u, 1, 1, 1, 255), {}, {},
                             Filled(kPixelFormat_BGRA_4444_8u, 1, 1, 1, 255, 15, 8), p);
    ADD_FAILURE() << "no contract violation";
  } catch (const yulcore::debug::ContractViolation& e) {
    EXPECT_EQ(e.Expression(), "!inLowerFrame || FrameAlreadyConformsToOutput(inLowerFrame, inRenderParams)");
  }
}

}  // namespace

#include <random>
#include <vector>

#include "framesmith/tests/PixmanJudge.h"
#include "testing/Psnr.h"

namespace {

// An opaque picture turned, scaled and moved onto another, against pixman's
// bilinear composite of the same motion.
TEST(MotionCompositing, BilinearMotionAgainstPixman) {
  constexpr int kW = 320, kH = 180;
  RenderParams p = framesmith_test::Request();
  p.width = p.sequenceWidth = kW;
  p.height = p.sequenceHeight = kH;
  p.quality = kRenderQuality_Reduced;
  struct Case {
    const char* name;
    // Equal anchor and position make the first case a pure turn. In the second they differ, so the
    // picture moves too, and its unequal scales would expose swapped axes.
    double ax, ay, px, py, sx, sy, degrees;
  } const cases[] = {{"10 degrees", 0.5, 0.5, 0.5, 0.5, 1.0, 1.0, 10},
                     {"scaled and moved", 0.3, 0.6, 0.55, 0.45, 0.7, 1.2, -25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A smooth picture: pixman's bilinear weights have 7 bits.
    YW::VideoFrameRef upper = MakeFrame(kPixelFormat_BGRA_4444_8u, kW, kH);
    YW::VideoFrameRef lower = MakeFrame(kPixelFormat_BGRA_4444_8u, kW, kH);
    std::vector<std::uint32_t> pixSource(kW * kH), pixDestination(kW * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::uint8_t b = static_cast<std::uint8_t>(128 + 100 * std::sin(x * 0.05));
        const std::uint8_t g = static_cast<std::uint8_t>(128 + 100 * std::cos(y * 0.07));
        const std::uint8_t r = static_cast<std::uint8_t>((x + y) % 256);
        std::uint8_t* up = Row(upper, y) + x * 4;
        up[0] = b, up[1] = g, up[2] = r, up[3] = 255;
        std::uint8_t* low = Row(lower, y) + x * 4;
        low[0] = 40, low[1] = 80, low[2] = 120, low[3] = 255;
        // The same pixel as one 32-bit word, alpha in the top byte and blue in the lowest. Pixman
        // expects premultiplied colour, which equals plain colour at alpha 255.
        pixSource[y * kW + x] = 0xFF000000u | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
        // 0x78, 0x50 and 0x28 are the red 120, green 80 and blue 40 written to the lower frame
        // above; the two must change together.
        pixDestination[y * kW + x] = 0xFF785028u;
      }
    MotionTransform t;
    t.anchorX = static_cast<float>(c.ax);
    t.anchorY = static_cast<float>(c.ay);
    t.positionX = static_cast<float>(c.px);
    t.positionY = static_cast<float>(c.py);
    t.scaleX = static_cast<float>(c.sx);
    t.scaleY = static_cast<float>(c.sy);
    t.rotation = c.degrees;
    upper->SetDisplayOffset(-1, -1);
    YW::VideoFrameRef out = QV::RenderFrameOntoLower(upper, t, t, lower, p);
    ASSERT_TRUE(out);
    // Pixman gets the values back from `t`, already rounded to float, so both sides work from the
    // same numbers. The result replaces the lower picture in pixDestination.
    framesmith_test::PixmanMotionOver(pixSource, pixDestination, kW, kH, t.anchorX, t.anchorY, t.positionX,
                                      t.positionY, t.scaleX, t.scaleY, c.degrees, 1.0);
    std::vector<std::uint8_t> ours, theirs;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const std::uint8_t* o = Row(out, y) + x * 4;
        const std::uint32_t q = pixDestination[y * kW + x];
        // Blue, green and red are taken from bits 0, 8 and 16. Alpha is left out, since matching
        // opaque bytes would raise the score without testing anything.
        for (int k = 0; k < 3; ++k) {
          ours.push_back(o[k]);
          theirs.push_back(static_cast<std::uint8_t>(q >> (8 * k)));
        }
      }
    const double psnr = kelvra::testkit::Psnr(ours.data(), theirs.data(), ours.size());
    // With a peak of 255, 45 dB is a mean squared error of about 2.1, or roughly 1.4 levels per
    // channel.
    EXPECT_GE(psnr, 45.0);
    std::printf("%s: %.1f dB against pixman\n", c.name, psnr);
  }
}

}  // namespace
