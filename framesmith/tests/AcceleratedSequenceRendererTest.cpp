// Sequence renderers of the scripted renderer module: set-up, offered
// frames, completions and cancels as the module reports them; and the
// accelerated render invocation suite over them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Hookwell/Conversions.h"
#include "Hookwell/PluginGuard.h"
#include "Hookwell/testing/RecordingFilter.h"
#include "Pictline/CPix.h"
#include "Pictline/PixelFormatMaps.h"
#include "base/FaultGuard.h"
#include "framesmith/Inc/AcceleratedRenderInvocationSuite.h"
#include "framesmith/Inc/AcceleratedSequenceRenderer.h"
#include "framesmith/Inc/Framesmith.h"
#include "framesmith/Inc/VideoSegmentSuite.h"
#include "framesmith/tests/ScriptedModule.h"
#include "framesmith/tests/SuiteTimeline.h"
#include "framesmith/tests/TestFrames.h"
#include "yulcore/Utf16.h"

namespace {

using framesmith_test::AsRenderer;
using framesmith_test::Factory;
using framesmith_test::Info;
using framesmith_test::kModuleID;
using framesmith_test::Offer;
using framesmith_test::ScriptedModule;
using namespace yulmediatypes;

// What a refused render or cancel answers, and also the error a client hears when the plug-in
// completes a request with -1.
constexpr std::int32_t kRefused = static_cast<std::int32_t>(0xA00F0001u);
// A code that yields no usable format: a segment offering only this one is dropped during set-up.
constexpr std::uint32_t kBadf = 0x66646162u;
// The plug-in speaks in the kit's codes while the renderer's interface uses PixelFormat, so the
// tests need both forms of each format.
const std::uint32_t kBgra = PQ::JQToSDKPixelFormat(kPixelFormat_BGRA_4444_8u);
const std::uint32_t kVuya = PQ::JQToSDKPixelFormat(kPixelFormat_VUYA_4444_8u);
constexpr TickTime kFrame = 8475667200;  // one NTSC frame in ticks

// What a client heard.
struct Heard {
  std::string kind;
  std::int32_t tag, id;
  TickTime time;
  bool frame;
  std::int32_t value;  // milliseconds or error
  // Lets a test compare a whole list of events, order included, in one expectation.
  friend bool operator==(const Heard&, const Heard&) = default;
};

// Turns each of the three callbacks into one Heard entry. The mutex covers both writing and
// reading, so a callback on another thread cannot disturb a test that is reading.
class RecordingClient : public QV::IRenderFrameClient {
 public:
  void RenderCompleted(std::int32_t tag, std::int32_t id, TickTime time, YW::VideoFrameRef frame,
                       std::int32_t ms) override {
    // Keeps only whether a frame came, not the frame itself, so the record does not prolong the
    // picture's life.
    Add({"completed", tag, id, time, static_cast<bool>(frame), ms});
  }
  void RenderCancelled(std::int32_t tag, std::int32_t id, TickTime time) override {
    Add({"cancelled", tag, id, time, false, 0});
  }
  void RenderFailed(std::int32_t tag, std::int32_t id, TickTime time, std::int32_t error) override {
    Add({"failed", tag, id, time, false, error});
  }
  // Hands out a copy made under the lock; a test can go through it while further events arrive.
  std::vector<Heard> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void Add(Heard h) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(h));
  }
  std::mutex mutex_;
  std::vector<Heard> events_;
};

