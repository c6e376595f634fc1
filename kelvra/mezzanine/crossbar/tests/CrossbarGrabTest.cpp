// Still grabs through the crossbar: refused requests, and the live synthetic
// camera's bars saved as BMP, JPEG and PNG, judged by pngcheck, ImageMagick
// and numpy against the camera's own bar table.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/crossbar/tests/CrossbarTestSupport.h"
#include "mezzanine/windows/VideoWindow.h"

namespace {

using crossbartest::CameraFolder;
using crossbartest::CrossbarFixture;
using kelvra::mezzanine::Crossbar;

class CrossbarGrab : public CrossbarFixture {};

constexpr std::int32_t kInvalidArg = static_cast<std::int32_t>(0x80070057);
constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005);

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
  for (const char* name : names)
    EXPECT_EQ(kelvra::testkit::RunTool("identify -format '%wx%h' " + folder + "/" + name), "720x576") << name;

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
    x = int((i + 0.5) * 720 / 8)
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

}  // namespace
