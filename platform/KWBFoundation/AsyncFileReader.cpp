/*
 * Serves positioned reads of one descriptor from a small pool of threads. QueueReadRequest appends
 * to a queue, Work takes requests off its front and runs the read and the completion with the lock
 * released, and ReadNow goes through the same ReadAll on the caller's thread. One lock guards the
 * descriptor, the queue, the thread list and the stopping flag. Close raises the flag, joins the
 * threads and then closes the descriptor; Open lowers the flag again.
 */
#include "KWBFoundation/AsyncFileReader.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/Paths.h"
#include "yulcore/Utf16.h"

namespace KWB {

AsyncFileReader::AsyncFileReader(std::int32_t threads) : threadCount_(threads < 1 ? 1 : threads) {}

AsyncFileReader::~AsyncFileReader() { Close(); }

std::int32_t AsyncFileReader::Open(const std::u16string& path) {
  std::lock_guard hold(lock_);
  // While Close is still joining the threads the descriptor stays set, so opening again in that
  // time gives EBUSY as well.
  if (fd_ >= 0) return EBUSY;
  const int fd = ::open(base::ToPosixPath(yulcore::ToUTF8(path)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno != 0 ? errno : EIO;
  fd_ = fd;
  stopping_ = false;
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
  // The threads start with the first read: many files stay open that are
  // never read in the background.
  if (threads_.empty())
    for (std::int32_t i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { Work(); });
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
      // Tests the queue and not the flag: leaving as soon as stopping_ is set would drop waiting
      // requests without calling their completions.
      if (queue_.empty()) return;
      request = queue_.front();
      queue_.pop_front();
      fd = fd_;
      // Settled under the lock together with the descriptor: a request taken before Close raises
      // the flag is read to its end, one taken after it is cancelled.
      cancelled = stopping_;
    }
    Completed& read = request.read;
    if (cancelled) {
      read.result = ECANCELED;
    } else if (read.offset < 0 || (read.size > 0 && read.buffer == nullptr)) {
      read.result = EINVAL;
    } else {
      read.result = ReadAll(fd, read.offset, read.size, static_cast<char*>(read.buffer), &read.bytesRead);
    }
    // The lock is not held here, so a completion can queue the next read without a deadlock.
    if (request.completion != nullptr) request.completion(read);
  }
}

std::int32_t AsyncFileReader::ReadAll(int fd, std::int64_t offset, std::uint32_t size, char* out,
                                      std::uint32_t* bytesRead) {
  *bytesRead = 0;
  // pread may deliver less than asked, so the loop goes on behind what has arrived. Asking 100
  // bytes at offset 4050 of a 4096-byte file gets 46, then 0, and ends with 46 bytes and result 0.
  while (*bytesRead < size) {
    const ssize_t n =
        ::pread(fd, out + *bytesRead, size - *bytesRead, static_cast<off_t>(offset + *bytesRead));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno != 0 ? errno : EIO;
    if (n == 0) break;
    *bytesRead += static_cast<std::uint32_t>(n);
  }
  return 0;
}

std::int32_t AsyncFileReader::ReadNow(std::int64_t offset, std::uint32_t size, void* buffer,
                                      std::uint32_t* bytesRead) const {
  *bytesRead = 0;
  int fd = -1;
  {
    std::lock_guard hold(lock_);
    if (fd_ < 0 || stopping_) return EBADF;
    fd = fd_;
  }
  if (offset < 0 || (size > 0 && buffer == nullptr)) return EINVAL;
  return ReadAll(fd, offset, size, static_cast<char*>(buffer), bytesRead);
}

namespace {

// The kernel's page-cache count of a file range (Linux 6.5 on), as its
// system call takes it; the C library here has no wrapper for it yet.
constexpr long kCachestatCall = 451;  // x86-64
struct CachestatRange {
  std::uint64_t offset;
  std::uint64_t length;
};
struct Cachestat {
  std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
};

}  // namespace

std::int32_t AsyncFileReader::InMemory(int fd, std::uint64_t offset, std::uint64_t size) {
  // Shared by all readers: once the kernel has answered that it cannot count, later calls return
  // -1 without asking again.
  static std::atomic<bool> counted{true};
  if (!counted.load(std::memory_order_relaxed)) return -1;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  CachestatRange range{offset, size};
  Cachestat stat{};
  // The size is rounded up to whole pages: with pages of 4096 bytes, 5000 bytes need exactly 2
  // cached pages to count as held.
  if (::syscall(kCachestatCall, fd, &range, &stat, 0) == 0) return stat.cached == (size + page - 1) / page;
  if (errno != ENOSYS && errno != EOPNOTSUPP) return 0;
  counted.store(false, std::memory_order_relaxed);
  return -1;
}

bool AsyncFileReader::IsInMemory(std::int64_t offset, std::uint32_t size) const {
  if (offset < 0 || size == 0) return false;
  int fd = -1;
  {
    std::lock_guard hold(lock_);
    if (fd_ < 0 || stopping_) return false;
    fd = fd_;
  }
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // Widens the range to page borders, as InMemory needs. With pages of 4096 bytes, 4000 bytes at
  // offset 5000 become 4096 to 12288, two pages.
  const std::uint64_t first = static_cast<std::uint64_t>(offset) / page * page;
  const std::uint64_t end = (static_cast<std::uint64_t>(offset) + size + page - 1) / page * page;
  return InMemory(fd, first, end - first) == 1;
}

void AsyncFileReader::Close() {
  std::vector<std::thread> threads;
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
    // Moved out so that the joins run without the lock, which the threads need to drain the queue.
    // The list left empty makes the first read after another Open start new threads.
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
