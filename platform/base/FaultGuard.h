#pragma once

#include <cstdint>

namespace base {

// Runs a call into foreign code (a plug-in) so that a hardware fault inside
// it (SIGSEGV, SIGBUS, SIGFPE, SIGILL) can end the call instead of the
// process. The fault is handed to a filter as a Windows exception code;
// when the filter handles it the call returns the caller's fault value, when
// it passes the process takes the signal's default action.
//
// Per call it costs one sigsetjmp without the signal mask (no system call):
// the handlers run on an alternate stack with SA_NODEFER, so jumping out of
// them leaves nothing blocked. Each thread installs its alternate stack on
// its first guarded call. Best effort: the plug-in's own state at the fault
// (locks it held, objects half built) stays as it was. Off under
// ThreadSanitizer, and under AddressSanitizer until a process takes faults
// over from it (TakeOverFromSanitizer): the sanitizers' own handlers report
// faults.
class FaultGuard {
 public:
  static constexpr std::uint32_t kAccessViolation = 0xC0000005u;      // SIGSEGV, SIGBUS
  static constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094u;  // SIGFPE
  static constexpr std::uint32_t kIllegalInstruction = 0xC000001Du;   // SIGILL

  // The filter's answers.
  static constexpr int kPass = 0;
  static constexpr int kHandle = 1;

  using Body = std::int32_t (*)(void* context);
  using Filter = int (*)(std::uint32_t code, void* context);

  // `body(bodyContext)`; after a fault `filter(code, filterContext)` runs
  // (on the calling thread, outside the signal handler) and kHandle makes the
  // call return `faultValue`. Guards nest.
  static std::int32_t Call(Body body, void* bodyContext, Filter filter, void* filterContext,
                           std::int32_t faultValue);

  // Whether faults are caught now: always in a plain build, under
  // AddressSanitizer once TakeOverFromSanitizer succeeded, never under
  // ThreadSanitizer.
  static bool Enabled();

  // Whether this build can catch faults at all (not under ThreadSanitizer).
  static bool Available();

  // For a process that means to meet plug-in faults and carry on, such as a
  // test's child process whose parent judges what the faulting call
  // answered: under AddressSanitizer the guard's handlers replace the
  // sanitizer's for the four signals (a fault outside every guard still
  // goes on to the sanitizer's report). Answers Enabled() afterwards; in a
  // plain build it changes nothing.
  static bool TakeOverFromSanitizer();

  // The exception code of a signal (0 for one that is not guarded).
  static std::uint32_t CodeOfSignal(int signal);
};

}  // namespace base
