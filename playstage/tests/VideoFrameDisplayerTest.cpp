/*
 * Draws a generated picture into a window whose output is captured in memory, then checks the
 * captured pixels. The fixture ties a capture target to a made-up window handle, fills a frame
 * with a known pattern and creates the displayer; each test draws through DrawToWindow. Whole
 * pictures go to a Python script together with the frame's own bytes, while edge cases compare
 * single pixels. Window registration and the DrawDib failure switch live outside the fixture, so
 * TearDown has to undo them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Pictline/VideoFrames.h"
#include "VideoFrameDisplayer.h"
#include "d3d9/CaptureTarget.h"
#include "testing/TempFiles.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

// A failed ASSERT leaves just this helper; Judge carries on and runs its command regardless.
void WriteBytes(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(reinterpret_cast<const char*>(bytes), size)));
}

class Displayers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Twice the frame each way, 128 by 96: the doubled picture fits exactly, and smaller draws
    // leave a border where stray pixels would show.
    target_ = std::make_shared<d3d9::CaptureTarget>(2 * kWidth, 2 * kHeight);
    d3d9::RegisterPresentTarget(Window(), target_);
    ASSERT_EQ(PQ::CreateVideoFrame(frame_, YW::kPixelFormat_BGRA_4444_8u, kWidth, kHeight, {1, 1}), 0);
    void* buffer = nullptr;
    ASSERT_EQ(frame_->QueryInterface(YW::kIID_IVideoFrameBuffer, &buffer), 0);
    // Adopt takes over the reference that QueryInterface handed out, so it is released once.
    auto pixels =
        KWB::InterfaceRef<YW::IVideoFrameBuffer>::Adopt(static_cast<YW::IVideoFrameBuffer*>(buffer));
    void* layout = nullptr;
    ASSERT_EQ(frame_->QueryInterface(YW::kIID_IVideoFrameLayout, &layout), 0);
    auto rows = KWB::InterfaceRef<YW::IVideoFrameLayout>::Adopt(static_cast<YW::IVideoFrameLayout*>(layout));
    // The fill loop and the copy into frameBytes_ both step 256 bytes a row, which is right only
    // if rows have no padding.
    ASSERT_EQ(rows->GetRowBytes(), kWidth * 4);
    // A picture whose every row and column tells itself apart.
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* p = pixels->GetPixels() + y * kWidth * 4 + x * 4;
        // The first two bytes stay in range, up to 63 * 4 = 252 and 47 * 5 = 235. The third wraps
        // once x + y reaches 85, where 85 * 3 + 1 = 256 is stored as 0.
        p[0] = static_cast<std::uint8_t>(x * 4);
        p[1] = static_cast<std::uint8_t>(y * 5);
        p[2] = static_cast<std::uint8_t>((x + y) * 3 + 1);
        p[3] = 255;
      }
    frameBytes_.assign(pixels->GetPixels(), pixels->GetPixels() + kWidth * kHeight * 4);
    ASSERT_EQ(QV::CreateVideoFrameDisplayer(0, displayer_), 0);
  }
  void TearDown() override {
    d3d9::UnregisterPresentTarget(Window());
    gdi::ForgetWindow(Window());
    gdi::SetDrawDibOpenFails(false);
  }
  // The address of a fixture member serves as the handle: it stays the same for the whole test. A
  // later fixture may get the same address, so the registration must not outlive this one.
  gdi::HWND Window() { return static_cast<gdi::HWND>(&windowTag_); }

  // numpy's verdict on the captured window.
  void Judge(const std::string& what) {
    const std::string capture = kelvra::testkit::TempPath("displayer-" + what + "-capture.raw");
    const std::string frame = kelvra::testkit::TempPath("displayer-" + what + "-frame.raw");
    const std::vector<std::uint8_t> captured = target_->Pixels();
    WriteBytes(capture, captured.data(), captured.size());
    WriteBytes(frame, frameBytes_.data(), frameBytes_.size());
    const std::string command = "/usr/bin/python3 " + std::string(KELVRA_SOURCE_DIR_FOR_TESTS) +
                                "/playstage/tests/check_blit.py " + what + " " + capture + " " +
                                std::to_string(target_->Width()) + " " + std::to_string(target_->Height()) +
                                " " + frame + " " + std::to_string(kWidth) + " " + std::to_string(kHeight);
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }

  int windowTag_ = 0;
  std::shared_ptr<d3d9::CaptureTarget> target_;
  YW::VideoFrameRef frame_;
  std::vector<std::uint8_t> frameBytes_;
  KWB::InterfaceRef<YW::IVideoFrameDisplayer> displayer_;
};

TEST_F(Displayers, PicturesMatchNumpy) {
  struct Case {
    const char* what;
    YW::Rect destination;
    std::int32_t fieldMode;
  };
  // The field cases draw into half the height, 24 rows for the frame's 48.
  const Case cases[] = {
      {"copy", {0, 0, kWidth, kHeight}, 0},
      {"field1", {0, 0, kWidth, kHeight / 2}, 1},
      {"field2", {0, 0, kWidth, kHeight / 2}, 2},
      {"stretch2", {0, 0, 2 * kWidth, 2 * kHeight}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gdi::ForgetWindow(Window());
    EXPECT_EQ(displayer_->DrawToWindow(frame_, {0, 0, kWidth, kHeight}, Window(), c.destination, 0,
                                       c.fieldMode, false),
              0);
    Judge(c.what);
  }
}

TEST_F(Displayers, InvertingTwiceGivesBackWhatWasThere) {
  displayer_->DrawToWindow(frame_, {0, 0, kWidth, kHeight}, Window(), {0, 0, kWidth, kHeight}, 1, 0, false);
  Judge("copy");  // XOR onto black is the frame itself
  // Nothing is reset in between, because this draw has to meet the pixels of the first: a value
  // XORed with itself is 0.
  displayer_->DrawToWindow(frame_, {0, 0, kWidth, kHeight}, Window(), {0, 0, kWidth, kHeight}, 1, 0, false);
  for (std::uint32_t y = 0; y < target_->Height(); y += 7)
    for (std::uint32_t x = 0; x < target_->Width(); x += 5) ASSERT_EQ(target_->Pixel(x, y) & 0xFFFFFF, 0u);
}

TEST_F(Displayers, SourceRectanglesStayInsideTheFrame) {
  // A rectangle reaching past every edge draws the frame, and reads nothing
  // outside it (the sanitizer build watches).
  displayer_->DrawToWindow(frame_, {-40, -40, kWidth + 40, kHeight + 40}, Window(), {0, 0, kWidth, kHeight},
                           0, 0, false);
  // The rectangle is cut to the frame's 64 by 48 and so lands unscaled. Pixel (32, 24) keeps its
  // own colour: 169, 120 and 128, or 0xA97880.
  EXPECT_EQ(
      target_->Pixel(kWidth / 2, kHeight / 2) & 0xFFFFFF,
      0x000000u | (((kWidth / 2 + kHeight / 2) * 3 + 1) << 16) | ((kHeight / 2) * 5) << 8 | (kWidth / 2) * 4);
  // One wholly outside draws nothing.
  gdi::ForgetWindow(Window());
  // The old target still holds the picture just drawn, so a fresh one takes its place. Pixel (1,
  // 1) of the frame would be 0x070504, which black cannot be mistaken for.
  target_ = std::make_shared<d3d9::CaptureTarget>(2 * kWidth, 2 * kHeight);
  d3d9::RegisterPresentTarget(Window(), target_);
  displayer_->DrawToWindow(frame_, {kWidth, 0, kWidth + 10, 10}, Window(), {0, 0, kWidth, kHeight}, 0, 0,
                           false);
  EXPECT_EQ(target_->Pixel(1, 1) & 0xFFFFFF, 0u);
}

TEST_F(Displayers, ConvertFirstDrawsAFrameOfTheDestinationsSize) {
  displayer_->DrawToWindow(frame_, {0, 0, kWidth, kHeight}, Window(), {0, 0, 32, 24}, 0, 0, true);
  // The last pixel inside the 32 by 24 destination is drawn; the next two lie outside it, one past
  // both edges and one past the right edge alone.
  EXPECT_NE(target_->Pixel(31, 23) & 0xFFFFFF, 0u);
  EXPECT_EQ(target_->Pixel(33, 25) & 0xFFFFFF, 0u);
  EXPECT_EQ(target_->Pixel(40, 10) & 0xFFFFFF, 0u);
}

TEST_F(Displayers, OnlyKindZeroAndNothingWithoutDrawDib) {
  KWB::InterfaceRef<YW::IVideoFrameDisplayer> kept = displayer_;
  // An unknown kind must fail without touching the reference passed in, which is why it starts out
  // holding a displayer.
  EXPECT_EQ(static_cast<std::uint32_t>(QV::CreateVideoFrameDisplayer(1, kept)), 0xA007044Cu);
  EXPECT_EQ(kept.Get(), displayer_.Get());
  // Switched on before the second displayer is created. Creating it and drawing with it both still
  // answer 0, so the black pixel is the sole sign that nothing was drawn; the frame has 0x3D3228
  // there.
  gdi::SetDrawDibOpenFails(true);
  KWB::InterfaceRef<YW::IVideoFrameDisplayer> blind;
  ASSERT_EQ(QV::CreateVideoFrameDisplayer(0, blind), 0);
  EXPECT_EQ(
      blind->DrawToWindow(frame_, {0, 0, kWidth, kHeight}, Window(), {0, 0, kWidth, kHeight}, 0, 0, false),
      0);
  EXPECT_EQ(target_->Pixel(10, 10) & 0xFFFFFF, 0u);
  EXPECT_THROW(
      displayer_->DrawToWindow(YW::VideoFrameRef(), {0, 0, 1, 1}, Window(), {0, 0, 1, 1}, 0, 0, false),
      KWB::NullInterfaceException);
}

}  // namespace
