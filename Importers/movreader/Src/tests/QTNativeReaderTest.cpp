// The native reader over ffmpeg's movies of every native codec and PCM
// format it writes: frames are ffmpeg's packets (or its BGRA decode), sound
// is its float decode, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "ImporterFrame/CvImportModule.h"
#include "ImporterFrame/testing/PluginFile.h"
#include "NativeAudio.h"
#include "QTNativeReader.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using kelvra::testkit::HaveTool;
using kelvra::testkit::Quote;
using kelvra::testkit::ReadBytes;
using kelvra::testkit::RunCommand;
using kelvra::testkit::RunTool;
using kelvra::testkit::SharedFile;
using kelvra::testkit::TempPath;
using QT::FourCC;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

using ImporterFrame::testing::At;

std::string Movie(const std::string& name, const std::string& args) {
  return SharedFile(name + ".mov", [&args](const std::string& out) {
    return RunCommand("ffmpeg -v error -y " + args + " -f mov " + Quote(out));
  });
}

std::uint32_t Adler32(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t a = 0, b = 0;  // ffmpeg's framecrc starts from 0
  for (std::uint8_t byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

std::vector<std::uint32_t> PacketSums(const std::string& path, const char* stream) {
  std::istringstream lines(
      RunTool("ffmpeg -v error -i " + Quote(path) + " -map 0:" + stream + " -c copy -f framecrc -"));
  std::vector<std::uint32_t> sums;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#')
      sums.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(line.rfind("0x") + 2), nullptr, 16)));
  return sums;
}

struct Opened {
  explicit Opened(const std::string& path) : reader(nullptr, 1) {
    open = reader.Open(U16(path), FourCC("MooV"));
    if (open == 0) info = reader.GetInfo(&record, &videoServer, &audioServer);
  }
  QTNativeReader reader;
  ImporterFileInfoRecord record{};
  bool videoServer = false, audioServer = false;
  std::int32_t open = -1, info = -1;
};

TEST(QTNativeReaderTest, FramesOfEveryNativeCodecAreFfmpegsPacketsOrItsDecode) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  struct Case {
    const char* name;
    const char* args;
    std::uint32_t codec;
    int width, height;
    const char* delivered;  // bytes in memory
    const char* decode;     // ffmpeg pixel format to judge a converted frame against; null: the packet itself
  } cases[] = {
      {"dvpal", "-s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv420p", FourCC("dvcp"), 720, 576, "dvp2", nullptr},
      {"dvntsc", "-s 720x480 -r 30000/1001 -c:v dvvideo -pix_fmt yuv411p", FourCC("dvc "), 720, 480, "dvn2",
       nullptr},
      {"dv50", "-s 720x576 -r 25 -c:v dvvideo -pix_fmt yuv422p", FourCC("dv5p"), 720, 576, "dvp5", nullptr},
      {"dvhd", "-s 1440x1080 -r 25 -c:v dvvideo -pix_fmt yuv422p", FourCC("dvh5"), 1440, 1080, "dvp1",
       nullptr},
      {"uyvy", "-s 64x48 -r 25 -c:v rawvideo -pix_fmt uyvy422", FourCC("2vuy"), 64, 48, "uyvy", nullptr},
      {"v210", "-s 96x48 -r 25 -c:v v210", FourCC("v210"), 96, 48, "v210", nullptr},
      {"rgb24", "-s 64x48 -r 25 -c:v rawvideo -pix_fmt rgb24", FourCC("raw "), 64, 48, "bgra", "bgra"},
      {"argb", "-s 64x48 -r 25 -c:v rawvideo -pix_fmt argb", FourCC("raw "), 64, 48, "bgra", "bgra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Movie(std::string("video-") + c.name,
                                   std::string("-f lavfi -i testsrc=rate=25 -frames:v 3 ") + c.args);
    Opened m(path);
    ASSERT_EQ(m.open, 0);
    ASSERT_EQ(m.info, 0);
    EXPECT_FALSE(m.videoServer);
    EXPECT_EQ(At<std::uint32_t>(m.record.bytes, kCvFileInfo_Subtype), c.codec);
    EXPECT_EQ(At<std::int32_t>(m.record.bytes, kCvFileInfo_Width), c.width);
    EXPECT_EQ(At<std::int32_t>(m.record.bytes, kCvFileInfo_Height), c.height);
    std::uint32_t delivered;
    std::memcpy(&delivered, c.delivered, 4);
    EXPECT_EQ(m.reader.DeliveredPixelFormat(), delivered);
    ASSERT_EQ(m.reader.FrameCount(), 3);
    // The rate as ffprobe reads it ("25/1", "30000/1001").
    const std::string rate = RunTool(
        "ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 " + Quote(path));
    const double expectedRate =
        std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
    EXPECT_NEAR(static_cast<double>(At<std::int32_t>(m.record.bytes, kCvFileInfo_TimeBaseRate)) /
                    At<std::int32_t>(m.record.bytes, kCvFileInfo_TimeBaseSample),
                expectedRate, 1e-9);

    const std::vector<std::uint32_t> sums = PacketSums(path, "v");
    std::vector<std::uint8_t> decoded;
    if (c.decode != nullptr)
      decoded = ReadBytes(SharedFile(std::string("video-") + c.name + ".bgra", [&](const std::string& out) {
        return RunCommand("ffmpeg -v error -y -i " + Quote(path) + " -f rawvideo -pix_fmt " + c.decode + " " +
                          Quote(out));
      }));
    ASSERT_EQ(sums.size(), 3u);
    for (int f = 0; f < 3; ++f) {
      std::vector<std::uint8_t> frame;
      ASSERT_EQ(m.reader.ReadFrame(f, &frame), 0);
      if (c.decode == nullptr) {
        EXPECT_EQ(Adler32(frame), sums[static_cast<std::size_t>(f)]) << "frame " << f;
      } else {
        const std::size_t size = static_cast<std::size_t>(c.width * c.height * 4);
        ASSERT_EQ(frame.size(), size);
        ASSERT_GE(decoded.size(), size * 3);
        EXPECT_EQ(std::memcmp(frame.data(), decoded.data() + size * static_cast<std::size_t>(f), size), 0)
            << "frame " << f;
      }
    }
    std::vector<std::uint8_t> none;
    EXPECT_EQ(m.reader.ReadFrame(3, &none), ImporterFrame::kImporterNoInstance);
  }
}

