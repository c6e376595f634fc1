// Still grabs through the crossbar: refused requests, and the live synthetic
// camera's bars saved as BMP, JPEG and PNG, judged by pngcheck, ImageMagick
// and numpy against the camera's own bar table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "com/Result.h"
#include "mezzanine/controls/VideoBitmapControl.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/testkit/CrossbarTestSupport.h"
#include "mezzanine/ui/UITexture.h"
#include "mezzanine/windows/VideoTextureProvider.h"
#include "mezzanine/windows/VideoWindow.h"
#include "picture/PixelFormat.h"

namespace {

using crossbartest::CameraFolder;
using crossbartest::CrossbarFixture;
using kelvra::mezzanine::Crossbar;

class CrossbarGrab : public CrossbarFixture {};

constexpr std::int32_t kInvalidArg = static_cast<std::int32_t>(0x80070057);
constexpr std::int32_t kFail = com::E_FAIL;

// Judges a picture of the still source's colour bars against the model of
// the chart (colour_bars.py, whose arguments `args` are): its size and the
// largest difference in levels inside the bars and anywhere.
bool JudgeBars(const std::string& args, int* width, int* height, int* inside, int* anywhere) {
  const char* root = std::getenv("KELVRA_SOURCE_DIR");
  const std::string model =
      std::string(root ? root : ".") + "/kelvra/mezzanine/crossbar/tests/colour_bars.py";
  const std::string verdict = kelvra::testkit::RunTool("/usr/bin/python3 " + model + " " + args);
  const bool read = std::sscanf(verdict.c_str(), "%d %d %d %d", width, height, inside, anywhere) == 4;
  EXPECT_TRUE(read) << verdict;
  return read;
}

TEST_F(CrossbarGrab, RequestsWithoutASourceOrWithAnOverlongPathAreRefusedAndWriteNothing) {
  CameraFolder cameras;
  cameras.WriteSettings("");
  Crossbar* crossbar = Start();
  const std::string folder = kelvra::testkit::TempPath("refused");
  std::filesystem::create_directories(folder);
  const std::u16string base = std::u16string(folder.begin(), folder.end()) + u"/";
  const struct {
    const char* what;
    std::u16string path;
    std::int32_t input;
    std::int32_t result;
  } cases[] = {
      {"no active source", base + u"none.png", Crossbar::kInputNone, kFail},
      {"the live input without a camera", base + u"live.png", Crossbar::kInputDevice, kFail},
      {"an empty path", u"", Crossbar::kInputDevice, kInvalidArg},
      {"1024 units, never cut to 1023", base + std::u16string(1024 - base.size(), u'a'),
       Crossbar::kInputDevice, kInvalidArg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    crossbar->SelectInput(c.input);
    bool told = false;
    EXPECT_EQ(crossbar->GrabFrame(c.path, 2, [&](Crossbar::GrabOutcome) { told = true; }), c.result);
    RunUntil([] { return false; }, 20);
    EXPECT_FALSE(told) << "a refused grab reports nothing later";
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(CrossbarGrab, TheLiveCamerasBarsAreSavedAsBmpJpegAndPng) {
  if (!kelvra::testkit::HaveTool("/usr/bin/python3") || !kelvra::testkit::HaveTool("pngcheck") ||
      !kelvra::testkit::HaveTool("identify"))
    GTEST_SKIP() << "python3, pngcheck or ImageMagick missing";
  CameraFolder cameras;
  cameras.Install("SyntheticSource");
  cameras.WriteSettings("");
  Crossbar* crossbar = Start();
  crossbar->AddDeviceKind(1);
  crossbar->SelectInput(Crossbar::kInputDevice);
  ASSERT_EQ(crossbar->LoadDevicePlugins(), 0);
  crossbar->SelectLastEnabledDevice();
  ASSERT_TRUE(RunUntil([&] { return crossbar->GetMainWindow()->HasFrame(); }));

  const std::string folder = kelvra::testkit::TempPath("grabs");
  std::filesystem::create_directories(folder);
  const char* names[] = {"bars.bmp", "bars.jpg", "bars.png"};
  std::vector<Crossbar::GrabOutcome> outcomes;
  for (std::int32_t format = 0; format < 3; ++format) {
    const std::string path = folder + "/" + names[format];
    ASSERT_EQ(crossbar->GrabFrame(std::u16string(path.begin(), path.end()), format,
                                  [&](Crossbar::GrabOutcome outcome) { outcomes.push_back(outcome); }),
              0);
    ASSERT_TRUE(RunUntil([&] { return outcomes.size() == static_cast<std::size_t>(format) + 1; }))
        << "no outcome for " << names[format];
    EXPECT_EQ(outcomes.back(), Crossbar::GrabOutcome::kWritten);
  }
  EXPECT_TRUE(kelvra::testkit::RunCommand("pngcheck -q " + folder + "/bars.png"));
  // The camera's 4:3 PAL picture, 720 by 576 pixels, is stored as it is
  // shown: 768 by 576 square pixels.
  for (const char* name : names)
    EXPECT_EQ(kelvra::testkit::RunTool("identify -format '%wx%h' " + folder + "/" + name), "768x576") << name;

  // Each of the eight bars (the camera's Rec. 601 table) in the middle row,
  // against its RGB; the BMP equals the PNG and the JPEG's luma stays within
  // 35 dB of the PNG's (its chroma is resampled by the decoder at the bars'
  // hard edges, which is no loss of ours).
  const std::string script = R"(
import sys, numpy as np
from PIL import Image
d = sys.argv[1]
png = np.asarray(Image.open(d + '/bars.png').convert('RGB')).astype(float)
bmp = np.asarray(Image.open(d + '/bars.bmp').convert('RGB')).astype(float)
jpgY = np.asarray(Image.open(d + '/bars.jpg').convert('YCbCr')).astype(float)[:, :, 0]
pngY = np.asarray(Image.open(d + '/bars.png').convert('YCbCr')).astype(float)[:, :, 0]
ycc = [(180,128,128),(162,44,142),(131,156,44),(112,72,58),(84,184,198),(65,100,212),(35,212,114),(16,128,128)]
worst = 0
for i, (y, cb, cr) in enumerate(ycc):
    r = 1.164*(y-16) + 1.596*(cr-128)
    g = 1.164*(y-16) - 0.392*(cb-128) - 0.813*(cr-128)
    b = 1.164*(y-16) + 2.017*(cb-128)
    want = np.clip([r, g, b], 0, 255)
    x = int((i + 0.5) * 768 / 8)
    worst = max(worst, np.abs(png[288, x] - want).max())
mse = ((jpgY - pngY) ** 2).mean()
psnr = 99 if mse == 0 else 10 * np.log10(255 ** 2 / mse)
print('%d %d %.1f' % (worst, np.abs(bmp - png).max(), psnr))
)";
  kelvra::testkit::WriteFile(folder + "/judge.py", script);
  const std::string verdict = kelvra::testkit::RunTool("/usr/bin/python3 " + folder + "/judge.py " + folder);
  int worst = 999, bmpDiff = 999;
  float psnr = 0;
  ASSERT_EQ(std::sscanf(verdict.c_str(), "%d %d %f", &worst, &bmpDiff, &psnr), 3) << verdict;
  EXPECT_LE(worst, 4) << "a bar differs from the camera's table";
  EXPECT_EQ(bmpDiff, 0);
  EXPECT_GE(psnr, 35.0f);
  std::printf("JPEG luma PSNR against the PNG: %.1f dB\n", psnr);
}

// The still source's colour bars (pattern 2, the 75 % set) as the crossbar
// delivers them, grabbed and judged by numpy against a model of the chart:
// three bands, seven bars on whole 4:2:2 words, the bottom band's six parts
// with their thirds, converted with the Rec. 601 studio-range matrix.
TEST_F(CrossbarGrab, TheStillSourcesColourBarsMatchAModelOfTheChart) {
  if (!kelvra::testkit::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  CameraFolder cameras;
  cameras.WriteSettings("");
  Crossbar* crossbar = Start();
  ASSERT_GE(crossbar->GetBitmapControl()->ShowTestPattern(2), 0);
  crossbar->SelectInput(Crossbar::kInputStill);
  ASSERT_TRUE(RunUntil([&] { return crossbar->GetMainWindow()->HasFrame(); }))
      << "the bars never reached the window";

  const std::string folder = kelvra::testkit::TempPath("bars");
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/bars.png";
  std::vector<Crossbar::GrabOutcome> outcomes;
  ASSERT_EQ(crossbar->GrabFrame(std::u16string(path.begin(), path.end()), 2,
                                [&](Crossbar::GrabOutcome outcome) { outcomes.push_back(outcome); }),
            0);
  ASSERT_TRUE(RunUntil([&] { return !outcomes.empty(); }));
  ASSERT_EQ(outcomes.front(), Crossbar::GrabOutcome::kWritten);

  int width = 0, height = 0, inside = 999, anywhere = 999;
  ASSERT_TRUE(JudgeBars("png " + path, &width, &height, &inside, &anywhere));
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 480);
  EXPECT_LE(inside, 3) << "a bar's colour is off";
  std::printf("colour bars against the model: %d levels inside the bars, %d at their edges\n", inside,
              anywhere);
}

// The same bars where the monitor draws them from: the frame the main
// window shows in its texture's ring, read as the texture's own YUY2 words
// and judged level by level against the chart, chroma included.
TEST_F(CrossbarGrab, TheStillSourcesColourBarsReachTheWindowsTextureAsTheChart) {
  if (!kelvra::testkit::HaveTool("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  CameraFolder cameras;
  cameras.WriteSettings("");
  Crossbar* crossbar = Start();
  ASSERT_GE(crossbar->GetBitmapControl()->ShowTestPattern(2), 0);
  crossbar->SelectInput(Crossbar::kInputStill);
  kelvra::mezzanine::VideoWindow* window = crossbar->GetMainWindow();
  ASSERT_TRUE(RunUntil([&] { return window->HasFrame(); })) << "the bars never reached the window";

  qd::ui::UITexture* texture = window->GetTextureProvider()->GetTexture();
  ASSERT_NE(texture, nullptr);
  std::vector<char> shown;
  std::uint32_t width = 0, height = 0, pitch = 0, format = 0;
  {
    qd::os::CriticalSectionLock hold(texture->pixelLock);
    ASSERT_NE(texture->pixels, nullptr);
    width = texture->width;
    height = texture->height;
    pitch = texture->pitch;
    format = texture->format;
    const std::size_t frameBytes = static_cast<std::size_t>(pitch) * height;
    const auto* frame = reinterpret_cast<const char*>(texture->pixels) +
                        static_cast<std::size_t>(texture->displayIndex) * frameBytes;
    shown.assign(frame, frame + frameBytes);
  }
  ASSERT_EQ(format, qd::bitmap::fmt::YUY2) << "the window's ring holds the bars as 4:2:2 words";
  const std::string path = kelvra::testkit::TempPath("shown") + ".yuy2";
  kelvra::testkit::WriteFile(path, std::string(shown.begin(), shown.end()));

  int w = 0, h = 0, inside = 999, anywhere = 999;
  ASSERT_TRUE(JudgeBars("yuy2 " + path + " " + std::to_string(width) + " " + std::to_string(height) + " " +
                            std::to_string(pitch),
                        &w, &h, &inside, &anywhere));
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(inside, 0) << "a bar's levels are off in the window's texture";
  EXPECT_EQ(anywhere, 0) << "a bar's edge is off in the window's texture";
}

}  // namespace
