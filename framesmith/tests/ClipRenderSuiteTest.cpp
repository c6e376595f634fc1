#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Hookwell/CallbackInstanceID.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Stackroot/ClipVideoStream.h"
#include "Stackroot/testing/ProjectModelFakes.h"
#include "Tapewell/Source.h"
#include "framesmith/Inc/ClipRenderSuite.h"
#include "framesmith/Inc/Framesmith.h"
#include "framesmith/Inc/VideoStreamSuiteObject.h"
#include "framesmith/tests/ClipSuiteFakes.h"
#include "framesmith/tests/TelecineFrames.h"
#include "framesmith/tests/TestFrames.h"
#include "framesmith/tests/TestVideoSource.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using framesmith_test::MakeFrame;
using framesmith_test::Row;
using framesmith_test::SuiteClip;
using namespace yulmediatypes;

constexpr std::int32_t kNotReady = CV_SUITE_FRAME_NOT_READY;
constexpr std::int32_t kNoFrame = CV_SUITE_NO_FRAME;
constexpr std::int32_t kBad = CV_SUITE_BAD_ARGUMENT;
constexpr std::int32_t kUnknown = CV_SUITE_UNKNOWN_ID;
constexpr std::int32_t kBadFormat = CV_SUITE_BAD_PIXEL_FORMAT;

const CvClipRenderSuite& Suite() { return *QV::GetClipRenderSuite(); }

// A clip id whose suite object is all that holds `stream` (upper field
// first); the stream goes when the id is removed and the suites let it go.
std::int32_t IdHoldingOnly(framesmith_test::SuiteStream* stream) {
  KWB::InterfaceRef<QV::VideoStreamWithSequenceFieldTypeSuiteObject> object;
  QV::VideoStreamWithSequenceFieldTypeSuiteObject::Create(object);
  object->mStream = KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::IClipVideoStream*>(stream));
  object->mFieldType = kFieldType_UpperFirst;
  return QV::CreateUniqueCallbackInstanceID(
      KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<KWB::IWeakReferenceCapable*>(object.Get())));
}
const std::uint32_t kBGRA = PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u);