// A scripted module loaded into the module list, and a sequence for it.
class SequenceRenderers : public ::testing::Test {
 protected:
  void SetUp() override {
    plugin_ = std::make_unique<ScriptedModule>("module");
    // The record must be in place before Offer, which already calls the plug-in's start-up.
    plugin_->Startup(Info(kModuleID, 1, u"scripted"));
    std::int32_t score = 0;
    auto offered = Offer(plugin_->Path(), &score);
    ASSERT_TRUE(offered);
    // Creating a sequence renderer looks the module up by its id, so it has to be in the module
    // list first.
    ASSERT_EQ(Factory().ModuleReady(offered), 0);
    module_ = AsRenderer(offered);
    ASSERT_TRUE(module_->IsLoaded());
  }
  void TearDown() override {
    // The fixture's reference goes first, then the list's, while plugin_ is still there to receive
    // the shut-down.
    module_.Reset();
    QV::accelerated_renderer_testing::ClearModules();
  }
  template <class F>
  F Fn(const char* name) {
    // Finds a function of the script by its name. F must be that function's true type, since
    // nothing checks it against the name.
    return plugin_->Fn<F>(name);
  }
  // Describes one segment per index: its end, whether it can be rendered, and the answer that
  // steers the walk (2 for more to come, 0 for the last). The count is taken from ends, so the
  // other two lists must be at least as long.
  void Segments(const std::vector<std::int64_t>& ends, const std::vector<std::int32_t>& renderable,
                const std::vector<std::int32_t>& answers) {
    Fn<void (*)(const std::int64_t*, const std::int32_t*, const std::int32_t*, std::int32_t)>(
        "HarnessSetSegments")(ends.data(), renderable.data(), answers.data(),
                              static_cast<std::int32_t>(ends.size()));
  }
  void Formats(const std::vector<std::uint32_t>& list) {
    Fn<void (*)(const std::uint32_t*, std::int32_t)>("HarnessSetFormats")(
        list.data(), static_cast<std::int32_t>(list.size()));
  }
  KWB::InterfaceRef<JQ::ISequence> Sequence() {
    return KWB::InterfaceRef<JQ::ISequence>(static_cast<JQ::ISequence*>(timeline_.sequence.Get()));
  }
  // The flag travels to the plug-in as sequenceFlag, where the default shows up as 1.
  KWB::InterfaceRef<QV::IAcceleratedSequenceRenderer> Create(bool flag = true) {
    return QV::CreateAcceleratedSequenceRenderer(yulcore::utility::Guid(*com::GUID::FromString(kModuleID)),
                                                 Sequence(), flag);
  }
  // Two renderable segments, [0, 10 frames) and [10, 20 frames), in BGRA
  // and VUYA.
  KWB::InterfaceRef<QV::IAcceleratedSequenceRenderer> Standard() {
    Segments({10 * kFrame, 20 * kFrame}, {1, 1}, {2, 0});
    Formats({kBgra, kVuya});
    return Create();
  }
  std::int32_t Kept() { return Fn<std::int32_t (*)()>("HarnessKeptCount")(); }
  RendererFrameRequest KeptRequest(std::int32_t index) {
    // Cleared first, so that an index the script does not fill reads as zeros.
    RendererFrameRequest r{};
    Fn<void (*)(std::int32_t, RendererFrameRequest*)>("HarnessKept")(index, &r);
    return r;
  }
  // Plays the plug-in's part of finishing a request. The index counts the requests the script
  // kept, from 0, and is not the request id.
  std::int32_t Complete(std::int32_t index, CPix** frame, std::int32_t result) {
    return Fn<std::int32_t (*)(std::int32_t, CPix**, std::int32_t)>("HarnessComplete")(index, frame, result);
  }

  // A member, so that the child process can use the module and sequence which the fixture's set-up
  // made there.
  void RenderThroughAFault();

  // Declared before module_ and so destroyed after it: the script outlasts the reference to the
  // module built on it.
  std::unique_ptr<ScriptedModule> plugin_;
  KWB::InterfaceRef<QV::IAcceleratedRendererModule> module_;
  framesmith_test::SuiteTimeline timeline_;
};

