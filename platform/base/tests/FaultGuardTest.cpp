#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "base/FaultGuard.h"

namespace {

using base::FaultGuard;

std::int32_t NullWrite(void*) {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

std::int32_t DivideByZero(void*) {
  volatile int one = 1, zero = 0;
  return one / zero;
}

std::int32_t IllegalInstruction(void*) { __builtin_trap(); }

std::int32_t Answer(void* context) { return *static_cast<int*>(context); }

int Handle(std::uint32_t code, void* seen) {
  *static_cast<std::uint32_t*>(seen) = code;
  return FaultGuard::kHandle;
}

class FaultGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FaultGuard::Enabled()) GTEST_SKIP() << "off under sanitizers";
  }
};

TEST_F(FaultGuardTest, FaultsReachTheFilterAsExceptionCodes) {
  struct Case {
    const char* what;
    FaultGuard::Body body;
    std::uint32_t code;
  } cases[] = {
      {"null write", NullWrite, FaultGuard::kAccessViolation},
      {"divide by zero", DivideByZero, FaultGuard::kIntegerDivideByZero},
      {"trap", IllegalInstruction, FaultGuard::kIllegalInstruction},
  };
  for (const Case& c : cases) {
    // Twice each: a fault leaves nothing blocked for the next.
    for (int round = 0; round < 2; ++round) {
      std::uint32_t seen = 0;
      EXPECT_EQ(FaultGuard::Call(c.body, nullptr, Handle, &seen, -7), -7) << c.what;
      EXPECT_EQ(seen, c.code) << c.what;
    }
  }
  int value = 42;
  EXPECT_EQ(FaultGuard::Call(Answer, &value, Handle, nullptr, -7), 42);
}

TEST_F(FaultGuardTest, NestedGuardsAndOtherThreads) {
  // The inner guard takes the fault; the outer call goes on.
  auto outer = [](void*) -> std::int32_t {
    std::uint32_t seen = 0;
    return FaultGuard::Call(NullWrite, nullptr, Handle, &seen, 3) + 10;
  };
  EXPECT_EQ(FaultGuard::Call(outer, nullptr, Handle, nullptr, -1), 13);

  std::int32_t result = 0;
  std::thread other([&] {
    std::uint32_t seen = 0;
    result = FaultGuard::Call(DivideByZero, nullptr, Handle, &seen, 9);
  });
  other.join();
  EXPECT_EQ(result, 9);
}

TEST_F(FaultGuardTest, PassedAndUnguardedFaultsTakeTheDefaultAction) {
  EXPECT_EXIT(FaultGuard::Call(
                  NullWrite, nullptr, [](std::uint32_t, void*) { return FaultGuard::kPass; }, nullptr, 0),
              ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EXIT(
      {
        std::uint32_t seen = 0;
        FaultGuard::Call(NullWrite, nullptr, Handle, &seen, 0);  // handlers installed
        NullWrite(nullptr);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}

// The undefined-behaviour checks would stop at the null pointer itself: the
// write must reach the processor.
__attribute__((no_sanitize("undefined"), noinline)) std::int32_t RawNullWrite(void*) {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

// A child process that means to meet faults takes them over from
// AddressSanitizer (a plain build has them already) and catches them as a
// plain build does.
TEST(FaultGuardTakeOver, AChildProcessCatchesFaultsWhereverTheBuildCan) {
  if (!FaultGuard::Available()) GTEST_SKIP() << "faults are ThreadSanitizer's in this build";
  EXPECT_EXIT(
      {
        const bool on = FaultGuard::TakeOverFromSanitizer();
        std::uint32_t seen = 0;
        const bool caught = FaultGuard::Call(RawNullWrite, nullptr, Handle, &seen, -7) == -7 &&
                            seen == FaultGuard::kAccessViolation;
        std::uint32_t again = 0;
        const bool next = FaultGuard::Call(RawNullWrite, nullptr, Handle, &again, -8) == -8;
        std::_Exit(on && FaultGuard::Enabled() && caught && next ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
