// The library's set-up, synchronous and on its own thread: who waits for
// it, for how long, and what "SETUPTIME" reports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "messaging/connector/TellwynConnector.h"
#include "messaging/connector/TellwynContext.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/tests/TestSupport.h"
#include "messaging/transport/TellwynThread.h"
#include "testing/TempFiles.h"
#include "testing/Wait.h"

namespace {

using messaging_test::Unique;
using ZqObjects::Tellwyn;
using ZqObjects::TellwynConnector;
using ZqObjects::TellwynContext;

// Waits (real time, bounded) until the set-up thread is done.
bool SetupFinishes() {
  return kelvra::testkit::WaitFor([] { return !TellwynContext::isSetupRunning(); }, std::chrono::seconds(20));
}

std::string SetupTime(TellwynContext* context) {
  return context != nullptr ? context->messagingThread()->getStatus("SETUPTIME").str() : "(no context)";
}

class Setup : public ::testing::Test {
 protected:
  void SetUp() override {
    // A target table to build, so that the set-up has a connector.
    caps_ = kelvra::testkit::TempPath("setup-caps.ini");
    std::ofstream(caps_) << "[/vostrel/tellwyn/app-1.0]\nPath=/opt/app/bin/app\n";
    ::setenv("KELVRA_CAPS_DB", caps_.c_str(), 1);
  }
  void TearDown() override {
    Tellwyn::shutdown();
    ::unsetenv("KELVRA_CAPS_DB");
  }
  // Blocks the set-up in its first step (the table's build needs the
  // connector's lock) until the test lets it go.
  TellwynConnector* HoldConnector() {
    TellwynConnector::ensureCurrentConnector(own_);
    TellwynConnector* connector = TellwynConnector::currentConnector();
    if (connector != nullptr) connector->lock().enter();
    return connector;
  }
  // Starts a thread that asks for the context; returns once it waits on
  // the clock.
  std::thread Waiter(base::ManualClock& clock, TellwynContext*& seen) {
    const std::size_t before = clock.PendingTimers();
    std::thread waiter([&seen] { seen = TellwynContext::globalContext(); });
    EXPECT_TRUE(clock.WaitForPendingTimers(before + 1));
    return waiter;
  }

  std::string caps_;
  std::string own_ = Unique("setup-1.0");
};

TEST_F(Setup, AnAsynchronousSetUpDoneBeforeItIsNeededReportsTheTimeLeft) {
  base::ManualClock clock(0, 133000000000000000ull);
  base::ScopedClock scoped(clock);
  ASSERT_TRUE(Tellwyn::init(own_, true));
  ASSERT_TRUE(SetupFinishes());
  clock.Advance(200'000);
  TellwynContext* context = TellwynContext::globalContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(SetupTime(context), "thread=0ms, left=200ms");
  // The set-up built the table on its thread.
  ASSERT_NE(TellwynConnector::currentConnector(), nullptr);
  EXPECT_EQ(TellwynConnector::currentConnector()->targetCount(), 1u);
  // A second set-up in the same life of the library is refused.
  EXPECT_FALSE(TellwynContext::runSetupSynchronously(own_));
  EXPECT_FALSE(TellwynContext::startSetupThread(own_));
  EXPECT_EQ(TellwynContext::globalContext(), context);
  Tellwyn::shutdown();
}

// An asynchronous set-up held in its first step until the test lets it go.
class HeldSetup : public Setup {
 protected:
  void SetUp() override {
    Setup::SetUp();
    connector_ = HoldConnector();
    ASSERT_NE(connector_, nullptr);
    ASSERT_TRUE(Tellwyn::init(own_, true));
  }
  void TearDown() override {
    Tellwyn::shutdown();  // while the manual clock still stands
    Setup::TearDown();
  }
  base::ManualClock clock_{0, 133000000000000000ull};
  base::ScopedClock scoped_{clock_};
  TellwynConnector* connector_ = nullptr;
};

TEST_F(HeldSetup, ACallerThatWaitsForTheSetUpReportsTheTimeLost) {
  TellwynContext* seen = nullptr;
  std::thread waiter = Waiter(clock_, seen);
  clock_.Advance(150'000);
  connector_->lock().leave();
  waiter.join();
  ASSERT_NE(seen, nullptr);
  EXPECT_TRUE(std::regex_match(SetupTime(seen), std::regex("thread=(0|150)ms, lost=150ms")))
      << SetupTime(seen);
}

TEST_F(HeldSetup, TheWaitForASetUpThatNeverEndsGivesUpAfterTenMinutes) {
  TellwynContext* seen = reinterpret_cast<TellwynContext*>(1);
  std::thread waiter = Waiter(clock_, seen);
  clock_.Advance(599'999'000);
  EXPECT_EQ(seen, reinterpret_cast<TellwynContext*>(1));  // still waiting
  clock_.Advance(1'000);
  waiter.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_TRUE(TellwynContext::isSetupRunning());
  connector_->lock().leave();
  // The set-up ends after all, and the next caller finds its context.
  EXPECT_NE(TellwynContext::globalContext(), nullptr);
  EXPECT_FALSE(TellwynContext::isSetupRunning());
}

// Real clock: the messaging thread answers the question about itself.
TEST_F(Setup, ASynchronousSetUpReportsSoUntilTheFirstCallNeedsTheContext) {
  ASSERT_TRUE(Tellwyn::init(own_, false));
  const std::string before = ZqObjects::TellwynThread::ping(own_, "SETUPTIME", 5, nullptr).str();
  EXPECT_TRUE(std::regex_match(before, std::regex(R"(thread=\d+ms, \(synchronous setup\))"))) << before;
  TellwynContext* context = TellwynContext::globalContext();
  EXPECT_TRUE(std::regex_match(SetupTime(context), std::regex(R"(thread=\d+ms, left=\d+ms)")))
      << SetupTime(context);
}

TEST_F(Setup, AnOwnSpecifierThatIsNoneMakesNoContext) {
  EXPECT_FALSE(Tellwyn::init("", false));
  EXPECT_EQ(TellwynContext::globalContext(), nullptr);
}

}  // namespace
