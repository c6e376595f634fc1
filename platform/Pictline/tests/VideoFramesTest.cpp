/*
 * Checks how frames are made, laid out in memory, shared and protected from changes. Tables of
 * formats and sizes go through CreateVideoFrame and are compared with the expected row bytes,
 * planes and buffer sizes, or with the expected refusal. Large pictures are followed down to the
 * kernel's mappings, to see that their blocks are reused and eventually returned. The remaining
 * tests cover memory lent by a caller and the rule that a frame which is held twice, read-only or
 * cached has to be copied before it is written.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Pictline/VideoFrames.h"
#include "Stillmill/ImageRenderer.h"

namespace {

using yulmediatypes::kPixelAspectRatio_Square;

// Gives an empty reference if the frame does not offer the interface, so tests check the result
// before relying on it.
KWB::InterfaceRef<YW::IVideoFrameBuffer> Buffer(const YW::VideoFrameRef& f) {
  return YW::QueryFrameInterface<YW::IVideoFrameBuffer>(f.Get(), YW::kIID_IVideoFrameBuffer);
}
KWB::InterfaceRef<YW::IVideoFrameLayout> Layout(const YW::VideoFrameRef& f) {
  return YW::QueryFrameInterface<YW::IVideoFrameLayout>(f.Get(), YW::kIID_IVideoFrameLayout);
}

TEST(VideoFrames, EachFormatHasTheLayoutItsReadersCountOn) {
  // A bytesPerPixel of 0 marks formats whose pixels have no whole number of bytes of their own,
  // V210 and the DV family. V210 packs 48 pixels into 128 bytes, so 50 pixels need two such
  // groups, 256 bytes. Planar rows are not padded: 5 x 3 gives 15 bytes of luma and two chroma
  // planes of 3 x 2, 27 in all.
  struct {
    yulmediatypes::PixelFormat format;
    std::int32_t width, height;
    std::int32_t bytesPerPixel, rowBytes, planes;
    std::int64_t bufferBytes;
  } cases[] = {
      {YW::kPixelFormat_BGRA_4444_8u, 18, 18, 4, 80, 1, 80 * 18},  // 72 bytes rounded up to 16
      {YW::kPixelFormat_BGRA_4444_32f, 3, 2, 16, 48, 1, 96},
      {YW::kPixelFormat_VUYA_4444_8u_709, 5, 1, 4, 32, 1, 32},
      {YW::kPixelFormat_YUY2_422_8u_601, 7, 2, 2, 16, 1, 32},  // an odd width takes a whole pair
      {YW::kPixelFormat_UYVY_422_8u_709, 8, 3, 2, 16, 1, 48},
      {YW::kPixelFormat_V210_422_10u_601, 50, 1, 0, 256, 1, 256},
      {YW::kPixelFormat_YUV_420_Planar_8u_601, 5, 3, 1, 5, 3, 15 + 2 * 3 * 2},
      {YW::kPixelFormat_DV_525, 1, 1, 0, 120000, 1, 120000},  // DV is its frame, whatever is asked
      {YW::kPixelFormat_DV_625, 720, 576, 0, 144000, 1, 144000},
      {yulmediatypes::kPixelFormat_DV50_625, 720, 576, 0, 288000, 1, 288000},
      {yulmediatypes::kPixelFormat_DVCProHD_1080_50, 1440, 1080, 0, 576000, 1, 576000},
      {yulmediatypes::kPixelFormat_DVCProHD_720_60, 960, 720, 0, 240000, 1, 240000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format.fourCC);
    YW::VideoFrameRef frame;
    ASSERT_EQ(PQ::CreateVideoFrame(frame, c.format, c.width, c.height, kPixelAspectRatio_Square), 0);
    auto buffer = Buffer(frame);
    auto layout = Layout(frame);
    ASSERT_TRUE(buffer && layout);
    EXPECT_EQ(layout->GetBytesPerPixel(), c.bytesPerPixel);
    EXPECT_EQ(layout->GetRowBytes(), c.rowBytes);
    EXPECT_EQ(layout->GetPlaneCount(), c.planes);
    EXPECT_EQ(buffer->GetBufferSize(), c.bufferBytes);
    // The size can be had without making a frame, and must agree with what a real frame allocates.
    EXPECT_EQ(PQ::VideoFrameBytes(c.format, c.width, c.height), c.bufferBytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer->GetPixels()) % 16, 0u);
    // Reading the last byte shows that the buffer really reaches its stated size and starts out
    // zeroed.
    EXPECT_EQ(buffer->GetPixels()[c.bufferBytes - 1], 0);
    // Planes count from 0, so this asks for the one just past the last and must get null.
    EXPECT_EQ(buffer->GetPlane(c.planes), nullptr);
    EXPECT_EQ(frame->HasAlpha(), (c.format.properties & yulmediatypes::kPixelFormatProperty_AlphaMask) != 0);
  }
}

TEST(VideoFrames, PlanarFramesLieAsTheRenderersPlanarBuffers) {
  // An even size, an odd one and the smallest, because chroma sizes round up: 5 x 3 has chroma
  // rows of 3 bytes and 1 x 1 still has one chroma sample.
  for (auto [w, h] : {std::pair{6, 4}, std::pair{5, 3}, std::pair{1, 1}}) {
    YW::VideoFrameRef frame;
    ASSERT_EQ(
        PQ::CreateVideoFrame(frame, YW::kPixelFormat_YUV_420_Planar_8u_709, w, h, kPixelAspectRatio_Square),
        0);
    auto buffer = Buffer(frame);
    auto layout = Layout(frame);
    void* planes[3];
    std::int32_t rows[3];
    // The renderer works out the planes from the first pixel address alone, so a frame laid out
    // otherwise would be read with the wrong colours. At 5 x 3 the chroma planes start 15 and 21
    // bytes in.
    ASSERT_EQ(IR_GetPlanarBuffers(buffer->GetPixels(), IR_PixelFormat_I420_709, w, h, planes, rows), IR_OK);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(buffer->GetPlane(p), planes[p]) << w << "x" << h << " plane " << p;
      EXPECT_EQ(layout->GetPlaneRowBytes(p), rows[p]);
    }
  }
}

TEST(VideoFrames, RefusesUnknownFormatsAndSizesPastTheLimits) {
  // 16384 x 16384 at 16 bytes a pixel is 2^32 bytes, which would wrap to 0 in 32 bits and look
  // harmless. The last row is a single line of 262144 bytes over the limit.
  struct {
    yulmediatypes::PixelFormat format;
    std::int32_t width, height, result;
  } refused[] = {
      {{0x32595559, 0}, 18, 18, PQ::kResult_UnknownFormat},
      {YW::kPixelFormat_Any, 18, 18, PQ::kResult_UnknownFormat},
      {YW::kPixelFormat_BGRA_4444_8u, 0, 18, PQ::kResult_BadSize},
      {YW::kPixelFormat_BGRA_4444_8u, 18, -1, PQ::kResult_BadSize},
      {YW::kPixelFormat_BGRA_4444_8u, 16385, 1, PQ::kResult_BadSize},
      // 2 GiB and 4 GiB: past 1 GiB, and past what 32 bits can count.
      {YW::kPixelFormat_BGRA_4444_16u, 16384, 16384, PQ::kResult_BadSize},
      {YW::kPixelFormat_BGRA_4444_32f, 16384, 16384, PQ::kResult_BadSize},
      {YW::kPixelFormat_BGRA_4444_32f, 16384, 4097, PQ::kResult_BadSize},
  };
  for (const auto& r : refused) {
    YW::VideoFrameRef frame;
    EXPECT_EQ(PQ::CreateVideoFrame(frame, r.format, r.width, r.height, kPixelAspectRatio_Square), r.result)
        << r.width << "x" << r.height;
    EXPECT_FALSE(frame);
    // Sizes that cannot be made are reported as 0 bytes, whatever the reason for the refusal.
    EXPECT_EQ(PQ::VideoFrameBytes(r.format, r.width, r.height), 0);
  }
  PQ::FrameLayout layout;
  // 2^14 * 2^12 * 2^4 = 2^30 bytes. Only the layout is worked out, so the test does not need a
  // gigabyte of memory.
  ASSERT_TRUE(PQ::GetFrameLayout(YW::kPixelFormat_BGRA_4444_32f, 16384, 4096, &layout));
  EXPECT_EQ(layout.totalBytes, PQ::kMaxFrameBytes);  // exactly 1 GiB is allowed
}

// The kernel's flags of the mapping holding `address` ("hg": huge pages
// asked for), or "" when no mapping holds it.
std::string MappingFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    // A mapping starts with a line such as "start-end" in hexadecimal, followed by lines of
    // details. Lines that do not parse as two numbers with a dash between them belong to the
    // mapping last seen.
    if (std::istringstream head(line); head >> std::hex >> start >> dash >> end && dash == '-') {
      // The end address is the first one outside the mapping.
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      // Skips the 8 characters of "VmFlags:" and adds a space, so that a search for " hg " also
      // finds the flag when it comes last.
      return line.substr(8) + " ";
    }
  }
  return "";
}

// Whether the system still maps the pages from `address` on.
bool Mapped(void* address, std::size_t bytes) {
  // mincore writes one byte for each page, so the vector is rounded up to whole pages: 8294400
  // bytes are 2025 pages of 4096.
  std::vector<unsigned char> resident((bytes + 4095) / 4096);
  // ENOMEM is how mincore reports a range that is not fully mapped. Any other error counts as
  // mapped, so the address must lie on a page boundary.
  return mincore(address, bytes, resident.data()) == 0 || errno != ENOMEM;
}

// Pictures of 2 MiB or more, where whole huge pages waste at most an eighth
// of them, lie on huge pages from a 2 MiB boundary, zeroed and laid out as
// any frame. Other sizes keep the heap's 64-byte aligned blocks. A block
// goes to the next frame of its size zeroed again (an earlier picture
// never shows through); past the four kept, blocks leave the process.
TEST(VideoFrames, LargePicturesLieOnHugePagesKeptForFramesOfTheirSize) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool kHugePages = false;  // the heap serves every picture there
#else
  constexpr bool kHugePages = true;
#endif
  // Without this file the kernel has no transparent huge pages, and the "hg" flag cannot be
  // expected.
  const bool kernelHasHugePages = std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled").good();
  struct {
    yulmediatypes::PixelFormat format;
    std::int32_t width, height, rowBytes;
    std::int64_t bytes;
    bool huge;
  } cases[] = {
      {YW::kPixelFormat_VUYA_4444_8u_709, 1920, 1080, 7680, 8294400, true},  // 8 MiB mapped
      {YW::kPixelFormat_BGRA_4444_8u, 1024, 512, 4096, 2 << 20, true},       // exactly one huge page
      {YW::kPixelFormat_BGRA_4444_8u, 1024, 511, 4096, (2 << 20) - 4096, false},
      {YW::kPixelFormat_YUV_420_Planar_8u_601, 1920, 1080, 1920, 3110400, false},  // 4 MiB would waste 35 %
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    std::uint8_t* earlier = nullptr;
    // The first frame is let go at the end of its turn, so the second one asks for the same size
    // while that block is being kept.
    for (int turn = 0; turn < 2; ++turn) {
      YW::VideoFrameRef frame;
      ASSERT_EQ(PQ::CreateVideoFrame(frame, c.format, c.width, c.height, kPixelAspectRatio_Square), 0);
      auto buffer = Buffer(frame);
      ASSERT_TRUE(buffer);
      std::uint8_t* pixels = buffer->GetPixels();
      EXPECT_EQ(Layout(frame)->GetRowBytes(), c.rowBytes);
      EXPECT_EQ(buffer->GetBufferSize(), c.bytes);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels) % 64, 0u);
      // On the second turn this shows that the 0xA5 bytes written below were cleared before the
      // block was handed on.
      EXPECT_TRUE(std::all_of(pixels, pixels + c.bytes, [](std::uint8_t b) { return b == 0; })) << turn;
      std::memset(pixels, 0xA5, static_cast<std::size_t>(c.bytes));
      // Blocks from the heap may come back at any address, so the alignment, flag and reuse checks
      // are for huge pages only.
      if (!c.huge || !kHugePages) continue;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels) % kHugePage, 0u);
      if (kernelHasHugePages) {
        EXPECT_NE(MappingFlags(pixels).find(" hg "), std::string::npos);
      }
      if (turn == 1) {
        EXPECT_EQ(pixels, earlier) << "the kept block was not handed on";
      }
      earlier = pixels;
    }
  }
  // Five pictures let go: the first one's block is the one not kept.
  if (!kHugePages) return;
  std::vector<YW::VideoFrameRef> frames(5);
  for (auto& frame : frames)
    ASSERT_EQ(
        PQ::CreateVideoFrame(frame, YW::kPixelFormat_VUYA_4444_8u_709, 1920, 1080, kPixelAspectRatio_Square),
        0);
  std::vector<std::uint8_t*> pixels;
  // The addresses are noted while the frames live, because afterwards there is nothing left to
  // ask. From then on they only go to Mapped and must not be read through.
  for (auto& frame : frames) pixels.push_back(Buffer(frame)->GetPixels());
  frames.clear();
  EXPECT_FALSE(Mapped(pixels[0], 8294400)) << "more than four blocks stay mapped";
  for (std::size_t i = 1; i < pixels.size(); ++i) EXPECT_TRUE(Mapped(pixels[i], 8294400)) << i;
}

// A frame over memory its caller lends: the bytes stay as they were and
// are the frame's pixels; the lender hears once that the frame is gone,
// and at once when the frame is refused.
TEST(VideoFrames, AFrameOverLentMemoryLeavesItAndHandsItBackOnce) {
  // Filled with a value other than zero, so that clearing the lent memory would show.
  std::vector<std::uint8_t> memory(144000 + 16, 0x5A);
  int released = 0;
  const auto release = [&] { ++released; };
  {
    // The inner block ends the life of both the frame and its buffer reference, after which the
    // count must be 1.
    YW::VideoFrameRef frame;
    ASSERT_EQ(PQ::CreateVideoFrameOver(frame, YW::kPixelFormat_DV_625, 720, 576, kPixelAspectRatio_Square,
                                       memory.data(), 144000, release),
              0);
    auto buffer = Buffer(frame);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->GetPixels(), memory.data());
    EXPECT_EQ(buffer->GetBufferSize(), 144000);
    EXPECT_EQ(buffer->GetPixels()[143999], 0x5A) << "lent memory is not cleared";
    EXPECT_EQ(released, 0);
  }
  EXPECT_EQ(released, 1);

  // The lent size is checked to the byte: DV 625 needs 144000 and gets 143999, and 4 x 4 BGRA
  // needs 64 and gets 63.
  struct {
    yulmediatypes::PixelFormat format;
    std::int32_t width, height;
    std::int64_t bytes;
    std::int32_t result;
  } refused[] = {
      {YW::kPixelFormat_DV_625, 720, 576, 143999, PQ::kResult_BadSize},
      {YW::kPixelFormat_BGRA_4444_8u, 4, 4, 63, PQ::kResult_BadSize},
      {YW::kPixelFormat_BGRA_4444_8u, 0, 4, 64, PQ::kResult_BadSize},
      {YW::kPixelFormat_Any, 4, 4, 144000, PQ::kResult_UnknownFormat},
  };
  for (const auto& r : refused) {
    released = 0;
    YW::VideoFrameRef frame;
    EXPECT_EQ(PQ::CreateVideoFrameOver(frame, r.format, r.width, r.height, kPixelAspectRatio_Square,
                                       memory.data(), r.bytes, release),
              r.result);
    EXPECT_FALSE(frame);
    // A refused lender has already been told, so a caller must not free the memory a second time
    // on failure.
    EXPECT_EQ(released, 1) << r.bytes;
  }
}

TEST(VideoFrames, OnlyTheSoleHolderOfAnUncachedFrameWritesItInPlace) {
  YW::VideoFrameRef frame;
  ASSERT_EQ(
      PQ::CreateVideoFrame(frame, YW::kPixelFormat_YUV_420_Planar_8u_601, 6, 4, kPixelAspectRatio_Square), 0);
  frame->SetFieldType(yulmediatypes::kFieldType_LowerFirst);
  frame->SetFinished(true);
  // The buffer is 24 + 2 * 6 = 36 bytes, and i * 7 stays at 245 or less, so every byte is
  // different and a shifted copy would be noticed.
  for (std::int64_t i = 0; i < Buffer(frame)->GetBufferSize(); ++i)
    Buffer(frame)->GetPixels()[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(PQ::MakeWriteableVideoFrame(frame, yulmediatypes::kRenderQuality_Full).Get(), frame.Get());

  // Captures `frame` by reference, so each call sees the state set just before it.
  auto expectCopy = [&](const char* why) {
    SCOPED_TRACE(why);
    YW::VideoFrameRef copy = PQ::MakeWriteableVideoFrame(frame, yulmediatypes::kRenderQuality_Full);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), frame.Get());
    EXPECT_FALSE(copy->IsCached());
    EXPECT_EQ(copy->GetFieldType(), yulmediatypes::kFieldType_LowerFirst);
    EXPECT_TRUE(copy->IsFinished());
    EXPECT_EQ(std::memcmp(Buffer(copy)->GetPixels(), Buffer(frame)->GetPixels(), 6 * 4 + 2 * 3 * 2), 0);
    // The copy must be open to changes, even though the frame it came from was read-only or
    // cached.
    EXPECT_TRUE(copy->MarkModified());
  };
  {
    // Lives only inside this block, so that the read-only and cached cases below are tested with a
    // single holder.
    YW::VideoFrameRef second = frame;
    expectCopy("a second holder");
  }
  frame->SetReadOnly(true);
  expectCopy("read-only");
  frame->SetReadOnly(false);
  // Comes last because a frame cannot be made uncached again.
  frame->SetCached(true);
  expectCopy("cached");
  EXPECT_FALSE(PQ::MakeWriteableVideoFrame(YW::VideoFrameRef(), yulmediatypes::kRenderQuality_Full));
}

TEST(VideoFrames, ACachedFrameRefusesEveryChange) {
  YW::VideoFrameRef frame;
  ASSERT_EQ(PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, 4, 4, kPixelAspectRatio_Square), 0);
  frame->SetCached(true);
  frame->SetCached(false);  // one way
  EXPECT_TRUE(frame->IsCached());
#ifdef NDEBUG
  // In release builds a forbidden change is refused quietly: the setters return nothing, so only
  // reading the values back shows that they did nothing.
  EXPECT_FALSE(frame->MarkModified());
  frame->SetFieldType(yulmediatypes::kFieldType_UpperFirst);
  frame->SetPixelAspectRatio(yulmediatypes::kPixelAspectRatio_DVPAL);
  EXPECT_EQ(frame->GetFieldType(), yulmediatypes::kFieldType_Progressive);
  EXPECT_EQ(frame->GetPixelAspectRatio(), kPixelAspectRatio_Square);
  EXPECT_EQ(frame->GetModificationCount(), 0u);
#else
  // In debug builds the same calls end the program. EXPECT_DEATH runs them in a child process, so
  // this one goes on.
  EXPECT_DEATH(frame->MarkModified(), "cached frame");
  EXPECT_DEATH(frame->SetFieldType(yulmediatypes::kFieldType_UpperFirst), "cached frame");
#endif
}

TEST(VideoFrames, CompatibleFramesTakeTheKindButNotThePicture) {
  YW::VideoFrameRef frame, made;
  ASSERT_EQ(PQ::CreateVideoFrame(frame, YW::kPixelFormat_VUYA_4444_8u, 4, 4,
                                 yulmediatypes::kPixelAspectRatio_DVNTSC),
            0);
  frame->SetFieldType(yulmediatypes::kFieldType_UpperFirst);
  frame->SetAlphaChannel(yulmediatypes::kAlphaChannel_Premultiplied);
  ASSERT_EQ(frame->CreateCompatibleFrame(made, 9, 2), 0);
  EXPECT_EQ(made->GetBounds(), (YW::Rect{0, 0, 9, 2}));
  EXPECT_EQ(made->GetPixelFormat(), YW::kPixelFormat_VUYA_4444_8u);
  EXPECT_EQ(made->GetPixelAspectRatio(), yulmediatypes::kPixelAspectRatio_DVNTSC);
  EXPECT_EQ(made->GetFieldType(), yulmediatypes::kFieldType_UpperFirst);
  EXPECT_EQ(made->GetAlphaChannel(), yulmediatypes::kAlphaChannel_Premultiplied);
  // Nothing has been drawn in the new frame, so its alpha bounds start as none instead of being
  // taken over.
  EXPECT_EQ(made->GetAlphaBounds(), YW::kAlphaBounds_None);
  // The right edge is not part of a rectangle, so 9 still fits a frame 9 pixels wide, while 10
  // reaches past it.
  EXPECT_TRUE(made->ContainsRect({1, 0, 9, 2}));
  EXPECT_FALSE(made->ContainsRect({1, 0, 10, 2}));
  EXPECT_EQ(frame->CreateCompatibleFrame(made, 0, 2), PQ::kResult_BadSize);
}

}  // namespace
