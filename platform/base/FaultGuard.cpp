#include "base/FaultGuard.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define KELVRA_FAULT_GUARD_OFF 1
#elif defined(__SANITIZE_ADDRESS__)
#define KELVRA_FAULT_GUARD_TAKEN_OVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVRA_FAULT_GUARD_OFF 1
#elif __has_feature(address_sanitizer)
#define KELVRA_FAULT_GUARD_TAKEN_OVER 1
#endif
#endif

namespace base {

#ifndef KELVRA_FAULT_GUARD_OFF
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// One guarded call in progress on a thread; the innermost is `current`.
struct GuardFrame {
  sigjmp_buf env;
  volatile int signal = 0;
  GuardFrame* outer = nullptr;
};

// Initial-exec: the handler reads these without a call into the loader.
__attribute__((tls_model("initial-exec"))) thread_local GuardFrame* current = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool threadReady = false;

struct sigaction previousActions[NSIG];
std::once_flag handlersInstalled;

#ifdef KELVRA_FAULT_GUARD_TAKEN_OVER
// Set once the sanitizer's handlers gave way to the guard's.
std::atomic<bool> takenOver{false};
#endif

// The thread's alternate signal stack, given back when the thread ends.
struct AltStack {
  static constexpr std::size_t kSize = 64 * 1024;
  void* memory = nullptr;
  ~AltStack() {
    if (memory == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(memory);
  }
};
thread_local AltStack altStack;

void OnFault(int signal, siginfo_t* info, void*) {
  GuardFrame* frame = current;
  if (frame != nullptr) {
    current = frame->outer;
    frame->signal = signal;
    siglongjmp(frame->env, 1);
  }
  // Outside every guard the disposition from before takes over; returning
  // runs the faulting instruction again under it.
  sigaction(signal, &previousActions[signal], nullptr);
  if (info == nullptr || info->si_code <= 0) raise(signal);  // sent, not a fault
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaction(signal, &action, &previousActions[signal]);
}

void PrepareThread() {
  std::call_once(handlersInstalled, InstallHandlers);
  stack_t existing{};
  if (sigaltstack(nullptr, &existing) == 0 && (existing.ss_flags & SS_DISABLE) == 0) {
    threadReady = true;  // the thread brought its own
    return;
  }
  altStack.memory = std::malloc(AltStack::kSize);
  if (altStack.memory == nullptr) return;
  stack_t stack{};
  stack.ss_sp = altStack.memory;
  stack.ss_size = AltStack::kSize;
  if (sigaltstack(&stack, nullptr) == 0) threadReady = true;
}

[[noreturn]] void TakeDefaultAction(int signal) {
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  sigaction(signal, &deflt, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  std::abort();
}

struct RestoreOuter {
  GuardFrame* outer;
  ~RestoreOuter() { current = outer; }
};

}  // namespace
#endif

bool FaultGuard::Enabled() {
#if defined(KELVRA_FAULT_GUARD_OFF)
  return false;
#elif defined(KELVRA_FAULT_GUARD_TAKEN_OVER)
  return takenOver.load(std::memory_order_acquire);
#else
  return true;
#endif
}

bool FaultGuard::Available() {
#ifdef KELVRA_FAULT_GUARD_OFF
  return false;
#else
  return true;
#endif
}

bool FaultGuard::TakeOverFromSanitizer() {
#ifdef KELVRA_FAULT_GUARD_TAKEN_OVER
  std::call_once(handlersInstalled, InstallHandlers);
  // The sanitizer may keep its handlers (its handle_segv=2 and the like
  // ignore the change): the guard takes over only where ours now stand.
  bool ours = true;
  for (int signal : kSignals) {
    struct sigaction now {};
    ours = ours && sigaction(signal, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) != 0 &&
           now.sa_sigaction == OnFault;
  }
  if (ours) takenOver.store(true, std::memory_order_release);
#endif
  return Enabled();
}

std::uint32_t FaultGuard::CodeOfSignal(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      return kAccessViolation;
    case SIGFPE:
      return kIntegerDivideByZero;
    case SIGILL:
      return kIllegalInstruction;
    default:
      return 0;
  }
}

std::int32_t FaultGuard::Call(Body body, void* bodyContext, Filter filter, void* filterContext,
                              std::int32_t faultValue) {
#ifdef KELVRA_FAULT_GUARD_OFF
  (void)filter;
  (void)filterContext;
  (void)faultValue;
  return body(bodyContext);
#else
#ifdef KELVRA_FAULT_GUARD_TAKEN_OVER
  if (!takenOver.load(std::memory_order_acquire)) return body(bodyContext);
#endif
  if (!threadReady) PrepareThread();
  if (!threadReady) return body(bodyContext);  // no alternate stack: unguarded
  GuardFrame frame;
  frame.outer = current;
  RestoreOuter restore{frame.outer};
  if (sigsetjmp(frame.env, 0) == 0) {
    current = &frame;
    return body(bodyContext);
  }
  const int signal = frame.signal;
  if (filter != nullptr && filter(CodeOfSignal(signal), filterContext) == kHandle) return faultValue;
  TakeDefaultAction(signal);
#endif
}

}  // namespace base