// Each case scripts a walk and gives the segments that must survive it. A segment starts where the
// one before ended, even if that one was skipped: ends 10 and 20 with the first not renderable
// leave just [10, 20). An end equal to its start stops the walk, so the 30 in that case is never
// reached. A set-up that succeeded but left no segment is undone with one release; a refused
// set-up is not.
TEST_F(SequenceRenderers, SetUpWalksTheSegmentsThePluginRenders) {
  struct Case {
    const char* name;
    std::int32_t setupAnswer;
    std::vector<std::int64_t> ends;
    std::vector<std::int32_t> renderable, answers;
    std::vector<std::uint32_t> formats;
    std::vector<std::pair<std::int64_t, std::int64_t>> segments;
    std::int32_t releases;  // selector 3 during set-up
  } const cases[] = {
      {"selector 2 refuses", 1, {10}, {1}, {0}, {kBgra}, {}, 0},
      {"2, 2, then 0: three segments",
       0,
       {10, 20, 30, 40},
       {1, 1, 1, 1},
       {2, 2, 0, 0},
       {kBgra},
       {{0, 10}, {10, 20}, {20, 30}},
       0},
      {"0 at once: one segment", 0, {10, 20}, {1, 1}, {0, 2}, {kBgra}, {{0, 10}}, 0},
      {"an end at its start ends the walk", 0, {10, 10, 30}, {1, 1, 1}, {2, 2, 0}, {kBgra}, {{0, 10}}, 0},
      {"a segment not renderable is skipped", 0, {10, 20}, {0, 1}, {2, 0}, {kBgra}, {{10, 20}}, 0},
      {"a segment without formats is not kept", 0, {10}, {1}, {0}, {kBadf}, {}, 1},
      {"a failing walk keeps nothing", 0, {10}, {1}, {-1}, {kBgra}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the script and its counters. The renderer of the case before was released at the end
    // of its pass, and that call must not be counted here.
    Fn<void (*)()>("HarnessReset")();
    plugin_->Answer(RendererSequenceSetup, c.setupAnswer);
    // The plug-in's own word for the sequence, expected again as privateData in the render call
    // below.
    Fn<void (*)(std::int32_t)>("HarnessSetSequenceWord")(77);
    Segments(c.ends, c.renderable, c.answers);
    Formats(c.formats);
    auto renderer = Create();
    EXPECT_EQ(plugin_->Calls(RendererSequenceRelease), c.releases);
    // No segments means no renderer at all, rather than one that refuses every frame.
    ASSERT_EQ(static_cast<bool>(renderer), !c.segments.empty());
    if (!renderer) continue;
    std::vector<std::pair<std::int64_t, std::int64_t>> got;
    for (const auto& [start, segment] : renderer->GetSegments()) {
      // The map's key repeats the segment's start, which lets a segment be found by time.
      EXPECT_EQ(start, segment.start);
      got.emplace_back(segment.start, segment.end);
      EXPECT_EQ(segment.pixelFormats, std::vector<PixelFormat>{kPixelFormat_BGRA_4444_8u});
    }
    EXPECT_EQ(got, c.segments);
    // The sequence as the plug-in saw it, with its word kept for later calls.
    ASSERT_EQ(renderer->RenderFrameAsync(c.segments.front().first, {1920, 1080}, {4, 3},
                                         {kPixelFormat_BGRA_4444_8u}, kRenderQuality_High, false, nullptr, 0,
                                         nullptr),
              0);
    // Size and pixel aspect must match what the render call passed, while frame rate and field
    // type belong to the sequence.
    RendererSequenceInfo seen{};
    Fn<void (*)(RendererSequenceInfo*)>("HarnessLastSequence")(&seen);
    EXPECT_NE(seen.timelineID, 0);
    EXPECT_EQ(seen.sequenceFlag, 1);
    EXPECT_EQ(seen.ticksPerFrame, kFrameRate_VideoNTSC.GetTicksPerFrame());
    EXPECT_EQ(seen.width, 1920);
    EXPECT_EQ(seen.height, 1080);
    EXPECT_EQ(seen.pixelAspectNumerator, 4u);
    EXPECT_EQ(seen.pixelAspectDenominator, 3u);
    EXPECT_EQ(seen.fieldType, QV::JQToSDKFieldType(kFieldType_UpperFirst));
    EXPECT_EQ(seen.privateData, 77);
    ASSERT_EQ(Kept(), 1);
    // An open request keeps its renderer alive, so it is finished here before the next case resets
    // the script.
    EXPECT_EQ(Complete(0, nullptr, 0), 0);
  }
}

TEST_F(SequenceRenderers, APluginThatAsksForMoreForEverIsHeldToTheCaps) {
  // The script now always claims that another segment follows, so only the renderer's own limit
  // can end the walk.
  Fn<void (*)(std::int32_t)>("HarnessSetEndlessSegments")(1);
  EXPECT_FALSE(Create());
  EXPECT_EQ(plugin_->Calls(RendererNextSegment),
            static_cast<std::int32_t>(QV::accelerated_sequence_testing::kMaxSegments));
  // Starts over with one ordinary segment, so that the second half tests the format limit alone.
  Fn<void (*)()>("HarnessReset")();
  Segments({10}, {1}, {0});
  Formats({kBgra});
  Fn<void (*)(std::int32_t)>("HarnessSetEndlessFormats")(1);
  auto renderer = Create();
  ASSERT_TRUE(renderer);
  EXPECT_EQ(plugin_->Calls(RendererSegmentFormat), QV::accelerated_sequence_testing::kMaxFormats);
  // Reaching the format limit does not cost the segment: it is kept with the formats read so far.
  EXPECT_EQ(renderer->GetSegments().at(0).pixelFormats.size(),
            static_cast<std::size_t>(QV::accelerated_sequence_testing::kMaxFormats));
}

// Segments include their start and exclude their end. With [0, 10 frames) and [10, 20 frames),
// frame 10 goes to the second segment, while frame 20 and time -1 fall in none.
TEST_F(SequenceRenderers, OfferedFramesAreTakenOnlyInsideASegmentInAFormatItHas) {
  auto renderer = Standard();
  ASSERT_TRUE(renderer);
  auto client = std::make_shared<RecordingClient>();
  struct Case {
    const char* name;
    TickTime time;
    std::vector<PixelFormat> wanted;
    bool taken;
    std::uint32_t format;
  } const cases[] = {
      {"inside the first", 3 * kFrame, {kPixelFormat_BGRA_4444_8u}, true, kBgra},
      {"a segment's end belongs to the next", 10 * kFrame, {kPixelFormat_VUYA_4444_8u}, true, kVuya},
      {"before the first", -1, {kPixelFormat_BGRA_4444_8u}, false, 0},
      {"past the last", 20 * kFrame, {kPixelFormat_BGRA_4444_8u}, false, 0},
  };
  std::int32_t kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value no request should get: a refusal must leave the caller's id untouched, so -5 is
    // expected again.
    std::int32_t id = -5;
    // A frame outside the segments must be refused without asking the plug-in, so the counter may
    // rise only for a frame that is taken.
    const std::int32_t calls = plugin_->Calls(RendererRenderFrame);
    EXPECT_EQ(renderer->RenderFrameAsync(c.time, {1280, 720}, {1, 1}, c.wanted, kRenderQuality_Full, true,
                                         client, 9, &id),
              c.taken ? 0 : kRefused);
    EXPECT_EQ(plugin_->Calls(RendererRenderFrame), calls + (c.taken ? 1 : 0));
    if (!c.taken) {
      EXPECT_EQ(id, -5);
      continue;
    }
    // The index moves on only for accepted frames, because the script keeps no request for the
    // others.
    const RendererFrameRequest r = KeptRequest(kept++);
    EXPECT_EQ(r.requestID, id);
    EXPECT_EQ(r.ticks, c.time);
    EXPECT_EQ(r.width, 1280);
    EXPECT_EQ(r.height, 720);
    EXPECT_EQ(r.pixelFormat, c.format);
    EXPECT_EQ(r.renderQuality, 3);  // quality 4 in the kit's numbers
    EXPECT_EQ(r.prefetchOnly, 1);
  }
  // Accepting a frame is not yet a report: nothing has been completed, so the client has heard
  // nothing.
  EXPECT_TRUE(client->Events().empty());
  // A plug-in that refuses the frame: refused, the client never told.
  plugin_->Answer(RendererRenderFrame, 4);
  EXPECT_EQ(renderer->RenderFrameAsync(kFrame, {1280, 720}, {1, 1}, {kPixelFormat_BGRA_4444_8u},
                                       kRenderQuality_Full, false, client, 9, nullptr),
            kRefused);
  EXPECT_TRUE(client->Events().empty());
  // Finishes the requests still open, as each of them holds a reference to the renderer.
  for (std::int32_t i = 0; i < kept; ++i) Complete(i, nullptr, 5);
}

