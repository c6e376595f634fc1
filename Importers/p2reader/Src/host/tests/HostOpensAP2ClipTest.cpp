// A P2 clip opened as the program opens one: the media layer's start loads
// p2reader.cvm, and the import library's factory makes the clip's media
// information through the file importer and the plug-in: one picture
// stream of the size and rate ffprobe reads, the coding the clip's label
// names (its sub-type, field order and pixel format, and for DV its frames
// as stored), and the sound of its first channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ImporterFrame/testing/HostClip.h"
#include "IngesthubInitialize.h"
#include "Pictline/PixelFormatMaps.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using kelvra::testkit::RunTool;

// Checks clips from generated P2 cards against two outside witnesses: ffprobe for size and rate,
// ffmpeg's stream copy for the stored DV bytes. Each case sets up the plug-in, makes the cards,
// opens a movie through HostClip and asks it for a video source at a given rate. The formats that
// source offers then decide how a frame is fetched for a byte comparison. CharCode and MemoryOrder
// build the expected codes in opposite byte orders, so they can't be swapped for one another.
constexpr std::uint32_t CharCode(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}
// The first character goes into the lowest byte, so a little-endian machine holds the code in
// memory in reading order. "dvn5" gives 0x356E7664 here and 0x64766E35 from CharCode. The casts
// through unsigned char keep a character above 0x7F from spreading its sign into the higher bytes.
constexpr std::uint32_t MemoryOrder(const char (&c)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c[3])) << 24;
}

