#include "framework/os/Win32Socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "framework/os/Clock.h"

namespace qd::os {

namespace {

// Waits are made in slices, so that a time-out follows the process clock
// (a test's manual clock as well as the real one).
constexpr std::uint32_t kWaitSlice = 50;

sockaddr_in Address(std::uint32_t address, std::uint32_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return a;
}

}  // namespace

Win32Socket::Use::Use(Win32Socket& socket) : socket_(socket) {
  std::lock_guard<std::mutex> hold(socket_.mutex_);
  fd_ = socket_.handle_.load();
  if (fd_ >= 0) ++socket_.users_;
}

Win32Socket::Use::~Use() {
  if (fd_ < 0) return;
  std::lock_guard<std::mutex> hold(socket_.mutex_);
  if (--socket_.users_ == 0) {
    for (const int fd : socket_.retired_) ::close(fd);
    socket_.retired_.clear();
  }
}

Win32Socket::~Win32Socket() { Close(); }

void Win32Socket::Retire(int fd) {
  if (users_ == 0) {
    ::close(fd);
    return;
  }
  // Wakes the calls blocked in the socket (receive, accept, send, connect);
  // they see the socket closed and fail. The descriptor stays open, so its
  // number cannot be handed out again while they still use it.
  ::shutdown(fd, SHUT_RDWR);
  retired_.push_back(fd);
}

std::int32_t Win32Socket::Close() {
  std::lock_guard<std::mutex> hold(mutex_);
  const int fd = handle_.exchange(kNoHandle);
  if (fd >= 0) Retire(fd);
  return 0;
}

void Win32Socket::CloseHandle(int fd) {
  std::lock_guard<std::mutex> hold(mutex_);
  int expected = fd;
  if (fd >= 0 && handle_.compare_exchange_strong(expected, kNoHandle)) Retire(fd);
}

int Win32Socket::Open() {
  const int fd = stream_ != 0 ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)
                              : ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  std::lock_guard<std::mutex> hold(mutex_);
  // A socket that was still open is replaced, not leaked.
  const int old = handle_.exchange(fd < 0 ? kNoHandle : fd);
  if (old >= 0) Retire(old);
  return fd < 0 ? kNoHandle : fd;
}

