#include "KWBFoundation/AsyncFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/Paths.h"
#include "yulcore/Utf16.h"

namespace KWB {

AsyncFileReader::AsyncFileReader(std::int32_t threads) : threadCount_(threads < 1 ? 1 : threads) {}

AsyncFileReader::~AsyncFileReader() { Close(); }

std::int32_t AsyncFileReader::Open(const std::u16string& path) {
  std::lock_guard hold(lock_);
  if (fd_ >= 0) return EBUSY;
  const int fd = ::open(base::ToPosixPath(yulcore::ToUTF8(path)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != 0 ? errno : EIO;
  fd_ = fd;
  stopping_ = false;
  for (std::int32_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Work(); });
  return 0;
}

bool AsyncFileReader::IsOpen() const {
  std::lock_guard hold(lock_);
  return fd_ >= 0 && !stopping_;
}

std::int32_t AsyncFileReader::QueueReadRequest(std::int64_t offset, std::uint32_t size, void* buffer,
                                               Completion completion, void* context, std::int64_t tag) {
  std::lock_guard hold(lock_);
  if (fd_ < 0 || stopping_) return EBADF;
  Request request;
  request.read.offset = offset;
  request.read.size = size;
  request.read.buffer = buffer;
  request.read.context = context;
  request.read.tag = tag;
  request.completion = completion;
  queue_.push_back(request);
  wake_.notify_one();
  return 0;
}

void AsyncFileReader::Work() {
  for (;;) {
    Request request;
    int fd = -1;
    bool cancelled = false;
    {
      std::unique_lock hold(lock_);
      wake_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      request = queue_.front();
      queue_.pop_front();
      fd = fd_;
      cancelled = stopping_;
    }
    Completed& read = request.read;
    if (cancelled) {
      read.result = ECANCELED;
    } else if (read.offset < 0 || (read.size > 0 && read.buffer == nullptr)) {
      read.result = EINVAL;
    } else {
      auto* out = static_cast<char*>(read.buffer);
      while (read.bytesRead < read.size) {
        const ssize_t n = ::pread(fd, out + read.bytesRead, read.size - read.bytesRead,
                                  static_cast<off_t>(read.offset + read.bytesRead));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          read.result = errno != 0 ? errno : EIO;
          break;
        }
        if (n == 0) break;
        read.bytesRead += static_cast<std::uint32_t>(n);
      }
    }
    if (request.completion != nullptr) request.completion(read);
  }
}

void AsyncFileReader::Close() {
  std::vector<std::thread> threads;
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
    threads.swap(threads_);
    wake_.notify_all();
  }
  // The threads drain the queue (what they had not started completes as
  // cancelled) before they end.
  for (std::thread& thread : threads) thread.join();
  std::lock_guard hold(lock_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace KWB
