/*
 * Tests the side of the library that answers pings: the status table kept by TellwynThread, the
 * thread that replies from it, and how the asking side handles silence and late replies. The table
 * is driven directly on a manual clock, since its pump average, BUSY state and expiries follow
 * from elapsed time. The question test uses the real thread, available between init and shutdown.
 * In the last test plain InterAppStream endpoints named with #thread stand in for the targets'
 * threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "messaging/connector/TellwynContext.h"
#include "messaging/core/Message.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/tests/TestSupport.h"
#include "messaging/transport/InterAppStream.h"
#include "messaging/transport/TellwynThread.h"

using messaging_test::Unique;
using ZqObjects::InterAppStream;
using ZqObjects::SoString;
using ZqObjects::Tellwyn;
using ZqObjects::TellwynThread;

namespace {

class ManualTime : public ::testing::Test {
 protected:
  base::ManualClock clock_{0, 133000000000000000ull};
  base::ScopedClock scoped_{clock_};
};

// Answers the request waiting on `stream` as a thread would, from `from`.
void Reply(InterAppStream& from, const std::string& to, const std::string& word) {
  Tellwyn::Message m;
  m.target = SoString(to);
  m.sender = from.name();
  m.type.assign("ping", -1);
  // The answer travels in the header named ECHO_REQUEST, even when the question was STATUS.
  m.setHeader("ECHO_REQUEST", word);
  SoString text;
  ASSERT_TRUE(m.writeTo(text));
  ASSERT_TRUE(from.Send(to, text.view()));
}

}  // namespace

TEST_F(ManualTime, StatusTableAndPumpStatistics) {
  TellwynThread thread(nullptr, "kelvra_2-5.0-en_us#x");
  // The part from # on is replaced by #thread, which is simply appended when there is none.
  EXPECT_EQ(TellwynThread::threadEndpointName("kelvra_2-5.0-en_us#x"), "kelvra_2-5.0-en_us#thread");
  EXPECT_EQ(TellwynThread::threadEndpointName("kelvra"), "kelvra#thread");
  EXPECT_EQ(thread.getStatus("ECHO_REQUEST"), "ECHO_RESPONSE");
  EXPECT_EQ(thread.getStatus("STATUS"), "IDLE");
  // PUMPING at 1000, IDLE at 1050, PUMPING at 1100: 50 ms between pumps.
  clock_.Advance(1'000'000);
  thread.setStatus("STATUS", "PUMPING");
  clock_.Advance(50'000);
  thread.setStatus("STATUS", "IDLE");
  clock_.Advance(50'000);
  thread.setStatus("STATUS", "PUMPING");
  EXPECT_EQ(thread.averagePumpInterval(), 50);
  thread.setStatus("STATUS", "IDLE");
  clock_.Advance(2'000'000);  // more than ten averages: not counted
  thread.setStatus("STATUS", "PUMPING");
  EXPECT_EQ(thread.averagePumpInterval(), 50);
  EXPECT_EQ(thread.getStatus("STATUS"), "PUMPING");
  thread.setStatus("STATUS", "IDLE");
  clock_.Advance(30'000);
  thread.setStatus("STATUS", "PUMPING");
  // The skipped 2000 ms left no trace: the average of 50 and 30 is 40.
  EXPECT_EQ(thread.averagePumpInterval(), 40);
  thread.setStatus("STATUS", "IDLE");
  clock_.Advance(5'000);
  thread.setStatus("STATUS", "PUMPING");  // 10 ms or less never counts
  EXPECT_EQ(thread.averagePumpInterval(), 40);
  thread.setStatus("STATUS", "IDLE");
  // Ten times the average of 40 ms is 400 ms. Idle for exactly that long still reads IDLE and 401
  // ms reads BUSY, with no setStatus between, so the reading itself weighs the clock.
  clock_.Advance(400'000);
  EXPECT_EQ(thread.getStatus("STATUS"), "IDLE");
  clock_.Advance(1'000);
  EXPECT_EQ(thread.getStatus("STATUS"), "BUSY");

  // Entries: made, expired after 300 s, removed by an empty status.
  thread.setStatus("LAUNCHPARAMS:app", "-specifier app");
  thread.setExpiry("LAUNCHPARAMS:app", 300);
  clock_.Advance(299'000'000);
  thread.removeExpired();
  EXPECT_EQ(thread.getStatus("LAUNCHPARAMS:app"), "-specifier app");
  clock_.Advance(1'000'000);
  thread.removeExpired();
  EXPECT_TRUE(thread.getStatus("LAUNCHPARAMS:app").empty());
  // Clearing a name that has no entry succeeds and makes none, while an empty name is refused.
  EXPECT_TRUE(thread.setStatus("nothing", ""));
  EXPECT_FALSE(thread.setStatus("", "x"));
  EXPECT_EQ(thread.findEntry("nothing"), -1);
}

// The library's own thread answers another process's questions while
// nobody pumps.
TEST(MessagingThread, AnswersQuestions) {
  const std::string own = Unique("asked-5.0");
  ASSERT_TRUE(Tellwyn::init(own, false));
  TellwynThread* thread = TellwynThread::globalMessagingThread();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->ownEndpointName(), own + "#thread");
  struct Case {
    const char* question;
    const char* answer;
  };
  // An empty question is treated like ECHO_REQUEST, and a name missing from the table yields
  // UNDEFINED.
  for (const Case& c : {Case{"ECHO_REQUEST", "ECHO_RESPONSE"}, Case{"STATUS", "IDLE"},
                        Case{"NOSUCH", "UNDEFINED"}, Case{"", "ECHO_RESPONSE"}}) {
    EXPECT_EQ(TellwynThread::ping(own, c.question, 5, nullptr), c.answer) << c.question;
  }
  EXPECT_EQ(TellwynThread::ping(Unique("nobody-1.0"), "STATUS", 5, nullptr), "ISNOTINSTALLED");
  // With a time-out of 0 the ping does not bring back the answer, so NOERROR comes even though the
  // status is IDLE.
  EXPECT_EQ(TellwynThread::ping(own, "STATUS", 0, nullptr), "NOERROR");
  Tellwyn::shutdown();
  EXPECT_EQ(TellwynThread::globalMessagingThread(), nullptr);
}

// A silent target: "Timeout" once 2 s have passed on the process clock. Its
// late reply must not become the answer to the next exchange, which takes
// only what the endpoint it asked sends.
TEST_F(ManualTime, PingTimesOutAndLateRepliesAnswerNothing) {
  const std::string silent = Unique("silent-1.0");
  const std::string other = Unique("other-1.0");
  InterAppStream silentThread(silent + "#thread");
  InterAppStream otherThread(other + "#thread");
  // Discards an endpoint left from before, so the name read next belongs to the one both exchanges
  // use.
  InterAppStream::closePingEndpoint();
  const std::string pinger = InterAppStream::getPingEndpoint()->name().str();

  std::atomic<bool> done{false};
  // Each 5 ms of real time adds 100 ms to the clock, so the 2 s pass after 20 steps.
  std::thread advance([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      clock_.Advance(100'000);
    }
  });
  EXPECT_EQ(TellwynThread::ping(silent, "STATUS", 2, nullptr), "Timeout");
  EXPECT_GE(clock_.Microseconds(), 2'000'000);
  done = true;
  advance.join();

  std::string answer;
  std::thread asker([&] { answer = TellwynThread::ping(other, "STATUS", 30, nullptr).str(); });
  // The replies are sent once the question has arrived, so both meet a waiting exchange. The
  // manual clock stands still by now, so the 30 s cannot run out on it.
  ASSERT_TRUE(otherThread.WaitForMessage(5000));
  Reply(silentThread, pinger, "LATE");  // the first exchange's answer, too late
  Reply(otherThread, pinger, "IDLE");
  asker.join();
  EXPECT_EQ(answer, "IDLE");
  InterAppStream::closePingEndpoint();
}
