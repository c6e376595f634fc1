/*
 * Checks where the segment writers place macroblocks in a picture, with hand-filled work areas
 * standing in for decoded data. A DVFrameInfo selects the writer, which is then called with a
 * target, the work area and the channel, sequence and segment numbers. The first test writes whole
 * frames and looks for bytes left unwritten; the second writes one segment and looks at where a
 * single macroblock landed. Both expect a signed sample to be stored plus 128, and both clear the
 * picture first so that an unwritten byte reads 0.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVSegmentDecoder.h"

namespace {

using qd::bitmap::bitmap_t;

// One frame layout: is525, format and standard go into the DVFrameInfo, and channels counts up
// from firstChannel, so the second 720-line picture uses channels 2 and 3. For 525 4:1:1, 1
// channel * 10 sequences * 27 segments * 5 macroblocks = 1350 macroblocks, which at 256 pixels
// make 720 * 480.
struct Layout {
  const char* name;
  int is525, format, width, height, sequences, decodedSequences, channels, firstChannel, standard;
  std::uint32_t planar;
};

// Every macroblock of a frame, written with mid-grey samples over a picture
// filled with zeros, must cover every pixel of every plane (and since the
// macroblock count equals the picture's area in macroblocks, each exactly once).
TEST(DvPlacementTest, EveryLayoutCoversItsPicture) {
  const Layout layouts[] = {
      {"525 4:1:1", 1, 1, 720, 480, 10, 10, 1, 0, 2, qd::bitmap::FourCC("QD41")},
      {"625 4:2:0", 0, 1, 720, 576, 12, 12, 1, 0, 2, qd::bitmap::FourCC("QD40")},
      {"625 4:1:1", 0, 0, 720, 576, 12, 12, 1, 0, 0, qd::bitmap::FourCC("QD41")},
      {"525 50", 1, 4, 720, 480, 10, 10, 2, 0, 0, qd::bitmap::FourCC("QD42")},
      {"625 50", 0, 4, 720, 576, 12, 12, 2, 0, 0, qd::bitmap::FourCC("QD42")},
      {"1080 60", 1, 20, 1280, 1080, 10, 10, 4, 0, 1, qd::bitmap::FourCC("QD52")},
      {"1080 50", 0, 20, 1440, 1080, 12, 12, 4, 0, 1, qd::bitmap::FourCC("QD52")},
      {"720 first picture", 1, 24, 960, 720, 10, 10, 2, 0, 1, qd::bitmap::FourCC("QD52")},
      {"720 second picture", 1, 24, 960, 720, 10, 10, 2, 2, 1, qd::bitmap::FourCC("QD52")},
      {"720 at 50", 0, 24, 960, 720, 12, 10, 2, 0, 1, qd::bitmap::FourCC("QD52")},
  };
  alignas(16) std::uint8_t work[qd::dv::kWorkAreaBytes] = {};
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    qd::dv::DVFrameInfo info;
    info.is525 = l.is525;
    info.format = l.format;
    info.standard = l.standard;
    for (bool planar : {true, false}) {
      bitmap_t b;
      b.fourcc = planar ? l.planar : qd::bitmap::FourCC(l.standard == 1 ? "U709" : "YUY2");
      b.bytesPerPixel = qd::bitmap::BytesPerPixel(b.fourcc);
      b.width = static_cast<std::uint32_t>(l.width);
      b.height = static_cast<std::uint32_t>(l.height);
      b.SetStride(16);
      ASSERT_TRUE(b.Allocate(0));
      qd::dv::WriteTarget t{};
      for (int p = 0; p < 3; ++p) {
        t.planes[p] = b.planes[p];
        t.strides[p] = b.rowBytes[p];
        // Cleared row by row over the bytes in use, as the stride may be longer than a row's
        // pixels; the check below skips the padding in the same way.
        if (p < b.PlaneCount())
          for (std::uint32_t y = 0; y < b.PlaneRows(p); ++y)
            std::memset(b.planes[p] + static_cast<std::size_t>(y) * b.rowBytes[p], 0, b.PlaneRowBytes(p));
      }
      t.width = l.width;
      t.height = l.height;
      const qd::dv::SegmentWriter write =
          planar ? qd::dv::SelectPlanarWriter(info) : qd::dv::SelectPackedWriter(info);
      for (int c = l.firstChannel; c < l.firstChannel + l.channels; ++c)
        for (int s = 0; s < l.decodedSequences; ++s)
          for (int v = 0; v < 27; ++v) write(t, work, c, s, v);
      for (int p = 0; p < b.PlaneCount(); ++p)
        for (std::uint32_t y = 0; y < b.PlaneRows(p); ++y)
          for (std::size_t x = 0; x < b.PlaneRowBytes(p); ++x)
            ASSERT_EQ(b.planes[p][y * b.rowBytes[p] + x], 0x80)
                << (planar ? "planar" : "packed") << " plane " << p << " at " << x << "," << y;
    }
  }
}

// Segment 0 of sequence 0: macroblock 3 is the top-left one, except in the
// 1080-line layouts (row 4 at 60 Hz, row 1 at 50 Hz).
TEST(DvPlacementTest, FirstSegmentPlacesMacroblockThree) {
  struct Case {
    int is525, format, width, height, row;
  } cases[] = {{1, 1, 720, 480, 0},  {0, 1, 720, 576, 0},    {0, 0, 720, 576, 0},   {1, 4, 720, 480, 0},
               {1, 24, 960, 720, 0}, {1, 20, 1280, 1080, 4}, {0, 20, 1440, 1080, 1}};
  for (const auto& c : cases) {
    qd::dv::DVFrameInfo info;
    info.is525 = c.is525;
    info.format = c.format;
    bitmap_t b;
    b.fourcc = qd::bitmap::FourCC("YUY2");
    b.bytesPerPixel = 2;
    b.width = static_cast<std::uint32_t>(c.width);
    b.height = static_cast<std::uint32_t>(c.height);
    b.SetStride(16);
    ASSERT_TRUE(b.Allocate(0));
    std::memset(b.planes[0], 0, static_cast<std::size_t>(b.rowBytes[0]) * b.height);
    // Only macroblock 3 carries non-zero samples.
    alignas(16) std::uint8_t work[qd::dv::kWorkAreaBytes];
    std::memset(work, 0x80, sizeof work);  // samples of -128 store as 0
    const int blocks = c.format == 20 || c.format == 24 ? 8 : 6;
    // Macroblock 3 follows three others of 6 or 8 block slots, so it starts at slot 18 or 24. Its
    // samples of 16 store as 16 + 128 = 0x90.
    std::memset(work + 3 * blocks * qd::dv::kBlockSlotBytes, 0x10, blocks * qd::dv::kBlockSlotBytes);
    qd::dv::WriteTarget t{{b.planes[0]}, {b.rowBytes[0]}, c.width, c.height};
    qd::dv::SelectPackedWriter(info)(t, work, 0, 0, 0);
    EXPECT_EQ(b.planes[0][static_cast<std::size_t>(c.row) * 16 * b.rowBytes[0]], 0x90) << c.format;
  }
}

}  // namespace
