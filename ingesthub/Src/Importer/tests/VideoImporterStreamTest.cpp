/*
 * Drives one video stream of an importer against a fake plug-in whose handler function stands in
 * for the real entry point and answers by selector number. The Stream fixture installs that
 * handler first and initialises the stream second, because initialising already asks for the pixel
 * format list. Tests of fetching then swap in a handler of their own and follow a frame along its
 * roads: drawn by the plug-in into the caller's buffer, handed over as the plug-in's own frame, or
 * served from the frame cache. That cache is shared by the whole process, so tests that depend on
 * its content give their stream a unique content state.
 */
#include <gtest/gtest.h>

#include "Importer/VideoImporterStream.h"
#include "ImporterObjectFakes.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "Pictline/SharedVideoFrameCache.h"
#include "Pictline/VideoFrames.h"
#include "yulcore/Contract.h"

namespace {

using ingesthub_test::FakeInstance;
using ingesthub_test::FakeModule;
using QV::FileInformation;
using QV::VideoImporterStream;
using yulmediatypes::kTicksPerSecond;
using yulmediatypes::TickTime;

// The handlers tell requests apart by these numbers. Selectors 5, 27 and 47 pass their record in
// p2, while 45 passes it in p1.
constexpr std::int32_t kGetFrame = 5, kGetIndPixelFormat = 27, kGetPreferredFrameSize = 45,
                       kGetSourceVideo = 47;
constexpr std::uint32_t kBadf = 0x66646162u;
// One frame at 25 frames a second, in ticks, so n * kPALFrame is the time at which frame n starts.
constexpr TickTime kPALFrame = kTicksPerSecond / 25;

// A fixed content state for streams that bring none, which gives the identity test a known value
// to compare with.
const com::GUID kContent{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};

// Owns the fake module, the fake instance and a stream already initialised on them. The members
// stay reachable, so a test can replace module->handler or read module->calls after construction.
struct Stream {
  // `formats` the plug-in lists (kit codes), `sizes` the native sizes of each.
  explicit Stream(const FileInformation& info, QV::VideoStreamSetup setup = {},
                  std::vector<std::uint32_t> formats = {}, std::vector<std::pair<int, int>> sizes = {},
                  std::uint32_t fileType = 0x4D6F6F56u) {
    module = FakeModule::Make();
    instance = FakeInstance::Make(module);
    // Set before Initialize, so the stream finds the type whenever it asks. The Negotiation test
    // passes another type here to get the R3D choice of size.
    instance->fileType = fileType;
    // Both lists are captured by value because the handler outlives the constructor's arguments.
    module->handler = [formats, sizes](std::int32_t selector, std::intptr_t p1,
                                       std::intptr_t p2) -> std::int32_t {
      if (selector == kGetIndPixelFormat) {
        // The end of the list shows in the record, not in the return value. With two formats,
        // index 2 returns 0 as well but writes no code.
        if (static_cast<std::size_t>(p1) >= formats.size()) return 0;  // leaves "badf"
        reinterpret_cast<ImporterPixelFormatRecord*>(p2)->pixelFormat = formats[static_cast<std::size_t>(p1)];
        return 0;
      }
      // The index travels inside the record. The format asked about is not looked at, so each
      // listed format gets the same sizes.
      if (selector == kGetPreferredFrameSize) {
        auto* record = reinterpret_cast<ImporterFrameSizeRecord*>(p1);
        const auto index = static_cast<std::size_t>(record->index);
        // With an empty list even index 0 lands here, which means that no size is listed.
        if (index >= sizes.size()) return 1;
        record->width = sizes[index].first;
        record->height = sizes[index].second;
        // The last size is filled in and answered with 0, so that answer still counts as an entry.
        // With three sizes, indexes 0 and 1 return CV_FRAMESIZE_MORE and index 2 returns 0.
        return index + 1 < sizes.size() ? CV_FRAMESIZE_MORE : 0;
      }
      return 0;
    };
    // An aspect left unset becomes square, so tests that don't care about it still run with a
    // usable ratio.
    if (setup.pixelAspectRatio == yulmediatypes::PixelAspectRatio{}) setup.pixelAspectRatio = {1, 1};
    if (setup.contentState == yulcore::utility::Guid()) setup.contentState = yulcore::utility::Guid(kContent);
    stream = KWB::InterfaceRef<VideoImporterStream>(VideoImporterStream::Create());
    stream->Initialize(info, KWB::InterfaceRef<QV::ImporterInstanceLink>(instance.Get()), setup);
  }
  KWB::InterfaceRef<FakeModule> module;
  KWB::InterfaceRef<FakeInstance> instance;
  KWB::InterfaceRef<VideoImporterStream> stream;
};

// A file flagged as a single still, with field type 3 standing for a field order the plug-in does
// not know.
FileInformation Still() {
  FileInformation info = ingesthub_test::MovieInfo(0, false);
  info.Set8(kFileInfo_IsStill, 1);
  info.Set8(kFileInfo_FieldType, 3);
  return info;
}

TEST(VideoImporterStream, RateLengthStateAndClamping) {
  QV::VideoStreamSetup legacyWithAudio;
  // With both flags set, the still's nominal length falls from 43200 seconds (12 hours) to 5400
  // (one and a half).
  legacyWithAudio.isLegacy = legacyWithAudio.hasAudio = true;
  QV::VideoStreamSetup stills;
  // Ten numbered files play as a clip: one frame each at the interpretation rate of 25, so 10
  // frames long, and the last one starts at 9 * kPALFrame.
  stills.stillCount = 10;
  stills.interpretationFrameRate = yulmediatypes::kFrameRate_VideoPAL;
  // One row per kind of source. A lone still has rate zero and source state 1, and whatever time
  // is asked of it clamps to 0. The movies and the numbered stills have a real rate and state 0.
  struct Case {
    const char* name;
    FileInformation info;
    QV::VideoStreamSetup setup;
    yulmediatypes::FrameRate rate;
    TickTime duration;
    std::uint32_t state;
    bool stillSequence;
    TickTime asked, clamped;
  } cases[] = {
      {"still",
       Still(),
       {},
       yulmediatypes::kFrameRate_Zero,
       43200 * kTicksPerSecond,
       1,
       false,
       5 * kPALFrame,
       0},
      {"legacy still with audio", Still(), legacyWithAudio, yulmediatypes::kFrameRate_Zero,
       5400 * kTicksPerSecond, 1, false, kPALFrame, 0},
      {"10 numbered stills", Still(), stills, yulmediatypes::kFrameRate_VideoPAL, 10 * kPALFrame, 0, true,
       20 * kPALFrame, 9 * kPALFrame},
      {"movie past its end",
       ingesthub_test::MovieInfo(100),
       {},
       yulmediatypes::kFrameRate_VideoPAL,
       100 * kPALFrame,
       0,
       false,
       150 * kPALFrame,
       99 * kPALFrame},
      {"movie inside",
       ingesthub_test::MovieInfo(100),
       {},
       yulmediatypes::kFrameRate_VideoPAL,
       100 * kPALFrame,
       0,
       false,
       50 * kPALFrame,
       50 * kPALFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s(c.info, c.setup);
    EXPECT_EQ(s.stream->GetFrameRate(), c.rate);
    EXPECT_EQ(s.stream->GetDuration(), c.duration);
    EXPECT_EQ(s.stream->GetSourceState(), c.state);
    EXPECT_EQ(s.stream->IsStillSequence(), c.stillSequence);
    // Clamping goes to the start of the last frame, not to the end of the clip: frame 150 of a
    // 100-frame movie becomes 99, while frame 50 stays as it is.
    EXPECT_EQ(s.stream->ClampTime(c.asked), c.clamped);
  }
  // A movie shorter than one frame still has its frame 0.
  FileInformation subFrame = ingesthub_test::MovieInfo(1);
  // A frame now spans 100 units of 1/2500 second, which is still 1/25 second. Length minus one
  // frame would be negative for a movie this short, so the clamp has to stop at 0.
  subFrame.Set32(kFileInfo_TimeBaseSample, 100);
  subFrame.Set32(kFileInfo_TimeBaseRate, 2500);
  Stream tiny(subFrame);
  EXPECT_EQ(tiny.stream->ClampTime(5 * kPALFrame), 0);
  // A still of unknown field order is progressive, and counts as guessed.
  Stream still(Still());
  EXPECT_EQ(still.stream->GetFieldType(), yulmediatypes::kFieldType_Progressive);
}

// Maps the plug-in's alpha type to the stream's alpha kind and matte colour. Types 3 and 4 share
// kind 2 with type 2 and differ from it in the matte: white for 3, the file's own colour for 4.
// Types 0 and 5 both give kind 0.
TEST(VideoImporterStream, AlphaFromThePluginsAlphaType) {
  struct Case {
    std::uint8_t type;
    std::uint32_t kind;
    std::uint32_t matte;
  } cases[] = {{1, 1, 0}, {2, 2, 0}, {3, 2, 0xFFFFFF}, {4, 2, 0x302010},
               {6, 3, 0}, {7, 3, 0}, {5, 0, 0},        {0, 0, 0}};
  for (const Case& c : cases) {
    FileInformation info = ingesthub_test::MovieInfo();
    info.Set8(kFileInfo_AlphaType, c.type);
    // The matte bytes are set for each type, so the zeros expected elsewhere show that they are
    // ignored there. Type 4 joins them as high, mid, low: 0x30, 0x20, 0x10 give 0x302010.
    info.Set8(kFileInfo_MatteLow, 0x10);
    info.Set8(kFileInfo_MatteMid, 0x20);
    info.Set8(kFileInfo_MatteHigh, 0x30);
    Stream s(info);
    // The cast makes a failure print the type as a number, since a std::uint8_t would be streamed
    // as a character.
    EXPECT_EQ(s.stream->GetAlphaKind(), c.kind) << int(c.type);
    EXPECT_EQ(s.stream->GetMatteColor(), c.matte) << int(c.type);
  }
}

TEST(VideoImporterStream, PixelFormatsAndNativeSizesFromThePlugin) {
  // Two formats, three sizes each.
  Stream s(ingesthub_test::MovieInfo(), {},
           {PQ::JQToSDKPixelFormat(YW::kPixelFormat_YUY2_422_8u_601),
            PQ::JQToSDKPixelFormat(YW::kPixelFormat_BGRA_4444_8u)},
           {{720, 576}, {360, 288}, {180, 144}});
  // The formats come back in the order in which the plug-in listed them, translated from its
  // codes.
  EXPECT_EQ(s.stream->GetPixelFormats(),
            (std::vector<yulmediatypes::PixelFormat>{YW::kPixelFormat_YUY2_422_8u_601,
                                                     YW::kPixelFormat_BGRA_4444_8u}));
  ASSERT_EQ(s.stream->GetPreferredFrameRectCount(YW::kPixelFormat_YUY2_422_8u_601), 3);
  EXPECT_EQ(s.stream->GetPreferredFrameRect(YW::kPixelFormat_YUY2_422_8u_601, 1),
            (JQ::FrameRect{0, 0, 360, 288}));
  // Three sizes have indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_THROW(s.stream->GetPreferredFrameRect(YW::kPixelFormat_YUY2_422_8u_601, 3),
               yulcore::debug::ContractViolation);
  // A format the plug-in did not list breaks the contract; it does not count as a format with zero
  // sizes.
  EXPECT_THROW(s.stream->GetPreferredFrameRectCount(YW::kPixelFormat_UYVY_422_8u_601),
               yulcore::debug::ContractViolation);

  // A plug-in that answers 0 but leaves "badf", and lists no size.
  Stream none(ingesthub_test::MovieInfo());
  // An empty list falls back to BGRA, so a stream has a format even when the plug-in names none.
  EXPECT_EQ(none.stream->GetPixelFormats(),
            std::vector<yulmediatypes::PixelFormat>{YW::kPixelFormat_BGRA_4444_8u});
  // The fallback format still has an entry at index 0, an empty rectangle, so reading the first
  // size does not throw.
  EXPECT_EQ(none.stream->GetPreferredFrameRect(YW::kPixelFormat_BGRA_4444_8u, 0), JQ::FrameRect{});
}

TEST(VideoImporterStream, APluginThatNeverEndsItsListsIsAskedAtMost256Times) {
  auto module = FakeModule::Make();
  auto instance = FakeInstance::Make(module);
  // Counted by reference from the handler. The stream is built by hand here because the fixture
  // would install its own handler before initialising.
  std::int32_t formatCalls = 0, sizeCalls = 0;
  module->handler = [&](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
    if (selector == kGetIndPixelFormat) {
      ++formatCalls;
      reinterpret_cast<ImporterPixelFormatRecord*>(p2)->pixelFormat =
          PQ::JQToSDKPixelFormat(YW::kPixelFormat_BGRA_4444_8u);
      return 0;
    }
    if (selector == kGetPreferredFrameSize) {
      ++sizeCalls;
      // Answers that there is more for each index, so the stream's own limit has to end the loop.
      return CV_FRAMESIZE_MORE;
    }
    return 0;
  };
  auto stream = KWB::InterfaceRef<VideoImporterStream>(VideoImporterStream::Create());
  stream->Initialize(ingesthub_test::MovieInfo(), KWB::InterfaceRef<QV::ImporterInstanceLink>(instance.Get()),
                     {});
  EXPECT_EQ(formatCalls, 256);
  // Repeated formats are kept in the list. Only the size queries are shared: one round for each of
  // the 256 entries would make 65536 calls.
  EXPECT_EQ(stream->GetPixelFormats().size(), 256u);
  // The 256 answers name one format: its sizes are asked for once.
  EXPECT_EQ(sizeCalls, 256);
  EXPECT_EQ(stream->GetPreferredFrameRectCount(YW::kPixelFormat_BGRA_4444_8u), 256);
}

// Shows how a request is fitted to the plug-in's sizes. Below full quality the smallest size that
// covers the request wins: 800 x 450 needs 960 x 540, and 400 x 200 fits in 480 x 270. Full
// quality takes the native size, except for R3D, which may use a smaller one and still report 4.
// An empty request, or one larger than every size, also ends at the native size with quality 4.
TEST(VideoImporterStream, Negotiation) {
  FileInformation hd = ingesthub_test::MovieInfo();
  hd.Set32(kFileInfo_Width, 1920);
  hd.Set32(kFileInfo_Height, 1080);
  const std::vector<std::pair<int, int>> sizes = {{1920, 1080}, {960, 540}, {480, 270}};
  const std::uint32_t bgra = PQ::JQToSDKPixelFormat(YW::kPixelFormat_BGRA_4444_8u);
  const JQ::FrameRect full{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    JQ::FrameRect rect;
    yulmediatypes::PixelAspectRatio aspect;
    std::uint32_t quality;
    bool r3d;
    // The stream's own aspect. A request in another aspect is converted first: 1280 wide in square
    // pixels is 1280 * 3 / 4 = 960 on a 4:3 stream, which fits the middle size, whereas 1280
    // unscaled would need 1920.
    yulmediatypes::PixelAspectRatio streamAspect;
    JQ::FrameRect expectedRect;
    std::uint32_t expectedQuality;
  } cases[] = {
      {"zero rectangle", {}, {0, 0}, 1, false, {1, 1}, full, 4},
      {"800 x 450 reduced", {0, 0, 800, 450}, {1, 1}, 1, false, {1, 1}, {0, 0, 960, 540}, 1},
      {"800 x 450 medium", {0, 0, 800, 450}, {1, 1}, 2, false, {1, 1}, {0, 0, 960, 540}, 1},
      {"800 x 450 full", {0, 0, 800, 450}, {1, 1}, 4, false, {1, 1}, full, 4},
      {"800 x 450 full of R3D", {0, 0, 800, 450}, {1, 1}, 4, true, {1, 1}, {0, 0, 960, 540}, 4},
      {"400 x 200 reduced", {0, 0, 400, 200}, {1, 1}, 1, false, {1, 1}, {0, 0, 480, 270}, 1},
      {"larger than any", {0, 0, 4000, 3000}, {1, 1}, 1, false, {1, 1}, full, 4},
      // Square asked of a 4:3 stream: the width scaled by 0.75 first.
      {"aspect scaled", {0, 0, 1280, 540}, {1, 1}, 1, false, {4, 3}, {0, 0, 960, 540}, 1},
      // n/0 is no aspect to scale by.
      {"aspect n/0", {0, 0, 800, 450}, {4, 0}, 1, false, {1, 1}, {0, 0, 960, 540}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QV::VideoStreamSetup setup;
    setup.pixelAspectRatio = c.streamAspect;
    Stream s(hd, setup, {bgra}, sizes, c.r3d ? 0x52334420u : 0x4D6F6F56u);
    JQ::FrameFormat format;
    // Any format will do, so the answer must be BGRA, the one format listed.
    format.pixelFormat = YW::kPixelFormat_Any;
    format.rect = c.rect;
    format.pixelAspectRatio = c.aspect;
    format.renderQuality = static_cast<yulmediatypes::RenderQuality>(c.quality);
    // The format is both input and output: the call overwrites the rectangle, quality, pixel
    // format, aspect and field type checked below.
    EXPECT_EQ(s.stream->NegotiateFrameFormat(format), 0x20070000);
    EXPECT_EQ(format.rect, c.expectedRect);
    // Medium quality (2) comes back as 1 once a reduced size has been chosen.
    EXPECT_EQ(format.renderQuality, c.expectedQuality);
    EXPECT_EQ(format.pixelFormat, YW::kPixelFormat_BGRA_4444_8u);
    // The aspect returned is the stream's, not the one asked for.
    EXPECT_EQ(format.pixelAspectRatio, c.streamAspect);
    EXPECT_EQ(format.fieldType, yulmediatypes::kFieldType_Progressive);
  }
}

TEST(VideoImporterStream, IdentityOfFileZeroIsTheContentStateAndOthersAreHashed) {
  QV::VideoStreamSetup first, second;
  // Both streams get the same content state from the fixture, so the file index alone has to tell
  // them apart.
  second.fileIndex = 1;
  Stream a(ingesthub_test::MovieInfo(), first), b(ingesthub_test::MovieInfo(), second);
  EXPECT_EQ(a.stream->GetIdentity(), yulcore::utility::Guid(kContent));
  EXPECT_NE(b.stream->GetIdentity(), a.stream->GetIdentity());
  JQ::FrameFormat format;
  // The same time, format and empty settings on both sides: the identifiers differ through the
  // stream's identity.
  EXPECT_NE(a.stream->GetFrameIdentifier(0, format, {}), b.stream->GetFrameIdentifier(0, format, {}));
  // Past the end, a frame is the last frame.
  EXPECT_EQ(a.stream->GetFrameIdentifier(500 * kPALFrame, format, {}),
            a.stream->GetFrameIdentifier(99 * kPALFrame, format, {}));
}

// The plug-in paints each frame with its number: every byte of frame n is n.
std::int32_t PaintFrame(std::intptr_t p2, ImporterGetFrameRecord* seen) {
  auto* record = reinterpret_cast<ImporterGetFrameRecord*>(p2);
  // Copied whole, so a test can check the fields after the call has returned.
  if (seen != nullptr) *seen = *record;
  // Goes row by row because rowBytes is the buffer's own stride. time counts time base units, so
  // dividing by sampleSize gives the frame number: 9900 / 100 = 99. A byte holds numbers up to
  // 255, which is enough for 100-frame movies. Four bytes a pixel suits BGRA only.
  for (std::int32_t row = 0; row < record->height; ++row)
    std::memset(record->pixels + static_cast<std::ptrdiff_t>(row) * record->rowBytes,
                record->time / record->sampleSize, static_cast<std::size_t>(record->width) * 4);
  return 0;
}

YW::VideoFrameRef MakeFrame(int width, int height) {
  YW::VideoFrameRef frame;
  // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
  // value.
  EXPECT_EQ(PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, width, height, {1, 1}, false, false),
            0);
  return frame;
}

TEST(VideoImporterStream, GetFrameAsksThePluginForTheClampedFrame) {
  FileInformation info = ingesthub_test::MovieInfo(100);
  // 2500 units a second and 100 units a frame give 25 frames a second, and a length of 10000 units
  // gives 100 frames.
  info.Set32(kFileInfo_TimeBaseRate, 2500);
  info.Set32(kFileInfo_TimeBaseSample, 100);
  info.Set32(kFileInfo_Length, 10000);
  Stream s(info);
  ImporterGetFrameRecord seen{};
  // Installed after construction, so the list queries are over and only the fetch itself reaches
  // the selector check.
  s.module->handler = [&](std::int32_t selector, std::intptr_t, std::intptr_t p2) {
    EXPECT_EQ(selector, kGetFrame);
    // The instance must be open while the plug-in is called and closed again afterwards, which the
    // count of 0 below confirms.
    EXPECT_EQ(s.instance->openPeriods.load(), 1);
    return PaintFrame(p2, &seen);
  };
  YW::VideoFrameRef frame = MakeFrame(720, 576);
  ASSERT_EQ(s.stream->GetFrame(150 * kPALFrame, {}, 0, 3 * kPALFrame, frame,
                               yulmediatypes::kRenderQuality_Full, 0, false, false, false, false, 1.0),
            0);
  // Frame 150 is clamped to 99 and converted from ticks to time base units, 100 to a frame. The
  // range end of three frames is converted the same way, to 300.
  EXPECT_EQ(seen.time, 99 * 100);
  EXPECT_EQ(seen.rangeEnd, 3 * 100);
  EXPECT_EQ(seen.timeBaseRate, 2500);
  EXPECT_EQ(seen.width, 720);
  EXPECT_EQ(seen.flags, 0);
  EXPECT_EQ(seen.privateData, s.instance->privateData);
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  EXPECT_EQ(buffer->GetPixels()[0], 99);
  EXPECT_EQ(s.instance->openPeriods.load(), 0);

  // A time before the start is an error of the caller, unlike one past the end, which is clamped.
  EXPECT_THROW(s.stream->GetFrame(-1, {}, 0, 0, frame, yulmediatypes::kRenderQuality_Reduced, 0, false, false,
                                  false, false, 1.0),
               yulcore::debug::ContractViolation);
  // Cleared so that the list below holds the calls of the next fetch alone.
  s.module->calls.clear();
  EXPECT_EQ(s.stream->GetFrame(0, {}, 0, 0, frame, yulmediatypes::kRenderQuality_Reduced, 0, false, false,
                               false, false, 1.0),
            0);
  EXPECT_EQ(s.module->calls, std::vector<std::int32_t>{kGetFrame});
}

TEST(VideoImporterStream, FramesInTheCacheAreServedWithoutThePlugin) {
  // A source of its own: the frame cache is the process's.
  QV::VideoStreamSetup setup;
  setup.contentState = yulcore::utility::Guid::CreateUnique();
  Stream s(ingesthub_test::MovieInfo(100), setup);
  s.module->handler = [](std::int32_t, std::intptr_t, std::intptr_t p2) { return PaintFrame(p2, nullptr); };
  JQ::FrameFormat format;
  format.pixelFormat = YW::kPixelFormat_BGRA_4444_8u;
  format.rect = {0, 0, 720, 576};
  // Negotiated before use because the cache looks frames up by format as well. The reduced format
  // further down misses for that reason.
  s.stream->NegotiateFrameFormat(format);
  YW::VideoFrameRef out;
  // No asynchronous or direct road: nothing done.
  EXPECT_EQ(s.stream->GetCachedFrame(7 * kPALFrame, format, {}, out), static_cast<std::int32_t>(0xA0070077u));

  YW::VideoFrameRef painted = MakeFrame(720, 576);
  ASSERT_EQ(s.stream->GetFrame(7 * kPALFrame, {}, 0, 0, painted, yulmediatypes::kRenderQuality_Full, 0, false,
                               false, false, false, 1.0),
            0);
  // Takes a frame number, 7, whereas GetCachedFrame and GetFrame take a time in ticks.
  ASSERT_EQ(s.stream->AddFrameToCache(painted, 7, {}), 0x20070000);
  ASSERT_EQ(s.stream->GetCachedFrame(7 * kPALFrame, format, {}, out), 0x20070000);
  // The same object and not a copy: a hit hands out a reference to the cached frame.
  EXPECT_EQ(out.Get(), painted.Get());
  YW::VideoFrameRef fromCache;
  EXPECT_EQ(s.stream->GetFrameFromCache(fromCache, 7, format, {}), 0x20070000);
  // The settings bytes belong to the key too, so a frame cached under empty settings is not found
  // under these.
  const std::uint8_t other[] = {1};
  EXPECT_EQ(s.stream->GetFrameFromCache(fromCache, 7, format, YW::BinaryData(other, 1)),
            static_cast<std::int32_t>(0xA0070075u));
  JQ::FrameFormat reduced = format;
  reduced.renderQuality = yulmediatypes::kRenderQuality_Reduced;
  EXPECT_EQ(s.stream->GetFrameFromCache(fromCache, 7, reduced, {}), static_cast<std::int32_t>(0xA0070075u));

  // A fetch of frame 7 is now a copy of the cached frame.
  s.module->calls.clear();
  YW::VideoFrameRef again = MakeFrame(720, 576);
  ASSERT_EQ(s.stream->GetFrame(7 * kPALFrame, {}, 0, 0, again, yulmediatypes::kRenderQuality_Full, 0, false,
                               false, false, false, 1.0),
            0);
  EXPECT_TRUE(s.module->calls.empty());
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(again.Get(), YW::kIID_IVideoFrameBuffer);
  // Byte 100 is the first sample of pixel 25, a colour sample. The alpha samples sit at offsets 3,
  // 7, 11 and so on.
  EXPECT_EQ(buffer->GetPixels()[100], 7);
}

TEST(VideoImporterStream, APlanarFramesBufferSizeCountsItsChromaPlanes) {
  Stream s(ingesthub_test::MovieInfo(100));
  ImporterGetFrameRecord seen{};
  s.module->handler = [&](std::int32_t, std::intptr_t, std::intptr_t p2) {
    seen = *reinterpret_cast<ImporterGetFrameRecord*>(p2);
    return 0;
  };
  YW::VideoFrameRef frame;
  ASSERT_EQ(
      PQ::CreateVideoFrame(frame, YW::kPixelFormat_YUV_420_Planar_8u_601, 720, 576, {1, 1}, false, false), 0);
  ASSERT_EQ(s.stream->GetFrame(0, {}, 0, 0, frame, yulmediatypes::kRenderQuality_Full, 0, false, false, false,
                               false, 1.0),
            0);
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  EXPECT_EQ(seen.bufferSize, buffer->GetBufferSize());
  // 4:2:0 adds two quarter-size planes to the luma: 720 * 576 = 414720, times 3 / 2 = 622080. The
  // check is a lower bound because rows may be padded.
  EXPECT_GE(seen.bufferSize, 720 * 576 * 3 / 2);
}

// A plug-in that makes its own frames (selector 47): each BGRA frame it
// makes is painted with its number; it answers 7 for a time it refuses.
struct DirectPlugin {
  std::vector<ImporterSourceVideoRecord> asked;
  // Kept apart from the records, so a test need not read through inFrameFormats after the call has
  // ended.
  std::vector<ImporterFrameFormat> formats;
  // Frame times start at 0, so -1 refuses nothing.
  TickTime refused = -1;
  std::int32_t Answer(std::intptr_t p2) {
    const auto* record = reinterpret_cast<const ImporterSourceVideoRecord*>(p2);
    // Noted before the refusal below, so refused requests are listed as well.
    asked.push_back(*record);
    formats.push_back(record->inFrameFormats[0]);
    if (record->inFrameTime == refused) return 7;
    YW::VideoFrameRef frame;
    if (PQ::CreateVideoFrame(frame, PQ::SDKToJQPixelFormat(record->inFrameFormats[0].pixelFormat),
                             record->inFrameFormats[0].width, record->inFrameFormats[0].height, {1, 1}, false,
                             false) != 0)
      return 7;
    auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
    // The time arrives here in ticks, not in time base units. The fill covers the alpha samples
    // too, so frame 99 leaves the plug-in with alpha 99.
    std::memset(buffer->GetPixels(), static_cast<int>(record->inFrameTime / kPALFrame),
                static_cast<std::size_t>(buffer->GetBufferSize()));
    *record->outFrame = reinterpret_cast<CvCPixOpaque**>(PQ::NewCPixFromVideoFrame(frame));
    return 0;
  }
};

TEST(VideoImporterStream, APluginsOwnFramesReachTheCallerAndTheCache) {
  FileInformation info = ingesthub_test::MovieInfo(100);
  // Turns on the road through selector 47, where the plug-in hands over frames of its own.
  info.Set32(kFileInfo_DirectVideo, 1);
  info.Set8(kFileInfo_FieldType, 1);  // upper field first
  QV::VideoStreamSetup setup;
  setup.contentState = yulcore::utility::Guid::CreateUnique();
  // DirectPlugin makes its frames with a 1:1 aspect, so finding 59:54 on the cached frame shows
  // that the stream put its own there.
  setup.pixelAspectRatio = {59, 54};
  Stream s(info, setup);
  DirectPlugin plugin;
  plugin.refused = 9 * kPALFrame;
  s.module->handler = [&](std::int32_t selector, std::intptr_t, std::intptr_t p2) {
    EXPECT_GE(s.instance->openPeriods.load(), 1);
    return selector == kGetSourceVideo ? plugin.Answer(p2) : 0;
  };
  // Drops the list queries made while the stream was set up, so the later comparison sees the
  // fetch alone.
  s.module->calls.clear();
  const std::uint8_t settingsBytes[] = {4, 2};
  const YW::BinaryData settings(settingsBytes, 2);

  // Past the end: the last frame, asked in ticks at the stream's size.
  YW::VideoFrameRef frame = MakeFrame(720, 576);
  ASSERT_EQ(s.stream->GetFrame(150 * kPALFrame, settings, 0, 0, frame, yulmediatypes::kRenderQuality_Full, 0,
                               false, false, false, false, 1.0),
            0);
  EXPECT_EQ(s.module->calls, std::vector<std::int32_t>{kGetSourceVideo});
  ASSERT_EQ(plugin.asked.size(), 1u);
  EXPECT_EQ(plugin.asked[0].inFrameTime, 99 * kPALFrame);
  EXPECT_EQ(plugin.asked[0].privatedata, s.instance->privateData);
  EXPECT_EQ(plugin.asked[0].inNumFrameFormats, 1);
  EXPECT_EQ(plugin.asked[0].binaryDataSize, 2);
  EXPECT_EQ(plugin.formats[0].width, 720);
  EXPECT_EQ(plugin.formats[0].height, 576);
  EXPECT_EQ(plugin.formats[0].pixelFormat, PQ::JQToSDKPixelFormat(YW::kPixelFormat_BGRA_4444_8u));
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  EXPECT_EQ(buffer->GetPixels()[0], 99);
  // The last pixel's alpha is the final byte of the buffer, so two before the end is its third
  // colour sample.
  EXPECT_EQ(buffer->GetPixels()[720 * 576 * 4 - 2], 99);
  // The clip has no alpha: the plug-in's alpha samples are made opaque.
  EXPECT_EQ(buffer->GetPixels()[720 * 576 * 4 - 1], 255);
  EXPECT_EQ(frame->GetAlphaChannel(), yulmediatypes::kAlphaChannel_None);
  EXPECT_EQ(frame->GetFieldType(), yulmediatypes::kFieldType_UpperFirst);

  // The plug-in's frame stands in the cache with the stream's aspect and
  // field order: asked again, it comes from there.
  JQ::FrameFormat format;
  format.pixelFormat = YW::kPixelFormat_BGRA_4444_8u;
  s.stream->NegotiateFrameFormat(format);
  YW::VideoFrameRef cached;
  // Found without a call to AddFrameToCache: the fetch above stored the plug-in's frame itself,
  // under the clamped number 99 and these settings.
  ASSERT_EQ(s.stream->GetFrameFromCache(cached, 99, format, settings), 0x20070000);
  EXPECT_EQ(cached->GetPixelAspectRatio(), (yulmediatypes::PixelAspectRatio{59, 54}));
  EXPECT_EQ(cached->GetFieldType(), yulmediatypes::kFieldType_UpperFirst);
  s.module->calls.clear();
  YW::VideoFrameRef again = MakeFrame(720, 576);
  ASSERT_EQ(s.stream->GetFrame(99 * kPALFrame, settings, 0, 0, again, yulmediatypes::kRenderQuality_Full, 0,
                               false, false, false, false, 1.0),
            0);
  EXPECT_TRUE(s.module->calls.empty());

  // GetCachedFrame takes the same road for a frame not yet cached.
  YW::VideoFrameRef out;
  ASSERT_EQ(s.stream->GetCachedFrame(3 * kPALFrame, format, settings, out), 0x20070000);
  ASSERT_TRUE(out);
  EXPECT_EQ(
      YW::QueryFrameInterface<YW::IVideoFrameBuffer>(out.Get(), YW::kIID_IVideoFrameBuffer)->GetPixels()[0],
      3);

  // A frame the plug-in refuses is asked for through selector 5 as well.
  s.module->calls.clear();
  EXPECT_EQ(s.stream->GetFrame(9 * kPALFrame, settings, 0, 0, again, yulmediatypes::kRenderQuality_Full, 0,
                               false, false, false, false, 1.0),
            0);
  // The order matters: the plug-in's own frame is tried first, and drawing into the caller's
  // buffer is the fallback. The handler answers 0 to selector 5, so the fetch as a whole succeeds.
  EXPECT_EQ(s.module->calls, (std::vector<std::int32_t>{kGetSourceVideo, kGetFrame}));
}

// Paints a plug-in's BGRA frame: colour samples of `value`, alpha 0 on the
// left half and 200 on the right.
void PaintAlphaHalves(std::uint8_t* pixels, std::int32_t rowBytes, std::int32_t width, std::int32_t height,
                      std::uint8_t value) {
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      // The row offset uses the buffer's stride, and the pixel offset counts 4 bytes a pixel.
      std::uint8_t* pixel = pixels + static_cast<std::ptrdiff_t>(y) * rowBytes + x * 4;
      pixel[0] = pixel[1] = pixel[2] = value;
      pixel[3] = x < width / 2 ? 0 : 200;
    }
}

