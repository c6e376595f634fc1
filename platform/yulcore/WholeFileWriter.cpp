/*
 * Replaces a file by filling a temporary one and renaming it over the target, unless an installed
 * function takes the write instead. That function is shared by the whole process and reached only
 * under one mutex.
 */
#include "yulcore/WholeFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace yulcore::filesupport {

namespace {

std::mutex writerMutex;
WholeFileWriter::Writer& Installed() {
  static WholeFileWriter::Writer writer;
  return writer;
}

bool WriteToDisk(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::path target(path);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  // Made in the target's own folder, because rename cannot cross file systems.
  std::string temp = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // The sync comes before the rename, so that after a crash the target's name cannot stand for
  // bytes that never reached the disk.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

bool WholeFileWriter::Write(const std::string& path, const std::string& bytes) {
  // Copied under the lock and called outside it, so a writer may take its time or call SetWriter
  // itself.
  Writer writer;
  {
    std::lock_guard<std::mutex> lock(writerMutex);
    writer = Installed();
  }
  return writer ? writer(path, bytes) : WriteToDisk(path, bytes);
}

void WholeFileWriter::SetWriter(Writer writer) {
  std::lock_guard<std::mutex> lock(writerMutex);
  Installed() = std::move(writer);
}

}  // namespace yulcore::filesupport
