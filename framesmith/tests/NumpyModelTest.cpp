// Frame helpers judged by numpy models of what they do, on random pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Pictline/VideoFrameManipulators.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/MotionCompositing.h"
#include "framesmith/tests/TestFrames.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Packed;
using framesmith_test::Request;
using framesmith_test::Row;
using QV::RenderParams;
using namespace yulmediatypes;

constexpr std::int32_t kWidth = 37, kHeight = 11;

// The fixed seed gives the same picture on each run, so a failure can be repeated. It fills kWidth
// * 4 bytes of each row, alpha included, which suits formats of one byte per channel; deeper
// pictures are made from these through Converted.
YW::VideoFrameRef RandomFrame(PixelFormat format, std::uint32_t seed) {
  YW::VideoFrameRef frame = MakeFrame(format, kWidth, kHeight);
  std::mt19937 random(seed);
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth * 4; ++x) Row(frame, y)[x] = static_cast<std::uint8_t>(random());
  return frame;
}

// Runs `model` on the files named by `inputs` and returns the greatest
// difference from `ours` that it prints.
int LargestDifference(const std::string& model, const std::vector<YW::VideoFrameRef>& inputs,
                      const YW::VideoFrameRef& ours) {
  std::string arguments;
  int index = 0;
  for (const YW::VideoFrameRef& frame : inputs) {
    // Numbering starts again at in0.raw on each call, and the order of the inputs becomes the
    // order of ins in the model, so callers must pass the upper picture before the lower one.
    const std::string path = kelvra::testkit::TempPath("in" + std::to_string(index++) + ".raw");
    // The packed rows follow one another without gaps, 11 * 37 * 4 = 1628 bytes in all; numpy's
    // reshape raises an error for any other size.
    kelvra::testkit::WriteFile(path, Packed(frame));
    arguments += " " + kelvra::testkit::Quote(path);
  }
  const std::string oursPath = kelvra::testkit::TempPath("ours.raw");
  kelvra::testkit::WriteFile(oursPath, Packed(ours));
  const std::string script = kelvra::testkit::TempPath("model.py");
  // The model text is pasted in at the left margin and has to leave its picture in a variable
  // named expected. Pixels are loaded as float64, because a subtraction in uint8 would wrap around
  // and hide or distort differences.
  kelvra::testkit::WriteFile(script, std::string("import sys, numpy as np\n"
                                                 "def load(p): return np.fromfile(p, np.uint8).reshape(") +
                                         std::to_string(kHeight) + ", " + std::to_string(kWidth) +
                                         ", 4).astype(np.float64)\n"
                                         "ins = [load(p) for p in sys.argv[2:]]\n"
                                         "ours = load(sys.argv[1])\n" +
                                         model + "\nprint(int(np.abs(expected - ours).max()))\n");
  int status = 0;
  // The first argument after the script is our picture, read as sys.argv[1]; the inputs follow
  // from sys.argv[2] on.
  const std::string out = kelvra::testkit::RunTool("/usr/bin/python3 " + kelvra::testkit::Quote(script) +
                                                       " " + kelvra::testkit::Quote(oursPath) + arguments,
                                                   &status);
  EXPECT_EQ(status, 0) << out;
  // A failed script may print an error text that stoi cannot read. The 999 lies above the greatest
  // possible 8-bit difference of 255, so the caller's comparison fails too.
  return status == 0 ? std::stoi(out) : 999;
}

