// What the host makes of a P2 clip's information, as the program opens it:
// the media layer's start loads p2reader.cvm and the import library's
// factory reads each card of make-cards through the file importer. Each row
// is a fact the plug-in reports that the host must keep: the pixel aspect
// of DV at 480 and 576 lines, the native rate and length of pictures stored
// twice, progressive 1080 pictures in an interlaced format, and a sound file
// running past its pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CVM/CVM.h"
#include "Importer/AudioImporterStream.h"
#include "Importer/FileImporter.h"
#include "Importer/ImporterModule.h"
#include "ImporterFrame/testing/HostClip.h"
#include "Soundmill/AudioBuffer.h"
#include "Stackroot/Media.h"
#include "Stackroot/MediaMetaData.h"
#include "Tapewell/Source.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using ImporterFrame::testing::HostClip;
using kelvra::testkit::Quote;
using yulmediatypes::kTicksPerSecond;

std::string Cards() {
  static const std::string cards = [] {
    const std::string out = kelvra::testkit::TempPath("info-cards");
    return kelvra::testkit::RunCommand(std::string(KELVRA_P2_MAKE_CARDS) + " " + Quote(out)) ? out
                                                                                             : std::string();
  }();
  return cards;
}

yulmediatypes::TickTime DurationOf(const KWB::InterfaceRef<KWB::KWBUnknown>& stream) {
  auto source = ImporterFrame::testing::Face<YW::ISource>(stream, YW::kIID_ISource);
  return source ? source->GetDuration() : -1;
}

// The number of sample frames ffprobe counts in a sound file.
std::int64_t ProbedSamples(const std::string& path) {
  const std::string out = kelvra::testkit::RunTool(
      "ffprobe -v error -select_streams a:0 -show_entries stream=duration_ts -of csv=p=0 " + Quote(path));
  long long samples = -1;
  return std::sscanf(out.c_str(), "%lld", &samples) == 1 ? samples : -1;
}