std::int32_t Win32Socket::Bind(std::uint32_t port, std::uint32_t address) {
  if (handle_.load() < 0) Open();
  int fd = kNoHandle;
  {
    const Use use(*this);
    fd = use.fd();
    if (fd < 0) return -1;
    const sockaddr_in a = Address(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return 0;
  }
  CloseHandle(fd);
  return -1;
}

std::int32_t Win32Socket::Connect(std::uint32_t address, std::uint32_t port) {
  if (handle_.load() < 0) Open();
  int fd = kNoHandle;
  {
    const Use use(*this);
    fd = use.fd();
    if (fd < 0) return -1;
    const sockaddr_in a = Address(address, port);
    int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (r != 0 && errno == EINTR) {
      // The connection goes on in the background; wait for its outcome.
      pollfd p{fd, POLLOUT, 0};
      while ((r = ::poll(&p, 1, -1)) < 0 && errno == EINTR) {
      }
      int error = 0;
      socklen_t length = sizeof error;
      r = (r > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) ? 0 : -1;
    }
    if (r == 0 && !use.Closed()) return 0;
  }
  CloseHandle(fd);
  return -1;
}

std::int32_t Win32Socket::Listen(std::int32_t backlog) {
  if (listening_) return 0;
  const Use use(*this);
  if (use.fd() < 0) return -1;
  const int r = ::listen(use.fd(), backlog);
  if (r == 0) listening_ = true;
  return r == 0 ? 0 : -1;
}

Socket* Win32Socket::Accept(std::uint32_t* address, std::uint16_t* port) {
  if (!listening_) return nullptr;
  const Use use(*this);
  if (use.fd() < 0) return nullptr;
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  int fd;
  do {
    fd = ::accept4(use.fd(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR && !use.Closed());
  if (fd < 0) return nullptr;
  std::uint32_t peerAddress = 0;
  std::uint16_t peerPort = 0;
  if (peer.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&peer);
    peerAddress = ntohl(in->sin_addr.s_addr);
    peerPort = ntohs(in->sin_port);
  }
  if (address != nullptr) *address = peerAddress;
  if (port != nullptr) *port = peerPort;
  return new Win32Socket(stream_, fd);
}

int Win32Socket::WaitReadable(const Use& use, std::int32_t start, std::uint32_t timeout) {
  for (;;) {
    if (use.fd() < 0 || use.Closed()) return -1;
    pollfd p{use.fd(), POLLIN, 0};
    int slice = -1;
    if (timeout != kNoTimeout) {
      const auto elapsed = static_cast<std::uint32_t>(GetMilliseconds() - start);
      slice = elapsed >= timeout ? 0 : static_cast<int>(std::min(timeout - elapsed, kWaitSlice));
    } else {
      slice = static_cast<int>(kWaitSlice);
    }
    const int r = ::poll(&p, 1, slice);
    if (use.Closed()) return -1;
    if (r > 0) return (p.revents & POLLNVAL) ? -1 : 1;
    if (r < 0 && errno != EINTR) return -1;
    if (r == 0 && slice == 0) return 0;
  }
}

std::int32_t Win32Socket::ReceiveOnce(const Use& use, void* buffer, std::int32_t length) {
  if (use.fd() < 0) return -1;
  for (;;) {
    const ssize_t n = ::recv(use.fd(), buffer, static_cast<std::size_t>(length), 0);
    // Bytes that came are the peer's own, even when a close follows; an end
    // or failure caused by a close is the close's failure.
    if (n > 0) return static_cast<std::int32_t>(n);
    if (use.Closed()) return -1;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : 0;
  }
}

std::int32_t Win32Socket::Receive(void* buffer, std::int32_t length, std::uint32_t timeout) {
  if (length < 0) return -1;
  const Use use(*this);
  if (timeout != kNoTimeout) {
    const int ready = WaitReadable(use, GetMilliseconds(), timeout);
    if (ready < 1) return ready;
  }
  return ReceiveOnce(use, buffer, length);
}

std::int32_t Win32Socket::ReceiveAll(void* buffer, std::int32_t length, std::uint32_t timeout) {
  if (length <= 0) return length == 0 ? 0 : -1;
  auto* at = static_cast<unsigned char*>(buffer);
  std::int32_t total = 0;
  // The time-out covers the whole call: the time between waits (receiving,
  // or the thread not running on a busy machine) counts too.
  const std::int32_t start = GetMilliseconds();
  const Use use(*this);
  while (length > 0) {
    if (timeout != kNoTimeout) {
      // Every wait ends at the call's one deadline; once it has passed the
      // wait only polls.
      const int ready = WaitReadable(use, start, timeout);
      if (ready < 0) return ready;
      if (ready == 0) break;
    }
    const std::int32_t n = ReceiveOnce(use, at, length);
    if (n < 0) return n;
    if (n == 0) break;
    total += n;
    at += n;
    length -= n;
  }
  return total;
}

std::int32_t Win32Socket::Send(const void* buffer, std::int32_t length) {
  if (length < 0) return -1;
  const Use use(*this);
  if (use.fd() < 0) return -1;
  for (;;) {
    const ssize_t n = ::send(use.fd(), buffer, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR && !use.Closed()) continue;
    return n < 0 || (n == 0 && use.Closed()) ? -1 : static_cast<std::int32_t>(n);
  }
}

std::int32_t Win32Socket::SetDelay(bool delay) {
  const Use use(*this);
  if (use.fd() < 0) return -1;
  // The platform wants the option as an int.
  const int noDelay = delay ? 0 : 1;
  return ::setsockopt(use.fd(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) == 0 ? 0 : -1;
}

std::int32_t Win32Socket::IsOpen() { return handle_.load() >= 0 ? 0 : -1; }

}  // namespace qd::os