// Black differs by format: zero in BGRA, but 16 for luma and a neutral 128 for both chroma
// channels in VUYA, given in the order of the bytes.
TEST(NumpyModel, CompositeOverBlack) {
  struct Case {
    PixelFormat format;
    const char* black;
  } const cases[] = {{kPixelFormat_BGRA_4444_8u, "[0, 0, 0]"},
                     {kPixelFormat_VUYA_4444_8u, "[128, 128, 16]"},
                     {kPixelFormat_VUYA_4444_8u_709, "[128, 128, 16]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.black);
    YW::VideoFrameRef frame = RandomFrame(c.format, 11);
    YW::VideoFrameRef result = QV::CompositeOverBlack(frame, kRenderQuality_High);
    ASSERT_TRUE(result);
    // Each colour moves from black towards its own value by its alpha. A luma of 216 with alpha 51
    // gives 16 + 200 * 0.2 = 56. The result is opaque, and adding 0.5 before floor rounds to the
    // nearest level.
    const std::string model = std::string("black = np.array(") + c.black +
                              ", np.float64)\n"
                              "a = ins[0][:, :, 3:4] / 255.0\n"
                              "expected = ins[0].copy()\n"
                              "expected[:, :, :3] = black + (ins[0][:, :, :3] - black) * a\n"
                              "expected[:, :, 3] = 255\n"
                              "expected = np.floor(expected + 0.5)";
    // One level of difference is allowed, for rounding done differently in the two calculations.
    EXPECT_LE(LargestDifference(model, {frame}, result), 1);
  }
}

TEST(NumpyModel, InterlaceFramesIsTheWeave) {
  RenderParams p = Request();
  p.width = kWidth;
  p.height = kHeight;
  p.sequenceWidth = kWidth;
  p.sequenceHeight = kHeight;
  for (PixelFormat format : {kPixelFormat_BGRA_4444_8u, kPixelFormat_VUYA_4444_8u_709}) {
    p.pixelFormat = format;
    YW::VideoFrameRef a = RandomFrame(format, 21);
    YW::VideoFrameRef b = RandomFrame(format, 22);
    YW::VideoFrameRef woven = QV::InterlaceFrames({0, 10}, p, a, {0, 10}, b, {0, 10});
    ASSERT_TRUE(woven);
    EXPECT_EQ(woven->GetPixelFormat(), format);
    // Lines are taken over whole without any arithmetic, so unlike the other models this one must
    // match exactly.
    EXPECT_EQ(LargestDifference("expected = ins[1].copy()\nexpected[1::2] = ins[0][1::2]", {a, b}, woven), 0);
  }
}

// numpy's reading of the motion: each output pixel centre taken back
// through the placement (square units with the pixel aspect, turned back,
// unscaled) to a source point, the source sampled bilinearly with
// premultiplied alpha, and laid with straight alpha over the lower frame.
const char* const kMotionModel = R"(
def place(ax, ay, px, py, sx, sy, rot, op, num, den, mode):
    up, low = ins[0], ins[1]
    h, w = up.shape[:2]
    aspect = num / den
    th = np.radians(rot); c, s = np.cos(th), np.sin(th)
    dy, dx = np.mgrid[0:h, 0:w].astype(np.float64)
    u = (dx + 0.5 - px * w) * aspect; v = dy + 0.5 - py * h
    ru = c * u + s * v; rv = -s * u + c * v
    X = ax * w + ru / sx / aspect - 0.5; Y = ay * h + rv / sy - 0.5
    x0 = np.floor(X).astype(int); y0 = np.floor(Y).astype(int); tx = X - x0; ty = Y - y0
    acc = np.zeros((h, w, 4))
    for j, wy in ((0, 1 - ty), (1, ty)):
        for i, wx in ((0, 1 - tx), (1, tx)):
            yy, xx = y0 + j, x0 + i
            ok = (yy >= 0) & (yy < h) & (xx >= 0) & (xx < w)
            p = up[np.clip(yy, 0, h - 1), np.clip(xx, 0, w - 1)]
            wt = np.where(ok, wx * wy, 0.0)[:, :, None]
            a = p[:, :, 3:4] * wt
            acc[:, :, :3] += p[:, :, :3] * a; acc[:, :, 3:4] += a
    alpha = np.clip(acc[:, :, 3:4], 0, 255) / 255.0
    colour = np.where(acc[:, :, 3:4] > 0, np.clip(acc[:, :, :3] / np.maximum(acc[:, :, 3:4], 1e-300) / 255.0, 0, 1), 0)
    alpha = alpha * op
    b = low[:, :, :3] / 255.0
    top = {18: colour, 2: np.minimum(colour, b), 3: np.maximum(colour, b), 4: np.abs(colour - b),
           5: colour * b, 6: 1 - (1 - colour) * (1 - b)}[mode]
    below = low[:, :, 3:4] / 255.0
    outa = alpha + below * (1 - alpha)
    mixed = np.where(outa > 0, (top * alpha + b * below * (1 - alpha)) / np.maximum(outa, 1e-300), 0)
    out = low.copy()
    drawn = (alpha[:, :, 0] > 0)
    out[:, :, :3] = np.where(drawn[:, :, None], np.floor(np.clip(mixed, 0, 1) * 255 + 0.5), low[:, :, :3])
    out[:, :, 3] = np.where(drawn, np.floor(outa[:, :, 0] * 255 + 0.5), low[:, :, 3])
    return out
expected = place(FIRST)
expected[1::2] = place(SECOND)[1::2]
)";

