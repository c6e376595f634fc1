/*
 * Checks how the audio and video property objects turn packed timing and format records into
 * values that carry a state: Unset before a record is read, then Known, Derived or Unavailable. A
 * test writes a record as a struct.pack expression, Python() runs it through python3 and returns
 * the bytes, and SetFromSDKInfo() reads them before the getters are compared. Some tests fill one
 * object several times, so a later record must also replace what an earlier one left. The last
 * tests cover interface queries, channel counts and UTC conversion, the latter against Python's
 * own calendar.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MediaSources.h"
#include "UTCTime.h"

namespace ingesthub {
namespace {

using yulmediatypes::kTicksPerSecond;
using State = MediaPropertyState;

// Bytes printed as hex by a python3 snippet: the plug-in records are packed
// with python's struct module, not by the code under test.
std::vector<std::uint8_t> Python(const std::string& expression) {
  // The shell sees the whole program inside single quotes, so an expression may contain double
  // quotes but no single quote.
  const std::string command =
      "python3 -c 'import struct, calendar, sys; sys.stdout.write((" + expression + ").hex())'";
  FILE* pipe = popen(command.c_str(), "r");
  // EXPECT does not stop the function, so a failed popen is checked again below and ends in an
  // empty vector.
  EXPECT_NE(pipe, nullptr);
  std::string hex;
  std::array<char, 4096> chunk{};
  while (pipe != nullptr && std::fgets(chunk.data(), chunk.size(), pipe) != nullptr) hex += chunk.data();
  if (pipe != nullptr) {
    // Python exits with a non-zero status when the expression raises an error, for instance a
    // value out of range for its struct code. The expression is printed to show which record was
    // wrong.
    EXPECT_EQ(pclose(pipe), 0) << expression;
  }
  std::vector<std::uint8_t> bytes;
  // Writing the bound as i + 1 keeps it right for an empty string, where size() - 1 would wrap
  // round, and leaves out a lone last digit. "0500" gives the bytes 5 and 0.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The "<" makes the record little-endian and unpadded: 4 + 8 + 8 + 4 + 8 + 4 + 8 = 44 bytes. Each
// flag comes before the values it switches on, and the denominator comes before the numerator, so
// Timing(1, 48000, 1, ...) means 1/48000 s per frame.
std::string Timing(int hasBase, long long den, long long num, int hasTicks, long long ticks, int hasCount,
                   long long count) {
  char text[256];
  std::snprintf(text, sizeof text, "struct.pack(\"<iqqiqiq\", %d, %lld, %lld, %d, %lld, %d, %lld)", hasBase,
                den, num, hasTicks, ticks, hasCount, count);
  return text;
}

// The caller gets the one reference to the new object. AnswerTheirInterfaces counts on that when
// it expects Release to return 1.
template <class T>
KWB::InterfaceRef<T> Make() {
  return KWB::InterfaceRef<T>(new T);
}

TEST(AudioMediaSourceProperties, StartsUnsetAndFillsTimingFromTheRecord) {
  // One object serves all rows below, so a value left over from the row before would show up as a
  // wrong state.
  auto properties = Make<AudioMediaSourceProperties>();
  EXPECT_EQ(properties->GetDuration().State(), State::Unset);
  EXPECT_EQ(properties->GetChannelLayout().State(), State::Unset);
  EXPECT_FALSE(properties->GetSampleRepresentation().IsValid());

  // ticksPerFrame is compared just for a Known rate, and durationTicks just for a valid duration.
  // In the other rows their 0 is a filler.
  struct Case {
    const char* name;
    std::string timing;
    State rate;
    yulmediatypes::TickTime ticksPerFrame;
    State duration;
    yulmediatypes::TickTime durationTicks;
    State frames;
  };
  const yulmediatypes::TickTime perSample48k = kTicksPerSecond / 48000;
  // Equal fractions must give equal rates: 2/96000 and -1/-48000 both reduce to 1/48000, and 96000
  // such frames last 2 s. The most negative 64-bit value has no positive counterpart, so flipping
  // its sign would overflow; it is spelled as a subtraction because its digits alone do not fit a
  // long long. In the last row 2^40 frames of 1000 s make about 1.1e15 s, too many ticks for 64
  // bits, so the duration alone is lost while rate and count stay Known.
  const Case cases[] = {
      {"1/48000, 96000 frames", Timing(1, 48000, 1, 0, 0, 1, 96000), State::Known, perSample48k,
       State::Derived, 2 * kTicksPerSecond, State::Known},
      {"2/96000 reduces", Timing(1, 96000, 2, 0, 0, 1, 96000), State::Known, perSample48k, State::Derived,
       2 * kTicksPerSecond, State::Known},
      {"both signs negative", Timing(1, -48000, -1, 0, 0, 1, 96000), State::Known, perSample48k,
       State::Derived, 2 * kTicksPerSecond, State::Known},
      {"ticks win over frames", Timing(1, 48000, 1, 1, 7, 1, 96000), State::Known, perSample48k, State::Known,
       7, State::Known},
      {"no time base", Timing(0, 48000, 1, 0, 0, 1, 96000), State::Unavailable, 0, State::Unavailable, 0,
       State::Known},
      {"zero denominator", Timing(1, 0, 1, 0, 0, 1, 96000), State::Unavailable, 0, State::Unavailable, 0,
       State::Known},
      {"negative time base", Timing(1, -48000, 1, 0, 0, 1, 96000), State::Unavailable, 0, State::Unavailable,
       0, State::Known},
      {"zero time base", Timing(1, 48000, 0, 1, 9, 0, 0), State::Unavailable, 0, State::Known, 9,
       State::Unavailable},
      {"most negative denominator", Timing(1, -9223372036854775807LL - 1, 1, 0, 0, 1, 5), State::Unavailable,
       0, State::Unavailable, 0, State::Known},
      {"most negative numerator", Timing(1, 3, -9223372036854775807LL - 1, 0, 0, 1, 5), State::Unavailable, 0,
       State::Unavailable, 0, State::Known},
      {"base shorter than a tick", Timing(1, 1000000000000000000LL, 1, 0, 0, 1, 5), State::Unavailable, 0,
       State::Unavailable, 0, State::Known},
      {"derived duration beyond 64 bits", Timing(1, 1, 1000, 0, 0, 1, 1LL << 40), State::Known,
       1000 * kTicksPerSecond, State::Unavailable, 0, State::Known},
  };
  // The format stays the same for each row, so a difference in the results comes from the timing
  // record.
  const auto format = Python("struct.pack(\"<iiIi\", 5, 1, 2, 0)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto timing = Python(c.timing);
    // SetFromSDKInfo gets bare pointers without a length, so a short record must end the test here
    // before it is read past its end.
    ASSERT_EQ(timing.size(), MediaSourceTiming::kRecordSize);
    // A record with unusable parts is still accepted with 0; what is wrong shows in the states of
    // the single properties.
    EXPECT_EQ(properties->SetFromSDKInfo(timing.data(), format.data()), 0);
    const auto rate = properties->GetFrameRate();
    EXPECT_EQ(rate.State(), c.rate);
    // A rate is either Known or Unavailable in this table, so valid and Known mean the same here.
    // A duration may also be Derived, which counts as valid too.
    EXPECT_EQ(rate.IsValid(), c.rate == State::Known);
    if (c.rate == State::Known) {
      EXPECT_EQ(rate.Value().GetTicksPerFrame(), c.ticksPerFrame);
    }
    const auto duration = properties->GetDuration();
    EXPECT_EQ(duration.State(), c.duration);
    if (duration.IsValid()) {
      EXPECT_EQ(duration.Value(), c.durationTicks);
    }
    EXPECT_EQ(properties->GetFrameCount().State(), c.frames);
  }
}

TEST(AudioMediaSourceProperties, ReadsLayoutsAndKeepsAnUnknownRepresentation) {
  const auto timing = Python(Timing(1, 48000, 1, 0, 0, 1, 480));
  struct Case {
    const char* name;
    const char* format;
    State state;
    std::vector<std::uint32_t> layout;
  };
  // The second number is the sample representation, the third the channel count, and the fourth
  // says whether channel codes follow. Without codes the layout is Derived: two channels become
  // 100 and 101, other counts get a 0 for each channel, and no channels give an empty layout that
  // is still valid.
  const Case cases[] = {
      {"stereo without layout", "struct.pack(\"<iiIi\", 5, 2, 2, 0)", State::Derived, {100, 101}},
      {"mono without layout", "struct.pack(\"<iiIi\", 5, 2, 1, 0)", State::Derived, {0}},
      {"six without layout", "struct.pack(\"<iiIi\", 5, 2, 6, 0)", State::Derived, {0, 0, 0, 0, 0, 0}},
      {"no channels", "struct.pack(\"<iiIi\", 5, 2, 0, 0)", State::Derived, {}},
      {"given layout", "struct.pack(\"<iiIi3I\", 5, 2, 3, 1, 7, 8, 9)", State::Known, {7, 8, 9}},
      // The plug-in's block holds 16 codes: a layout claiming more is not
      // read past it.
      {"sixteen codes fill the block",
       "struct.pack(\"<iiIi16I\", 5, 2, 16, 1, *range(16))",
       State::Known,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"seventeen codes do not fit",
       "struct.pack(\"<iiIi17I\", 5, 2, 17, 1, *range(17))",
       State::Unavailable,
       {}},
      // Over 256 channels the codes (not even present here) are never read.
      {"257 channels", "struct.pack(\"<iiIi\", 5, 2, 257, 1)", State::Unavailable, {}},
      {"four thousand million channels",
       "struct.pack(\"<iiIi\", 5, 2, 4000000000, 0)",
       State::Unavailable,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each row, because an unknown representation leaves the earlier value
    // standing and could hide a failure.
    auto properties = Make<AudioMediaSourceProperties>();
    const auto format = Python(c.format);
    properties->SetFromSDKInfo(timing.data(), format.data());
    const auto layout = properties->GetChannelLayout();
    EXPECT_EQ(layout.State(), c.state);
    EXPECT_EQ(layout.IsValid(), c.state != State::Unavailable);
    if (layout.IsValid()) {
      EXPECT_EQ(layout.Value(), c.layout);
    }
    // The count shares the state of the layout: when the layout is refused, the count is
    // Unavailable as well, although the record does contain a number.
    const auto count = properties->GetChannelCount();
    EXPECT_EQ(count.State(), c.state);
    if (count.IsValid()) {
      EXPECT_EQ(count.Value(), c.layout.size());
    }
    EXPECT_EQ(properties->GetSampleType().State(), State::Known);
    EXPECT_EQ(properties->GetSampleRepresentation().Value(), 2);
  }

  auto properties = Make<AudioMediaSourceProperties>();
  // The temporary vector lives until the end of the full expression, so its data() stays valid
  // during the call.
  properties->SetFromSDKInfo(timing.data(), Python("struct.pack(\"<iiIi\", 5, 3, 2, 0)").data());
  properties->SetFromSDKInfo(timing.data(), Python("struct.pack(\"<iiIi\", 5, 7, 2, 0)").data());
  // The second record's 7 is not taken over: the 3 from the first record remains, and remains
  // Known.
  EXPECT_EQ(properties->GetSampleRepresentation().Value(), 3);
  EXPECT_EQ(properties->GetSampleRepresentation().State(), State::Known);
}

TEST(VideoMediaSourceProperties, FillsPictureMembersAndDerivesTheSecondSize) {
  const auto timing = Python(Timing(1, 25, 1, 0, 0, 1, 250));
  auto properties = Make<VideoMediaSourceProperties>();
  // Thirteen 4-byte numbers, 52 bytes. Flags stand at positions 0, 3, 6, 9 and 11, each followed
  // by its values: size, second size, pixel aspect ratio, alpha and field type. Here just the
  // first flag is set.
  const auto sizeOnly = Python("struct.pack(\"<13i\", 1, 1920, 1080, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
  ASSERT_EQ(sizeOnly.size(), VideoMediaSourceProperties::kPictureRecordSize);
  properties->SetFromSDKInfo(timing.data(), sizeOnly.data());
  // 250 frames of 1/25 s are 10 s.
  EXPECT_EQ(properties->GetDuration().Value(), 10 * kTicksPerSecond);
  EXPECT_EQ(properties->GetFrameSize().Value(), (MediaFrameSize{1920, 1080}));
  EXPECT_EQ(properties->GetSecondFrameSize().Value(), (MediaFrameSize{1920, 1080}));
  // Without a size of its own the second frame size repeats the first, and Derived tells it apart
  // from one the record gave.
  EXPECT_EQ(properties->GetSecondFrameSize().State(), State::Derived);
  EXPECT_EQ(properties->GetPixelAspectRatio().State(), State::Unavailable);
  EXPECT_EQ(properties->GetAlphaTypeCode().State(), State::Unavailable);
  EXPECT_EQ(properties->GetFieldTypeCode().State(), State::Unavailable);

  const auto full =
      Python("struct.pack(\"<iiiiiiiIIiiii\", 1, 1440, 1080, 1, 720, 540, 1, 4, 3, 1, 4, 1, 2)");
  properties->SetFromSDKInfo(timing.data(), full.data());
  EXPECT_EQ(properties->GetSecondFrameSize().Value(), (MediaFrameSize{720, 540}));
  EXPECT_EQ(properties->GetSecondFrameSize().State(), State::Known);
  EXPECT_EQ(properties->GetPixelAspectRatio().Value(), (yulmediatypes::PixelAspectRatio{4, 3}));
  // The record's alpha value is 4, yet the code read back is 0 and still counts as Known.
  EXPECT_EQ(properties->GetAlphaTypeCode().Value(), 0);
  EXPECT_EQ(properties->GetAlphaTypeCode().State(), State::Known);
  EXPECT_EQ(properties->GetFieldTypeCode().Value(), 2);

  // The flag decides, not the numbers: 5 x 5 behind a zero flag must be ignored, and the sizes
  // from the record before must go, the second one included.
  const auto none = Python("struct.pack(\"<13i\", 0, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)");
  properties->SetFromSDKInfo(timing.data(), none.data());
  EXPECT_EQ(properties->GetFrameSize().State(), State::Unavailable);
  EXPECT_EQ(properties->GetFrameSize().Value(), MediaFrameSize{});
  EXPECT_EQ(properties->GetSecondFrameSize().State(), State::Unavailable);
}

TEST(MediaSourceProperties, AnswerTheirInterfaces) {
  auto audio = Make<AudioMediaSourceProperties>();
  auto video = Make<VideoMediaSourceProperties>();
  struct Case {
    KWB::KWBUnknown* object;
    com::GUID iid;
    void* expected;
  };
  IMediaSourceProperties* audioPrimary = audio.Get();
  IMediaSourceProperties* videoPrimary = video.Get();
  // The object has several interface bases, whose addresses may differ. The expected pointers are
  // therefore cast to the exact interface before they become void*, as a caller will cast the
  // answer back to the type it asked for.
  const Case cases[] = {
      {audioPrimary, KWB::kIID_KWBUnknown, audioPrimary},
      {audioPrimary, kIID_IMediaSourceProperties, audioPrimary},
      {audioPrimary, kIID_AudioMediaSourceProperties, audioPrimary},
      {audioPrimary, kIID_IAudioMediaSourceProperties,
       static_cast<IAudioMediaSourceProperties*>(audio.Get())},
      {audioPrimary, kIID_IVideoMediaSourceProperties, nullptr},
      {videoPrimary, kIID_VideoMediaSourceProperties, videoPrimary},
      {videoPrimary, kIID_IVideoMediaSourceProperties,
       static_cast<IVideoMediaSourceProperties*>(video.Get())},
      {videoPrimary, kIID_AudioMediaSourceProperties, nullptr},
  };
  for (const Case& c : cases) {
    // A non-null start value shows that a refused query really writes null.
    void* object = reinterpret_cast<void*>(1);
    const std::int32_t result = c.object->QueryInterface(c.iid, &object);
    EXPECT_EQ(object, c.expected);
    EXPECT_EQ(result, c.expected != nullptr ? 0 : KWB::kResult_NoInterface);
    if (object != nullptr) {
      // A successful query added a reference. Giving it back must leave the one held by audio or
      // video.
      EXPECT_EQ(c.object->Release(), 1);
    }
  }
}

TEST(MediaSourceProperties, ChannelCountsOfChannelTypes) {
  // Types 4 and 99 have no channel count and give 0.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1}, {1, 2}, {2, 6}, {3, 16}, {4, 0}, {99, 0}};
  for (const auto& [type, channels] : cases) {
    EXPECT_EQ(GetChannelCountForChannelType(static_cast<YW::AudioChannelType>(type)), channels) << type;
  }
}

TEST(MediaSourceProperties, UTCValuesMatchPythonsTimegm) {
  // Day, month, year, then the time, the order UTCTime takes; timegm wants the year first, hence
  // the swapped indexes below. The dates include a leap day and 1 March 2100, a year that is no
  // leap year although 4 divides it.
  const std::array<std::int32_t, 6> moments[] = {
      {1, 1, 1980, 0, 0, 0}, {29, 2, 2024, 13, 45, 7}, {31, 12, 2099, 23, 59, 59}, {1, 3, 2100, 0, 0, 1}};
  for (const auto& m : moments) {
    char expression[160];
    std::snprintf(expression, sizeof expression,
                  "struct.pack(\"<q\", calendar.timegm((%d, %d, %d, %d, %d, %d)))", m[2], m[1], m[0], m[3],
                  m[4], m[5]);
    const auto bytes = Python(expression);
    // The copy below reads eight bytes whatever the size, so a failed Python run must stop here.
    ASSERT_EQ(bytes.size(), 8u);
    std::int64_t expected = 0;
    // The bytes are little-endian, so the plain copy gives the right number just on a
    // little-endian machine.
    std::memcpy(&expected, bytes.data(), 8);
    EXPECT_EQ(QV::UTCTime(m[0], m[1], m[2], m[3], m[4], m[5]).Seconds(), expected) << expression;
  }
  // Ties the constant to the conversion: 3652 days of 86400 s after 1970, which is 315532800.
  EXPECT_EQ(QV::UTCTime(1, 1, 1980, 0, 0, 0).Seconds(), QV::kUTCTime1980Seconds);
}

}  // namespace
}  // namespace ingesthub