// ffmpeg's decode of a sound file, as floats.
std::vector<float> DecodedSound(const std::string& path) {
  const std::string bytes =
      kelvra::testkit::RunTool("ffmpeg -nostdin -v error -i " + Quote(path) + " -f f32le -ac 1 -");
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

// The frame a clip document's StartTimecode names, counted at the nominal
// rate (30 for 29.97), drop-frame numbering after a ';'; -1 when unreadable.
std::int64_t FramesOfTimecode(const std::string& text, int nominal) {
  int h = 0, m = 0, s = 0, f = 0;
  char sep = 0;
  if (std::sscanf(text.c_str(), "%d:%d:%d%c%d", &h, &m, &s, &sep, &f) != 5) return -1;
  const std::int64_t minutes = 60 * h + m;
  const std::int64_t frames = (minutes * 60 + s) * nominal + f;
  return sep == ';' ? frames - 2 * (minutes - minutes / 10) : frames;
}

// The StartTimecode text of a clip document.
std::string DocumentStartTimecode(const std::string& document) {
  const std::string text = kelvra::testkit::ReadFile(document);
  const std::string open = "<StartTimecode>";
  const auto at = text.find(open);
  if (at == std::string::npos) return {};
  const auto from = at + open.size();
  return text.substr(from, text.find('<', from) - from);
}

// The plug-in's module with a counter in front of its GetInfo: it keeps
// the stream index of every description asked for, and refuses past
// kCap of them, so that a host that never stops asking still ends.
class CountingModule final : public QV::ImporterModule {
 public:
  static constexpr std::size_t kCap = 16;
  explicit CountingModule(KWB::InterfaceRef<QV::ImporterModule> inner) : inner_(std::move(inner)) {
    importerID_ = inner_->GetImporterID();
    info_ = inner_->InfoRecord();
    inner_->GetSupportedFileTypes(&formats_);
  }
  std::int32_t AddRef() override { return ++references_; }
  std::int32_t Release() override {
    const std::int32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }
  std::int32_t QueryInterface(const com::GUID&, void** object) override {
    *object = nullptr;
    return KWB::kResult_NoInterface;
  }
  std::u16string GetMatchName() override { return inner_->GetMatchName(); }
  std::u16string GetTitle() override { return inner_->GetTitle(); }
  bool GetSupportsVersion7() override { return inner_->GetSupportsVersion7(); }
  bool GetSupportsVersion8() override { return inner_->GetSupportsVersion8(); }
  std::int32_t CallStaticSelector(std::int32_t selector, std::intptr_t p1, std::intptr_t p2) override {
    return inner_->CallStaticSelector(selector, p1, p2);
  }
  std::int32_t CallInstanceSelector(std::vector<std::uint8_t>* buffer, std::int32_t selector,
                                    std::intptr_t p1, std::intptr_t p2, com::GUID client) override {
    return inner_->CallInstanceSelector(buffer, selector, p1, p2, client);
  }
  std::int32_t OpenFile(std::int32_t* fileRef, ImporterOpenRecord* record) override {
    return inner_->OpenFile(fileRef, record);
  }
  std::int32_t GetFileInfo(ImporterFileAccessRecord* access, void* infoRecord) override {
    std::int32_t index = 0;
    std::memcpy(&index, static_cast<const unsigned char*>(infoRecord) + kCvFileInfo_StreamIndex,
                sizeof index);
    asked.push_back(index);
    if (asked.size() > kCap) return 5;
    return inner_->GetFileInfo(access, infoRecord);
  }
  std::int32_t OpenThroughModule(const std::array<std::intptr_t, 5>& arguments) override {
    return inner_->OpenThroughModule(arguments);
  }

  std::vector<std::int32_t> asked;

 private:
  KWB::InterfaceRef<QV::ImporterModule> inner_;
  std::atomic<std::int32_t> references_{1};
};

class HostReportsAP2ClipsInformationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ImporterFrame::testing::UsePluginAlone(KELVRA_P2READER_PLUGIN, "p2reader.cvm", "p2-info");
  }
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "ffprobe"}) ASSERT_TRUE(kelvra::testkit::HaveTool(tool)) << tool;
    ASSERT_FALSE(Cards().empty());
  }
};

TEST_F(HostReportsAP2ClipsInformationTest, ThePicturesAreTheClipsAsItsCardRecordedThem) {
  const struct Row {
    const char* card;
    const char* clip;
    yulmediatypes::FrameRate rate;
    yulmediatypes::PixelAspectRatio aspect;
    yulmediatypes::FieldType field;
    std::int64_t frames;
  } rows[] = {
      // 4:3 DV: the plug-in's 486 (NTSC) or 576 lines over 720 samples,
      // which the host names by its DV ratios (it guessed square pixels
      // when the plug-in did not say the ratio was the clip's own).
      {"card-dv25ntsc", "0001DV", {30000, 1001}, {10, 11}, yulmediatypes::kFieldType_LowerFirst, 4},
      {"card-dv25pal", "0001DV", {25, 1}, {59, 54}, yulmediatypes::kFieldType_LowerFirst, 4},
      // 23.976 pictures stored twice each in a 59.94 stream: half the rate
      // (29.97) and half the eight stored frames.
      {"card-dv100_720_2398", "0002DV", {30000, 1001}, {1280, 960}, yulmediatypes::kFieldType_Progressive, 4},
      // 1080 at 25 without a pull-down pack, whose VAUX rate says 25:
      // progressive, not the format's interlace. 1440 samples shown as
      // 1920.
      {"card-dv100_1080_25p", "0002DV", {25, 1}, {4, 3}, yulmediatypes::kFieldType_Progressive, 4},
      {"card-dv100_1080_25", "0001DV", {25, 1}, {4, 3}, yulmediatypes::kFieldType_UpperFirst, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.card);
    HostClip clip(Cards() + "/" + row.card + "/CONTENTS/VIDEO/" + row.clip + ".MXF");
    ASSERT_EQ(clip.Result(), 0);
    auto source = clip.VideoSource(row.rate);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->GetFrameRate(), row.rate);
    EXPECT_EQ(source->GetPixelAspectRatio(), row.aspect);
    EXPECT_EQ(source->GetFieldType(), row.field);
    EXPECT_EQ(DurationOf(clip.Stream(YW::kMediaType_Video)), row.frames * row.rate.GetTicksPerFrame());
  }
}