// The sequence has the same size as the frame, because the models measure positions as fractions
// of the picture's own width and height. Reduced quality goes with the bilinear kMotionModel; the
// linear light test replaces it after the call.
RenderParams MotionRequest(PixelFormat format) {
  RenderParams p = Request();
  p.width = p.sequenceWidth = kWidth;
  p.height = p.sequenceHeight = kHeight;
  p.pixelFormat = format;
  p.quality = kRenderQuality_Reduced;
  return p;
}

// Draws a random upper picture over a random lower one with a placement for each field, and holds
// the result against kMotionModel. The model computes both placements for the whole frame, then
// takes the odd lines from the second.
TEST(NumpyModel, MotionOntoALowerFrame) {
  // Anchor and position are fractions of the frame size, scale is a factor and rotation is in
  // degrees. Mode 18 is the plain overlay, weighted by opacity; with the other modes blendOpacity
  // is the weight, so the darken case is mixed at 0.8 although its opacity is 1.
  struct Placement {
    float ax, ay, px, py, sx, sy;
    double rotation;
    float opacity;
    std::uint32_t blendMode;
    float blendOpacity;
  };
  // num and den form the pixel aspect ratio. An offset of -1, -1 stands for no display offset and
  // leaves the position alone.
  struct Case {
    const char* name;
    PixelFormat format;
    Placement first, second;
    std::int32_t num, den;
    std::int32_t offsetX, offsetY;
  } const cases[] = {
      {"turned 10 degrees, scaled, off centre",
       kPixelFormat_BGRA_4444_8u,
       {0.3f, 0.6f, 0.55f, 0.45f, 0.8f, 1.1f, 10, 0.75f, 18, 1},
       {0.3f, 0.6f, 0.55f, 0.45f, 0.8f, 1.1f, 10, 0.75f, 18, 1},
       1,
       1,
       -1,
       -1},
      {"VUYA, enlarged, turned back",
       kPixelFormat_VUYA_4444_8u_709,
       {0.5f, 0.5f, 0.5f, 0.5f, 1.7f, 1.3f, -33, 1.0f, 18, 1},
       {0.5f, 0.5f, 0.5f, 0.5f, 1.7f, 1.3f, -33, 1.0f, 18, 1},
       1,
       1,
       -1,
       -1},
      {"wide pixels",
       kPixelFormat_BGRA_4444_8u,
       {0.5f, 0.5f, 0.4f, 0.5f, 0.9f, 0.9f, 45, 0.5f, 18, 1},
       {0.5f, 0.5f, 0.4f, 0.5f, 0.9f, 0.9f, 45, 0.5f, 18, 1},
       4,
       3,
       -1,
       -1},
      {"a display offset moves the picture",
       kPixelFormat_BGRA_4444_8u,
       {0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0, 1, 18, 1},
       {0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0, 1, 18, 1},
       1,
       1,
       3,
       2},
      {"two fields placed apart",
       kPixelFormat_BGRA_4444_8u,
       {0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 10, 0.9f, 18, 1},
       {0.5f, 0.5f, 0.52f, 0.5f, 1, 1, -10, 0.6f, 18, 1},
       1,
       1,
       -1,
       -1},
      {"darken",
       kPixelFormat_BGRA_4444_8u,
       {0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 5, 1, 2, 0.8f},
       {0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 5, 1, 2, 0.8f},
       1,
       1,
       -1,
       -1},
      {"lighten",
       kPixelFormat_BGRA_4444_8u,
       {0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 5, 1, 3, 0.7f},
       {0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 5, 1, 3, 0.7f},
       1,
       1,
       -1,
       -1},
      {"difference",
       kPixelFormat_BGRA_4444_8u,
       {0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 5, 1, 4, 1},
       {0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 5, 1, 4, 1},
       1,
       1,
       -1,
       -1},
      {"multiply",
       kPixelFormat_BGRA_4444_8u,
       {0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 5, 1, 5, 0.6f},
       {0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 5, 1, 5, 0.6f},
       1,
       1,
       -1,
       -1},
      {"screen",
       kPixelFormat_BGRA_4444_8u,
       {0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 5, 1, 6, 0.9f},
       {0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, 5, 1, 6, 0.9f},
       1,
       1,
       -1,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderParams p = MotionRequest(c.format);
    // The model stretches horizontal distances by num / den before turning and undoes it
    // afterwards. At 4:3, three pixels across count as much as four lines down, so a turn keeps
    // shapes true on screen.
    p.pixelAspectRatio = {c.num, c.den};
    p.fieldType = 1;  // upper field first: the first placement draws the even lines
    YW::VideoFrameRef upper = RandomFrame(c.format, 31);
    upper->SetPixelAspectRatio(p.pixelAspectRatio);
    upper->SetDisplayOffset(c.offsetX, c.offsetY);
    YW::VideoFrameRef lower = RandomFrame(c.format, 32);
    lower->SetPixelAspectRatio(p.pixelAspectRatio);
    const std::string before = Packed(lower);
    auto transform = [](const Placement& placement) {
      QV::MotionTransform t;
      t.anchorX = placement.ax;
      t.anchorY = placement.ay;
      t.positionX = placement.px;
      t.positionY = placement.py;
      t.scaleX = placement.sx;
      t.scaleY = placement.sy;
      t.rotation = placement.rotation;
      t.opacity = placement.opacity;
      t.blendMode = placement.blendMode;
      t.blendOpacity = placement.blendOpacity;
      return t;
    };
    YW::VideoFrameRef result =
        QV::RenderFrameOntoLower(upper, transform(c.first), transform(c.second), lower, p);
    ASSERT_TRUE(result);
    // The model's arguments: the display offset moves the position, the
    // blend opacity stands for the opacity where a blend mode is chosen.
    auto arguments = [&](const Placement& placement) {
      // These start as the plain position and are changed only when the case has a display offset.
      double px = placement.px, py = placement.py;
      if (!(c.offsetX == -1 && c.offsetY == -1)) {
        // For the offset 3, 2 the x position grows by 3 / 37, about 0.081, and the y position
        // falls by 2 / 11, about 0.182: three pixels to the right and two lines up. Output pixel
        // 10 then reads source pixel 18.5 + (10.5 - 21.5) - 0.5 = 7.
        px = static_cast<float>(px + ((kWidth * 0.5 + c.offsetX) / kWidth - 0.5));
        py = static_cast<float>(py - ((kHeight * 0.5 + c.offsetY) / kHeight - 0.5));
      }
      const double opacity = placement.blendMode == 18 ? placement.opacity : placement.blendOpacity;
      char text[320];
      // The order must follow the parameters of place() in the model. Nine significant digits
      // bring a float back exactly and seventeen a double, so numpy works with the same numbers as
      // the renderer. The eleven values fit well within the buffer.
      std::snprintf(text, sizeof text, "%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.17g, %.9g, %d, %d, %u",
                    placement.ax, placement.ay, px, py, placement.sx, placement.sy, placement.rotation,
                    opacity, c.num, c.den, static_cast<unsigned>(placement.blendMode));
      return std::string(text);
    };
    std::string model = kMotionModel;
    // 5 and 6 are the lengths of the two placeholder words. If a word were missing from the model,
    // find would return npos and replace would throw, so a renamed placeholder shows up at once.
    model.replace(model.find("FIRST"), 5, arguments(c.first));
    model.replace(model.find("SECOND"), 6, arguments(c.second));
    // The model reads the lower frame as it was before drawing.
    YW::VideoFrameRef untouched = MakeFrame(c.format, kWidth, kHeight);
    for (std::int32_t y = 0; y < kHeight; ++y)
      std::copy(before.begin() + y * kWidth * 4, before.begin() + (y + 1) * kWidth * 4, Row(untouched, y));
    // The upper picture has to come first, since place() reads ins[0] as the upper and ins[1] as
    // the lower.
    EXPECT_LE(LargestDifference(model, {upper, untouched}, result), 1);
  }
}

}  // namespace

