// An XDCAM EX clip copied as the program copies a clip's media: the host's
// file importer hands the copy to the plug-in, and the copy, opened as the
// program opens a clip, is the whole take again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Importer/FileImporter.h"
#include "ImporterFrame/testing/HostClip.h"
#include "IngesthubInitialize.h"
#include "Tapewell/Source.h"
#include "XdcamTestCards.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

namespace fs = std::filesystem;
using ImporterFrame::testing::Face;
using ImporterFrame::testing::FetchFrameBytes;
using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using xdcamcards::ProbeFrames;
using yulmediatypes::TickTime;

TickTime Duration(const HostClip& clip, const com::GUID& type) {
  auto stream = Face<YW::ISource>(clip.Stream(type), YW::kIID_ISource);
  return stream ? stream->GetDuration() : -1;
}

TEST(HostCopiesAnXdcamTake, TheCopyOfAClipOfATakeOpensAsTheWholeTake) {
  if (!kelvra::testkit::HaveTool("ffmpeg") || !kelvra::testkit::HaveTool("ffprobe"))
    GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_MPEGREADER_PLUGIN, "mpegreader.cvm", "xdcopy");
  const std::string root = xdcamcards::MakeCards(kelvra::testkit::TempPath("host-take"));
  ASSERT_FALSE(root.empty());
  const std::vector<std::string> clips = {root + "/CARD-1/BPAV/CLPR/123_0001_01/123_0001_01.MP4",
                                          root + "/CARD-1/BPAV/CLPR/123_0001_02/123_0001_02.MP4",
                                          root + "/CARD-2/BPAV/CLPR/123_0002_01/123_0002_01.MP4"};
  // ffmpeg's pictures of the take, clip after clip, through 4:2:2 as the
  // plug-in hands them to the host (a neighbouring frame is 15-21 dB off).
  int frames = 0;
  std::vector<std::uint8_t> pictures;
  for (const std::string& clip : clips) {
    frames += ProbeFrames(clip);
    const std::string raw = kelvra::testkit::TempPath("host-take.bgra");
    ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -i " + Quote(clip) +
                                            " -map 0:v -vf format=uyvy422 -f rawvideo -pix_fmt bgra " +
                                            Quote(raw)));
    const std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(raw);
    pictures.insert(pictures.end(), bytes.begin(), bytes.end());
  }
  ASSERT_EQ(frames, 31);
  const std::size_t frameBytes = 320 * 240 * 4;
  ASSERT_EQ(pictures.size(), frames * frameBytes);
  const yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_VideoPAL;
  const TickTime perFrame = rate.GetTicksPerFrame();

  // Afresh: a run of the test earlier in this process left its copy there.
  const std::string backup = kelvra::testkit::TempPath("host-take-backup");
  fs::remove_all(backup);
  const std::string copy = backup + "/COPY/BPAV/CLPR/123_0001_01/123_0001_01.MP4";
  {
    HostClip clip(clips[0]);
    ASSERT_EQ(clip.Result(), 0);
    EXPECT_EQ(Duration(clip, YW::kMediaType_Video), frames * perFrame);
    auto* importer = dynamic_cast<QV::FileImporter*>(clip.Info().Get());
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->CanCopy());
    std::u16string destination = yulcore::ToUTF16(copy);
    std::vector<float> heard;
    const auto listen = [](float progress, void* data) {
      static_cast<std::vector<float>*>(data)->push_back(progress);
      return true;
    };
    YW::BinaryData id;
    ASSERT_EQ(importer->CopyMedia({}, destination, listen, &heard, &id), 0);
    EXPECT_EQ(destination, yulcore::ToUTF16(copy));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), 1.0f);
    EXPECT_GT(id.Size(), 0);
  }
  // Every clip of the take in the copy, each as long as its source.
  const std::vector<std::string> copies = {copy, backup + "/COPY/BPAV/CLPR/123_0001_02/123_0001_02.MP4",
                                           backup + "/CARD-2/BPAV/CLPR/123_0002_01/123_0002_01.MP4"};
  for (std::size_t i = 0; i < clips.size(); ++i) EXPECT_EQ(ProbeFrames(copies[i]), ProbeFrames(clips[i]));
  {
    HostClip clip(copy);
    ASSERT_EQ(clip.Result(), 0);
    EXPECT_EQ(Duration(clip, YW::kMediaType_Video), frames * perFrame);
    EXPECT_EQ(Duration(clip, YW::kMediaType_Audio), frames * perFrame);
    auto source = clip.VideoSource(rate);
    ASSERT_TRUE(source);
    // Pictures on both sides of both clip borders.
    for (const int n : {12, 13, 20, 21, 30}) {
      SCOPED_TRACE(n);
      const std::vector<std::uint8_t> bgra =
          FetchFrameBytes(*source, YW::kPixelFormat_BGRA_4444_8u, 320, 240, n * perFrame);
      ASSERT_EQ(bgra.size(), frameBytes);
      EXPECT_GE(kelvra::testkit::Psnr(bgra.data(), pictures.data() + n * frameBytes, frameBytes), 40.0);
    }
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace
