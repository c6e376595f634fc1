/*
 * Checks the plug-in style pixel handles against the frames beneath them, and the tables that turn
 * pixel formats into other codes and back. A handle is made from a frame, from bounds or from raw
 * memory, then asked for its pixels, bounds, row bytes and frame, and finally disposed. Reference
 * counting runs through the handle tests: a handle or a world has to keep its frame alive after
 * others let go, and disposing has to give back exactly what was taken.
 */
#include <gtest/gtest.h>

#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/VideoFrames.h"
#include "Stillmill/ImageRenderer.h"

namespace {

TEST(CPix, AFrameGoesThroughAHandleAndComesBackTheSame) {
  YW::VideoFrameRef frame;
  ASSERT_EQ(PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, 5, 3,
                                 yulmediatypes::kPixelAspectRatio_Square),
            0);
  CPixHand pix = PQ::NewCPixFromVideoFrame(frame);
  ASSERT_NE(pix, nullptr);
  EXPECT_EQ(PQ::GetVideoFrameFromCPix(pix).Get(), frame.Get());
  auto face = PQ::GetCPixHandFrameMapping(pix);
  void* asFrame = nullptr;
  ASSERT_EQ(face->QueryInterface(YW::kIID_IVideoFrame, &asFrame), 0);
  EXPECT_EQ(asFrame, frame.Get());
  // A successful QueryInterface hands out a reference of its own, so it is given back here;
  // otherwise the frame would never be freed.
  static_cast<YW::IVideoFrame*>(asFrame)->Release();
  YW::Rect bounds;
  cpixGetBounds(pix, &bounds);
  EXPECT_EQ(bounds, (YW::Rect{0, 0, 5, 3}));
  // Five BGRA pixels take 20 bytes, and rows are padded to a multiple of 16, which gives 32.
  EXPECT_EQ(cpixGetRowbytes(pix), 32);
  PWorldHand world = pwNew(pix);
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(pwGetPixels(world), cpixGetPixels(pix));
  // The handle keeps the frame: the caller may let go first.
  YW::IVideoFrame* raw = frame.Get();
  frame.Reset();
  // The buffer is 3 rows of 32 bytes, so index 31 + 64 = 95 is its last byte, in the padding
  // behind the visible pixels.
  cpixGetPixels(pix)[31 + 32 * 2] = 9;  // the last byte of the last row is there to write
  EXPECT_EQ(PQ::GetVideoFrameFromCPix(pix).Get(), raw);
  PQ::DisposeCPixFromVideoFrame(pix);
  EXPECT_EQ(pwGetRowbytes(world), 32);  // the world holds the frame on its own
  pwDispose(world);
}

// The references a frame has, read through a count going up and down.
std::uint32_t References(YW::IVideoFrame& frame) {
  // AddRef returns the count after raising it, so one less is what the frame had before the call.
  const auto raised = frame.AddRef();
  frame.Release();
  return static_cast<std::uint32_t>(raised) - 1;
}

TEST(CPix, AHandleMadeFromAFrameGivenUpHoldsTheCallersReference) {
  YW::VideoFrameRef frame;
  ASSERT_EQ(PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, 5, 3,
                                 yulmediatypes::kPixelAspectRatio_Square),
            0);
  // A second reference lets the test go on reading the count once `frame` has been moved away.
  const YW::VideoFrameRef watch = frame;
  ASSERT_EQ(References(*watch), 2u);
  CPixHand pix = PQ::NewCPixFromVideoFrame(std::move(frame));
  ASSERT_NE(pix, nullptr);
  // Taken over, not added to: the handle and `watch` hold it.
  EXPECT_FALSE(frame);
  EXPECT_EQ(References(*watch), 2u);
  EXPECT_EQ(PQ::GetVideoFrameFromCPix(pix).Get(), watch.Get());
  EXPECT_EQ(cpixGetRowbytes(pix), 32);
  cpixDispose(pix);
  // Only `watch` is left, so disposing dropped the one reference the handle had taken over.
  EXPECT_EQ(References(*watch), 1u);
  YW::VideoFrameRef none;
  EXPECT_EQ(PQ::NewCPixFromVideoFrame(std::move(none)), nullptr);
}

TEST(CPix, ForeignAndSpentHandlesAreIgnored) {
  YW::Rect bounds{2, 2, 6, 4};
  CPixHand pix = cpixNew(&bounds);
  ASSERT_NE(pix, nullptr);
  // The bounds run from 2 to 6, so a row is 4 pixels of 4 bytes; the offset of the rectangle adds
  // nothing.
  EXPECT_EQ(cpixGetRowbytes(pix), 16);
  cpixDispose(pix);
  // Given back twice, or never ours: nothing happens (ASan watches).
  cpixDispose(pix);
  // Shaped like a handle, a pointer to a pointer, but never given out by cpixNew.
  CPix* notOurs[2] = {nullptr, nullptr};
  cpixDispose(notOurs);
  cpixDispose(nullptr);
  pwDispose(reinterpret_cast<PWorldHand>(notOurs));
  // A spent handle may still be asked: the answers are null or empty, and no world can be built on
  // it.
  EXPECT_EQ(cpixGetPixels(pix), nullptr);
  EXPECT_FALSE(PQ::GetVideoFrameFromCPix(pix));
  EXPECT_EQ(pwNew(pix), nullptr);
  // Six rows high but zero columns wide, which is enough to be refused.
  YW::Rect empty{3, 3, 3, 9};
  EXPECT_EQ(cpixNew(&empty), nullptr);
  EXPECT_EQ(cpixNew(nullptr), nullptr);
}

