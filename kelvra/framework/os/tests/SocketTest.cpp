#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "framework/os/Socket.h"
#include "framework/os/tests/WatchedClock.h"

namespace qd::os {
namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

using Clock = std::chrono::steady_clock;

using testing::WatchedClock;

std::int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A connected pair over the loopback interface.
struct Pair {
  std::unique_ptr<Socket> client;
  std::unique_ptr<Socket> server;

  Pair() {
    std::unique_ptr<Socket> listener(Socket::Create(1));
    EXPECT_EQ(listener->Bind(0, kLoopback), 0);
    EXPECT_EQ(listener->Listen(5), 0);
    client.reset(Socket::Create(1));
    EXPECT_EQ(client->Connect(kLoopback, listener->LocalPort()), 0);
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    server.reset(listener->Accept(&address, &port));
    EXPECT_NE(server, nullptr);
    EXPECT_EQ(address, kLoopback);
    EXPECT_NE(port, 0);
  }

  // Closes the server side with a reset instead of an orderly close.
  void Reset() {
    linger hard{1, 0};
    ::setsockopt(server->handle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    server->Close();
  }
};

// On the process clock: a call that has what it needs ends without the clock
// moving; a call that waits ends only once the whole 150 ms have passed.
TEST(SocketTest, ReceiveCasesTable) {
  struct Case {
    const char* what;
    std::string sent;
    int end;  // 0 keep open, 1 close, 2 reset
    bool all;
    std::int32_t length;
    std::int32_t expected;  // -100: any negative
    bool waits;             // for the whole time-out
  };
  const Case cases[] = {
      {"Receive takes what is there", "abc", 0, false, 10, 3, false},
      {"Receive of a closed connection", "", 1, false, 10, 0, false},
      {"Receive of a reset connection", "", 2, false, 10, -1, false},
      {"Receive times out", "", 0, false, 10, 0, true},
      {"ReceiveAll of 8 when 5 come and the peer closes", "12345", 1, true, 8, 5, false},
      {"ReceiveAll of 8 when 5 come and the peer resets", "12345", 2, true, 8, -100, false},
      {"ReceiveAll times out with what came", "12345", 0, true, 8, 5, true},
      {"ReceiveAll fills the buffer", "12345678", 0, true, 8, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WatchedClock clock;
    base::ScopedClock scoped(clock);
    Pair pair;
    const auto size = static_cast<std::int32_t>(c.sent.size());
    if (size > 0) {
      ASSERT_EQ(pair.server->Send(c.sent.data(), size), size);
    }
    if (c.end == 1) pair.server->Close();
    if (c.end == 2) pair.Reset();
    std::atomic<bool> done{false};
    std::atomic<std::int32_t> got{-2};
    std::thread receiver([&] {
      char buffer[16] = {};
      got = c.all ? pair.client->ReceiveAll(buffer, c.length, 150)
                  : pair.client->Receive(buffer, c.length, 150);
      done = true;
      clock.Poke();
    });
    if (c.waits) {
      // A millisecond short of its time-out it looks at the clock again and
      // goes on waiting; the last millisecond ends the call.
      EXPECT_TRUE(clock.WaitUntilSeen());
      clock.Advance(149 * 1000);
      EXPECT_TRUE(clock.WaitUntilSeen());
      EXPECT_TRUE(clock.WaitForReads(1));
      EXPECT_FALSE(done) << "it gave up before its time";
      clock.Advance(1000);
    }
    EXPECT_TRUE(clock.WaitUntil([&] { return done.load(); })) << "still waiting";
    if (!done) clock.Advance(1000 * 1000);
    receiver.join();
    if (c.expected == -100) {
      EXPECT_LT(got, 0);
    } else {
      EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(clock.Now(), c.waits ? 150 * 1000 : 0);
  }
}

TEST(SocketTest, ReceiveAllStopsAtItsTimeOutWhileBytesTrickleIn) {
  // A byte every 40 ms of the process clock, each well inside the 100 ms
  // time-out: the time-out covers the whole call, so once 100 ms have passed
  // the call ends with what came, although it asked for eight.
  WatchedClock clock;
  base::ScopedClock scoped(clock);
  Pair pair;
  std::atomic<bool> done{false};
  std::atomic<std::int32_t> got{-2};
  std::thread receiver([&] {
    char buffer[8];
    got = pair.client->ReceiveAll(buffer, 8, 100);
    done = true;
    clock.Poke();
  });
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clock.WaitUntilSeen());
    EXPECT_FALSE(done) << "it gave up before its time, at " << clock.Now() << " us";
    ASSERT_EQ(pair.server->Send("x", 1), 1);
    clock.Advance(40 * 1000);
  }
  // 120 ms: no further byte; the call ends without the clock moving again.
  EXPECT_TRUE(clock.WaitUntil([&] { return done.load(); })) << "still waiting after its time-out";
  if (!done) clock.Advance(1000 * 1000);
  receiver.join();
  EXPECT_GE(got, 1);
  EXPECT_LE(got, 3);
}

TEST(SocketTest, TimeOutsFollowTheProcessClock) {
  // A minute on the process clock passes in far less real time.
  WatchedClock clock;
  base::ScopedClock scoped(clock);
  Pair pair;
  std::atomic<std::int32_t> got{1};
  const auto start = Clock::now();
  std::thread receiver([&] {
    char buffer[4];
    got = pair.client->Receive(buffer, 4, 60000);
  });
  // The receiver has begun its wait; a millisecond short of its time-out it
  // looks at the clock again and goes on waiting.
  ASSERT_TRUE(clock.WaitUntilSeen());
  clock.Advance(59999 * 1000);
  ASSERT_TRUE(clock.WaitUntilSeen());
  ASSERT_TRUE(clock.WaitForReads(1));
  EXPECT_EQ(got, 1);  // still waiting
  clock.Advance(1000);
  receiver.join();
  EXPECT_EQ(got, 0);
  EXPECT_LT(MillisecondsSince(start), 30000);  // far less than a minute of real time
}

TEST(SocketTest, ConnectAcceptAndOptions) {
  // A bound port that does not listen refuses connections.
  std::unique_ptr<Socket> bound(Socket::Create(1));
  ASSERT_EQ(bound->Bind(0, kLoopback), 0);
  const std::uint16_t refusing = bound->LocalPort();
  std::unique_ptr<Socket> client(Socket::Create(1));
  EXPECT_EQ(client->IsOpen(), -1);
  EXPECT_EQ(client->Connect(kLoopback, refusing), -1);
  EXPECT_EQ(client->IsOpen(), -1);
  EXPECT_EQ(client->handle(), Socket::kNoHandle);

  // Accept needs a listening socket; it may be told nothing of the peer.
  std::unique_ptr<Socket> listener(Socket::Create(1));
  EXPECT_EQ(listener->Accept(nullptr, nullptr), nullptr);
  ASSERT_EQ(listener->Bind(0, kLoopback), 0);
  ASSERT_EQ(listener->Listen(5), 0);
  EXPECT_EQ(listener->Listen(5), 0);
  // A second Connect opens a new platform socket.
  EXPECT_EQ(client->Connect(kLoopback, listener->LocalPort()), 0);
  EXPECT_EQ(client->IsOpen(), 0);
  std::unique_ptr<Socket> accepted(listener->Accept(nullptr, nullptr));
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->IsOpen(), 0);