TEST(QTNativeReaderTest, EveryPcmFormatReadsAsFfmpegsFloatDecode) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const char* codecs[] = {"pcm_s16le", "pcm_s16be", "pcm_s24le", "pcm_s24be", "pcm_s32le", "pcm_s32be",
                          "pcm_f32le", "pcm_f32be", "pcm_f64le", "pcm_f64be", "pcm_u8",    "pcm_s8"};
  for (const char* codec : codecs)
    for (int channels : {1, 2, 4, 6}) {
      const std::string name = std::string("audio-") + codec + "-" + std::to_string(channels);
      SCOPED_TRACE(name);
      // A little over a second in several chunks, with a different tone per channel.
      std::string pan = std::to_string(channels) + "c|c0=c0";
      for (int c = 1; c < channels; ++c) pan += "|c" + std::to_string(c) + "=c" + std::to_string(c);
      const std::string path = Movie(
          name,
          "-f lavfi -i " +
              Quote("aevalsrc=0.8*sin(2*PI*440*t)|0.5*sin(2*PI*700*t)|-0.3|0.9*sin(9*t)|0.2*sin(3000*t)|"
                    "0.7*sin(50*t):s=44100:d=1.2") +
              " -af " + Quote("pan=" + pan) + " -c:a " + codec);
      const std::vector<std::uint8_t> expected =
          ReadBytes(SharedFile(name + ".f32", [&](const std::string& out) {
            return RunCommand("ffmpeg -v error -y -i " + Quote(path) + " -f f32le " + Quote(out));
          }));
      const std::size_t frames = expected.size() / 4 / static_cast<std::size_t>(channels);
      ASSERT_GT(frames, 44100u);
      // Four channels are four mono streams; 1, 2 and 6 one stream each.
      const int streams = channels == 4 ? 4 : 1;
      for (int stream = 0; stream < streams; ++stream) {
        QTNativeReader reader(nullptr, 1);
        ASSERT_EQ(reader.Open(U16(path), FourCC("MooV")), 0);
        ImporterFileInfoRecord record{};
        std::memcpy(record.bytes + kCvFileInfo_StreamIndex, &stream, sizeof stream);
        bool videoServer = false, audioServer = false;
        ASSERT_EQ(reader.GetInfo(&record, &videoServer, &audioServer),
                  stream + 1 < streams ? ImporterFrame::kImporterWarning : 0);
        ASSERT_FALSE(audioServer);
        const int outputs = At<std::int32_t>(record.bytes, kCvFileInfo_Channels);
        ASSERT_EQ(outputs, streams == 4 ? 1 : channels);
        EXPECT_EQ(At<std::uint64_t>(record.bytes, kCvFileInfo_SampleFrames), frames);
        EXPECT_EQ(At<float>(record.bytes, kCvFileInfo_SampleRate), 44100.0f);

        // Read in pieces that cross chunk borders, and past the end.
        std::vector<std::vector<float>> got(static_cast<std::size_t>(outputs),
                                            std::vector<float>(frames + 10007));
        for (std::size_t at = 0; at < frames; at += 10007) {
          std::vector<float*> buffers;
          for (auto& g : got) buffers.push_back(g.data() + at);
          ImporterAudioRecord request{};
          request.position = static_cast<std::int64_t>(at);
          request.frameCount = 10007;
          request.channels = buffers.data();
          ASSERT_EQ(reader.ReadAudio(&request), 0);
        }
        for (int o = 0; o < outputs; ++o) {
          // ffmpeg stores six channels as 5.1 (L R C LFE Ls Rs); the host
          // takes L R Ls Rs C LFE.
          static const int kHostFromFiveOne[] = {0, 1, 4, 5, 2, 3};
          const int source = streams == 4 ? stream : channels == 6 ? kHostFromFiveOne[o] : o;
          std::size_t wrong = 0;
          for (std::size_t f = 0; f < frames; ++f) {
            float want;
            std::memcpy(&want, expected.data() + (f * static_cast<std::size_t>(channels) + source) * 4, 4);
            if (std::memcmp(&want, &got[static_cast<std::size_t>(o)][f], 4) != 0) ++wrong;
          }
          EXPECT_EQ(wrong, 0u) << "output " << o;
          for (std::size_t f = frames; f < got[static_cast<std::size_t>(o)].size(); ++f)
            ASSERT_EQ(got[static_cast<std::size_t>(o)][f], 0.0f);  // silence past the end
        }
      }
    }
}

