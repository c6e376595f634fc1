/*
 * Drives IdlePass and the stopwatch that times it on time moved by hand, without sleeping. Sources
 * supplies a microsecond counter and a 32-bit millisecond tick; Fixture hands them to the pass
 * with two call queues, a status line and hooks that write into one shared log. A test posts
 * calls, advances the time, calls OnIdle and judges by the order and number of log entries. The
 * time has to move before the pass, since a pass that comes too soon leaves the queued calls
 * waiting.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Source/UI/IdlePass.h"
#include "Source/UI/Stopwatch.h"
#include "Source/UI/UserNotificationReceiver.h"
#include "base/Clock.h"

namespace kelvra::ui {
namespace {

using qd::ctrl::CallBackDelayer;

// The counter and the tick as two sources the test moves by hand.
struct Sources {
  std::int64_t micros = 0;
  std::uint32_t ticks = 0;
  // The closures hold this object's address, so it must stay in place for as long as a stopwatch
  // built from it is read.
  utility::Stopwatch::Sources Get() {
    return {[this] { return micros; }, [this] { return ticks; }};
  }
  void AdvanceMs(std::int64_t ms) {
    micros += ms * 1000;
    ticks += static_cast<std::uint32_t>(ms);
  }
};

TEST(Stopwatch, TheTickDecidesWhenTheCounterStraysMoreThanHalfASecond) {
  struct Row {
    const char* what;
    std::int64_t counterMs;
    std::uint32_t tickMs;
    double seconds;
  };
  // The counter counts while both readings lie within 0.5 s: 1500 against 1000 gives 1.5, but 200
  // against 1000 is 800 ms apart and gives the tick's 1.0. The last row is only 100 ms apart, so
  // the counter's -0.1 is taken and raised to 0.
  const Row rows[] = {
      {"agreeing sources: the counter's finer reading", 1234, 1230, 1.234},
      {"counter 0.5 s ahead: still the counter", 1500, 1000, 1.5},
      {"counter jumped 0.6 s ahead: the tick", 1600, 1000, 1.0},
      {"counter jumped back: the tick", 200, 1000, 1.0},
      {"a reading below zero is 0", -100, 0, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Sources s;
    s.micros = 5'000'000;
    s.ticks = 0xFFFFFF00u;  // the tick wraps during the measurement
    utility::Stopwatch watch(s.Get());
    s.micros += row.counterMs * 1000;
    // The start lies 256 below the 32-bit limit, so adding 1230 leaves the tick at 974; an
    // unsigned 32-bit difference still gives 1230.
    s.ticks += row.tickMs;
    EXPECT_DOUBLE_EQ(watch.Seconds(), row.seconds);
  }
  Sources s;
  utility::Stopwatch noCounter({nullptr, [&] { return s.ticks; }});
  s.ticks = 2500;
  EXPECT_DOUBLE_EQ(noCounter.Seconds(), 2.5);
  noCounter.Stop();
  s.ticks = 9000;
  EXPECT_DOUBLE_EQ(noCounter.Seconds(), 2.5) << "a stopped watch keeps its reading";
}

// The stopwatch reads the process clock unless told otherwise.
TEST(Stopwatch, DefaultsToTheProcessClock) {
  base::ManualClock clock(7'000'000);
  base::ScopedClock use(clock);
  utility::Stopwatch watch;
  clock.Advance(250'000);
  EXPECT_DOUBLE_EQ(watch.Seconds(), 0.25);
}

struct Fixture {
  Sources clock;
  CallBackDelayer application{CallBackDelayer::Scheduling::kByOwner};
  CallBackDelayer crossbar{CallBackDelayer::Scheduling::kByOwner};
  bool crossbarExists = true;
  UserNotificationReceiver statusLine;
  std::vector<std::string> log;
  bool projectOpen = false;
  // Stays the last member: its initialiser uses the queues, the status line and the clock, and
  // members are built in declaration order.
  IdlePass pass{
      application, &statusLine,
      IdlePass::Hooks{[this] { return crossbarExists ? &crossbar : nullptr; },
                      [this] { log.push_back("survey"); }, [this] { return projectOpen; },
                      [this](bool fromIdle) { log.push_back(fromIdle ? "record(true)" : "record"); }},
      clock.Get()};

  // One call on each queue that logs when it runs.
  void EnqueueBoth() {
    application.PostFunction([this] { log.push_back("app"); });
    crossbar.PostFunction([this] { log.push_back("crossbar"); });
  }
  int Runs(const std::string& what) const {
    return static_cast<int>(std::count(log.begin(), log.end(), what));
  }
};

TEST(IdlePass, DelayedCallsRunAtMostEveryThirdOfAFrame) {
  struct Row {
    std::int64_t firstMs, secondMs;
    int passes;
  };
  // The wait ends between 33 and 34 ms: a first pass at 33 or less runs nothing, 34 is enough.
  // With 40 and 60 the passes lie only 20 ms apart, so the second call stays queued.
  for (const Row row : {Row{40, 60, 1}, Row{40, 80, 2}, Row{20, 33, 0}, Row{34, 68, 2}}) {
    SCOPED_TRACE(testing::Message() << row.firstMs << " and " << row.secondMs << " ms");
    Fixture f;
    f.clock.AdvanceMs(row.firstMs);
    f.EnqueueBoth();
    f.pass.OnIdle();
    f.clock.AdvanceMs(row.secondMs - row.firstMs);
    f.EnqueueBoth();
    f.pass.OnIdle();
    EXPECT_EQ(f.Runs("app"), row.passes);
  }
}

TEST(IdlePass, TheCrossbarsCallsAndTheStatusLineComeBeforeTheApplications) {
  struct Strip : UserNotificationsUIListener {
    std::vector<std::string>* log;
    void UserNotificationChanged(UserNotificationReceiver* current) override {
      log->push_back("strip " + std::string(current->Text().begin(), current->Text().end()));
    }
  } strip;
  Fixture f;
  strip.log = &f.log;
  f.statusLine.Listeners().AddListener(&strip);
  f.application.PostFunction([&] { f.log.push_back("app"); });
  f.crossbar.PostFunction([&] { f.log.push_back("crossbar"); });
  EXPECT_EQ(f.statusLine.ReceiveMessage(u"Recording", {}, {}, 0), 0);
  EXPECT_NE(f.statusLine.ReceiveMessage(u"refused while pending", {}, {}, 0), 0);
  f.clock.AdvanceMs(50);
  f.pass.OnIdle();
  EXPECT_EQ(f.log, (std::vector<std::string>{"strip Recording", "crossbar", "app"}));
  EXPECT_FALSE(f.statusLine.IsPending());
  f.crossbarExists = false;  // the crossbar's notifications may not exist
  // This posts to the crossbar's queue directly, but with the hook giving null the pass leaves
  // that call there and still runs the application's.
  f.EnqueueBoth();
  f.clock.AdvanceMs(50);
  f.pass.OnIdle();
  EXPECT_EQ(f.Runs("crossbar"), 1);
  EXPECT_EQ(f.Runs("app"), 2);
}

TEST(IdlePass, SurveysEveryFiveSecondsAndRestartsTheStopwatch) {
  Fixture f;
  // The steps land on 5.0 s exactly, where no survey is due yet; the pass 100 ms later makes it.
  for (int ms = 0; ms <= 15'300; ms += 100) {
    f.pass.OnIdle();
    f.clock.AdvanceMs(100);
  }
  // Surveys at 5.1 s, then once per restart of the stopwatch (10.2 s, 15.3 s).
  EXPECT_EQ(f.Runs("survey"), 3);
  EXPECT_LE(f.pass.GetStopwatch().Seconds(), 5.0);
  // A counter that jumps a whole second is overruled by the tick.
  f.clock.micros += 1'000'000;
  const int before = f.Runs("survey");
  f.pass.OnIdle();
  EXPECT_EQ(f.Runs("survey"), before);
}

TEST(IdlePass, ADeferredRecordingStartsOnceAProjectIsOpen) {
  Fixture f;
  f.pass.SetDeferredRecordStart(true);
  f.pass.OnIdle();
  EXPECT_EQ(f.Runs("record(true)"), 0);
  EXPECT_TRUE(f.pass.DeferredRecordStart());
  f.projectOpen = true;
  f.pass.OnIdle();
  // The first pass with a project open clears the request, so this one must not start a second
  // recording.
  f.pass.OnIdle();
  EXPECT_EQ(f.Runs("record(true)"), 1);
  EXPECT_FALSE(f.pass.DeferredRecordStart());
}

}  // namespace
}  // namespace kelvra::ui
