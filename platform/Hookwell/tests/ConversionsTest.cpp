/*
 * Checks the conversions between the SDK's codes and the program's own media types, with no
 * plug-in loaded and no state kept between cases. Time bases go to a frame rate and back, and the
 * text that results is compared with what python3 prints for the same sums. Enumerations run
 * through tables of pairs, in both directions where both exist. Values outside the tables are
 * tried as well, since each conversion must give a defined fallback for them.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Hookwell/Conversions.h"
#include "testing/Tools.h"
#include "yulmediatypes/TimeDisplay.h"

namespace {

// Time base -> rate -> time base, judged by python3's exact fractions: the
// ticks of a frame, and the time base back in lowest terms.
TEST(Conversions, TimeBaseAndRateAgainstPythonFractions) {
  if (!kelvra::testkit::HaveTool("python3")) GTEST_SKIP() << "python3";
  const std::pair<int, int> bases[] = {{30000, 1001}, {25, 1},       {48000, 1},
                                       {24000, 1001}, {60000, 2002}, {90000, 3003}};
  // T is the number of ticks in a second, so a frame lasts T * size / scale ticks. For 30000/1001
  // that is 8467200 * 1001 = 8475667200 ticks, and T over that number reduces to 30000/1001 again.
  // 60000/2002 and 90000/3003 give the same tick count, so they must come back as 30000/1001 too.
  std::string script = "from fractions import Fraction as F\nT=254016000000\n";
  std::string mine;
  for (const auto& [scale, size] : bases) {
    script += "t=T*" + std::to_string(size) + "//" + std::to_string(scale) + "\nb=F(T,t)\n" +
              "print(t, b.numerator, b.denominator)\n";
    const yulmediatypes::FrameRate rate = QV::ConvertTDBToFrameRate({0, scale, size});
    const TDB_TimeRecord back = QV::ConvertFrameRateToTDB(rate);
    // Same layout as the script's print, one line per base, because the two texts are compared
    // whole.
    mine += std::to_string(rate.GetTicksPerFrame()) + " " + std::to_string(back.scale) + " " +
            std::to_string(back.sampleSize) + "\n";
    EXPECT_EQ(back.value, 0);
  }
  EXPECT_EQ(mine, kelvra::testkit::RunTool("python3 -c " + kelvra::testkit::Quote(script)));

  // A zero scale would divide by zero, and a zero size or a negative scale gives no usable frame
  // length; each yields the zero rate.
  for (const TDB_TimeRecord bad :
       {TDB_TimeRecord{0, 0, 1}, TDB_TimeRecord{0, 25, 0}, TDB_TimeRecord{0, -25, 1}})
    EXPECT_EQ(QV::ConvertTDBToFrameRate(bad), yulmediatypes::kFrameRate_Zero);
  const TDB_TimeRecord none = QV::ConvertFrameRateToTDB(yulmediatypes::kFrameRate_Zero);
  EXPECT_EQ(none.scale, 0);
  // Terms past 32 bits: the nearest rate over a million units.
  const TDB_TimeRecord odd = QV::ConvertFrameRateToTDB(yulmediatypes::FrameRate::Create(254016000001));
  // One tick more than a second has no exact fraction that fits, so the result is rounded to
  // 1000000/1000000 and is not reduced to 1/1.
  EXPECT_EQ(odd.scale, 1000000);
  EXPECT_EQ(odd.sampleSize, 1000000);
}

TEST(Conversions, FieldAlphaSampleCadenceAndTimeFormatTables) {
  using namespace yulmediatypes;
  // These four pairs map one to one, so each is checked both ways.
  const std::pair<std::int32_t, FieldType> fields[] = {{kCvFieldType_Progressive, kFieldType_Progressive},
                                                       {kCvFieldType_UpperFirst, kFieldType_UpperFirst},
                                                       {kCvFieldType_LowerFirst, kFieldType_LowerFirst},
                                                       {kCvFieldType_Unknown, kFieldType_Unknown}};
  for (const auto& [kit, field] : fields) {
    EXPECT_EQ(QV::SDKToJQFieldType(kit), field);
    EXPECT_EQ(QV::JQToSDKFieldType(field), kit);
  }
  EXPECT_EQ(QV::SDKToJQFieldType(77), kFieldType_Unknown);
  // Any and Invalid have no code in the kit. They convert in this direction only and would fail
  // the round trip above.
  EXPECT_EQ(QV::JQToSDKFieldType(kFieldType_Any), kCvFieldType_Unknown);
  EXPECT_EQ(QV::JQToSDKFieldType(kFieldType_Invalid), kCvFieldType_Unknown);

  // The 16-channel layout (3) has no code of the kit's.
  const std::pair<std::uint32_t, std::int32_t> layouts[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {99, 0}};
  for (const auto& [layout, kit] : layouts) EXPECT_EQ(QV::JQToSDKAudioChannelType(layout), kit) << layout;

  // The second argument, a colour, matters only for premultiplied alpha: 0 selects the black
  // variant and 0xFFFFFF the colour one. Straight stays straight whatever colour is given, and a
  // value outside the enumeration counts as no alpha.
  EXPECT_EQ(QV::JQToSDKAlphaType(kAlphaChannel_None, 0), kCvAlphaType_None);
  EXPECT_EQ(QV::JQToSDKAlphaType(kAlphaChannel_Straight, 0xFFFFFF), kCvAlphaType_Straight);
  EXPECT_EQ(QV::JQToSDKAlphaType(kAlphaChannel_Premultiplied, 0), kCvAlphaType_PremultipliedBlack);
  EXPECT_EQ(QV::JQToSDKAlphaType(kAlphaChannel_Premultiplied, 0xFFFFFF), kCvAlphaType_PremultipliedColor);
  EXPECT_EQ(QV::JQToSDKAlphaType(static_cast<AlphaChannel>(9), 0), kCvAlphaType_None);

  const std::pair<std::int32_t, QV::JQAudioSampleType> samples[] = {
      {kCvAudioSampleType_8BitInt, QV::JQAudioSampleType::k8BitInt},
      {kCvAudioSampleType_16BitInt, QV::JQAudioSampleType::k16BitInt},
      {kCvAudioSampleType_24BitInt, QV::JQAudioSampleType::k24BitInt},
      {kCvAudioSampleType_32BitInt, QV::JQAudioSampleType::k32BitInt},
      {kCvAudioSampleType_32BitFloat, QV::JQAudioSampleType::k32BitFloat},
      {kCvAudioSampleType_64BitFloat, QV::JQAudioSampleType::k64BitFloat},
      {kCvAudioSampleType_Compressed, QV::JQAudioSampleType::kCompressed},
      {0, QV::JQAudioSampleType::kUnknown},
      {99, QV::JQAudioSampleType::kUnknown}};
  // Codes 0 and 99 must come out as kUnknown, not as the nearest known type.
  for (const auto& [kit, type] : samples) EXPECT_EQ(QV::SDKToJQAudioSampleType(kit), type) << kit;

  const std::pair<std::int32_t, PulldownCadence> cadences[] = {
      {kCvPulldownCadence_None, kPulldownCadence_None},
      {kCvPulldownCadence_AA, kPulldownCadence_AA},
      {kCvPulldownCadence_BB, kPulldownCadence_BB},
      {kCvPulldownCadence_BC, kPulldownCadence_BC},
      {kCvPulldownCadence_CD, kPulldownCadence_CD},
      {kCvPulldownCadence_DD, kPulldownCadence_DD},
      {6, kPulldownCadence_None},
      {-1, kPulldownCadence_None}};
  for (const auto& [kit, cadence] : cadences) {
    EXPECT_EQ(QV::SDKToYULPulldownCadence(kit), cadence) << kit;
    // And back: every cadence to its code, the unknown codes to none.
    EXPECT_EQ(QV::YULToSDKPulldownCadence(cadence), cadence == kPulldownCadence_None ? 0 : kit) << kit;
  }

  // The last two rows are fallbacks: the default display and the unlisted value 0 both become a
  // plain frame count.
  const std::pair<std::int32_t, std::int32_t> formats[] = {
      {kTimeDisplay_24Timecode, kCvTimeFormat_24Timecode},
      {kTimeDisplay_2997DropTimecode, kCvTimeFormat_2997DropTimecode},
      {kTimeDisplay_5994NonDropTimecode, kCvTimeFormat_5994NonDropTimecode},
      {kTimeDisplay_Frames, kCvTimeFormat_Frames},
      {kTimeDisplay_23976Timecode, kCvTimeFormat_23976Timecode},
      {kTimeDisplay_35mmFeetFrames, kCvTimeFormat_35mmFeetFrames},
      {kTimeDisplay_AudioMsTimecode, kCvTimeFormat_AudioMilliseconds},
      {kTimeDisplay_Default, kCvTimeFormat_Frames},
      {0, kCvTimeFormat_Frames}};
  for (const auto& [display, format] : formats)
    EXPECT_EQ(QV::TimeDisplayToSDKTimeFormat(display), format) << display;
}

}  // namespace
