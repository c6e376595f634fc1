/*
 * Checks how an importer turns the information records of a clip's files into audio and video
 * streams. A Clip scripts a record and an answer for each file; Read picks the file and calls
 * AddFileStreams, which gets the record back through the fake module's handler. The tests then
 * look at the result, the stream indices, the durations and the texts the importer kept. A
 * two-file clip is read in file order, with the process-wide multiple-sequences switch turned on
 * around the reads. Files that are refused must leave no stream and no file entry behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CVM/CVM.h"
#include "Importer/AudioImporterStream.h"
#include "Importer/VideoImporterStream.h"
#include "ImporterObjectFakes.h"

namespace {

using ingesthub_test::FakeInstance;
using ingesthub_test::FakeModule;
using QV::FileInformation;
using QV::Importer;
using yulmediatypes::kTicksPerSecond;

// The selector that asks for a file's information record; the clip's handler answers other
// selectors with 0.
constexpr std::int32_t kGetInfo = 37;
// Both answers come out of Read as 0x20070000 in the two-file clip: 18 sets moreFiles and 19
// clears it. With multiple sequences switched off, 18 is taken as plain success, result 0.
constexpr std::int32_t kMoreFilesAnswer = 18, kLastFileAnswer = 19;

// A clip whose files answer GetInfo with the given records and results.
struct Clip {
  struct File {
    FileInformation info;
    std::int32_t answer = 0;
  };
  // Adds one instance per file in order, so that an instance's index is its file index. The
  // handler keeps a pointer to this object, so a Clip must stay where it was built. The path
  // suffix is a single character counted up from 0, which gives digits for up to ten files.
  explicit Clip(std::vector<File> files, bool legacy = false) : files_(std::move(files)) {
    module = FakeModule::Make();
    module->handler = [this](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
      if (selector != kGetInfo) return 0;
      // Read sets the current index before it calls the importer; the handler itself isn't told
      // which file is meant.
      const File& file = files_[current_];
      // The plug-in fills the fields it knows; the host's pre-fill stays
      // under the others.
      std::memcpy(reinterpret_cast<std::uint8_t*>(p2), file.info.Data(), kFileInfo_Size);
      return file.answer;
    };
    importer.SetIsLegacy(legacy);
    for (std::size_t i = 0; i < files_.size(); ++i) {
      instances.push_back(FakeInstance::Make(module, u"/clip" + std::u16string(1, char16_t(u'0' + i))));
      importer.AddInstance(KWB::InterfaceRef<QV::ImporterInstanceLink>(instances.back().Get()));
    }
  }
  // Reads one file as the importer's owner would and returns the importer's result. The moreFiles
  // and multipleSequences outputs stay in the members, so a test can preset them and see whether
  // the read changed them. The rate handed in is PAL, 25 frames a second.
  std::int32_t Read(std::size_t index, std::int32_t numberedStills = 0, bool skipUnquiet = false) {
    current_ = index;
    YW::BinaryData data;
    JQ::DependencyMap dependencies;
    yulmediatypes::FrameRate rate = yulmediatypes::kFrameRate_VideoPAL,
                             audioRate = yulmediatypes::kFrameRate_Zero;
    YW::Rect rect{};
    yulmediatypes::PixelAspectRatio aspect{};
    QV::ImporterInterpretation interpretation{rate, audioRate, rect, aspect};
    yulmediatypes::FieldType field = yulmediatypes::kFieldType_Unknown;
    return importer.AddFileStreams(data, dependencies, static_cast<std::int32_t>(index), interpretation,
                                   yulmediatypes::kPixelAspectRatio_Unknown, &field, &moreFiles,
                                   &multipleSequences, skipUnquiet, numberedStills);
  }
  // Gives the audio index first and the video index second. The start value -9 survives when the
  // importer has no entry for the file, while -1 means that the file is known but lacks that kind
  // of stream.
  std::pair<std::int32_t, std::int32_t> Pair(std::int32_t file) const {
    std::pair<std::int32_t, std::int32_t> pair{-9, -9};
    importer.GetStreamIndices(file, &pair.first, &pair.second);
    return pair;
  }

  // Declared ahead of the module, the instances and the importer, and therefore destroyed after
  // them: the records are still there for as long as these members can call the handler.
  std::vector<File> files_;
  std::size_t current_ = 0;
  KWB::InterfaceRef<FakeModule> module;
  std::vector<KWB::InterfaceRef<FakeInstance>> instances;
  Importer importer;
  bool moreFiles = false;
  bool multipleSequences = false;
};

FileInformation Audio(std::int64_t samples, float rate = 48000.0f) {
  return ingesthub_test::AudioOnly(samples, rate);
}

// Works on a copy and returns it, so calls can be nested to change several fields while the record
// passed in stays as it was.
FileInformation With(FileInformation info, std::size_t offset, std::uint32_t value) {
  info.Set32(offset, value);
  return info;
}

// The length of 0 is fine for a still; the table below shows the same length refused for a movie.
FileInformation StillWithAudio() {
  FileInformation info = ingesthub_test::MovieInfo(0);
  info.Set8(kFileInfo_IsStill, 1);
  return info;
}

// The rows show which fault costs the whole file and which only a stream. A movie with a negative
// or infinite audio rate keeps its picture and loses its sound, pair {-1, 0}. An audio-only file
// with a NaN rate or a negative sample count has nothing left and gets the result of an empty
// record, 0xA0070082. The 40000 x 10 picture has just 400,000 pixels and is refused all the same,
// so one long side is enough.
TEST(ImporterFileStreams, FileInformationOfOneFile) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  FileInformation noRateAudio = Audio(48000, nan);
  FileInformation negativeCount = Audio(-1);
  FileInformation movieWithBadAudio = ingesthub_test::MovieInfo();
  movieWithBadAudio.SetFloat(kFileInfo_AudioRate, -48000.0f);
  FileInformation movieWithInfiniteAudio = ingesthub_test::MovieInfo();
  movieWithInfiniteAudio.SetFloat(kFileInfo_AudioRate, std::numeric_limits<float>::infinity());
  FileInformation longMovie = With(
      With(With(ingesthub_test::MovieInfo(0, false), kFileInfo_TimeBaseRate, 1), kFileInfo_TimeBaseSample, 1),
      kFileInfo_Length, 0x7FFFFFFF);
  FileInformation noVideoSize = With(ingesthub_test::MovieInfo(), kFileInfo_Width, 0);
  // A still lasts 43,200 seconds and gets no audio stream, whereas a legacy still keeps both
  // streams at 5,400 seconds. Ten numbered stills at 25 frames a second last 10 / 25 = 0.4
  // seconds, with the audio left at 43,200. The movie's 100 frames last 100 / 25 = 4 seconds.
  struct Case {
    const char* name;
    FileInformation info;
    std::int32_t answer;
    std::int32_t numberedStills;
    bool skipUnquiet;
    bool legacy;
    std::int32_t result;
    std::pair<std::int32_t, std::int32_t> pair;  // -9: no entry
    yulmediatypes::TickTime videoDuration;       // -1: not checked
    yulmediatypes::TickTime audioDuration;
  } cases[] = {
      {"still", StillWithAudio(), 0, 0, false, false, 0, {-1, 0}, 43200 * kTicksPerSecond, -1},
      {"legacy still with audio",
       StillWithAudio(),
       0,
       0,
       true,
       true,
       0,
       {0, 0},
       5400 * kTicksPerSecond,
       5400 * kTicksPerSecond},
      {"10 numbered stills at 25 fps",
       StillWithAudio(),
       0,
       10,
       false,
       false,
       0,
       {0, 0},
       10 * kTicksPerSecond / 25,
       43200 * kTicksPerSecond},
      {"40000 x 10",
       With(With(ingesthub_test::MovieInfo(), kFileInfo_Width, 40000), kFileInfo_Height, 10),
       0,
       0,
       false,
       false,
       static_cast<std::int32_t>(0xA0070065u),
       {-9, -9},
       -1,
       -1},
      {"8192 x 4096",
       With(With(ingesthub_test::MovieInfo(), kFileInfo_Width, 8192), kFileInfo_Height, 4096),
       0,
       0,
       false,
       false,
       static_cast<std::int32_t>(0xA0070065u),
       {-9, -9},
       -1,
       -1},
      {"movie of length 0",
       ingesthub_test::MovieInfo(0),
       0,
       0,
       false,
       false,
       static_cast<std::int32_t>(0xA0070066u),
       {-9, -9},
       -1,
       -1},
      {"no picture size",
       noVideoSize,
       0,
       0,
       false,
       false,
       static_cast<std::int32_t>(0xA0070069u),
       {-9, -9},
       -1,
       -1},
      {"time-base rate 0",
       With(ingesthub_test::MovieInfo(), kFileInfo_TimeBaseRate, 0),
       0,
       0,
       false,
       false,
       static_cast<std::int32_t>(0xA0070069u),
       {-9, -9},
       -1,
       -1},
      {"sample size 0",
       With(ingesthub_test::MovieInfo(), kFileInfo_TimeBaseSample, 0),
       0,
       0,
       false,
       false,
       static_cast<std::int32_t>(0xA0070069u),
       {-9, -9},
       -1,
       -1},
      {"nothing at all",
       FileInformation(),
       0,
       0,
       false,
       false,
       static_cast<std::int32_t>(0xA0070082u),
       {-9, -9},
       -1,
       -1},
      {"audio rate NaN",
       noRateAudio,
       0,
       0,
       false,
       false,
       static_cast<std::int32_t>(0xA0070082u),
       {-9, -9},
       -1,
       -1},
      {"negative sample count",
       negativeCount,
       0,
       0,
       false,
       false,
       static_cast<std::int32_t>(0xA0070082u),
       {-9, -9},
       -1,
       -1},
      {"movie with negative audio rate",
       movieWithBadAudio,
       0,
       0,
       false,
       false,
       0,
       {-1, 0},
       4 * kTicksPerSecond,
       -1},
      {"movie with infinite audio rate",
       movieWithInfiniteAudio,
       0,
       0,
       false,
       false,
       0,
       {-1, 0},
       4 * kTicksPerSecond,
       -1},
      {"plug-in failure",
       ingesthub_test::MovieInfo(),
       2,
       0,
       false,
       false,
       static_cast<std::int32_t>(0xA0070066u),
       {-9, -9},
       -1,
       -1},
      {"movie of 100 frames",
       ingesthub_test::MovieInfo(),
       0,
       0,
       false,
       false,
       0,
       {0, 0},
       4 * kTicksPerSecond,
       4 * kTicksPerSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new clip for each row, because streams added by one row would shift the indices of the
    // next.
    Clip clip({{c.info, c.answer}}, c.legacy);
    EXPECT_EQ(clip.Read(0, c.numberedStills, c.skipUnquiet), c.result);
    EXPECT_EQ(clip.Pair(0), c.pair);
    // A refused file isn't counted, so a row that expects no entry expects a count of 0.
    EXPECT_EQ(clip.importer.GetStreamFileCount(), c.pair.first == -9 ? 0 : 1);
    // Stream 0 is used without a null check, so a row may name a duration only where it expects
    // that stream to exist.
    if (c.videoDuration >= 0) {
      EXPECT_EQ(clip.importer.GetVideoStream(0)->GetDuration(), c.videoDuration);
    }
    if (c.audioDuration >= 0) {
      EXPECT_EQ(clip.importer.GetAudioStream(0)->GetDuration(), c.audioDuration);
    }
    // A refusal must not leave one stream behind after the other has failed.
    if (c.pair.first == -9) {
      EXPECT_EQ(clip.importer.GetStreamCount(YW::kMediaType_Video), 0);
      EXPECT_EQ(clip.importer.GetStreamCount(YW::kMediaType_Audio), 0);
    }
    // The read has to end each period of use it began, on the refused rows as well; a period left
    // open would keep the file from being quieted.
    EXPECT_EQ(clip.instances[0]->openPeriods.load(), 0);
  }
}

TEST(ImporterFileStreams, ATwoFileClipTakesVideoZerosRateAsReference) {
  Clip clip({{ingesthub_test::MovieInfo(100, false), kMoreFilesAnswer}, {Audio(47995), kLastFileAnswer}});
  // The switch belongs to the process, so it is turned off again once the reads are over.
  CVM::Feature::SetMultipleSequences(true);
  ASSERT_EQ(clip.Read(0), 0x20070000);
  EXPECT_TRUE(clip.moreFiles);
  ASSERT_EQ(clip.Read(1), 0x20070000);
  EXPECT_FALSE(clip.moreFiles);
  CVM::Feature::SetMultipleSequences(false);
  // Indices count the streams of a kind, not files: the second file's sound is audio stream 0.
  EXPECT_EQ(clip.Pair(0), (std::pair<std::int32_t, std::int32_t>{-1, 0}));
  EXPECT_EQ(clip.Pair(1), (std::pair<std::int32_t, std::int32_t>{0, -1}));
  // 47,995 samples at 48 kHz end 5 samples before frame 25 of 25 fps.
  EXPECT_EQ(clip.importer.GetAudioStream(0)->GetDuration(), kTicksPerSecond);
  // The clip's one audio stream has index 0 although it comes from file 1, so index 1 finds
  // nothing.
  EXPECT_EQ(clip.importer.GetStream(YW::kMediaType_Audio, 1).Get(), nullptr);
  EXPECT_NE(clip.importer.GetStream(YW::kMediaType_Video, 0).Get(), nullptr);
  EXPECT_EQ(clip.importer.GetFilePath(1), u"/clip1");
}

TEST(ImporterFileStreams, MoreFilesWithMultipleSequencesOffIsOneSequence) {
  FileInformation info = ingesthub_test::MovieInfo();
  info.Set8(kFileInfo_MultipleSequences, 1);
  CVM::Feature::SetMultipleSequences(false);
  Clip clip({{info, kMoreFilesAnswer}});
  // Preset to true so that the false seen afterwards proves that the read cleared it, even though
  // the record itself claims several sequences.
  clip.multipleSequences = true;
  EXPECT_EQ(clip.Read(0), 0);
  EXPECT_FALSE(clip.moreFiles);
  EXPECT_FALSE(clip.multipleSequences);
  EXPECT_FALSE(clip.importer.HasMultipleSequences());
}

TEST(ImporterFileStreams, TextsAreReadWithinTheirFields) {
  FileInformation info = ingesthub_test::MovieInfo();
  // Both texts fill their fields to the last unit, with no terminator.
  for (std::size_t i = 0; i < CV_FILEINFO_NEXT_NAME_UNITS; ++i)
    info.Set16(kFileInfo_NextFileName + 2 * i, u'n');
  for (std::size_t i = 0; i < CV_FILEINFO_DESCRIPTION_UNITS; ++i)
    info.Set16(kFileInfo_Description + 2 * i, u'd');
  // This unit lies outside the description, so the exact comparison below fails if reading runs on
  // into it.
  info.Set16(kFileInfo_DesignSize, u'x');
  Clip clip({{info, kLastFileAnswer}});
  ASSERT_EQ(clip.Read(0), 0x20070000);
  // The next file's name is handed to the file's instance, while the description stays with the
  // importer under the file's index.
  EXPECT_EQ(clip.instances[0]->fileName, std::u16string(CV_FILEINFO_NEXT_NAME_UNITS, u'n'));
  EXPECT_EQ(clip.importer.GetFileDescription(0), std::u16string(CV_FILEINFO_DESCRIPTION_UNITS, u'd'));
  // An index with no file behind it gives an empty text.
  EXPECT_EQ(clip.importer.GetFileDescription(1), u"");
}

// An instance that can't be unquieted has its own result passed on, and the plug-in isn't called
// at all.
TEST(ImporterFileStreams, RefusedUnquietAndUnopenedFilesAddNothing) {
  Clip refused({{ingesthub_test::MovieInfo(), 0}});
  refused.instances[0]->unquietResult = static_cast<std::int32_t>(0xA00F0003u);
  EXPECT_EQ(refused.Read(0), static_cast<std::int32_t>(0xA00F0003u));
  EXPECT_TRUE(refused.module->calls.empty());

  Clip closed({{ingesthub_test::MovieInfo(), 0}});
  // The period of use can begin here, yet the instance has no open file, which gives the same
  // result as a failing plug-in.
  closed.instances[0]->hasOpenFile = false;
  EXPECT_EQ(closed.Read(0), static_cast<std::int32_t>(0xA0070066u));
  EXPECT_EQ(closed.importer.GetStreamFileCount(), 0);

  Clip old({{ingesthub_test::MovieInfo(), 0}});
  // Modules without the version 7 interface are turned away before a selector is sent.
  old.module->version7 = false;
  EXPECT_EQ(old.Read(0), static_cast<std::int32_t>(0xA0070077u));
  EXPECT_TRUE(old.module->calls.empty());
}

// File 1 has sound only and file 2 doesn't exist; both give 0xA0070015. File 0 has a picture but
// no frame in the cache yet, which is a different result, 0xA0070075.
TEST(ImporterFileStreams, FrameCacheOfAnAudioOnlyFileIsNotThere) {
  Clip clip({{ingesthub_test::MovieInfo(100, false), kMoreFilesAnswer}, {Audio(48000), kLastFileAnswer}});
  CVM::Feature::SetMultipleSequences(true);
  ASSERT_GE(clip.Read(0), 0);
  ASSERT_GE(clip.Read(1), 0);
  CVM::Feature::SetMultipleSequences(false);
  YW::VideoFrameRef frame;
  EXPECT_EQ(clip.importer.GetFrameFromCache(frame, 1, 0, {}, {}), static_cast<std::int32_t>(0xA0070015u));
  EXPECT_EQ(clip.importer.GetFrameFromCache(frame, 2, 0, {}, {}), static_cast<std::int32_t>(0xA0070015u));
  EXPECT_EQ(clip.importer.GetFrameFromCache(frame, 0, 0, {}, {}), static_cast<std::int32_t>(0xA0070075u));
}

// The drop flag decides between two displays at the two NTSC rates: 102 or 103, and 106 or 107.
// The last row, 12 frames a second, has no display of its own and falls back to 102 although drop
// is false.
TEST(ImporterFileStreams, TimeDisplayForFrameRate) {
  struct Case {
    yulmediatypes::FrameRate rate;
    bool drop;
    std::int32_t display;
  } cases[] = {{yulmediatypes::kFrameRate_23976, false, 110},
               {yulmediatypes::kFrameRate_Film24, false, 100},
               {yulmediatypes::kFrameRate_VideoPAL, false, 101},
               {yulmediatypes::kFrameRate_VideoNTSC, true, 102},
               {yulmediatypes::kFrameRate_VideoNTSC, false, 103},
               {yulmediatypes::kFrameRate_Video30, false, 104},
               {yulmediatypes::kFrameRate_VideoPAL_HD, false, 105},
               {yulmediatypes::kFrameRate_VideoNTSC_HD, true, 106},
               {yulmediatypes::kFrameRate_VideoNTSC_HD, false, 107},
               {yulmediatypes::kFrameRate_Video60, false, 108},
               {yulmediatypes::FrameRate(12, 1), false, 102}};
  for (const Case& c : cases)
    EXPECT_EQ(Importer::TimeDisplayForFrameRate(c.rate, c.drop), c.display) << c.rate.GetFramesPerSecond();
}

}  // namespace