namespace {

// `frame` (of the 8-bit formats' size) in `format`, through the renderer's
// own conversion.
YW::VideoFrameRef Converted(const YW::VideoFrameRef& frame, PixelFormat format) {
  YW::VideoFrameRef out = MakeFrame(format, frame->GetWidth(), frame->GetHeight());
  out->SetPixelAspectRatio(frame->GetPixelAspectRatio());
  // A result of 0 means success. A failed conversion is recorded here and the frame is still
  // returned, so a picture comparison after it may fail as well.
  EXPECT_EQ(PQ::VideoFrameManipulators::CopyFrame(*frame, *out, kRenderQuality_Full), 0);
  return out;
}

// Blend mode and blend opacity keep the defaults of MotionTransform, while ModelArguments writes
// mode 18 for them. If that default changed, the renderer and the models would be computing
// different things.
QV::MotionTransform Placed(float ax, float ay, float px, float py, float sx, float sy, double degrees,
                           float opacity) {
  QV::MotionTransform t;
  t.anchorX = ax;
  t.anchorY = ay;
  t.positionX = px;
  t.positionY = py;
  t.scaleX = sx;
  t.scaleY = sy;
  t.rotation = degrees;
  t.opacity = opacity;
  return t;
}

// Always writes an aspect of 1:1 and mode 18, and makes no correction for a display offset. It
// therefore suits square pixels and plain overlays, and the tests using it set the upper picture's
// offset to -1, -1.
std::string ModelArguments(const QV::MotionTransform& t) {
  char text[320];
  std::snprintf(text, sizeof text, "%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.17g, %.9g, 1, 1, 18", t.anchorX,
                t.anchorY, t.positionX, t.positionY, t.scaleX, t.scaleY, t.rotation, t.opacity);
  return text;
}

// numpy's reading of quality 5: both pictures in linear light (the sRGB
// curve), the source sampled with premultiplied alpha through the cubic
// convolution kernel (a = -0.5), laid straight over the lower picture in
// linear light, coded back and rounded. A lower pixel without alpha keeps
// no colour (linear frames are premultiplied).
const char* const kLinearMotionModel = R"(
def dec(c):
    c = c / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
def enc(l):
    return np.where(l <= 0.0031308, l * 12.92, 1.055 * np.abs(l) ** (1 / 2.4) - 0.055)
def cubic(t):
    t = np.abs(t)
    return np.where(t < 1, (1.5 * t - 2.5) * t * t + 1, np.where(t < 2, ((-0.5 * t + 2.5) * t - 4) * t + 2, 0.0))
def place(ax, ay, px, py, sx, sy, rot, op, num, den, mode):
    up, low = ins[0], ins[1]
    h, w = up.shape[:2]
    th = np.radians(rot); c, s = np.cos(th), np.sin(th)
    dy, dx = np.mgrid[0:h, 0:w].astype(np.float64)
    u = dx + 0.5 - px * w; v = dy + 0.5 - py * h
    ru = c * u + s * v; rv = -s * u + c * v
    X = ax * w + ru / sx - 0.5; Y = ay * h + rv / sy - 0.5
    x0 = np.floor(X).astype(int); y0 = np.floor(Y).astype(int); tx = X - x0; ty = Y - y0
    lin = dec(up[:, :, :3]); ua = up[:, :, 3:4] / 255.0
    acc = np.zeros((h, w, 4))
    for j in range(-1, 3):
        for i in range(-1, 3):
            yy, xx = y0 + j, x0 + i
            ok = (yy >= 0) & (yy < h) & (xx >= 0) & (xx < w)
            wt = np.where(ok, cubic(tx - i) * cubic(ty - j), 0.0)[:, :, None]
            cy, cx = np.clip(yy, 0, h - 1), np.clip(xx, 0, w - 1)
            a = ua[cy, cx] * wt
            acc[:, :, :3] += lin[cy, cx] * a; acc[:, :, 3:4] += a
    alpha = np.clip(acc[:, :, 3:4], 0, 1)
    colour = np.where(acc[:, :, 3:4] > 0, np.clip(acc[:, :, :3] / np.where(acc[:, :, 3:4] > 0, acc[:, :, 3:4], 1), 0, 1), 0)
    alpha = alpha * op
    b = dec(low[:, :, :3]); below = low[:, :, 3:4] / 255.0
    outa = np.where(alpha >= 1 - 1e-9, 1.0, alpha + below * (1 - alpha))
    mixed = np.where(alpha >= 1 - 1e-9, colour, (colour * alpha + b * below * (1 - alpha)) / np.maximum(outa, 1e-300))
    out = low.copy()
    out[:, :, :3] = np.where(low[:, :, 3:4] > 0, low[:, :, :3], 0)
    drawn = alpha[:, :, 0] > 0
    out[:, :, :3] = np.where(drawn[:, :, None], np.floor(np.clip(enc(mixed), 0, 1) * 255 + 0.5), out[:, :, :3])
    out[:, :, 3] = np.where(drawn, np.floor(outa[:, :, 0] * 255 + 0.5), low[:, :, 3])
    return out
expected = place(FIRST)
expected[1::2] = place(SECOND)[1::2]
)";

