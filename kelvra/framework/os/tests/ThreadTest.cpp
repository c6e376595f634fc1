#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "framework/os/Event.h"
#include "framework/os/Memory.h"
#include "framework/os/PosixThread.h"
#include "framework/os/ProcessorFeatures.h"
#include "framework/os/Sleep.h"
#include "framework/os/Thread.h"

namespace {

using qd::os::Event;
using qd::os::kInfinite;
using qd::os::Thread;

// Work that waits for the test's go, then records what its thread looked like.
struct GatedWork : Thread::Runnable {
  Event go;
  std::atomic<bool> ran{false};
  std::uint32_t controlWord = 0;
  int nice = -100;
  std::uint32_t threadId = 0;
  int Run() override {
    go.Wait(kInfinite);
    controlWord = qd::os::GetVectorControlWord();
    nice = getpriority(PRIO_PROCESS, qd::os::CurrentThreadId());
    threadId = qd::os::CurrentThreadId();
    ran = true;
    return 0;
  }
};

struct Tracked : qd::RefCounted {};

// The count is bumped atomically by every thread that makes or ends an
// object, so the test reads it the same way.
std::uint32_t LiveObjects() {
  return std::atomic_ref<std::uint32_t>(qd::RefCountedCounters::objectCount).load();
}

TEST(ThreadTest, OutlivesTheReleaseOfItsCreatorsReference) {
  const std::uint32_t objectsBefore = LiveObjects();
  GatedWork work;
  Thread* thread = Thread::Create(&work, "test thread");
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->Start(), 1);
  // Keep the object observable through the completion handle only.
  qd::os::Handle done = static_cast<qd::os::PosixThread*>(thread)->handle();
  EXPECT_EQ(thread->Release(), 1);  // the running thread still holds its own
  EXPECT_EQ(LiveObjects(), objectsBefore + 1);
  work.go.Set();
  EXPECT_FALSE(done.Wait(kInfinite));
  EXPECT_TRUE(work.ran);
  // The thread's own release follows its completion signal.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (LiveObjects() != objectsBefore && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(LiveObjects(), objectsBefore);
  work.go.Close();
}

TEST(ThreadTest, StartsSuspendedWithTheDefaultControlWordAndItsPriority) {
  std::uint32_t creatorWord = qd::os::GetVectorControlWord();
  qd::os::SetVectorControlWord(0x9f80);  // the creator flushes to zero
  GatedWork work;
  Thread* thread = Thread::Create(&work, nullptr);
  EXPECT_TRUE(thread->SetPriority(0));
  EXPECT_FALSE(thread->SetPriority(7));
  EXPECT_TRUE(thread->Wait(0));  // not started: not finished
  EXPECT_EQ(thread->Start(), 1);
  EXPECT_EQ(thread->Start(), 0);
  work.go.Set();
  EXPECT_FALSE(thread->Wait(kInfinite));
  qd::os::SetVectorControlWord(creatorWord);
  EXPECT_EQ(work.controlWord, qd::os::kDefaultVectorControlWord);
  EXPECT_EQ(work.nice, 19);  // level 0 is the idle priority
  EXPECT_NE(work.threadId, qd::os::CurrentThreadId());
  thread->Release();
  work.go.Close();
}

TEST(ThreadTest, PriorityLevelsAndAffinityMasks) {
  const int expected[] = {-15, -2, -1, 0, 1, 2, 15};
  for (int level = 0; level < 7; ++level) EXPECT_EQ(qd::os::PlatformPriorityOfLevel(level), expected[level]);
  EXPECT_EQ(qd::os::PlatformPriorityOfLevel(-1), 0);

  GatedWork work;
  Thread* thread = Thread::Create(&work, nullptr);
  EXPECT_EQ(thread->SetAffinity(33), 0xFFFFFFFFu);  // processor 33 is processor 1
  EXPECT_EQ(thread->SetAffinity(-1), 0x2u);
  EXPECT_EQ(thread->SetAffinity(0), 0xFFFFFFFFu);
  thread->Start();
  work.go.Set();
  EXPECT_FALSE(thread->Wait(kInfinite));
  thread->Release();
  work.go.Close();
}

TEST(MemoryTest, PagesModulesAndPhysicalMemory) {
  auto* p = static_cast<unsigned char*>(qd::os::VirtualAllocate(10000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 4096, 0u);
  EXPECT_EQ(p[9999], 0);
  p[9999] = 1;
  EXPECT_TRUE(qd::os::VirtualRelease(p));
  EXPECT_FALSE(qd::os::VirtualRelease(p));
  EXPECT_EQ(qd::os::VirtualAllocate(0), nullptr);

  std::uint64_t full = qd::os::GetPhysicalMemorySize(false);
  EXPECT_GT(full, 0u);
  EXPECT_EQ(qd::os::GetPhysicalMemorySize(true), std::min<std::uint64_t>(full, 2147483648ull));

  void* self = qd::os::LoadModule(u"");
  EXPECT_NE(self, nullptr);
  qd::os::FreeModule(self);
  EXPECT_EQ(qd::os::LoadModule(u"no-such-library.so"), nullptr);
  qd::os::FreeModule(nullptr);
}

}  // namespace
