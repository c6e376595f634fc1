// The host's identity as the media layer reads it, set once and read from
// other threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "CVM/CVM.h"

namespace {

TEST(CVM, TheHostsIdentityIsWhatItSetAndReadsAlikeOnEveryThread) {
  EXPECT_EQ(CVM::GetApplicationType(), CVM::kApplicationTypeUnknown);
  EXPECT_FALSE(CVM::GetIsHeadless());
  EXPECT_EQ(CVM::GetApplicationName(), "");
  EXPECT_FALSE(CVM::Feature::MultipleSequences());

  CVM::Initialize(CVM::kApplicationTypeKelvra, "Kelvra", "5.0", false);
  std::vector<std::thread> readers;
  std::vector<std::string> seen(4);
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&seen, t] {
      seen[static_cast<std::size_t>(t)] = std::to_string(CVM::GetApplicationType()) + " " +
                                          CVM::GetApplicationName() + " " + CVM::GetApplicationVersion();
    });
  for (std::thread& reader : readers) reader.join();
  for (const std::string& s : seen) EXPECT_EQ(s, "9 Kelvra 5.0");

  // A headless editor, as the capability cache's writes test for it.
  CVM::Initialize(CVM::kApplicationTypeEditor, "Caf\xc3\xa9", "7.1", true);
  EXPECT_EQ(CVM::GetApplicationType(), 5);
  EXPECT_TRUE(CVM::GetIsHeadless());
  EXPECT_EQ(CVM::GetApplicationName(), "Caf\xc3\xa9");
  CVM::Feature::SetMultipleSequences(true);
  EXPECT_TRUE(CVM::Feature::MultipleSequences());
}

}  // namespace
