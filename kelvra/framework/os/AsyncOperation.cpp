/*
 * Overlapped file transfers pass through a shared queue served by eight detached threads. Start
 * fills in an operation and queues it; a worker moves it to the running list, performs the
 * transfer and ends it through Finish, which wakes waiters and sets the event. CancelAll takes an
 * owner's unstarted operations out of the queue and waits for its running ones. The pool mutex
 * guards the two lists, while each operation's own mutex guards its state and byte count.
 */
#include "framework/os/AsyncOperation.h"

#include <unistd.h>

#include <cerrno>
#include <deque>
#include <thread>
#include <vector>

namespace qd::os {

// The process's I/O threads: they take queued operations in order. Created on
// the first overlapped operation and kept for the life of the process.
class AsyncIoPool {
 public:
  static constexpr int kThreads = 8;

  static AsyncIoPool& Get() {
    static AsyncIoPool* pool = new AsyncIoPool;  // lives until the process ends
    return *pool;
  }

  void Queue(std::shared_ptr<AsyncOperation> op) {
    {
      std::lock_guard hold(mutex_);
      queue_.push_back(std::move(op));
    }
    wake_.notify_one();
  }

  // Covers what is queued or running when the lock is taken. An operation started later is not
  // caught, so the owner must stop starting new ones first.
  void CancelAll(const void* owner) {
    std::vector<std::shared_ptr<AsyncOperation>> aborted, running;
    {
      std::lock_guard hold(mutex_);
      for (auto it = queue_.begin(); it != queue_.end();) {
        if ((*it)->owner_ == owner) {
          aborted.push_back(*it);
          it = queue_.erase(it);
        } else {
          ++it;
        }
      }
      for (auto& op : running_) {
        if (op->owner_ == owner) running.push_back(op);
      }
    }
    // Done without the pool mutex, since waiting here under it would keep the workers from taking
    // other operations.
    for (auto& op : aborted) op->Finish(AsyncOperation::State::kAborted, 0);
    for (auto& op : running) op->Finished(true);
  }

 private:
  AsyncIoPool() {
    for (int i = 0; i < kThreads; ++i) std::thread([this] { Work(); }).detach();
  }

  void Work() {
    for (;;) {
      std::shared_ptr<AsyncOperation> op;
      {
        std::unique_lock hold(mutex_);
        wake_.wait(hold, [this] { return !queue_.empty(); });
        op = std::move(queue_.front());
        queue_.pop_front();
        // Leaving the queue and joining the running list under one lock means CancelAll finds the
        // operation in one of the two.
        running_.push_back(op);
      }
      op->Run();
      std::lock_guard hold(mutex_);
      for (auto it = running_.begin(); it != running_.end(); ++it) {
        if (*it == op) {
          running_.erase(it);
          break;
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<AsyncOperation>> queue_;
  std::vector<std::shared_ptr<AsyncOperation>> running_;
};

std::shared_ptr<AsyncOperation> AsyncOperation::Start(const void* owner, int fd, bool write, void* buffer,
                                                      std::int32_t count, std::int64_t offset,
                                                      const Event& event) {
  auto op = std::make_shared<AsyncOperation>();
  op->owner_ = owner;
  op->fd_ = fd;
  op->write_ = write;
  op->buffer_ = buffer;
  op->count_ = count;
  op->offset_ = offset;
  op->event_ = event;
  AsyncIoPool::Get().Queue(op);
  return op;
}

void AsyncOperation::CancelAll(const void* owner) { AsyncIoPool::Get().CancelAll(owner); }

void AsyncOperation::Run() {
  {
    std::lock_guard hold(mutex_);
    if (state_ != State::kQueued) return;
    state_ = State::kRunning;
  }
  std::int64_t done = 0;
  bool failed = false;
  auto* bytes = static_cast<unsigned char*>(buffer_);
  // A short transfer continues at the next byte: with 1000 of 4096 done, 3096 remain at offset_ +
  // 1000.
  while (done < count_) {
    const ssize_t n =
        write_ ? ::pwrite(fd_, bytes + done, static_cast<std::size_t>(count_ - done), offset_ + done)
               : ::pread(fd_, bytes + done, static_cast<std::size_t>(count_ - done), offset_ + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;  // end of file
    done += n;
  }
  // An error reports -1 even when earlier passes moved some bytes.
  Finish(State::kDone, failed ? -1 : static_cast<std::int32_t>(done));
}

void AsyncOperation::Finish(State state, std::int32_t bytes) {
  {
    std::lock_guard hold(mutex_);
    state_ = state;
    bytes_ = bytes;
  }
  ended_.notify_all();
  // Set last, so a thread woken by the event already finds the final state and count.
  event_.Set();
}

bool AsyncOperation::Finished(bool wait) {
  std::unique_lock hold(mutex_);
  if (wait) ended_.wait(hold, [this] { return state_ == State::kDone || state_ == State::kAborted; });
  return state_ == State::kDone || state_ == State::kAborted;
}

AsyncOperation::State AsyncOperation::state() const {
  std::lock_guard hold(mutex_);
  return state_;
}

std::int32_t AsyncOperation::bytes() const {
  std::lock_guard hold(mutex_);
  return bytes_;
}

}  // namespace qd::os