// Reads a whole sound stream of a reader described for stream 0.
std::vector<std::vector<float>> ReadSound(QTNativeReader& reader, const ImporterFileInfoRecord& record) {
  const int outputs = At<std::int32_t>(record.bytes, kCvFileInfo_Channels);
  const auto frames = At<std::uint64_t>(record.bytes, kCvFileInfo_SampleFrames);
  std::vector<std::vector<float>> got(static_cast<std::size_t>(outputs), std::vector<float>(frames));
  std::vector<float*> buffers;
  for (auto& g : got) buffers.push_back(g.data());
  ImporterAudioRecord request{};
  request.frameCount = static_cast<std::int32_t>(frames);
  request.channels = buffers.data();
  EXPECT_EQ(reader.ReadAudio(&request), 0);
  return got;
}

TEST(QTNativeReaderTest, ChannelLayoutsPutSpeakersInTheHostsOrder) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string tones = Quote(
      "aevalsrc=0.1*sin(300*t)|0.2*sin(500*t)|0.3*sin(700*t)|0.4*sin(900*t)|0.5*sin(1100*t)|"
      "0.6*sin(1300*t):s=48000:d=0.5");
  struct Case {
    const char* layout;     // ffmpeg's, stored as a 'chan' tag or bitmap
    std::uint32_t tag;      // the 'chan' tag rewritten to (0: as ffmpeg wrote it)
    const char* hostOrder;  // ffmpeg's channelmap of the stored channels into the host's order
  } cases[] = {
      {"stereo", 0, "FL|FR"},
      {"5.1", 0, "FL|FR|BL|BR|FC|LFE"},
      // The stored channels said to be L C R Ls Rs LFE: ffmpeg's FL is L,
      // FR is C, FC is R, LFE is Ls, BL is Rs, BR is LFE.
      {"5.1", 123u << 16 | 6, "FL|FC|LFE|BL|FR|BR"},
      // A layout tag this reader does not know: the channels as stored.
      {"5.1", 0xABCDu << 16 | 6, "FL|FR|FC|LFE|BL|BR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.tag));
    const std::string source =
        Movie(std::string("layout-") + c.layout,
              "-f lavfi -i " + tones + " -af aformat=channel_layouts=" + c.layout + " -c:a pcm_s16le");
    std::string path = source;
    if (c.tag != 0) {
      std::vector<std::uint8_t> bytes = ReadBytes(source);
      const std::string text(bytes.begin(), bytes.end());
      const std::size_t at = text.find("chan");
      ASSERT_NE(at, std::string::npos);
      for (std::size_t i = 0; i < 4; ++i)
        bytes[at + 8 + i] = static_cast<std::uint8_t>(c.tag >> (24 - 8 * i));
      path = TempPath("layout-" + std::to_string(c.tag) + ".mov");
      kelvra::testkit::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    }
    // The judge: ffmpeg's decode of the stored channels, mapped by its own
    // channel names into the host's order.
    const std::vector<std::uint8_t> expected = ReadBytes(SharedFile(
        std::string("layout-") + c.layout + "-" + std::to_string(c.tag) + ".f32",
        [&](const std::string& out) {
          return RunCommand("ffmpeg -v error -y -i " + Quote(source) +
                            " -af channelmap=map=" + Quote(c.hostOrder) + " -f f32le " + Quote(out));
        }));
    Opened m(path);
    ASSERT_EQ(m.info, 0);
    ASSERT_FALSE(m.audioServer);
    const std::vector<std::vector<float>> got = ReadSound(m.reader, m.record);
    ASSERT_FALSE(got.empty());
    const std::size_t outputs = got.size(), frames = got[0].size();
    ASSERT_EQ(expected.size(), outputs * frames * 4);
    std::size_t wrong = 0;
    for (std::size_t f = 0; f < frames; ++f)
      for (std::size_t o = 0; o < outputs; ++o)
        if (std::memcmp(expected.data() + (f * outputs + o) * 4, &got[o][f], 4) != 0) ++wrong;
    EXPECT_EQ(wrong, 0u);
  }
  // Layouts that do not name each speaker once among the track's channels
  // leave the channels as stored.
  using movreader_detail::ChannelMapForLayout;
  EXPECT_EQ(ChannelMapForLayout({2, 1}, 2), (std::vector<int>{1, 0}));
  EXPECT_EQ(ChannelMapForLayout({1, 2, 3, 4, 10, 11}, 6),
            (std::vector<int>{0, 1, 4, 5, 2, 3}));  // surround direct
  EXPECT_EQ(ChannelMapForLayout({40, 1}, 2), std::vector<int>{});
  EXPECT_EQ(ChannelMapForLayout({1, 2, 3}, 2), std::vector<int>{});
  EXPECT_EQ(ChannelMapForLayout({1, 1, 3, 4, 5, 6}, 6), std::vector<int>{});
  EXPECT_EQ(ChannelMapForLayout({1, 2, 3, 4}, 4), std::vector<int>{});
}

