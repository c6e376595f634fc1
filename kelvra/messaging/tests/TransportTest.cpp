/*
 * Exercises message endpoints over real local sockets, and the user's id and signing key, partly
 * with child processes. A text goes from Send on one stream to Receive on the other, which takes
 * one datagram per call and queues or drops it; TakeReceived then hands out the queued texts,
 * oldest first. Test failures recorded in a forked child would never reach the parent, so children
 * report by exit status, printed line or shared file. Whatever a child must share with the test,
 * such as identity, settings or environment, has to be set before the fork.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "messaging/core/Message.h"
#include "messaging/core/MessageGlobals.h"
#include "messaging/core/Specifier.h"
#include "messaging/tests/TestSupport.h"
#include "messaging/transport/Identity.h"
#include "messaging/transport/InterAppStream.h"
#include "registry/Store.h"
#include "testing/Tools.h"
#include "testing/Wait.h"

using messaging_test::Unique;
using ZqObjects::InterAppStream;
using ZqObjects::UnixInterAppStream;

namespace {

// Runs `child` in a forked process and answers its exit status.
int InChild(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  // _exit keeps the child from returning into the rest of the test, and from running exit handlers
  // or flushing output buffers copied from the parent.
  if (pid == 0) ::_exit(child());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no exit status can equal, as those lie in 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ReceiveWithin(InterAppStream& stream, int milliseconds = 5000) {
  // False means either that nothing came in time or that what came was not accepted; a test that
  // must tell these apart calls the two steps itself.
  return stream.WaitForMessage(milliseconds) && stream.Receive();
}

}  // namespace

TEST(Transport, NamesAreOwnedOnceAndInstancesAreTried) {
  const std::string name = Unique("app-1.0");
  InterAppStream first(name);
  InterAppStream second(name);
  EXPECT_TRUE(first.IsOpen());
  EXPECT_FALSE(second.IsOpen());
  EXPECT_FALSE(first.IsEndpointFree(name));
  const std::string nobody = Unique("nobody");
  EXPECT_TRUE(first.IsEndpointFree(nobody));
  EXPECT_TRUE(first.IsEndpointFree(nobody));  // the test leaves it free

  // The plain name is still held by `first`, so the endpoint gets instance 1.
  auto one = InterAppStream::createEndpoint(name);
  ASSERT_NE(one, nullptr);
  ZqObjects::Tellwyn::Specifier expected(name);
  expected.setInstance("1");
  EXPECT_EQ(one->name(), expected);
  std::vector<std::unique_ptr<InterAppStream>> held;
  // Keeping the endpoints in `held` keeps their names taken: instances 2 to 8 join 1, and the next
  // call finds none left. The instance goes before the version, so the name starts with
  // "app_8-1.0" and the process suffix is cut off for the comparison.
  for (int i = 2; i <= 8; ++i) held.push_back(InterAppStream::createEndpoint(name));
  EXPECT_EQ(held.back()->name().view().substr(0, 9), "app_8-1.0");
  EXPECT_EQ(InterAppStream::createEndpoint(name), nullptr);
  // A name with an instance is tried once.
  EXPECT_EQ(InterAppStream::createEndpoint(expected.view()), nullptr);
  EXPECT_EQ(InterAppStream::createEndpoint(""), nullptr);
}

TEST(Transport, EachTextArrivesWholeAndApart) {
  InterAppStream receiver(Unique("rx"));
  InterAppStream sender(Unique("tx"));
  ASSERT_TRUE(receiver.IsOpen());
  EXPECT_FALSE(receiver.HasMessage());
  // The first text claims a longer body than it has: it must not reach into
  // the second.
  const std::string lying = "Target:x\nContent-Length:500\n\nshort";
  const std::string next = "Target:y\nContent-Length:2\n\nok";
  ASSERT_TRUE(sender.Send(receiver.name().view(), lying));
  ASSERT_TRUE(sender.Send(receiver.name().view(), next));
  EXPECT_TRUE(receiver.HasMessage());
  EXPECT_TRUE(receiver.Receive());
  EXPECT_TRUE(receiver.Receive());
  // Two datagrams were sent, so a third call finds nothing and returns at once.
  EXPECT_FALSE(receiver.Receive());
  EXPECT_EQ(receiver.TakeReceived(), lying);
  EXPECT_EQ(receiver.TakeReceived(), next);
  EXPECT_TRUE(receiver.IsEmpty());

  // 1 MiB goes in a sealed memfd and arrives whole; 17 MiB is refused when
  // written.
  std::string big(1 << 20, '\0');
  // The bytes run 0, 131, 11 and so on, repeating every 251. As 251 is prime and divides no power
  // of two, a block that is lost, doubled or swapped at a usual buffer size would change the
  // contents. Zero bytes occur too, so a text cut at the first one would also show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  ASSERT_TRUE(sender.Send(receiver.name().view(), big));
  ASSERT_TRUE(ReceiveWithin(receiver));
  EXPECT_TRUE(receiver.TakeReceived() == big);
  // The limit itself still passes; only longer texts are refused.
  const std::string limit(UnixInterAppStream::kMaxTextBytes, 'x');
  EXPECT_TRUE(sender.Send(receiver.name().view(), limit));
  ASSERT_TRUE(ReceiveWithin(receiver));
  EXPECT_EQ(receiver.TakeReceived().length(), static_cast<std::int32_t>(limit.size()));
  EXPECT_FALSE(sender.Send(receiver.name().view(), std::string(17 << 20, 'x')));
  EXPECT_EQ(sender.lastSendError(), EMSGSIZE);
  // The oversized text was refused at the sender, so the receiver has nothing to count.
  EXPECT_EQ(receiver.droppedCount(), 0u);
}

TEST(Transport, SendsNeverWait) {
  InterAppStream sender(Unique("tx"));
  // Nobody there: fails at once.
  EXPECT_FALSE(sender.Send(Unique("nobody"), "text"));
  EXPECT_EQ(sender.lastSendError(), ENOENT);
  // A receiver that never reads: the sender is told at once that it is
  // full, for small and large texts alike.
  InterAppStream deaf(Unique("deaf"));
  const auto start = std::chrono::steady_clock::now();
  int accepted = 0;
  bool refused = false;
  // Starts with 100000 bytes, then alternates with 200, and stops at the first refusal; 2000
  // bounds the loop should none come.
  for (int i = 0; i < 2000 && !refused; ++i) {
    if (sender.Send(deaf.name().view(), std::string(i % 2 ? 200 : 100000, 'x')))
      ++accepted;
    else
      refused = true;
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(sender.lastSendError(), EAGAIN);
  // At least one text must have gone through, or the refusal would not show a queue that filled
  // up.
  EXPECT_GT(accepted, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Two processes of the same user: a signed message from a child process
// arrives and verifies; a datagram from a child that gave up to another
// account after connecting is dropped unread.
TEST(Transport, OnlyTheSameUserGetsIn) {
  // Done before the fork so that the child signs with the same key and settings the parent
  // verifies with.
  ZqObjects::initIdentity();
  TellwynData::MessageGlobals::get().setAuthentication(true);
  TellwynData::MessageGlobals::get().setDigest(true);
  InterAppStream receiver(Unique("kelvra-5.0"));
  ASSERT_TRUE(receiver.IsOpen());
  const std::string target = receiver.name().str();

  EXPECT_EQ(InChild([&] {
              InterAppStream peer(target + "#peer");
              ZqObjects::Tellwyn::Message m;
              m.target.assign(target.c_str(), -1);
              m.sender.assign("peer-1.0", -1);
              m.body.assign("app.name", -1);
              ZqObjects::SoString text;
              return m.writeTo(text) && peer.Send(target, text.view()) ? 0 : 1;
            }),
            0);
  ASSERT_TRUE(ReceiveWithin(receiver));
  ZqObjects::Tellwyn::Message got;
  got.readFrom(receiver.TakeReceived().view());
  // An empty status is what a verified digest leaves.
  EXPECT_EQ(got.digestStatus, "");
  EXPECT_EQ(got.body, "app.name");
  EXPECT_EQ(got.getHeader("Sender-ID").view().substr(0, 13), "localhost:win");

  // Skipping only here lets runs without root still check the signed message above.
  if (::geteuid() != 0) GTEST_SKIP() << "changing the account needs root";
  const std::string path = UnixInterAppStream::Folder() + "/" + UnixInterAppStream::SocketName(target);
  EXPECT_EQ(InChild([&] {
              // Going through the folder's descriptor keeps the path within the small fixed size
              // of sun_path, however long the folder's own path is.
              const int dir = ::open(UnixInterAppStream::Folder().c_str(), O_PATH | O_DIRECTORY);
              const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
              struct sockaddr_un address {};
              address.sun_family = AF_UNIX;
              std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", dir,
                            UnixInterAppStream::SocketName(target).c_str());
              if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
              // The group goes first, because after setuid the process may no longer change it.
              // The socket is already connected, so folder permissions cannot stop the send and
              // the receiver itself has to turn the datagram away.
              if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
              const char text[] = "Target:x\n\nfrom another account";
              return ::send(fd, text, sizeof text - 1, 0) == sizeof text - 1 ? 0 : 3;
            }),
            0);
  // The datagram does arrive, so waiting succeeds; Receive then rejects it, counts it and queues
  // nothing.
  EXPECT_TRUE(receiver.WaitForMessage(5000));
  EXPECT_FALSE(receiver.Receive());
  EXPECT_EQ(receiver.droppedCount(), 1u);
  EXPECT_TRUE(receiver.IsEmpty());
  EXPECT_FALSE(UnixInterAppStream::AcceptsSender(ucred{1, 65534, 65534}));
}

// The child of the next test: owns an endpoint until it is killed.
TEST(Transport, DISABLED_HoldEndpoint) {
  // Runs only when started by name with HELD_ENDPOINT set; the DISABLED_ prefix keeps it out of
  // normal runs, which it would never let end.
  InterAppStream held(std::getenv("HELD_ENDPOINT"));
  std::printf(held.IsOpen() ? "open\n" : "closed\n");
  // Without the flush the line could stay in the buffer of a piped stdout while the parent waits
  // for it.
  std::fflush(stdout);
  for (;;) ::pause();
}

TEST(Transport, StaleSocketOfAKilledOwnerIsTakenOver) {
  const std::string name = Unique("crashy");
  bool opened = false;
  EXPECT_TRUE(kelvra::testkit::RunChildUntilKilled("Transport.DISABLED_HoldEndpoint",
                                                   {{"HELD_ENDPOINT", name}}, [&](const std::string& line) {
                                                     opened = line == "open\n";
                                                     // Either answer ends the wait, so a failed open
                                                     // shows at the assertion below; other lines, such as
                                                     // the test runner's own, are passed over.
                                                     return opened || line == "closed\n";
                                                   }));
  ASSERT_TRUE(opened);
  InterAppStream again(name);
  EXPECT_TRUE(again.IsOpen());
  InterAppStream sender(Unique("tx"));
  EXPECT_TRUE(sender.Send(name, "Target:x\n\n"));
  EXPECT_TRUE(ReceiveWithin(again));
}

TEST(Transport, PingEndpoint) {
  const std::string own = Unique("pinger-2.0");
  InterAppStream::openPingEndpoint(own);
  ASSERT_NE(InterAppStream::getPingEndpoint(), nullptr);
  EXPECT_EQ(InterAppStream::getPingEndpoint()->name(), own + "#ping");
  InterAppStream::closePingEndpoint();
  // With the named endpoint closed, asking again still yields one, under a general name.
  InterAppStream* fallback = InterAppStream::getPingEndpoint();
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->name().view().substr(0, 14), "interappstream");
  InterAppStream::closePingEndpoint();
}

// The first application of a user makes both values; processes starting at
// once keep one of each.
TEST(Identity, OneValuePerUserAcrossProcesses) {
  // Set before the forks, so all six children inherit the same folders and compete for the same
  // values.
  messaging_test::OwnFolders();
  std::vector<pid_t> children;
  const std::string out = kelvra::testkit::TempPath("ids");
  for (int i = 0; i < 6; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string line = ZqObjects::getUserID().str() + " " + ZqObjects::getSigningKey().str() + "\n";
      FILE* f = std::fopen(out.c_str(), "a");
      std::fputs(line.c_str(), f);
      std::fclose(f);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  // Equal lines collapse in the set: six children that agree leave one entry, while a single
  // differing id or key makes two.
  std::set<std::string> lines;
  std::string all = kelvra::testkit::ReadFile(out);
  for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1)
    lines.insert(all.substr(at, end - at));
  ASSERT_EQ(lines.size(), 1u) << all;
  const std::string line = *lines.begin();
  const std::string id = line.substr(0, line.find(' '));
  const std::string key = line.substr(line.find(' ') + 1);
  for (const std::string& value : {id, key}) {
    EXPECT_GE(value.size(), 16u);
    EXPECT_LE(value.size(), 32u);
    EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
  EXPECT_NE(id, key);

  // A user with an id but no key keeps the id and gets a key.
  ASSERT_EQ(registry::Store::DeleteValue(registry::Hive::kCurrentUser, u"Software\\Vostrel\\IAC", u"MD5ID"),
            registry::kSuccess);
  ZqObjects::initIdentity();
  // Both comparisons are with what the children wrote, so the id must come from the store while
  // the key must be a new one.
  EXPECT_EQ(ZqObjects::getUserID(), id);
  EXPECT_NE(ZqObjects::getSigningKey(), key);
  EXPECT_FALSE(ZqObjects::getSigningKey().empty());
  ZqObjects::releaseIdentity();
}