  EXPECT_EQ(client->SetDelay(false), 0);
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  ::getsockopt(client->handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
  EXPECT_EQ(noDelay, 1);
  EXPECT_EQ(client->SetDelay(true), 0);
  ::getsockopt(client->handle(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length);
  EXPECT_EQ(noDelay, 0);

  // Sending to a peer that has gone fails without a signal.
  accepted->Close();
  std::int32_t sent = 0;
  for (int i = 0; i < 50 && sent >= 0; ++i) {
    sent = client->Send("payload", 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(sent, -1);
}

TEST(SocketTest, CloseWakesABlockedReceiveAndAccept) {
  // Each call blocks in its socket until another thread closes the socket;
  // it then ends with its failure, and later calls fail at once.
  struct Case {
    const char* what;
    std::function<std::int64_t(Socket&)> call;
    std::int64_t expected;  // kAny: returns at all
  };
  constexpr std::int64_t kAny = 1 << 20;
  const Case cases[] = {
      {"Receive",
       [](Socket& s) {
         char b[4];
         return std::int64_t{s.Receive(b, 4, Socket::kNoTimeout)};
       },
       -1},
      {"Receive with a time-out",
       [](Socket& s) {
         char b[4];
         return std::int64_t{s.Receive(b, 4, 60000)};
       },
       -1},
      {"ReceiveAll",
       [](Socket& s) {
         char b[4];
         return std::int64_t{s.ReceiveAll(b, 4, Socket::kNoTimeout)};
       },
       -1},
      // The peer reads nothing: the send fills the buffers and blocks; it
      // may end with what it had sent.
      {"Send",
       [](Socket& s) {
         const std::string big(64 << 20, 'x');
         return std::int64_t{s.Send(big.data(), static_cast<std::int32_t>(big.size()))};
       },
       kAny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair pair;
    std::int64_t got = 0;
    std::thread caller([&] { got = c.call(*pair.client); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(pair.client->Close(), 0);
    caller.join();
    if (c.expected != kAny) {
      EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(pair.client->IsOpen(), -1);
    char buffer[4];
    EXPECT_EQ(pair.client->Receive(buffer, 4, 0), -1);
    EXPECT_EQ(pair.client->Send("x", 1), -1);
  }

  std::unique_ptr<Socket> listener(Socket::Create(1));
  ASSERT_EQ(listener->Bind(0, kLoopback), 0);
  Socket* accepted = reinterpret_cast<Socket*>(1);
  std::thread acceptor([&] { accepted = listener->ListenAndAccept(nullptr, nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  listener->Close();
  acceptor.join();
  EXPECT_EQ(accepted, nullptr);
  EXPECT_EQ(listener->Accept(nullptr, nullptr), nullptr);
}

// A clock that holds every other thread that reads it, once armed, until
// the test lets it go.
class GateClock : public base::ManualClock {
 public:
  std::int64_t Microseconds() override {
    if (std::this_thread::get_id() != owner_) {
      std::unique_lock<std::mutex> hold(mutex_);
      if (armed_) {
        held_ = true;
        changed_.notify_all();
        changed_.wait(hold, [&] { return !armed_; });
      }
    }
    return ManualClock::Microseconds();
  }

  void Arm() {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = true;
  }
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = false;
    changed_.notify_all();
  }

 private:
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool held_ = false;
};

bool IsOpenDescriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(SocketTest, AClosedSocketKeepsItsNumberUntilTheWaitingCallHasLeft) {
  // A receive is inside its wait (held at its clock reading) when another
  // thread closes the socket and opens a pipe. Were the descriptor closed
  // at once, the pipe would take its number and the receive would go on to
  // wait on, and read from, the pipe.
  GateClock clock;
  base::ScopedClock scoped(clock);
  Pair pair;
  const int number = pair.client->handle();
  ASSERT_GE(number, 0);
  clock.Arm();
  std::atomic<std::int32_t> got{1};
  std::thread receiver([&] {
    char buffer[4];
    got = pair.client->Receive(buffer, 4, 60000);
  });
  ASSERT_TRUE(clock.WaitUntilHeld());
  pair.client->Close();
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  EXPECT_NE(pipeEnds[0], number);
  EXPECT_NE(pipeEnds[1], number);
  ASSERT_EQ(::write(pipeEnds[1], "pipe", 4), 4);
  clock.Release();
  receiver.join();
  EXPECT_EQ(got, -1);
  char buffer[8] = {};
  EXPECT_EQ(::read(pipeEnds[0], buffer, sizeof buffer), 4) << "the receive took the pipe's bytes";
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  // Once the receive has left, the descriptor is closed, not leaked.
  EXPECT_FALSE(IsOpenDescriptor(number));
}

TEST(SocketTest, ResolveHostTable) {
  EXPECT_EQ(ResolveHost(u"127.0.0.1"), kLoopback);
  EXPECT_EQ(ResolveHost(u"localhost"), kLoopback);
  EXPECT_EQ(ResolveHost(u""), 0u);
  EXPECT_EQ(ResolveHost(std::u16string(1024, u'a').c_str()), 0u);
}

}  // namespace
}  // namespace qd::os
