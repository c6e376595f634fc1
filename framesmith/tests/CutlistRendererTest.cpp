/*
 * Checks the frame helpers of the cutlist renderer on frames made in memory, then measures the
 * scaling in ConformFrame against ffmpeg. The tests start from Request(), change a few fields, and
 * pin down which frames count as fitting, when a helper hands back the very same frame object, and
 * what comes of an empty frame. ConformedInDepth carries the two ffmpeg tests: it copies a picture
 * into the format under test, conforms it there and copies it back to 8 bits, so that both results
 * can be compared by PSNR. Those two tests need an ffmpeg that RunCommand can start, and they pass
 * raw pictures through temporary files.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrameManipulators.h"
#include "Tapewell/CountedObject.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/tests/TestFrames.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/AlphaChannel.h"

namespace {

using framesmith_test::Fill;
using framesmith_test::MakeFrame;
using framesmith_test::Request;
using framesmith_test::Row;
using QV::RenderParams;
using namespace yulmediatypes;

// One row of the table below: the frame's size, aspect, offset and field type, then what the
// request asks for, then the expected answer. The field values are plain numbers, so that a row
// can pair a frame and a request freely; the frame's one is cast to FieldType when it is set.
struct ConformCase {
  const char* name;
  std::int32_t width, height;
  PixelAspectRatio aspect;
  std::int32_t offsetX, offsetY;
  std::uint32_t frameField, requestField, fieldPass;
  RenderQuality quality;
  bool conforms;
};

TEST(CutlistRenderer, FrameAlreadyConformsToOutput) {
  const PixelAspectRatio sq = kPixelAspectRatio_Square;
  // Either the output size or the sequence size conforms. An offset of -1, -1 means no placement,
  // but -1, 5 is a real offset and fails. Differing field types are tolerated at medium quality
  // and refused at high. In a field pass a frame of field type 2 fits a progressive request (0)
  // but not an interlaced one (1), and a progressive frame does not fit the interlaced request
  // either.
  const ConformCase cases[] = {
      {"output size", 1280, 720, sq, 0, 0, 0, 0, 0, kRenderQuality_High, true},
      {"no placement as -1, -1", 1280, 720, sq, -1, -1, 0, 0, 0, kRenderQuality_High, true},
      {"sequence size", 1920, 1080, sq, 0, 0, 0, 0, 0, kRenderQuality_High, true},
      {"other size", 640, 360, sq, 0, 0, 0, 0, 0, kRenderQuality_High, false},
      {"other aspect", 1280, 720, kPixelAspectRatio_DVNTSC, 0, 0, 0, 0, 0, kRenderQuality_High, false},
      {"display offset", 1280, 720, sq, 3, 0, 0, 0, 0, kRenderQuality_High, false},
      {"offset with one -1", 1280, 720, sq, -1, 5, 0, 0, 0, kRenderQuality_High, false},
      {"fields differ, quality 2", 1280, 720, sq, 0, 0, 1, 0, 0, kRenderQuality_Medium, true},
      {"fields differ, quality 3", 1280, 720, sq, 0, 0, 1, 0, 0, kRenderQuality_High, false},
      {"field pass into progressive", 1280, 720, sq, 0, 0, 2, 0, 1, kRenderQuality_High, true},
      {"field pass into interlaced", 1280, 720, sq, 0, 0, 2, 1, 1, kRenderQuality_High, false},
      {"field pass, progressive frame", 1280, 720, sq, 0, 0, 0, 1, 1, kRenderQuality_High, false},
  };
  for (const ConformCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh request for each row, so that no setting of one case reaches the next.
    RenderParams p = Request();
    p.quality = c.quality;
    p.fieldType = c.requestField;
    p.fieldPass = c.fieldPass;
    // Any pixel format: it is not looked at.
    YW::VideoFrameRef frame = MakeFrame(kPixelFormat_VUYA_4444_8u, c.width, c.height, c.aspect);
    frame->SetFieldType(static_cast<FieldType>(c.frameField));
    frame->SetDisplayOffset(c.offsetX, c.offsetY);
    EXPECT_EQ(QV::FrameAlreadyConformsToOutput(frame, p), c.conforms);
  }
  // An empty frame throws instead of counting as not conforming, so callers have to check for a
  // missing frame first.
  EXPECT_THROW(QV::FrameAlreadyConformsToOutput({}, Request()), KWB::NullInterfaceException);
}

// The answer depends on the frame's width and height against the request's sequence size, with a
// special rule for packed 4:2:2, whose frames may be half as wide as the sequence.
TEST(CutlistRenderer, FrameIsAtSequenceSize) {
  struct Case {
    const char* name;
    PixelFormat format;
    std::int32_t width, height;
    std::uint32_t sequenceWidth;
    bool atSequenceSize;
  } const cases[] = {
      {"sequence size", kPixelFormat_BGRA_4444_8u, 1920, 1080, 1920, true},
      {"smaller than the output", kPixelFormat_BGRA_4444_8u, 1000, 700, 1920, false},
      {"other size", kPixelFormat_BGRA_4444_8u, 1920, 1088, 1920, false},
      {"packed pairs at half width", kPixelFormat_YUY2_422_8u_601, 960, 1080, 1920, true},
      {"packed pairs, odd width halved down", kPixelFormat_UYVY_422_8u_709, 960, 1080, 1921, true},
      {"4:4:4:4 at half width", kPixelFormat_BGRA_4444_8u, 1280, 1080, 2560, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderParams p = Request();
    // Packed 4:2:2 rows use half the usual output width, 640 instead of 1280, to go with frames at
    // half the sequence width. The halving rounds down: a sequence 1921 wide gives 1921 / 2 = 960,
    // which the UYVY row matches. BGRA has no such rule, so 1280 against a sequence of 2560 is
    // refused.
    p.width = c.format == kPixelFormat_BGRA_4444_8u ? 1280 : 640;
    p.sequenceWidth = c.sequenceWidth;
    EXPECT_EQ(QV::FrameIsAtSequenceSize(MakeFrame(c.format, c.width, c.height), p), c.atSequenceSize);
  }
  // Already at the output size, even where that is the sequence size.
  RenderParams same = Request();
  // Output and sequence are now both 1920 x 1080. The frame needs no scaling, so the answer has to
  // be false although the sizes agree.
  same.width = 1920;
  same.height = 1080;
  EXPECT_FALSE(QV::FrameIsAtSequenceSize(MakeFrame(kPixelFormat_BGRA_4444_8u, 1920, 1080), same));
}

// ConformFrame makes a new frame only for a sequence-sized input. Other sizes come back as the
// same object, so a caller can't take the result to be at the output size.
TEST(CutlistRenderer, ConformFrameScalesSequenceFramesOnly) {
  RenderParams p = Request();
  YW::VideoFrameRef sequence = MakeFrame(kPixelFormat_BGRA_4444_8u, 1920, 1080);
  Fill(sequence, {10, 20, 30, 255});
  // The field type is set before scaling to show that it is carried over to the new frame, which
  // would otherwise start with its own default.
  sequence->SetFieldType(kFieldType_UpperFirst);
  YW::VideoFrameRef scaled = QV::ConformFrame(sequence, p);
  ASSERT_TRUE(scaled);
  EXPECT_NE(scaled.Get(), sequence.Get());
  EXPECT_EQ(scaled->GetBounds(), (YW::Rect{0, 0, 1280, 720}));
  EXPECT_EQ(scaled->GetFieldType(), kFieldType_UpperFirst);
  // One pixel well inside the picture, x 600 and y 400, is enough for a flat fill. Scaling a
  // constant colour must give that colour back, with one level allowed for rounding; bytes 0 and 2
  // are blue and red.
  const std::uint8_t* row = Row(scaled, 400);
  EXPECT_NEAR(row[600 * 4 + 0], 10, 1);
  EXPECT_NEAR(row[600 * 4 + 2], 30, 1);

  YW::VideoFrameRef small = MakeFrame(kPixelFormat_BGRA_4444_8u, 320, 200);
  // 320 x 200 is neither the output nor the sequence size, and the identical pointer proves that
  // nothing was scaled or copied.
  EXPECT_EQ(QV::ConformFrame(small, p).Get(), small.Get());
  EXPECT_THROW(QV::ConformFrame({}, p), KWB::NullInterfaceException);
}

TEST(CutlistRenderer, CreationHelpers) {
  RenderParams p = Request();
  // The odd height shows how a field frame rounds: 721 / 2 gives 360 lines, while the whole frame
  // keeps 721. The width is not halved.
  p.height = 721;
  p.pixelFormat = kPixelFormat_VUYA_4444_8u_709;
  YW::VideoFrameRef whole = QV::CreateOutputFrame(p, false, false);
  YW::VideoFrameRef field = QV::CreateOutputFieldFrame(p, false, false);
  ASSERT_TRUE(whole && field);
  EXPECT_EQ(whole->GetBounds(), (YW::Rect{0, 0, 1280, 721}));
  EXPECT_EQ(field->GetBounds(), (YW::Rect{0, 0, 1280, 360}));
  EXPECT_EQ(field->GetPixelFormat(), kPixelFormat_VUYA_4444_8u_709);

  // Working formats follow the template frame, else the request.
  YW::VideoFrameRef yuy2 = MakeFrame(kPixelFormat_YUY2_422_8u_709, 64, 32);
  EXPECT_EQ(QV::CreateOutputFrameLike(p, yuy2, false, false)->GetPixelFormat(),
            kPixelFormat_VUYA_4444_8u_709);
  p.pixelFormat = kPixelFormat_BGRA_4444_32f;
  EXPECT_EQ(QV::CreateOutputFrameLike(p, {}, false, false)->GetPixelFormat(), kPixelFormat_BGRA_4444_32f);
  // Full linear quality changes the working format even though the request still names the plain
  // 32-bit float one: the result is the linear float format.
  p.quality = kRenderQuality_FullLinear;
  EXPECT_EQ(QV::CreateOutputFrameLike(p, {}, false, false)->GetPixelFormat(),
            kPixelFormat_BGRP_4444_32f_Linear);

  // A frame the library cannot make is an empty result.
  p.width = 100000;
  // The failure shows as an empty reference and not as an exception, so callers must test the
  // result before using it.
  EXPECT_FALSE(QV::CreateOutputFrame(p, false, false));
  EXPECT_FALSE(QV::CreateOutputFrameLike(p, {}, false, false));
}

TEST(CutlistRenderer, ConvertFramePixelFormat) {
  RenderParams p = Request();
  YW::VideoFrameRef bgra = MakeFrame(kPixelFormat_BGRA_4444_8u, 320, 200, kPixelAspectRatio_DVPAL);
  Fill(bgra, {0, 0, 255, 255});
  bgra->SetFieldType(kFieldType_LowerFirst);
  // The frame already has the wanted format, so the same object returns without a copy. The aspect
  // and field type set above are unusual on purpose, as the converted frame further down must
  // carry them too.
  EXPECT_EQ(QV::ConvertFramePixelFormat(p, bgra, kPixelFormat_BGRA_4444_8u, {}).Get(), bgra.Get());
  // Only with the last flag cleared does what the receiver takes win over the wish.
  EXPECT_EQ(QV::SelectOutputPixelFormat(kPixelFormat_VUYA_4444_8u, kPixelFormat_BGRA_4444_8u,
                                        {kPixelFormat_BGRA_4444_8u}, kRenderQuality_High, false),
            kPixelFormat_BGRA_4444_8u);
  // Leaving out the last argument keeps the wish, VUYA, although the receiver's list holds nothing
  // but BGRA.
  EXPECT_EQ(QV::SelectOutputPixelFormat(kPixelFormat_VUYA_4444_8u, kPixelFormat_BGRA_4444_8u,
                                        {kPixelFormat_BGRA_4444_8u}, kRenderQuality_High),
            kPixelFormat_VUYA_4444_8u);

  YW::VideoFrameRef vuya = QV::ConvertFramePixelFormat(p, bgra, kPixelFormat_VUYA_4444_8u, {});
  ASSERT_TRUE(vuya);
  // A real conversion must not write into the source, so the result has to be another object. At
  // 320 x 200 the frame is not sequence-sized, which is why its bounds stay as they were.
  EXPECT_NE(vuya.Get(), bgra.Get());
  EXPECT_EQ(vuya->GetPixelFormat(), kPixelFormat_VUYA_4444_8u);
  EXPECT_EQ(vuya->GetBounds(), bgra->GetBounds());
  EXPECT_EQ(vuya->GetPixelAspectRatio(), kPixelAspectRatio_DVPAL);
  EXPECT_EQ(vuya->GetFieldType(), kFieldType_LowerFirst);
  // Pure red in studio-range 601: Y 81, Cb 90, Cr 240.
  const std::uint8_t* px = Row(vuya, 100) + 160 * 4;
  // The bytes lie in the order V, U, Y, A, so Cr comes first and luma third. The source fill is in
  // the order B, G, R, A, which is why red was its third value.
  EXPECT_NEAR(px[0], 240, 1);
  EXPECT_NEAR(px[1], 90, 1);
  EXPECT_NEAR(px[2], 81, 1);

  // A sequence-sized frame comes out at the output size.
  YW::VideoFrameRef sequence = MakeFrame(kPixelFormat_BGRA_4444_8u, 1920, 1080);
  // Conversion conforms as well: 1920 x 1080 is this request's sequence size, so one call changes
  // both the format and the size.
  EXPECT_EQ(QV::ConvertFramePixelFormat(p, sequence, kPixelFormat_VUYA_4444_8u, {})->GetBounds(),
            (YW::Rect{0, 0, 1280, 720}));

  // A format no frame can be made in leaves the frame as it was.
  const PixelFormat unknown{0x5A5A5A5A, 0};
  // A caller that needs the new format must check the format of the result, because a failed
  // conversion returns the input and not an empty frame.
  EXPECT_EQ(QV::ConvertFramePixelFormat(p, bgra, unknown, {}).Get(), bgra.Get());
  EXPECT_FALSE(QV::ConvertFramePixelFormat(p, {}, kPixelFormat_VUYA_4444_8u, {}));
}

// CompositeOverBlack scales each colour sample's distance from black by alpha and sets alpha to
// 255. For BGRA 200 at alpha 128 that is 200 * 128 / 255 = 100. In VUYA black is luma 16 and
// chroma 128: V 228 gives 128 + 100 * 128 / 255 = 178, U 28 gives 78, and Y 216 gives 16 + 200 *
// 128 / 255 = 116.
TEST(CutlistRenderer, CompositeOverBlack) {
  struct Case {
    const char* name;
    PixelFormat format;
    std::uint8_t in[4];
    std::uint8_t out[4];
  } const cases[] = {
      // Straight alpha 128: every colour sample half way to black.
      {"BGRA", kPixelFormat_BGRA_4444_8u, {200, 100, 51, 128}, {100, 50, 26, 255}},
      {"BGRA transparent", kPixelFormat_BGRA_4444_8u, {200, 100, 51, 0}, {0, 0, 0, 255}},
      {"VUYA", kPixelFormat_VUYA_4444_8u, {228, 28, 216, 128}, {178, 78, 116, 255}},
      {"VUYA 709 opaque", kPixelFormat_VUYA_4444_8u_709, {228, 28, 216, 255}, {228, 28, 216, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An odd width and height, so that the last column and the last row are not a multiple of some
    // even step in the blending loop.
    YW::VideoFrameRef frame = MakeFrame(c.format, 33, 7);
    Fill(frame, c.in);
    // A read-only frame may be shared with other holders, so the blend must go into a copy.
    frame->SetReadOnly(true);
    YW::VideoFrameRef result = QV::CompositeOverBlack(frame, kRenderQuality_High);
    ASSERT_TRUE(result);
    // The read-only frame stays as it was; the result is a copy.
    EXPECT_NE(result.Get(), frame.Get());
    // The last pixel of the source still has its own alpha; an in-place blend would have left 255
    // there.
    EXPECT_EQ(Row(frame, 6)[32 * 4 + 3], c.in[3]);
    // The first and last rows at the last column are where a wrong row stride or a short loop
    // would show.
    for (std::int32_t y : {0, 6})
      for (int s = 0; s < 4; ++s) EXPECT_EQ(Row(result, y)[32 * 4 + s], c.out[s]) << "sample " << s;
  }
  // Frames without straight alpha in use come back as they are.
  YW::VideoFrameRef opaque = MakeFrame(kPixelFormat_YUY2_422_8u_601, 32, 8);
  // YUY2 stores no alpha, and premultiplied colour has already been scaled by it, so a second
  // multiplication would darken the picture. Both return the same object.
  EXPECT_EQ(QV::CompositeOverBlack(opaque, kRenderQuality_High).Get(), opaque.Get());
  YW::VideoFrameRef premultiplied = MakeFrame(kPixelFormat_BGRA_4444_8u, 32, 8);
  premultiplied->SetAlphaChannel(kAlphaChannel_Premultiplied);
  EXPECT_EQ(QV::CompositeOverBlack(premultiplied, kRenderQuality_High).Get(), premultiplied.Get());
  EXPECT_FALSE(QV::CompositeOverBlack({}, kRenderQuality_High));
}

// The formats that keep all four samples of a pixel together can be handled piecewise. The planar
// 4:2:0 one and the two 4:2:2 ones share chroma between neighbouring pixels and report true.
TEST(CutlistRenderer, NeedsWholeFrameAccess) {
  EXPECT_FALSE(QV::NeedsWholeFrameAccess(MakeFrame(kPixelFormat_BGRA_4444_8u, 16, 16)));
  EXPECT_FALSE(QV::NeedsWholeFrameAccess(MakeFrame(kPixelFormat_VUYA_4444_32f, 16, 16)));
  EXPECT_TRUE(QV::NeedsWholeFrameAccess(MakeFrame(kPixelFormat_YUV_420_Planar_8u_601, 16, 16)));
  // V210 packs pixels in groups of six and pads its rows to blocks of 48, so this width is one
  // full block.
  EXPECT_TRUE(QV::NeedsWholeFrameAccess(MakeFrame(kPixelFormat_V210_422_10u_709, 48, 16)));
  EXPECT_TRUE(QV::NeedsWholeFrameAccess(MakeFrame(kPixelFormat_UYVY_422_8u_601, 16, 16)));
}

}  // namespace

namespace {

// An 8-bit picture copied into `format`, conformed there to `width` x
// `height`, and copied back into the picture's own format; empty (and a
// failure noted) where a step fails.
YW::VideoFrameRef ConformedInDepth(const YW::VideoFrameRef& picture, const PixelFormat& format,
                                   std::int32_t width, std::int32_t height) {
  RenderParams p = Request();
  // The sequence size must equal the picture's size. ConformFrame scales sequence-sized frames and
  // returns others untouched, so without these two lines the result would keep the old size.
  p.sequenceWidth = static_cast<std::uint32_t>(picture->GetWidth());
  p.sequenceHeight = static_cast<std::uint32_t>(picture->GetHeight());
  p.width = static_cast<std::uint32_t>(width);
  p.height = static_cast<std::uint32_t>(height);
  p.pixelFormat = format;
  p.quality = kRenderQuality_High;
  YW::VideoFrameRef deep = MakeFrame(format, picture->GetWidth(), picture->GetHeight());
  // CopyFrame returns 0 on success. A failure here is noted but does not stop the helper, while
  // the two later steps return an empty frame.
  EXPECT_EQ(PQ::VideoFrameManipulators::CopyFrame(*picture, *deep, p.quality), 0);
  const YW::VideoFrameRef conformed = QV::ConformFrame(deep, p);
  if (!conformed) {
    ADD_FAILURE() << "not conformed";
    return {};
  }
  // The scaling has to stay in the format under test; a silent drop to 8 bits would make the
  // depths indistinguishable.
  EXPECT_EQ(conformed->GetPixelFormat(), format);
  // The copy back goes into the picture's own format, so the caller always compares 8-bit samples,
  // with the same matrix as it put in.
  YW::VideoFrameRef back = MakeFrame(picture->GetPixelFormat(), width, height);
  if (PQ::VideoFrameManipulators::CopyFrame(*conformed, *back, p.quality) != 0) {
    ADD_FAILURE() << "not copied back";
    return {};
  }
  return back;
}

}  // namespace

// A 1080-line picture conformed to 720 lines in each RGB depth, read back as
// 8-bit levels, against ffmpeg's area scaler of the same picture.
TEST(CutlistRenderer, ConformFrameOfEachDepthAgainstFfmpegScale) {
  // The ratio is 1.5 in both directions, so an output pixel covers parts of several source pixels
  // and the filter weights matter.
  constexpr std::int32_t kW = 1920, kH = 1080, kOutW = 1280, kOutH = 720;
  const std::string source = kelvra::testkit::TempPath("conform-source.raw");
  const std::string scaled = kelvra::testkit::TempPath("conform-scaled.raw");
  ASSERT_TRUE(
      kelvra::testkit::RunCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v "
                                  "1 -pix_fmt bgra -f rawvideo " +
                                  kelvra::testkit::Quote(source)));
  ASSERT_TRUE(kelvra::testkit::RunCommand(
      "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 1920x1080 -i " + kelvra::testkit::Quote(source) +
      " -vf scale=1280:720:flags=area -f rawvideo -pix_fmt bgra " + kelvra::testkit::Quote(scaled)));
  const std::vector<std::uint8_t> in = kelvra::testkit::ReadBytes(source);
  const std::vector<std::uint8_t> theirs = kelvra::testkit::ReadBytes(scaled);
  // 1920 * 1080 * 4 = 8294400 bytes, exactly one BGRA frame. A short file would otherwise make the
  // row copies below read past the end.
  ASSERT_EQ(in.size(), static_cast<std::size_t>(kW) * kH * 4);
  ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kOutW) * kOutH * 4);
  YW::VideoFrameRef picture = MakeFrame(kPixelFormat_BGRA_4444_8u, kW, kH);
  // The file has tightly packed rows, while a frame's rows are reached through Row, so the copy
  // goes row by row.
  for (std::int32_t y = 0; y < kH; ++y)
    std::memcpy(Row(picture, y), &in[static_cast<std::size_t>(y) * kW * 4], kW * 4);
  // The same 8-bit picture goes through each depth, so the reference from ffmpeg is made once and
  // serves all three.
  for (const PixelFormat format :
       {kPixelFormat_BGRA_4444_8u, kPixelFormat_BGRA_4444_16u, kPixelFormat_BGRA_4444_32f}) {
    SCOPED_TRACE(yulmediatypes::FindPixelFormatInfo(format)->name);
    const YW::VideoFrameRef back = ConformedInDepth(picture, format, kOutW, kOutH);
    ASSERT_TRUE(back);
    std::vector<std::uint8_t> ours, reference;
    for (std::int32_t y = 0; y < kOutH; ++y)
      for (std::int32_t x = 0; x < kOutW; ++x)
        for (int k = 0; k < 3; ++k) {
          ours.push_back(Row(back, y)[x * 4 + k]);
          reference.push_back(theirs[(static_cast<std::size_t>(y) * kOutW + x) * 4 + k]);
        }
    const double psnr = kelvra::testkit::Psnr(ours.data(), reference.data(), ours.size());
    std::printf("%s: %.1f dB against ffmpeg's scale\n", yulmediatypes::FindPixelFormatInfo(format)->name,
                psnr);
    // 40 dB allows small differences in rounding and weighting between the two scalers, but not a
    // shifted picture or a wrong filter.
    EXPECT_GE(psnr, 40.0);
  }
}

// The same in each VUYA format: ffmpeg makes the picture in planar 4:4:4
// (601 or 709 studio levels) and scales its planes with the area scaler; our
// frame holds the same samples as V, U, Y, A, is conformed in its own depth,
// and is read back as 8-bit samples of its own matrix.
TEST(CutlistRenderer, ConformFrameOfEachVuyaFormatAgainstFfmpegScale) {
  constexpr std::int32_t kW = 1920, kH = 1080, kOutW = 1280, kOutH = 720;
  // A colour matrix as ffmpeg names it, the 8-bit format that holds its samples, and the formats
  // to conform in. Formats are grouped by matrix so that no step converts between 601 and 709,
  // which would change the samples.
  struct Matrix {
    const char* name;
    PixelFormat eightBit;
    std::vector<PixelFormat> formats;
  };
  const std::vector<Matrix> matrices = {
      {"bt601",
       kPixelFormat_VUYA_4444_8u,
       {kPixelFormat_VUYA_4444_8u, kPixelFormat_VUYA_4444_16u, kPixelFormat_VUYA_4444_32f}},
      {"bt709",
       kPixelFormat_VUYA_4444_8u_709,
       {kPixelFormat_VUYA_4444_8u_709, kPixelFormat_VUYA_4444_32f_709}},
  };
  for (const Matrix& matrix : matrices) {
    SCOPED_TRACE(matrix.name);
    // The matrix name is part of both file names, which keeps the pictures of the two rounds
    // apart.
    const std::string source = kelvra::testkit::TempPath(std::string("conform-yuv-") + matrix.name + ".raw");
    const std::string scaled =
        kelvra::testkit::TempPath(std::string("conform-yuv-scaled-") + matrix.name + ".raw");
    ASSERT_TRUE(kelvra::testkit::RunCommand(
        std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 -vf "
                    "scale=out_color_matrix=") +
        matrix.name + ":out_range=tv,format=yuv444p -f rawvideo " + kelvra::testkit::Quote(source)));
    ASSERT_TRUE(kelvra::testkit::RunCommand(
        "ffmpeg -v error -y -f rawvideo -pix_fmt yuv444p -s 1920x1080 -i " + kelvra::testkit::Quote(source) +
        " -vf scale=1280:720:flags=area -f rawvideo -pix_fmt yuv444p " + kelvra::testkit::Quote(scaled)));
    const std::vector<std::uint8_t> in = kelvra::testkit::ReadBytes(source);
    const std::vector<std::uint8_t> theirs = kelvra::testkit::ReadBytes(scaled);
    // In yuv444p the three planes have equal size and follow each other as Y, U, V. Sample i of V
    // therefore starts two planes in: for the source, at 2 * 2073600 + i.
    const std::size_t plane = static_cast<std::size_t>(kW) * kH,
                      outPlane = static_cast<std::size_t>(kOutW) * kOutH;
    ASSERT_EQ(in.size(), plane * 3);
    ASSERT_EQ(theirs.size(), outPlane * 3);
    YW::VideoFrameRef picture = MakeFrame(matrix.eightBit, kW, kH);
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kW + x;
        std::uint8_t* p = Row(picture, y) + x * 4;
        // The planes are interleaved backwards, V from the third, U from the second and Y from the
        // first. Alpha is filled with 255, as the file has none.
        p[0] = in[2 * plane + i];
        p[1] = in[plane + i];
        p[2] = in[i];
        p[3] = 255;
      }
    for (const PixelFormat format : matrix.formats) {
      SCOPED_TRACE(yulmediatypes::FindPixelFormatInfo(format)->name);
      const YW::VideoFrameRef back = ConformedInDepth(picture, format, kOutW, kOutH);
      ASSERT_TRUE(back);
      std::vector<std::uint8_t> ours, reference;
      for (std::int32_t y = 0; y < kOutH; ++y)
        for (std::int32_t x = 0; x < kOutW; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * kOutW + x;
          const std::uint8_t* q = Row(back, y) + x * 4;
          // V, U and Y in the frame's order; the reference below is gathered from its planes in
          // that same order, or the PSNR would compare unlike samples.
          ours.insert(ours.end(), {q[0], q[1], q[2]});
          reference.insert(reference.end(), {theirs[2 * outPlane + i], theirs[outPlane + i], theirs[i]});
        }
      const double psnr = kelvra::testkit::Psnr(ours.data(), reference.data(), ours.size());
      std::printf("%s: %.1f dB against ffmpeg's scale\n", yulmediatypes::FindPixelFormatInfo(format)->name,
                  psnr);
      // One figure covers luma and chroma together, under the same 40 dB limit as the RGB depths.
      EXPECT_GE(psnr, 40.0);
    }
  }
}
