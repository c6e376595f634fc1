/*
 * Tests the host side of a capture plug-in by standing a fake plug-in behind it and driving both
 * ends. Calls on the device reach FakeEntry as numeric codes with two pointer-sized arguments, and
 * the fake calls back through the table it received when it was opened. Frames travel from an
 * acquire through a deliver to the collecting sink, while state changes wait in the delayer until
 * a test runs it. The fixture owns pool, manager, listener and sink, so a device has to be opened
 * before any buffer call. The last test stands apart and checks the rounding of tick lengths to
 * standard rates.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "capture/ctrl/MediaTime.h"
#include "capture/device/Device.h"
#include "capture/device/DeviceHost.h"
#include "capture/device/testkit/DeviceTestSupport.h"
#include "capture/recorder/Recorder.h"
#include "capture/recorder/RecorderListener.h"

namespace trovan::device {
namespace {

using testing::CollectingSink;
using testing::RecordingListener;
using testing::TestManager;
using Event = RecordingListener::Event;

// A plug-in inside the test: answers come from `answer`, every code is logged.
struct FakePlugin {
  std::function<std::int32_t(std::int32_t, std::intptr_t, std::intptr_t)> answer;
  std::vector<std::int32_t> codes;
  // Empty until the open code copies the host's table in, so Acquire and Deliver need a successful
  // Open first.
  HostCallTable host{};
  PluginVideoFormat format{720, 576, 0, 0, 4.0f / 3.0f, 0, 0};
  std::uint32_t rateCode = kRate25;
};
// The entry point is a plain function with no context argument, so it finds the current test's
// fake through this pointer. The fixture sets it before any device can be opened and clears it
// last.
FakePlugin* fake = nullptr;

std::int32_t FakeEntry(std::int32_t code, std::intptr_t a1, std::intptr_t a2) {
  // Logged before `answer` runs, so refused codes show up in the list too.
  fake->codes.push_back(code);
  if (fake->answer) {
    std::int32_t result = fake->answer(code, a1, a2);
    // A test's `answer` needs to handle only the codes it cares about; 12345 falls through to the
    // usual replies below, and any other value, including -1, goes straight to the host.
    if (result != 12345) return result;
  }
  switch (code) {
    case kCodeOpenDevice:
      // Copied by value, so the callbacks stay usable after the call returns. When `answer`
      // refuses the opening this line is not reached and the table of the earlier device stays in
      // place.
      fake->host = *reinterpret_cast<HostCallTable*>(a1);
      return 0;
    case kCodeFrameRate:
      *reinterpret_cast<std::uint32_t*>(a2) = fake->rateCode;
      return 0;
    case kCodeVideoFormat:
      *reinterpret_cast<PluginVideoFormat*>(a2) = fake->format;
      return 0;
    case kCodeAudioFormat:
      *reinterpret_cast<PluginAudioAnswer*>(a2) = {48000, 2};
      return 0;
    default:
      return 0;
  }
}
constexpr std::int32_t kDefault = 12345;  // "answer as the fake usually does"

struct HostFixture : ::testing::Test {
  HostFixture() {
    fake = &plugin;
    pool = new qd::ctrl::BufferManager();
    pool->ReserveRegions(1, 1);
    manager = new TestManager();
    manager->SetDelayer(&delayer, pool);
    manager->MarkInitialised();
    for (std::uint32_t kind = 1; kind <= 5; ++kind) manager->EnableDeviceKind(kind);
    manager->AddListener(&listener, false);
  }
  // Teardown order matters: the device goes first, then the frames the sink collected and the
  // calls still queued, then the manager, and the pool they all draw on last. The null checks
  // serve tests that have already released the device or the manager themselves.
  ~HostFixture() override {
    if (device != nullptr) device->Release();
    sink.Clear();
    delayer.DiscardPending();
    if (manager != nullptr) {
      manager->RemoveListener(&listener);
      manager->Release();
    }
    pool->Release();
    fake = nullptr;
  }
  // Opens a device of `kind` through the manager.
  DeviceHost* Open(std::uint32_t kind) {
    // The kind becomes the last character of the record's identifier, so a test that opens several
    // kinds gets a distinct record for each.
    std::uint32_t id =
        manager->AddRecord(u"Fake", u"fake-" + std::u16string(1, u'0' + kind), kind, &FakeEntry);
    Device* opened = nullptr;
    EXPECT_EQ(manager->OpenDevice(id, &opened), 0);
    device = static_cast<DeviceHost*>(opened);
    if (device != nullptr) device->SetSink(&sink);
    return device;
  }
  std::int32_t Acquire(std::uint32_t video, std::uint32_t audio) {
    return plugin.host.acquireBuffers(plugin.host.device, video, audio);
  }
  std::int32_t Deliver() { return plugin.host.deliverBuffers(plugin.host.device); }
  // State changes are queued, not delivered at once, so the delayer runs before the listener is
  // read. Taking the events also empties the list, so each call returns just what came since the
  // last one.
  std::vector<Event> StateEvents() {
    delayer.RunPending();
    return listener.Take();
  }

  FakePlugin plugin;
  qd::ctrl::BufferManager* pool = nullptr;
  qd::ctrl::CallBackDelayer delayer;
  TestManager* manager = nullptr;
  RecordingListener listener;
  CollectingSink sink;
  DeviceHost* device = nullptr;
};

TEST_F(HostFixture, OpeningRegistersTheDeviceAndAFailedOpeningLeavesNothing) {
  DeviceHost* host = Open(kKindDV);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(plugin.host.device, static_cast<void*>(host));
  EXPECT_EQ(host->GetName(), u"Fake");
  EXPECT_EQ(host->GetState(), kStateClosed);
  EXPECT_EQ(manager->GetDevices().back().user, static_cast<DeviceUser*>(host));
  EXPECT_EQ(host->Manager(), pool);

  // The plug-in refuses the next device: the object goes again, the caller
  // gets null and the record keeps no user.
  plugin.answer = [](std::int32_t code, std::intptr_t, std::intptr_t) {
    return code == kCodeOpenDevice ? -1 : kDefault;
  };
  std::uint32_t id = manager->AddRecord(u"Other", u"other", kKindHDV, &FakeEntry);
  plugin.codes.clear();
  // Starts as a valid pointer, so the null check below proves that the failed opening overwrites
  // it.
  Device* other = device;
  EXPECT_EQ(manager->OpenDevice(id, &other), kErrNoSuchDevice);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(manager->GetDevices().back().user, nullptr);
  EXPECT_EQ(plugin.codes,
            (std::vector<std::int32_t>{kCodeOpenDevice, kCodeStopCapture}));  // and was destroyed
}

// The manager's last outside reference may go before a device it opened (a
// delayed call still holds the device): the device keeps its manager until
// it goes itself, and then still clears its record and leaves the pool.
TEST_F(HostFixture, ADeviceKeepsItsManagerUntilItGoes) {
  DeviceHost* host = Open(kKindDV);
  ASSERT_NE(host, nullptr);
  // The test releases this device itself; clearing both fixture pointers keeps the destructor from
  // releasing either object a second time.
  device = nullptr;
  manager->RemoveListener(&listener);
  manager->Release();
  manager = nullptr;
  DeviceManager* kept = host->GetManager();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->GetDevices().back().user, static_cast<DeviceUser*>(host));
  EXPECT_EQ(host->Manager(), pool);
  // The device holds the last reference to the manager, so this release ends both, which the null
  // current manager shows.
  host->Release();
  EXPECT_EQ(DeviceManager::Current(), nullptr);
}

TEST_F(HostFixture, BuffersAreOnlyHandedOutWhileCaptureRuns) {
  Open(kKindDV);
  EXPECT_EQ(Acquire(144000, 0), -1);
  EXPECT_EQ(device->GetBufferData(0), nullptr);
  EXPECT_EQ(device->Position(), 0);

  ASSERT_EQ(device->StartCapture(), 0);
  EXPECT_EQ(plugin.codes.back(), kCodeStartCapture);
  plugin.format.width = 0;  // no picture: nothing to capture
  // The format is asked again at each acquire, so a width changed after the start takes effect
  // here. The refusal is -100, distinct from the -1 given when capture is not running, and it does
  // not advance the position: the next good frame still starts at time 0.
  EXPECT_EQ(Acquire(144000, 100), -100);
  EXPECT_EQ(device->GetBufferData(0), nullptr);
  EXPECT_EQ(device->InUseCount(), 0u);

  plugin.format.width = 720;
  EXPECT_EQ(Acquire(144000, 0), 0);  // no audio asked: a frame without audio
  ASSERT_NE(device->GetBufferData(0), nullptr);
  EXPECT_EQ(device->GetBufferData(1), nullptr);
  // The position already stands at the end of the acquired frame, while the frame itself carries
  // its start, 0, as its time.
  EXPECT_EQ(device->Position(), 10160640000);  // one frame at 25 fps
  EXPECT_EQ(Deliver(), 0);
  ASSERT_EQ(sink.frames.size(), 1u);
  const auto* frame = sink.frames[0];
  EXPECT_EQ(frame->AttachedAudio(), nullptr);
  EXPECT_EQ(frame->time, 0);
  EXPECT_EQ(frame->duration, 10160640000);
  EXPECT_EQ(frame->videoFormat.width, 720u);
  EXPECT_EQ(frame->videoFormat.fourcc, qd::bitmap::FourCC("YUY2"));

  device->StopCapture();
  EXPECT_EQ(Acquire(144000, 0), -1);
}

TEST_F(HostFixture, DroppedBuffersGoBackToThePoolForEveryKind) {
  for (std::uint32_t kind : {kKindRaw, kKindDV, kKindHDV}) {
    Open(kind);
    ASSERT_EQ(device->StartCapture(), 0);
    // Far more frames than the pool holds: a kept buffer would block it.
    for (int i = 0; i < 400; ++i) {
      ASSERT_EQ(Acquire(829440, 7680), 0) << kind;
      EXPECT_EQ(plugin.host.dropBuffers(plugin.host.device), 0);
      ASSERT_EQ(device->InUseCount(), 0u) << kind;
      EXPECT_EQ(device->GetBufferData(0), nullptr);
    }
    EXPECT_EQ(device->InUseCount(), 0u) << kind;
    device->Release();
    // Released inside the loop, so the pointer is cleared to keep the fixture from releasing the
    // last device again.
    device = nullptr;
  }
}

// Counts the recorder's reports of frames its source could not take.
struct DropListener : qd::ctrl::RecorderListener {
  void OnFramesDropped(qd::ctrl::Recorder*, std::uint32_t frames) override { dropped += frames; }
  std::uint32_t dropped = 0;
};

// With the pool exhausted (a disk slower than the camera), a frame that gets
// no memory within a frame time is dropped: the plug-in hears that there was
// no buffer, the device counts the frame and the recorder reports it; the
// next frame that finds memory is captured as before.
TEST_F(HostFixture, AFrameWithoutMemoryIsDroppedAndReportedNotWaitedFor) {
  Open(kKindDV);
  auto* recorder = new qd::ctrl::Recorder(&delayer);
  DropListener dropped;
  recorder->AddListener(&dropped);
  recorder->AttachSource(device);
  recorder->ArmPreRoll();
  ASSERT_EQ(device->StartCapture(), 0);

  qd::ctrl::BufferManager::Client hog;
  pool->AttachClient(&hog, 0.0f);
  // The fixture reserved a single region, so one buffer of that size leaves the device nothing to
  // allocate from.
  auto* everything = hog.GetBuffer(qd::ctrl::BufferManager::kRegionSize);
  ASSERT_EQ(everything->Use(), 0);
  EXPECT_EQ(Acquire(144000, 0), -100);
  EXPECT_EQ(device->GetBufferData(0), nullptr);
  EXPECT_EQ(device->DroppedFrames(), 1u);
  delayer.RunPending();
  EXPECT_EQ(dropped.dropped, 1u);

  everything->Unuse();
  everything->Release();
  pool->DetachClient(&hog);
  EXPECT_EQ(Acquire(144000, 0), 0);
  EXPECT_EQ(Deliver(), 0);
  EXPECT_EQ(device->DroppedFrames(), 1u);

  // A stop closes the device's pool client; an allocation it ends is no
  // lost frame.
  device->StopCapture();
  EXPECT_EQ(device->DroppedFrames(), 1u);
  recorder->RemoveListener(&dropped);
  recorder->DetachSource();
  recorder->Release();
  // Empties the delayer while the test's local objects still exist.
  delayer.RunPending();
}

TEST_F(HostFixture, RawFramesGoToTheSinkOnlyWithTheirAudioDescribed) {
  Open(kKindRaw);
  ASSERT_EQ(device->StartCapture(), 0);
  ASSERT_EQ(Acquire(829440, 7680), 0);
  EXPECT_EQ(Deliver(), 0);
  ASSERT_EQ(sink.frames.size(), 1u);
  const auto* audio = sink.frames[0]->AttachedAudio();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->audioFormat.rate, 48000u);
  EXPECT_EQ(audio->audioFormat.channels, 2u);
  EXPECT_EQ(audio->audioFormat.bits, 16u);
  EXPECT_EQ(audio->audioFormat.sampleType, 3u);
  // 7680 bytes at 2 bytes per sample give 3840, counted over both channels; that is 1920 per
  // channel, one frame at 48000 Hz and 25 fps.
  EXPECT_EQ(audio->sampleCount, 3840u);  // bytes over bytes per sample
  EXPECT_EQ(audio->sampleData, audio->Data());
  sink.Clear();
  EXPECT_EQ(device->InUseCount(), 0u);  // nothing kept by the device
}

TEST_F(HostFixture, FormatQueriesMapTheAnswers) {
  Open(kKindHDV);
  plugin.format = {1440, 1080, 7, 9, 16.0f / 9.0f, 0x20, 1};
  qd::bitmap::bitmap_t format;
  ASSERT_EQ(device->GetVideoFormat(&format), 0);
  EXPECT_EQ(format.width, 1440u);
  EXPECT_EQ(format.height, 1080u);
  EXPECT_EQ(format.fourcc, qd::bitmap::FourCC("U709"));
  // Two bytes per pixel: 1440 * 2 = 2880.
  EXPECT_EQ(format.rowBytes[0], 2880);
  EXPECT_EQ(format.flags, 0x20);
  EXPECT_EQ(format.bytesPerPixel, 0);
  EXPECT_FLOAT_EQ(format.displayAspect, 16.0f / 9.0f);

  struct Rate {
    std::uint32_t code;
    std::int64_t ticks;
    std::int32_t result;
  };
  // Ticks run at 254016000000 per second, so code 3 at 30000/1001 fps gives 254016000000 * 1001 /
  // 30000 = 8475667200. Code 8 is refused, and its ticks come back as 0.
  const Rate rates[] = {{0, 10594584000, 0}, {2, 10160640000, 0}, {3, 8475667200, 0},
                        {6, 4237833600, 0},  {7, 4233600000, 0},  {8, 0, kErrFail}};
  for (const Rate& r : rates) {
    plugin.rateCode = r.code;
    // Preset to -1 so that the 0 expected for the refused code must have been written by the call.
    std::int64_t ticks = -1;
    EXPECT_EQ(device->GetTicksPerFrame(&ticks), r.result) << r.code;
    EXPECT_EQ(ticks, r.ticks) << r.code;
  }

  qd::audio::AudioFormat audio;
  // A marker that must survive: the query fills in the format fields and leaves the reserved ones
  // as the caller set them.
  audio.reserved[0] = 77;
  ASSERT_EQ(device->GetAudioFormat(0, &audio), 0);
  EXPECT_EQ(audio.rate, 48000u);
  EXPECT_EQ(audio.channels, 2u);
  EXPECT_EQ(audio.bytesPerSample, 2u);
  EXPECT_EQ(audio.reserved[0], 77u);
}

TEST_F(HostFixture, TimeStampStatesAreReportedOncePerChange) {
  Open(kKindDV);
  ASSERT_EQ(device->StartCapture(), 0);
  // Runs one whole frame. The stamp goes in between acquire and deliver, because it applies to the
  // buffer currently held.
  auto frame = [&](bool stamped, std::int64_t stamp) {
    EXPECT_EQ(Acquire(144000, 0), 0);
    if (stamped) {
      EXPECT_NE(plugin.host.setTimeStamp(plugin.host.device, stamp), nullptr);
    }
    EXPECT_EQ(Deliver(), 0);
  };
  const std::int64_t frameTicks = 10160640000;
  frame(true, 1000);
  frame(true, 1000 + frameTicks);
  EXPECT_TRUE(StateEvents().empty());
  frame(false, 0);  // the stamps stop: extrapolated from the last one
  frame(false, 0);
  std::uint32_t id = device->GetId();
  EXPECT_EQ(StateEvents(), (std::vector<Event>{{'S', id, kStateStampsExtrapolated}}));
  frame(true, 5000);
  // 6000 is far less than a frame after 5000, yet no further event follows: the state depends on
  // whether a stamp arrives, not on its spacing.
  frame(true, 6000);
  EXPECT_EQ(StateEvents(), (std::vector<Event>{{'S', id, kStateStampsFromDevice}}));

  ASSERT_EQ(sink.frames.size(), 6u);
  // The last real stamp was 1000 + frameTicks, and each unstamped frame adds one frame length to
  // it. The stream time checked below ignores stamps and simply counts frames.
  EXPECT_EQ(sink.frames[2]->deviceTime, 1000 + 2 * frameTicks);
  EXPECT_EQ(sink.frames[3]->deviceTime, 1000 + 3 * frameTicks);
  EXPECT_EQ(sink.frames[4]->deviceTime, 5000);
  for (std::size_t i = 0; i < sink.frames.size(); ++i)
    EXPECT_EQ(sink.frames[i]->time, frameTicks * std::int64_t(i));

  // A plug-in state goes to the listeners once per change.
  plugin.host.setState(plugin.host.device, 2);
  plugin.host.setState(plugin.host.device, 2);
  EXPECT_EQ(StateEvents(), (std::vector<Event>{{'S', id, 2}}));
}

TEST_F(HostFixture, TheProgramsClockIsOfferedFirstAndChoosingItDropsDeviceStamps) {
  Open(kKindDV);
  std::vector<DeviceSetRequest> sets;
  plugin.answer = [&](std::int32_t code, std::intptr_t, std::intptr_t a2) {
    if (code == kCodeTimeSources) {
      auto* list = reinterpret_cast<DeviceNamedChoiceList*>(a2);
      list->names = {u"Zero", u"Device"};
      list->values = {0, 1};
      list->current = 1;
      return 0;
    }
    return kDefault;
  };
  auto setCodes = [&] {
    std::vector<std::int32_t> codes = plugin.codes;
    plugin.codes.clear();
    return codes;
  };
  // Throws away the codes logged while opening.
  setCodes();
  DeviceSettings settings;
  std::uint32_t mask = kMaskTimeSource;
  settings.timeSource = 0;
  EXPECT_EQ(device->ApplySettings(&mask, &settings), 0);
  EXPECT_EQ(settings.timeSourceNames, (std::vector<std::u16string>{u"_Kelvra", u"Zero", u"Device"}));
  // The host puts its own entry in front with value 0, which the plug-in's "Zero" also uses.
  // Asking for 0 selects the host's entry, as OwnClock confirms.
  EXPECT_EQ(settings.timeSourceValues, (std::vector<std::uint32_t>{0, 0, 1}));
  EXPECT_EQ(settings.timeSource, 0u);
  EXPECT_TRUE(device->OwnClock());

  settings.timeSource = 9;  // not offered: the device's current choice
  EXPECT_EQ(device->ApplySettings(&mask, &settings), 0);
  EXPECT_EQ(settings.timeSource, 1u);
  EXPECT_FALSE(device->OwnClock());

  // Apply without any choice group asked: nothing is restarted.
  setCodes();
  mask = kMaskApply;
  EXPECT_EQ(device->ApplySettings(&mask, &settings), 0);
  EXPECT_TRUE(setCodes().empty());
}

TEST_F(HostFixture, ChoiceGroupsAreNegotiatedAndAppliedWithARestart) {
  Open(kKindDV);
  std::vector<std::uint32_t> seenLaterGroup;
  DeviceSetRequest applied;
  plugin.answer = [&](std::int32_t code, std::intptr_t a1, std::intptr_t a2) {
    if (code >= kCodeChoices2 && code <= kCodeChoices16) {
      auto* copy = reinterpret_cast<DeviceSettings*>(a1);
      // Records what the plug-in is shown for the last group at each query, to be compared with
      // the expected order below.
      seenLaterGroup.push_back(copy->groups[3].value);
      auto* list = reinterpret_cast<DeviceChoiceList*>(a2);
      list->values = {0, 1, 2};
      list->current = 1;
      // One query fails on purpose; the negotiation still goes on to the later groups and the call
      // as a whole succeeds.
      return code == kCodeChoices4 ? -1 : 0;
    }
    // Copied out for the checks after the call; the code then falls through to the usual answer,
    // 0.
    if (code == kCodeSet) applied = *reinterpret_cast<DeviceSetRequest*>(a1);
    // All bits set together with success is an ordinary value here. The refused set at the end
    // yields the same number, so only the call's result tells the two apart.
    if (code == kCodeValue32) {
      *reinterpret_cast<std::uint32_t*>(a2) = 0xFFFFFFFF;
      return 0;
    }
    return kDefault;
  };
  DeviceSettings settings;
  settings.groups[0].value = 2;  // offered: taken
  settings.groups[2].value = 7;  // not offered: the current one
  settings.groups[3].value = 0;
  std::uint32_t mask =
      kMaskApply | kMaskGroup2 | kMaskGroup4 | kMaskVideoFormat | kMaskGroup16 | kMaskValue32;
  plugin.codes.clear();
  EXPECT_EQ(device->ApplySettings(&mask, &settings), 0);
  EXPECT_EQ(settings.groups[0].value, 2u);
  EXPECT_EQ(settings.groups[0].choices, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(settings.groups[2].value, 1u);
  EXPECT_EQ(settings.groups[3].value, 0u);
  EXPECT_EQ(settings.value32, 0xFFFFFFFFu);
  // Groups before the last see the later ones open; the last sees itself.
  EXPECT_EQ(seenLaterGroup, (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0}));
  // 30 is 2 + 4 + 8 + 16, four bits for the four groups asked, although the fake refused one of
  // the queries.
  EXPECT_EQ(applied.mask, 30u);
  EXPECT_EQ(applied.values[0], 2u);
  EXPECT_EQ(applied.values[2], 1u);
  // All groups are negotiated before capture is stopped, the set goes out between stop and
  // prepare, and the plain value is read after the restart. The stop and start codes are sent even
  // though this test never started capture.
  const std::vector<std::int32_t> expected = {kCodeChoices2,       kCodeChoices4,     kCodeChoicesFormat,
                                              kCodeChoices16,      kCodeStopCapture,  kCodeSet,
                                              kCodePrepareCapture, kCodeStartCapture, kCodeValue32};
  EXPECT_EQ(plugin.codes, expected);

  // A refused set comes back as -1 and fails the call.
  plugin.answer = [](std::int32_t code, std::intptr_t, std::intptr_t) {
    return code == kCodeSet ? -1 : kDefault;
  };
  mask = kMaskRawEncode;
  settings.rawEncode = 0;
  EXPECT_EQ(device->ApplySettings(&mask, &settings), kErrFail);
  EXPECT_EQ(settings.rawEncode, 0xFFFFFFFFu);
}

TEST(SnapTicksPerFrameTest, PicksTheNearestStandardRate) {
  const std::int64_t t25 = 10160640000, t2997 = 8475667200, t30 = 8467200000;
  // The midpoint is 9318153600, exactly 842486400 from either rate.
  EXPECT_EQ(SnapTicksPerFrame((t25 + t2997) / 2, false), t25);  // half-way: the earlier rate
  EXPECT_EQ(SnapTicksPerFrame(t30, false), t30);
  EXPECT_EQ(SnapTicksPerFrame(t30 + 1000, false), t30);
  // Tiny input lands on the shortest frame length in this list, which has no zero entry.
  EXPECT_EQ(SnapTicksPerFrame(1, false), 254016000);  // 1000 fps
  // With true a different list applies: 254016000000 / 48000 = 5292000, so 5292003 snaps back to
  // it.
  EXPECT_EQ(SnapTicksPerFrame(254016000000LL / 48000 + 3, true), 254016000000LL / 48000);
  EXPECT_EQ(SnapTicksPerFrame(2, true), 0);  // the zero rate
}

}  // namespace
}  // namespace trovan::device
