// The debugger back end in a host that runs engines as the program does,
// driven from outside by the test debugger (client/debug_client.py).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "messaging/core/Message.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/debugger/IDEBackend.h"
#include "messaging/tests/TestSupport.h"
#include "messaging/transport/Identity.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"

// Passed on to the spawned clients, so they run with the host's environment.
extern char** environ;

namespace {

using ZqObjects::IDEBackend;
using ZqObjects::Tellwyn;

// Tests subtract a time printed by the client from these values, which works only while both
// processes read the same system-wide monotonic clock.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The real back end; "User" requests let the test debugger make, run and
// end engines of the host.
class HostBackend : public IDEBackend {
 public:
  // Owned here, so erasing an entry ends its engine. As members of the derived class they are
  // destroyed before the base back end, so an engine still in the map goes while its debugger
  // exists.
  std::map<std::string, std::unique_ptr<ZqScript::Engine>> extra;
  // Set by evaluate and read by the tests once the client has finished.
  int lastEvaluationCode = 0;
  double lastEvaluationEnd = 0;

  // The body is a verb, an engine name and the rest of the line: "run e1 1+1" gives "run", "e1"
  // and " 1+1". The leading space stays, which does not matter to a script, and the script cannot
  // go past the first line feed.
  int userCommand(const Tellwyn::Message& request, std::u16string& text) override {
    std::istringstream in(request.body.str());
    std::string verb, name;
    in >> verb >> name;
    std::string rest;
    std::getline(in, rest);
    text.clear();
    if (verb == "make") {
      // Making a name that exists replaces its engine, and the old one is destroyed here.
      extra[name].reset(ZqScript::Engine::createEngine(0));
      extra[name]->setName(name.c_str());
      extra[name]->setDebugger(static_cast<ZqScript::Debugger*>(this));
    } else if (verb == "run" && extra.count(name) != 0) {
      // The script runs inside the request, so this call returns only when the script has ended,
      // however long it was held at a break.
      auto script = extra[name]->compile(ZqCore::String(rest.c_str()), ZqCore::String("run.js"), 0);
      ZqCore::Variant value;
      if (script) extra[name]->execute(script, &value, 0, 0, 0);
    } else if (verb == "end") {
      extra.erase(name);
    }
    // An unknown verb, or a run of an engine that does not exist, also returns 0 with an empty
    // text.
    return 0;
  }
  void evaluate(std::u16string& result, ZqScript::Engine& engine, const Tellwyn::Message& request,
                ZqCore::Error& error) override {
    // The result is recorded after the base has finished, so the time includes any wait at a
    // break. When one evaluation runs inside another, the outer one returns last and its values
    // are the ones that stay.
    IDEBackend::evaluate(result, engine, request, error);
    lastEvaluationCode = error.getCode();
    lastEvaluationEnd = SteadySeconds();
  }
};

// Socket inodes of the process that are INET or INET6 sockets.
std::vector<std::string> InetSockets() {
  // The kernel's tables cover the whole network namespace, not just this process, so their inodes
  // are collected first and then matched against the process's own descriptors.
  std::set<std::string> inet;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6", "/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(table);
    std::string line;
    // The first line holds the column headings.
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string f;
      // Reads field after field into the same string, which holds the tenth when the loop ends.
      for (int i = 0; i < 10 && fields >> f; ++i) {
      }
      inet.insert(f);  // the tenth field is the inode
    }
  }
  std::vector<std::string> found;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    // With an error code a descriptor that cannot be read gives an empty target instead of an
    // exception.
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) {
      // "socket:[12345]" has 14 characters: the prefix takes 8 and the bracket 1, leaving 5 for
      // the inode.
      const std::string inode = target.substr(8, target.size() - 9);
      if (inet.count(inode) != 0) found.push_back(inode);
    }
  }
  return found;
}

