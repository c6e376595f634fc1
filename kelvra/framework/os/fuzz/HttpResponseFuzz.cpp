// Fuzz harness: an HTTP response as a server (or anything that answers on
// its port) sends it: status line, headers (lengths, ranges, chunked and
// gzip transfer, redirects) and body, read through the HTTP file as the
// program reads a remote file. The first byte chooses whether gzip is
// accepted and whether the file is also read from an offset; the response
// follows. A server thread of the harness answers every connection with the
// response; every name resolves, and every connection goes, to that server,
// so a redirect never leaves the process.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/os/HttpFile.h"
#include "testing/FuzzCheck.h"

namespace {

struct Server {
  int listener = -1;
  std::uint16_t port = 0;
  std::mutex lock;
  std::string response;
};

Server& TheServer() {
  static Server* server = [] {
    auto* s = new Server;
    s->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    KELVRA_FUZZ_CHECK(::bind(s->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(s->listener, 16) == 0 &&
                      ::getsockname(s->listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    s->port = ntohs(address.sin_port);
    std::thread([s] {
      for (;;) {
        const int peer = ::accept(s->listener, nullptr, nullptr);
        if (peer < 0) continue;
        // The request up to its blank line (or what comes within a moment).
        timeval wait{0, 200000};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        std::string request;
        char c;
        while (request.size() < 16384 && ::recv(peer, &c, 1, 0) == 1) {
          request.push_back(c);
          if (request.size() >= 4 && request.compare(request.size() - 4, 4, "\r\n\r\n") == 0) break;
        }
        std::string response;
        {
          std::lock_guard<std::mutex> hold(s->lock);
          response = s->response;
        }
        for (std::size_t at = 0; at < response.size();) {
          const ssize_t sent = ::send(peer, response.data() + at, response.size() - at, MSG_NOSIGNAL);
          if (sent <= 0) break;
          at += static_cast<std::size_t>(sent);
        }
        ::shutdown(peer, SHUT_RDWR);
        ::close(peer);
      }
    }).detach();
    return s;
  }();
  return *server;
}

}  // namespace

// Every name is the server's: no lookup leaves the process.
extern "C" int getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** result) {
  auto* found = static_cast<addrinfo*>(std::calloc(1, sizeof(addrinfo) + sizeof(sockaddr_in)));
  auto* address = reinterpret_cast<sockaddr_in*>(found + 1);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  found->ai_family = AF_INET;
  found->ai_socktype = SOCK_STREAM;
  found->ai_addr = reinterpret_cast<sockaddr*>(address);
  found->ai_addrlen = sizeof(sockaddr_in);
  *result = found;
  return 0;
}

extern "C" void freeaddrinfo(addrinfo* found) { std::free(found); }

// Every connection is the server's, whatever address and port were asked for.
extern "C" int connect(int socket, const sockaddr* address, socklen_t length) {
  sockaddr_in ours{};
  if (address != nullptr && address->sa_family == AF_INET) {
    ours.sin_family = AF_INET;
    ours.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ours.sin_port = htons(TheServer().port);
    address = reinterpret_cast<const sockaddr*>(&ours);
    length = sizeof ours;
  }
  return static_cast<int>(::syscall(SYS_connect, socket, address, length));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool gzip = data[0] & 1;
  const bool seek = data[0] & 2;
  Server& server = TheServer();
  {
    std::lock_guard<std::mutex> hold(server.lock);
    server.response.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  const std::u16string url = u"http://media.example/clips/a.mxf";
  auto* file = new qd::os::HttpFile(url.c_str(), qd::os::kOpenReadOnly, gzip, 500);
  if (file->IsOpen() == 0) {
    std::vector<char> buffer(4096);
    std::int64_t total = 0;
    std::int32_t got = 0;
    while (total < (16 << 20) &&
           (got = file->Read(buffer.data(), static_cast<std::int32_t>(buffer.size()), nullptr)) > 0)
      total += got;
    KELVRA_FUZZ_CHECK(got <= static_cast<std::int32_t>(buffer.size()));
    char line[256];
    if (seek && file->Seek(total / 2, 0) >= 0) file->ReadLine(line, sizeof line);
  }
  file->Release();
  return 0;
}