// A clip's start timecode, as its card's document names it, is the start
// the host reports of the file (the logging of the media information) and
// of the medium the program plays and takes the clip record's start from;
// a clip starting at 00:00:00:00 starts at 0.
TEST_F(HostReportsAP2ClipsInformationTest, TheMediumStartsAtTheClipsStartTimecode) {
  const struct Row {
    const char* card;
    const char* clip;
    yulmediatypes::FrameRate rate;
    int nominal;
    const char* timecode;
  } rows[] = {
      {"card-dv25pal_tc", "0005TC", {25, 1}, 25, "10:00:04:12"},
      {"card-dv25ntsc_tc", "0006TC", {30000, 1001}, 30, "01:00:00;02"},
      {"card-dv25pal", "0001DV", {25, 1}, 25, "00:00:00:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.card);
    const std::string contents = Cards() + "/" + row.card + "/CONTENTS/";
    const std::string text = DocumentStartTimecode(contents + "CLIP/" + row.clip + ".XML");
    ASSERT_EQ(text, row.timecode) << "the card's document";
    const std::int64_t frames = FramesOfTimecode(text, row.nominal);
    ASSERT_GE(frames, 0);
    const yulmediatypes::TickTime start = frames * row.rate.GetTicksPerFrame();

    HostClip clip(contents + "VIDEO/" + row.clip + ".MXF");
    ASSERT_EQ(clip.Result(), 0);
    auto logged = ImporterFrame::testing::Face<JQ::Deprecated::IMediaMetaData>(
        KWB::InterfaceRef<KWB::KWBUnknown>(clip.Info().Get()), JQ::Deprecated::kIID_IMediaMetaData);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->GetStartTime(), start);
    EXPECT_EQ(logged->IsDropFrame(), text.find(';') != std::string::npos);

    KWB::InterfaceRef<JQ::Deprecated::IMedia> media;
    ASSERT_EQ(JQ::Deprecated::MediaFactory::CreateFileMedia(
                  clip.Info(), YW::BinaryData(), JQ::DependencyMap(), yulmediatypes::kFrameRate_VideoNTSC,
                  false, false, -1, 0, media),
              0);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->GetStartTime(), start);
  }
}

// The sound lasts as long as the pictures even where its file runs one
// frame longer (ffprobe counts the longer file).
TEST_F(HostReportsAP2ClipsInformationTest, SoundLongerThanThePicturesEndsWithThem) {
  const std::string card = Cards() + "/card-dv25pal_longsound/CONTENTS";
  ASSERT_EQ(ProbedSamples(card + "/AUDIO/0004DV00.MXF"), 4 * 1920 + 1920);
  HostClip clip(card + "/VIDEO/0004DV.MXF");
  ASSERT_EQ(clip.Result(), 0);
  ASSERT_EQ(clip.StreamCount(YW::kMediaType_Audio), 1);
  const yulmediatypes::TickTime pictures = DurationOf(clip.Stream(YW::kMediaType_Video));
  EXPECT_EQ(pictures, 4 * kTicksPerSecond / 25);
  EXPECT_EQ(DurationOf(clip.Stream(YW::kMediaType_Audio)), pictures);
}

