/*
 * Sends messages between real endpoints, within one process and across a fork, and checks which
 * handlers they reach, which answers come back and what happens when a message is refused or times
 * out. The Endpoints fixture replaces the process clock with one moved by hand and sets up a main
 * endpoint that answers "Kelvra". Its tests send, move the clock where time matters, pump, and
 * then read the lists their Recorder handlers filled. The fork test works on real time instead and
 * has both processes pump until the child is done.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "messaging/connector/TellwynContext.h"
#include "messaging/core/LibraryTime.h"
#include "messaging/core/Message.h"
#include "messaging/core/MessageGlobals.h"
#include "messaging/core/MessageQueue.h"
#include "messaging/core/Specifier.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/tests/TestSupport.h"
#include "messaging/transport/InterAppStream.h"
#include "messaging/transport/PrivateData.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("endpointtest")

using ZqObjects::InterAppStream;
using ZqObjects::SoString;
using ZqObjects::Tellwyn;
using Message = ZqObjects::Tellwyn::Message;
using messaging_test::Unique;

namespace {

// What is kept of each handled message. In these tests category 1 is a request, 2 "Received", 3
// "Result", 4 "Error", and 0 the "Processed" that comes back to the answering side.
struct Seen {
  int category;
  std::string type;
  std::string body;
  std::string errorCode;
  std::uint32_t serial;
};

// Records what reaches it and answers as told.
class Recorder : public Tellwyn::MsgHandler {
 public:
  // By default it takes messages of every serial and returns code 0 with an empty result.
  Recorder(std::vector<Seen>& seen, std::string type = "Jaxtel", std::int32_t serial = -1,
           std::int32_t code = 0, std::string result = "")
      : seen_(seen), type_(std::move(type)), serial_(serial), code_(code), result_(std::move(result)) {}
  std::int32_t handle(int category, Message& m, SoString& result) override {
    seen_.push_back({category, m.type.str(), m.body.str(), m.getHeader("Error-Code").str(), m.serialNumber});
    // The text becomes the body of the "Result" answer: the main endpoint's "Kelvra" arrives that
    // way at the asking side.
    result = SoString(result_);
    return code_;
  }
  SoString getType() const override { return SoString(type_); }
  std::int32_t getSerial() const override { return serial_; }

 private:
  std::vector<Seen>& seen_;
  std::string type_;
  std::int32_t serial_;
  std::int32_t code_;
  std::string result_;
};

class Endpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Tellwyn::init(own_, false));
    main_ = new Tellwyn(own_, new Recorder(mainSeen_, "Jaxtel", -1, 0, "Kelvra"), true, nullptr);
  }
  void TearDown() override {
    // The endpoint goes first, while the library it belongs to is still up.
    delete main_;
    Tellwyn::shutdown();
  }
  // One pump is not enough for a full exchange: the request, its answers and the "Processed" that
  // follows them have to be delivered one after the other.
  void PumpAll() {
    for (int i = 0; i < 5; ++i) Tellwyn::pump(3, nullptr);
  }
  // Sender, serial and timeout keep their defaults; a test sets those it depends on.
  std::unique_ptr<Message> Request(const std::string& target, const std::string& body,
                                   const std::string& asks) {
    auto m = std::make_unique<Message>();
    m->target = SoString(target);
    m->body = SoString(body);
    m->responseRequest = SoString(asks);
    return m;
  }

  // Declared before scoped_, which refers to it, and so destroyed after it. Both exist before
  // SetUp runs, so the library starts on this clock.
  base::ManualClock clock_{0, 133000000000000000ull};
  base::ScopedClock scoped_{clock_};
  std::string own_ = Unique("kelvra-5.0");
  std::vector<Seen> mainSeen_;
  Tellwyn* main_ = nullptr;
};

}  // namespace

TEST_F(Endpoints, RequestAndAnswersInOneProcess) {
  std::vector<Seen> peerSeen;
  Tellwyn peer(Unique("peer-1.0"), nullptr, false, nullptr);
  auto request = Request(main_->getSpecifier().str(), "app.name", "Received Result");
  request->sender = peer.getSpecifier();
  request->serialNumber = 5;
  // The handlers for serial 5 have to be there before send, because they are the reason it adds "
  // Processed" to the request.
  peer.addHandler(new Recorder(peerSeen, "Received", 5));
  peer.addHandler(new Recorder(peerSeen, "Result", 5));
  peer.addHandler(new Recorder(peerSeen, "Processed", 5));
  // Expected to stay silent: the answers go to the handlers for serial 5, which leaves peerSeen at
  // 3 entries.
  peer.addHandler(new Recorder(peerSeen, "Jaxtel", -1));
  ASSERT_TRUE(peer.send(*request, false, 0, nullptr));
  EXPECT_EQ(request->responseRequest, "Received Result Processed");
  PumpAll();
  // The sender's own "Received" carries " Processed" too (the sender has a
  // handler for the serial), so its "Processed" comes back as category 0.
  ASSERT_EQ(mainSeen_.size(), 2u);
  EXPECT_EQ(mainSeen_[1].category, 0);
  EXPECT_EQ(mainSeen_[1].type, "Processed");
  EXPECT_EQ(mainSeen_[0].category, 1);
  EXPECT_EQ(mainSeen_[0].body, "app.name");
  // Received, Result and Processed each reach the serial's handler once;
  // the last removes what is left of them.
  ASSERT_EQ(peerSeen.size(), 3u);
  EXPECT_EQ(peerSeen[0].category, 2);
  EXPECT_EQ(peerSeen[1].category, 3);
  EXPECT_EQ(peerSeen[1].body, "Kelvra");
  EXPECT_EQ(peerSeen[2].type, "Processed");
  EXPECT_EQ(peer.findHandler("", 5), nullptr);
  EXPECT_NE(peer.findHandler("Jaxtel", -1), nullptr);  // the handler for every serial stays
}

TEST_F(Endpoints, SendRefusalsAndErrors) {
  Message empty;
  empty.target = main_->getSpecifier();
  // A message without a body is refused outright, and nothing is queued for it.
  EXPECT_FALSE(main_->send(empty, false, 0, nullptr));
  EXPECT_TRUE(main_->data().incoming.isEmpty());

  std::vector<Seen> errors;
  main_->addHandler(new Recorder(errors, "Error", -1));
  struct Case {
    std::string target;
    const char* text;
  };
  for (const Case& c :
       {Case{"", "ERROR: INVALID SPECIFIER"}, Case{Unique("absent-1.0"), "ERROR: LAUNCHING IS SUPPRESSED"}}) {
    auto m = Request(c.target, "1+1", "Error");
    m->sender = main_->getSpecifier();
    // A refused send still tells the sender: besides returning false, it causes an "Error" message
    // that the handler above gets when pumped.
    EXPECT_FALSE(main_->send(*m, false, 0, nullptr));
  }
  auto launched = Request(Unique("absent-1.0"), "1+1", "Error");
  launched->sender = main_->getSpecifier();
  // The same kind of missing target, now with launching allowed. The attempt fails, so the error
  // text differs from the one for suppressed launching.
  EXPECT_FALSE(main_->send(*launched, true, 0, nullptr));
  PumpAll();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].body, "ERROR: INVALID SPECIFIER");
  EXPECT_EQ(errors[0].errorCode, "59");
  EXPECT_EQ(errors[1].body, "ERROR: LAUNCHING IS SUPPRESSED");
  EXPECT_EQ(errors[2].body, "ERROR: TARGET COULD NOT BE LAUNCHED");

  Message debug;
  debug.target = main_->getSpecifier();
  debug.type.assign("Debug", -1);
  debug.body.assign("x", 1);
  debug.responseRequest.assign("Result", -1);
  EXPECT_TRUE(main_->send(debug, false, 0, nullptr));
  // A "Debug" message goes out with its response request unchanged.
  EXPECT_EQ(debug.responseRequest, "Result");
}

TEST_F(Endpoints, TimeOutWatchers) {
  // The watcher waits one second longer than the request, so 10 gives 11. A request without a
  // timeout gets a watcher of 60 seconds, and with the detector "TARGET" the sender sets up none.
  struct Case {
    std::int64_t timeout;
    const char* detector;
    std::int64_t watcher;  // 0: none
  };
  for (const Case& c : {Case{10, "", 11}, Case{0, "", 60}, Case{10, "TARGET", 0}}) {
    // A new sender for each case, so its queue starts empty and can hold nothing but this
    // request's watcher.
    Tellwyn sender(Unique("watch"), nullptr, false, nullptr);
    auto m = Request(main_->getSpecifier().str(), "x", "Timeout");
    m->timeout = c.timeout;
    if (*c.detector) m->setHeader("TIMEOUT_DETECTOR", c.detector);
    ASSERT_TRUE(sender.send(*m, false, 0, nullptr));
    const auto& in = sender.data().incoming;
    if (c.watcher == 0) {
      EXPECT_TRUE(in.isEmpty());
      continue;
    }
    ASSERT_EQ(in.size(), 1u);
    EXPECT_TRUE(TellwynData::MessageQueue::isWatcher(*in.at(0)));
    EXPECT_EQ(in.at(0)->timeout, c.watcher);
    // The shared serial is what ties the watcher to its request.
    EXPECT_EQ(in.at(0)->serialNumber, m->serialNumber);
    sender.data().incoming.pick(-1);  // leave nothing that would time out later
  }
}

TEST_F(Endpoints, QueuePickingAndNotices) {
  TellwynData::MessageQueue q;
  auto watcher = std::make_unique<Message>();
  watcher->target = watcher->sender = SoString("a");
  watcher->type.assign("Ignore", -1);
  watcher->responseRequest.assign("Timeout", -1);
  watcher->serialNumber = 9;
  auto request = std::make_unique<Message>();
  request->target = request->sender = SoString("a");
  // A blank message is refused, while the two with target and sender filled in are taken.
  EXPECT_FALSE(q.add(std::make_unique<Message>()));
  ASSERT_TRUE(q.add(std::move(watcher)));
  ASSERT_TRUE(q.add(std::move(request)));
  // The request was added without a timeout, and add gave it 600 seconds.
  EXPECT_EQ(q.at(1)->timeout, 600);
  // pick(5) takes the watcher, whose answer fields match no serial.
  auto picked = q.pick(5);
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->type, "Ignore");
  ASSERT_TRUE(q.add(std::move(picked)));
  // Putting the watcher back placed it behind the request, so this pick takes the request and the
  // watcher is the one left.
  picked = q.pick(-1);
  EXPECT_EQ(picked->type, "Jaxtel");
  EXPECT_EQ(q.size(), 1u);

  // A message that runs out tells its sender; the sender's own say-so
  // ("SENDER") keeps the notice back.
  std::vector<Seen> notices;
  main_->addHandler(new Recorder(notices, "Timeout", -1));
  // Two messages that differ in the detector header alone, so the single notice below has to come
  // from the first.
  for (const char* detector : {"", "SENDER"}) {
    auto m = Request("someone", "x", "Timeout");
    m->sender = main_->getSpecifier();
    m->timeout = 5;
    m->serialNumber = 77;
    if (*detector) m->setHeader("TIMEOUT_DETECTOR", detector);
    q.add(std::move(m));
  }
  // The clock counts microseconds: 6 seconds are past the timeout of 5.
  clock_.Advance(6'000'000);
  // This queue belongs to no endpoint, so no pump clears it and the call is made by hand. The
  // notice itself goes to main_ and needs the pumps that follow.
  q.removeTimedOut();
  PumpAll();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].serial, 77u);
}

// A message for a target that runs but takes nothing waits in the outgoing
// queue, is tried on every pump and, after 600 s, its sender hears that it
// timed out.
TEST_F(Endpoints, QueuedOutgoingTimesOut) {
  const std::string target = Unique("busy-1.0");
  // The two open names make the target count as running, so the message is queued and no launch is
  // tried.
  InterAppStream deaf(target);
  InterAppStream deafPing(target + "#ping");
  InterAppStream filler(Unique("filler"));
  // Fills the target's stream until it takes no more; only then does the send below fail and leave
  // its message in the outgoing queue.
  while (filler.Send(target, "x")) {
  }
  std::vector<Seen> notices;
  main_->addHandler(new Recorder(notices, "Timeout", -1));
  auto m = Request(target, "x", "Timeout");
  m->setHeader("TIMEOUT_DETECTOR", "TARGET");  // no watcher: the queue's notice is what is tested
  EXPECT_FALSE(main_->send(*m, true, 0, nullptr));
  ASSERT_TRUE(main_->hasOutgoing());
  PumpAll();
  ASSERT_TRUE(main_->hasOutgoing());
  EXPECT_FALSE(main_->data().outgoing.at(0)->getHeader("QUEUESTAMP").empty());
  // One second short of the 600, so there must be no notice yet; the next step brings the total to
  // 601.
  clock_.Advance(599'000'000);
  PumpAll();
  EXPECT_TRUE(notices.empty());
  clock_.Advance(2'000'000);
  // The first round drops the message and sends the notice, the second leaves room for the notice
  // to arrive.
  PumpAll();
  PumpAll();
  EXPECT_FALSE(main_->hasOutgoing());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].serial, m->serialNumber);
}

TEST_F(Endpoints, RunningTest) {
  EXPECT_TRUE(Tellwyn::isRunning(Tellwyn::getOwnSpecifier().view()));
  EXPECT_FALSE(Tellwyn::isRunning(Unique("absent-1.0")));
  EXPECT_FALSE(Tellwyn::isRunning(""));
  const std::string other = Unique("other-2.0");
  {
    // Either name is enough to count as running: first the "#ping" stream alone, then, after it
    // has closed with the block, the plain name alone.
    InterAppStream ping(other + "#ping");
    EXPECT_TRUE(Tellwyn::isRunning(other));
  }
  EXPECT_FALSE(Tellwyn::isRunning(other));
  InterAppStream itself(other);
  EXPECT_TRUE(Tellwyn::isRunning(other));
}

// Another process of the same user asks; a text with one byte changed is
// answered with error 53 and reaches no handler. The child starts before
// this process's library does, as another program would.
TEST(EndpointProcesses, AnotherProcessAsksAndAForgeryIsRefused) {
  const std::string target = Unique("kelvra-5.0");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    char go = 0;
    // Waits for the byte the parent writes once its endpoint is up, so the first Send finds a
    // receiver.
    if (::read(ready[0], &go, 1) != 1) ::_exit(3);
    Tellwyn::init(Unique("peer-1.0"), false);
    std::vector<Seen> seen;
    auto* peer =
        new Tellwyn(Tellwyn::getOwnSpecifier().view(), new Recorder(seen, "Jaxtel", -1), true, nullptr);
    for (bool forged : {false, true}) {
      Message m;
      m.target = SoString(target);
      m.body = SoString(forged ? "forged" : "app.name");
      m.responseRequest = SoString("Received Result Error");
      m.sender = peer->getSpecifier();
      // Serial and sender are filled in by hand because the text goes straight to the stream and
      // not through send; that is what allows a byte to be changed after writeTo.
      m.serialNumber = Tellwyn::nextSerial(nullptr);
      SoString text;
      m.writeTo(text);
      std::string bytes = text.str();
      if (forged) bytes[bytes.size() - 1] ^= 1;
      peer->data().stream()->Send(target, bytes);
    }
    // The answers come back while the other side pumps.
    for (int i = 0; i < 100 && seen.size() < 4; ++i) {
      peer->data().stream()->WaitForMessage(100);
      Tellwyn::pump(3, nullptr);
    }
    // A multiset ignores the order of arrival but still counts duplicates, such as the two
    // "Received" answers written as "2::".
    std::multiset<std::string> answers;
    std::string log;
    for (const Seen& s : seen) {
      answers.insert(std::to_string(s.category) + ":" + s.body + ":" + s.errorCode);
      log += std::to_string(s.category) + ":" + s.body + ":" + s.errorCode + ";";
    }
    const bool right =
        answers == std::multiset<std::string>{"2::", "2::", "3:Kelvra:", "4:ERROR: MESSAGE REJECTED:53"};
    // The parent sees no more than the exit code, so what really arrived is logged here.
    if (!right) YUL_LOG_ERROR("child saw %s", log.c_str());
    delete peer;
    Tellwyn::shutdown();
    ::_exit(right ? 0 : 1);
  }
  ASSERT_TRUE(Tellwyn::init(target, false));
  std::vector<Seen> mainSeen;
  auto* main = new Tellwyn(target, new Recorder(mainSeen, "Jaxtel", -1, 0, "Kelvra"), true, nullptr);
  const char go = 1;
  ASSERT_EQ(::write(ready[1], &go, 1), 1);
  int status = -1;
  // WNOHANG returns 0 while the child is still running. A blocking wait would hang both sides,
  // because the child needs this process to pump before it gets its answers.
  for (int i = 0; i < 200 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
    main->data().stream()->WaitForMessage(50);
    Tellwyn::pump(3, nullptr);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Just one entry: the changed message was answered without being shown to the handler.
  ASSERT_EQ(mainSeen.size(), 1u);
  EXPECT_EQ(mainSeen[0].body, "app.name");
  delete main;
  Tellwyn::shutdown();
}