// Every road a frame takes from the plug-in to the caller reads its alpha
// as the clip says, once: drawn into the caller's frame, copied from the
// plug-in's own frame, the plug-in's own frame, and a frame read ahead into
// the cache. A clip without alpha gets opaque frames, an inverted one its
// alpha inverted, and a still with straight alpha the bounds of its alpha.
TEST(VideoImporterStream, EveryRoadReadsTheFramesAlphaAsTheClipSays) {
  constexpr std::int32_t kWidth = 64, kHeight = 48;
  const YW::Rect whole{0, 0, kWidth, kHeight};
  struct Case {
    const char* name;
    std::uint8_t type;
    bool inverted, still;
    std::uint32_t kind;
    // The alpha expected in the first and last pixel of the top row, painted as 0 and 200.
    // Inverted, they become 255 - 0 = 255 and 255 - 200 = 55.
    std::uint8_t left, right;
    // Left, top, right, bottom. For the straight still only the right half has alpha above 0,
    // which gives {32, 0, 64, 48}. The other cases report the whole frame.
    YW::Rect bounds;
  } cases[] = {
      {"straight", 1, false, false, yulmediatypes::kAlphaChannel_Straight, 0, 200, whole},
      {"premultiplied", 2, false, false, yulmediatypes::kAlphaChannel_Premultiplied, 0, 200, whole},
      {"none", 5, false, false, yulmediatypes::kAlphaChannel_None, 255, 255, whole},
      {"the third kind", 6, false, false, 3, 0, 200, whole},
      {"straight, inverted", 1, true, false, yulmediatypes::kAlphaChannel_Straight, 255, 55, whole},
      {"a still with straight alpha",
       1,
       false,
       true,
       yulmediatypes::kAlphaChannel_Straight,
       0,
       200,
       {kWidth / 2, 0, kWidth, kHeight}},
  };
  // kDrawn fetches with selector 5 and kCopied through GetFrame with direct video on. kOwn and
  // kReadAhead both use GetCachedFrame, the latter after putting the frame into the cache. The
  // trace prints the road as its number, 0 to 3.
  enum Road { kDrawn, kCopied, kOwn, kReadAhead };
  for (const Case& c : cases) {
    for (const Road road : {kDrawn, kCopied, kOwn, kReadAhead}) {
      SCOPED_TRACE(std::string(c.name) + ", road " + std::to_string(road));
      FileInformation info = c.still ? Still() : ingesthub_test::MovieInfo(100);
      info.Set32(kFileInfo_Width, kWidth);
      info.Set32(kFileInfo_Height, kHeight);
      info.Set8(kFileInfo_AlphaType, c.type);
      info.Set8(kFileInfo_AlphaInverted, c.inverted ? 1 : 0);
      if (road != kDrawn) info.Set32(kFileInfo_DirectVideo, 1);
      QV::VideoStreamSetup setup;
      // A new state for each round. Otherwise frame 0 of an earlier case, with its alpha already
      // settled, could be found in the shared cache.
      setup.contentState = yulcore::utility::Guid::CreateUnique();
      Stream s(info, setup);
      const auto pluginFrame = [&](std::uint8_t value) {
        YW::VideoFrameRef frame;
        EXPECT_EQ(
            PQ::CreateVideoFrame(frame, YW::kPixelFormat_BGRA_4444_8u, kWidth, kHeight, {1, 1}, false, false),
            0);
        auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
        PaintAlphaHalves(buffer->GetPixels(), kWidth * 4, kWidth, kHeight, value);
        return frame;
      };
      s.module->handler = [&](std::int32_t selector, std::intptr_t, std::intptr_t p2) -> std::int32_t {
        if (selector == kGetFrame) {
          auto* record = reinterpret_cast<ImporterGetFrameRecord*>(p2);
          PaintAlphaHalves(record->pixels, record->rowBytes, record->width, record->height, 9);
          return 0;
        }
        if (selector != kGetSourceVideo) return 0;
        const auto* record = reinterpret_cast<const ImporterSourceVideoRecord*>(p2);
        *record->outFrame = reinterpret_cast<CvCPixOpaque**>(PQ::NewCPixFromVideoFrame(pluginFrame(9)));
        return 0;
      };
      JQ::FrameFormat format;
      format.pixelFormat = YW::kPixelFormat_BGRA_4444_8u;
      format.rect = {0, 0, kWidth, kHeight};
      s.stream->NegotiateFrameFormat(format);
      YW::VideoFrameRef frame;
      if (road == kDrawn || road == kCopied) {
        frame = MakeFrame(kWidth, kHeight);
        ASSERT_EQ(s.stream->GetFrame(0, {}, 0, 0, frame, yulmediatypes::kRenderQuality_Full, 0, false, false,
                                     false, false, 1.0),
                  0);
      } else {
        if (road == kReadAhead) {
          // The frame goes in as the plug-in painted it, with raw alpha.
          ASSERT_EQ(s.stream->AddFrameToCache(pluginFrame(9), 0, {}), 0x20070000);
        }
        // The refusals seen above, such as 0xA0070077, are negative as a std::int32_t, so any
        // value from 0 up is accepted as success here.
        ASSERT_GE(s.stream->GetCachedFrame(0, format, {}, frame), 0);
        ASSERT_TRUE(frame);
      }
      EXPECT_EQ(frame->GetAlphaChannel(), c.kind);
      auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
      EXPECT_EQ(buffer->GetPixels()[3], c.left);
      // Catches alpha handled twice as well as not at all: in the inverted case 200 becomes 55,
      // and a second inversion would bring back 200.
      EXPECT_EQ(buffer->GetPixels()[(kWidth - 1) * 4 + 3], c.right);
      // The colour stays 9 in each case, so only the alpha samples may be changed on the way.
      EXPECT_EQ(buffer->GetPixels()[(kWidth - 1) * 4], 9);
      const YW::Rect stored = frame->GetAlphaBounds();
      // A frame may carry the marker kAlphaBounds_None in place of a rectangle, which is read here
      // as the whole frame.
      EXPECT_EQ(stored == YW::kAlphaBounds_None ? whole : stored, c.bounds);
    }
  }
}

