#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/os/Socket.h"

namespace qd::os {

// The socket implementation, over POSIX sockets.
//
// Every call that works on the platform socket holds it for the length of
// the call (see Use). Close from another thread only shuts a held socket
// down, which wakes the calls blocked in it; the descriptor itself is closed
// when the last of them has left. So a waiting call never reads from, or
// accepts on, a descriptor number the system has meanwhile handed to
// another socket or file.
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
  // Holds the open platform socket for one call: while any Use lives, the
  // descriptor stays open (though a Close may have shut it down).
  class Use {
   public:
    explicit Use(Win32Socket& socket);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    // The descriptor, or kNoHandle when the socket was not open.
    int fd() const { return fd_; }
    // True once the socket has been closed since this call began.
    bool Closed() const { return socket_.handle_.load() != fd_; }

   private:
    Win32Socket& socket_;
    int fd_;
  };

  // Closes `fd` if it is still the socket's handle (for a failed Bind or
  // Connect, which must not close a socket opened again meanwhile).
  void CloseHandle(int fd);
  // Takes `fd` out of use: closes it at once when no call holds it,
  // otherwise shuts it down and leaves the close to the last call to leave.
  // Called with mutex_ held.
  void Retire(int fd);

  // Waits until the socket can be read or `timeout` ms of the process clock
  // have passed since `start` (a reading of GetMilliseconds): 1 readable, 0
  // time-out, -1 failure or closed.
  int WaitReadable(const Use& use, std::int32_t start, std::uint32_t timeout);
  // One receive: the bytes received, 0 at the end of the connection, -1 on
  // failure or when the socket was closed.
  std::int32_t ReceiveOnce(const Use& use, void* buffer, std::int32_t length);

  std::mutex mutex_;
  // Calls holding a descriptor, and descriptors closed while held.
  int users_ = 0;
  std::vector<int> retired_;
};

}  // namespace qd::os
