/*
 * Exercises the clock and its timers, then a Controller driving a ProducerController from state
 * changes to frames on a destination. The fixture wires the item to the controller and to a
 * Recorder; state changes only queue events, and draining the UiQueue delivers them. Tests that
 * depend on time install a ManualClock, so the controller thread sleeps until the test moves the
 * clock. Such a test has to wait for the thread to be asleep before each step, and must keep time
 * moving while the thread is being stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/UiQueue.h"
#include "capture/audio/testkit/TestAudioDevice.h"
#include "capture/ctrl/Controller.h"
#include "capture/ctrl/MediaTime.h"
#include "capture/ctrl/ProducerController.h"
#include "capture/ctrl/testkit/StreamTestSupport.h"
#include "framework/property/Framework.h"

namespace qd::ctrl {
namespace {

using namespace testing;

constexpr std::int64_t kTicksPerMicrosecond = kTicksPerSecond / 1000000;

TEST(CtrlClockTest, CounterConvertsExactlyAtAnyFrequency) {
  struct Case {
    std::int64_t counter, frequency, ticks;
  };
  // A day at 2.4 GHz is about 2.07e14 counts, and multiplying that by kTicksPerSecond would
  // overflow 64 bits, so a plain multiply and divide cannot pass. The case 7 / 3 checks that the
  // remainder counts too: two whole seconds and a third.
  const Case cases[] = {
      {1000000, 1000000, kTicksPerSecond},
      {3579545ll * 3600, 3579545, kTicksPerSecond * 3600},  // an hour on the ACPI timer: no drift
      {3579545ll * 3600 + 1, 3579545, kTicksPerSecond * 3600 + 70963},
      {2400000000ll * 86400, 2400000000ll, kTicksPerSecond * 86400},  // a day of a 2.4 GHz counter
      {7, 3, 2 * kTicksPerSecond + kTicksPerSecond / 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CtrlClock::CounterToTicks(c.counter, c.frequency), c.ticks) << c.frequency;

  base::ManualClock manual(123456);
  base::ScopedClock scoped(manual);
  // The manual clock counts microseconds, so its reading is scaled up to ticks.
  EXPECT_EQ(CtrlClock::Now(), 123456 * kTicksPerMicrosecond);
}

// With removeSelf set, the target takes its timer out from inside the callback, so the clock must
// cope with its timers changing while it fires them. The clock pointer has to be set first in that
// case.
struct CountingTarget : CtrlClock::TimerTarget {
  CtrlClock* clock = nullptr;
  std::vector<std::int64_t> calls;
  bool removeSelf = false;
  void OnTimer(std::int64_t now) override {
    calls.push_back(now);
    if (removeSelf) clock->RemoveTimer(this);
  }
};

TEST(CtrlClockTest, TimersFireALookAheadEarlyAndStayOnTheirGrid) {
  auto* clock = new CtrlClock();
  CountingTarget once, periodic, quitter;
  quitter.clock = clock;
  quitter.removeSelf = true;
  const std::int64_t ms = kTicksPerSecond / 1000;
  // The arguments are the first due time, the period and the target; a period of 0 makes the timer
  // fire once.
  clock->AddTimer(50 * ms, 0, &once);
  clock->AddTimer(20 * ms, 20 * ms, &periodic);
  clock->AddTimer(0, 5 * ms, &quitter);
  clock->Update(0);
  EXPECT_EQ(quitter.calls.size(), 1u);
  clock->Update(11 * ms);  // 20 ms is within the 10 ms look-ahead
  EXPECT_EQ(periodic.calls.size(), 1u);
  // The points missed at 40 and 60 ms bring one call together, not one each. The single timer, due
  // at 50 ms, fires here as well.
  clock->Update(75 * ms);  // late: the next due time is the grid point at or after now, 80 ms
  EXPECT_EQ(periodic.calls.size(), 2u);
  EXPECT_EQ(once.calls.size(), 1u);
  clock->Update(85 * ms);
  EXPECT_EQ(periodic.calls.size(), 3u);  // 80 ms; next due at 100 ms
  // The look-ahead reaches 99 ms, just short of the point at 100 ms; at 91 ms it reaches 101 ms
  // and the timer fires.
  clock->Update(89 * ms);
  EXPECT_EQ(periodic.calls.size(), 3u);
  clock->Update(91 * ms);
  EXPECT_EQ(periodic.calls.size(), 4u);
  EXPECT_EQ(once.calls.size(), 1u);
  EXPECT_EQ(quitter.calls.size(), 1u);
  clock->Release();
}

class TestProducer : public Producer {
 public:
  std::int32_t Prepare() override { return ++prepared, 0; }
  std::int32_t Unprepare() override { return ++unprepared, 0; }
  int prepared = 0, unprepared = 0;
};

// Notes each event with the thread it arrived on. There is no lock, so this relies on events being
// delivered on the thread that reads the lists.
struct Recorder : ControllerItem::ItemListener {
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  void Note(const char* e) {
    events.push_back(e);
    threads.push_back(std::this_thread::get_id());
  }
  void OnStarted(ControllerItem*) override { Note("started"); }
  void OnPaused(ControllerItem*) override { Note("paused"); }
  void OnStopped(ControllerItem*) override { Note("stopped"); }
};

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDInitialize(0, nullptr);
    // Runs off anything an earlier test left queued, so that the recorder sees only this test's
    // events.
    base::UiQueue::Get().Drain();
    controller_ = new Controller();
    producer_ = new TestProducer();
    producer_->SetPropertySet(nullptr);
    item_ = new ProducerController(producer_, controller_->GetClock(), controller_);
    item_->SetStateCallback(controller_);
    item_->AddListener(&recorder_);
  }
  void TearDown() override {
    item_->Stop();
    item_->RemoveListener(&recorder_);
    item_->Release();
    producer_->Release();
    controller_->Release();
    base::UiQueue::Get().Drain();
  }
  Controller* controller_ = nullptr;
  TestProducer* producer_ = nullptr;
  ProducerController* item_ = nullptr;
  Recorder recorder_;
};

// Events are queued on the controller and reach listeners only when the UI
// thread drains its queue, in order, on that thread.
TEST_F(ControllerTest, StateChangesPostEventsThatArriveOnTheUiThread) {
  auto* playlist = new RampPlaylist(1000, 5000, 1.0);
  std::thread worker([&] {
    item_->Start(playlist);
    item_->Pause();
  });
  worker.join();
  EXPECT_EQ(item_->GetState(), ControllerItem::kStopped);  // pausing settles at 0
  EXPECT_TRUE(recorder_.events.empty());
  item_->Start(playlist);
  EXPECT_EQ(controller_->RunningItem(), item_);
  item_->Stop();
  // Stopping an already stopped item still posts an event, which is why "stopped" appears twice in
  // the expected list.
  item_->Stop();
  EXPECT_EQ(controller_->RunningItem(), nullptr);
  EXPECT_EQ(item_->GetPlayRecord().position, kTime_Invalid);
  EXPECT_EQ(item_->GetPlayRecord().end, kTime_Invalid);
  EXPECT_TRUE(recorder_.events.empty());

  base::UiQueue::Get().Drain();
  EXPECT_EQ(recorder_.events,
            (std::vector<std::string>{"started", "paused", "started", "stopped", "stopped"}));
  for (auto id : recorder_.threads) EXPECT_EQ(id, std::this_thread::get_id());
  playlist->Release();
}

TEST_F(ControllerTest, PlaylistAndPauseFillThePlayRecord) {
  auto* playlist = new RampPlaylist(1000, 5000, 2.0);
  item_->Start(playlist);
  EXPECT_EQ(item_->GetPlayRecord().position, 1000);
  EXPECT_EQ(item_->GetPlayRecord().end, 5000);
  EXPECT_EQ(item_->GetPlayRecord().rate, 2.0);
  PlayRecord later;
  // After 100 ticks at rate 2.0 the position is 1000 + 2 * 100 = 1200, while the end comes down by
  // the 100 elapsed to 4900.
  playlist->FillPlayRecord(&later, 100);
  EXPECT_EQ(later.position, 1200);
  EXPECT_EQ(later.end, 4900);
  // A paused item does not move and so has no end to reach: the rate becomes 0 and the end
  // kTime_Max.
  item_->Pause();
  EXPECT_EQ(item_->GetPlayRecord().end, kTime_Max);
  EXPECT_EQ(item_->GetPlayRecord().rate, 0.0);
  playlist->Release();
}

TEST_F(ControllerTest, ProducerIsPreparedOnceAndUnpreparedOnce) {
  EXPECT_EQ(item_->Unprepare(), 0);  // nothing prepared yet
  EXPECT_EQ(item_->Prepare(), 0);
  EXPECT_EQ(item_->Prepare(), 0);
  EXPECT_EQ(producer_->prepared, 1);
  // Prepare calls are counted. Two were made, so this one leaves the producer prepared and the
  // next reaches zero and unprepares it; the third finds nothing to undo.
  item_->Unprepare();
  EXPECT_EQ(producer_->unprepared, 0);
  item_->Unprepare();
  item_->Unprepare();
  EXPECT_EQ(producer_->unprepared, 1);
  EXPECT_STREQ(item_->GetClassName(), "qd::ctrl::ProducerController");
  EXPECT_EQ(item_->GetProducerProperties(), producer_->GetPropertySet());
}

// A producer's frames, delivered out of order, are decoded on the stream
// thread and presented by the controller thread as the (test) clock reaches
// each frame's time, never before and always in time order.
TEST_F(ControllerTest, FramesReachDestinationsInClockOrder) {
  base::ManualClock clock(0);
  base::ScopedClock scoped(clock);
  TestVideoStream stream(64, 40);
  RecordingDestination screen;
  stream.AddDestination(&screen);
  producer_->SetVideoStream(&stream);

  controller_->StartThread();
  ASSERT_TRUE(clock.WaitForPendingTimers(1));  // the controller thread sleeps
  auto* playlist = new RampPlaylist(0, kTime_Max, 1.0);
  item_->Start(playlist);

  const std::int64_t frame = 40000 * kTicksPerMicrosecond;  // 40 ms
  const std::uint32_t bytes = 64 * 40 * 2;
  for (int n : {2, 0, 1, 4, 3}) {
    auto* buffer = new BufferManager::Buffer(bytes);
    buffer->AddRef();
    ASSERT_EQ(buffer->Use(), 0);
    // Every byte of a frame holds its number, so the recorded value tells which frame was shown.
    std::fill_n(buffer->Data(), bytes, static_cast<std::uint8_t>(n));
    buffer->time = n * frame;
    buffer->duration = frame;
    stream.Deliver(buffer);
    buffer->Unuse();
    buffer->Release();
  }
  // Decoding runs on the stream's own thread. All five frames must be queued before the clock
  // moves, or a frame could fall due before it is ready and the counts below would not match.
  for (int i = 0; i < 100000 && stream.QueuedCount(0) < 5; ++i) std::this_thread::yield();
  ASSERT_EQ(stream.QueuedCount(0), 5u);

  for (std::int64_t us = 10000; us <= 200000; us += 10000) {
    clock.Set(us);
    ASSERT_TRUE(clock.WaitForPendingTimers(1));
    const auto shown = screen.Snapshot();
    std::size_t due = 0;
    // Counts the frames whose time has come: at 70 ms those at 0 and 40 ms, at 80 ms the one at 80
    // ms as well, which makes three.
    for (int n = 0; n < 5; ++n) due += n * frame <= us * kTicksPerMicrosecond ? 1 : 0;
    // The tick after the clock moved has run: everything due is shown.
    ASSERT_EQ(shown.size(), due) << us;
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].value, i);
  }
  // The controller thread sleeps on the test clock: keep it moving until the
  // thread has seen its stop flag.
  std::atomic<bool> stopped{false};
  // Stopping runs on a thread of its own, because this one is needed to move the clock.
  std::thread stopper([&] {
    controller_->StopThread();
    stopped = true;
  });
  // Carries on from the 200 ms where the loop above ended, so the clock never runs backwards.
  for (std::int64_t us = 210000; !stopped; us += 10000) {
    clock.Set(us);
    std::this_thread::yield();
  }
  stopper.join();
  item_->Stop();
  // The stream is a local, while the producer lives until TearDown, so it is detached before it
  // goes out of scope.
  producer_->SetVideoStream(nullptr);
  playlist->Release();
}

TEST_F(ControllerTest, AudioDeviceChangeRestartsTheDestination) {
  auto* device = new qd::audio::testing::TestAudioDevice(48000, 2);
  controller_->SetAudioDevice(device);
  EXPECT_EQ(controller_->GetAudioDestination()->Device(), device);
  controller_->SetAudioDevice(nullptr);
  EXPECT_EQ(controller_->GetAudioDestination()->Device(), nullptr);
  // The test gives up its own reference only after the destination has stopped pointing at the
  // device.
  device->Release();
}

}  // namespace
}  // namespace qd::ctrl
