/*
 * Keeps XMP in a packet file of its own. Put only holds the new text in memory, and until Write is
 * called Get answers from that text instead of the file. Write fills and syncs a temporary file in
 * the same folder, then renames it over the target.
 */
#include "xmp/XMPSidecarHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "xmp/XMP_Error.h"

namespace xmp {

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw XMP_Error(kXMPErr_ExternalFailure, what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

bool XMPSidecarHandler::Get(std::string* packet) {
  if (dirty_) {
    *packet = pending_;
    return true;
  }
  std::ifstream in(packetPath_, std::ios::binary);
  // A file that can't be opened counts as having no packet, not as an error.
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *packet = text.str();
  return true;
}

void XMPSidecarHandler::Put(const std::string& packet) {
  pending_ = packet;
  dirty_ = true;
}

void XMPSidecarHandler::Write() {
  if (!dirty_) return;
  dirty_ = false;
  // Write beside the target and rename, so a failed write keeps the old packet whole.
  std::string temp = packetPath_ + ".tmp-XXXXXX";
  // mkstemp replaces the X characters inside temp, so the later calls use the real name.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) Fail("Cannot create", temp);
  const char* p = pending_.data();
  size_t left = pending_.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      Fail("Cannot write", temp);
    }
    // write may take fewer bytes than asked for, so the loop goes on from what was taken.
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::fchmod(fd, 0644);
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temp.c_str());
    Fail("Cannot write", temp);
  }
  if (::rename(temp.c_str(), packetPath_.c_str()) != 0) {
    ::unlink(temp.c_str());
    Fail("Cannot replace", packetPath_);
  }
}

XMP_OptionBits XMPSidecarHandler::Flags() const {
  return kXMPFiles_CanInjectXMP | kXMPFiles_CanExpand | kXMPFiles_CanRewrite | kXMPFiles_AllowsOnlyXMP |
         kXMPFiles_ReturnsRawPacket | kXMPFiles_AllowsSafeUpdate | kXMPFiles_UsesSidecarXMP;
}

}  // namespace xmp
