#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Stillmill/ImageRenderer.h"
#include "capture/encoder/AspectMode.h"
#include "capture/encoder/DVCProEncoder.h"
#include "com/Result.h"
#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/ToneLevel.h"
#include "testing/Tools.h"

namespace trovan::encoder {
namespace {

TEST(DVCProEncoderTest, FormatIndexTable) {
  struct Row {
    std::vector<std::int32_t> indexes;
    std::uint32_t width, height, frameBytes;
    std::int32_t aspect;
    std::uint32_t destinationCode;
  };
  const Row rows[] = {
      {{0, 1, 3, 4, 6, 7, 9, 10, 12, 13, 14, 15, 17, 18}, 1280, 1080, 480000, 2, 0x05000221},
      {{2, 5, 8, 11, 16}, 1440, 1080, 576000, 2, 0x06000221},
      {{19, 20, 22, 23, 25, 26}, 960, 720, 240000, 2, 0x03000221},
      {{21, 24}, 960, 720, 288000, 2, 0x04000221},
      {{27}, 720, 480, 240000, 0, 0x07000021},
      {{28}, 720, 576, 288000, 0, 0x08000021},
  };
  int listed = 0;
  for (const Row& row : rows) {
    for (std::int32_t index : row.indexes) {
      DVCProEncoder::Format format{};
      ASSERT_TRUE(DVCProEncoder::FormatOfIndex(index, &format)) << index;
      EXPECT_EQ(format.width, row.width) << index;
      EXPECT_EQ(format.height, row.height) << index;
      EXPECT_EQ(format.frameBytes, row.frameBytes) << index;
      EXPECT_EQ(format.aspectMode, row.aspect) << index;
      EXPECT_EQ(format.destinationCode, row.destinationCode) << index;
      EXPECT_EQ(format.sourceCode, row.height == 1080 || row.height == 720 ? 0x1211u : 0x1011u) << index;
      ++listed;
    }
  }
  EXPECT_EQ(listed, 29);  // 0 to 28, each once
  DVCProEncoder::Format format{};
  for (std::int32_t index : {-1, 29, 30, 1000}) EXPECT_FALSE(DVCProEncoder::FormatOfIndex(index, &format));

  auto encoder = std::make_shared<DVCProEncoder>();
  EXPECT_EQ(encoder->GetFrameBytes(), 0u);  // no format: nothing is encoded
  EXPECT_EQ(encoder->SetVideoFormat(27), 0);
  EXPECT_EQ(encoder->GetFrameBytes(), 240000u);
  EXPECT_EQ(encoder->SetVideoFormat(29), com::E_FAIL);
  EXPECT_EQ(encoder->GetFrameBytes(), 240000u);  // the old format stays
  // Without buffers or memory nothing is encoded.
  EXPECT_EQ(encoder->Encode(nullptr, nullptr), com::E_FAIL);
}

// A picture with detail in both directions and in every channel: gradients
// under a fine pattern, so that samples out of place or channels swapped
// cost far more than the encoder's own loss.
std::vector<std::uint8_t> Textured(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> picture(std::size_t{width} * height * 2);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* pixel = picture.data() + (std::size_t{y} * width + x) * 2;
      pixel[0] = static_cast<std::uint8_t>(60 + 120.0 * x / width + 24.0 * ((x + y / 4) % 3) +
                                           12 * std::cos(y * 0.4));
      pixel[1] = static_cast<std::uint8_t>(x % 2 == 0 ? 60 + 120.0 * y / height : 200 - 120.0 * x / width);
    }
  }
  return picture;
}

TEST(DVCProEncoderTest, EncodedPicturesDecodeCloseToTheSource) {
  for (std::int32_t index : {28, 27, 0, 2, 19, 21}) {
    auto encoder = std::make_shared<DVCProEncoder>();
    ASSERT_EQ(encoder->SetVideoFormat(index), 0);
    DVCProEncoder::Format format{};
    ASSERT_TRUE(DVCProEncoder::FormatOfIndex(index, &format));
    const std::vector<std::uint8_t> picture = Textured(format.width, format.height);
    auto* source = new qd::ctrl::BufferManager::Buffer(static_cast<std::uint32_t>(picture.size()));
    auto* destination = new qd::ctrl::BufferManager::Buffer(format.frameBytes);
    ASSERT_EQ(source->Use(), 0);
    ASSERT_EQ(destination->Use(), 0);
    std::memcpy(source->Data(), picture.data(), picture.size());
    ASSERT_EQ(encoder->Encode(source, destination), 0) << index;

    qd::dv::DVFrameInfo info;
    ASSERT_GE(qd::dv::ParseFrameHeader(destination->Data(), format.frameBytes, info), 0);
    qd::bitmap::bitmap_t decoded;
    ASSERT_TRUE(qd::dv::DecodeFrame(destination->Data(), format.frameBytes, info, decoded, false, 0, false));
    ASSERT_EQ(decoded.width, format.width);
    ASSERT_EQ(decoded.height, format.height);
    double error = 0;
    const std::size_t row = std::size_t{format.width} * 2;
    for (std::uint32_t y = 0; y < format.height; ++y)
      error += kelvra::testkit::SquaredError(decoded.planes[0] + std::size_t{y} * decoded.rowBytes[0],
                                             picture.data() + y * row, row);
    EXPECT_GE(kelvra::testkit::PsnrOfSquaredError(error, picture.size()), 30.0) << "index " << index;
    source->Unuse();  // free-standing buffers go with their last use
    destination->Unuse();
  }
}