// Serves both models, because each contains the two placeholders and a place() with the same
// eleven parameters. The linear light model takes the aspect and the mode but does not use them.
std::string Model(const char* model, const QV::MotionTransform& first, const QV::MotionTransform& second) {
  std::string text = model;
  text.replace(text.find("FIRST"), 5, ModelArguments(first));
  text.replace(text.find("SECOND"), 6, ModelArguments(second));
  return text;
}

}  // namespace

// The same motion in 16-bit and float pictures: drawn in the deep format and
// read back as 8-bit levels, within one level of the 8-bit model.
TEST(NumpyModel, MotionInDeepFormats) {
  // eightBit is the format the model works in and the result is read back in; deep is the one the
  // renderer draws in. Each pair keeps the same channel order, and the colour matrix too, so that
  // the levels can be compared directly.
  struct Case {
    const char* name;
    PixelFormat eightBit, deep;
  } const cases[] = {
      {"BGRA 16u", kPixelFormat_BGRA_4444_8u, kPixelFormat_BGRA_4444_16u},
      {"BGRA 32f", kPixelFormat_BGRA_4444_8u, kPixelFormat_BGRA_4444_32f},
      {"VUYA 16u", kPixelFormat_VUYA_4444_8u, kPixelFormat_VUYA_4444_16u},
      {"VUYA 32f 709", kPixelFormat_VUYA_4444_8u_709, kPixelFormat_VUYA_4444_32f_709},
  };
  const QV::MotionTransform first = Placed(0.3f, 0.6f, 0.55f, 0.45f, 0.8f, 1.1f, 10, 0.75f);
  // Differs from the first placement in position, turn and opacity, so a renderer that used one
  // placement for both fields would miss on the odd lines. The position alone is 0.02 * 37 = 0.74
  // pixels apart.
  const QV::MotionTransform second = Placed(0.3f, 0.6f, 0.57f, 0.45f, 0.8f, 1.1f, -14, 0.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderParams p = MotionRequest(c.deep);
    p.fieldType = 1;
    const YW::VideoFrameRef upper = RandomFrame(c.eightBit, 41), lower = RandomFrame(c.eightBit, 42);
    upper->SetDisplayOffset(-1, -1);
    // The renderer gets these converted copies, so the 8-bit originals stay as they were and can
    // go to the model without a saved copy of the lower picture.
    YW::VideoFrameRef deepUpper = Converted(upper, c.deep), deepLower = Converted(lower, c.deep);
    // Set again because Converted does not set the offset, and the model assumes there is none.
    deepUpper->SetDisplayOffset(-1, -1);
    YW::VideoFrameRef result = QV::RenderFrameOntoLower(deepUpper, first, second, deepLower, p);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetPixelFormat(), c.deep);
    // The deep result is brought back to 8 bits first, since the script reads four bytes a pixel.
    // The allowed level covers the rounding on the way there and back.
    EXPECT_LE(
        LargestDifference(Model(kMotionModel, first, second), {upper, lower}, Converted(result, c.eightBit)),
        1);
  }
}

