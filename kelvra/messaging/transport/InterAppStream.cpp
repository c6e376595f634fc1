/*
 * Carries whole texts between processes of one user over AF_UNIX datagram sockets. The constructor
 * opens the user's folder, takes an flock for the name and binds a socket under it; a stream that
 * got no further than the folder can still send. Send puts a text into the datagram itself or into
 * a sealed memfd, and Receive calls ReadOne until a text passes the checks and lands in received_,
 * from where TakeReceived hands it out. createEndpoint adds the fallback to numbered instances,
 * and gPing, guarded by gPingMutex, holds one stream for the process.
 */
#include "messaging/transport/InterAppStream.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "messaging/core/Specifier.h"
#include "messaging/transport/Identity.h"
#include "shell/SingleInstance.h"

namespace ZqObjects {

namespace {

// A received memfd must carry these three, so that neither its size nor its bytes can change
// between the checks and the read.
constexpr unsigned kRequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
constexpr int kMaxPassedFds = 4;

// A folder of this user alone: made with 0700 when missing; one that is not
// a real folder, not the user's own or open to others is not used.
bool PrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link put in the folder's place fails the S_ISDIR
  // test instead of passing for its target.
  if (::lstat(path.c_str(), &st) != 0) return false;
  // The mask keeps the group and other bits: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and is
  // refused.
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

void CloseFds(const std::vector<int>& fds) {
  for (int fd : fds) ::close(fd);
}

std::mutex gPingMutex;
std::unique_ptr<InterAppStream> gPing;

}  // namespace

bool BaseInterAppStream::IsEmpty() const {
  ObjectLock guard(*this);
  return received_.empty();
}

// An empty result can also be a text that was sent empty; IsEmpty, asked beforehand, tells the two
// apart.
SoString BaseInterAppStream::TakeReceived() {
  ObjectLock guard(*this);
  if (received_.empty()) return SoString();
  SoString text = std::move(received_.front());
  received_.pop_front();
  return text;
}

// Builds a whole stream on the name and lets it go on return: if the probe is open, the name could
// be taken.
bool BaseInterAppStream::IsEndpointFree(std::string_view name) const {
  InterAppStream probe(name);
  return probe.IsOpen();
}

std::string UnixInterAppStream::SocketName(std::string_view endpoint) {
  // A sender names the same target again and again: the last name is kept,
  // and the digest is looked up once.
  thread_local std::string lastEndpoint;
  thread_local std::string lastName;
  // An empty lastName means nothing is kept yet; without that test a first call with an empty
  // endpoint would match the empty lastEndpoint.
  if (!lastName.empty() && endpoint == lastEndpoint) return lastName;
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (sha256 == nullptr || EVP_Digest(endpoint.data(), endpoint.size(), hash, &size, sha256, nullptr) != 1)
    return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned i = 0; i < 16 && i < size; ++i) {
    name += kHex[hash[i] >> 4];
    name += kHex[hash[i] & 0xF];
  }
  lastEndpoint.assign(endpoint);
  lastName = name;
  return name;
}

// Both levels must pass PrivateFolder, the outer one first because mkdir makes only one level.
// Without a user ID the "iac" folder itself serves.
std::string UnixInterAppStream::Folder() {
  const std::string runtime = shell::SingleInstance::RuntimeDir();
  if (runtime.empty()) return {};
  std::string folder = runtime + "/iac";
  if (!PrivateFolder(folder)) return {};
  const SoString id = getUserID();
  if (!id.empty()) {
    folder += "/" + id.str();
    if (!PrivateFolder(folder)) return {};
  }
  return folder;
}

bool UnixInterAppStream::AcceptsSender(const struct ucred& credentials) {
  return credentials.uid == ::geteuid();
}