// A card recording four sound channels, opened with the host following a
// clip's further streams: each channel is a stream of its own, asked for
// once by its index, and stream k plays channel k's file as ffmpeg decodes
// it. Off, as in the program, the clip is its pictures and its first
// channel.
TEST_F(HostReportsAP2ClipsInformationTest, FollowingFurtherStreamsGivesEachSoundChannelItsStream) {
  const std::string contents = Cards() + "/card-dv25ntsc/CONTENTS/";
  const std::string path = contents + "VIDEO/0001DV.MXF";
  for (const bool follow : {true, false}) {
    SCOPED_TRACE(follow ? "further streams followed" : "further streams off");
    kelvra::mezzanine::CBInitializer start;
    base::UiQueue::Get().Drain();
    if (const auto backend = JQ::GetBackend()) backend->GetPreferences()->SetAllowMetadataWrite(false);
    const std::u16string wide(path.begin(), path.end());
    std::vector<QV::FileTypeServer::TypedModule> modules;
    QV::ImporterFactory::Instance()->GetPriorityOrderedModulesByFilePath(wide, &modules);
    ASSERT_EQ(modules.size(), 1u);
    auto* plugin = dynamic_cast<QV::ImporterModule*>(modules[0].second.Get());
    ASSERT_NE(plugin, nullptr);
    auto counting = KWB::InterfaceRef<CountingModule>::Adopt(
        new CountingModule(KWB::InterfaceRef<QV::ImporterModule>(plugin)));

    CVM::Feature::SetMultipleSequences(follow);
    KWB::InterfaceRef<JQ::Deprecated::IMediaInfo> info;
    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_Zero,
                             audioRate = yulmediatypes::kFrameRate_Zero;
    YW::Rect rect{};
    yulmediatypes::PixelAspectRatio aspect{};
    YW::BinaryData data;
    QV::ImporterOptions options;
    std::uint8_t outByte = 0;
    const std::int32_t opened = counting->CreateMediaInfo(
        &info, wide, modules[0].first, data, options,
        QV::ImporterInterpretation{rate, audioRate, rect, aspect}, false, &outByte, false, true);
    CVM::Feature::SetMultipleSequences(false);
    const int streams = follow ? 4 : 1;
    std::vector<std::int32_t> expected;
    for (int k = 0; k < streams; ++k) expected.push_back(k);
    EXPECT_EQ(counting->asked, expected) << "the stream indexes the plug-in was asked for";
    ASSERT_GE(opened, 0);

    auto* importer = dynamic_cast<QV::FileImporter*>(info.Get());
    ASSERT_NE(importer, nullptr);
    ASSERT_EQ(importer->GetStreamFileCount(), streams);
    ASSERT_EQ(importer->Importer::GetStreamCount(YW::kMediaType_Video), 1);
    ASSERT_EQ(importer->Importer::GetStreamCount(YW::kMediaType_Audio), streams);
    for (int k = 0; k < streams; ++k) {
      SCOPED_TRACE("stream " + std::to_string(k));
      std::int32_t audioIndex = -9, videoIndex = -9;
      importer->GetStreamIndices(k, &audioIndex, &videoIndex);
      EXPECT_EQ(audioIndex, k);
      EXPECT_EQ(videoIndex, k == 0 ? 0 : -1) << "the pictures come with the first stream only";
      const KWB::InterfaceRef<QV::AudioImporterStream> stream = importer->GetAudioStream(k);
      ASSERT_TRUE(stream);
      EXPECT_EQ(stream->GetChannelCount(), 1u);
      const std::vector<float> decoded =
          DecodedSound(contents + "AUDIO/0001DV0" + std::to_string(k) + ".MXF");
      ASSERT_GE(decoded.size(), 2000u);
      KZ::AudioBuffer buffer(16, true);
      ASSERT_TRUE(buffer.Init(1, 2000));
      ASSERT_GE(stream->GetAudio({}, buffer, 0, false), 0);
      float worst = 0;
      for (std::uint32_t i = 0; i < 2000; ++i)
        worst = std::max(worst, std::fabs(buffer.GetChannel(0)[i] - decoded[i]));
      EXPECT_LT(worst, 1e-4f) << "stream " << k << " is not channel " << k << "'s sound";
    }
  }
}

}  // namespace