// Every function refuses missing arguments, a zero id and an id that names
// nothing; indices outside the lists are refused.
TEST(ClipRenderSuite, ArgumentsAndIdsAreCheckedFirst) {
  SuiteClip clip;
  const std::int32_t forged = clip.id + 100000;
  const std::int64_t t = 0;
  const std::int64_t negative = -1;
  const ClipRenderRequest request{kBGRA, 64, 32};
  std::int32_t a = 0, b = 0;
  std::uint32_t format = 0;
  CPix** pix = nullptr;
  const auto& s = Suite();
  struct Case {
    const char* what;
    std::function<std::int32_t()> call;
    std::int32_t expected;
  } cases[] = {
      {"async, null out", [&] { return s.GetClipAsyncSupport(clip.id, nullptr, &b); }, kBad},
      {"async, zero id", [&] { return s.GetClipAsyncSupport(0, &a, &b); }, kBad},
      {"async, forged id", [&] { return s.GetClipAsyncSupport(forged, &a, nullptr); }, kUnknown},
      {"count, null", [&] { return s.GetStandardPixelFormatCount(clip.id, nullptr); }, kBad},
      {"count, forged", [&] { return s.GetStandardPixelFormatCount(forged, &a); }, kUnknown},
      {"format, index -1", [&] { return s.GetStandardPixelFormat(clip.id, -1, &format); }, kBad},
      {"format, index past", [&] { return s.GetStandardPixelFormat(clip.id, 1, &format); }, kBad},
      {"format, null", [&] { return s.GetStandardPixelFormat(clip.id, 0, nullptr); }, kBad},
      {"custom, empty list", [&] { return s.GetCustomPixelFormat(clip.id, 0, &format); }, kBad},
      {"custom count, forged", [&] { return s.GetCustomPixelFormatCount(forged, &a); }, kUnknown},
      {"sizes, null", [&] { return s.GetPreferredFrameSizeCount(clip.id, kBGRA, nullptr); }, kBad},
      {"size, null height", [&] { return s.GetPreferredFrameSize(clip.id, kBGRA, 0, &a, nullptr); }, kBad},
      {"size, index 1 of none", [&] { return s.GetPreferredFrameSize(clip.id, kBGRA, 1, &a, &b); }, kBad},
      {"start, null time", [&] { return s.StartClipFrameRead(clip.id, nullptr, &request); }, kBad},
      {"start, negative time", [&] { return s.StartClipFrameRead(clip.id, &negative, &request); }, kBad},
      {"start, null request", [&] { return s.StartClipFrameRead(clip.id, &t, nullptr); }, kBad},
      {"start, forged", [&] { return s.StartClipFrameRead(forged, &t, &request); }, kUnknown},
      {"cancel, null request", [&] { return s.CancelClipFrameRead(clip.id, &t, nullptr); }, kBad},
      {"frame, null out", [&] { return s.GetClipFrame(clip.id, &t, &request, 1, false, nullptr); }, kBad},
      {"frame, null requests", [&] { return s.GetClipFrame(clip.id, &t, nullptr, 1, false, &pix); }, kBad},
      {"frame, negative count", [&] { return s.GetClipFrame(clip.id, &t, &request, -1, false, &pix); }, kBad},
      {"frame, forged", [&] { return s.GetClipFrame(forged, &t, &request, 1, false, &pix); }, kUnknown},
      {"field, null", [&] { return s.GetClipFieldType(clip.id, nullptr); }, kBad},
      {"field, forged", [&] { return s.GetClipFieldType(forged, &a); }, kUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
  EXPECT_EQ(pix, nullptr);

  // Format lists in the source's order; no preferred sizes is one: the
  // source's frame.
  clip.source->formats = {kPixelFormat_VUYA_4444_8u, kPixelFormat_BGRA_4444_8u};
  clip.source->custom = {PixelFormat{0x31637573, 0}};
  ASSERT_EQ(s.GetStandardPixelFormatCount(clip.id, &a), 0);
  EXPECT_EQ(a, 2);
  ASSERT_EQ(s.GetStandardPixelFormat(clip.id, 1, &format), 0);
  EXPECT_EQ(format, kBGRA);
  ASSERT_EQ(s.GetCustomPixelFormatCount(clip.id, &a), 0);
  EXPECT_EQ(a, 1);
  ASSERT_EQ(s.GetPreferredFrameSizeCount(clip.id, kBGRA, &a), 0);
  EXPECT_EQ(a, 1);
  ASSERT_EQ(s.GetPreferredFrameSize(clip.id, kBGRA, 0, &a, &b), 0);
  EXPECT_EQ(a, 64);
  EXPECT_EQ(b, 32);
  clip.source->preferred = {{0, 0, 32, 16}, {0, 0, 16, 8}};
  ASSERT_EQ(s.GetPreferredFrameSize(clip.id, kBGRA, 1, &a, &b), 0);
  EXPECT_EQ(a, 16);
  EXPECT_EQ(s.GetPreferredFrameSize(clip.id, kBGRA, 2, &a, &b), kBad);
  a = b = 7;
  ASSERT_EQ(s.GetClipAsyncSupport(clip.id, &a, &b), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  clip.source->MakeAsync();
  clip.source->async->enabled = false;
  ASSERT_EQ(s.GetClipAsyncSupport(clip.id, &a, &b), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
}

TEST(ClipRenderSuite, FieldTypesInPlugInForm) {
  struct Case {
    FieldType stream;
    std::int32_t sequence;
    bool removesPulldown;
    std::int32_t expected;
  } cases[] = {{kFieldType_Progressive, 1, false, 0}, {kFieldType_UpperFirst, 2, false, 1},
               {kFieldType_LowerFirst, 1, false, 2},  {kFieldType_Unknown, 1, false, 3},
               {kFieldType_Any, 2, false, 2},         {kFieldType_Any, -1, false, 0},
               {kFieldType_Any, 7, false, 0},         {kFieldType_Invalid, 1, false, 0},
               {kFieldType_LowerFirst, 1, true, 0}};
  for (const Case& c : cases) {
    SuiteClip clip(c.sequence);
    clip.stream->field = c.stream;
    clip.stream->removesPulldown = c.removesPulldown;
    std::int32_t value = 99;
    ASSERT_EQ(Suite().GetClipFieldType(clip.id, &value), 0);
    EXPECT_EQ(value, c.expected) << c.stream << " " << c.sequence << " " << c.removesPulldown;
  }
}

TEST(ClipRenderSuite, GetClipFrameFetchesRendersOrSaysWhyNot) {
  SuiteClip clip;
  const auto& s = Suite();
  const std::int64_t t = 3 * kFrameRate_VideoPAL.GetTicksPerFrame();
  CPix** pix = nullptr;
  const ClipRenderRequest requests[] = {{kBGRA, 64, 32}, {kBGRA, 32, 16}, {0xDEADBEEF, 1, 1}};

  // Nothing there and no render: no frame, none made.
  EXPECT_EQ(s.GetClipFrame(clip.id, &t, requests, 1, false, &pix), kNoFrame);
  EXPECT_EQ(clip.source->renders.load(), 0);
  // A bad format in the third request is refused though the first found
  // its frame.
  clip.source->read = [](TickTime, const JQ::FrameFormat& format, YW::VideoFrameRef& frame) {
    frame = MakeFrame(format.pixelFormat, format.rect.right, format.rect.bottom);
    return 0;
  };
  EXPECT_EQ(s.GetClipFrame(clip.id, &t, requests, 3, false, &pix), kBadFormat);
  EXPECT_EQ(pix, nullptr);
  ASSERT_EQ(s.GetClipFrame(clip.id, &t, requests, 2, false, &pix), 0);
  YW::Rect bounds;
  cpixGetBounds(pix, &bounds);
  EXPECT_EQ(bounds.right - bounds.left, 64);
  cpixDispose(pix);
  pix = nullptr;

  // Rendered on the spot without requests: the first listed format at the
  // first preferred size.
  clip.source->read = {};
  clip.source->formats = {kPixelFormat_VUYA_4444_8u, kPixelFormat_BGRA_4444_8u};
  clip.source->preferred = {{0, 0, 48, 24}};
  std::vector<TickTime> renderedAt;
  clip.source->renderInto = [&](TickTime time, const YW::VideoFrameRef& frame) {
    renderedAt.push_back(time);
    EXPECT_EQ(frame->GetPixelFormat(), kPixelFormat_VUYA_4444_8u);
    EXPECT_EQ(frame->GetWidth(), 48);
    return 0;
  };
  ASSERT_EQ(s.GetClipFrame(clip.id, &t, nullptr, 0, true, &pix), 0);
  EXPECT_EQ(renderedAt, std::vector<TickTime>{t});
  cpixDispose(pix);
  pix = nullptr;
  // The render's results in suite form.
  struct Case {
    std::int32_t source;
    std::int32_t expected;
  } cases[] = {{static_cast<std::int32_t>(0xA0070078u), kNotReady},
               {static_cast<std::int32_t>(0xA0070075u), kNoFrame},
               {-5, CV_SUITE_GENERAL_ERROR}};
  for (const Case& c : cases) {
    clip.source->renderInto = [&](TickTime, const YW::VideoFrameRef&) { return c.source; };
    EXPECT_EQ(s.GetClipFrame(clip.id, &t, requests, 1, true, &pix), c.expected);
    EXPECT_EQ(pix, nullptr);
  }
  // A source that lists no format has nothing to render in (it used to be
  // read past an empty list).
  clip.source->formats.clear();
  const ClipRenderRequest any{PQ::kCvPixelFormat_Any, 0, 0};
  EXPECT_EQ(s.GetClipFrame(clip.id, &t, &any, 1, true, &pix), kBadFormat);
  // Pending media: not ready, nothing asked of the source.
  clip.info->pending = [] { return true; };
  const int reads = clip.source->reads;
  EXPECT_EQ(s.GetClipFrame(clip.id, &t, requests, 1, true, &pix), kNotReady);
  EXPECT_EQ(clip.source->reads.load(), reads);
  // A source without a duration cannot render: the exception is the answer.
  clip.info->pending = [] { return false; };
  clip.source->formats = {kPixelFormat_BGRA_4444_8u};
  clip.source->duration = {};
  EXPECT_EQ(s.GetClipFrame(clip.id, &t, requests, 1, true, &pix), CV_SUITE_EXCEPTION);
}

// ffmpeg's 2:3 telecine of 24 film frames, read back at 23.976 frame by
// frame: the film frames bit for bit, the split ones merged from the two
// video frames that carry their fields; with the earlier one missing, no
// frame. Asynchronous reads are started for both frames of a split one.
TEST(ClipRenderSuite, TelecinedFilmReadAt23976GivesTheFilmFrames) {
  constexpr int kWidth = 320, kHeight = 240;
  constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;
  const std::vector<std::uint8_t> film = framesmith_test::FfmpegFilmFrames("suite_film", "");
  const std::vector<std::uint8_t> video =
      framesmith_test::FfmpegFilmFrames("suite_telecined", ",telecine=pattern=23");
  ASSERT_EQ(video.size(), 30 * kFrameBytes);

  SuiteClip clip(kFieldType_UpperFirst);
  clip.RemovePulldown();
  int missing = -1;
  clip.ReadTelecined(video, kWidth, kHeight, &missing);
  clip.source->MakeAsync();
  const ClipRenderRequest request{kBGRA, kWidth, kHeight};
  int split = 0;
  for (int n = 0; n < 24; ++n) {
    SCOPED_TRACE(n);
    const std::int64_t t = n * kFrameRate_23976.GetTicksPerFrame();
    clip.source->async->calls.clear();
    ASSERT_EQ(Suite().StartClipFrameRead(clip.id, &t, &request), 0);
    const bool isSplit = clip.source->async->calls.size() == 2;
    split += isSplit;
    CPix** pix = nullptr;
    ASSERT_EQ(Suite().GetClipFrame(clip.id, &t, &request, 1, false, &pix), 0);
    const std::uint8_t* pixels = cpixGetPixels(pix);
    const std::int32_t rowBytes = cpixGetRowbytes(pix);
    int differing = 0;
    for (int y = 0; y < kHeight; ++y) {
      differing += std::memcmp(pixels + y * rowBytes,
                               film.data() + static_cast<std::size_t>(n) * kFrameBytes + y * kWidth * 4,
                               kWidth * 4) != 0;
    }
    EXPECT_EQ(differing, 0) << "rows unlike film frame " << n;
    cpixDispose(pix);
    if (isSplit) {
      // Without the earlier video frame a split film frame is not there.
      missing = static_cast<int>(ToFrame64(clip.source->async->calls[0].second, kFrameRate_VideoNTSC));
      pix = nullptr;
      EXPECT_EQ(Suite().GetClipFrame(clip.id, &t, &request, 1, false, &pix), kNoFrame);
      EXPECT_EQ(pix, nullptr);
      missing = -1;
      clip.source->async->calls.clear();
      ASSERT_EQ(Suite().CancelClipFrameRead(clip.id, &t, &request), 0);
      EXPECT_EQ(clip.source->async->calls.size(), 2u);
    }
  }
  EXPECT_EQ(split, 6) << "one film frame in four straddles two video frames";
}

TEST(ClipRenderSuite, ReadsAheadAsynchronouslyOrIntoTheSharedCache) {
  SuiteClip clip;
  const auto& s = Suite();
  const std::int64_t t = 2 * kFrameRate_VideoPAL.GetTicksPerFrame();
  const ClipRenderRequest request{kBGRA, 64, 32};
  clip.source->MakeAsync();
  clip.source->async->failWith = static_cast<std::int32_t>(0xA00F0006u);
  EXPECT_EQ(s.StartClipFrameRead(clip.id, &t, &request), CV_SUITE_OUT_OF_MEMORY);
  clip.source->async->failWith = -3;
  EXPECT_EQ(s.StartClipFrameRead(clip.id, &t, &request), CV_SUITE_GENERAL_ERROR);
  clip.info->pending = [] { return true; };
  EXPECT_EQ(s.StartClipFrameRead(clip.id, &t, &request), kNotReady);
  clip.info->pending = [] { return false; };
  const ClipRenderRequest bad{0xDEADBEEF, 1, 1};
  EXPECT_EQ(s.StartClipFrameRead(clip.id, &t, &bad), kBadFormat);

  // A source without asynchronous reads is read ahead into the shared
  // cache, where the frame is found after the source has let it go.
  clip.source->async->enabled = false;
  ASSERT_EQ(QV::framesmith::Initialize(), 1);
  std::atomic<int> reads{0};
  clip.source->read = [&](TickTime, const JQ::FrameFormat& format, YW::VideoFrameRef& frame) {
    if (reads++ > 0) return -1;
    frame = MakeFrame(format.pixelFormat, format.rect.right, format.rect.bottom);
    return 0;
  };
  ASSERT_EQ(s.StartClipFrameRead(clip.id, &t, &request), 0);
  for (int spin = 0; spin < 5000 && reads.load() == 0; ++spin) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  CPix** pix = nullptr;
  std::int32_t result = kNoFrame;
  for (int spin = 0; spin < 5000 && result != 0; ++spin) {
    result = s.GetClipFrame(clip.id, &t, &request, 1, false, &pix);
    if (result != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(result, 0);
  if (pix) cpixDispose(pix);
  EXPECT_EQ(s.CancelClipFrameRead(clip.id, &t, &request), 0);
  QV::framesmith::Shutdown();
}

// A thread keeps its last answer to whether a clip was read ahead: a clip
// read on this thread before its read ahead finds the frame read ahead all
// the same, after another clip was read ahead before either.
TEST(ClipRenderSuite, AClipReadBeforeItIsReadAheadLooksInTheSharedCacheAfter) {
  ASSERT_EQ(QV::framesmith::Initialize(), 1);
  const auto& s = Suite();
  const std::int64_t t = 3 * kFrameRate_VideoPAL.GetTicksPerFrame();
  const ClipRenderRequest request{kBGRA, 64, 32};
  std::atomic<int> reads{0};
  std::atomic<bool> failing{false};
  const auto read = [&](TickTime, const JQ::FrameFormat& format, YW::VideoFrameRef& frame) {
    if (failing) return -1;
    ++reads;
    frame = MakeFrame(format.pixelFormat, format.rect.right, format.rect.bottom);
    return 0;
  };
  const auto waitForReads = [&](int count) {
    for (int spin = 0; spin < 5000 && reads.load() < count; ++spin) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(reads.load(), count);
  };
  SuiteClip other, clip;
  other.source->read = read;
  clip.source->read = read;
  ASSERT_EQ(s.StartClipFrameRead(other.id, &t, &request), 0);
  waitForReads(1);
  CPix** pix = nullptr;
  ASSERT_EQ(s.GetClipFrame(clip.id, &t, &request, 1, false, &pix), 0);
  cpixDispose(pix);
  ASSERT_EQ(reads.load(), 2);
  ASSERT_EQ(s.StartClipFrameRead(clip.id, &t, &request), 0);
  waitForReads(3);
  failing = true;
  std::int32_t result = kNoFrame;
  for (int spin = 0; spin < 5000 && result != 0; ++spin) {
    pix = nullptr;
    result = s.GetClipFrame(clip.id, &t, &request, 1, false, &pix);
    if (result != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(result, 0);
  if (pix) cpixDispose(pix);
  QV::framesmith::Shutdown();
}

// The suites keep the faces of clips they resolved lately: a clip whose id
// was removed names nothing from then on and is no longer held, and a
// source the stream changes to is the one read.
TEST(ClipRenderSuite, ResolvedClipsFollowRemovalsAndSourceChanges) {
  SuiteClip clip;
  const auto& s = Suite();
  const std::int64_t t = 0;
  const ClipRenderRequest request{kBGRA, 64, 32};
  const auto holds = [&] {
    clip.stream->AddRef();
    return clip.stream->Release();
  };
  const std::int32_t before = holds();
  std::vector<std::uint8_t> seen;
  const auto readFrom = [&](SuiteClip& from, std::uint8_t mark) {
    from.source->read = [&seen, mark](TickTime, const JQ::FrameFormat& format, YW::VideoFrameRef& frame) {
      seen.push_back(mark);
      frame = MakeFrame(format.pixelFormat, format.rect.right, format.rect.bottom);
      return 0;
    };
  };
  readFrom(clip, 1);
  CPix** pix = nullptr;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(s.GetClipFrame(clip.id, &t, &request, 1, false, &pix), 0);
    cpixDispose(pix);
  }
  // A new source on the same stream is read at the next call.
  SuiteClip other;
  readFrom(other, 2);
  clip.stream->SetSource(KWB::InterfaceRef<KWB::KWBUnknown>(other.source));
  ASSERT_EQ(s.GetClipFrame(clip.id, &t, &request, 1, false, &pix), 0);
  cpixDispose(pix);
  // And back: the first source again, though the suites kept the second.
  clip.stream->SetSource(KWB::InterfaceRef<KWB::KWBUnknown>(clip.source));
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(s.GetClipFrame(clip.id, &t, &request, 1, false, &pix), 0);
    cpixDispose(pix);
  }
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{1, 1, 2, 1, 1}));
  EXPECT_GT(holds(), before);

  ASSERT_TRUE(QV::RemoveIDFromInstanceIDMap(clip.id));
  EXPECT_EQ(holds(), before);
  std::int32_t fieldType = 0;
  EXPECT_EQ(s.GetClipFrame(clip.id, &t, &request, 1, false, &pix), kUnknown);
  EXPECT_EQ(s.GetClipFieldType(clip.id, &fieldType), kUnknown);
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(holds(), before);
  // Other clips resolve as before.
  ASSERT_EQ(s.GetClipFrame(other.id, &t, &request, 1, false, &pix), 0);
  cpixDispose(pix);
}

// What the suites keep of a clip besides its faces (the stream's and the
// media's rates, the pulldown flag with the source's rate and cadence, the
// source's pixel aspect ratio and bounds) is the source's: a side that
// lends another source has the new one's answers read at the next call.
// The stream's answers change with its source, as a stream shown at what
// its source says does.
TEST(ClipRenderSuite, KeptFormatFactsFollowTheSourceTheSideLends) {
  SuiteClip clip;
  struct Asked {
    TickTime time;
    JQ::FrameRect rect;
    PixelAspectRatio aspect;
    RenderQuality quality;
  };
  std::vector<Asked> asked;
  const auto record = [&asked](framesmith_test::SuiteSource& source) {
    source.read = [&asked](TickTime time, const JQ::FrameFormat& format, YW::VideoFrameRef& frame) {
      asked.push_back({time, format.rect, format.pixelAspectRatio, format.renderQuality});
      frame = MakeFrame(format.pixelFormat, format.rect.right, format.rect.bottom);
      return 0;
    };
  };
  record(*clip.source);
  const ClipRenderRequest request{kBGRA, 64, 32};
  // Frame 3 of the clip: PAL frame 3 first, then film frame 3 of 23.976,
  // which 2:3 pulldown (AA) carries whole in NTSC video frame 4.
  const std::int64_t palFrame3 = 3 * kFrameRate_VideoPAL.GetTicksPerFrame();
  const std::int64_t filmFrame3 = 3 * kFrameRate_23976.GetTicksPerFrame();
  const auto read = [&](std::int64_t t) {
    CPix** pix = nullptr;
    ASSERT_EQ(Suite().GetClipFrame(clip.id, &t, &request, 1, false, &pix), 0);
    cpixDispose(pix);
  };
  read(palFrame3);
  read(palFrame3);

  framesmith_test::SuiteSource* film = new framesmith_test::SuiteSource;
  const KWB::InterfaceRef<JQ::Deprecated::IVideoSource> keepFilm(film);
  film->bounds = {0, 0, 32, 16};
  film->aspect = {10, 11};
  film->rate = kFrameRate_VideoNTSC;
  film->cadence = kPulldownCadence_AA;
  film->MakeAsync();
  record(*film);
  clip.stream->rate = kFrameRate_23976;
  clip.stream->mediaRate = kFrameRate_23976;
  clip.stream->removesPulldown = true;
  clip.stream->SetSource(KWB::InterfaceRef<KWB::KWBUnknown>(film));
  read(filmFrame3);
  const std::int64_t at = filmFrame3;
  ASSERT_EQ(Suite().StartClipFrameRead(clip.id, &at, &request), 0);

  // Back to PAL media read at 29.97: clip frame 3 is media frame 3.
  record(*clip.source);
  clip.stream->rate = kFrameRate_VideoNTSC;
  clip.stream->mediaRate = kFrameRate_VideoPAL;
  clip.stream->removesPulldown = false;
  clip.stream->SetSource(KWB::InterfaceRef<KWB::KWBUnknown>(clip.source));
  read(3 * kFrameRate_VideoNTSC.GetTicksPerFrame());

  const TickTime ntscFrame4 = 4 * kFrameRate_VideoNTSC.GetTicksPerFrame();
  ASSERT_EQ(asked.size(), 4u);
  for (const std::size_t i : {0u, 1u, 3u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(asked[i].time, palFrame3);
    EXPECT_EQ(asked[i].aspect, (PixelAspectRatio{1, 1}));
    EXPECT_EQ(asked[i].quality, kRenderQuality_Full);
  }
  EXPECT_EQ(asked[2].time, ntscFrame4);
  EXPECT_EQ(asked[2].rect, (JQ::FrameRect{0, 0, 64, 32}));
  EXPECT_EQ(asked[2].aspect, (PixelAspectRatio{10, 11}));
  EXPECT_EQ(asked[2].quality, kRenderQuality_Medium) << "the request is not the film source's size";
  ASSERT_EQ(film->async->calls.size(), 1u);
  EXPECT_EQ(film->async->calls[0].second, ntscFrame4);
}

// Threads reading clips while their ids come and go: a clip reads until
// its id is removed and never after.
TEST(ClipRenderSuite, ThreadsReadClipsWhileOthersAreRemoved) {
  constexpr int kClips = 6;
  std::vector<std::unique_ptr<SuiteClip>> clips;
  for (int i = 0; i < kClips; ++i) {
    clips.push_back(std::make_unique<SuiteClip>());
    clips.back()->source->read = [](TickTime, const JQ::FrameFormat& format, YW::VideoFrameRef& frame) {
      frame = MakeFrame(format.pixelFormat, format.rect.right, format.rect.bottom);
      return 0;
    };
  }
  std::vector<std::int32_t> ids;
  for (const auto& clip : clips) ids.push_back(clip->id);
  const auto holds = [&](int i) {
    clips[i]->stream->AddRef();
    return clips[i]->stream->Release();
  };
  std::vector<std::int32_t> before;
  for (int i = 0; i < kClips; ++i) before.push_back(holds(i));
  std::atomic<int> removed{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      const ClipRenderRequest request{kBGRA, 64, 32};
      const std::int64_t time = 0;
      for (int n = 0; n < 400; ++n) {
        const int which = (n + t) % kClips;
        const bool gone = which < removed.load();
        CPix** pix = nullptr;
        const std::int32_t result = Suite().GetClipFrame(ids[which], &time, &request, 1, false, &pix);
        if (result == 0) cpixDispose(pix);
        // Removed before the call: unknown. Otherwise either answer, as the
        // removal may come during the call.
        if (gone ? result != kUnknown : result != 0 && result != kUnknown) ++wrong;
      }
    });
  }
  for (int i = 0; i < kClips - 1; ++i) {
    std::this_thread::yield();
    EXPECT_TRUE(QV::RemoveIDFromInstanceIDMap(ids[i]));
    removed.store(i + 1);
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  CPix** pix = nullptr;
  const ClipRenderRequest request{kBGRA, 64, 32};
  const std::int64_t time = 0;
  for (int i = 0; i < kClips; ++i) {
    const std::int32_t result = Suite().GetClipFrame(ids[i], &time, &request, 1, false, &pix);
    EXPECT_EQ(result, i < kClips - 1 ? kUnknown : 0) << i;
    if (result == 0) cpixDispose(pix);
  }
  // Whatever call was last inside a removed clip let it go.
  for (int i = 0; i < kClips - 1; ++i) EXPECT_EQ(holds(i), before[i]) << i;
}

// What the suites keep of a clip goes with the clip's side: sources the
// side lent (the one it has and one it had) and the side itself are let go
// as the id is removed, and nothing is called on them after. Each source
// here is held by the side alone.
TEST(ClipRenderSuite, KeptSourcesGoWithTheSideThatLentThem) {
  struct Source : framesmith_test::SuiteSource {
    std::atomic<int>* gone = nullptr;
    ~Source() override { ++*gone; }
  };
  struct Stream : framesmith_test::SuiteStream {
    std::atomic<int>* gone = nullptr;
    ~Stream() override { ++*gone; }
  };
  std::atomic<int> sourcesGone{0}, streamsGone{0};
  std::atomic<int> reads{0};
  const auto makeSource = [&] {
    auto* source = new Source;
    source->gone = &sourcesGone;
    source->formats = {kPixelFormat_BGRA_4444_8u};
    source->read = [&reads](TickTime, const JQ::FrameFormat& format, YW::VideoFrameRef& frame) {
      ++reads;
      frame = MakeFrame(format.pixelFormat, format.rect.right, format.rect.bottom);
      return 0;
    };
    return KWB::InterfaceRef<KWB::KWBUnknown>(static_cast<JQ::Deprecated::IVideoSource*>(source));
  };
  auto* stream = new Stream;
  stream->gone = &streamsGone;
  stream->source = makeSource();
  const std::int32_t id = IdHoldingOnly(stream);
  const ClipRenderRequest request{kBGRA, 64, 32};
  const std::int64_t t = 0;
  CPix** pix = nullptr;
  for (int i = 0; i < 4; ++i) {
    if (i == 2) stream->SetSource(makeSource());
    ASSERT_EQ(Suite().GetClipFrame(id, &t, &request, 1, false, &pix), 0) << i;
    cpixDispose(pix);
  }
  EXPECT_EQ(reads.load(), 4);
  EXPECT_EQ(sourcesGone.load(), 0);
  ASSERT_TRUE(QV::RemoveIDFromInstanceIDMap(id));
  EXPECT_EQ(streamsGone.load(), 1);
  EXPECT_EQ(sourcesGone.load(), 2);
  EXPECT_EQ(Suite().GetClipFrame(id, &t, &request, 1, false, &pix), kUnknown);
  EXPECT_EQ(reads.load(), 4);
}

// A plug-in reading more clips than the suites keep: each call reads its
// own clip's source, and removing the ids lets every stream go, also those
// whose places other clips took.
TEST(ClipRenderSuite, MoreClipsThanAreKeptEachReadTheirOwnAndAreLetGo) {
  constexpr int kClips = 40;
  std::vector<std::unique_ptr<SuiteClip>> clips;
  std::vector<int> reads(kClips, 0);
  for (int i = 0; i < kClips; ++i) {
    clips.push_back(std::make_unique<SuiteClip>());
    clips.back()->source->read = [&reads, i](TickTime, const JQ::FrameFormat& format,
                                             YW::VideoFrameRef& frame) {
      ++reads[i];
      frame = MakeFrame(format.pixelFormat, format.rect.right, format.rect.bottom);
      return 0;
    };
  }
  const auto holds = [&](int i) {
    clips[i]->stream->AddRef();
    return clips[i]->stream->Release();
  };
  std::vector<std::int32_t> before;
  for (int i = 0; i < kClips; ++i) before.push_back(holds(i));
  const ClipRenderRequest request{kBGRA, 64, 32};
  const std::int64_t t = 0;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < kClips; ++i) {
      CPix** pix = nullptr;
      ASSERT_EQ(Suite().GetClipFrame(clips[i]->id, &t, &request, 1, false, &pix), 0) << i;
      cpixDispose(pix);
    }
  }
  EXPECT_EQ(reads, std::vector<int>(kClips, 20));
  for (int i = 0; i < kClips; ++i) {
    ASSERT_TRUE(QV::RemoveIDFromInstanceIDMap(clips[i]->id));
    EXPECT_EQ(holds(i), before[i]) << i;
  }
}

// A clip whose id is removed while a call is inside it: the call reads on
// and answers, the stream lives until the call returns and is let go as it
// returns, whether the removal comes from another thread or from inside
// the call. The stream here is held only by the id's suite object and by
// what the suites keep.
TEST(ClipRenderSuite, AClipRemovedDuringACallLivesUntilTheCallReturns) {
  struct Stream : framesmith_test::SuiteStream {
    std::atomic<bool>* gone = nullptr;
    ~Stream() override { gone->store(true); }
  };
  for (const bool fromInside : {false, true}) {
    SCOPED_TRACE(fromInside ? "removed inside the call" : "removed by another thread");
    auto* source = new framesmith_test::SuiteSource;
    const KWB::InterfaceRef<JQ::Deprecated::IVideoSource> keepSource(source);
    source->formats = {kPixelFormat_BGRA_4444_8u};
    std::atomic<bool> gone{false};
    auto* stream = new Stream;
    stream->gone = &gone;
    stream->source = KWB::InterfaceRef<KWB::KWBUnknown>(source);
    const std::int32_t id = IdHoldingOnly(stream);
    // Only while the stream lives.
    const auto holds = [stream] {
      stream->AddRef();
      return stream->Release();
    };

    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, removed = false;
    bool goneInside = true;
    std::int32_t heldInside = 0;
    source->read = [&](TickTime, const JQ::FrameFormat& format, YW::VideoFrameRef& frame) {
      frame = MakeFrame(format.pixelFormat, format.rect.right, format.rect.bottom);
      if (source->reads.load() == 1) return 0;  // the first call
      if (fromInside) {
        EXPECT_TRUE(QV::RemoveIDFromInstanceIDMap(id));
      } else {
        std::unique_lock<std::mutex> hold(lock);
        inside = true;
        changed.notify_all();
        EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return removed; }));
      }
      goneInside = gone.load();
      if (!goneInside) heldInside = holds();
      return 0;
    };
    const ClipRenderRequest request{kBGRA, 64, 32};
    const std::int64_t t = 0;
    CPix** pix = nullptr;
    // The first call leaves the clip kept by the suites.
    ASSERT_EQ(Suite().GetClipFrame(id, &t, &request, 1, false, &pix), 0);
    cpixDispose(pix);
    ASSERT_GT(holds(), 1);

    std::int32_t result = -1;
    std::thread call([&] {
      result = Suite().GetClipFrame(id, &t, &request, 1, false, &pix);
      if (result == 0) cpixDispose(pix);
    });
    if (!fromInside) {
      std::unique_lock<std::mutex> hold(lock);
      EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(20), [&] { return inside; }));
      hold.unlock();
      EXPECT_TRUE(QV::RemoveIDFromInstanceIDMap(id));
      EXPECT_FALSE(gone.load());
      hold.lock();
      removed = true;
      changed.notify_all();
    }
    call.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(goneInside);
    EXPECT_GT(heldInside, 0);
    // Let go as the call returned, and the id names nothing now.
    EXPECT_TRUE(gone.load());
    EXPECT_EQ(Suite().GetClipFrame(id, &t, &request, 1, false, &pix), kUnknown);
  }
}

TEST(ClipRenderSuite, RegistersThreeVersionsOfOneTable) {
  QV::SprigwellSupport::Initialize();
  EXPECT_EQ(QV::RegisterClipRenderSuite(), 0);
  for (std::int32_t version = 1; version <= 3; ++version) {
    EXPECT_EQ(QV::SprigwellSupport::UnregisterSuite(CV_CLIP_RENDER_SUITE, version, QV::GetClipRenderSuite()),
              0);
  }
  QV::SprigwellSupport::Shutdown();
  EXPECT_EQ(QV::RegisterClipRenderSuite(), QV::SprigwellSupport::kNotRunning);
}

}  // namespace
