/*
 * Checks how the script layer comes up and goes away with the application, what the script
 * environment asks of the messaging library, and how idle messages reach the UI thread. The first
 * two tests start the real application with and without the token file. The next puts a recording
 * library in the environment's place for messaging and compares the list of calls. The last drives
 * IdleMessageBroadcaster's thread with a manual clock. Messages posted to the UI thread wait in
 * base::UiQueue until a test drains it, so delivery happens at a moment the test picks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Jaxtel/ZqCore.h"
#include "KWBMessaging/ApplicationIdleMessage.h"
#include "KWBMessaging/Station.h"
#include "ScriptLayerTestSupport.h"
#include "Source/TestScripting/IdleMessageBroadcaster.h"
#include "Source/TestScripting/ScriptEnv.h"
#include "base/UiQueue.h"

namespace kelvra::scripttest {
namespace {

using ScriptLayerStart = ScriptLayerApp;

TEST_F(ScriptLayerStart, WithoutTheTokenFileNoEngineExists) {
  Start(false);
  EXPECT_EQ(testengine::ScriptEnv::Peek(), nullptr);
  // The script library's initialisation is counted; zero means that nothing in the process has set
  // it up.
  EXPECT_EQ(ZqCore::InitTerm::level(), 0);
}

TEST_F(ScriptLayerStart, WithItTheGlobalsAreThere) {
  Start(true);
  ASSERT_NE(testengine::ScriptEnv::Peek(), nullptr);
  EXPECT_EQ(ZqCore::InitTerm::level(), 1);
  EXPECT_EQ(Run(u"typeof app + ' ' + typeof UIAutomationSupport + ' ' + typeof UIAutomationSupport.helper"),
            u"object object object");
  // "test" is a plain object: no items of its own.
  EXPECT_EQ(Run(u"typeof app.test + ' ' + ('name' in app.test) + ' ' + app.test.name"),
            u"object false undefined");
  // The functions sit on the helper alone, not on the object that holds it.
  EXPECT_EQ(Run(u"typeof UIAutomationSupport.helper.osSleep + ' ' + typeof UIAutomationSupport.osSleep"),
            u"function undefined");
  EXPECT_EQ(Run(u"typeof UIAutomationSupport.helper.processCommandOnMainEngine"), u"function");
  EXPECT_EQ(Run(u"UIAutomationSupport.helper.processCommandOnMainEngine('6*7')"), u"42");
  // A command that fails does not throw into the calling script: the error comes back as text,
  // here with SyntaxError at index 0.
  EXPECT_EQ(Run(u"UIAutomationSupport.helper.processCommandOnMainEngine('1 +').indexOf('SyntaxError')"),
            u"0");
  // Ended by hand so that the state afterwards can be checked; the reset leaves a null pointer,
  // which keeps TearDown from terminating a second time.
  app->Terminate();
  app.reset();
  EXPECT_EQ(testengine::ScriptEnv::Peek(), nullptr);
  EXPECT_EQ(ZqCore::InitTerm::level(), 0);
}

// A messaging library that records what the environment asks of it, with
// a stand-in "Tellwyn" class for the handler scripts to attach to.
struct RecordingMessaging : testengine::MessagingSeam {
  // Owned by the test and must outlive this object, which still writes to it while the environment
  // is being destroyed.
  std::vector<std::string>* calls;
  explicit RecordingMessaging(std::vector<std::string>* c) : calls(c) {}
  bool TellwynStartup(const ZqCore::String& s, int flag) override {
    calls->push_back("TellwynStartup " + s.utf8() + " " + std::to_string(flag));
    return true;
  }
  void TellwynSetConnectorType(const ZqCore::String& type) override {
    calls->push_back("TellwynSetConnectorType " + type.utf8());
  }
  Handle CreateJaxtelHandler(ZqScript::Engine* engine) override {
    calls->push_back("JaxtelHandler " + engine->getName());
    // Answers itself as the handle, so that CreateTellwyn can tell whether it was given this very
    // handler.
    return this;
  }
  Handle CreateTellwyn(const std::string& s, Handle handler, bool create, Handle parent) override {
    // A word is added only for what was passed: "Tellwyn kelvra-5.0 handler true" means its own
    // handler, create set and no parent.
    calls->push_back("Tellwyn " + s + (handler == this ? " handler" : "") + (create ? " true" : "") +
                     (parent ? " parent" : ""));
    return this;
  }
  void DeleteTellwyn(Handle) override { calls->push_back("~Tellwyn"); }
  Handle CreateIDEBackend() override {
    calls->push_back("IDEBackend");
    return this;
  }
  void DeleteIDEBackend(Handle) override { calls->push_back("~IDEBackend"); }
  int TellwynRunStartupScript(const ZqCore::String& s, ZqScript::Engine* engine) override {
    calls->push_back("TellwynRunStartupScript " + s.utf8());
    ZqCore::Variant none;
    // Makes a fresh global, so anything put on Tellwyn before this call would be lost; onReceive
    // has to be attached after it.
    engine->evaluate(ZqCore::String("var Tellwyn = {};"), &none, 0, 0, 0, 0, 0);
    return 0;
  }
  bool TellwynPump(int flags, Handle endpoint) override {
    calls->push_back("TellwynPump " + std::to_string(flags) + (endpoint ? " one" : " all"));
    return false;
  }
  void TellwynShutdown() override { calls->push_back("TellwynShutdown"); }
};

TEST(ScriptEnvTest, JoinsTheMessagingLibraryInOrderAndPumpsItOnIdle) {
  std::vector<std::string> calls;
  // Must come before GetInstance, since the library is joined while the instance is being made.
  testengine::ScriptEnv::SetMessagingSeam(std::make_unique<RecordingMessaging>(&calls));
  testengine::ScriptEnv* env = testengine::ScriptEnv::GetInstance();
  // No application runs in this test, so it supplies the app object on which the receive handler
  // stores lastSender.
  testengine::ScriptObject::Ptr app(new testengine::ScriptObject());
  env->GetEngine()->RegisterScriptObject("app", app);
  EXPECT_EQ(calls, (std::vector<std::string>{"TellwynStartup kelvra-5.0 1", "TellwynSetConnectorType QCD",
                                             "JaxtelHandler kelvra5", "Tellwyn kelvra-5.0 handler true",
                                             "IDEBackend", "TellwynRunStartupScript kelvra-5.0"}));
  EXPECT_EQ(env->GetEngine()->GetImplEngine()->getDebugger(),
            env->GetEngine()->GetImplEngine()->getDebugger());
  // The receive handler evaluates "Jaxtel" bodies and keeps the sender.
  auto engine = env->GetEngine();
  EXPECT_EQ(engine->ProcessJaxtel(u"Tellwyn.onReceive({type: 'Jaxtel', body: '1+1', sender: 'peer-1.0'})"),
            u"2");
  EXPECT_EQ(engine->ProcessJaxtel(u"app.lastSender"), u"peer-1.0");
  // A message of another type is neither evaluated nor remembered: app.x stays undefined and the
  // last sender is still peer-1.0.
  EXPECT_EQ(engine->ProcessJaxtel(u"Tellwyn.onReceive({type: 'Other', body: 'app.x = 1', sender: 'b'})"),
            u"undefined");
  EXPECT_EQ(engine->ProcessJaxtel(u"app.x + ' ' + app.lastSender"), u"undefined peer-1.0");
  // The text belonging to the number that scripts catch when they use an object that was replaced.
  EXPECT_EQ(ZqCore::Error::definedText(45), u"Connection to Kelvra object lost");
  // Drops the start-up calls, so the next comparison sees the pump alone.
  calls.clear();
  KWB::StationUtils::PostMessageToUIThread(KWB::kStation_Idle, KWB::ApplicationIdleMessage(), false);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(calls, (std::vector<std::string>{"TellwynPump 3 all"}));
  calls.clear();
  testengine::ScriptEnv::DestroyInstance();
  // What was created last goes first, and the library is shut down only after both objects are
  // deleted.
  EXPECT_EQ(calls, (std::vector<std::string>{"~IDEBackend", "~Tellwyn", "TellwynShutdown"}));
  // The environment must have stopped listening: a pump caused by this message would appear as a
  // fourth entry.
  KWB::StationUtils::PostMessageToUIThread(KWB::kStation_Idle, KWB::ApplicationIdleMessage(), false);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(calls.size(), 3u);
}

// Counts the idle messages that reach the UI thread.
struct IdleCounter : KWB::Listener {
  int seen = 0;
  void HandleMessage(const KWB::ImmutableString&, const KWB::Message& message) override {
    // The station may carry other messages, so the ID is checked before counting.
    if (message.GetMessageID() == KWB::ApplicationIdleMessage::ID()) ++seen;
  }
};

// The broadcaster's thread posts once its idle time has come: waits (real
// time, at most five seconds) for it to get there.
template <class Done>
bool WaitForWorker(Done done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Asks once more, so a condition that came true during the last sleep still counts.
  return done();
}

TEST(IdleBroadcasterTest, OneMessageInFlightTheNextOnlyAfterDelivery) {
  base::ManualClock clock;
  // In place before Start, so that the broadcaster's thread sets its timers on the manual clock.
  base::ScopedClock scoped(clock);
  // Leftovers from earlier tests would spoil the Pending counts below.
  base::UiQueue::Get().Drain();
  IdleCounter counter;
  KWB::StationUtils::AddListener(KWB::kStation_Idle, &counter);
  IdleMessageBroadcaster::Start();
  // The thread must have set its timer before the clock moves; an advance made too early would not
  // fire it.
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  clock.Advance(250'000);
  EXPECT_TRUE(WaitForWorker([] { return IdleMessageBroadcaster::Outstanding() == 1; }));
  // The UI thread is busy: more idle rounds post nothing more.
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(clock.WaitForPendingTimers(1));
    clock.Advance(250'000);
  }
  // Once the thread is back at its timer the fourth round is over, so the count read next is
  // settled: five rounds, one message.
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  EXPECT_EQ(base::UiQueue::Get().Pending(), 1u);
  base::UiQueue::Get().Drain();
  EXPECT_EQ(counter.seen, 1);
  // Delivery is what brings the count back to 0 and lets the next round post again.
  EXPECT_EQ(IdleMessageBroadcaster::Outstanding(), 0);
  // No wait for a timer is needed here, as the one seen before the drain is still pending.
  clock.Advance(250'000);
  EXPECT_TRUE(WaitForWorker([] { return base::UiQueue::Get().Pending() == 1; }));
  base::UiQueue::Get().Drain();
  EXPECT_EQ(counter.seen, 2);
  // The thread is stopped while the manual clock still exists, and the counter, a local, is taken
  // off the station before it goes out of scope.
  IdleMessageBroadcaster::Stop();
  KWB::StationUtils::RemoveListener(KWB::kStation_Idle, &counter);
}

}  // namespace
}  // namespace kelvra::scripttest
