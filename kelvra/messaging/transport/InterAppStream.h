#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "messaging/core/SoLock.h"
#include "messaging/core/SoString.h"

namespace ZqObjects {

// One endpoint's mailbox: the texts other processes of the same user sent
// to it, and sending to other endpoints. Received texts are kept apart, one
// per datagram, so one text can never run into the next.
class BaseInterAppStream : public SoLockable {
 public:
  explicit BaseInterAppStream(std::string_view name) : name_(name) {}

  virtual bool IsEmpty() const;
  // The oldest received text (one whole datagram), taken out; empty when
  // none is waiting.
  virtual SoString TakeReceived();
  virtual bool IsOpen() const = 0;
  virtual bool Send(std::string_view target, std::string_view text) = 0;
  virtual bool Receive() = 0;
  virtual bool HasMessage() = 0;
  // True when nobody owns an endpoint of that name now.
  virtual bool IsEndpointFree(std::string_view name) const;

  const SoString& name() const { return name_; }

 protected:
  std::deque<SoString> received_;
  SoString name_;
};

// Endpoints as AF_UNIX datagram sockets in the user's folder
// KELVRA_RUNTIME_DIR/iac/<UserID>/ (mode 0700, the user's own). A socket is
// named by the first 32 hex digits of the SHA-256 of its endpoint name and
// owned through an flock on "<hash>.lock", so a socket left by a process
// that died is taken over. The kernel names every sender (SO_PASSCRED): a
// datagram from another account is dropped unread. Sends never wait: a
// send to nobody, or to a receiver whose queue is full, fails at once.
// Texts up to 64 KiB travel in the datagram; larger ones, up to 16 MiB, in
// a sealed memfd passed along with it.
class UnixInterAppStream : public BaseInterAppStream {
 public:
  static constexpr std::size_t kMaxInlineBytes = 64 * 1024;
  static constexpr std::size_t kMaxTextBytes = 16 * 1024 * 1024;

  explicit UnixInterAppStream(std::string_view name);
  ~UnixInterAppStream() override;
  UnixInterAppStream(const UnixInterAppStream&) = delete;
  UnixInterAppStream& operator=(const UnixInterAppStream&) = delete;

  bool IsOpen() const override;
  bool Send(std::string_view target, std::string_view text) override;
  // Moves the next acceptable datagram into the received texts; datagrams of
  // other users and broken ones on the way are dropped. False when none.
  bool Receive() override;
  bool HasMessage() override;
  bool IsEndpointFree(std::string_view name) const override;

  // Waits at most `milliseconds` for a datagram (poll on the socket).
  bool WaitForMessage(int milliseconds);
  // errno of the last failed Send (ENOENT/ECONNREFUSED: nobody there;
  // EAGAIN: the receiver's queue is full; EMSGSIZE: too large).
  int lastSendError() const { return lastSendError_; }
  // How many datagrams were dropped for their sender or their form.
  std::size_t droppedCount() const { return dropped_; }

  // The socket file name of an endpoint name.
  static std::string SocketName(std::string_view endpoint);
  // The user's folder; empty when it cannot be made safely.
  static std::string Folder();
  // Whether a datagram with these credentials may be read.
  static bool AcceptsSender(const struct ucred& credentials);

 private:
  bool Address(std::string_view endpoint, struct sockaddr_un& address, socklen_t& length) const;
  bool ReadOne(bool& appended);

  int folderFd_ = -1;
  int lockFd_ = -1;
  int socketFd_ = -1;
  int sendFd_ = -1;
  pid_t owner_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::string connected_;
  mutable std::string lastTarget_;
  mutable struct sockaddr_un lastAddress_ {};
  mutable socklen_t lastLength_ = 0;
  std::string socketName_;
  int lastSendError_ = 0;
  std::size_t dropped_ = 0;
};

class InterAppStream : public UnixInterAppStream {
 public:
  using UnixInterAppStream::UnixInterAppStream;

  // A stream for the specifier; when its name is taken and it names no
  // instance, instances 1 to 8 are tried. None when no name can be had.
  static std::unique_ptr<InterAppStream> createEndpoint(std::string_view specifier);

  // The process's ping endpoint: the own specifier with the endpoint "ping".
  static void openPingEndpoint(std::string_view ownSpecifier);
  // The ping endpoint; without one, one for "interappstream-1.0" is made.
  static InterAppStream* getPingEndpoint();
  static void closePingEndpoint();
};

}  // namespace ZqObjects
