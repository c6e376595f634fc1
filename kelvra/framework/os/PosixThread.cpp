#include "framework/os/PosixThread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

#include "com/Com.h"
#include "framework/os/ProcessorFeatures.h"
#include "framework/os/Sleep.h"

namespace qd::os {

namespace {

constexpr int kPlatformPriority[7] = {-15, -2, -1, 0, 1, 2, 15};

// Linux schedules ordinary threads by nice value, per thread.
int NiceOfLevel(int level) {
  constexpr int kNice[7] = {19, 10, 5, 0, -5, -10, -20};
  return kNice[level];
}

}  // namespace

int PlatformPriorityOfLevel(int level) { return level >= 0 && level <= 6 ? kPlatformPriority[level] : 0; }

Thread* Thread::Create(Runnable* runnable, const char* /*name*/) {
  return new (std::nothrow) PosixThread(runnable);
}

PosixThread::PosixThread(Runnable* runnable) : runnable_(runnable) {
  // The second reference belongs to the running thread.
  AddRef();
}

// Others may still hold copies of the completion handle; it stays valid for them.
PosixThread::~PosixThread() = default;

void* PosixThread::Body(void* arg) {
  auto* self = static_cast<PosixThread*>(arg);
  // A new thread inherits its creator's floating-point control word; every
  // framework thread starts from the default one instead (no flush to zero).
  SetVectorControlWord(kDefaultVectorControlWord);
  self->tid_.store(static_cast<int>(CurrentThreadId()));
  self->ApplyPriority();
  self->ApplyAffinity();
  com::CoInitialize(nullptr);
  if (self->runnable_) self->runnable_->Run();
  self->done_.Signal();
  self->Release();
  com::CoUninitialize();
  return nullptr;
}

std::int32_t PosixThread::Start() {
  if (started_.exchange(true)) return 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &PosixThread::Body, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread will ever signal completion; waits fail from now on.
    done_.Close();
    return -1;
  }
  return 1;
}

bool PosixThread::Wait(std::uint32_t milliseconds) {
  if (!started_) return true;
  return done_.Wait(milliseconds);
}

bool PosixThread::SetPriority(int level) {
  if (level < 0 || level > 6) return false;
  level_ = level;
  return tid_.load() == 0 || ApplyPriority();
}

bool PosixThread::ApplyPriority() {
  // Raising the priority above normal needs a privilege the program may not
  // have; the thread then keeps running at the highest priority it may use.
  const int nice = NiceOfLevel(level_.load());
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid_.load()), nice) == 0) return true;
  return nice < 0;
}

std::uint32_t PosixThread::SetAffinity(int processor) {
  std::uint32_t previous = affinity_;
  std::uint32_t mask = processor == -1 ? 0xFFFFFFFFu : 1u << (static_cast<unsigned>(processor) % 32);
  std::uint32_t kept = affinity_;
  affinity_ = mask;
  if (tid_.load() != 0 && !ApplyAffinity()) {
    affinity_ = kept;
    return 0;
  }
  return previous;
}

bool PosixThread::ApplyAffinity() {
  const std::uint32_t mask = affinity_.load();
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < 32; ++cpu) {
    if (mask & (1u << cpu)) CPU_SET(cpu, &set);
  }
  if (mask == 0xFFFFFFFFu) {
    // Every processor, including those beyond the 32 a mask can name.
    for (int cpu = 32; cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
  }
  return sched_setaffinity(tid_.load(), sizeof set, &set) == 0;
}

}  // namespace qd::os