TEST(HostOpensAP2ClipTest, TheFactoryMakesAClipsMediaInformationThroughThePlugin) {
  ImporterFrame::testing::UsePluginAlone(KELVRA_P2READER_PLUGIN, "p2reader.cvm", "p2");
  const std::string cards = kelvra::testkit::TempPath("cards");
  ASSERT_TRUE(kelvra::testkit::RunCommand(std::string(KELVRA_P2_MAKE_CARDS) + " " + Quote(cards)));

  // The rows of the picture-coding table the cards carry: sub-type, field
  // order, the pixel format offered and (DV) the bytes of a stored frame.
  const struct Row {
    const char* card;
    // Written with CharCode, while pixelFormat below takes MemoryOrder; a new row has to keep to
    // both.
    std::uint32_t subtype;
    yulmediatypes::FieldType field;
    std::uint32_t pixelFormat;
    // DV frames are built of sequences of 12000 bytes, 10 for a 525-line picture and 12 for a
    // 625-line one: 120000 and 144000 at DV25. DV50 doubles that, and the 1080-line rows have four
    // times as much, as in 4 * 144000 = 576000.
    std::size_t frameBytes;  // 0: not a DV frame
  } rows[] = {
      {"card-dv25ntsc", CharCode("dvsd"), yulmediatypes::kFieldType_LowerFirst, MemoryOrder("dvn2"), 120000},
      {"card-dv25pal", CharCode("dvsd"), yulmediatypes::kFieldType_LowerFirst, MemoryOrder("dvp2"), 144000},
      {"card-dv50ntsc", CharCode("dvn5"), yulmediatypes::kFieldType_LowerFirst, MemoryOrder("dvn5"), 240000},
      {"card-dv50pal", CharCode("dvp5"), yulmediatypes::kFieldType_LowerFirst, MemoryOrder("dvp5"), 288000},
      {"card-dv100_720_5994", CharCode("dvn7"), yulmediatypes::kFieldType_Progressive, MemoryOrder("dvn7"),
       240000},
      {"card-dv100_720_50", CharCode("dvp7"), yulmediatypes::kFieldType_Progressive, MemoryOrder("dvp7"),
       288000},
      {"card-dv100_1080_2997", CharCode("dvn1"), yulmediatypes::kFieldType_UpperFirst, MemoryOrder("dvn1"),
       480000},
      {"card-dv100_1080_25", CharCode("dvp1"), yulmediatypes::kFieldType_UpperFirst, MemoryOrder("dvp1"),
       576000},
      {"card-avci100_1080_2997", CharCode("AVCi"), yulmediatypes::kFieldType_UpperFirst, MemoryOrder("uyvy"),
       0},
      {"card-avci50_1080_25", CharCode("AVCi"), yulmediatypes::kFieldType_UpperFirst, MemoryOrder("yvi2"), 0},
      {"card-avci100_1080_25", CharCode("AVCi"), yulmediatypes::kFieldType_UpperFirst, MemoryOrder("uyvy"),
       0},
      {"card-avci100_1080p_2997", CharCode("AVCi"), yulmediatypes::kFieldType_Progressive,
       MemoryOrder("uyvy"), 0},
      {"card-avci100_1080p_25", CharCode("AVCi"), yulmediatypes::kFieldType_Progressive, MemoryOrder("uyvy"),
       0},
      {"card-avci100_720_5994", CharCode("AVCi"), yulmediatypes::kFieldType_Progressive, MemoryOrder("uyvy"),
       0},
      {"card-avci100_720_50", CharCode("AVCi"), yulmediatypes::kFieldType_Progressive, MemoryOrder("uyvy"),
       0},
      {"card-avci50_1080_2997", CharCode("AVCi"), yulmediatypes::kFieldType_UpperFirst, MemoryOrder("yvi2"),
       0},
      {"card-avci50_1080p_2997", CharCode("AVCi"), yulmediatypes::kFieldType_Progressive, MemoryOrder("yv12"),
       0},
      {"card-avci50_1080p_25", CharCode("AVCi"), yulmediatypes::kFieldType_Progressive, MemoryOrder("yv12"),
       0},
      {"card-avci50_720_5994", CharCode("AVCi"), yulmediatypes::kFieldType_Progressive, MemoryOrder("yv12"),
       0},
      {"card-avci50_720_50", CharCode("AVCi"), yulmediatypes::kFieldType_Progressive, MemoryOrder("yv12"), 0},
  };
  for (const Row& row : rows) {
    const std::string card = row.card;
    // Names the card in any failure below. A failed ASSERT ends the whole case, so the rows after
    // it are not tried; a failed EXPECT lets them run.
    SCOPED_TRACE(card);
    // The file name follows from the card's name: card-avci50_720_50 leads to 0001AV.MXF,
    // card-dv25pal to 0001DV.MXF.
    const std::string movie = cards + "/" + card + "/CONTENTS/VIDEO/0001" +
                              (card.find("avci") != std::string::npos ? "AV" : "DV") + ".MXF";
    const std::string probe = RunTool(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,r_frame_rate -of csv=p=0 " +
        Quote(movie));
    int width = 0, height = 0, rate = 0, scale = 1;
    // The probe prints one line such as 720,576,25/1. All four numbers must be read, since rate
    // divides further down and would otherwise still be 0.
    ASSERT_EQ(std::sscanf(probe.c_str(), "%d,%d,%d/%d", &width, &height, &rate, &scale), 4) << probe;

    HostClip clip(movie);
    ASSERT_EQ(clip.Result(), 0);
    ASSERT_TRUE(clip.Info());
    EXPECT_EQ(clip.StreamCount(YW::kMediaType_Video), 1);
    // The host follows further streams only with multiple sequences on
    // (off by default): the clip's channel 00.
    EXPECT_EQ(clip.StreamCount(YW::kMediaType_Audio), 1);
    // Kept as the fraction ffprobe gives, such as 30000 over 1001, so the comparison with the
    // source's rate is exact.
    const yulmediatypes::FrameRate frameRate{rate, scale};
    auto stream = clip.VideoSource(frameRate);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->GetFrameRate(), frameRate);
    EXPECT_EQ(stream->GetFrameBounds(), (JQ::FrameRect{0, 0, width, height}));
    EXPECT_EQ(stream->GetSubtype(), row.subtype);
    EXPECT_EQ(stream->GetFieldType(), row.field);
    std::vector<yulmediatypes::PixelFormat> offered;
    stream->GetStandardPixelFormats(offered);
    stream->GetCustomPixelFormats(offered);
    ASSERT_FALSE(offered.empty());
    // The row's format has to come first in the list, because the frame fetch below asks for
    // offered[0].
    EXPECT_EQ(offered[0], PQ::SDKToJQPixelFormat(row.pixelFormat));
    // The clip offers its asynchronous importer to the host.
    void* face = nullptr;
    ASSERT_EQ(stream->QueryInterface(JQ::Deprecated::kIID_IAsyncVideoSource, &face), 0);
    auto async = KWB::InterfaceRef<JQ::Deprecated::IAsyncVideoSource>::Adopt(
        static_cast<JQ::Deprecated::IAsyncVideoSource*>(face));
    EXPECT_TRUE(async->SupportsAsyncIO());
    // AVC-Intra rows carry 0 and end here: their frames are decoded, so there are no stored bytes
    // to compare them with.
    if (row.frameBytes == 0) continue;
    // A DV frame comes as stored: ffmpeg's second packet.
    const std::string packets = kelvra::testkit::TempPath(card + ".dv");
    // A raw stream copy writes the packets back to back with no container around them, so frame n
    // starts at n * frameBytes.
    ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -v error -y -i " + Quote(movie) +
                                            " -c:v copy -f rawvideo " + Quote(packets)));
    const std::vector<std::uint8_t> stored = kelvra::testkit::ReadBytes(packets);
    // The card's clip holds four frames; this also proves the frame size that the offsets below
    // rely on.
    ASSERT_EQ(stored.size(), 4 * row.frameBytes);
    // The time asked for is one frame's length, which is the start of the second frame.
    // Multiplying by scale before dividing by rate matters in whole numbers: 1 / 25 on its own
    // would be 0 and fetch the first frame.
    const std::vector<std::uint8_t> frame = ImporterFrame::testing::FetchFrameBytes(
        *stream, offered[0], width, height, yulmediatypes::kTicksPerSecond * scale / rate);
    // The fetched buffer may be longer than the stored frame, so only its first frameBytes are
    // compared.
    ASSERT_GE(frame.size(), row.frameBytes);
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(row.frameBytes),
                           stored.begin() + static_cast<std::ptrdiff_t>(row.frameBytes)));
  }
  // Checked outside the loop, when each row's HostClip and the interfaces taken from it have been
  // destroyed.
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

