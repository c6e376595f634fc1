/*
 * Holds the socket helpers that do not depend on the concrete class: creation, listening plus
 * accepting, the bound port and IPv4 name lookup. Addresses and ports are converted to host byte
 * order before they are returned.
 */
#include "framework/os/Socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <new>
#include <string>

#include "framework/os/Win32Socket.h"
#include "yulcore/Utf16.h"

namespace qd::os {

Socket* Socket::Create(std::uint32_t stream) { return new (std::nothrow) Win32Socket(stream, kNoHandle); }

Socket* Socket::ListenAndAccept(std::uint32_t* address, std::uint16_t* port) {
  if (Listen(5) < 0) return nullptr;
  return Accept(address, port);
}

std::uint16_t Socket::LocalPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // The handle is read once, so the test and the call use the same value even if another thread
  // closes the socket.
  const int fd = handle_.load();
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET) {
    return 0;
  }
  return ntohs(local.sin_port);
}

std::uint32_t ResolveHost(const char16_t* host) {
  if (host == nullptr) return 0;
  const std::string name = yulcore::ToUTF8(host);
  if (name.empty() || name.size() > 1023) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  std::uint32_t address = 0;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      break;
    }
  }
  ::freeaddrinfo(found);
  return address;
}

}  // namespace qd::os
