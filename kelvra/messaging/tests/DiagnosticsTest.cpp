/*
 * Checks the semicolon-separated tree lines that the library writes about a message, an endpoint
 * or a whole application, first by calling the dump functions and then by asking the messaging
 * thread through TellwynThread::ping. The readable form is compared with what a separate Python
 * script makes of the same text, so both readers have to agree on the line format. Tests that
 * start the library follow one order: own folders, init, endpoints, delete the endpoints,
 * shutdown. Those that need known targets write an ini file and set KELVRA_CAPS_DB before init,
 * and unset it at the end because the environment is shared by the whole process.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "messaging/connector/TellwynContext.h"
#include "messaging/core/Diagnostics.h"
#include "messaging/core/Message.h"
#include "messaging/core/MessageQueue.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/tests/TestSupport.h"
#include "messaging/transport/Identity.h"
#include "messaging/transport/InterAppStream.h"
#include "messaging/transport/PrivateData.h"
#include "messaging/transport/TellwynThread.h"
#include "testing/TempFiles.h"

using ZqObjects::SoString;
using ZqObjects::Tellwyn;
using ZqObjects::TellwynThread;
using Message = ZqObjects::Tellwyn::Message;
using messaging_test::Unique;

namespace {

// Records what an endpoint hands it.
class Watcher : public Tellwyn::MsgHandler {
 public:
  // The list is held by reference, so it has to exist for as long as messages can reach the
  // handler. Serial -1 stands for every message; a real serial such as 42 ties the handler to that
  // one message.
  explicit Watcher(std::vector<Message>& seen, std::string type = "Jaxtel", std::int32_t serial = -1)
      : seen_(seen), type_(std::move(type)), serial_(serial) {}
  std::int32_t handle(int category, Message& m, SoString& result) override {
    (void)category;
    (void)result;
    // Stored as a copy, so a test can still look at the message after the pump that delivered it.
    seen_.push_back(m);
    return 0;
  }
  SoString getType() const override { return SoString(type_); }
  std::int32_t getSerial() const override { return serial_; }

 private:
  std::vector<Message>& seen_;
  std::string type_;
  std::int32_t serial_;
};

// The readable text of `tree` as the independent python3 reader writes it.
std::string PythonText(const std::string& tree) {
  const std::string in = kelvra::testkit::TempPath("tree.txt");
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // shell opens the file. Binary mode keeps the bytes as the tree has them.
  std::ofstream(in, std::ios::binary) << tree;
  const std::string command =
      std::string(KELVRA_PYTHON3) + " " + KELVRA_MESSAGING_TESTS_DIR + "/diag_text.py < '" + in + "'";
  // Stays empty when the pipe cannot be opened, so the comparison with a non-empty readable text
  // fails instead of passing unnoticed.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // Appends by count, since fread does not terminate the buffer; a count of 0 means end of
    // output or an error and ends the loop.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The expected lines below depend on these values: serial 42 gives the node name "msg42" and the
// value "00000042", and the body is 6 + 1 + 8 = 15 bytes. The timeout is left unset on purpose,
// because MessageLines expects "undefined" for it first.
Message Sample() {
  Message m;
  m.serialNumber = 42;
  m.timestamp = 1'700'000'000;
  m.target = SoString("kelvra-5.0");
  m.sender = SoString("scope-1.0");
  m.responseRequest = SoString("Result;Error");
  m.body = SoString("take 4\nscene 12");
  m.setHeader("X-Take", "4");
  return m;
}

TEST(Diagnostics, MessageLines) {
  SoString out;
  Message m = Sample();
  ZqObjects::dumpMessage(m, out, "/p");
  const std::string t = ZqObjects::clockTime(m.timestamp);
  const std::string text = out.str();
  // The plain literals are wrapped in std::string because a braced list in a range-for needs one
  // common element type. Each entry is searched for on its own, so the order of the entries in the
  // dump is not tested.
  for (const std::string& line : {
           "/p/msg42;1;msg[" + t + "];00000042;\n",
           std::string("/p/msg42/version;0;@TW>Version;2.05;\n"),
           "/p/msg42/senderid;0;Sender-ID;localhost:win" + std::to_string(::getpid()) + ";\n",
           std::string("/p/msg42/timeout;0;Timeout;undefined;\n"),
           std::string("/p/msg42/request;0;Response-Request;Result;Error\n"),
           std::string("/p/msg42/headers;1;Headers;;\n/p/msg42/headers/X-Take;0;X-Take;4;\n"),
           std::string("/p/msg42/received;0;Received;undefined;\n"),
           std::string("/p/msg42/body;1;Body;15 bytes;\n/p/msg42/body/text;0;Text;take 4\n"),
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  // With a timeout set, the dump shows the moment it runs out, timestamp + 600 as a clock time,
  // and not the number of seconds. An empty body turns the node into one without children: flag 0
  // and "(empty)".
  m.timeout = 600;
  m.body = SoString();
  // A fresh string, so that a match cannot come from the first dump.
  SoString again;
  ZqObjects::dumpMessage(m, again, "/p");
  EXPECT_NE(again.str().find("/p/msg42/timeout;0;Timeout;" + ZqObjects::clockTime(m.timestamp + 600) + ";\n"),
            std::string::npos);
  EXPECT_NE(again.str().find("/p/msg42/body;0;Body;(empty);\n"), std::string::npos);
  // The readable text: the value stops at the first ";".
  const std::string readable = ZqObjects::diagnosticsText(text);
  EXPECT_NE(readable.find("\t\tResponse-Request = Result\n"), std::string::npos) << readable;
  EXPECT_EQ(readable, PythonText(text));
}

TEST(Diagnostics, LineReader) {
  // The expected fields are written as path|flag|label|value; they are not looked at when the line
  // is invalid.
  struct Case {
    const char* text;
    bool valid;
    const char* fields;
  };
  // The value may be empty and the closing ";" and newline may be missing, as in "/a;0;Label;v".
  // An empty path, an empty label, a flag other than 0 or 1, a newline before the label and an
  // empty text are refused.
  const Case cases[] = {
      {"/a;1;Label;value;\n", true, "/a|1|Label|value"},
      {"/a;0;Label;\n", true, "/a|0|Label|"},
      {"/a;0;Label;v", true, "/a|0|Label|v"},
      {";0;Label;v;\n", false, ""},
      {"/a;2;Label;v;\n", false, ""},
      {"/a;0;;v;\n", false, ""},
      {"/a;0\n;Label;v;", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ZqObjects::DiagnosticsLine line;
    const auto next = ZqObjects::parseDiagnosticsLine(c.text, 0, line);
    // Stops here on a mismatch, because the fields of a refused line mean nothing.
    ASSERT_EQ(next.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(line.path + "|" + (line.hasChildren ? "1" : "0") + "|" + line.label + "|" + line.value,
              c.fields);
  }
}

TEST(Diagnostics, WholeDumpAndTheThreadsAnswers) {
  messaging_test::OwnFolders();
  const std::string own = Unique("diag-5.0");
  ASSERT_TRUE(Tellwyn::init(own, false));
  auto* main = new Tellwyn(own, nullptr, true, nullptr);
  std::vector<Message> handled;
  // Put straight into the queue, without send. No pump runs in this test, so the message is still
  // there for each dump and question below, and the counts stay at 1 incoming and 0 outgoing.
  main->data().incoming.add(std::make_unique<Message>(Sample()));
  SoString tree;
  ZqObjects::dumpDiagnostics(tree, false);
  // The whole dump has the application's name as its root, so each expected path starts with it.
  const std::string r = "/" + own;
  const std::string text = tree.str();
  EXPECT_NE(text.find(r + "/thread;1;Thread;" + own + "#thread;\n"), std::string::npos) << text;
  EXPECT_NE(text.find(r + "/instances;1;Instances;1;\n"), std::string::npos);
  EXPECT_NE(text.find(r + "/instances/" + own + ";1;" + own + ";(main);\n"), std::string::npos);
  EXPECT_NE(text.find(r + "/instances/" + own + "/in/msg42;1;msg["), std::string::npos);
  EXPECT_NE(text.find(r + "/instances/" + own + "/in;1;Incoming;1;\n"), std::string::npos);
  EXPECT_NE(text.find(r + "/instances/" + own + "/out;1;Outgoing;0;\n"), std::string::npos);
  EXPECT_NE(text.find(r + "/thread/ping/STATUS;1;STATUS;IDLE;\n"), std::string::npos);
  EXPECT_NE(text.find(r + "/context;1;Info;;\n" + r + "/context/name;0;Name;" + own + ";\n" + r +
                      "/context/status;0;Status;IDLE;\n"),
            std::string::npos);
  EXPECT_NE(text.find(r + "/context/build;0;Build;JX 4.0.2;\n"), std::string::npos);
  EXPECT_NE(text.find(r + "/context/messages/digest;0;Digest;"), std::string::npos);
  // The endpoint's handlers: the one for every message of the library.
  main->addHandler(new Watcher(handled, "Result", 42));
  SoString withHandler;
  ZqObjects::dumpDiagnostics(withHandler, false);
  // The count is 1 because the endpoint was created with a null handler and this is the first one
  // added. Its serial 42 shows up as "for only msg #42".
  EXPECT_NE(withHandler.str().find("/handler;1;Handler;1;\n"), std::string::npos) << withHandler.str();
  EXPECT_NE(withHandler.str().find("/handler/Result;0;Result;for only msg #42;\n"), std::string::npos);
  // Every line of the whole tree is valid: the python3 reader reads all.
  EXPECT_EQ(ZqObjects::diagnosticsText(text), PythonText(text));
  SoString readable;
  ZqObjects::dumpDiagnostics(readable, true);
  // rfind with position 0 can match at the start alone, so this tests the beginning of the text
  // without searching the rest.
  EXPECT_EQ(readable.str().rfind("Tellwyn Diagnostics\n----------------------\n\n\tInfo: \n\t\tName = ", 0),
            0u);

  // Another application asks the thread.
  const SoString context("context");
  // The last argument of an INFO question names the part of the tree that is wanted: here
  // "context", then "thread" and "messages".
  const std::string contextLines = TellwynThread::ping(own, "INFO", 5, &context).str();
  EXPECT_NE(contextLines.find(r + "/context/status;0;Status;IDLE;\n"), std::string::npos) << contextLines;
  const SoString which("thread");
  const std::string info = TellwynThread::ping(own, "INFO", 5, &which).str();
  // The length is that of the expected text: r, the three characters ";1;", the name and a final
  // ";", hence + 4.
  EXPECT_EQ(info.substr(0, r.size() + own.size() + 4), r + ";1;" + own + ";") << info;
  EXPECT_NE(info.find(r + "/thread/avgpump;0;Avg. pump interval;"), std::string::npos);
  EXPECT_EQ(info.find("/messages"), std::string::npos);
  const SoString messages("messages");
  const std::string listed = TellwynThread::ping(own, "INFO", 5, &messages).str();
  // This part has a root of its own, "/messages", with the application's path below it; in the
  // whole dump the queues are found under "/instances".
  EXPECT_NE(listed.find("/messages;1;Messages;;\n/messages" + r + ";1;" + own + ";1;\n"), std::string::npos)
      << listed;
  EXPECT_NE(listed.find("/messages" + r + "/" + own + "/in/msg42;"), std::string::npos);
  const std::string all = TellwynThread::ping(own, "DIAGNOSTICS", 5, nullptr).str();
  // The heading has 19 characters, and its newline makes 20.
  EXPECT_EQ(all.substr(0, 20), "Tellwyn Diagnostics\n");
  delete main;
  Tellwyn::shutdown();
}

// The table's lines of the targets that run: the own application's from
// here, another's as its messaging thread tells them; one that does not
// run is only installed. The other application is a second process that
// starts before this one's library, as another program would.
TEST(Diagnostics, TheTableShowsEachRunningTargetWithWhatItSaysOfItself) {
  messaging_test::OwnFolders();
  // Done before the fork, so the child inherits what it sets up.
  ZqObjects::initIdentity();
  const std::string caps = kelvra::testkit::TempPath("running-caps.ini");
  // Three targets, of which two will run and idle-1.0 will not: that gives the counts 3, 2 and 1
  // below. The groups section is not counted as a target; it puts own-5.0 into "crew". The
  // variable is set before the fork, so both processes read the same table.
  std::ofstream(caps) << "[/vostrel/tellwyn/own-5.0]\nPath=/opt/own/own\n\n"
                         "[/vostrel/tellwyn/other-1.0]\nPath=/opt/other/other\n\n"
                         "[/vostrel/tellwyn/idle-1.0]\nPath=/opt/idle/idle\n\n"
                         "[/vostrel/tellwyn/groups]\nGroup1=/vostrel/tellwyn/groups/crew/1.0/own-5.0\n";
  ::setenv("KELVRA_CAPS_DB", caps.c_str(), 1);
  // Nothing is ever written to this pipe. Closing the parent's write end is the signal for the
  // child to stop.
  int control[2];
  ASSERT_EQ(::pipe(control), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(control[1]);
    // The child uses no test macros; its exit code is how it reports to the parent.
    Tellwyn::init("other-1.0", false);
    auto* main = new Tellwyn("other-1.0", nullptr, true, nullptr);
    // Pumps until the asking side closes its end.
    for (;;) {
      // A closed write end is reported as a hang-up even though only POLLIN is asked for. It can
      // be seen because the child closed its own copy of that end first. The 20 ms limit lets the
      // pump run in between.
      pollfd p{control[0], POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) break;
      Tellwyn::pump(3, nullptr);
    }
    // The child cleans up after itself and leaves with _exit, so the parent's exit handlers and
    // test report, copied by the fork, do not run a second time.
    delete main;
    Tellwyn::shutdown();
    ::_exit(0);
  }
  ::close(control[0]);
  ASSERT_TRUE(Tellwyn::init("own-5.0", false));
  auto* main = new Tellwyn("own-5.0", nullptr, true, nullptr);
  // Up once its messaging thread answers (its ping endpoint comes first).
  std::string answer;
  // Asks again until the child is up, up to 500 times; an early question ends with some other
  // answer and is repeated after 20 ms.
  for (int i = 0; i < 500; ++i) {
    answer = TellwynThread::ping("other-1.0", "ECHO_REQUEST", 1, nullptr).str();
    if (answer == "ECHO_RESPONSE") break;
    ::usleep(20'000);
  }
  ASSERT_EQ(answer, "ECHO_RESPONSE");
  ASSERT_TRUE(Tellwyn::isRunning("other-1.0"));
  SoString tree;
  ZqObjects::dumpDiagnostics(tree, false);
  const std::string text = tree.str();
  const std::string t = "/own-5.0/targets";
  const std::string own = t + "/running/own-5.0";
  const std::string other = t + "/running/other-1.0";
  // The entries leave out the newline, which the search adds, so each has to match up to the end
  // of its line. A target that is not running has an empty value, hence the ";;" of idle-1.0.
  for (const std::string& line : std::vector<std::string>{
           t + ";1;Targets;3;", t + "/running;1;Running;2;", t + "/installed;1;Installed;1;",
           own + ";1;own-5.0;IDLE;", own + "/group;0;Group;crew;", own + "/status;0;Status;IDLE;",
           own + "/context/build;0;Build;JX 4.0.2;", own + "/thread;1;Thread;own-5.0#thread;",
           own + "/thread/ping/STATUS;1;STATUS;IDLE;", other + "/path;0;Path;/opt/other/other;",
           other + "/context/build;0;Build;JX 4.0.2;", other + "/thread;1;Thread;other-1.0#thread;",
           t + "/installed/idle-1.0;1;idle-1.0;;", t + "/installed/idle-1.0/status;0;Status;(not running);"})
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
  // The other application's status is its own thread's answer.
  EXPECT_TRUE(std::regex_search(text, std::regex(other + ";1;other-1.0;(IDLE|PUMPING|BUSY);\n"))) << text;
  // The context's name, path and status are the target's lines already.
  for (const std::string& node : {own, other}) {
    EXPECT_EQ(text.find(node + "/context/name;"), std::string::npos) << node;
    EXPECT_EQ(text.find(node + "/context/path;"), std::string::npos) << node;
  }
  EXPECT_EQ(ZqObjects::diagnosticsText(text), PythonText(text));
  // Asked of the messaging thread, which writes its own lines itself.
  const SoString which("connector");
  const std::string asked = TellwynThread::ping("own-5.0", "INFO", 10, &which).str();
  EXPECT_NE(asked.find("/targets/running/own-5.0/thread;1;Thread;own-5.0#thread;\n"), std::string::npos)
      << asked;
  ::close(control[1]);
  int status = -1;
  ::waitpid(pid, &status, 0);
  // Exit code 0 shows that the child left its loop and got through its own delete and shutdown.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  delete main;
  Tellwyn::shutdown();
  ::unsetenv("KELVRA_CAPS_DB");
}

// While the messaging thread waits for an application that runs and never
// answers (its sockets are there, nobody reads them), the program's pump
// still sets its status at once.
TEST(Diagnostics, ThePumpGoesOnWhileTheThreadWaitsForAnotherApplication) {
  messaging_test::OwnFolders();
  const std::string caps = kelvra::testkit::TempPath("silent-caps.ini");
  std::ofstream(caps) << "[/vostrel/tellwyn/silent-1.0]\nPath=/opt/silent/silent\n";
  ::setenv("KELVRA_CAPS_DB", caps.c_str(), 1);
  // Time stands still until Advance is called, so the thread's question to the silent application
  // stays open as long as the test needs it. The clock is declared before init and outlives
  // shutdown.
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  ASSERT_TRUE(Tellwyn::init("quick-5.0", false));
  auto* main = new Tellwyn("quick-5.0", nullptr, true, nullptr);
  // Holding both names open makes the application count as running; neither stream is ever read.
  ZqObjects::InterAppStream silent("silent-1.0");
  ZqObjects::InterAppStream silentThread("silent-1.0#thread");
  ASSERT_TRUE(silent.IsOpen() && silentThread.IsOpen());
  // ping blocks until it has an answer, so it runs beside the test. Its 120 seconds have to
  // outlast the questions the thread itself asks, or the result would be "Timeout" instead of the
  // lines.
  auto asked = std::async(std::launch::async, [] {
    const SoString which("connector");
    return TellwynThread::ping("quick-5.0", "INFO", 120, &which).str();
  });
  // The thread is asking the silent application for its status.
  for (int i = 0; i < 500 && !silentThread.HasMessage(); ++i) ::usleep(10'000);
  // The waiting question proves that the thread is in the middle of its wait. Without this check,
  // setStatus could run before the wait and the test would show nothing.
  ASSERT_TRUE(silentThread.HasMessage());
  TellwynThread* thread = TellwynThread::globalMessagingThread();
  // Run on a thread of its own, so a call that blocks shows up as a missed 5 second limit.
  auto pumped = std::async(std::launch::async, [thread] { return thread->setStatus("STATUS", "PUMPING"); });
  EXPECT_EQ(pumped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Its questions time out on the process clock, one after the other.
  for (int i = 0; i < 200 && asked.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready; ++i)
    clock.Advance(1'000'000);
  // The loop above moves the clock in steps of one second, with up to 20 ms of real time after
  // each for the thread to react and ask its next question.
  ASSERT_EQ(asked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const std::string lines = asked.get();
  // The silent application is still listed as running, with "Timeout" where its status would be.
  EXPECT_NE(lines.find("/targets/running/silent-1.0;1;silent-1.0;Timeout;\n"), std::string::npos) << lines;
  // The setStatus call has to be over before the library is shut down.
  pumped.get();
  delete main;
  Tellwyn::shutdown();
  ::unsetenv("KELVRA_CAPS_DB");
}

}  // namespace

namespace {

TEST(Forwarding, AnotherApplicationAsksForTheMessageTraffic) {
  messaging_test::OwnFolders();
  const std::string own = Unique("fwd-5.0");
  const std::string watcherName = Unique("watcher-1.0");
  ASSERT_TRUE(Tellwyn::init(own, false));
  auto* main = new Tellwyn(own, nullptr, true, nullptr);
  std::vector<Message> seen;
  auto* watcher = new Tellwyn(watcherName, new Watcher(seen), false, nullptr);
  // In and out again: the handler comes and goes with the question.
  EXPECT_EQ(TellwynThread::ping(own, "FWDLOGS=" + watcherName, 5, nullptr), watcherName);
  EXPECT_NE(main->findHandler("FWDLOGS", -1), nullptr);
  EXPECT_EQ(TellwynThread::globalMessagingThread()->getStatus("FWDLOGS"), watcherName);
  // An empty name switches the forwarding off. Since no reply comes, the ping uses up its whole
  // time, which is why it gets 1 second and not 5.
  EXPECT_EQ(TellwynThread::ping(own, "FWDLOGS=", 1, nullptr), "Timeout");  // no reply
  EXPECT_EQ(main->findHandler("FWDLOGS", -1), nullptr);
  EXPECT_EQ(TellwynThread::globalMessagingThread()->getStatus("FWDLOGS"), "");
  // A key the thread does not know gets no reply either.
  EXPECT_EQ(TellwynThread::ping(own, "NOTAKEY=" + watcherName, 1, nullptr), "Timeout");
  // Messages that reach the main endpoint go on to the watcher.
  EXPECT_EQ(TellwynThread::ping(own, "FWDMESSAGES=" + watcherName, 5, nullptr), watcherName);
  Message m;
  m.target = SoString(own);
  m.sender = watcher->getSpecifier();
  m.body = SoString("app.name");
  m.serialNumber = 7;
  ASSERT_TRUE(watcher->send(m, false, 0, nullptr));
  // Both endpoints live in this process, so the same pumps take the message to the main endpoint
  // and then the forwarded copy to the watcher.
  for (int i = 0; i < 5; ++i) Tellwyn::pump(3, nullptr);
  ASSERT_FALSE(seen.empty());
  const Message& forwarded = seen.front();
  EXPECT_EQ(forwarded.getHeader("Command"), "FWDMESSAGES");
  // The header names the queue the message was in, while the body holds the message's own dump
  // lines, as "/msg7/body/text".
  EXPECT_EQ(forwarded.getHeader("MsgRoot"), main->queuePath("in"));
  EXPECT_NE(forwarded.body.str().find("/msg7/body/text;0;Text;app.name\n"), std::string::npos)
      << forwarded.body.str();
  // The message's line has its state here, where the plain dump in MessageLines has the serial.
  EXPECT_NE(forwarded.body.str().find("];queued;\n"), std::string::npos);
  delete watcher;
  delete main;
  Tellwyn::shutdown();
}

// An application the table knows but that does not run is "ISNOTRUNNING".
TEST(Forwarding, PingsTellInstalledFromUnknown) {
  messaging_test::OwnFolders();
  const std::string caps = kelvra::testkit::TempPath("ping-caps.ini");
  const std::string installed = Unique("installed") + "-1.0";
  std::ofstream(caps) << "[/vostrel/tellwyn/" << installed << "]\nPath=/opt/installed\n";
  ::setenv("KELVRA_CAPS_DB", caps.c_str(), 1);
  const std::string own = Unique("asker-5.0");
  ASSERT_TRUE(Tellwyn::init(own, false));
  // No endpoint is created in this test: after init alone, ping can tell from the table that a
  // target is known but not running.
  EXPECT_EQ(TellwynThread::ping(installed, "STATUS", 5, nullptr), "ISNOTRUNNING");
  EXPECT_EQ(TellwynThread::ping(Unique("unknown-1.0"), "STATUS", 5, nullptr), "ISNOTINSTALLED");
  Tellwyn::shutdown();
  ::unsetenv("KELVRA_CAPS_DB");
}

}  // namespace
