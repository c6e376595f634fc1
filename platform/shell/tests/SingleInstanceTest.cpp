#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>

#include "base/ByteOrder.h"
#include "base/UiQueue.h"
#include "shell/SingleInstance.h"
#include "testing/TempFiles.h"

namespace {

using shell::InstanceLock;
using shell::InstanceServer;
using shell::SingleInstance;

// Runs `send` on a thread while this one serves the UI queue, as the
// program's event loop would; the sender's answer.
bool SendWhileServing(const std::function<bool()>& send) {
  auto result = std::async(std::launch::async, send);
  while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    base::UiQueue::Get().WaitAndDrain(std::chrono::milliseconds(10));
  return result.get();
}

// Test cases of this program run side by side: each takes the lock and
// serves the socket in a runtime folder of its own.
void UseARuntimeFolderOfThisCase() {
  ::setenv("KELVRA_RUNTIME_DIR", kelvra::testkit::TempPath("runtime").c_str(), 1);
}

TEST(SingleInstance, TheSecondLockFailsAndACommandLineReachesTheHandler) {
  UseARuntimeFolderOfThisCase();
  InstanceLock first;
  ASSERT_EQ(first.Acquire(), InstanceLock::Result::kAcquired);
  InstanceLock second;
  EXPECT_EQ(second.Acquire(), InstanceLock::Result::kHeldByAnother);
  struct stat st {};
  ASSERT_EQ(::stat(SingleInstance::RuntimeDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A stale socket of an instance that ended is replaced.
  std::string socket = SingleInstance::RuntimeDir() + "/" + SingleInstance::kSocketName;
  kelvra::testkit::WriteFile(socket, "stale");
  InstanceServer server;
  std::vector<std::u16string> received;
  ASSERT_TRUE(server.Start([&](const std::u16string& line) { received.push_back(line); }));
  const std::u16string line = u"\"/media/Card A/Ω Shot.kvproj\"";
  EXPECT_TRUE(SendWhileServing([&] { return shell::SendCommandLineToRunningInstance(line); }));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], line);
  server.Stop();
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(shell::SendCommandLineToRunningInstance(line, std::chrono::milliseconds(200)));
}

TEST(SingleInstance, ForeignPeersOversizedAndBrokenFramesAreRefused) {
  UseARuntimeFolderOfThisCase();
  InstanceLock lock;
  ASSERT_EQ(lock.Acquire(), InstanceLock::Result::kAcquired);
  InstanceServer server;
  int handled = 0;
  ASSERT_TRUE(server.Start([&](const std::u16string&) { ++handled; }));
  // Another user (the check sees the real peer's id and pid). The check runs
  // on the server's thread; the refusal reaches this one through the socket
  // alone, which orders nothing for the id the check kept.
  std::atomic<uid_t> seenUid{12345};
  InstanceServer::SetPeerCheck([&](uid_t uid, pid_t pid) {
    seenUid = uid;
    return pid == ::getpid() && false;
  });
  EXPECT_FALSE(SendWhileServing([] { return shell::SendCommandLineToRunningInstance(u"/x.kvproj"); }));
  EXPECT_EQ(seenUid.load(), ::getuid());
  InstanceServer::SetPeerCheck(nullptr);
  // Over 64 KiB.
  std::u16string huge(SingleInstance::kMaxBytes / 2, u'a');
  EXPECT_FALSE(SendWhileServing([&] { return shell::SendCommandLineToRunningInstance(huge); }));
  // Just inside the limit.
  std::u16string most(SingleInstance::kMaxBytes / 2 - 1, u'b');
  EXPECT_TRUE(SendWhileServing([&] { return shell::SendCommandLineToRunningInstance(most); }));
  EXPECT_EQ(handled, 1);
  // A frame of another kind, and one that stops half-way, get no answer;
  // the server goes on.
  auto raw = [](const std::vector<std::uint8_t>& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = SingleInstance::RuntimeDir() + "/" + SingleInstance::kSocketName;
    std::strcpy(a.sun_path, path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 99;
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::uint8_t answer[4];
    ssize_t n = ::recv(fd, answer, sizeof answer, 0);
    ::close(fd);
    return static_cast<int>(n);
  };
  std::vector<std::uint8_t> other(12, 0);
  base::bytes::PutLE32(other.data(), 0x12345678);
  base::bytes::PutLE32(other.data() + 4, 4);
  EXPECT_LE(raw(other), 0);  // closed without an answer (or reset, with bytes unread)
  std::vector<std::uint8_t> odd(9, 0);
  base::bytes::PutLE32(odd.data(), SingleInstance::kMagic);
  base::bytes::PutLE32(odd.data() + 4, 3);
  EXPECT_LE(raw(odd), 0);
  std::vector<std::uint8_t> cut(10, 0);
  base::bytes::PutLE32(cut.data(), SingleInstance::kMagic);
  base::bytes::PutLE32(cut.data() + 4, 100);
  EXPECT_LE(raw(cut), 0);
  EXPECT_TRUE(SendWhileServing([] { return shell::SendCommandLineToRunningInstance(u"after"); }));
  EXPECT_EQ(handled, 2);
}

TEST(SingleInstance, WithoutTheLockThereIsNoServerAndAForeignFolderIsNotUsed) {
  InstanceServer server;
  EXPECT_FALSE(server.Start([](const std::u16string&) {}));
  // A folder open to others is made private; one that is a symbolic link is refused.
  std::string dir = kelvra::testkit::TempPath("open-runtime");
  ::mkdir(dir.c_str(), 0777);
  ::chmod(dir.c_str(), 0777);
  ::setenv("KELVRA_RUNTIME_DIR", dir.c_str(), 1);
  EXPECT_EQ(SingleInstance::RuntimeDir(), dir);
  struct stat st {};
  ::stat(dir.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string link = kelvra::testkit::TempPath("linked-runtime");
  ::symlink(dir.c_str(), link.c_str());
  ::setenv("KELVRA_RUNTIME_DIR", link.c_str(), 1);
  EXPECT_EQ(SingleInstance::RuntimeDir(), "");
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire(), InstanceLock::Result::kUnavailable);
}

}  // namespace