// Five requests with tags 40 to 44 end in different ways. Tag 40 completes, 41 fails, 42 ends
// without a report, 43 is cancelled, and 44 stays open to test the renderer's lifetime.
TEST_F(SequenceRenderers, EachRequestIsReportedOnceHoweverThePluginAnswers) {
  auto renderer = Standard();
  ASSERT_TRUE(renderer);
  auto client = std::make_shared<RecordingClient>();
  std::vector<std::int32_t> ids(5);
  for (std::int32_t i = 0; i < 5; ++i)
    ASSERT_EQ(renderer->RenderFrameAsync(i * kFrame, {64, 32}, {1, 1}, {kPixelFormat_BGRA_4444_8u},
                                         kRenderQuality_High, false, client, 40 + i, &ids[i]),
              0);
  YW::VideoFrameRef picture = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, 64, 32);
  // Wraps the picture in the handle type a plug-in hands over; the test made the handle and
  // disposes of it once both completions are through.
  CPixHand pix = PQ::NewCPixFromVideoFrame(picture);
  Complete(0, pix, 0);
  Complete(0, pix, 0);  // twice: the second does nothing
  PQ::DisposeCPixFromVideoFrame(pix);
  Complete(1, nullptr, -1);
  Complete(2, nullptr, -2);  // nothing to report
  // Cancelled: told at once, selector 7 told; a second cancel and the late
  // completion do nothing.
  EXPECT_EQ(renderer->CancelRender(ids[3]), 0);
  EXPECT_EQ(Fn<std::int32_t (*)()>("HarnessLastCancelled")(), ids[3]);
  // The request was taken off the books by the first cancel, so the plug-in is not told again and
  // its counter stays at 1.
  EXPECT_EQ(renderer->CancelRender(ids[3]), kRefused);
  EXPECT_EQ(plugin_->Calls(RendererCancelRender), 1);
  Complete(3, nullptr, 0);
  EXPECT_EQ(renderer->CancelRender(ids[0]), kRefused);  // completed already
  // An id never accepted, and a context that names no renderer.
  auto completeAs =
      Fn<std::int32_t (*)(std::int32_t, void*, std::int32_t, std::int32_t)>("HarnessCompleteAs");
  // A real context with an unknown id, and then a real id with the address of a local integer as
  // context. Neither may produce an event or finish request 4.
  completeAs(4, KeptRequest(4).context, 123456789, 0);
  int notARenderer = 0;
  completeAs(4, &notARenderer, ids[4], 0);
  // Events in the order they were raised. Tag 42 is missing because -2 reports nothing, and tag 44
  // because its request is still open.
  const std::vector<Heard> expected = {
      {"completed", 40, ids[0], 0, true, 1},
      {"failed", 41, ids[1], kFrame, false, kRefused},
      {"cancelled", 43, ids[3], 3 * kFrame, false, 0},
  };
  EXPECT_EQ(client->Events(), expected);
  // The renderer outlives a request it handed on: released by its caller,
  // it is still there for the completion, which reports and lets it go.
  void* context = KeptRequest(4).context;
  renderer.Reset();
  Complete(4, nullptr, -1);
  EXPECT_EQ(client->Events().back().kind, "failed");
  // After that a stale context finds no renderer (no crash under ASan).
  completeAs(4, context, ids[4], 0);
  // The three events from before and the failure of tag 44; the stale completion added nothing.
  EXPECT_EQ(client->Events().size(), 4u);
  // The plug-in's sequence is released once, when the last request lets the renderer go, not when
  // the caller did.
  EXPECT_EQ(plugin_->Calls(RendererSequenceRelease), 1);
}

