// Frame helpers judged by numpy models of what they do, on random pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/MotionCompositing.h"
#include "framesmith/tests/TestFrames.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Request;
using framesmith_test::Row;
using QV::RenderParams;
using namespace yulmediatypes;

constexpr std::int32_t kWidth = 37, kHeight = 11;

YW::VideoFrameRef RandomFrame(PixelFormat format, std::uint32_t seed) {
  YW::VideoFrameRef frame = MakeFrame(format, kWidth, kHeight);
  std::mt19937 random(seed);
  for (std::int32_t y = 0; y < kHeight; ++y)
    for (std::int32_t x = 0; x < kWidth * 4; ++x) Row(frame, y)[x] = static_cast<std::uint8_t>(random());
  return frame;
}

std::string Bytes(const YW::VideoFrameRef& frame) {
  std::string bytes;
  for (std::int32_t y = 0; y < frame->GetHeight(); ++y)
    bytes.append(reinterpret_cast<const char*>(Row(frame, y)),
                 static_cast<std::size_t>(frame->GetWidth()) * 4);
  return bytes;
}

// Runs `model` on the files named by `inputs` and returns the greatest
// difference from `ours` that it prints.
int LargestDifference(const std::string& model, const std::vector<YW::VideoFrameRef>& inputs,
                      const YW::VideoFrameRef& ours) {
  std::string arguments;
  int index = 0;
  for (const YW::VideoFrameRef& frame : inputs) {
    const std::string path = kelvra::testkit::TempPath("in" + std::to_string(index++) + ".raw");
    kelvra::testkit::WriteFile(path, Bytes(frame));
    arguments += " " + kelvra::testkit::Quote(path);
  }
  const std::string oursPath = kelvra::testkit::TempPath("ours.raw");
  kelvra::testkit::WriteFile(oursPath, Bytes(ours));
  const std::string script = kelvra::testkit::TempPath("model.py");
  kelvra::testkit::WriteFile(script, std::string("import sys, numpy as np\n"
                                                 "def load(p): return np.fromfile(p, np.uint8).reshape(") +
                                         std::to_string(kHeight) + ", " + std::to_string(kWidth) +
                                         ", 4).astype(np.float64)\n"
                                         "ins = [load(p) for p in sys.argv[2:]]\n"
                                         "ours = load(sys.argv[1])\n" +
                                         model + "\nprint(int(np.abs(expected - ours).max()))\n");
  int status = 0;
  const std::string out = kelvra::testkit::RunTool("/usr/bin/python3 " + kelvra::testkit::Quote(script) +
                                                       " " + kelvra::testkit::Quote(oursPath) + arguments,
                                                   &status);
  EXPECT_EQ(status, 0) << out;
  return status == 0 ? std::stoi(out) : 999;
}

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
    const std::string model = std::string("black = np.array(") + c.black +
                              ", np.float64)\n"
                              "a = ins[0][:, :, 3:4] / 255.0\n"
                              "expected = ins[0].copy()\n"
                              "expected[:, :, :3] = black + (ins[0][:, :, :3] - black) * a\n"
                              "expected[:, :, 3] = 255\n"
                              "expected = np.floor(expected + 0.5)";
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
    EXPECT_EQ(LargestDifference("expected = ins[1].copy()\nexpected[1::2] = ins[0][1::2]", {a, b}, woven), 0);
  }
}

// numpy's reading of the motion: each output pixel centre taken back
// through the placement (square units with the pixel aspect, turned back,
// unscaled) to a source point, the source sampled bilinearly with
// premultiplied alpha, and laid with straight alpha over the lower frame.
const char* const kMotionModel = R"(
ax, ay, px, py, sx, sy, rot, op, num, den = PARAMS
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
colour = np.where(acc[:, :, 3:4] > 0, np.clip(acc[:, :, :3] / np.maximum(acc[:, :, 3:4], 1e-300), 0, 255), 0) / 255.0
alpha = alpha * op
below = low[:, :, 3:4] / 255.0
outa = alpha + below * (1 - alpha)
mixed = np.where(outa > 0, (colour * alpha + low[:, :, :3] / 255.0 * below * (1 - alpha)) / np.maximum(outa, 1e-300), 0)
expected = low.copy()
drawn = (alpha[:, :, 0] > 0)
expected[:, :, :3] = np.where(drawn[:, :, None], np.floor(np.clip(mixed, 0, 1) * 255 + 0.5), low[:, :, :3])
expected[:, :, 3] = np.where(drawn, np.floor(outa[:, :, 0] * 255 + 0.5), low[:, :, 3])
)";

RenderParams MotionRequest(PixelFormat format) {
  RenderParams p = Request();
  p.width = p.sequenceWidth = kWidth;
  p.height = p.sequenceHeight = kHeight;
  p.pixelFormat = format;
  p.quality = kRenderQuality_Reduced;
  return p;
}

TEST(NumpyModel, MotionOntoALowerFrame) {
  struct Case {
    const char* name;
    PixelFormat format;
    float ax, ay, px, py, sx, sy;
    double rotation;
    float opacity;
    std::int32_t num, den;
  } const cases[] = {
      {"turned 10 degrees, scaled, off centre", kPixelFormat_BGRA_4444_8u, 0.3f, 0.6f, 0.55f, 0.45f, 0.8f,
       1.1f, 10, 0.75f, 1, 1},
      {"VUYA, enlarged, turned back", kPixelFormat_VUYA_4444_8u_709, 0.5f, 0.5f, 0.5f, 0.5f, 1.7f, 1.3f, -33,
       1.0f, 1, 1},
      {"wide pixels", kPixelFormat_BGRA_4444_8u, 0.5f, 0.5f, 0.4f, 0.5f, 0.9f, 0.9f, 45, 0.5f, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderParams p = MotionRequest(c.format);
    p.pixelAspectRatio = {c.num, c.den};
    YW::VideoFrameRef upper = RandomFrame(c.format, 31);
    upper->SetPixelAspectRatio(p.pixelAspectRatio);
    YW::VideoFrameRef lower = RandomFrame(c.format, 32);
    lower->SetPixelAspectRatio(p.pixelAspectRatio);
    const YW::VideoFrameRef given = lower;
    const std::string before = Bytes(lower);
    QV::MotionTransform t;
    t.anchorX = c.ax;
    t.anchorY = c.ay;
    t.positionX = c.px;
    t.positionY = c.py;
    t.scaleX = c.sx;
    t.scaleY = c.sy;
    t.rotation = c.rotation;
    t.opacity = c.opacity;
    upper->SetDisplayOffset(-1, -1);
    YW::VideoFrameRef result = QV::RenderFrameOntoLower(upper, t, t, lower, p);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.Get(), given.Get());  // a writable lower frame is drawn into
    char params[256];
    std::snprintf(params, sizeof params, "%.9g, %.9g, %.9g, %.9g, %.9g, %.9g, %.17g, %.9g, %d, %d", c.ax,
                  c.ay, c.px, c.py, c.sx, c.sy, c.rotation, c.opacity, c.num, c.den);
    std::string model = kMotionModel;
    model.replace(model.find("PARAMS"), 6, params);
    // The model reads the lower frame as it was before drawing.
    YW::VideoFrameRef untouched = MakeFrame(c.format, kWidth, kHeight);
    for (std::int32_t y = 0; y < kHeight; ++y)
      std::copy(before.begin() + y * kWidth * 4, before.begin() + (y + 1) * kWidth * 4, Row(untouched, y));
    EXPECT_LE(LargestDifference(model, {upper, untouched}, result), 1);
  }
}

}  // namespace
