// The clip player and the media bin on a real take: DV recorded in AVI by
// our recorder from the replay camera, opened through the controller's file
// factory by the clip file producer and read by the replay importer. What
// the main window shows after each positioning and after a played range is
// read from its texture, offscreen, and judged against ffmpeg's decode of
// the take.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "capture/ctrl/MediaInfo.h"
#include "capture/recorder/Recorder.h"
#include "capture/streams/testkit/ReplayClipTestSupport.h"
#include "mezzanine/controls/VideoPlayerControl.h"
#include "mezzanine/crossbar/Crossbar.h"
#include "mezzanine/mediabin/MediaBin.h"
#include "mezzanine/testkit/CrossbarTestSupport.h"
#include "mezzanine/ui/UITexture.h"
#include "mezzanine/windows/VideoTextureProvider.h"
#include "mezzanine/windows/VideoWindow.h"
#include "picture/PixelFormat.h"
#include "testing/Psnr.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"

namespace {

using crossbartest::CrossbarFixture;
using kelvra::mezzanine::Crossbar;
using kelvra::mezzanine::VideoPlayerControl;
using qd::ctrl::replaytest::Clip;

class CrossbarClipFile : public CrossbarFixture {
 protected:
  void SetUp() override {
    if (!kelvra::testkit::HaveTool("ffmpeg") || !kelvra::testkit::HaveTool("ffprobe"))
      GTEST_SKIP() << "ffmpeg missing";
    ASSERT_TRUE(qd::ctrl::replaytest::LoadReplayImporter());
    ASSERT_EQ(Take().frames, 100) << "no take was recorded";
  }

  // Four seconds of DV in AVI, as the crew records them.
  static const Clip& Take() {
    static const Clip take =
        qd::ctrl::replaytest::RecordedTake("crossbar-take", false, qd::ctrl::Recorder::kFormatAVIType2);
    return take;
  }
  static std::int64_t Frame() { return qd::ctrl::replaytest::kTicksPerSecond / 25; }

  // The crossbar started with the take in the player, the player active.
  VideoPlayerControl* StartWithTake() {
    crossbar = Start();
    crossbar->SetClipPath(yulcore::ToUTF16(Take().path));
    crossbar->SelectInput(Crossbar::kInputPlayer);
    return crossbar->GetPlayerControl();
  }

  // The luma of the picture the main window shows now, from its texture's
  // ring (YUY2 words); empty when it shows none.
  std::vector<std::uint8_t> ShownLuma() {
    qd::ui::UITexture* texture = crossbar->GetMainWindow()->GetTextureProvider()->GetTexture();
    if (texture == nullptr) return {};
    qd::os::CriticalSectionLock hold(texture->pixelLock);
    if (texture->pixels == nullptr || texture->format != qd::bitmap::fmt::YUY2 ||
        texture->width != static_cast<std::uint32_t>(Take().width) ||
        texture->height != static_cast<std::uint32_t>(Take().height))
      return {};
    const auto* frame = static_cast<const std::uint8_t*>(texture->pixels) +
                        static_cast<std::size_t>(texture->displayIndex) * texture->pitch * texture->height;
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(texture->width) * texture->height);
    for (std::uint32_t y = 0; y < texture->height; ++y)
      for (std::uint32_t x = 0; x < texture->width; ++x)
        luma[static_cast<std::size_t>(y) * texture->width + x] =
            frame[static_cast<std::size_t>(y) * texture->pitch + 2 * x];
    return luma;
  }

  static double Psnr(const std::vector<std::uint8_t>& luma, int frame) {
    if (luma.empty() || frame < 0 || frame >= Take().frames) return 0.0;
    return kelvra::testkit::Psnr(luma.data(), Take().Luma(frame), luma.size());
  }

  // Runs the UI until the main window shows the take's frame `n` at 35 dB
  // or more against ffmpeg's; then that picture must be closer to frame n
  // than to the frames either side.
  ::testing::AssertionResult Shows(int n) {
    std::vector<std::uint8_t> luma;
    const bool shown = RunUntil([&] {
      luma = ShownLuma();
      return Psnr(luma, n) >= 35.0;
    });
    if (!shown)
      return ::testing::AssertionFailure()
             << "the window shows frame " << n << " at " << Psnr(luma, n) << " dB";
    for (int other : {n - 2, n - 1, n + 1, n + 2})
      if (Psnr(luma, other) >= Psnr(luma, n))
        return ::testing::AssertionFailure() << "frame " << n << " looks like " << other;
    return ::testing::AssertionSuccess();
  }

  Crossbar* crossbar = nullptr;
};

