/*
 * Lets one process per user own a lock and take command lines from later ones over a Unix socket.
 * InstanceLock takes a flock in the runtime folder; InstanceServer then binds the socket beside it
 * and serves connections one at a time on its own thread. Each text read there is posted to the UI
 * thread, and the answer goes back once the handler has returned. The lock has to outlast the
 * server: Stop unlinks the socket path, where a new lock holder may already have bound its own
 * socket.
 */
#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/ByteOrder.h"
#include "base/UiQueue.h"

namespace shell {

namespace {

// Raised by Acquire and lowered by the lock's destructor, so Start can test for the lock without
// being given the InstanceLock.
std::atomic<int> locksHeld{0};

std::mutex peerMutex;
InstanceServer::PeerCheck& Peer() {
  static InstanceServer::PeerCheck check;
  return check;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Fills a socket address; false when the path does not fit.
bool Address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The terminating zero has to fit too: with Linux's 108-byte sun_path the longest path is 107
  // bytes.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string SocketPath() {
  std::string dir = SingleInstance::RuntimeDir();
  return dir.empty() ? std::string() : dir + "/" + SingleInstance::kSocketName;
}

// Reads or writes exactly `size` bytes before `deadline`; false on an error,
// the end of the stream or the time running out.
using Clock = std::chrono::steady_clock;
bool Transfer(int fd, void* data, std::size_t size, Clock::time_point deadline, bool reading) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    // Worked out afresh each round, so partial transfers and interruptions do not stretch the
    // deadline; less than a millisecond left rounds to 0 and counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A peer that has closed shows as 0 from recv and, thanks to MSG_NOSIGNAL, as an error from
    // send instead of a SIGPIPE that could end the process.
    ssize_t n = reading ? ::recv(fd, bytes + done, size - done, 0)
                        : ::send(fd, bytes + done, size - done, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// What the server thread and the UI-thread task of one hand-over share.
struct Delivery {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool cancelled = false;
};

constexpr auto kReadTimeout = std::chrono::seconds(5);

}  // namespace

// ---------------------------------------------------------------- folder

std::string SingleInstance::RuntimeDir() {
  std::string dir = Environment("KELVRA_RUNTIME_DIR");
  if (dir.empty()) {
    std::string xdg = Environment("XDG_RUNTIME_DIR");
    // Without either variable, user 1000 gets /tmp/kelvra-1000.
    dir = xdg.empty() ? "/tmp/kelvra-" + std::to_string(::getuid()) : xdg + "/kelvra";
  }
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(dir).parent_path();
  // An error is dropped here because mkdir fails below if the parent is still missing.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Only a private folder of this user: another user could otherwise take
  // the lock or stand in for the socket.
  struct stat st {};
  // lstat does not follow a link, so a symlink in the folder's place fails S_ISDIR and is refused.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir;
}

// ---------------------------------------------------------------- lock

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) {
    ::close(fd_);
    --locksHeld;
  }
}

InstanceLock::Result InstanceLock::Acquire() {
  if (fd_ >= 0) return Result::kAcquired;
  std::string dir = SingleInstance::RuntimeDir();
  if (dir.empty()) return Result::kUnavailable;
  std::string path = dir + "/" + SingleInstance::kLockName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::kUnavailable;
  // The lock belongs to this open file, so a second InstanceLock in the same process is turned
  // away too. The kernel drops it when the process ends, even by a crash.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Result::kHeldByAnother : Result::kUnavailable;
  }
  fd_ = fd;
  ++locksHeld;
  return Result::kAcquired;
}

bool InstanceLock::HeldByThisProcess() { return locksHeld.load() > 0; }

// ---------------------------------------------------------------- server

InstanceServer::InstanceServer() = default;

InstanceServer::~InstanceServer() { Stop(); }

void InstanceServer::SetPeerCheck(PeerCheck check) {
  std::lock_guard<std::mutex> lock(peerMutex);
  Peer() = std::move(check);
}

bool InstanceServer::Start(Handler handler) {
  if (listenFd_ >= 0) return true;
  if (!InstanceLock::HeldByThisProcess()) return false;
  std::string path = SocketPath();
  sockaddr_un address{};
  if (!Address(path, address)) return false;
  // The lock is ours, so a socket there is a stale one of an instance that ended.
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The mode is narrowed before listen, as nobody can connect until then. pipe2 comes last, so a
  // failure leaves no pipe ends to close.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0 || ::pipe2(wakeFd_, O_CLOEXEC) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  // Set before the thread starts, since Serve reads these members without a lock.
  listenFd_ = fd;
  socketPath_ = path;
  handler_ = std::move(handler);
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void InstanceServer::Stop() {
  if (listenFd_ < 0) return;
  // The byte is never read, so the pipe stays readable and ends both the poll in Serve and the
  // wait in HandleConnection.
  char wake = 1;
  (void)!::write(wakeFd_[1], &wake, 1);
  // Joined before the descriptors close, as the thread still polls them. A read in progress does
  // not watch the pipe, so this can last until its deadline.
  if (thread_.joinable()) thread_.join();
  ::close(listenFd_);
  ::close(wakeFd_[0]);
  ::close(wakeFd_[1]);
  listenFd_ = wakeFd_[0] = wakeFd_[1] = -1;
  ::unlink(socketPath_.c_str());
}

void InstanceServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    HandleConnection(fd);
    ::close(fd);
  }
}