// Run in a child process started afresh, which loaded the module in the
// fixture's set-up: a fault in the render call, then the next render and
// its completion. What the child saw goes to its error output on one line
// for the parent to judge, and the child ends with 0 only if it lived.
void SequenceRenderers::RenderThroughAFault() {
  const bool guarded = base::FaultGuard::TakeOverFromSanitizer();
  hookwell_testing::FilterSeen seen;
  // Records the fault's code, kind and title as the guard reports them, for the line printed
  // below.
  QV::SetPluginExceptionFilterHook(hookwell_testing::RecordingFilter, &seen);
  auto renderer = Standard();
  auto client = std::make_shared<RecordingClient>();
  plugin_->Fault(RendererRenderFrame);
  // Must still be -7 in the output: a call that faulted gives out no id.
  std::int32_t faultedID = -7;
  // Without a renderer the result is 1, which the parent's pattern does not accept; the child then
  // fails by its output instead of by a null call.
  const std::int32_t faulted =
      renderer ? renderer->RenderFrameAsync(kFrame, {64, 32}, {1, 1}, {kPixelFormat_BGRA_4444_8u},
                                            kRenderQuality_High, false, client, 5, &faultedID)
               : 1;
  // Switches the fault off, so the next call reaches the same plug-in in working order.
  plugin_->Fault(-1);
  std::int32_t id = 0;
  const std::int32_t next =
      renderer ? renderer->RenderFrameAsync(kFrame, {64, 32}, {1, 1}, {kPixelFormat_BGRA_4444_8u},
                                            kRenderQuality_High, false, client, 6, &id)
               : 1;
  YW::VideoFrameRef picture = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, 64, 32);
  CPixHand pix = PQ::NewCPixFromVideoFrame(picture);
  // The kept request is the second call's: the faulted one kept nothing.
  const std::int32_t kept = Kept();
  Complete(0, pix, 0);
  PQ::DisposeCPixFromVideoFrame(pix);
  const std::vector<Heard> heard = client->Events();
  std::string heardText;
  // Joins the events into one text. Only tag 6 should appear, since the refused request with tag 5
  // is never reported.
  for (const Heard& h : heard)
    heardText += h.kind + " " + std::to_string(h.tag) + (h.frame ? " with a frame" : "") + ";";
  std::fprintf(stderr,
               "guarded %d, fault 0x%08X from %s in %s, refused 0x%08X (id %d), then %d with %s, %d kept, %d "
               "render calls, heard %s\n",
               guarded ? 1 : 0, seen.code, yulcore::ToUTF8(seen.kind).c_str(),
               yulcore::ToUTF8(seen.title).c_str(), static_cast<std::uint32_t>(faulted), faultedID, next,
               id != 0 ? "an id" : "no id", kept, plugin_->Calls(RendererRenderFrame), heardText.c_str());
  std::fflush(stderr);
  // The hook points at the local seen, so it is taken out before the function ends.
  QV::SetPluginExceptionFilterHook(nullptr, nullptr);
  // Skips the fixture's tear-down and all destructors; exit code 0 tells the parent that the child
  // got this far.
  std::_Exit(0);
}