// A movie whose video lies in another file is not read here, and no other
// file is opened: the video is the server's, the sound stays native.
TEST(QTNativeReaderTest, MediaInAnotherFileIsLeftToTheServer) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string source = Movie("elsewhere",
                                   "-f lavfi -i testsrc=size=64x48:rate=25:d=0.12 -f lavfi -i "
                                   "sine=sample_rate=48000:d=0.12 -c:v rawvideo -pix_fmt uyvy422 "
                                   "-c:a pcm_s16le");
  std::vector<std::uint8_t> bytes = ReadBytes(source);
  const std::string text(bytes.begin(), bytes.end());
  // The video track's data reference comes first; its first entry's flags
  // end 23 bytes after "dref".
  const std::size_t at = text.find("dref") + 12;
  ASSERT_LT(at + 12, bytes.size());
  ASSERT_EQ(bytes[at + 11], 1);
  bytes[at + 11] = 0;
  const std::string path = TempPath("elsewhere.mov");
  kelvra::testkit::WriteFile(path, std::string(bytes.begin(), bytes.end()));
  Opened m(path);
  ASSERT_EQ(m.info, 0);
  EXPECT_TRUE(m.videoServer);
  EXPECT_FALSE(m.audioServer);
  EXPECT_EQ(m.record.bytes[kCvFileInfo_HasVideo], 0);
  EXPECT_EQ(m.record.bytes[kCvFileInfo_HasAudio], 1);
}