// Each early return leaves socketFd_ at -1, which is what IsOpen tests; descriptors already stored
// in members are closed by the destructor. An empty name stops after the folder is open, which
// gives a stream that can send but owns no name.
UnixInterAppStream::UnixInterAppStream(std::string_view name) : BaseInterAppStream(name) {
  const std::string folder = Folder();
  if (folder.empty()) return;
  folderFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd_ < 0 || name.empty()) return;
  socketName_ = SocketName(name);
  if (socketName_.empty()) return;
  const std::string lockName = socketName_ + ".lock";
  lockFd_ = ::openat(folderFd_, lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return;
  // An flock belongs to the open file, not to the process, so a second stream on the same name is
  // refused even within one process. The kernel drops the lock when the last descriptor of that
  // open file goes, also after a crash.
  if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
    ::close(lockFd_);  // another stream owns the name
    lockFd_ = -1;
    return;
  }
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  const int on = 1;
  struct sockaddr_un address {};
  socklen_t length = 0;
  // The name is ours: a socket file still there was left by an owner that
  // ended without removing it.
  ::unlinkat(folderFd_, socketName_.c_str(), 0);
  // SO_PASSCRED is set before bind, so no datagram can be queued here without the sender's
  // credentials, which ReadOne demands.
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 || !Address(name, address, length) ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return;
  }
  socketFd_ = fd;
  owner_ = ::getpid();
}

UnixInterAppStream::~UnixInterAppStream() {
  if (socketFd_ >= 0) {
    ::close(socketFd_);
    // A forked child that drops its copy must leave the parent's socket.
    if (::getpid() == owner_) ::unlinkat(folderFd_, socketName_.c_str(), 0);
  }
  if (sendFd_ >= 0) ::close(sendFd_);
  // Closed after the socket file is removed: if the lock went first, a new owner could bind the
  // name and then lose its file to the unlink above.
  if (lockFd_ >= 0) ::close(lockFd_);
  if (folderFd_ >= 0) ::close(folderFd_);
}

bool UnixInterAppStream::IsOpen() const { return socketFd_ >= 0; }

bool UnixInterAppStream::Address(std::string_view endpoint, struct sockaddr_un& address,
                                 socklen_t& length) const {
  if (folderFd_ < 0) return false;
  // Reached through the open folder: sun_path is short, the folder's path
  // need not be.
  const std::string path = "/proc/self/fd/" + std::to_string(folderFd_) + "/" + SocketName(endpoint);
  // With folder descriptor 7 and a 32-digit name the path has 14 + 1 + 1 + 32 = 48 characters,
  // well within the 108 of Linux. An equal size is refused too, since the terminating zero needs a
  // place.
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + path.size() + 1);
  lastTarget_.assign(endpoint);
  lastAddress_ = address;
  lastLength_ = length;
  return true;
}