TEST_F(SequenceRenderers, AFaultInTheRenderCallIsARefusalAndTheNextCallWorks) {
  if (!base::FaultGuard::Available()) GTEST_SKIP() << "faults are the sanitizer's in this build";
  // A child started afresh loads the module itself; a fault the guard
  // missed would end only the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The text is a regular expression, hence the escaped brackets. Two render calls with one kept
  // show that the faulted call did reach the plug-in but left no request behind.
  EXPECT_EXIT(
      RenderThroughAFault(), ::testing::ExitedWithCode(0),
      "guarded 1, fault 0xC0000005 from AcceleratedRenderer in scripted, refused 0xA00F0001 \\(id -7\\), "
      "then 0 with an id, 1 kept, 2 render calls, heard completed 6 with a frame;");
}

// The invocation suite: its codes, handles and the statuses plug-ins hear.
struct SuiteHeard {
  // Entries with the same index, here and in frames, belong to the same callback.
  std::vector<std::int32_t> ids, statuses;
  std::vector<bool> frames;
};

std::int32_t SuiteCallback(void* context, std::int32_t id, CPix** frame, std::int32_t status) {
  // The suite passes back the context pointer from the request, so the record must live until the
  // last report.
  auto* heard = static_cast<SuiteHeard*>(context);
  heard->ids.push_back(id);
  heard->statuses.push_back(status);
  // Counts a frame only if the handle is there and a video frame can be got from it.
  heard->frames.push_back(frame != nullptr && PQ::GetVideoFrameFromCPix(frame));
  return 0;
}

