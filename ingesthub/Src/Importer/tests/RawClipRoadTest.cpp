// The whole road of a clip through the importer objects: a classic plug-in
// (testing/RawClipImporter.cpp) loaded as the program loads one, the
// factory's media information for a file it reads, the file importer's
// streams, and frames and sound read at positions, judged against what
// ffmpeg makes of the same generators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "CreatorRegistration.h"
#include "Hookwell/PluginImpl.h"
#include "Importer/AudioImporterStream.h"
#include "Importer/FileImporter.h"
#include "Importer/ImporterFactory.h"
#include "Importer/ImporterPool.h"
#include "Importer/VideoImporterStream.h"
#include "KWBFoundation/RegistryKey.h"
#include "PeakFilesOff.h"
#include "Pictline/VideoFrames.h"
#include "Soundmill/AudioSource.h"
#include "testing/TempFiles.h"

namespace {

using yulmediatypes::kTicksPerSecond;

constexpr int kWidth = 64, kHeight = 48, kFrames = 10;
constexpr int kSampleRate = 48000, kSamples = 19200;
const char* const kVideoSource = "testsrc2=size=64x48:rate=25";
const char* const kAudioSource = "aevalsrc='sin(440*2*PI*t)|0.5*sin(660*2*PI*t)':s=48000:d=0.4";

// The command goes through the shell, so callers quote their own arguments. Output is discarded
// and only an exit status of 0 counts as success.
bool RunQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns the bytes ffmpeg wrote, or none if it failed, so callers judge success by the size. The
// -y lets a later call reuse the same file name.
std::vector<std::uint8_t> Ffmpeg(const std::string& arguments, const std::string& name) {
  const std::string out = kelvra::testkit::TempPath(name);
  if (!RunQuietly("ffmpeg -nostdin -y " + arguments + " " + out)) return {};
  return kelvra::testkit::ReadBytes(out);
}

// Appends the value as it lies in memory, in the machine's byte order. The type sets the width,
// which is why the callers below cast to exact types.
template <class T>
void Put(std::string& bytes, T value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A raw clip of ffmpeg's frames and sound, as the test importer reads it.
std::string MakeClip() {
  const auto video =
      Ffmpeg(std::string("-f lavfi -i ") + kVideoSource + " -frames:v 10 -pix_fmt bgra -f rawvideo",
             "road-video.raw");
  const auto audio = Ffmpeg(std::string("-f lavfi -i \"") + kAudioSource + "\" -f f32le", "road-audio.raw");
  // Expects 64 * 48 * 4 * 10 = 122880 bytes of video and 19200 * 2 * 4 = 153600 bytes of sound. A
  // short or failed ffmpeg run ends here with an empty path.
  if (video.size() != static_cast<std::size_t>(kWidth * kHeight * 4 * kFrames) ||
      audio.size() != static_cast<std::size_t>(kSamples * 2 * 4))
    return {};
  // The header is 64 bytes: 8 of text, six words (24), a float (4), three 64-bit values (24) and a
  // closing word (4). The offsets written below depend on that sum.
  std::string bytes = "KVRAW001";
  for (std::int32_t word : {kWidth, kHeight, kFrames, 25, 1, 2}) Put(bytes, word);
  Put(bytes, static_cast<float>(kSampleRate));
  Put(bytes, static_cast<std::int64_t>(kSamples));
  Put(bytes, static_cast<std::int64_t>(64));
  // The sound follows the video directly, at 64 + 122880 = 122944.
  Put(bytes, static_cast<std::int64_t>(64 + video.size()));
  // Fills the header from 60 to 64 bytes, where the video is said to begin.
  Put(bytes, static_cast<std::uint32_t>(0));
  bytes.append(video.begin(), video.end());
  bytes.append(audio.begin(), audio.end());
  const std::string path = kelvra::testkit::TempPath("road.kvr");
  return kelvra::testkit::WriteFile(path, bytes) ? path : std::string();
}

class RawClipRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that without ffmpeg nothing is registered or loaded and the test body is
    // skipped.
    if (!RunQuietly("ffmpeg -version")) GTEST_SKIP() << "ffmpeg missing";
    fileImporters.emplace(QV::ImporterObjectKind::File, &QV::FileImporter::RegisterCreator);
    auto plugin = QV::PluginImpl::Create(std::string(KELVRA_INGESTHUB_PLUGIN_DIR) + "/RawClipImporter.cvm");
    ASSERT_TRUE(plugin);
    KWB::InterfaceRef<QV::IPluginModule> module;
    ASSERT_EQ(factory->CreateModule(&module, plugin), 0);
    KWB::RegistryKey key(registry::Hive::kCurrentUser, u"Software\\Test\\RawClipRoad");
    std::uint8_t cacheable = 0;
    ASSERT_EQ(module->SaveToPluginCache(key, &cacheable), 0);
    factory->ModuleReady(module);
    path = MakeClip();
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a clip
    // being there.
    ASSERT_FALSE(path.empty());
  }