TEST_F(CrossbarClipFile, EveryPositioningShowsItsFrameInTheMainWindow) {
  VideoPlayerControl* player = StartWithTake();
  ASSERT_TRUE(crossbar->IsClipLoaded());
  const std::int64_t frame = Frame();
  const int last = Take().frames - 1;
  EXPECT_EQ(player->GetDuration(), Take().frames * frame);
  EXPECT_EQ(player->GetFrameDuration(), frame);

  const struct {
    const char* what;
    std::function<void()> request;
    int shown;
  } cases[] = {
      {"the first frame", [&] { player->SeekTo(0); }, 0},
      {"frame 17", [&] { player->SeekTo(17 * frame); }, 17},
      {"the last frame", [&] { player->SeekTo(last * frame); }, last},
      {"inside a frame: its start", [&] { player->SeekTo(9 * frame + frame / 3); }, 9},
      {"one frame on", [&] { crossbar->StepForwardOneFrame(); }, 10},
      {"one frame back", [&] { crossbar->StepBackOneFrame(); }, 9},
      {"before the start: the first frame", [&] { player->SeekTo(-5 * frame); }, 0},
      {"beyond the end: the last frame", [&] { player->SeekTo((last + 4) * frame); }, last},
      {"a step past the end stays on the last frame", [&] { player->Step(+1); }, last},
      {"the start", [&] { crossbar->SeekPlayerToStart(); }, 0},
      {"the end", [&] { crossbar->SeekPlayerToEnd(); }, last},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.request();
    ASSERT_TRUE(RunUntil([&] {
      return player->PendingSeeks() == 0 && player->GetPosition() == c.shown * frame;
    })) << "at "
        << player->GetPosition() / frame;
    EXPECT_TRUE(Shows(c.shown));
    EXPECT_FALSE(player->IsPlaying()) << "a positioned clip is paused";
  }
}

TEST_F(CrossbarClipFile, APlayedRangeEndsOnItsLastFrame) {
  VideoPlayerControl* player = StartWithTake();
  ASSERT_TRUE(crossbar->IsClipLoaded());
  const std::int64_t frame = Frame();
  ASSERT_EQ(crossbar->PlayRange(30 * frame, 40 * frame), 0);
  ASSERT_TRUE(RunUntil([&] { return player->IsPlaying(); }));
  ASSERT_TRUE(RunUntil([&] { return !player->IsPlaying(); }, 10000)) << "the range never ended";
  EXPECT_EQ(player->GetPosition(), 39 * frame);
  EXPECT_TRUE(Shows(39));
}

// The media bin reads a take's media information through the producer as
// ffprobe finds it in the file.
TEST_F(CrossbarClipFile, TheMediaBinReadsTheTakesMediaInformation) {
  crossbar = Start();
  kelvra::mezzanine::MediaBin* bin = crossbar->GetMediaBin();
  ASSERT_NE(bin, nullptr);
  const std::u16string path = yulcore::ToUTF16(Take().path);
  qd::ctrl::MediaInfo info;
  ASSERT_EQ(bin->GetMediaInfo(path, &info), 0);
  EXPECT_EQ(bin->GetImporterStatus(path), 1) << "the take's sound needs no conform";
  EXPECT_TRUE(bin->IsPlayableFile(path));
  const std::string probe = kelvra::testkit::RunTool(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
      "stream=width,height,nb_read_packets,r_frame_rate,sample_aspect_ratio -of csv=p=0 " +
      kelvra::testkit::Quote(Take().path));
  EXPECT_EQ(probe, "720,576,16:15,25/1,100\n");
  EXPECT_EQ(info.width, 720u);
  EXPECT_EQ(info.height, 576u);
  EXPECT_EQ(info.frameDuration, Frame());
  EXPECT_EQ(info.duration, 100 * Frame());
  EXPECT_EQ(info.mediaStart, 0);
}

// What the crew logs for a take in the media bin goes into the take's own
// file: exiftool reads it from the AVI, beside what was there before.
TEST_F(CrossbarClipFile, AMetadataWriteThroughTheMediaBinReachesTheTakesFile) {
  if (!kelvra::testkit::HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
  // A take of its own: the shared one stays as recorded.
  const Clip take =
      qd::ctrl::replaytest::RecordedTake("crossbar-xmp-take", false, qd::ctrl::Recorder::kFormatAVIType2);
  ASSERT_EQ(take.frames, 100);
  crossbar = Start();
  kelvra::mezzanine::MediaBin* bin = crossbar->GetMediaBin();
  ASSERT_NE(bin, nullptr);
  const std::u16string path = yulcore::ToUTF16(take.path);
  qd::ctrl::MediaInfo info;
  ASSERT_EQ(bin->GetMediaInfo(path, &info), 0);
  std::vector<std::uint8_t> packet;
  ASSERT_GE(bin->ReadMetaData(path, &packet), 0);
  SXMPMeta meta(reinterpret_cast<const char*>(packet.data()), static_cast<XMP_StringLen>(packet.size()));
  std::string documentID;
  ASSERT_TRUE(meta.GetProperty(kXMP_NS_XMP_MM, "xmpMM:DocumentID", &documentID, nullptr));
  meta.SetProperty(kXMP_NS_DM, "xmpDM:scene", "12A");
  meta.SetProperty(kXMP_NS_DM, "xmpDM:logComment", "boat in frame");
  std::string text;
  meta.SerializeToBuffer(&text);
  ASSERT_EQ(bin->WriteMetaDataAsync(path, std::vector<std::uint8_t>(text.begin(), text.end())), 0);

  const std::string expected = "DocumentID: " + documentID + "\nLogComment: boat in frame\nScene: 12A\n";
  std::string read;
  EXPECT_TRUE(RunUntil(
      [&] {
        read = kelvra::testkit::RunTool(
            "exiftool -s -s -XMP-xmpMM:DocumentID -XMP-xmpDM:LogComment "
            "-XMP-xmpDM:Scene " +
            kelvra::testkit::Quote(take.path));
        return read == expected;
      },
      30000))
      << read;
  // Still the take a player plays.
  EXPECT_EQ(kelvra::testkit::RunTool("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                     "stream=nb_read_packets -of csv=p=0 " +
                                     kelvra::testkit::Quote(take.path)),
            "100\n");
}

}  // namespace