// Quality 5 composites in linear light: in one pass onto a writable lower
// frame (which, converted, is the destination and comes back linear), and in
// two field passes onto a read-only one (a new frame of the requested format
// holds the result).
TEST(NumpyModel, MotionAtQualityFiveInLinearLight) {
  const QV::MotionTransform first = Placed(0.45f, 0.5f, 0.5f, 0.52f, 0.9f, 1.2f, 21, 0.8f);
  for (const bool readOnly : {false, true}) {
    // The writable case uses the same placement twice, which makes a single pass possible; here
    // the position, the turn and the opacity differ, so each field needs its own.
    const QV::MotionTransform second =
        readOnly ? Placed(0.45f, 0.5f, 0.5f, 0.5f, 0.9f, 1.2f, 15, 1.0f) : first;
    SCOPED_TRACE(readOnly ? "read-only lower" : "writable lower");
    RenderParams p = MotionRequest(kPixelFormat_BGRA_4444_8u);
    p.quality = kRenderQuality_FullLinear;
    p.fieldType = 1;
    const YW::VideoFrameRef upper = RandomFrame(kPixelFormat_BGRA_4444_8u, 51);
    upper->SetDisplayOffset(-1, -1);
    YW::VideoFrameRef lower = RandomFrame(kPixelFormat_BGRA_4444_8u, 52);
    lower->SetFieldType(static_cast<FieldType>(p.fieldType));
    const std::string before = Packed(lower);
    if (readOnly) lower->SetReadOnly(true);
    YW::VideoFrameRef result = QV::RenderFrameOntoLower(upper, first, second, lower, p);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetPixelFormat(),
              readOnly ? kPixelFormat_BGRA_4444_8u : kPixelFormat_BGRP_4444_32f_Linear);
    // The lower picture's own pixels must be unchanged in both cases, as the result is held in
    // another frame. That also lets the model below read lower directly.
    EXPECT_EQ(Packed(lower), before);
    // In the read-only case the result is already 8-bit BGRA. Otherwise it is a linear float
    // picture, which has to be coded back before its bytes can be compared.
    const YW::VideoFrameRef eightBit = readOnly ? result : Converted(result, kPixelFormat_BGRA_4444_8u);
    EXPECT_LE(LargestDifference(Model(kLinearMotionModel, first, second), {upper, lower}, eightBit), 1);
  }
}