void InstanceServer::HandleConnection(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return;
  PeerCheck check;
  {
    std::lock_guard<std::mutex> lock(peerMutex);
    check = Peer();
  }
  if (check ? !check(peer.uid, peer.pid) : peer.uid != ::getuid()) return;

  Clock::time_point deadline = Clock::now() + kReadTimeout;
  std::uint8_t header[8];
  if (!Transfer(fd, header, sizeof header, deadline, true)) return;
  std::uint32_t magic = base::bytes::GetLE32(header);
  std::uint32_t count = base::bytes::GetLE32(header + 4);
  // Checked before the buffer is allocated, so count can ask for at most 65536 bytes, that is
  // 32768 units with the terminating zero.
  if (magic != SingleInstance::kMagic || count == 0 || count > SingleInstance::kMaxBytes || count % 2 != 0)
    return;
  std::vector<std::uint8_t> payload(count);
  if (!Transfer(fd, payload.data(), payload.size(), deadline, true)) return;
  std::u16string text;
  for (std::size_t i = 0; i + 1 < payload.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(base::bytes::GetLE16(&payload[i]));
    if (unit == 0) break;
    text += unit;
  }

  // The command line is handled on the UI thread; the answer waits for it,
  // unless the server stops first (the task then does nothing).
  auto delivery = std::make_shared<Delivery>();
  // The task holds its own copies and not the server, since it may run after this method has given
  // up or the server is gone.
  Handler handler = handler_;
  base::UiQueue::Get().Post([delivery, handler, text] {
    {
      std::lock_guard<std::mutex> lock(delivery->mutex);
      if (delivery->cancelled) return;
    }
    if (handler) handler(text);
    std::lock_guard<std::mutex> lock(delivery->mutex);
    delivery->done = true;
    delivery->cv.notify_all();
  });
  bool done = false;
  {
    std::unique_lock<std::mutex> lock(delivery->mutex);
    Clock::time_point until = Clock::now() + kReadTimeout;
    while (!delivery->done && Clock::now() < until) {
      delivery->cv.wait_for(lock, std::chrono::milliseconds(50));
      // Without this look at the pipe, a Stop called on the UI thread would block in join while
      // this thread waits for a task that the UI thread has to run.
      pollfd wake{wakeFd_[0], POLLIN, 0};
      if (::poll(&wake, 1, 0) > 0) break;  // stopping
    }
    done = delivery->done;
    if (!done) delivery->cancelled = true;
  }
  if (!done) return;
  std::uint8_t answer[4];
  base::bytes::PutLE32(answer, SingleInstance::kMagic);
  // A fresh deadline, because the reading one may have passed while the handler ran.
  Transfer(fd, answer, sizeof answer, Clock::now() + kReadTimeout, false);
}

// ---------------------------------------------------------------- sender

bool SendCommandLineToRunningInstance(const std::u16string& commandLine, std::chrono::milliseconds timeout) {
  sockaddr_un address{};
  if (!Address(SocketPath(), address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  Clock::time_point deadline = Clock::now() + timeout;
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!ok && errno == EAGAIN) {
    // The listener's queue is full: wait for room as long as the time allows.
    pollfd p{fd, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    ok = left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0 && !(p.revents & (POLLERR | POLLHUP));
  }
  if (ok) {
    // Three units make 8 + 4 * 2 = 16 bytes with a count of 8; the vector starts zeroed, which
    // supplies the terminating zero.
    std::vector<std::uint8_t> frame(8 + (commandLine.size() + 1) * 2);
    base::bytes::PutLE32(frame.data(), SingleInstance::kMagic);
    base::bytes::PutLE32(frame.data() + 4, static_cast<std::uint32_t>(frame.size() - 8));
    for (std::size_t i = 0; i < commandLine.size(); ++i)
      base::bytes::PutLE16(&frame[8 + 2 * i], commandLine[i]);
    std::uint8_t answer[4];
    // Success needs the answer, not just the sending: a refused or timed-out hand-over closes the
    // connection unanswered.
    ok = Transfer(fd, frame.data(), frame.size(), deadline, false) &&
         Transfer(fd, answer, sizeof answer, deadline, true) &&
         base::bytes::GetLE32(answer) == SingleInstance::kMagic;
  }
  ::close(fd);
  return ok;
}

}  // namespace shell