TEST(CPix, RawMemoryIsOneRowAndNoFrame) {
  KWB::InterfaceRef<PQ::IVideoFrameMemoryAccess> memory;
  ASSERT_EQ(PQ::CreateVideoFrameMemoryAccess(memory, 5000), 0);
  EXPECT_EQ(memory->GetSize(), 5000);
  // The cost counts whole 4096-byte pages, so for 5000 bytes the least that passes both checks is
  // 8192.
  EXPECT_EQ(memory->GetCost() % 4096, 0);
  EXPECT_GE(memory->GetCost(), 5000);
  CPixHand pix = PQ::NewCPixFromVideoMemoryAccess(memory);
  ASSERT_NE(pix, nullptr);
  EXPECT_EQ(cpixGetPixels(pix), memory->GetMemory());
  EXPECT_FALSE(PQ::GetVideoFrameFromCPix(pix));
  EXPECT_EQ(PQ::GetCPixHandFrameMapping(pix).Get(), static_cast<KWB::KWBUnknown*>(memory.Get()));
  cpixDispose(pix);
  // The failing call must also clear `memory`, which still held the earlier block.
  EXPECT_LT(PQ::CreateVideoFrameMemoryAccess(memory, 0), 0);
  EXPECT_FALSE(memory);
}

TEST(PixelFormatMaps, EveryFormatGoesToThePluginsCodeAndBack) {
  // Walking the table itself means a format added there without a plug-in code fails here.
  for (const auto& info : yulmediatypes::GetPixelFormatTable()) {
    const PQ::CvPixelFormat sdk = PQ::JQToSDKPixelFormat(info.format);
    EXPECT_NE(sdk, PQ::kCvPixelFormat_Invalid) << info.name;
    EXPECT_TRUE(PQ::IsValidSDKPixelFormat(sdk));
    EXPECT_EQ(PQ::SDKToJQPixelFormat(sdk), info.format) << info.name;
    EXPECT_TRUE(PQ::IsStandardJQPixelFormat(info.format));
    EXPECT_FALSE(PQ::IsCustomJQPixelFormat(info.format));
  }
  EXPECT_EQ(PQ::JQToSDKPixelFormat(YW::kPixelFormat_Any), PQ::kCvPixelFormat_Any);
  EXPECT_EQ(PQ::SDKToJQPixelFormat(0), YW::kPixelFormat_Any);
  EXPECT_EQ(PQ::SDKToJQPixelFormat(PQ::kCvPixelFormat_Invalid), YW::kPixelFormat_Invalid);
  EXPECT_FALSE(PQ::IsValidSDKPixelFormat(PQ::kCvPixelFormat_Invalid));
  // A code that is not in the table counts as custom and has no plug-in code to go to.
  const yulmediatypes::PixelFormat custom{yulmediatypes::MakeFourCC('R', '3', 'D', '!'), 0};
  EXPECT_TRUE(PQ::IsCustomJQPixelFormat(custom));
  EXPECT_FALSE(PQ::IsCustomJQPixelFormat(YW::kPixelFormat_Invalid));
  EXPECT_EQ(PQ::JQToSDKPixelFormat(custom), PQ::kCvPixelFormat_Invalid);

  // Expected renderer codes; formats the renderer cannot take, such as 16-bit ARGB and the custom
  // one, must give IR_PixelFormat_Invalid.
  struct {
    yulmediatypes::PixelFormat format;
    std::uint32_t ir;
  } renderer[] = {
      {YW::kPixelFormat_BGRA_4444_8u, IR_PixelFormat_BGRA_8u},
      {YW::kPixelFormat_YUY2_422_8u_709, IR_PixelFormat_YUY2_709},
      {YW::kPixelFormat_UYVY_422_8u_601, IR_PixelFormat_UYVY_601},
      {YW::kPixelFormat_YUV_420_Planar_8u_601, IR_PixelFormat_I420_601},
      {YW::kPixelFormat_VUYA_4444_8u_709, IR_PixelFormat_VUYA_709},
      {YW::kPixelFormat_DV_625, IR_PixelFormat_DV25_625},
      {YW::kPixelFormat_BGRA_4444_32f, IR_PixelFormat_BGRA_32f},
      {YW::kPixelFormat_BGRP_4444_32f_Linear, IR_PixelFormat_BGRP_32f_Linear},
      {YW::kPixelFormat_VUYA_4444_16u, IR_PixelFormat_VUYA_16u_601},
      {YW::kPixelFormat_ARGB_4444_16u, IR_PixelFormat_Invalid},
      {custom, IR_PixelFormat_Invalid},
  };
  for (const auto& r : renderer)
    EXPECT_EQ(PQ::JQPixelFormatToIRPixelFormat(r.format), r.ir) << r.format.fourCC;
}

}  // namespace