// An opaque picture at full opacity takes the fixed-point path inside the
// source and the doubles at its edges: the model holds for both.
TEST(NumpyModel, OpaqueMotionAtFullOpacity) {
  for (const PixelFormat format : {kPixelFormat_BGRA_4444_8u, kPixelFormat_VUYA_4444_8u}) {
    RenderParams p = MotionRequest(format);
    YW::VideoFrameRef upper = RandomFrame(format, 61);
    // Alpha is the fourth byte of a pixel, so pixel 5 has it at byte 23. Every pixel needs 255
    // here, because RandomFrame fills alpha with random values too.
    for (std::int32_t y = 0; y < kHeight; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x) Row(upper, y)[x * 4 + 3] = 255;
    upper->SetDisplayOffset(-1, -1);
    const YW::VideoFrameRef lower = RandomFrame(format, 62);
    const std::string before = Packed(lower);
    // The model needs the lower picture as it was before the call, which may draw into the frame
    // it is given; the copy is therefore made from bytes packed beforehand.
    YW::VideoFrameRef untouched = MakeFrame(format, kWidth, kHeight);
    for (std::int32_t y = 0; y < kHeight; ++y)
      std::copy(before.begin() + y * kWidth * 4, before.begin() + (y + 1) * kWidth * 4, Row(untouched, y));
    // Both fields share this placement, so the model's odd and even lines come from the same
    // calculation. The turn and the unequal scales put the source's edges at a slant across the
    // frame.
    const QV::MotionTransform t = Placed(0.4f, 0.55f, 0.5f, 0.5f, 1.3f, 0.9f, 17, 1.0f);
    YW::VideoFrameRef result = QV::RenderFrameOntoLower(upper, t, t, lower, p);
    ASSERT_TRUE(result);
    EXPECT_LE(LargestDifference(Model(kMotionModel, t, t), {upper, untouched}, result), 1);
  }
}

