// A 24p take as a DV camera records it: film at 23.976 spread over NTSC
// video by 2:3 pulldown, each DV frame flagged with the 24p pack. Read
// through the AVI importer, on the track of a 23.976 sequence drawn by the
// cutlist factory, a medium that removes the stream's pulldown shows the
// film frames again, each whole; one that does not shows the video frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ImporterFrame/testing/HostClip.h"
#include "IngesthubInitialize.h"
#include "Stackroot/ClipVideoStream.h"
#include "Stackroot/Media.h"
#include "Stackroot/VideoSource.h"
#include "Stackroot/testing/SequenceModel.h"
#include "TakeFrames.h"
#include "Tapewell/CutlistFactory.h"
#include "Tapewell/VideoFrame.h"
#include "framesmith/Inc/CutlistFactory.h"
#include "framesmith/Inc/CutlistRenderer.h"
#include "framesmith/Inc/Framesmith.h"
#include "framesmith/Inc/GraphPrefetch.h"
#include "testing/Psnr.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using yulmediatypes::TickTime;

constexpr int kWidth = 720, kHeight = 480, kFilmFrames = 24;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;
const yulmediatypes::FrameRate kFilm = yulmediatypes::kFrameRate_23976;

// ffmpeg's 24 film frames of its moving test pattern at 23.976, in DV's
// 4:1:1 (so that each field keeps its own colour) and as BGRA.
std::string FilmPattern() {
  return "testsrc2=size=720x480:rate=24000/1001 -vf trim=end_frame=24,format=yuv411p,";
}

// The film telecined to NTSC DV, lower field first as DV is, with a 2:3
// pulldown pack (type 1: the first frame holds the first film frame's two
// fields) in a free slot of every sequence; as an AVI. Its path or empty.
std::string Make24pTake(const std::string& name) {
  const std::string dv = kelvra::testkit::TempPath(name + ".dv"),
                    avi = kelvra::testkit::TempPath(name + ".avi");
  if (!kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i " + FilmPattern() +
                                   "telecine=first_field=bottom:pattern=23,setfield=bff -c:v dvvideo "
                                   "-pix_fmt yuv411p -f dv " +
                                   Quote(dv)))
    return {};
  std::vector<std::uint8_t> frames = kelvra::testkit::ReadBytes(dv);
  if (frames.size() != 30u * 120000u) return {};
  for (std::size_t s = 0; s < frames.size(); s += 12000) {
    std::uint8_t* free = nullptr;
    for (int n = 0; n < 45 && free == nullptr; ++n) {
      std::uint8_t* pack = frames.data() + s + 240 + 80 * (n / 15) + 3 + (n % 15) * 5;
      if (pack[0] == 0xFF) free = pack;
    }
    if (free == nullptr) return {};
    const std::uint8_t pulldown[] = {0x64, 0x80, 0x24, 0x01, 0xFF};
    std::copy(std::begin(pulldown), std::end(pulldown), free);
  }
  if (!kelvra::testkit::WriteFile(dv, std::string(frames.begin(), frames.end())) ||
      !kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -f dv -i " + Quote(dv) +
                                   " -map 0:v -c copy -f avi " + Quote(avi)))
    return {};
  return avi;
}

KWB::InterfaceRef<JQ::Deprecated::IMedia> MediaOf(const HostClip& clip, bool removePulldown) {
  JQ::Deprecated::VideoStreamInterpretation video;
  video.removePulldown = removePulldown;
  KWB::InterfaceRef<JQ::Deprecated::IMedia> media;
  if (JQ::Deprecated::MediaFactory::CreateFileMedia(clip.Info(), YW::BinaryData(), JQ::DependencyMap(),
                                                    yulmediatypes::kFrameRate_VideoNTSC, false, false, -1, 0,
                                                    video, media) < 0)
    return {};
  return media;
}

// A progressive frame of the 23.976 sequence, at its own size.
QV::RenderParams FilmRequest(std::int64_t n) {
  QV::RenderParams p;
  p.width = p.sequenceWidth = kWidth;
  p.height = p.sequenceHeight = kHeight;
  p.pixelAspectRatio = p.sequencePixelAspectRatio = yulmediatypes::kPixelAspectRatio_DVNTSC;
  p.pixelFormat = yulmediatypes::kPixelFormat_BGRA_4444_8u;
  p.quality = yulmediatypes::kRenderQuality_Full;
  p.frameRate = kFilm;
  p.fieldType = 0;
  p.serviceValue1 = p.serviceValue2 = 1.0f;
  const TickTime t = n * kFilm.GetTicksPerFrame();
  p.setFieldTimes({t, t});
  return p;
}

std::vector<std::uint8_t> Pixels(const YW::VideoFrameRef& frame) {
  return avitest::Pixels(frame, kWidth, kHeight);
}

// The 23.976 sequence with the take on its one track, as the factory
// draws it.
YW::RenderableCutlistRef SequenceOf(const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media,
                                    JQ::testing::SequenceRef& sequence) {
  sequence = JQ::testing::SequenceRef(new JQ::testing::Sequence);
  sequence->rate = kFilm;
  sequence->width = kWidth;
  sequence->height = kHeight;
  sequence->aspectNumerator = yulmediatypes::kPixelAspectRatio_DVNTSC.numerator;
  sequence->aspectDenominator = yulmediatypes::kPixelAspectRatio_DVNTSC.denominator;
  const JQ::testing::ClipItemRef item = sequence->AddTrack()->AddSourceClip(
      0, kFilmFrames * kFilm.GetTicksPerFrame(), "24p", JQ::UnknownRef(media.Get()), 0);
  static_cast<JQ::testing::Clip&>(*item->clip).rate = kFilm;
  YW::RenderableCutlistFactoryRef factory;
  QV::CreateCutlistFactory(factory);
  YW::RenderableCutlistRef cutlist;
  EXPECT_EQ(factory->CreateSequenceCutlist(sequence->AsUnknown(), cutlist), 0);
  return cutlist;
}

