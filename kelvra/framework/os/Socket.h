#pragma once

#include <atomic>
#include <cstdint>

namespace qd::os {

// A blocking IPv4 socket: TCP when created as a stream, UDP otherwise. The
// platform socket is opened lazily (by Bind or Connect). Receives can be
// bounded by a time-out in milliseconds, measured on the process clock;
// kNoTimeout waits without limit. Results are the platform's: byte counts,
// 0 for a closed connection, -1 for failure.
//
// One thread may receive while another sends; Close from a third thread
// wakes a receive or accept in progress.
class Socket {
 public:
  static constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;
  static constexpr int kNoHandle = -1;

  // A new socket with no platform socket yet; the caller deletes it.
  static Socket* Create(std::uint32_t stream);

  virtual ~Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Closes the platform socket (the listening flag stays). Returns 0.
  virtual std::int32_t Close() = 0;
  // Opens the platform socket; the new handle, or kNoHandle.
  virtual int Open() = 0;
  // Address in host byte order. 0 or -1; a failure closes the socket.
  virtual std::int32_t Bind(std::uint32_t port, std::uint32_t address) = 0;
  virtual std::int32_t Listen(std::int32_t backlog) = 0;
  // The next connection, or null (also when not listening). The peer's
  // address and port (host byte order) go to the pointers that are given.
  virtual Socket* Accept(std::uint32_t* address, std::uint16_t* port) = 0;
  // Note the order: address first, port second. 0 or -1; a failure closes
  // the socket.
  virtual std::int32_t Connect(std::uint32_t address, std::uint32_t port) = 0;
  // One receive of at most `length` bytes once data is there: the bytes
  // received, 0 when the peer closed the connection or the time ran out,
  // -1 on failure.
  virtual std::int32_t Receive(void* buffer, std::int32_t length, std::uint32_t timeout) = 0;
  // Fills the buffer unless the time runs out or the connection ends: the
  // bytes received, or a negative result on failure (bytes received before
  // it are lost).
  virtual std::int32_t ReceiveAll(void* buffer, std::int32_t length, std::uint32_t timeout) = 0;
  // One send of the whole buffer: the bytes sent or -1. Never raises
  // SIGPIPE.
  virtual std::int32_t Send(const void* buffer, std::int32_t length) = 0;
  // True lets the platform coalesce small sends; false sends them at once.
  virtual std::int32_t SetDelay(bool delay) = 0;
  // 0 while a platform socket is open, otherwise -1.
  virtual std::int32_t IsOpen() = 0;

  // Listen (backlog 5), then Accept.
  Socket* ListenAndAccept(std::uint32_t* address, std::uint16_t* port);

  // The port the socket is bound to (host byte order), 0 when none.
  std::uint16_t LocalPort() const;
  int handle() const { return handle_.load(); }

 protected:
  Socket(std::uint32_t stream, int handle) : stream_(stream), handle_(handle) {}

  std::uint32_t stream_;
  std::atomic<int> handle_;
  bool listening_ = false;
};

// The first IPv4 address of a host name (host byte order), or 0 when it
// cannot be resolved or is longer than 1023 bytes.
std::uint32_t ResolveHost(const char16_t* host);

}  // namespace qd::os
