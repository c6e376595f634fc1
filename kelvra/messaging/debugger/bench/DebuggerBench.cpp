// A script loop of 10^7 iterations in an engine with the debugger back end
// attached (no breakpoint) against the same loop on Debian's libduktape,
// which has no debugger support, in a helper process; and an "Eval" round
// trip of the test debugger against a "STATUS" ping of the messaging thread
// on the same transport. The ratios of the medians are printed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Jaxtel/ZqScript.h"
#include "benchkit/SideBySide.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/debugger/IDEBackend.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"

namespace {

// The closing "s" makes the sum the script's value, which the peer prints after its time. The text
// goes to a shell between single quotes, so it must not contain one.
const char* const kLoop = "var s = 0; for (var i = 0; i < 10000000; i++) { s += i; } s";
std::vector<double> gOurs, gPeer;

// Gives -1 when the peer cannot be started or does not print both its time and the script's value.
double PeerSeconds() {
  const std::string command = std::string(KELVRA_DUK_PEER) + " '" + kLoop + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  double seconds = -1;
  char value[64] = {};
  // The width 63 leaves room for the terminating zero in the 64-byte buffer.
  if (std::fscanf(pipe, "%lf %63s", &seconds, value) != 2) seconds = -1;
  ::pclose(pipe);
  return seconds;
}

void BM_LoopWithDebuggerAttached(benchmark::State& state) {
  if (std::getenv("KELVRA_RUNTIME_DIR") == nullptr)
    ::setenv("KELVRA_RUNTIME_DIR", kelvra::testkit::NewTempDir("debug-bench").c_str(), 1);
  // The back end needs a main endpoint, so messaging and that endpoint come up before it.
  ZqObjects::Tellwyn::init("kelvra-5.0", false);
  auto* main = new ZqObjects::Tellwyn("kelvra-5.0", nullptr, true, nullptr);
  ZqScript::Engine* engine = ZqScript::Engine::createEngine(0);
  engine->setName("kelvra5");
  auto* backend = new ZqObjects::IDEBackend();
  engine->setDebugger(static_cast<ZqScript::Debugger*>(backend));
  // Compiled once ahead of the loop, so the timed part holds the execution alone.
  auto script = engine->compile(ZqCore::String(kLoop), ZqCore::String("loop.js"), 0);
  for (auto _ : state) {
    // Processor time of this thread, as the peer measures it, so neither starting the helper nor
    // waiting for it counts.
    const double t0 = kelvra::benchkit::ThreadSeconds();
    ZqCore::Variant value;
    engine->execute(script, &value, 0, 0, 0);
    gOurs.push_back(kelvra::benchkit::ThreadSeconds() - t0);
    const double peer = PeerSeconds();
    if (peer <= 0) {
      state.SkipWithError("the libduktape peer did not run");
      break;
    }
    gPeer.push_back(peer);
    state.SetIterationTime(gOurs.back());
  }
  // The engine lets go of the back end before that is deleted, and the endpoint goes after both.
  engine->setDebugger(nullptr);
  delete backend;
  delete engine;
  delete main;
  ZqObjects::Tellwyn::shutdown();
}
// Both in seconds, as the client reports them; a ping time of 0 means no report, and main then
// prints no line for it.
double gEval = 0, gPing = 0;

// The host pumps as the program's idle pump does while the test debugger
// times its round trips.
void BM_EvalRoundTripAgainstStatusPing(benchmark::State& state) {
  if (std::getenv("KELVRA_RUNTIME_DIR") == nullptr)
    ::setenv("KELVRA_RUNTIME_DIR", kelvra::testkit::NewTempDir("debug-bench").c_str(), 1);
  ZqObjects::Tellwyn::init("kelvra-5.0", false);
  auto* main = new ZqObjects::Tellwyn("kelvra-5.0", nullptr, true, nullptr);
  ZqScript::Engine* engine = ZqScript::Engine::createEngine(0);
  engine->setName("kelvra5");
  auto* backend = new ZqObjects::IDEBackend();
  engine->setDebugger(static_cast<ZqScript::Debugger*>(backend));
  for (auto _ : state) {
    const std::string command =
        std::string(KELVRA_PYTHON3) + " " + KELVRA_DEBUG_CLIENT + " " + std::getenv("KELVRA_RUNTIME_DIR") +
        " " + registry::Store::HiveFilePath(registry::Hive::kCurrentUser) + " roundtrips 200";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) break;
    // The read must not block: the client's requests are answered from the pump in this same loop,
    // so a blocking read would leave both sides waiting for each other.
    const int fd = fileno(pipe);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    std::string out;
    for (;;) {
      ZqObjects::Tellwyn::pump(3, nullptr);
      char buffer[4096];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
      // Zero is the end of the client's output. A read that finds nothing yet gives -1 and the
      // loop goes round again.
      if (n == 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ::pclose(pipe);
    // The report is searched for, as other output may stand before it.
    const std::size_t at = out.find("roundtrips ");
    if (at == std::string::npos || std::sscanf(out.c_str() + at, "roundtrips %lf %lf", &gEval, &gPing) != 2) {
      state.SkipWithError("the test debugger did not report");
      break;
    }
    state.SetIterationTime(gEval);
  }
  engine->setDebugger(nullptr);
  delete backend;
  delete engine;
  delete main;
  ZqObjects::Tellwyn::shutdown();
}
// One iteration is enough, because each starts a whole client process that does its own timing.
BENCHMARK(BM_EvalRoundTripAgainstStatusPing)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_LoopWithDebuggerAttached)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// Takes a copy, so the sort leaves the caller's samples in order. Seven samples give v[3], the
// true middle; an even count gives the upper of the two middle ones.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark that was filtered out or failed early leaves its samples empty, and its line is
  // left out rather than dividing by zero.
  if (!gOurs.empty() && !gPeer.empty()) {
    std::printf(
        "10^7-iteration loop: back end attached %.1f ms, Debian libduktape %.1f ms, ratio %.2f (target <= "
        "1.5)\n",
        Median(gOurs) * 1000, Median(gPeer) * 1000, Median(gOurs) / Median(gPeer));
  }
  if (gPing > 0)
    std::printf("round trip: Eval %.1f us, STATUS ping %.1f us, ratio %.2f (target <= 2)\n", gEval * 1e6,
                gPing * 1e6, gEval / gPing);
  return 0;
}