// Over black in 16-bit and float frames, read back as 8-bit levels: the
// 8-bit model within one level.
TEST(NumpyModel, CompositeOverBlackInDeepFormats) {
  struct Case {
    PixelFormat eightBit, deep;
    const char* black;
  } const cases[] = {
      {kPixelFormat_BGRA_4444_8u, kPixelFormat_BGRA_4444_16u, "[0, 0, 0]"},
      {kPixelFormat_BGRA_4444_8u, kPixelFormat_BGRA_4444_32f, "[0, 0, 0]"},
      {kPixelFormat_VUYA_4444_8u, kPixelFormat_VUYA_4444_16u, "[128, 128, 16]"},
      {kPixelFormat_VUYA_4444_8u_709, kPixelFormat_VUYA_4444_32f_709, "[128, 128, 16]"},
  };
  for (const Case& c : cases) {
    // The trace uses the format's name because two of the cases have the same black and could not
    // be told apart by it.
    SCOPED_TRACE(yulmediatypes::FindPixelFormatInfo(c.deep)->name);
    const YW::VideoFrameRef frame = RandomFrame(c.eightBit, 12);
    YW::VideoFrameRef deep = Converted(frame, c.deep);
    // The model multiplies colour by alpha, so the frame must be marked as holding straight
    // colour. A BGRA level of 200 with alpha 51 should come out as 40; taken as already
    // multiplied, it would stay at 200.
    deep->SetAlphaChannel(kAlphaChannel_Straight);
    YW::VideoFrameRef result = QV::CompositeOverBlack(deep, kRenderQuality_High);
    ASSERT_TRUE(result);
    // The formula also works for levels below black: a chroma of 28 with alpha 102 gives 128 + (28
    // - 128) * 0.4 = 88. It is applied to the 8-bit original, not to the deep copy.
    const std::string model = std::string("black = np.array(") + c.black +
                              ", np.float64)\n"
                              "a = ins[0][:, :, 3:4] / 255.0\n"
                              "expected = ins[0].copy()\n"
                              "expected[:, :, :3] = black + (ins[0][:, :, :3] - black) * a\n"
                              "expected[:, :, 3] = 255\n"
                              "expected = np.floor(expected + 0.5)";
    EXPECT_LE(LargestDifference(model, {frame}, Converted(result, c.eightBit)), 1);
  }
}