// Adds the back end to what every test here needs. It is a plain pointer because it must be
// deleted at a set point between detaching the engine and destroying it.
class DebuggerHost : public ::testing::Test {
 protected:
  void SetUp() override {
    messaging_test::OwnFolders();
    ZqObjects::initIdentity();
    ASSERT_TRUE(Tellwyn::init("kelvra-5.0", false));
    main_ = new Tellwyn("kelvra-5.0", nullptr, true, nullptr);
    engine_.reset(ZqScript::Engine::createEngine(0));
    engine_->setName("kelvra5");
    backend_ = new HostBackend();
    engine_->setDebugger(static_cast<ZqScript::Debugger*>(backend_));
    dir_ = kelvra::testkit::TempPath("debug");
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // Detached first, so the end of the engine does not call into a deleted back end.
    engine_->setDebugger(nullptr);
    delete backend_;
    engine_.reset();
    delete main_;
    Tellwyn::shutdown();
  }

  // Runs the test debugger with a scenario while the host pumps its
  // messages as the program's idle pump does; its output.
  std::string Client(const std::vector<std::string>& args, int* status = nullptr) {
    // The read end is made non-blocking, since this thread must keep pumping while the client
    // runs. The client's standard output becomes the write end.
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // The first entry is also the program to start, and posix_spawn does not search the path for
    // it. The runtime folder comes from the environment and must be set by now.
    std::vector<std::string> argv = {
        KELVRA_PYTHON3, std::string(KELVRA_DEBUGGER_TESTS_DIR) + "/client/debug_client.py",
        std::getenv("KELVRA_RUNTIME_DIR"), registry::Store::HiveFilePath(registry::Hive::kCurrentUser)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    // These point into the strings of argv, which must not change until the spawn is done. The
    // list ends with a null pointer.
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    int wstatus = 0;
    // A limit for the whole scenario, so a client that waits for an answer that does not come
    // fails the test instead of hanging it.
    const double deadline = SteadySeconds() + 60;
    for (;;) {
      // The client's requests are answered from here, on the thread that owns the engines.
      Tellwyn::pump(3, nullptr);
      char buffer[4096];
      ssize_t n;
      // Emptied on every round, so the client does not block on a full pipe.
      while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
      // With WNOHANG the call gives 0 while the client still runs, and its process number once it
      // has ended.
      if (::waitpid(pid, &wstatus, WNOHANG) == pid) break;
      if (SteadySeconds() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &wstatus, 0);
        ADD_FAILURE() << "client hung";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // What the client wrote between the last read and its exit is still in the pipe, so it is
    // drained once more.
    ssize_t n;
    char buffer[4096];
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    // A client ended by a signal, such as the kill above, has no exit code and gives -1, which no
    // scenario accepts.
    if (status != nullptr) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return text;
  }

  // All three checks are needed: the exit code catches a crash, "FAIL" a failed step, and the
  // demand for at least one "ok " a client that ended without doing anything. The output is shown
  // with each failure.
  void ExpectScenario(const std::vector<std::string>& args) {
    int status = -1;
    const std::string out = Client(args, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    EXPECT_NE(out.find("ok "), std::string::npos) << out;
  }

  std::string dir_;
  Tellwyn* main_ = nullptr;
  std::unique_ptr<ZqScript::Engine> engine_;
  HostBackend* backend_ = nullptr;
};

TEST_F(DebuggerHost, AnswersInfoConnectAndTheEngineIndependentInterfaceAndHoldsNoNetworkSocket) {
  // Checked before and after the scenario, so neither the set-up nor the conversation itself may
  // open a network socket.
  EXPECT_EQ(InetSockets(), std::vector<std::string>{});
  ExpectScenario({"basics"});
  EXPECT_EQ(InetSockets(), std::vector<std::string>{});
}

TEST_F(DebuggerHost, DebugsAScriptFileThroughBreakpointsEvaluationVariablesFramesAndSteps) {
  ExpectScenario({"session", dir_ + "/session.js"});
}

TEST_F(DebuggerHost, ReportsUncaughtErrorsAnswersBusyAndStopsARunningScript) { ExpectScenario({"errors"}); }

TEST_F(DebuggerHost, FormatsValuesProfilesAndScriptListsAndReadsScriptFiles) {
  const std::string scripts = dir_ + "/scripts";
  std::filesystem::create_directories(scripts + "/sub");
  // A comma in a folder name puts the escaping of list fields to the test.
  std::filesystem::create_directories(scripts + "/a,b");
  std::ofstream(scripts + "/two.jsx") << "2";
  std::ofstream(scripts + "/one.js") << "'" << scripts << "'";
  std::ofstream(scripts + "/notes.txt") << "not a script";
  // The byte E9 before the quote is not valid UTF-8, so the file has to be read as Latin-1.
  std::ofstream(dir_ + "/latin1.js") << "'caf\xE9'";
  std::filesystem::create_directories(dir_ + "/included");
  // The main file works only when the include is resolved: part is 41, so the result is 42.
  std::ofstream(dir_ + "/included/main.js") << "#include \"part.jsxinc\"\npart + 1";
  std::ofstream(dir_ + "/included/part.jsxinc") << "var part = 41;";
  backend_->setScriptsFolder(scripts);
  ExpectScenario({"tables", scripts, dir_ + "/latin1.js", dir_ + "/included"});
  // A missing folder lists nothing.
  backend_->setScriptsFolder(dir_ + "/none");
  // Filled beforehand, so an empty result shows that the list was written and not just left alone.
  std::u16string list = u"x";
  backend_->listScripts("kelvra5", list);
  EXPECT_EQ(list, u"");
}

TEST_F(DebuggerHost, HostileRequestsAnswerErrorsInBoundedTime) {
  // No one writes to this FIFO, so an ordinary open for reading would hold the host.
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ExpectScenario({"hostile", fifo});
}

TEST_F(DebuggerHost, ADebuggerThatQuitsAtABreakEndsTheWaitAndHaltsTheScript) {
  // The client is run directly, because the time it prints on quitting is needed here.
  const std::string out = Client({"quit"});
  const std::size_t at = out.find("quit ");
  ASSERT_NE(at, std::string::npos) << out;
  // Skips the five characters of "quit " and reads the seconds that follow.
  const double quit = std::stod(out.substr(at + 5));
  EXPECT_EQ(backend_->lastEvaluationCode, ZqScript::kErrorHalted);
  const double ms = (backend_->lastEvaluationEnd - quit) * 1000;
  std::printf("wait ended %.1f ms after the debugger quit\n", ms);
  // The bound is six steps of the 50 ms wait, so the loss has to be noticed within a few steps and
  // not at some long time-out.
  EXPECT_LT(ms, 300);
}

// Text evaluated at a break meets its time-out and the debugger's stop as a
// running script does, instead of holding the program at the break.
TEST_F(DebuggerHost, AnEndlessEvaluationAtABreakEndsAtItsTimeOutOrAStopAndTheBreakHolds) {
  ExpectScenario({"endless"});
}

TEST_F(DebuggerHost, ADebuggerThatQuitsDuringAnEndlessEvaluationAtABreakHaltsTheScript) {
  const std::string out = Client({"quitineval"});
  const std::size_t at = out.find("quit ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
  const double quit = std::stod(out.substr(at + 5));
  // The script must end as halted; a plain time-out of the inner evaluation would leave another
  // code or a later end.
  EXPECT_EQ(backend_->lastEvaluationCode, ZqScript::kErrorHalted);
  const double ms = (backend_->lastEvaluationEnd - quit) * 1000;
  std::printf("script halted %.1f ms after the debugger quit\n", ms);
  EXPECT_LT(ms, 300);
}

// Without a debugger the first output that asks for one turns debugging
// off: later output and stops are dropped without another launch, and the
// script goes on.
TEST_F(DebuggerHost, WithoutADebuggerTheFirstCallForOneTurnsDebuggingOff) {
  // Counts the launches: the script asks for a debugger three times, with two prints and a stop,
  // and one launch is allowed.
  int launches = 0;
  backend_->setLauncher([&](std::string_view specifier, std::string_view parameters) {
    EXPECT_EQ(specifier, "jxtoolkit#dbg");
    EXPECT_EQ(parameters, "-RemoteLaunch");
    ++launches;
    // False says the debugger could not be started, so there is nothing to wait for.
    return false;
  });
  auto script =
      engine_->compile(ZqCore::String("print('a'); print('b'); debugger; 5"), ZqCore::String("s.js"), 0);
  ZqCore::Variant value;
  ASSERT_TRUE(engine_->execute(script, &value, 0, 0, 0));
  EXPECT_EQ(value.toString(), u"5");
  // Level 0 is the lasting mark that debugging was turned off; the value 5 above shows the script
  // still ran to its end.
  EXPECT_EQ(engine_->getDebugLevel(), 0);
  EXPECT_EQ(launches, 1);
}

// A debugger that comes up three seconds (process clock) after its launch
// gets the connection request and then the break.
TEST_F(DebuggerHost, ADebuggerLaunchedAtAStopGetsTheConnectRequestThenTheBreak) {
  // Time on the process clock moves only when the driver thread advances it. The engine runs on
  // the test's thread and waits on this clock, so without the driver its wait would not end.
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  // Shared by the two threads. The driver also watches this one, so it can leave if the script
  // ends without a launch.
  std::atomic<bool> done{false};
  std::atomic<bool> launched{false};
  pid_t client = 0;
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  // Reports success although nothing runs yet; the driver starts the client later, which plays a
  // debugger that is slow to come up.
  backend_->setLauncher([&](std::string_view, std::string_view) {
    launched = true;
    return true;
  });
  std::thread driver([&] {
    while (!launched && !done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Three seconds go by before the debugger runs.
    for (int i = 0; i < 60 && !done; ++i) {
      // Sixty steps of 50,000 microseconds make the three seconds. A step is taken only once a
      // timer is pending, so the clock does not run ahead of a host that has not begun to wait.
      if (clock.WaitForPendingTimers(1, std::chrono::milliseconds(2000))) clock.Advance(50'000);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> argv = {KELVRA_PYTHON3,
                                     std::string(KELVRA_DEBUGGER_TESTS_DIR) + "/client/debug_client.py",
                                     std::getenv("KELVRA_RUNTIME_DIR"),
                                     registry::Store::HiveFilePath(registry::Hive::kCurrentUser), "launched"};
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    // The process number is written on this thread and read by the test after the join, so it
    // needs no lock.
    posix_spawn(&client, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // From here on the clock goes at about real speed: each check of the
    // debugger pings it, and a debugger's socket holds only a few datagrams.
    while (!done) {
      // One 50 ms step is followed by a real pause of 20 ms, which gives the client time to empty
      // its socket between pings.
      if (clock.WaitForPendingTimers(1, std::chrono::milliseconds(50))) clock.Advance(50'000);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  auto script =
      engine_->compile(ZqCore::String("var a = 1;\ndebugger;\na + 1"), ZqCore::String("/t/l.js"), 0);
  ZqCore::Variant value;
  // Holds this thread through the launch, the connection and the break, until the debugger lets
  // the script go on.
  const bool ran = engine_->execute(script, &value, 0, 0, 0);
  // Must be set before the join, as the driver's last loop runs until it sees it.
  done = true;
  driver.join();
  ::close(out[1]);
  int status = -1;
  // Zero means no client was started; the status then stays -1, which does not count as a normal
  // exit and fails the check below.
  if (client != 0) ::waitpid(client, &status, 0);
  std::string text;
  char buffer[4096];
  // This pipe blocks, so the loop ends by end of file: the client has exited and the host's own
  // write end is closed above.
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  EXPECT_TRUE(ran) << engine_->getError().getCode() << " "
                   << ZqCore::ToEngineText(engine_->getError().getFullText()) << "\n"
                   << text;
  // The variable set before the stop is still there after it: 1 + 1 gives 2.
  EXPECT_EQ(value.toString(), u"2");
  // Debugging stays on, unlike after a launch that fails, which leaves level 0.
  EXPECT_EQ(engine_->getDebugLevel(), 1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
  EXPECT_EQ(text.find("FAIL"), std::string::npos) << text;
  EXPECT_NE(text.find("ok ConnectRequest"), std::string::npos) << text;
}

}  // namespace
