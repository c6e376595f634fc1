/*
 * Checks the PSD codec and its row coder from several sides: single rows are packed and unpacked
 * against known codes, small files are built in memory to probe the reader's limits, and saved
 * files are read back by the codec and by other programs. The in-memory files start from one
 * 40-byte prefix, to which a test appends big-endian samples, one channel after another. Stored
 * fixtures cover the ordinary pixel layouts and, at the end, damaged input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ImageTestSupport.h"
#include "base/ByteOrder.h"
#include "mediafiles/imageio/ImageIOIds.h"
#include "mediafiles/imageio/PackBits.h"
#include "picture/PixelFormat.h"

namespace {

using namespace imagetest;
using qd::bitmap::bitmap_t;
namespace io = qd::imageio;
namespace fmt = qd::bitmap::fmt;
using Bytes = std::vector<std::uint8_t>;

// The coder works inside one buffer: the row lies at the front and the packed bytes are written
// directly behind it, which is why the result is cut out from row.size() on. The space behind the
// row must hold the worst case; for 700 bytes that is 700 + 10 + 4 = 714.
Bytes Encode(const Bytes& row) {
  Bytes buffer(row);
  buffer.resize(row.size() * 2 + row.size() / 64 + 4);
  const std::uint32_t n = io::PackBitsEncodeRow(buffer.data(), static_cast<std::uint32_t>(row.size()));
  return Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(row.size()),
               buffer.begin() + static_cast<std::ptrdiff_t>(row.size() + n));
}

com::HRESULT Decode(const Bytes& packed, std::uint32_t size, Bytes* out) {
  com::IStream* s = MemoryStream(packed);
  io::StreamReader reader(s);
  // The filler makes a byte that the decoder leaves unwritten show up when the row is compared.
  out->assign(size, 0xEE);
  const com::HRESULT hr =
      io::PackBitsDecodeRow(reader, out->data(), size, static_cast<std::uint32_t>(packed.size()));
  s->Release();
  return hr;
}

TEST(PsdCodec, PackBitsCodesAsTiffDoesAndDecodesBack) {
  struct Case {
    // A header byte of 0 to 127 is followed by that many literals plus one; a negative header -n
    // repeats the next byte n + 1 times. So 0xFD, which is -3, stands for four copies, and 3
    // announces four literals.
    Bytes row, packed;
  } cases[] = {
      {{1, 2, 2, 3}, {3, 1, 2, 2, 3}},  // the repeat of two folds into the literal
      {{5, 5, 5, 5}, {0xFD, 5}},        // a run
      {{7}, {0, 7}},                    // one literal byte
      {{1, 2, 2}, {0, 1, 0xFF, 2}},     // a trailing repeat of two stays a repeat
      {{1, 3, 3, 3, 4}, {0, 1, 0xFE, 3, 0, 4}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.row), c.packed);
    Bytes back;
    EXPECT_EQ(Decode(c.packed, static_cast<std::uint32_t>(c.row.size()), &back), com::S_OK);
    EXPECT_EQ(back, c.row);
  }
  // Long runs, long literals and random rows all come back.
  std::mt19937 random(11);
  // Every third round is noise, which gives mostly literals. The others hold runs of round + 1
  // equal bytes, so round 1 gives 0 0 1 1 2 2 and late rounds exceed the 128 bytes that one packet
  // can repeat. The fixed seed makes a reported round repeatable.
  for (int round = 0; round < 200; ++round) {
    Bytes row(1 + random() % 700);
    for (std::size_t i = 0; i < row.size(); ++i)
      row[i] = (round % 3 == 0) ? static_cast<std::uint8_t>(random())
                                : static_cast<std::uint8_t>(i / (1 + round % 300) % 3);
    Bytes back;
    const Bytes packed = Encode(row);
    ASSERT_LE(packed.size(), row.size() + row.size() / 64 + 4);
    ASSERT_EQ(Decode(packed, static_cast<std::uint32_t>(row.size()), &back), com::S_OK);
    ASSERT_EQ(back, row) << round;
  }
  // Data that does not fit its row.
  Bytes out;
  // The four cases in turn: four copies for three bytes, a header promising three literals with
  // two present, one literal and then nothing for the other two bytes, and a no-op header before a
  // run that fills the row exactly.
  EXPECT_EQ(Decode({0xFD, 5}, 3, &out), com::E_FAIL) << "run past the row";
  EXPECT_EQ(Decode({2, 1, 2}, 3, &out), com::E_FAIL) << "literal past the data";
  EXPECT_EQ(Decode({0, 1}, 3, &out), com::E_FAIL) << "data ends first";
  EXPECT_EQ(Decode({0x80, 0xFE, 9}, 3, &out), com::S_OK) << "-128 is skipped";
}

TEST(PsdCodec, LoadsGreyRgbCmykRawAndPackBitsToWhatOthersRead) {
  ExpectFixturesLoad("psd", io::kWarnNotThisFormat, [](const Fixture& f, const bitmap_t& b) {
    std::uint32_t expected = fmt::BGR8;
    // The order of the tests matters: "grey16" also contains "grey", so the longer name has to be
    // tried first. A name that matches nothing here is expected to load as BGR8.
    if (f.name.find("grey16") != std::string::npos) {
      expected = 81;
    } else if (f.name.find("grey") != std::string::npos) {
      expected = 50;
    } else if (f.name.find("rgba") != std::string::npos) {
      expected = 32;
    } else if (f.name.find("cmyk") != std::string::npos) {
      expected = fmt::CMYB;
    } else if (f.name.find("rgb16") != std::string::npos) {
      expected = fmt::BGR2;
    }
    EXPECT_EQ(b.fourcc, expected);
  });
}

// The file stores height before width, the reverse of the parameter order. Behind the 26 header
// bytes come three 4-byte section lengths and a 2-byte compression code, all zero, so samples
// appended to the result start at offset 40.
Bytes PsdHeader(std::uint32_t channels, std::uint32_t w, std::uint32_t h, std::uint32_t bits,
                std::uint32_t mode) {
  Bytes head(26, 0);
  std::memcpy(head.data(), "8BPS", 4);
  head[5] = 1;
  base::bytes::PutBE16(head.data() + 12, channels);
  base::bytes::PutBE32(head.data() + 14, h);
  base::bytes::PutBE32(head.data() + 18, w);
  base::bytes::PutBE16(head.data() + 22, bits);
  base::bytes::PutBE16(head.data() + 24, mode);
  head.resize(40, 0);  // empty sections, compression 0
  return head;
}

TEST(PsdCodec, HeadersShortFilesAndCmykScaling) {
  io::IImageIOManager* m = Manager();
  io::IImageIO* codec = nullptr;
  ASSERT_EQ(m->CreateCodec(io::kCLSID_ImageIO_PSD, &codec), com::S_OK);
  m->Release();
  // 30000 is the largest side accepted, and the limit holds for width and height alike. The
  // 39-byte call passes a valid header and differs in the stated length alone, so it shows that
  // the test needs all 40 bytes.
  EXPECT_EQ(codec->CheckSignature(PsdHeader(3, 30000, 2, 8, 3).data(), 40), com::S_OK);
  EXPECT_EQ(codec->CheckSignature(PsdHeader(3, 30001, 2, 8, 3).data(), 40), io::kWarnNotThisFormat);
  EXPECT_EQ(codec->CheckSignature(PsdHeader(3, 2, 30001, 8, 3).data(), 40), io::kWarnNotThisFormat);
  EXPECT_EQ(codec->CheckSignature(PsdHeader(3, 2, 2, 8, 3).data(), 39), io::kWarnNotThisFormat);
  EXPECT_EQ(codec->CheckSignature(PsdHeader(6, 2, 2, 8, 3).data(), 40), io::kWarnNotThisFormat);
  codec->Release();

  bitmap_t b;
  EXPECT_EQ(LoadBytes(io::kCLSID_ImageIO_PSD, PsdHeader(3, 30001, 2, 8, 3), &b), io::kWarnNotThisFormat)
      << "Load refuses what the signature test refuses";
  // A raw 2 x 2 RGB file cut after the first channel cannot hold its
  // picture: refused before anything is decoded.
  Bytes cut = PsdHeader(3, 2, 2, 8, 3);
  // Three channels of 2 x 2 bytes need 12 bytes; four are present.
  cut.insert(cut.end(), {10, 20, 30, 40});
  EXPECT_EQ(LoadBytes(io::kCLSID_ImageIO_PSD, cut, &b), com::E_FAIL);
  EXPECT_FALSE(b.HasPixels());
  // 16-bit CMYK: C, M, Y scaled by K, K not kept.
  Bytes cmyk = PsdHeader(4, 1, 1, 16, 4);
  // The samples are C = 0xFFFF, M = 0x8000, Y = 0 and K = 0x8000. Scaling by K / 65535 gives
  // 32768, 16384 (rounded down from 16384.25) and 0.
  cmyk.insert(cmyk.end(), {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00});
  ASSERT_EQ(LoadBytes(io::kCLSID_ImageIO_PSD, cmyk, &b), com::S_OK);
  EXPECT_EQ(b.fourcc, fmt::BGR2);
  std::uint16_t samples[3];
  std::memcpy(samples, b.planes[0], 6);
  EXPECT_EQ(samples[0], 0xFFFF * 0x8000u / 65535);
  EXPECT_EQ(samples[1], 0x8000u * 0x8000 / 65535);
  EXPECT_EQ(samples[2], 0);
}

TEST(PsdCodec, SavedFilesHaveTheLayoutAndReloadElsewhere) {
  const std::string dir = TempDirectory();
  bitmap_t rgb;
  rgb.width = 720, rgb.height = 480, rgb.fourcc = fmt::BGR8, rgb.bytesPerPixel = 3;
  rgb.SetStride(4);
  rgb.Allocate(0);
  // The value changes every 30 bytes, that is every 10 pixels, so each channel row consists of
  // short runs that PackBits can shorten.
  for (std::uint32_t y = 0; y < 480; ++y)
    for (std::uint32_t x = 0; x < 720 * 3; ++x)
      rgb.planes[0][y * rgb.rowBytes[0] + x] = static_cast<std::uint8_t>((x / 30 + y / 7) * 9);
  ASSERT_EQ(SaveFile(dir + "/rgb.psd", rgb, io::kCLSID_ImageIO_PSD), com::S_OK);
  const Bytes file = ReadBytes(dir + "/rgb.psd");
  EXPECT_EQ(Bytes(file.begin() + 26, file.begin() + 38), Bytes(12, 0)) << "empty sections";
  EXPECT_EQ(base::bytes::GetBE16(file.data() + 38), 1u) << "PackBits";
  // The pixel data opens with one 2-byte packed length for each row of each channel, 2880 bytes
  // here, so the first packed row starts at 2920. Adding up the lengths must land exactly on the
  // end of the file.
  std::size_t total = 40 + 3 * 480 * 2;
  for (std::size_t i = 0; i < 3 * 480; ++i) total += base::bytes::GetBE16(file.data() + 40 + 2 * i);
  EXPECT_EQ(file.size(), total) << "the count table at 40 describes the rows behind it";
  EXPECT_EQ(MaxDifference(PilRgba(dir + "/rgb.psd"), ToRgba(rgb), nullptr), 0);

  bitmap_t wide;
  wide.width = 3, wide.height = 2, wide.fourcc = 36, wide.bytesPerPixel = 8;
  wide.SetStride(16);
  wide.Allocate(0);
  for (std::uint32_t i = 0; i < 2 * 16 / 2; ++i)
    reinterpret_cast<std::uint16_t*>(wide.planes[0])[i] = static_cast<std::uint16_t>(0x1234 * (i + 1));
  ASSERT_EQ(SaveFile(dir + "/wide.psd", wide, io::kCLSID_ImageIO_PSD), com::S_OK);
  const Bytes w = ReadBytes(dir + "/wide.psd");
  // Four channels of 3 x 2 two-byte samples make 48 bytes, 88 with the prefix; the padding of the
  // rows in memory is not saved.
  EXPECT_EQ(w.size(), 40u + 4 * 3 * 2 * 2);
  EXPECT_EQ(base::bytes::GetBE16(w.data() + 38), 0u) << "raw";
  EXPECT_EQ(base::bytes::GetBE16(w.data() + 40), 0x1234u) << "big-endian samples, channel 0 first";
  bitmap_t back;
  ASSERT_EQ(LoadFile(dir + "/wide.psd", &back), com::S_OK);
  EXPECT_EQ(back.fourcc, 36u);
  // 24 bytes are the three pixels of a row; the padding behind them is left out of the comparison.
  for (std::uint32_t y = 0; y < 2; ++y)
    EXPECT_EQ(std::memcmp(back.planes[0] + y * back.rowBytes[0], wide.planes[0] + y * wide.rowBytes[0], 24),
              0);

  bitmap_t alpha = MakePicture(33, 17, true);
  ASSERT_EQ(SaveFile(dir + "/rgba.psd", alpha, io::kCLSID_ImageIO_PSD), com::S_OK);
  EXPECT_TRUE(Shell("identify '" + dir + "/rgba.psd' > /dev/null 2>&1"));
  EXPECT_EQ(MaxDifference(PilRgba(dir + "/rgba.psd"), ToRgba(alpha), nullptr), 0);
}

TEST(PsdCodec, TruncatedAndBitFlippedFilesFailCleanly) {
  // Fixtures are picked by exact name, so renaming one means changing it here too.
  for (const Fixture& f : Fixtures("psd"))
    if (f.name == "psd_rgba_rle" || f.name == "psd_rgb16_none")
      ExpectDamageHandled(io::kCLSID_ImageIO_PSD, ReadBytes(f.file), 13);
}

}  // namespace
