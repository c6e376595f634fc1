// A clip's properties as lines of text and its data-rate list, through a
// file importer over a scripted module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "FileImporterFixture.h"
#include "Importer/FileImporter.h"
#include "ImporterObjectFakes.h"
#include "ImporterSDK.h"
#include "KWBFoundation/DiskUtils.h"
#include "KWBFoundation/PathUtils.h"
#include "KWBFoundation/Timecode.h"
#include "testing/TempFiles.h"

namespace {

using ingesthub_test::FakeModule;
using Lines = std::vector<std::u16string>;

constexpr std::int32_t kGetInfo = 37, kText = 12, kRates = 13;
// Divides evenly by the clip lengths used here: 300,000 bytes a second over 10 s and 1,500,000
// over 2 s.
constexpr std::int32_t kFileSize = 3'000'000;

class MediaPropertiesText : public ::testing::Test {
 protected:
  // Opens a clip whose information `info` gives; the plug-in answers the
  // text and data-rate selectors through `text` and `rates`.
  void Open(const QV::FileInformation& info) {
    // The serial number gives each call a new file, so one test can open several clips in turn.
    // The file really is written at full size because the size and data-rate lines are worked out
    // from it.
    path = kelvra::testkit::TempPath("properties-" + std::to_string(serial++) + ".kvr");
    std::ofstream(path, std::ios::binary) << std::string(kFileSize, 'x');
    module = FakeModule::Make();
    module->AddFormat(QV::FileDesc{7, u"Test Clip (*.kvr)", u"*.kvr", 0, {}});
    // Holds its own copy of info, since it is called after Open has returned. It looks at text and
    // rates at call time, so a test may set or change them after opening; while one is unset, its
    // selector answers 3.
    module->handler = [this, info](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
      // What p2 points to depends on the selector, so the record may be read only in the text and
      // rates branches. For kGetInfo the same address is file information.
      auto* record = reinterpret_cast<ImporterAnalysisRecord*>(p2);
      if (selector == kGetInfo) std::memcpy(reinterpret_cast<void*>(p2), info.Data(), kFileInfo_DesignSize);
      if (selector == kText) {
        // Noted before the callback runs, because the callback may overwrite the size to ask for a
        // larger buffer.
        textSizes.push_back(record->textSize);
        return text ? text(record) : 3;
      }
      if (selector == kRates) {
        rateSizes.push_back(record->rateBytes);
        return rates ? rates(record) : 3;
      }
      return 0;
    };
    // Widens byte by byte, which is right for plain ASCII paths only.
    wide = std::u16string(path.begin(), path.end());
    ASSERT_GE(ingesthub_test::OpenFileImporter(module, wide, &object, &importer), 0);
  }

  // The same result code is expected whether the plug-in gives text, has none or fails. The rate
  // of 44100 passed here is what the project audio line shows, whatever the clip's own rate is.
  Lines Text(bool pulldown = false, std::int32_t result = 0x20070000) {
    Lines lines;
    EXPECT_EQ(importer->GetAnalysisText({}, 0, 0, yulmediatypes::FrameRate(44100, 1), lines, true, {1, 1},
                                        100, 100, pulldown),
              result);
    return lines;
  }