// Tracks the native reader leaves to the QuickTime server while it keeps
// the sound: a text track that is shown, a disabled video track, 16-bit RGB.
TEST(QTNativeReaderTest, VideoItCannotDrawIsTheServersAndTheSoundStaysNative) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string srt = TempPath("caption.srt");
  ASSERT_TRUE(kelvra::testkit::WriteFile(srt, "1\n00:00:00,000 --> 00:00:01,000\nhello\n"));
  const std::string sound = " -f lavfi -i sine=sample_rate=48000:d=0.2 -c:a pcm_s16le";
  const std::string captioned =
      Movie("captioned", "-f lavfi -i testsrc=size=64x48:rate=25:d=0.2 -i " + Quote(srt) + sound +
                             " -map 0 -map 1 -map 2 -c:v rawvideo -pix_fmt uyvy422 -c:s mov_text");
  const std::string rgb16 = Movie(
      "rgb555", "-f lavfi -i testsrc=size=64x48:rate=25:d=0.2" + sound + " -c:v rawvideo -pix_fmt rgb555be");
  // The n-th track header's flags (byte 3) or display size (bytes 76 to 83).
  const auto patched = [](const std::string& path, int track, std::size_t offset,
                          std::vector<std::uint8_t> value) {
    std::vector<std::uint8_t> bytes = ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    std::size_t at = std::string::npos;
    for (int t = 0; t <= track; ++t) at = text.find("tkhd", at == std::string::npos ? 0 : at + 4);
    EXPECT_NE(at, std::string::npos);
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + offset));
    const std::string out =
        TempPath("tracks-" + std::to_string(track) + "-" + std::to_string(offset) + ".mov");
    kelvra::testkit::WriteFile(out, std::string(bytes.begin(), bytes.end()));
    return out;
  };
  struct Case {
    const char* name;
    std::string path;
    bool videoServer;
  } cases[] = {
      {"text track of no size", captioned, false},  // as ffmpeg writes it: not drawn
      {"text track shown", patched(captioned, 1, 76, {0, 64, 0, 0, 0, 48, 0, 0}), true},
      {"video track disabled", patched(captioned, 0, 3, {0}), true},
      {"16-bit RGB", rgb16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened m(c.path);
    ASSERT_EQ(m.info, 0);
    EXPECT_EQ(m.videoServer, c.videoServer);
    EXPECT_EQ(m.record.bytes[kCvFileInfo_HasVideo], c.videoServer ? 0 : 1);
    EXPECT_FALSE(m.audioServer);
    EXPECT_EQ(m.record.bytes[kCvFileInfo_HasAudio], 1);
  }
}

TEST(QTNativeReaderTest, ReelNamesAreCutWholeCharactersAndTimecodesCountDropFrame) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  std::string reel;
  for (int i = 0; i < 39; ++i) reel += "\xC3\xA9";  // 39 characters of two bytes
  const std::string path = Movie("reel",
                                 "-f lavfi -i testsrc=size=64x48:rate=30000/1001 -frames:v 2 -c:v rawvideo "
                                 "-pix_fmt uyvy422 -timecode 00:59:59\\;28 -metadata:s:v reel_name=" +
                                     reel);
  Opened m(path);
  ASSERT_EQ(m.info, 0);
  ImporterTimeInfoRecord time{};
  ASSERT_EQ(m.reader.GetTimeInfo(&time), 0);
  const std::string alt(reinterpret_cast<const char*>(time.bytes + kCvTimeInfo_AltReelName));
  EXPECT_EQ(alt, reel.substr(0, 38));  // 19 whole characters in 39 bytes and the NUL
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(time.bytes + kCvTimeInfo_AltTimecode)), "00;59;59;28");
  EXPECT_EQ(RunTool("ffprobe -v error -show_entries stream_tags=timecode -of csv=p=0 -select_streams v " +
                    Quote(path)),
            "00:59:59;28\n");
}