// The DISP and BCSYS fields of every sequence's source control pack, as our
// DV header reader finds them.
std::vector<std::pair<int, int>> Signalling(const std::vector<std::uint8_t>& frame) {
  std::vector<std::pair<int, int>> found;
  for (std::size_t at = 0; at + 12000 <= frame.size(); at += 12000) {
    qd::dv::DVFrameInfo info;
    EXPECT_GE(qd::dv::ParseFrameHeader(frame.data() + at, 12000, info), 0);
    found.emplace_back(qd::dv::PackByte(info.vauxSourceControl, 1) & 7,
                       qd::dv::PackByte(info.vauxSourceControl, 2) & 3);
  }
  return found;
}

TEST(DVCProEncoderTest, AspectModesRewriteEverySequenceOfEveryChannel) {
  ASSERT_EQ(IR_Initialize(), IR_OK);
  struct System {
    std::uint32_t code;
    int width, height;
    std::uint32_t bytes;
    bool lines625;
  };
  const System systems[] = {
      {IR_PixelFormat_DVCPRO50_525, 720, 480, 240000, false},
      {IR_PixelFormat_DVCPRO50_625, 720, 576, 288000, true},
      {IR_PixelFormat_DVCPROHD_1080_60, 1280, 1080, 480000, false},
      {IR_PixelFormat_DVCPROHD_1080_50, 1440, 1080, 576000, true},
  };
  // DISP and BCSYS by mode, for 10 and for 12 sequences a channel.
  const std::pair<int, int> expected[5][2] = {
      {{0, 0}, {0, 1}}, {{1, 0}, {1, 0}}, {{2, 0}, {7, 1}}, {{1, 1}, {1, 1}}, {{6, 1}, {6, 1}}};
  for (const System& system : systems) {
    const std::vector<std::uint8_t> picture(static_cast<std::size_t>(system.width) * system.height * 2, 128);
    std::vector<std::uint8_t> frame(system.bytes);
    ASSERT_EQ(IR_Convert(picture.data(), system.width * 2, IR_PixelFormat_YUY2_601, frame.data(),
                         system.bytes, system.code, system.width, system.height, 4),
              IR_OK);
    const std::size_t sequences = system.bytes / 12000;
    for (int mode = 0; mode < 5; ++mode) {
      ASSERT_EQ(SetAspectMode(frame.data(), frame.size(), mode), 0);
      const auto found = Signalling(frame);
      ASSERT_EQ(found.size(), sequences);
      for (std::size_t s = 0; s < sequences; ++s)
        EXPECT_EQ(found[s], expected[mode][system.lines625 ? 1 : 0])
            << std::hex << system.code << std::dec << " mode " << mode << " sequence " << s;
    }
    const std::vector<std::uint8_t> before = frame;
    EXPECT_EQ(SetAspectMode(frame.data(), frame.size(), 5), -1);
    EXPECT_EQ(SetAspectMode(frame.data(), frame.size(), -1), -1);
    EXPECT_EQ(frame, before);
  }
  EXPECT_EQ(SetAspectMode(nullptr, 0, 0), -1);
  EXPECT_EQ(IR_Terminate(), IR_OK);
}