  static inline int serial = 0;
  std::string path;
  std::u16string wide;
  KWB::InterfaceRef<FakeModule> module;
  KWB::InterfaceRef<QV::IImporterObject> object;
  QV::FileImporter* importer = nullptr;
  std::function<std::int32_t(ImporterAnalysisRecord*)> text, rates;
  std::vector<std::int32_t> textSizes, rateSizes;
};

// The length is counted in time-base units, not frames: 100 frames at 24000/1001 are stored as 100
// * 1001 = 100100.
QV::FileInformation Movie(std::uint32_t scale, std::uint32_t sampleSize, std::uint32_t frames) {
  QV::FileInformation info = ingesthub_test::MovieInfo(static_cast<std::int32_t>(frames));
  info.Set32(kFileInfo_TimeBaseRate, scale);
  info.Set32(kFileInfo_TimeBaseSample, sampleSize);
  info.Set32(kFileInfo_Length, frames * sampleSize);
  info.Set16(kFileInfo_PixelDepth, 24);
  info.Set8(kFileInfo_DataRate, 1);
  return info;
}

// The position of each line is part of what is checked. 250 frames at 25 a second last 10 s, so
// the average rate is a tenth of the file's size.
TEST_F(MediaPropertiesText, AMoviesLinesInOrder) {
  Open(Movie(25, 1, 250));  // 10 s
  const yulmediatypes::FrameRate pal = yulmediatypes::kFrameRate_VideoPAL;
  const Lines lines = Text();
  // Stops the test on a wrong count, before the fixed indexes below could read past the end.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], u"File Path: " + KWB::PathUtils::GetDisplayStringFromPath(wide));
  EXPECT_EQ(lines[1], u"Type: Test Clip ");
  EXPECT_EQ(lines[2], u"File Size: " + KWB::DiskUtils::MakeDiskSpaceString(kFileSize));
  EXPECT_EQ(lines[3], u"Image Size: 720 x 576");
  EXPECT_EQ(lines[4], u"Pixel Depth: 24");
  EXPECT_EQ(lines[5], u"Frame Rate: 25.00");
  EXPECT_TRUE(lines[6].starts_with(u"Source Audio Format: 48000 Hz - ")) << yulcore::ToUTF8(lines[6]);
  EXPECT_TRUE(lines[6].ends_with(u" - Stereo"));
  EXPECT_EQ(lines[7], u"Project Audio Format: 44100 Hz - 32 bit floating point - Stereo");
  EXPECT_EQ(lines[8],
            u"Total Duration: " + KWB::Timecode(250 * pal.GetTicksPerFrame(), pal, 100).GetString());
  EXPECT_EQ(lines[9],
            u"Average Data Rate: " + KWB::DiskUtils::MakeDiskSpaceString(kFileSize / 10) + u" / second");
  const std::u16string square = yulmediatypes::PixelAspectRatio{1, 1}.GetDisplayString();
  EXPECT_EQ(lines[10], u"Pixel Aspect Ratio: " + square + u" (" + square + u")");
}

// 24000/1001 is shown with three decimals and 30000/1001 with two. The pulldown flag adds "(24p)"
// to either and leaves the number as it is.
TEST_F(MediaPropertiesText, FrameRateLines) {
  struct Case {
    std::uint32_t scale, sampleSize;
    bool pulldown;
    const char16_t* line;
  } cases[] = {
      {24000, 1001, false, u"Frame Rate: 23.976"},
      {24000, 1001, true, u"Frame Rate: 23.976 (24p)"},
      {30000, 1001, false, u"Frame Rate: 29.97"},
      {30000, 1001, true, u"Frame Rate: 29.97 (24p)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(yulcore::ToUTF8(c.line));
    Open(Movie(c.scale, c.sampleSize, 100));
    const Lines lines = Text(c.pulldown);
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[5], c.line);
  }
}

TEST_F(MediaPropertiesText, SoundAloneHasNoPictureLinesAndItsOwnDuration) {
  Open(ingesthub_test::AudioOnly(96000));
  const Lines lines = Text();
  for (const auto& line : lines) {
    EXPECT_FALSE(line.starts_with(u"Image Size") || line.starts_with(u"Pixel") ||
                 line.starts_with(u"Frame Rate"))
        << yulcore::ToUTF8(line);
  }
  // Treats each audio sample as a frame, so 96000 of them last 2 s and the average rate is half
  // the file's size. That line comes last because sound alone has no pixel aspect line.
  const yulmediatypes::FrameRate rate(48000, 1);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                u"Total Duration: " + KWB::Timecode(96000 * rate.GetTicksPerFrame(), rate, 100).GetString()),
      lines.end());
  EXPECT_EQ(lines.back(),
            u"Average Data Rate: " + KWB::DiskUtils::MakeDiskSpaceString(kFileSize / 2) + u" / second");
}

TEST(MediaPropertiesChannels, ChannelTexts) {
  EXPECT_EQ(QV::GetAudioChannelTypeString(1), u"Mono");
  EXPECT_EQ(QV::GetAudioChannelTypeString(2), u"Stereo");
  EXPECT_EQ(QV::GetAudioChannelTypeString(6), u"6 channels");
  EXPECT_EQ(QV::GetAudioChannelTypeString(0), u"0 channels");
}

// The first call offers 32767 bytes; the plug-in raises textSize to 40000 and is called once more
// with a buffer of that size. In the text, CR LF counts as one line break, and a tab or 0x7f turns
// into a space.
TEST_F(MediaPropertiesText, ThePluginsTextFollowsAsLinesAfterOneMoreCallForALargerBuffer) {
  Open(Movie(25, 1, 100));
  text = [](ImporterAnalysisRecord* record) {
    if (record->textSize == 32767) {
      record->textSize = 40000;
      return 0;
    }
    // The literal is split because a hex escape takes in every hex digit that follows, and "d"
    // would be one.
    std::strcpy(record->text,
                "a\r\nb\tc\n\x7f"
                "d");
    return 0;
  };
  const Lines lines = Text();
  EXPECT_EQ(textSizes, (std::vector<std::int32_t>{32767, 40000}));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Lines(lines.end() - 3, lines.end()), (Lines{u"a", u"b c", u" d"}));

  // A failing plug-in leaves the common lines.
  text = [](ImporterAnalysisRecord* record) {
    // The buffer is filled and yet the answer is a failure, so the text must be dropped and only
    // the common lines remain.
    std::strcpy(record->text, "never shown");
    return 1;
  };
  EXPECT_EQ(Text().size(), lines.size() - 3);
}

