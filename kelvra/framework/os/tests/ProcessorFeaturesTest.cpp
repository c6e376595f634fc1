/*
 * Feeds made-up CPUID leaf 1 answers to the processor probe and checks the feature flags and
 * vector control word it leaves behind. The flags are process-wide, so the fixture saves the
 * control word before each test and afterwards probes the real processor again. The last test
 * stands outside the fixture and checks what the probe at program start found.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <thread>

#include "framework/os/ProcessorFeatures.h"

namespace {

using qd::os::ApplyProcessorProbe;
using qd::os::CpuIdLeaf1;

// Restores the real flags and the control word after a test fed the probe
// another processor's answer.
class ProcessorProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = qd::os::GetVectorControlWord(); }
  void TearDown() override {
    // The probe may itself set the control word, so the saved word goes back after it.
    ApplyProcessorProbe(qd::os::QueryCpuIdLeaf1());
    qd::os::SetVectorControlWord(saved_);
  }
  std::uint32_t saved_ = 0;
};

TEST_F(ProcessorProbeTest, EachFlagMirrorsItsOwnBit) {
  struct Case {
    std::uint32_t ecx, edx;
    int mmx, sse, sse2, sse3;
  };
  const Case cases[] = {
      {0x1, 0, 0, 0, 0, 1},       // SSE3 without SSE2
      {0, 1u << 26, 0, 0, 1, 0},  // SSE2 alone
      {0, 1u << 25, 0, 1, 0, 0},  // SSE alone
      {0, 1u << 23, 1, 0, 0, 0},  // MMX alone
      {0x1, (1u << 23) | (1u << 25) | (1u << 26), 1, 1, 1, 1},
      {0xfffffffe, ~((1u << 23) | (1u << 25) | (1u << 26)), 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    ApplyProcessorProbe(CpuIdLeaf1{c.ecx, c.edx});
    EXPECT_EQ(qd::CpuFeatures::mmx, c.mmx) << std::hex << c.ecx << " " << c.edx;
    EXPECT_EQ(qd::CpuFeatures::sse, c.sse) << std::hex << c.ecx << " " << c.edx;
    EXPECT_EQ(qd::CpuFeatures::sse2, c.sse2) << std::hex << c.ecx << " " << c.edx;
    EXPECT_EQ(qd::CpuFeatures::sse3, c.sse3) << std::hex << c.ecx << " " << c.edx;
  }
}

TEST_F(ProcessorProbeTest, WithoutSseTheControlWordIsLeftAlone) {
  qd::os::SetVectorControlWord(qd::os::kDefaultVectorControlWord);
  ApplyProcessorProbe(CpuIdLeaf1{0x1, (1u << 23) | (1u << 26)});
  // The mask drops the low six bits, which in the SSE control register are sticky exception flags
  // that earlier arithmetic may have set.
  EXPECT_EQ(qd::os::GetVectorControlWord() & 0xffc0u, qd::os::kDefaultVectorControlWord);
}

TEST_F(ProcessorProbeTest, WithSseDenormalResultsFlushToZero) {
  ApplyProcessorProbe(CpuIdLeaf1{0, 1u << 25});
  EXPECT_EQ(qd::os::GetVectorControlWord() & 0xffc0u, qd::os::kProbeVectorControlWord);
  // Volatile keeps the product from being folded at compile time; half of FLT_MIN is denormal.
  volatile float smallest = FLT_MIN;
  volatile float half = smallest * 0.5f;
  EXPECT_EQ(half, 0.0f);
}

TEST(ProcessorProbe, RunsBeforeMainOnThisMachine) {
  // Every x86-64 processor has SSE2; the static probe must have seen it.
  EXPECT_EQ(qd::CpuFeatures::sse2, 1);
  EXPECT_EQ(qd::CpuFeatures::sse, 1);
  EXPECT_NE(qd::os::g_roundSse, nullptr);
  // A tie goes to the even neighbour, so 2.5 gives 2.
  EXPECT_EQ(qd::os::g_roundSse(2.5f), 2);
  EXPECT_EQ(qd::os::g_truncateSse(-2.7f), -2);
}

}  // namespace