// Damaged tables a writer could leave: the reader answers, never reads past.
TEST(QTNativeReaderTest, ImplausibleVideoIsRefusedOrLeftToTheServer) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string good = Movie(
      "plain-uyvy", "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -c:v rawvideo -pix_fmt uyvy422");
  std::vector<std::uint8_t> bytes = ReadBytes(good);
  const auto patch = [&bytes](const char* atom, std::size_t offset, std::vector<std::uint8_t> value) {
    std::vector<std::uint8_t> copy = bytes;
    const std::string text(copy.begin(), copy.end());
    const std::size_t at = text.find(atom);
    EXPECT_NE(at, std::string::npos) << atom;
    std::copy(value.begin(), value.end(), copy.begin() + static_cast<std::ptrdiff_t>(at + 4 + offset));
    const std::string path = TempPath(std::string("patched-") + atom + std::to_string(offset) + ".mov");
    kelvra::testkit::WriteFile(path, std::string(copy.begin(), copy.end()));
    return path;
  };
  {
    // Every sample 100 bytes: smaller than its 64x48 picture.
    Opened m(patch("stsz", 4, {0, 0, 0, 100}));
    ASSERT_EQ(m.info, 0);
    std::vector<std::uint8_t> frame;
    EXPECT_EQ(m.reader.ReadFrame(0, &frame), 2);
  }
  {
    // Every sample of no duration: no rate to read, the server's to judge.
    Opened m(patch("stts", 12, {0, 0, 0, 0}));
    EXPECT_TRUE(m.videoServer);
  }
  {
    // Time scale 0.
    Opened m(patch("mdhd", 12, {0, 0, 0, 0}));
    EXPECT_TRUE(m.videoServer);
  }
  {
    // Pixel aspect terms that say nothing read square; 40:33 reads 6:5.
    struct Case {
      std::vector<std::uint8_t> bytes;
      std::int32_t num, den;
    } cases[] = {{{0, 0, 0, 0, 0, 0, 0, 7}, 1, 1},
                 {{0, 0, 0, 40, 0, 0, 0, 33}, 6, 5},
                 {{0, 0, 0, 1, 0, 0, 0, 1}, 1, 1}};
    for (const Case& c : cases) {
      Opened m(patch("pasp", 0, c.bytes));
      ASSERT_EQ(m.info, 0);
      EXPECT_EQ(m.reader.PixelAspectNum(), c.num);
      EXPECT_EQ(m.reader.PixelAspectDen(), c.den);
    }
  }
  {
    // A media duration past the 31 bits of the record's length.
    Opened m(patch("mdhd", 16, {0xFF, 0xFF, 0xFF, 0xF0}));
    EXPECT_EQ(m.info, 33);
  }
}

TEST(QTNativeReaderTest, MetadataBlocksTurnOnlyTheWordsInsideThem) {
  const std::string folder = TempPath("movies");
  ASSERT_TRUE(RunCommand(
      "python3 " +
      Quote(std::string(std::getenv("KELVRA_SOURCE_DIR")) + "/platform/Movscan/tests/hostile_movies.py") +
      " " + Quote(folder)));
  const auto block = [](QTNativeReader& reader, const char* id, std::int32_t capacity, std::int32_t* result) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(capacity), 0xEE);
    ImporterMetaDataRecord record{};
    record.blockID = FourCC(*reinterpret_cast<const char(*)[5]>(id));
    record.size = capacity;
    record.buffer = capacity != 0 ? bytes.data() : nullptr;
    *result = reader.GetMetaData(&record);
    bytes.resize(static_cast<std::size_t>(record.size));
    return bytes;
  };
  std::int32_t result = -1;
  {
    QTNativeReader reader(nullptr, 1);
    ASSERT_EQ(reader.Open(U16(folder + "/ok-field-blocks.mov"), FourCC("MooV")), 0);
    EXPECT_EQ(block(reader, "FIEL", 64, &result),
              (std::vector<std::uint8_t>{4, 3, 2, 1, 6, 5, 10, 9, 8, 7, 14, 13, 12, 11, 18, 17, 16, 15}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(block(reader, "ALFA", 6, &result), (std::vector<std::uint8_t>{2, 1, 6, 5, 4, 3}));
    EXPECT_EQ(block(reader, "ALFA", 0, &result).size(), 6u);  // the size alone
    EXPECT_EQ(result, 0);
    block(reader, "ALFA", 5, &result);
    EXPECT_EQ(result, 16);  // too small a buffer
    block(reader, "Fiel", 8, &result);
    EXPECT_EQ(result, 16);  // no such block
  }
  {
    // A one-byte 'Fiel' holds no whole word: copied as it is, nothing past it touched.
    QTNativeReader reader(nullptr, 1);
    ASSERT_EQ(reader.Open(U16(folder + "/ok-long-reel-and-short-fiel.mov"), FourCC("MooV")), 0);
    std::vector<std::uint8_t> bytes(4, 0xEE);
    ImporterMetaDataRecord record{};
    record.blockID = FourCC("Fiel");
    record.size = 4;
    record.buffer = bytes.data();
    ASSERT_EQ(reader.GetMetaData(&record), 0);
    EXPECT_EQ(record.size, 1);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 0xEE, 0xEE, 0xEE}));
    // A 200-character reel name fills 39 bytes of its field.
    ImporterTimeInfoRecord time{};
    reader.GetTimeInfo(&time);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(time.bytes + kCvTimeInfo_ReelName)), 39u);
  }
}

}  // namespace