TEST(VideoImporterStream, APluginIsAskedForItsFramesInItsOwnCode) {
  // 'dvp2' and the host's 'dvsp' both name PAL DV: the plug-in listed the
  // first and is asked in it.
  constexpr std::uint32_t kDvp2 = 0x32707664u;  // "dvp2"
  FileInformation info = ingesthub_test::MovieInfo(100);
  info.Set32(kFileInfo_DirectVideo, 1);
  QV::VideoStreamSetup setup;
  setup.contentState = yulcore::utility::Guid::CreateUnique();
  // The fixture's handler lists the code while the stream initialises. It can be replaced right
  // after, since the stream has the list by then.
  Stream s(info, setup, {kDvp2}, {{720, 576}});
  DirectPlugin plugin;
  s.module->handler = [&](std::int32_t selector, std::intptr_t, std::intptr_t p2) {
    return selector == kGetSourceVideo ? plugin.Answer(p2) : 0;
  };
  // The plug-in's code is translated to the stream's own format, and that alone would lose which
  // of the two codes was listed.
  ASSERT_EQ(s.stream->GetPixelFormats(), std::vector<yulmediatypes::PixelFormat>{YW::kPixelFormat_DV_625});
  YW::VideoFrameRef frame;
  ASSERT_EQ(PQ::CreateVideoFrame(frame, YW::kPixelFormat_DV_625, 720, 576, {59, 54}, false, false), 0);
  ASSERT_EQ(s.stream->GetFrame(4 * kPALFrame, {}, 0, 0, frame, yulmediatypes::kRenderQuality_Full, 0, false,
                               false, false, false, 1.0),
            0);
  ASSERT_EQ(plugin.formats.size(), 1u);
  // The request must carry the listed code, not the one that translating the format back would
  // give.
  EXPECT_EQ(plugin.formats[0].pixelFormat, kDvp2);
  auto buffer = YW::QueryFrameInterface<YW::IVideoFrameBuffer>(frame.Get(), YW::kIID_IVideoFrameBuffer);
  // A PAL DV frame is 144000 bytes, so this is its last byte and shows that the whole frame was
  // copied.
  EXPECT_EQ(buffer->GetPixels()[143999], 4);
}

}  // namespace
