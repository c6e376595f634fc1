// Frame helpers judged by numpy models of what they do, on random pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "framesmith/Inc/CutlistRenderer.h"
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

}  // namespace