TEST_F(SequenceRenderers, TheInvocationSuiteHandsOutRenderersAndReportsTheirFrames) {
  Segments({10 * kFrame}, {1}, {0});
  Formats({kBgra});
  const CvAcceleratedRenderInvocationSuite& suite = *QV::GetAcceleratedRenderInvocationSuite();
  // The suite's three refusals: this one for a null pointer or a zero handle or id, the next for
  // something that names nothing or a suite not running, the last for a render or cancel that was
  // turned down.
  const std::int32_t kBad = static_cast<std::int32_t>(0x80000001u);
  const std::int32_t kUnknown = static_cast<std::int32_t>(0x80000005u);
  const std::int32_t kGeneral = static_cast<std::int32_t>(0x80000000u);
  // Failed creations must not write to it, which is checked before the first success.
  std::int32_t handle = -1;
  // Before the suite starts nothing is made.
  EXPECT_EQ(suite.CreateAcceleratedRenderer(kModuleID, timeline_.id, 1, &handle), kUnknown);
  ASSERT_EQ(QV::framesmith::Initialize(), 1);
  EXPECT_EQ(suite.GetCurrentAcceleratedRendererID(nullptr), kBad);
  QV::SetCurrentAcceleratedSequenceRendererID(yulcore::utility::Guid(*com::GUID::FromString(kModuleID)));
  // Receives the id as text, which must match kModuleID character for character.
  cvPluginID current{};
  EXPECT_EQ(suite.GetCurrentAcceleratedRendererID(&current), 0);
  EXPECT_EQ(std::string(current.text), kModuleID);
  // Back to the null id, so that the setting does not leak into other tests; the creations below
  // name their module themselves.
  QV::SetCurrentAcceleratedSequenceRendererID({});
  EXPECT_EQ(suite.CreateAcceleratedRenderer(nullptr, timeline_.id, 1, &handle), kBad);
  EXPECT_EQ(suite.CreateAcceleratedRenderer(kModuleID, timeline_.id, 1, nullptr), kBad);
  // Well-formed text, but no listed module has this id.
  EXPECT_EQ(suite.CreateAcceleratedRenderer("6A1D2F40-0000-0000-0000-000000000000", timeline_.id, 1, &handle),
            kUnknown);
  // A valid id in braces with more text behind it must be refused as a whole, not cut down to the
  // part that fits.
  std::string longText = std::string("{") + kModuleID + "}" + "trailing";
  EXPECT_EQ(suite.CreateAcceleratedRenderer(longText.c_str(), timeline_.id, 1, &handle), kUnknown);
  EXPECT_EQ(handle, -1);
  // A timeline id that names nothing: an empty sequence, no renderer.
  EXPECT_EQ(suite.CreateAcceleratedRenderer(kModuleID, 987654, 1, &handle), kUnknown);
  // Braces around the id are accepted, as is the bare form used for the second renderer.
  const std::string braced = std::string("{") + kModuleID + "}";
  ASSERT_EQ(suite.CreateAcceleratedRenderer(braced.c_str(), timeline_.id, 1, &handle), 0);
  // Handles count up from 1, and the failed attempts above used none up.
  EXPECT_EQ(handle, 1);
  std::int32_t second = 0;
  ASSERT_EQ(suite.CreateAcceleratedRenderer(kModuleID, timeline_.id, 1, &second), 0);
  EXPECT_EQ(second, 2);

  SuiteHeard heard;
  RendererFrameRequest request{};
  request.ticks = 2 * kFrame;
  request.width = 64;
  request.height = 32;
  request.pixelAspectNumerator = request.pixelAspectDenominator = 1;
  request.pixelFormat = kBgra;
  request.renderQuality = 7;  // outside the kit's range: quality 1
  request.callback = &SuiteCallback;
  request.context = &heard;
  EXPECT_EQ(suite.RenderFrameAccelerated(0, &request), kBad);
  EXPECT_EQ(suite.RenderFrameAccelerated(handle, nullptr), kBad);
  EXPECT_EQ(suite.RenderFrameAccelerated(99, &request), kUnknown);
  ASSERT_EQ(suite.RenderFrameAccelerated(handle, &request), 0);
  // The suite writes the new id into the caller's request record, so it must be read before the
  // record is used again.
  const std::int32_t first = request.requestID;
  EXPECT_NE(first, 0);
  // Quality 1 is 0 in the kit's numbers, the same step of one that turns 4 into 3.
  EXPECT_EQ(KeptRequest(0).renderQuality, 0);
  YW::VideoFrameRef picture = framesmith_test::MakeFrame(kPixelFormat_BGRA_4444_8u, 64, 32);
  CPixHand pix = PQ::NewCPixFromVideoFrame(picture);
  Complete(0, pix, 0);
  PQ::DisposeCPixFromVideoFrame(pix);
  ASSERT_EQ(suite.RenderFrameAccelerated(handle, &request), 0);
  Complete(1, nullptr, -1);
  ASSERT_EQ(suite.RenderFrameAccelerated(handle, &request), 0);
  const std::int32_t third = request.requestID;
  EXPECT_EQ(suite.CancelRenderFrameAccelerated(handle, 0), kBad);
  // The callback hears a cancel as status -2; the second cancel finds nothing open, and the late
  // completion below reports nothing.
  EXPECT_EQ(suite.CancelRenderFrameAccelerated(handle, third), 0);
  EXPECT_EQ(suite.CancelRenderFrameAccelerated(handle, third), kGeneral);
  Complete(2, nullptr, 0);
  request.ticks = 50 * kFrame;  // past the segment: refused
  EXPECT_EQ(suite.RenderFrameAccelerated(handle, &request), kGeneral);
  // One status for each accepted request: completed, failed, cancelled. The refused one at frame
  // 50 never reached the callback.
  EXPECT_EQ(heard.statuses, (std::vector<std::int32_t>{0, -1, -2}));
  EXPECT_EQ(heard.frames, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(heard.ids.front(), first);

  EXPECT_EQ(suite.DisposeAcceleratedRenderer(0), kBad);
  EXPECT_EQ(suite.DisposeAcceleratedRenderer(second), 0);
  // A handle is good for one disposal; afterwards it names nothing.
  EXPECT_EQ(suite.DisposeAcceleratedRenderer(second), kUnknown);
  // The first renderer is deliberately not disposed of, so the calls after this show that its
  // handle ends with the suite.
  EXPECT_EQ(QV::framesmith::Shutdown(), 0);
  // After the end nothing answers.
  EXPECT_EQ(suite.RenderFrameAccelerated(handle, &request), kUnknown);
  EXPECT_EQ(suite.DisposeAcceleratedRenderer(handle), kUnknown);
}

}  // namespace