TEST(HostShowsFilmOfA24pTake, ASequenceOfTheFilmRateShowsEachFilmFrameWhole) {
  if (!kelvra::testkit::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  ImporterFrame::testing::UsePluginAlone(KELVRA_AVIREADER_PLUGIN, "avireader.cvm", "avi-render-24p");
  const std::string take = Make24pTake("take24p");
  ASSERT_FALSE(take.empty());
  // The judge: ffmpeg's decode of the film the take was made of.
  const std::string decoded = kelvra::testkit::TempPath("take24p_film.bgra");
  ASSERT_TRUE(kelvra::testkit::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i " + FilmPattern() +
                                          "format=bgra -f rawvideo " + Quote(decoded)));
  const std::vector<std::uint8_t> film = kelvra::testkit::ReadBytes(decoded);
  ASSERT_EQ(film.size(), kFilmFrames * kFrameBytes);
  auto psnr = [&](const std::vector<std::uint8_t>& shown, std::int64_t n) {
    return kelvra::testkit::Psnr(shown.data(), film.data() + n * kFrameBytes, kFrameBytes);
  };
  {
    HostClip clip(take);
    ASSERT_EQ(clip.Result(), 0);
    QV::framesmith::Initialize();
    const KWB::InterfaceRef<JQ::Deprecated::IMedia> media = MediaOf(clip, true);
    ASSERT_TRUE(media);
    // The stream says what it carries, and the medium how it shows it.
    const KWB::InterfaceRef<KWB::KWBUnknown> stream =
        media->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video));
    const auto source =
        KWB::QueryRef<JQ::Deprecated::IVideoSource>(stream.Get(), JQ::Deprecated::kIID_IVideoSource);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->HasPulldown(), 1);
    EXPECT_EQ(source->GetPulldownCadence(), yulmediatypes::kPulldownCadence_AA);
    EXPECT_EQ(source->GetFrameRate(), yulmediatypes::kFrameRate_VideoNTSC);
    const auto shown = KWB::QueryRef<JQ::IClipVideoStream>(stream.Get(), JQ::kIID_IClipVideoStream);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->RemovesPulldown());
    EXPECT_EQ(shown->GetFrameRate(), kFilm);
    EXPECT_EQ(shown->GetFieldType(), yulmediatypes::kFieldType_Progressive);

    JQ::testing::SequenceRef sequence;
    const YW::RenderableCutlistRef cutlist = SequenceOf(media, sequence);
    ASSERT_TRUE(cutlist);
    double worst = 1000;
    for (std::int64_t n = 0; n < kFilmFrames; ++n) {
      SCOPED_TRACE(n);
      const std::vector<std::uint8_t> pixels = Pixels(avitest::RenderAt(cutlist, FilmRequest(n)));
      ASSERT_EQ(pixels.size(), kFrameBytes);
      const double own = psnr(pixels, n);
      EXPECT_GE(own, 40.0);
      for (const std::int64_t other : {n - 1, n + 1}) {
        if (other >= 0 && other < kFilmFrames) {
          EXPECT_LT(psnr(pixels, other), own - 10.0) << other;
        }
      }
      worst = std::min(worst, own);
    }
    RecordProperty("worst_psnr", std::to_string(worst));
    // A timeline reads ahead what each film frame needs: one video frame,
    // or the two a film frame is split over.
    for (const auto& [n, reads] : {std::pair{1, 1u}, std::pair{2, 2u}}) {
      SCOPED_TRACE(n);
      std::vector<QV::RenderableNodePrefetchPtr> roots;
      QV::AppendCutlistPrefetchers(cutlist, FilmRequest(n), roots);
      ASSERT_EQ(roots.size(), reads);
      for (const QV::RenderableNodePrefetchPtr& root : roots) {
        ASSERT_GE(root->BeginPrefetch(), 0);
        YW::VideoFrameRef frame;
        EXPECT_EQ(root->FetchFrame(frame), 0);
        EXPECT_TRUE(frame);
        root->EndPrefetch();
      }
    }

    // The same take without its pulldown removed shows its video, fields
    // at the instants asked: never a film frame whole.
    const KWB::InterfaceRef<JQ::Deprecated::IMedia> plain = MediaOf(clip, false);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(KWB::QueryRef<JQ::IClipVideoStream>(
        plain->GetStream(yulcore::utility::Guid(JQ::kMediaType_Video)).Get(), JQ::kIID_IClipVideoStream));
    JQ::testing::SequenceRef plainSequence;
    const YW::RenderableCutlistRef video = SequenceOf(plain, plainSequence);
    ASSERT_TRUE(video);
    for (std::int64_t n = 0; n < kFilmFrames; ++n) {
      SCOPED_TRACE(n);
      const std::vector<std::uint8_t> pixels = Pixels(avitest::RenderAt(video, FilmRequest(n)));
      ASSERT_EQ(pixels.size(), kFrameBytes);
      EXPECT_LT(psnr(pixels, n), 38.0);
    }
    QV::framesmith::Shutdown();
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace
