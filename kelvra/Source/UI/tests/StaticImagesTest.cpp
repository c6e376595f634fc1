// The still images the program gives the render library, asked for on
// worker threads as the media browser and the importers ask.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "Source/UI/StaticImages.h"
#include "base/ResourceTable.h"
#include "framesmith/StaticImageFactory.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yului/ui/Theme.h"

namespace kelvra::ui {
namespace {

// The frame's pixels, row after row without padding.
std::string Pixels(YW::IVideoFrame& frame) {
  // Rows may be padded, so each starts at y times GetRowBytes while only width times 4 bytes are
  // copied. This holds for formats of four bytes a pixel; an 18x18 frame gives 1296 bytes.
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(&frame, YW::kIID_IVideoFrameBuffer);
  auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(&frame, YW::kIID_IVideoFrameLayout);
  std::string out;
  for (std::int32_t y = 0; y < frame.GetHeight(); ++y)
    out.append(reinterpret_cast<const char*>(buffer->GetPixels() + y * layout->GetRowBytes()),
               static_cast<std::size_t>(frame.GetWidth()) * 4);
  return out;
}

// Each test registers the provider afresh. The last test unregisters it in its body and TearDown
// does so again, so a second call must do no harm.
struct StaticImagesTest : ::testing::Test {
  void SetUp() override { RegisterStaticImages(); }
  void TearDown() override { UnregisterStaticImages(); }
};

TEST_F(StaticImagesTest, TheSoundClipIconIsAnExactBgraCopyOfItsPictureOnAnyThread) {
  QV::StaticImageFactory::StillImageProvider provide = QV::StaticImageFactory::GetProvider();
  ASSERT_NE(provide, nullptr);
  ASSERT_EQ(yului::ui::GetIconType(), 0);
  EXPECT_EQ(GetStaticImageName(10000), u"P_Clip_Sound_18x18_N");
  // A broken picture gives no frame either.
  static const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  // The table keeps the span, which points into the program's own data.
  const std::span<const std::uint8_t> drawn = base::ResourceTable::Get().Find("png", "MediaOffline");
  // Until the drawn picture is put back, MediaOffline starts like a PNG but cannot be decoded.
  // That is why id 2 is expected to give "none" below, although it lies between 1 and 6.
  base::ResourceTable::Get().Add("png", "MediaOffline", junk);

  // Every id at once from four threads.
  const std::int32_t ids[] = {10000, 0, 1, 2, 3, 4, 5, 6, 7, 9999};
  // Sized before the threads start, with one slot for each thread and id, 40 in all, so no two
  // threads write the same string and no lock is needed. Thread 2 at i = 3 writes slot 23, and 23
  // % 10 leads back to ids[3], which is 2.
  std::vector<std::string> results(4 * std::size(ids));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = 0; i < std::size(ids); ++i) {
        KWB::InterfaceRef<YW::IVideoFrame> frame = provide(ids[i]);
        std::string& r = results[static_cast<std::size_t>(t) * std::size(ids) + i];
        if (!frame) {
          r = "none";
          continue;
        }
        // The header has a fixed length for each size: "18x18 BGRA square " is 18 characters and
        // "160x120 BGRA square " is 20. The pixels follow directly, so the checks can cut the two
        // apart.
        r = std::to_string(frame->GetWidth()) + "x" + std::to_string(frame->GetHeight()) +
            (frame->GetPixelFormat() == YW::kPixelFormat_BGRA_4444_8u ? " BGRA" : " other") +
            (frame->GetPixelAspectRatio() == yulmediatypes::kPixelAspectRatio_Square ? " square "
                                                                                     : " other ") +
            Pixels(*frame);
      }
    });
  for (std::thread& t : threads) t.join();
  // Only after the join, when no worker can still be reading the table. Other tests in this
  // process need the drawn picture.
  base::ResourceTable::Get().Add("png", "MediaOffline", drawn);
  for (std::size_t i = 0; i < results.size(); ++i) {
    std::int32_t id = ids[i % std::size(ids)];
    if (id == 10000)
      EXPECT_EQ(results[i].substr(0, 18), "18x18 BGRA square ") << id;
    else if (id >= 1 && id <= 6 && id != 2)
      EXPECT_EQ(results[i].substr(0, 20), "160x120 BGRA square ") << id;
    else
      EXPECT_EQ(results[i], "none") << id;
  }

  // The checks on all the threads' results are done by now; without ImageMagick only the
  // comparison of pixels is left out.
  if (!testkit::HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  std::span<const std::uint8_t> png = base::ResourceTable::Get().Find("png", "P_Clip_Sound_18x18_N");
  std::string file = testkit::TempPath("P.png");
  ASSERT_TRUE(testkit::WriteFile(file, std::string(png.begin(), png.end())));
  std::string magick = testkit::RunTool("convert " + testkit::Quote(file) + " bgra:-");
  ASSERT_EQ(magick.size(), 18u * 18u * 4u);
  EXPECT_EQ(results[0].substr(18), magick);
}

// The six pictures side by side in one sheet, for a person to look at: each
// is drawn (no flat card) and differs from the others.
TEST_F(StaticImagesTest, EachStatusPictureIsDrawn) {
  QImage sheet(3 * 160, 2 * 120, QImage::Format_ARGB32);
  std::vector<std::string> seen;
  for (std::int32_t id = 1; id <= 6; ++id) {
    SCOPED_TRACE(id);
    KWB::InterfaceRef<YW::IVideoFrame> frame;
    ProvideStaticImage(frame, id);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->GetWidth(), 160);
    ASSERT_EQ(frame->GetHeight(), 120);
    const std::string pixels = Pixels(*frame);
    // Counts distinct byte values, not colours. A card of one colour has at most four, one for
    // each channel, so more than eight takes at least three colours.
    EXPECT_GT(std::set<char>(pixels.begin(), pixels.end()).size(), 8u) << "a flat picture";
    for (const std::string& other : seen) EXPECT_NE(pixels, other);
    seen.push_back(pixels);
    // This QImage uses the memory of pixels without copying it, so it must not outlive this pass
    // of the loop. ARGB32 lies in memory as B, G, R, A on a little-endian machine, which matches
    // the frame's bytes.
    const QImage picture(reinterpret_cast<const uchar*>(pixels.data()), 160, 120, 160 * 4,
                         QImage::Format_ARGB32);
    // Three pictures to a row: id 5 goes to column 1, row 1, with its corner at (160, 120).
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x)
        sheet.setPixel((id - 1) % 3 * 160 + x, (id - 1) / 3 * 120 + y, picture.pixel(x, y));
  }
  // KELVRA_KEEP_SCREENSHOTS names a folder that keeps it after the test.
  const char* keep = std::getenv("KELVRA_KEEP_SCREENSHOTS");
  // An empty variable counts as unset. The folder must exist already, as saving does not create
  // it.
  const std::string file = keep != nullptr && *keep != 0 ? std::string(keep) + "/status-pictures.png"
                                                         : testkit::TempPath("status-pictures.png");
  ASSERT_TRUE(sheet.save(QString::fromStdString(file), "PNG"));
  std::printf("status pictures: %s\n", file.c_str());
}

TEST_F(StaticImagesTest, AConversionOfNoPictureIsReportedAndUnregisteringEmptiesTheSlot) {
  KWB::InterfaceRef<YW::IVideoFrame> frame;
  EXPECT_THROW(ConvertOSImageToVideoFrame(nullptr, frame), int);
  // A valid pointer to an image without pixels, which has to be refused just as the null pointer
  // is.
  QImage empty;
  EXPECT_THROW(ConvertOSImageToVideoFrame(&empty, frame), int);
  EXPECT_FALSE(frame);
  UnregisterStaticImages();
  EXPECT_EQ(QV::StaticImageFactory::GetProvider(), nullptr);
  ProvideStaticImage(frame, 10000);  // nothing to read from once unregistered
  EXPECT_FALSE(frame);
}

}  // namespace
}  // namespace kelvra::ui
