/*
 * Tests the life of a ThreadedWorkQueue: starting, queueing, pausing, stopping, and being released
 * from its own worker thread. FunctionRequest wraps a function as a request and counts its
 * destruction, which shows when the queue lets go of it. Many of the functions refer to locals
 * declared after the queue, so each such test stops the queue or waits for the requests before
 * those locals go away.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "KWBFoundation/ThreadedWorkQueue.h"

namespace {

// {65FE39D9-26D5-4FA6-9044-B2B1F9012AEC}: an id only this request answers.
constexpr com::GUID kOwnId{0x65FE39D9, 0x26D5, 0x4FA6, {0x90, 0x44, 0xB2, 0xB1, 0xF9, 0x01, 0x2A, 0xEC}};

class FunctionRequest : public KWB::ThreadedQueueRequest {
 public:
  explicit FunctionRequest(std::function<void()> work, std::atomic<int>* destroyed = nullptr)
      : work_(std::move(work)), destroyed_(destroyed) {}
  ~FunctionRequest() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  void Execute() override { work_(); }

 protected:
  // Adds one id to those the base class answers, which the interface test uses to show that a
  // derived request can extend the set.
  bool AnswersInterface(const com::GUID& iid) const override { return iid == kOwnId; }

 private:
  std::function<void()> work_;
  std::atomic<int>* destroyed_;
};

// Queues `work` and lets the queue hold the only reference.
void Queue(KWB::ThreadedWorkQueue& queue, std::function<void()> work, std::atomic<int>* destroyed = nullptr) {
  auto request =
      KWB::InterfaceRef<KWB::IThreadedQueueRequest>(new FunctionRequest(std::move(work), destroyed));
  // A failed ASSERT returns only from this helper, not from the test that called it.
  ASSERT_EQ(queue.QueueRequest(request.Get()), 0);
}

TEST(ThreadedWorkQueueTest, RunsRequestsInOrderOnOneNamedThreadAndStopRunsWhatIsQueued) {
  auto queue = KWB::CreateThreadedWorkQueue();
  ASSERT_EQ(queue->Initialize(3, -1, "TrovanEncoderThreadName", "Owner"), 0);
  EXPECT_EQ(queue->Initialize(3, -1, "Again", "Owner"), -1);

  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::string name;
  std::atomic<int> destroyed{0};
  // With the worker held back, all 50 requests are certain to be waiting when Pending is read.
  queue->Pause();
  for (int i = 0; i < 50; ++i) {
    Queue(
        *queue,
        [&, i] {
          // The lock covers the worker's writes. The test reads the same variables without it, but
          // only after Stop has returned and the requests are done.
          std::lock_guard<std::mutex> hold(mutex);
          order.push_back(i);
          threads.push_back(std::this_thread::get_id());
          char buffer[32] = {};
          pthread_getname_np(pthread_self(), buffer, sizeof buffer);
          name = buffer;
          EXPECT_TRUE(queue->IsWorkerThread());
        },
        &destroyed);
  }
  EXPECT_EQ(queue->Pending(), 50u);
  // Stop overrides the pause: every queued request runs before it returns.
  queue->Stop();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  EXPECT_EQ(name, "TrovanEncoderTh");  // the 15 characters the system keeps
  EXPECT_EQ(destroyed.load(), 50);
  EXPECT_FALSE(queue->IsWorkerThread());

  std::atomic<int> late{0};
  auto request = KWB::InterfaceRef<KWB::IThreadedQueueRequest>(new FunctionRequest([] {}, &late));
  // A refused request is not kept by the queue: dropping the test's own reference below destroys
  // it at once.
  EXPECT_EQ(queue->QueueRequest(request.Get()), -1);
  request.Reset();
  EXPECT_EQ(late.load(), 1);
}

TEST(ThreadedWorkQueueTest, RefusesRequestsBeforeInitializeAndSurvivesAThrowingRequest) {
  auto queue = KWB::CreateThreadedWorkQueue();
  auto request = KWB::InterfaceRef<KWB::IThreadedQueueRequest>(new FunctionRequest([] {}));
  EXPECT_EQ(queue->QueueRequest(request.Get()), -1);
  EXPECT_EQ(queue->QueueRequest(nullptr), -1);

  ASSERT_EQ(queue->Initialize(0, 0, "Throwing", "Test"), 0);
  std::atomic<bool> after{false};
  // An exception that left the thread function would end the process, so the worker has to catch
  // it and go on to the next request.
  Queue(*queue, [] { throw std::runtime_error("request failed"); });
  Queue(*queue, [&] { after = true; });
  queue->Stop();
  EXPECT_TRUE(after.load());
}

TEST(ThreadedWorkQueueTest, PauseHoldsBackTheNextRequestUntilResume) {
  auto queue = KWB::CreateThreadedWorkQueue();
  ASSERT_EQ(queue->Initialize(0, 0, "Paused", "Test"), 0);
  std::atomic<int> ran{0};
  queue->Pause();
  Queue(*queue, [&] { ++ran; });
  // Gives the worker 20 ms in which it could wrongly take the request; the checks after it show
  // that it is still queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ran.load(), 0);
  EXPECT_EQ(queue->Pending(), 1u);
  queue->Resume();
  queue->Stop();
  EXPECT_EQ(ran.load(), 1);
}

TEST(ThreadedWorkQueueTest, TheLastReferenceLetGoOnTheWorkerEndsTheThreadAfterTheQueuedRequests) {
  auto queue = KWB::CreateThreadedWorkQueue();
  ASSERT_EQ(queue->Initialize(0, 0, "SelfStop", "Test"), 0);
  std::atomic<int> ran{0};
  std::atomic<int> destroyed{0};
  KWB::ThreadedWorkQueue* raw = queue.Get();
  // While paused, the first request cannot run and drop the last reference, so raw stays valid as
  // the other requests are queued.
  raw->Pause();
  // The first request holds the only reference left and lets it go while it
  // runs: the queue stops from its own thread and must still run the rest.
  auto holder = std::make_shared<KWB::InterfaceRef<KWB::ThreadedWorkQueue>>(queue);
  queue.Reset();
  Queue(
      *raw,
      [&ran, holder] {
        holder->Reset();
        ++ran;
      },
      &destroyed);
  for (int i = 0; i < 3; ++i)
    Queue(
        *raw, [&ran] { ++ran; }, &destroyed);
  raw->Resume();
  // The queue can no longer be stopped from here, so the test polls for up to about a second. It
  // waits for destroyed, not ran, since a request is destroyed only after it has run.
  for (int i = 0; i < 500 && destroyed.load() < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(ran.load(), 4);
  EXPECT_EQ(destroyed.load(), 4);
}

TEST(ThreadedWorkQueueTest, RequestsAnswerTheirInterfaceIds) {
  auto request = KWB::InterfaceRef<KWB::IThreadedQueueRequest>(new FunctionRequest([] {}));
  struct Case {
    com::GUID iid;
    bool answered;
  };
  const Case cases[] = {{KWB::kIID_IThreadedQueueRequest, true},
                        {KWB::kIID_KWBUnknown, true},
                        {kOwnId, true},
                        {com::GUID{}, false}};
  for (const Case& c : cases) {
    // Starts as a non-null value, so the refused case proves that QueryInterface itself writes
    // null.
    void* object = reinterpret_cast<void*>(1);
    const std::int32_t result = request->QueryInterface(c.iid, &object);
    if (c.answered) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(object, static_cast<void*>(request.Get()));
      // A result of 1 means that only the reference held by request is left; without this Release
      // each answered id would leak one.
      EXPECT_EQ(request->Release(), 1);  // the reference QueryInterface added
    } else {
      EXPECT_EQ(result, KWB::kResult_NoInterface);
      EXPECT_EQ(object, nullptr);
    }
  }
  auto self = request->GetSelfReference();
  EXPECT_EQ(self.Get(), request.Get());
  KWB::InterfaceRef<KWB::IThreadedQueueRequest> empty;
  // Calling through an empty reference throws instead of dereferencing null.
  EXPECT_THROW(empty->Execute(), KWB::NullInterfaceException);
}

}  // namespace