  // Only notes a failure, since a fatal assertion cannot be used in a function that returns a
  // value. Callers must check the reference before using it.
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> Open() {
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    // Widens byte by byte, which is right for a path in ASCII.
    const std::u16string path16(path.begin(), path.end());
    EXPECT_EQ(factory->CreateMediaInfo(path16, QV::ImporterInterpretation{video, audio, rect, aspect}, false,
                                       &outByte, &info, data, options, false),
              0);
    return info;
  }

  // Declared first and so destroyed last: the registration ends after the factory and pool
  // references below are released. It is optional so that SetUp can decide when it begins.
  std::optional<ingesthub_test::CreatorRegistration> fileImporters;
  KWB::InterfaceRef<QV::ImporterFactory> factory = QV::ImporterFactory::Instance();
  KWB::InterfaceRef<QV::ImporterPool> pool = QV::ImporterPool::Instance();
  yulmediatypes::FrameRate video = yulmediatypes::kFrameRate_Zero, audio = yulmediatypes::kFrameRate_Zero;
  YW::Rect rect{};
  yulmediatypes::PixelAspectRatio aspect{};
  std::string path;
};

// Gives an empty reference for a null object or an interface it does not have. Adopt takes over
// the count QueryInterface added, and the cast from void is valid only if `iid` is the id of T.
template <class T>
KWB::InterfaceRef<T> Query(KWB::KWBUnknown* object, const com::GUID& iid) {
  void* face = nullptr;
  if (object == nullptr || object->QueryInterface(iid, &face) != 0) return {};
  return KWB::InterfaceRef<T>::Adopt(static_cast<T*>(face));
}

TEST_F(RawClipRoad, FramesAtTheirTimesAreFfmpegsFrames) {
  auto info = Open();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetStreamCount(yulcore::utility::Guid(YW::kMediaType_Video)), 1);
  EXPECT_EQ(info->GetStreamCount(yulcore::utility::Guid(YW::kMediaType_Audio)), 1);
  EXPECT_EQ(info->GetFileDescription(0), u"raw test clip");
  KWB::InterfaceRef<KWB::KWBUnknown> source;
  // The code expected here is not 0, so a check for zero would take this success for a failure.
  ASSERT_EQ(info->GetSource(yulcore::utility::Guid(YW::kMediaType_Video), 0, {},
                            yulmediatypes::kFrameRate_VideoPAL, u"", source),
            0x20070000);
  auto stream = Query<JQ::Deprecated::IVideoSource>(source.Get(), JQ::Deprecated::kIID_IVideoSource);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetFrameRate(), yulmediatypes::kFrameRate_VideoPAL);
  EXPECT_EQ(stream->GetFrameBounds(), (JQ::FrameRect{0, 0, kWidth, kHeight}));

  // Frame 3, frame 7, and a time past the end, which is the last frame.
  for (auto [asked, expected] : {std::pair{3, 3}, std::pair{7, 7}, std::pair{25, 9}}) {
    SCOPED_TRACE(asked);
    // The comma inside eq() is escaped because ffmpeg separates filters at commas, and the single
    // quotes keep the shell from eating the backslash. Frames count from 0, so 9 is the last of
    // the ten.
    const auto reference = Ffmpeg(std::string("-f lavfi -i ") + kVideoSource + " -vf select='eq(n\\," +
                                      std::to_string(expected) + ")' -frames:v 1 -pix_fmt bgra -f rawvideo",
                                  "road-frame.raw");
    ASSERT_EQ(reference.size(), static_cast<std::size_t>(kWidth * kHeight * 4));
    YW::VideoFrameRef frame;
    // The frame is made in the size and pixel format of the reference, so the bytes can be
    // compared without conversion.
    ASSERT_EQ(PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, kWidth, kHeight, {1, 1}), 0);
    // Frame 3 is asked for at 3/25 = 0.12 s. The 25 gives 1 s, well past the clip's 0.4 s.
    ASSERT_EQ(stream->GetFrame(asked * kTicksPerSecond / 25, {}, 0, 0, frame,
                               yulmediatypes::kRenderQuality_Full, 0, false, false, false, false, 1.0),
              0);
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
    auto layout = YW::QueryFrameInterface<YW::IVideoFrameLayout>(frame.Get(), YW::kIID_IVideoFrameLayout);
    // Compared row by row, because a row in the frame may take more than the 64 * 4 = 256 bytes
    // that ffmpeg writes for it.
    for (int row = 0; row < kHeight; ++row)
      ASSERT_EQ(std::memcmp(buffer->GetPixels() + row * layout->GetRowBytes(),
                            reference.data() + row * kWidth * 4, kWidth * 4),
                0)
          << "row " << row;
  }
}

