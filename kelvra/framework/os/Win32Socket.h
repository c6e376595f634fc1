#pragma once

#include <cstdint>

#include "framework/os/Socket.h"

namespace qd::os {

// The socket implementation, over POSIX sockets.
class Win32Socket : public Socket {
 public:
  Win32Socket(std::uint32_t stream, int handle) : Socket(stream, handle) {}
  ~Win32Socket() override;

  std::int32_t Close() override;
  int Open() override;
  std::int32_t Bind(std::uint32_t port, std::uint32_t address) override;
  std::int32_t Listen(std::int32_t backlog) override;
  Socket* Accept(std::uint32_t* address, std::uint16_t* port) override;
  std::int32_t Connect(std::uint32_t address, std::uint32_t port) override;
  std::int32_t Receive(void* buffer, std::int32_t length, std::uint32_t timeout) override;
  std::int32_t ReceiveAll(void* buffer, std::int32_t length, std::uint32_t timeout) override;
  std::int32_t Send(const void* buffer, std::int32_t length) override;
  std::int32_t SetDelay(bool delay) override;
  std::int32_t IsOpen() override;

 private:
  // 1 when data (or the end of the connection) can be received, 0 when the
  // time ran out, -1 on failure.
  // Waits until the socket can be read or `timeout` ms of the process clock
  // have passed since `start` (a reading of GetMilliseconds): 1 readable, 0
  // time-out, -1 failure.
  int WaitReadable(std::int32_t start, std::uint32_t timeout);
};

}  // namespace qd::os
