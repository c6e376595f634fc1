// 1 KiB messages from one process to another: the library (write, sign,
// send, receive, verify, read) against a bare AF_UNIX datagram loop that
// moves the same bytes between the same two processes, in the same run.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "messaging/core/Message.h"
#include "messaging/core/MessageGlobals.h"
#include "messaging/transport/Identity.h"
#include "messaging/transport/InterAppStream.h"
#include "testing/TempFiles.h"

namespace {

using ZqObjects::InterAppStream;
using ZqObjects::SoString;
using Message = ZqObjects::Tellwyn::Message;

// Messages per iteration. Each iteration forks a new receiver that expects exactly this many.
constexpr int kBatch = 2000;
// Messages per second, set by TwoProcesses and read in main() for the closing ratio. Zero means
// that the benchmark has not run.
double gLibraryRate = 0;
double gBareRate = 0;

// The process id keeps two runs at the same time from sharing a name. It is called in the parent
// before the fork, so sender and receiver hold the same string.
std::string Name(const char* what) { return std::string(what) + "_" + std::to_string(::getpid()); }

// The receiving process: reads `count` messages, each checked as the
// library checks them, then answers one byte on `done`.
void LibraryReceiver(const std::string& name, int ready, int done, int count) {
  InterAppStream in(name);
  // The parent sends nothing until it has read this byte, so no message goes to a name that is not
  // open yet.
  const char go = in.IsOpen() ? 1 : 0;
  (void)!::write(ready, &go, 1);
  int good = 0;
  while (good < count) {
    // A wait that brings nothing ends the loop. The count then falls short, the answer is 0 and
    // the parent reports lost messages.
    if (!in.WaitForMessage(1000)) break;
    // One wait may cover several messages, so everything that has arrived is taken before waiting
    // again.
    while (in.Receive()) {
      const SoString text = in.TakeReceived();
      Message m;
      m.readFrom(text.view());
      if (m.digestStatus.empty() && m.body.length() == 1024) ++good;
    }
  }
  const char result = good == count ? 1 : 0;
  (void)!::write(done, &result, 1);
}

void BareReceiver(const std::string& path, int ready, int done, int count) {
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ::unlink(path.c_str());
  // Ready is answered only after bind, because the parent's sendto needs the path to exist.
  const char go = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 1 : 0;
  (void)!::write(ready, &go, 1);
  std::string buffer(1 << 16, '\0');
  int got = 0;
  while (got<count&& ::recv(fd, buffer.data(), buffer.size(), 0)> 0) ++got;
  const char result = got == count ? 1 : 0;
  (void)!::write(done, &result, 1);
  ::close(fd);
}

// Runs one batch per iteration: fork the receiver, wait until it is ready, send, wait for its
// verdict. The clock runs from the first send to the receiver's answer, so messages still queued
// after the last send are paid for, while the fork and the set-up are not.
template <typename Receive, typename Send>
void TwoProcesses(benchmark::State& state, double& rate, Receive receive, Send send) {
  double seconds = 0;
  std::int64_t messages = 0;
  for (auto _ : state) {
    int ready[2], done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) state.SkipWithError("pipe");
    const pid_t child = ::fork();
    // The child leaves through _exit, so it never returns into the benchmark loop and does not run
    // the exit handlers or flush the output buffers it inherited.
    if (child == 0) {
      receive(ready[1], done[1]);
      ::_exit(0);
    }
    char go = 0;
    if (::read(ready[0], &go, 1) != 1 || go != 1) state.SkipWithError("receiver");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) send(i);
    char ok = 0;
    if (::read(done[0], &ok, 1) != 1 || ok != 1) state.SkipWithError("messages lost");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(took);
    seconds += took;
    messages += kBatch;
    ::waitpid(child, nullptr, 0);
    // Both ends of both pipes are closed in each iteration, or a long run would use up the
    // descriptors.
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
  }
  // Assigned, not added up: the library may call the benchmark several times while it settles the
  // iteration count, and the last call's rate stands.
  rate = seconds > 0 ? static_cast<double>(messages) / seconds : 0;
  state.SetItemsProcessed(messages);
}

void BM_Library1KiB(benchmark::State& state) {
  ZqObjects::initIdentity();
  // Set before TwoProcesses forks, so the receiver inherits the same settings and checks what the
  // sender signs.
  TellwynData::MessageGlobals::get().setDigest(true);
  TellwynData::MessageGlobals::get().setAuthentication(true);
  const std::string name = Name("bench-rx");
  InterAppStream out(Name("bench-tx"));
  const std::string body(1024, 'b');
  TwoProcesses(
      state, gLibraryRate, [&](int ready, int done) { LibraryReceiver(name, ready, done, kBatch); },
      [&](int i) {
        Message m;
        m.target = SoString(name);
        m.sender = out.name();
        // Runs from 1 to 2000 and starts again at 1 for the next batch, which has a new receiver.
        m.serialNumber = static_cast<std::uint32_t>(i + 1);
        m.body = SoString(body);
        SoString text;
        m.writeTo(text);
        while (!out.Send(name, text.view())) std::this_thread::yield();
      });
}

void BM_BareDatagram1KiB(benchmark::State& state) {
  ZqObjects::initIdentity();
  // The same bytes the library sends: one signed text.
  Message m;
  // Digest and authentication are not set here: the text is written under whatever MessageGlobals
  // holds by now, which the library benchmark sets when it runs first.
  m.target = SoString("bench-rx");
  m.sender = SoString("bench-tx");
  m.body = SoString(std::string(1024, 'b'));
  SoString text;
  m.writeTo(text);
  // Written once, outside the timed loop, so this side measures moving the bytes without building
  // or signing them.
  const std::string bytes = text.str();
  const std::string path = kelvra::testkit::TempPath("bare.sock");
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  TwoProcesses(
      state, gBareRate, [&](int ready, int done) { BareReceiver(path, ready, done, kBatch); },
      [&](int) {
        // With MSG_DONTWAIT a full receive queue makes the call fail instead of block; the same
        // datagram is then tried again, so none is skipped.
        while (::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
                        sizeof address) < 0)
          std::this_thread::yield();
      });
  ::close(fd);
}

BENCHMARK(BM_Library1KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareDatagram1KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // A filter may leave one benchmark out and its rate at 0; no ratio is printed then. Rates of
  // 50000 and 200000 would print 0.25x.
  if (gBareRate > 0 && gLibraryRate > 0)
    std::printf("library / bare datagrams: %.0f / %.0f messages per second = %.2fx\n", gLibraryRate,
                gBareRate, gLibraryRate / gBareRate);
  benchmark::Shutdown();
  return 0;
}