TEST_F(RawClipRoad, SoundAtAPositionIsFfmpegsSound) {
  const ingesthub_test::PeakFilesOff peaksOff;
  auto info = Open();
  ASSERT_TRUE(info);
  KWB::InterfaceRef<KWB::KWBUnknown> source;
  ASSERT_EQ(info->GetSource(yulcore::utility::Guid(YW::kMediaType_Audio), 0, {},
                            yulmediatypes::FrameRate(kSampleRate, 1), u"", source),
            0x20070000);
  auto audioSource = Query<KZ::IAudioSource>(source.Get(), KZ::kIID_IAudioSource);
  ASSERT_TRUE(audioSource);
  EXPECT_EQ(audioSource->GetSampleRate(), yulmediatypes::FrameRate(kSampleRate, 1));
  EXPECT_EQ(audioSource->GetChannelType(), YW::kAudioChannelType_Stereo);
  auto isource = Query<YW::ISource>(source.Get(), YW::kIID_ISource);
  // In ticks: 19200 samples times the ticks of one sample, 0.4 s in all.
  EXPECT_EQ(isource->GetDuration(), kSamples * (kTicksPerSecond / kSampleRate));

  // Samples 9600 up to but not including 10080 are 480 samples, starting at 9600 / 48000 = 0.2 s,
  // the position GetAudio is given as a fifth of a second.
  const auto reference = Ffmpeg(std::string("-f lavfi -i \"") + kAudioSource +
                                    "\" -af atrim=start_sample=9600:end_sample=10080 -f f32le",
                                "road-audio-part.raw");
  ASSERT_EQ(reference.size(), 480u * 2 * 4);
  KZ::AudioBuffer buffer(16, true);
  ASSERT_TRUE(buffer.Init(2, 480));
  ASSERT_EQ(audioSource->GetAudio({}, buffer, kTicksPerSecond / 5, false), 0x20070000);
  std::vector<float> expected(reference.size() / 4);
  std::memcpy(expected.data(), reference.data(), reference.size());
  // ffmpeg interleaves the channels while the buffer keeps them apart: sample 100 is at 200 for
  // the left and 201 for the right. Equality is exact, so the floats must pass through unchanged.
  for (std::uint32_t i = 0; i < 480; ++i) {
    ASSERT_EQ(buffer.GetChannel(0)[i], expected[2 * i]) << i;
    ASSERT_EQ(buffer.GetChannel(1)[i], expected[2 * i + 1]) << i;
  }
}

TEST_F(RawClipRoad, AFileOfAnotherKindIsNotRead) {
  const std::string other = kelvra::testkit::TempPath("road.kvx");
  // The bytes are those of the readable clip and only the extension differs, so the refusal cannot
  // come from the content.
  std::filesystem::copy_file(path, other, std::filesystem::copy_options::overwrite_existing);
  KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
  YW::BinaryData data;
  QV::ImporterOptions options;
  std::uint8_t outByte = 0;
  EXPECT_LT(factory->CreateMediaInfo(std::u16string(other.begin(), other.end()),
                                     QV::ImporterInterpretation{video, audio, rect, aspect}, false, &outByte,
                                     &info, data, options, false),
            0);
  EXPECT_FALSE(info);
}

// Needs no fixture, so it runs without ffmpeg too. The cases show that letter case is ignored and
// that a dot in a folder's name is no extension.
TEST(FileImporterExtension, FilterTexts) {
  struct Case {
    const char16_t* path;
    const char16_t* filter;
    bool accepted;
  } cases[] = {
      {u"/a/CLIP.MOV", u"*.mov;*.qt", true},  {u"/a/clip.qt", u"*.mov;*.qt", true},
      {u"/a/clip.mp4", u"*.mov;*.qt", false}, {u"/a/clip.mov", u"", false},
      {u"/a.mov/clip", u"*.mov", false},      {u"/a/clip.m2t", u"*.m2t", true},
  };
  for (const Case& c : cases) {
    std::vector<QV::FileDesc> formats;
    if (*c.filter != 0) formats.push_back(QV::FileDesc{1, u"x", c.filter, 0, {}});
    // A format with an empty filter is present in every case and must accept nothing; for the case
    // whose own filter is empty it is the only one.
    formats.push_back(QV::FileDesc{2, u"empty", u"", 0, {}});
    EXPECT_EQ(QV::FileImporter::ExtensionMatches(c.path, formats), c.accepted)
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
  }
}

}  // namespace
