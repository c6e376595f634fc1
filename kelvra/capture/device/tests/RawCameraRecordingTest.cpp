// The synthetic raw camera, loaded as a plug-in, recorded through the device,
// its DVCPRO encoder and the recorder into AVI type 2 and QuickTime at every
// picture size the encoder knows, and at rates that do not fit the size's line
// system. ffprobe reads the files; ffmpeg's decoder and ours both judge the
// pictures against what the camera sent, and ffmpeg's reading of the sound
// finds the camera's tone at its level.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

#include "base/UiQueue.h"
#include "capture/device/DeviceHost.h"
#include "capture/device/testkit/DeviceTestSupport.h"
#include "capture/encoder/DVCProEncoder.h"
#include "capture/recorder/Recorder.h"
#include "capture/recorder/RecorderListener.h"
#include "mediafiles/dv/DVFrameDecoder.h"
#include "mediafiles/dv/DVFrameHeader.h"
#include "mediafiles/testkit/WriterTestSupport.h"
#include "testing/Psnr.h"
#include "testing/ToneLevel.h"

namespace trovan::device {
namespace {

using testing::CollectingSink;
using testing::TestFolder;
using testing::TestManager;

struct Written : qd::ctrl::RecorderListener {
  void OnFileStarted(qd::ctrl::Recorder*, std::uint32_t, const std::u16string&, std::int64_t,
                     const qd::mediaio::WriterCallback::infos_t&) override {}
  void OnFileFinished(qd::ctrl::Recorder*, const std::u16string&, std::int32_t, std::int64_t, std::int64_t,
                      std::int64_t, bool) override {}
  void OnTimecode(qd::ctrl::Recorder*, std::int64_t position, std::uint32_t, std::int64_t, std::int64_t,
                  std::int64_t) override {
    if (position >= 0) ++frames;  // a frame the writer took
  }
  void OnAnalysisProgress(std::int64_t, std::uint32_t) override {}
  void OnMessage(qd::ctrl::Recorder*, std::int32_t code, const std::u16string& text) override {
    texts.push_back(writertest::Utf8(text));
    if (code == qd::ctrl::kMessageSoundTimeScaled) ++scaledReports;
  }
  void OnRecordingInterrupted(qd::ctrl::Recorder*, std::int64_t) override {}
  void OnFramesDropped(qd::ctrl::Recorder*, std::uint32_t count) override { dropped += count; }
  int frames = 0;
  int scaledReports = 0;
  std::uint32_t dropped = 0;
  std::vector<std::string> texts;
};

struct RawCase {
  const char* name;
  std::uint32_t width, height, rateCode;
  std::int32_t index;        // the format the camera offers
  std::uint32_t frameBytes;  // of one encoded frame
  double rate;               // frames per second
  int display, system;       // DISP and BCSYS of every sequence
  double sound;              // stereo samples a picture in the file
  bool scaled = false;       // the sound time-scaled to the format, and said
};

struct Container {
  const char* name;
  std::int32_t format;
};

void PrintTo(const RawCase& c, std::ostream* out) { *out << c.name; }
void PrintTo(const Container& c, std::ostream* out) { *out << c.name; }

// "30000/1001" as a number.
double Rate(const std::string& fraction) {
  const std::size_t slash = fraction.find('/');
  if (slash == std::string::npos) return 0;
  const double denominator = std::atof(fraction.c_str() + slash + 1);
  return denominator > 0 ? std::atof(fraction.substr(0, slash).c_str()) / denominator : 0;
}

// An even count: at 720p two pictures share their sound.
constexpr int kFrames = 6;

// The DV frames of a recording as ffmpeg takes them out of the container.
std::vector<std::uint8_t> RecordedFrames(const std::string& recorded, const std::string& scratch) {
  if (!writertest::RunCommand("ffmpeg -nostdin -v error -y -i " + writertest::Quote(recorded) +
                              " -map 0:v -c copy -f rawvideo " + writertest::Quote(scratch)))
    return {};
  return writertest::ReadBytes(scratch);
}

double PackedPsnr(const qd::bitmap::bitmap_t& picture, const std::vector<std::uint8_t>& reference) {
  const std::size_t row = static_cast<std::size_t>(picture.width) * 2;
  double error = 0;
  for (std::uint32_t y = 0; y < picture.height; ++y)
    error +=
        kelvra::testkit::SquaredError(picture.planes[0] + static_cast<std::size_t>(y) * picture.rowBytes[0],
                                      reference.data() + y * row, row);
  return kelvra::testkit::PsnrOfSquaredError(error, row * picture.height);
}

class RawCameraRecordingTest : public ::testing::TestWithParam<std::tuple<RawCase, Container>> {};

TEST_P(RawCameraRecordingTest, RecordsDvcproThatOutsideAndOwnDecodersRead) {
  if (!writertest::HaveTool("ffmpeg") || !writertest::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg is not installed";
  const RawCase& c = std::get<0>(GetParam());
  const Container& container = std::get<1>(GetParam());

  TestFolder folder;
  SetPluginFolderNames(u"Kelvra", u"5.0", u"MK9");
  folder.CopyPlugin(testing::CapturePluginPath("SyntheticSource"), folder.PluginFolder(),
                    "SyntheticSource.plugin");
  folder.WriteSettings("synthetic.width = " + std::to_string(c.width) + "\nsynthetic.height = " +
                       std::to_string(c.height) + "\nsynthetic.ratecode = " + std::to_string(c.rateCode) +
                       "\nsynthetic.pace = fast\nsynthetic.frames = " + std::to_string(kFrames) + "\n");
  const std::string clips = folder.Sub("clips");
  std::filesystem::create_directories(clips);

  qd::ctrl::CallBackDelayer delayer;
  auto* pool = new qd::ctrl::BufferManager();
  pool->ReserveRegions(2, 4);
  auto* manager = new TestManager();
  manager->SetDelayer(&delayer, pool);
  manager->EnableDeviceKind(kKindRaw);
  ASSERT_EQ(manager->Init(), 0);
  ASSERT_EQ(manager->GetDevices().size(), 1u);
  Device* opened = nullptr;
  ASSERT_EQ(manager->OpenDevice(manager->GetDevices()[0].id, &opened), 0);
  auto* device = static_cast<DeviceHost*>(opened);

  std::mutex sentLock;
  std::vector<std::uint8_t> sentPicture;
  CollectingSink sink(false);
  sink.inspect = [&](qd::ctrl::BufferManager::Buffer* frame) {
    std::lock_guard<std::mutex> hold(sentLock);
    if (sentPicture.empty()) sentPicture.assign(frame->Data(), frame->Data() + c.width * c.height * 2);
  };
  device->SetSink(&sink);
  auto* recorder = new qd::ctrl::Recorder(&delayer);
  Written written;
  pool->AttachClient(recorder, 1.0f);
  recorder->AddListener(&written);
  recorder->AttachSource(device);
  recorder->SetFolder(writertest::Utf16(clips));
  recorder->ArmPreRoll();
  recorder->StartRecord(container.format, 0);

  // The camera's own picture format, applied: capture starts and its raw
  // pictures are encoded in that format.
  DeviceSettings settings;
  const std::uint32_t mask = kMaskApply | kMaskVideoFormat;
  EXPECT_EQ(device->ApplySettings(&mask, &settings), 0);
  EXPECT_EQ(settings.groups[2].value, static_cast<std::uint32_t>(c.index));
  EXPECT_EQ(device->GetEncoder()->GetFrameBytes(), c.frameBytes);

  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (written.frames < kFrames && std::chrono::steady_clock::now() < until) {
    delayer.RunPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(written.frames, kFrames) << ::testing::PrintToString(written.texts);
  device->StopCapture();
  recorder->Shutdown();
  while (base::UiQueue::Get().Drain() > 0) {
  }
  delayer.RunPending();
  EXPECT_EQ(written.dropped, 0u);
  EXPECT_EQ(device->DroppedFrames(), 0u);
  // A rate that does not fit is said once, to be shown to the crew.
  EXPECT_EQ(written.scaledReports, c.scaled ? 1 : 0) << ::testing::PrintToString(written.texts);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(clips)) files.push_back(entry.path().string());
  ASSERT_EQ(files.size(), 1u);
  const std::string recorded = files[0];

  // What an outside reader makes of the file.
  const std::string video = writertest::FfprobeJson(recorded, "-count_frames -select_streams v:0");
  EXPECT_EQ(writertest::JsonValue(video, "codec_name"), "dvvideo");
  EXPECT_EQ(writertest::JsonValue(video, "width"), std::to_string(c.width));
  EXPECT_EQ(writertest::JsonValue(video, "height"), std::to_string(c.height));
  // QuickTime keeps NTSC rates as 2997/100: equal within a hundredth.
  EXPECT_NEAR(Rate(writertest::JsonValue(video, "r_frame_rate")), c.rate, 0.01);
  EXPECT_EQ(writertest::JsonValue(video, "nb_read_frames"), std::to_string(kFrames));

  // ffmpeg's decoder against the camera's picture.
  ASSERT_EQ(sentPicture.size(), std::size_t{c.width} * c.height * 2);
  const std::string decoded = folder.Sub("decoded.yuv");
  ASSERT_TRUE(writertest::RunCommand("ffmpeg -nostdin -v error -y -i " + writertest::Quote(recorded) +
                                     " -frames:v 1 -f rawvideo -pix_fmt yuyv422 " +
                                     writertest::Quote(decoded)));
  const std::vector<std::uint8_t> theirs = writertest::ReadBytes(decoded);
  ASSERT_EQ(theirs.size(), sentPicture.size());
  EXPECT_GE(kelvra::testkit::Psnr(theirs.data(), sentPicture.data(), theirs.size()), 30.0);

  // Ours, on every recorded frame; and the aspect signalling of every
  // sequence as our header reader finds it.
  const std::vector<std::uint8_t> frames = RecordedFrames(recorded, folder.Sub("frames.dv"));
  ASSERT_EQ(frames.size(), std::size_t{c.frameBytes} * kFrames);
  for (int f = 0; f < kFrames; ++f) {
    const std::uint8_t* frame = frames.data() + std::size_t{c.frameBytes} * f;
    qd::dv::DVFrameInfo info;
    ASSERT_GE(qd::dv::ParseFrameHeader(frame, c.frameBytes, info), 0);
    qd::bitmap::bitmap_t picture;
    ASSERT_TRUE(qd::dv::DecodeFrame(frame, c.frameBytes, info, picture, false, 0, false));
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    EXPECT_GE(PackedPsnr(picture, sentPicture), 30.0) << "frame " << f;
    for (std::uint32_t s = 0; s < c.frameBytes / 12000; ++s) {
      qd::dv::DVFrameInfo sequence;
      ASSERT_GE(qd::dv::ParseFrameHeader(frame + s * 12000, 12000, sequence), 0);
      EXPECT_EQ(qd::dv::PackByte(sequence.vauxSourceControl, 1) & 7, c.display)
          << "frame " << f << " seq " << s;
      EXPECT_EQ(qd::dv::PackByte(sequence.vauxSourceControl, 2) & 3, c.system)
          << "frame " << f << " seq " << s;
    }
  }

  // The camera's tone, -20 dBFS on both channels, in the first audio
  // stream; the first frame's worth left out (at 720p the sound runs a
  // picture behind and starts with that much silence).
  EXPECT_EQ(writertest::JsonValue(writertest::FfprobeJson(recorded, "-select_streams a:0"), "codec_name"),
            "pcm_s16le");
  const std::string pcm = folder.Sub("sound.raw");
  ASSERT_TRUE(writertest::RunCommand("ffmpeg -nostdin -v error -y -i " + writertest::Quote(recorded) +
                                     " -map 0:a:0 -f s16le -acodec pcm_s16le " + writertest::Quote(pcm)));
  const std::vector<std::uint8_t> bytes = writertest::ReadBytes(pcm);
  std::vector<std::int16_t> sound(bytes.size() / 2);
  std::memcpy(sound.data(), bytes.data(), sound.size() * 2);
  EXPECT_NEAR(static_cast<double>(sound.size()) / 2, kFrames * c.sound, 2);
  const auto lead = static_cast<std::size_t>(2 * c.sound);
  EXPECT_NEAR(kelvra::testkit::ToneLevelDb(sound, 0, 2, lead), -20.0, 0.5);
  EXPECT_NEAR(kelvra::testkit::ToneLevelDb(sound, 1, 2, lead), -20.0, 0.5);

  recorder->RemoveListener(&written);
  recorder->Release();
  device->SetSink(nullptr);
  device->Release();
  delayer.DiscardPending();
  manager->Release();
  pool->Release();
}

const RawCase kSizes[] = {
    {"Dvcpro50At625", 720, 576, kRate25, 28, 288000, 25.0, 0, 1, 1920},
    {"Dvcpro50At525", 720, 480, kRate30, 27, 240000, 29.97, 0, 0, 1600},
    {"HD1080At60", 1280, 1080, kRate30, 0, 480000, 29.97, 2, 0, 1600},
    {"HD1080At50", 1440, 1080, kRate25, 2, 576000, 25.0, 7, 1, 1920},
    {"HD720At60", 960, 720, kRate60, 19, 240000, 59.94, 2, 0, 800},
    {"HD720At50", 960, 720, kRate50, 21, 288000, 50.0, 7, 1, 960},
    // 25 frames a second where the size is of the 525-line system: each
    // picture's sound is time-scaled to the frame's share.
    {"Dvcpro50At525From25", 720, 480, kRate25, 27, 240000, 29.97, 0, 0, 1601.6, true},
    {"HD1080At60From25", 1280, 1080, kRate25, 0, 480000, 29.97, 2, 0, 1601.6, true},
};
const Container kContainers[] = {{"AviType2", qd::ctrl::Recorder::kFormatAVIType2},
                                 {"QuickTime", qd::ctrl::Recorder::kFormatQuickTime}};

INSTANTIATE_TEST_SUITE_P(Sizes, RawCameraRecordingTest,
                         ::testing::Combine(::testing::ValuesIn(kSizes), ::testing::ValuesIn(kContainers)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace trovan::device
