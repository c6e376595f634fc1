/*
 * Checks how a BufferQueue counts uses, orders its buffers and shuts down. The fixture supplies
 * four buffers with one use held by the test, so each further use seen in UseCount belongs to the
 * queue or to the caller's out pointer. Closing is tried in both forms, draining and discarding,
 * then undone by Reopen, and finally run against a reader on another thread.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "capture/ctrl/BufferQueue.h"

namespace qd::ctrl {
namespace {

using Buffer = BufferManager::Buffer;

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      auto* b = new Buffer(256);
      b->AddRef();  // kept by the test past the last use
      ASSERT_EQ(b->Use(), 0);
      buffers_.push_back(b);
    }
  }
  void TearDown() override {
    for (Buffer* b : buffers_) {
      while (b->UseCount() > 0) b->Unuse();
      // The last Unuse has already dropped one reference; this drops the one added in SetUp.
      b->Release();
    }
  }
  std::vector<Buffer*> buffers_;
};

TEST_F(QueueTest, QueuedBuffersHoldAUseAndComeOutInOrder) {
  BufferQueue queue;
  EXPECT_EQ(queue.Push(buffers_[0]), 0);
  EXPECT_EQ(queue.Push(buffers_[1]), 0);
  // The flag puts the buffer at the front, so the order is now 2, 0, 1.
  EXPECT_EQ(queue.Push(buffers_[2], true), 0);
  EXPECT_EQ(buffers_[0]->UseCount(), 2);

  // The pointer is read as well as written: a pop first gives up the use held through it, so it
  // starts out null.
  Buffer* out = nullptr;
  EXPECT_EQ(queue.PeekFront(&out), 3);
  EXPECT_EQ(out, buffers_[2]);
  EXPECT_EQ(buffers_[2]->UseCount(), 3);  // test, queue, peek
  EXPECT_EQ(queue.PopFront(&out, 0), 2);  // the peeked use goes, the popped one comes
  EXPECT_EQ(out, buffers_[2]);
  EXPECT_EQ(buffers_[2]->UseCount(), 2);  // test and out
  EXPECT_EQ(queue.PopBack(&out, 0), 1);
  EXPECT_EQ(out, buffers_[1]);
  EXPECT_EQ(buffers_[2]->UseCount(), 1);
  EXPECT_EQ(queue.PopFront(&out, 0), 0);
  EXPECT_EQ(out, buffers_[0]);
  // An empty queue that is still open answers kTimeout; -1 is kept for a closed one.
  EXPECT_EQ(queue.PopFront(&out, 0), BufferQueue::kTimeout);
  out->Unuse();
}

TEST_F(QueueTest, CloseDrainsOrDiscardsThenAnswersClosed) {
  BufferQueue queue;
  queue.Push(buffers_[0]);
  queue.Push(buffers_[1]);
  queue.Close(false);
  EXPECT_EQ(queue.GetState(), BufferQueue::kClosing);
  EXPECT_EQ(queue.Push(buffers_[2]), -1);
  Buffer* out = nullptr;
  EXPECT_EQ(queue.PopFront(&out, 0), 1);
  EXPECT_EQ(queue.PopFront(&out, 0), 0);
  EXPECT_EQ(queue.GetState(), BufferQueue::kClosed);
  // Even an infinite wait returns at once here, since a closed and empty queue can deliver nothing
  // more.
  EXPECT_EQ(queue.PopFront(&out, qd::os::kInfinite), -1);
  out->Unuse();

  // Reopened, the queue neither remembers the close nor wakes readers for
  // nothing.
  queue.Reopen();
  EXPECT_EQ(queue.PopFront(&out, 0), BufferQueue::kTimeout);
  queue.Push(buffers_[0]);
  queue.Push(buffers_[1]);
  queue.Close(true);
  EXPECT_EQ(queue.GetState(), BufferQueue::kClosed);
  EXPECT_EQ(buffers_[0]->UseCount(), 1);
  EXPECT_EQ(queue.PopFront(&out, 0), -1);

  // Reopening a queue that is still draining keeps its buffers, not the
  // close's wake-ups.
  queue.Reopen();
  queue.Push(buffers_[2]);
  queue.Close(false);
  queue.Reopen();
  EXPECT_EQ(queue.PopFront(&out, 0), 0);
  EXPECT_EQ(out, buffers_[2]);
  EXPECT_EQ(queue.PopFront(&out, 0), BufferQueue::kTimeout);
  out->Unuse();
}

// The push and the close may come before or during the reader's waits. Either way the first pop
// gets the buffer and the second gets -1; a missed wake-up would hang the join.
TEST_F(QueueTest, CloseWakesAWaitingReader) {
  BufferQueue queue;
  std::thread reader([&] {
    Buffer* out = nullptr;
    EXPECT_EQ(queue.PopFront(&out, qd::os::kInfinite), 0);
    EXPECT_EQ(out, buffers_[3]);
    out->Unuse();
    // The use was just given back, so the pointer is cleared to keep the next pop from dropping it
    // again.
    out = nullptr;
    EXPECT_EQ(queue.PopFront(&out, qd::os::kInfinite), -1);
  });
  queue.Push(buffers_[3]);
  queue.Close(false);
  reader.join();
}

}  // namespace
}  // namespace qd::ctrl