// A plug-in asking for more than any text needs gets a capped buffer, and
// its text is read within it.
TEST_F(MediaPropertiesText, APluginsTextSizeIsCapped) {
  Open(Movie(25, 1, 100));
  text = [](ImporterAnalysisRecord* record) {
    if (record->textSize == 32767) {
      record->textSize = 0x7FFFFFFF;
      return 0;
    }
    // Fills the buffer to its last byte, so the reader has to stop at the size it allotted. The
    // single line is then 1 << 20 characters long.
    std::memset(record->text, 'z', static_cast<std::size_t>(record->textSize));  // no terminator
    return 0;
  };
  const Lines lines = Text();
  EXPECT_EQ(textSizes, (std::vector<std::int32_t>{32767, 1 << 20}));
  EXPECT_EQ(lines.back().size(), static_cast<std::size_t>(1 << 20));
}

// The samples' starts are the running sums of the durations before them,
// in whole frames; python3 adds them up.
TEST_F(MediaPropertiesText, DataRateSamplesAreWholeFramesOfTheRunningSum) {
  Open(Movie(24000, 1001, 100));
  EXPECT_TRUE(importer->CanGetDataRateAnalysis());
  // One frame is 1001 units. The sums before each sample are 0, 1001, 3003, 3503 and 5005, which
  // give starts at frames 0, 1, 3, 3 and 5. Adding up the rounded durations 1, 2, 0, 1 would put
  // the last one at 4.
  const std::vector<std::uint32_t> durations = {1001, 2002, 500, 1502, 1001};
  rates = [&](ImporterAnalysisRecord* record) {
    // A null buffer is the question for the size. The answer is 5 * 8 + 5 = 45 bytes, of which
    // only the five whole samples count.
    if (record->rates == nullptr) {
      record->rateBytes = static_cast<std::int32_t>(durations.size() * 8 + 5);  // and part of a sample
      return 0;
    }
    for (std::size_t i = 0; i < durations.size(); ++i) {
      // The top bit of the first word marks a key frame and the other 31 bits hold the duration;
      // the second word is the size.
      const std::uint32_t words[2] = {durations[i] | (i % 2 == 0 ? 0x80000000u : 0u),
                                      static_cast<std::uint32_t>(1000 + i)};
      std::memcpy(static_cast<std::uint8_t*>(record->rates) + 8 * i, words, 8);
    }
    record->reserved = 77;
    record->rateBytes = 1 << 30;  // more than it was given: read within the buffer
    return 0;
  };
  std::vector<JQ::Deprecated::DataRateSample> samples;
  std::int32_t value = 0;
  ASSERT_EQ(importer->GetDataRateAnalysis({}, 0, samples, &value), 0);
  EXPECT_EQ(value, 77);
  ASSERT_EQ(samples.size(), durations.size());

  std::string list;
  for (std::uint32_t d : durations) list += std::to_string(d) + ",";
  const std::string command =
      "python3 -c \"import itertools; d=[" + list +
      "]; print(' '.join(str(s // 1001) for s in itertools.accumulate([0] + d[:-1])))\"";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char output[256] = {};
  ASSERT_NE(std::fgets(output, sizeof output, pipe), nullptr);
  pclose(pipe);
  std::istringstream starts(output);
  const std::int64_t frame = yulmediatypes::kFrameRate_23976.GetTicksPerFrame();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    // No expected start is negative, so if python printed too few numbers the -1 stays and the
    // comparison fails.
    std::int64_t start = -1;
    starts >> start;
    EXPECT_EQ(samples[i].start, start * frame);
    EXPECT_EQ(samples[i].duration, durations[i] / 1001 * frame);
    EXPECT_EQ(samples[i].size, 1000 + i);
    EXPECT_EQ(samples[i].keyFrame, i % 2 == 0);
  }

  // A list larger than any file has is asked for within the cap.
  rateSizes.clear();
  rates = [](ImporterAnalysisRecord* record) {
    if (record->rates == nullptr) record->rateBytes = 0x7FFFFFF8;
    return 0;
  };
  ASSERT_EQ(importer->GetDataRateAnalysis({}, 0, samples, &value), 0);
  // The first call asks for the size with 0 bytes; the second offers 64 << 20 = 67108864, although
  // the plug-in asked for 0x7FFFFFF8.
  EXPECT_EQ(rateSizes, (std::vector<std::int32_t>{0, 64 << 20}));
}

}  // namespace
