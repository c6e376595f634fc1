/*
 * Drives one RenderFrameQueue from several client threads at once and checks its accounting
 * afterwards. The render callback adds each request's cost to a running total, records the highest
 * total seen and takes the cost off again, while the client threads add, cancel and wait for
 * requests that share one recording client. Once the threads have joined, the test polls the
 * client's events and the free budget until both settle, then counts the answers per request id.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "yulcore/threads/AsyncThreadedExecutor.h"

namespace {

using framesmith_test::RecordingClient;
using framesmith_test::ScriptedPrefetch;
using framesmith_test::SmallFrame;
using QV::RenderFrameQueue;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

// Eight client threads on the worker pool's executors: random sizes,
// formats, priorities, prefetches, cancels and synchronous waits. Every
// request is answered once, the costs in flight never pass the budget and
// the whole budget is free at the end.
TEST(RenderQueueThreads, EightThreadsOfRandomRequestsAreEachAnsweredOnceWithinTheBudget) {
  auto cpu = yulcore::threads::CreateCPUBoundExecutor();
  RenderFrameQueue::Executors executors{yulcore::threads::CreateSubExecutor(cpu, 1),
                                        yulcore::threads::CreateCPUBoundExecutor(),
                                        yulcore::threads::CreateCPUBoundExecutor()};
  std::atomic<int> inFlight{0};
  std::atomic<int> mostInFlight{0};
  // Declared before Create because the render callback captures it by reference and asks it for
  // costs. It is assigned before the client threads start, so no request can reach the callback
  // while it is still null.
  std::shared_ptr<RenderFrameQueue> queue;
  queue = RenderFrameQueue::Create(executors, [&](RenderFrameRequest& request) {
    const int cost = queue->ComputeRequestCost(request);
    const int now = inFlight += cost;
    int seen = mostInFlight.load();
    // Raises the recorded maximum without a lock. A failed exchange reloads seen, so with now 30
    // and seen 20, a rival that has just stored 40 makes the exchange fail, seen becomes 40 and
    // the loop ends with 40 kept.
    while (now > seen && !mostInFlight.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::yield();
    inFlight -= cost;
    return SmallFrame();
  });
  auto client = std::make_shared<RecordingClient>();
  auto complete = std::make_shared<ScriptedPrefetch>();
  complete->complete = true;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 2000;
  const PixelFormat formats[] = {kPixelFormat_BGRA_4444_8u, PixelFormat{0x41524742, 2 << 1},
                                 PixelFormat{0x41524742, (5 << 1) | 0x10}};
  std::atomic<int> asyncCount{0};
  std::atomic<int> syncFailures{0};
  std::vector<std::thread> threads;
  // The values are not read. Each element's address is the identity of one client thread's
  // requests, so cancelling by caller on one thread names that thread's own requests.
  const int callers[kThreads] = {};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(1234u + static_cast<unsigned>(t));
      for (int i = 0; i < kPerThread; ++i) {
        // Ids must not repeat, as answers are counted per id: thread 0 uses 1 to 2000, thread 1
        // starts at 2001 and the last id is 16000.
        const std::int32_t id = t * kPerThread + i + 1;
        RenderFrameRequest::Setup setup;
        setup.time = id;
        setup.sourceRect = {0, 0, 1920, 1080};
        const int sizes[][2] = {{720, 480}, {1920, 1080}, {4096, 2160}, {64, 64}};
        const auto& size = sizes[random() % 4];
        setup.outputRect = {0, 0, size[0], size[1]};
        setup.requestedFormats = {formats[random() % 3]};
        setup.priority = 850 + random() % 100;
        setup.requestId = id;
        setup.client = client;
        setup.caller = &callers[t];
        setup.renderFlags = 0;
        if (random() % 4 == 0) setup.prefetchRoots = {complete};
        RenderFrameRequest request(setup);
        if (random() % 5 == 0) {
          auto waitable = std::make_shared<KWB::WaitableObject>();
          request.SetWaitable(waitable);
          queue->AddRenderRequest(request);
          if (!waitable->WaitFor(std::chrono::seconds(60))) ++syncFailures;
        } else {
          ++asyncCount;
          queue->AddRenderRequest(request);
          if (random() % 7 == 0) queue->CancelOne(id);
          if (random() % 97 == 0) queue->CancelCallersRequests(&callers[t]);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(syncFailures.load(), 0);
  // Waits for the asynchronous answers (the renders run on the pool).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::map<std::int32_t, int> answers;
  std::size_t asyncAnswered = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // Recounted from nothing on each pass because the events are read from the start each time;
    // adding to the previous tally would count an answer twice.
    answers.clear();
    asyncAnswered = 0;
    for (const auto& event : client->Events()) ++answers[event.requestId];
    for (const auto& [id, count] : answers) asyncAnswered += static_cast<std::size_t>(count);
    if (asyncAnswered >= static_cast<std::size_t>(asyncCount.load()) && queue->AvailableBudget() == 50) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << "request " << id;
  // Synchronous requests that rendered hear nothing; cancelled ones may.
  EXPECT_GE(asyncAnswered, static_cast<std::size_t>(asyncCount.load()));
  EXPECT_LE(mostInFlight.load(), 50);
  EXPECT_GT(mostInFlight.load(), 0);
  EXPECT_EQ(queue->AvailableBudget(), 50);
  queue->Shutdown();
}

}  // namespace