bool UnixInterAppStream::Send(std::string_view target, std::string_view text) {
  ObjectLock guard(*this);
  lastSendError_ = 0;
  if (text.size() > kMaxTextBytes) {
    lastSendError_ = EMSGSIZE;
    return false;
  }
  struct sockaddr_un address {};
  socklen_t length = 0;
  if (!Address(target, address, length)) {
    lastSendError_ = ENOENT;
    return false;
  }
  if (sendFd_ < 0) {
    sendFd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (sendFd_ < 0) {
      lastSendError_ = errno;
      return false;
    }
  }
  // The socket stays connected to the last target: no path to look up for
  // each text. A target that went and came back is reconnected once.
  if (connected_ != target) {
    // Cleared before the attempt, so that connected_ names a target only after a connect to it has
    // succeeded.
    connected_.clear();
    if (::connect(sendFd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      lastSendError_ = errno;
      return false;
    }
    connected_.assign(target);
  }
  struct msghdr msg {};
  struct iovec iov {};
  std::uint8_t sizeBytes[8];
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  int memfd = -1;
  // 65536 bytes still travel inline; 65537 take the memfd way, where the datagram carries just the
  // size and the descriptor.
  if (text.size() <= kMaxInlineBytes) {
    iov.iov_base = const_cast<char*>(text.data());
    iov.iov_len = text.size();
  } else {
    memfd = ::memfd_create("tellwyn-message", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (memfd < 0) {
      lastSendError_ = errno;
      return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(memfd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // The seals go on after the last write, because F_SEAL_WRITE would refuse any later one.
    // F_SEAL_SEAL then closes the set of seals itself.
    if (done != text.size() || ::fcntl(memfd, F_ADD_SEALS, kRequiredSeals | F_SEAL_SEAL) != 0) {
      lastSendError_ = errno != 0 ? errno : EIO;
      ::close(memfd);
      return false;
    }
    std::uint64_t size = text.size();
    // Lowest byte first, whatever the machine's order: 70000 is 0x11170 and goes out as 70 11 01
    // and five zero bytes. ReadOne puts it together the same way.
    for (int i = 0; i < 8; ++i) sizeBytes[i] = static_cast<std::uint8_t>(size >> (8 * i));
    iov.iov_base = sizeBytes;
    iov.iov_len = sizeof sizeBytes;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &memfd, sizeof memfd);
  }
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  ssize_t sent;
  for (int attempt = 0;; ++attempt) {
    do {
      sent = ::sendmsg(sendFd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // Only errors that point to a lost peer earn a reconnect, and attempt > 0 ends the loop after
    // the second try. EAGAIN leaves at once, since a send must not wait for room in the queue.
    if (sent >= 0 || attempt > 0 || (errno != ECONNREFUSED && errno != ENOTCONN && errno != ECONNRESET))
      break;
    if (::connect(sendFd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      sent = -1;
      break;
    }
  }
  if (sent < 0) {
    lastSendError_ = errno;
    // With EAGAIN the receiver is still there, so the connection is kept; after another error the
    // next Send connects afresh.
    if (lastSendError_ != EAGAIN) connected_.clear();
  }
  // The queued message holds its own reference to the memfd, so closing this descriptor does not
  // take the text from the receiver. The error was saved above because close may change errno.
  if (memfd >= 0) ::close(memfd);
  return sent == static_cast<ssize_t>(iov.iov_len);
}

// A zero timeout makes this a mere look. True says that a datagram waits, not that it is
// acceptable: Receive may still drop it and answer false.
bool UnixInterAppStream::HasMessage() {
  ObjectLock guard(*this);
  if (socketFd_ < 0) return false;
  struct pollfd p {
    socketFd_, POLLIN, 0
  };
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// Takes no object lock, unlike its neighbours, so other threads can Send or Receive on the stream
// while this one waits.
bool UnixInterAppStream::WaitForMessage(int milliseconds) {
  if (socketFd_ < 0) return false;
  struct pollfd p {
    socketFd_, POLLIN, 0
  };
  int rc;
  do {
    rc = ::poll(&p, 1, milliseconds);
  } while (rc < 0 && errno == EINTR);
  return rc == 1 && (p.revents & POLLIN) != 0;
}

bool UnixInterAppStream::Receive() {
  ObjectLock guard(*this);
  if (socketFd_ < 0) return false;
  for (;;) {
    bool appended = false;
    if (!ReadOne(appended)) return false;
    if (appended) return true;
    // A refused datagram is counted and the loop goes on, so it does not hide a good one queued
    // behind it.
    ++dropped_;
  }
}

// One datagram off the socket; false when none is waiting. `appended` says
// whether it was good and is now among the received texts.
bool UnixInterAppStream::ReadOne(bool& appended) {
  if (!buffer_) buffer_ = std::make_unique<char[]>(kMaxInlineBytes + 1);
  char* const buffer = buffer_.get();
  // Has room for more descriptors than the single one allowed, so a datagram with two arrives in
  // full, is refused by their count, and has both closed.
  alignas(struct cmsghdr) char
      control[CMSG_SPACE(sizeof(struct ucred)) + CMSG_SPACE(sizeof(int) * kMaxPassedFds)];
  struct iovec iov {
    buffer, kMaxInlineBytes + 1
  };
  struct msghdr msg {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(socketFd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;

  bool haveCredentials = false;
  struct ucred credentials {};
  std::vector<int> fds;
  // Descriptors are gathered before any check: the kernel has already installed them in this
  // process, and one not listed in fds would stay open after a refusal.
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET) continue;
    if (c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len == CMSG_LEN(sizeof credentials)) {
      std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
      haveCredentials = true;
    } else if (c->cmsg_type == SCM_RIGHTS) {
      // CMSG_LEN(0) is the header with its padding, so the rest is payload: 8 payload bytes with a
      // 4-byte int mean two descriptors.
      const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        fds.push_back(fd);
      }
    }
  }
  appended = false;
  // Refuses a datagram without credentials, from another user, cut short in text or control data,
  // or with several descriptors. True with appended still false tells Receive that something was
  // read but dropped.
  if (!haveCredentials || !AcceptsSender(credentials) || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 ||
      fds.size() > 1) {
    CloseFds(fds);
    return true;
  }
  if (fds.empty()) {
    received_.emplace_back(buffer, static_cast<std::int32_t>(n));
    appended = true;
    return true;
  }
  // A large text: a memfd sealed against change, of the size the datagram
  // announces.
  const int memfd = fds.front();
  std::uint64_t size = 0;
  if (n == 8) {
    for (int i = 0; i < 8; ++i)
      size |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(buffer[i])) << (8 * i);
  }
  struct stat st {};
  const int seals = ::fcntl(memfd, F_GET_SEALS);
  // The cap is tested before the vector is allocated, so an announced size cannot ask for more
  // than 16 MiB. The seals are tested before fstat, so the size it reports can no longer change.
  if (n == 8 && size > 0 && size <= kMaxTextBytes && seals >= 0 &&
      (static_cast<unsigned>(seals) & kRequiredSeals) == kRequiredSeals && ::fstat(memfd, &st) == 0 &&
      S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == size) {
    SoString text;
    std::vector<char> bytes(size);
    std::size_t done = 0;
    while (done < size) {
      // The descriptor shares its file offset with the sender's, which stands at the end after
      // writing. pread names its own offset; a plain read would find nothing.
      const ssize_t r = ::pread(memfd, bytes.data() + done, size - done, static_cast<off_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<std::size_t>(r);
    }
    if (done == size) {
      received_.emplace_back(bytes.data(), static_cast<std::int32_t>(size));
      appended = true;
    }
  }
  // Reached by accepted and refused memfds alike: the text has been copied, so the descriptor is
  // not needed any longer.
  CloseFds(fds);
  return true;
}

bool UnixInterAppStream::IsEndpointFree(std::string_view name) const {
  if (folderFd_ < 0) return BaseInterAppStream::IsEndpointFree(name);
  const std::string lockName = SocketName(name) + ".lock";
  // Without O_CREAT, asking about a name leaves no lock file behind.
  const int fd = ::openat(folderFd_, lockName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return true;  // never owned
  // Getting the lock proves that nobody held it; the close below gives it back.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

std::unique_ptr<InterAppStream> InterAppStream::createEndpoint(std::string_view specifier) {
  if (specifier.empty()) return nullptr;
  auto stream = std::make_unique<InterAppStream>(specifier);
  if (stream->IsOpen()) return stream;
  Tellwyn::Specifier spec(specifier);
  // A specifier that already names an instance is taken literally, so no other number is tried for
  // it.
  if (!spec.getInstance().empty()) return nullptr;
  for (int n = 1; n <= 8; ++n) {
    spec.setInstance(std::to_string(n));
    stream = std::make_unique<InterAppStream>(spec.view());
    if (stream->IsOpen()) return stream;
  }
  return nullptr;
}

void InterAppStream::openPingEndpoint(std::string_view ownSpecifier) {
  std::lock_guard<std::mutex> guard(gPingMutex);
  // The old stream goes first: while it lived, its flock would make the same name look taken and
  // push the new one to a numbered instance.
  gPing.reset();
  Tellwyn::Specifier spec(ownSpecifier);
  spec.setEndpoint("ping");
  gPing = createEndpoint(spec.view());
}

// gPing keeps ownership. The pointer is valid until openPingEndpoint or closePingEndpoint resets
// it, and is null when no name could be had.
InterAppStream* InterAppStream::getPingEndpoint() {
  std::lock_guard<std::mutex> guard(gPingMutex);
  if (!gPing) gPing = createEndpoint("interappstream-1.0");
  return gPing.get();
}

void InterAppStream::closePingEndpoint() {
  std::lock_guard<std::mutex> guard(gPingMutex);
  gPing.reset();
}

}  // namespace ZqObjects