// Through the host too: a DVCPRO HD 720p clip of 23.976 pictures stored
// twice each in a 59.94 stream plays at 29.97 from every second stored
// frame.
TEST(HostOpensAP2ClipTest, ANativeRateClipPlaysEverySecondStoredFrame) {
  ImporterFrame::testing::UsePluginAlone(KELVRA_P2READER_PLUGIN, "p2reader.cvm", "p2-rates");
  const std::string cards = kelvra::testkit::TempPath("cards");
  ASSERT_TRUE(kelvra::testkit::RunCommand(std::string(KELVRA_P2_MAKE_CARDS) + " " + Quote(cards)));
  const std::string movie = cards + "/card-dv100_720_2398/CONTENTS/VIDEO/0002DV.MXF";
  const std::string packets = kelvra::testkit::TempPath("native.dv");
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -v error -y -i " + Quote(movie) +
                                          " -c:v copy -f rawvideo " + Quote(packets)));
  const std::vector<std::uint8_t> stored = kelvra::testkit::ReadBytes(packets);
  // Eight stored frames at 59.94 make four pictures at 29.97, numbered 0 to 3.
  ASSERT_EQ(stored.size(), 8u * 240000);
  HostClip clip(movie);
  ASSERT_EQ(clip.Result(), 0);
  const yulmediatypes::FrameRate rate{30000, 1001};
  auto stream = clip.VideoSource(rate);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetFrameRate(), rate);
  std::vector<yulmediatypes::PixelFormat> offered;
  stream->GetStandardPixelFormats(offered);
  stream->GetCustomPixelFormats(offered);
  ASSERT_FALSE(offered.empty());
  // Picture 1 must be stored frame 2, at byte 480000, and picture 3 stored frame 6, at byte
  // 1440000. Picture 0 would prove nothing, as it is stored frame 0 with or without the skipping.
  for (const std::int64_t picture : {1, 3}) {
    // DVCPRO HD stores its 720-line pictures 960 wide, so the fetch uses that width and not 1280.
    const std::vector<std::uint8_t> frame = ImporterFrame::testing::FetchFrameBytes(
        *stream, offered[0], 960, 720, picture * yulmediatypes::kTicksPerSecond * 1001 / 30000);
    ASSERT_GE(frame.size(), 240000u) << picture;
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 240000,
                           stored.begin() + static_cast<std::ptrdiff_t>(2 * picture * 240000)))
        << picture;
  }
}

}  // namespace