// A raw camera's sound, a 1 kHz tone at -20 dBFS on the left and -26 on the
// right, recorded in each format a raw camera's frames are encoded to: ffmpeg
// finds the sound in the DV frames at the level it was sent, on its side. At
// 720p a frame's audio blocks hold the sound of two pictures. A camera whose
// rate does not fit the line system sends more or less sound a picture than
// the frame holds: it is time-scaled to the frame.
TEST(DVCProEncoderTest, TheRawFramesSoundIsInTheEncodedFrames) {
  for (const char* tool : {"ffmpeg", "ffprobe"}) ASSERT_TRUE(kelvra::testkit::HaveTool(tool)) << tool;
  struct Case {
    std::int32_t index;
    int samplesPerPicture;  // as the camera sends them
    double carried;         // a picture's share of the format's frame
    const char* pairs;      // audio streams ffprobe lists
    bool scaled;
    // ffmpeg reads a 720p frame's audio blocks on the 625-line system as
    // it does on the 525-line one (36 x 45 places a channel), so it loses
    // the samples past 1,620 of the 1,920 a 720p50 frame carries, and
    // misplaces the rest. Those files' sound is judged in the recordings
    // (RawCameraRecordingTest), whose sound tracks are PCM.
    bool ffmpegLevel = true;
  };
  const Case cases[] = {
      {28, 1920, 1920, "2", false},
      {27, 1600, 1600, "2", false},
      {0, 1600, 1600, "4", false},
      {2, 1920, 1920, "4", false},
      {19, 800, 800, "4", false},
      {21, 960, 960, "4", false, false},
      // 25 frames a second on the 525-line system, 30 on the 625-line one
      {27, 1920, 1601.6, "2", true},
      {0, 1920, 1601.6, "4", true},
      {28, 1600, 1920, "2", true},
      {19, 1920, 800.8, "4", true},
  };
  constexpr int kPictures = 24;
  const double amplitude[2] = {32767.0 * std::pow(10.0, -20.0 / 20), 32767.0 * std::pow(10.0, -26.0 / 20)};
  for (const Case& c : cases) {
    SCOPED_TRACE("format index " + std::to_string(c.index) + ", " + std::to_string(c.samplesPerPicture) +
                 " samples a picture");
    auto encoder = std::make_shared<DVCProEncoder>();
    ASSERT_EQ(encoder->SetVideoFormat(c.index), 0);
    DVCProEncoder::Format format{};
    ASSERT_TRUE(DVCProEncoder::FormatOfIndex(c.index, &format));
    const std::string path = kelvra::testkit::TempPath("raw-sound-" + std::to_string(c.index) + ".dv");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (int f = 0; f < kPictures; ++f) {
      auto* source = new qd::ctrl::BufferManager::Buffer(format.width * format.height * 2);
      auto* sound = new qd::ctrl::BufferManager::Buffer(static_cast<std::uint32_t>(c.samplesPerPicture * 4));
      auto* destination = new qd::ctrl::BufferManager::Buffer(format.frameBytes);
      ASSERT_EQ(source->Use(), 0);
      ASSERT_EQ(sound->Use(), 0);
      ASSERT_EQ(destination->Use(), 0);
      std::memset(source->Data(), 128, source->Size());
      sound->audioFormat.channels = 2;
      sound->audioFormat.rate = 48000;
      sound->audioFormat.bits = 16;
      sound->audioFormat.bytesPerSample = 2;
      sound->dataSize = sound->Size();
      for (int i = 0; i < c.samplesPerPicture; ++i) {
        const double phase = 2.0 * M_PI * 1000.0 * ((f * c.samplesPerPicture + i) % 48) / 48000.0;
        for (int side = 0; side < 2; ++side) {
          const auto v = static_cast<std::int16_t>(std::lround(amplitude[side] * std::sin(phase)));
          sound->Data()[4 * i + 2 * side] = static_cast<std::uint8_t>(v & 0xFF);
          sound->Data()[4 * i + 2 * side + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
        }
      }
      source->AttachAudio(sound);
      ASSERT_EQ(encoder->Encode(source, destination), 0);
      ASSERT_EQ(std::fwrite(destination->Data(), 1, format.frameBytes, file), format.frameBytes);
      source->Unuse();
      sound->Unuse();
      destination->Unuse();
    }
    std::fclose(file);
    EXPECT_EQ(encoder->SoundTimeScaled(), c.scaled);

    const std::string quoted = kelvra::testkit::Quote(path);
    EXPECT_EQ(kelvra::testkit::RunTool(
                  "ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 " + quoted +
                  " | wc -l | tr -d ' \n'"),
              c.pairs);
    EXPECT_EQ(kelvra::testkit::RunTool("ffprobe -v error -select_streams a:0 -show_entries "
                                       "stream=sample_rate,channels -of csv=p=0 " +
                                       quoted),
              "48000,2\n");
    const std::string pcm = kelvra::testkit::RunTool("ffmpeg -nostdin -v error -i " + quoted +
                                                     " -map 0:a:0 -f s16le -acodec pcm_s16le -");
    std::vector<std::int16_t> decoded(pcm.size() / 2);
    std::memcpy(decoded.data(), pcm.data(), decoded.size() * 2);
    EXPECT_NEAR(static_cast<double>(decoded.size()) / 2, kPictures * c.carried, 2);
    // The level leaves out the first frame, which at 720p leads with one
    // picture of silence.
    const auto lead = static_cast<std::size_t>(2 * c.carried);
    if (c.ffmpegLevel) {
      EXPECT_NEAR(kelvra::testkit::ToneLevelDb(decoded, 0, 2, lead), -20.0, 0.5);
      EXPECT_NEAR(kelvra::testkit::ToneLevelDb(decoded, 1, 2, lead), -26.0, 0.5);
    }
    // The pairs the camera has no channels for are silent.
    const std::string rest = kelvra::testkit::RunTool("ffmpeg -nostdin -v error -i " + quoted +
                                                      " -map 0:a:1 -f s16le -acodec pcm_s16le -");
    std::vector<std::int16_t> silent(rest.size() / 2);
    std::memcpy(silent.data(), rest.data(), silent.size() * 2);
    ASSERT_FALSE(silent.empty());
    EXPECT_LT(kelvra::testkit::ToneLevelDb(silent, 0, 2), -90.0);
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace trovan::encoder
