#include "xmp/XMPFilesCore.h"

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

std::string LowerExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw XMP_Error(kXMPErr_ExternalFailure, what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

XMPFilesCore::~XMPFilesCore() {
  // A destructor never throws: an unsaved update is lost only if writing fails.
  try {
    Close();
  } catch (...) {
  }
}

XMP_FileFormat XMPFilesCore::FormatOfPath(const std::string& path) {
  static const struct {
    const char* ext;
    XMP_FileFormat format;
  } kFormats[] = {
      {"xmp", kXMP_XMLFile},   {"avi", kXMP_AVIFile},   {"mov", kXMP_MOVFile},    {"mpg", kXMP_MPEGFile},
      {"mpeg", kXMP_MPEGFile}, {"m2t", kXMP_MPEG2File}, {"m2ts", kXMP_MPEG2File}, {"mts", kXMP_MPEG2File},
      {"mp4", kXMP_MPEG4File}, {"wav", kXMP_WAVFile},   {"mxf", kXMP_MXFFile},    {"jpg", kXMP_JPEGFile},
      {"jpeg", kXMP_JPEGFile}, {"png", kXMP_PNGFile},   {"tif", kXMP_TIFFFile},   {"tiff", kXMP_TIFFFile},
  };
  std::string ext = LowerExtension(path);
  for (const auto& f : kFormats)
    if (ext == f.ext) return f.format;
  return kXMP_UnknownFile;
}

std::string XMPFilesCore::SidecarPath(const std::string& mediaPath) {
  if (LowerExtension(mediaPath) == "xmp") return mediaPath;
  size_t slash = mediaPath.find_last_of('/');
  size_t dot = mediaPath.find_last_of('.');
  std::string stem =
      (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
          ? mediaPath
          : mediaPath.substr(0, dot);
  return stem + ".xmp";
}

XMP_OptionBits XMPFilesCore::HandlerFlags() {
  return kXMPFiles_CanInjectXMP | kXMPFiles_CanExpand | kXMPFiles_CanRewrite | kXMPFiles_AllowsOnlyXMP |
         kXMPFiles_ReturnsRawPacket | kXMPFiles_AllowsSafeUpdate | kXMPFiles_UsesSidecarXMP;
}

bool XMPFilesCore::Open(const std::string& path, XMP_FileFormat format, XMP_OptionBits openFlags) {
  if (open_) throw XMP_Error(kXMPErr_BadObject, "A file is already open");
  if ((openFlags & kXMPFiles_OpenForRead) && (openFlags & kXMPFiles_OpenForUpdate))
    throw XMP_Error(kXMPErr_BadParam, "Open for read and for update at once");
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  path_ = path;
  packetPath_ = SidecarPath(path);
  openFlags_ = openFlags;
  format_ = format == kXMP_UnknownFile ? FormatOfPath(path) : format;
  dirty_ = false;
  pending_.clear();
  open_ = true;
  return true;
}

bool XMPFilesCore::Get(std::string* packet) {
  if (!open_) throw XMP_Error(kXMPErr_BadObject, "No file is open");
  if (dirty_) {
    *packet = pending_;
    return true;
  }
  std::ifstream in(packetPath_, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *packet = text.str();
  return true;
}

void XMPFilesCore::Put(const std::string& packet) {
  if (!open_ || !(openFlags_ & kXMPFiles_OpenForUpdate))
    throw XMP_Error(kXMPErr_BadObject, "The file is not open for update");
  pending_ = packet;
  dirty_ = true;
}

void XMPFilesCore::Close() {
  if (!open_) return;
  if (dirty_) {
    // Write beside the target and rename, so a failed write keeps the old packet whole.
    std::string temp = packetPath_ + ".tmp-XXXXXX";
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
  open_ = false;
  dirty_ = false;
  pending_.clear();
}

}  // namespace xmp
