/*
 * Drives LocalImporterModule against a scripted harness plug-in and reads the harness's log to see
 * which selectors arrived and in what order. A first call loads the plug-in by sending init and
 * then the version questions, and only then passes the caller's own selector on; a shutdown call
 * does not load. A failed init leaves the module unloaded. Where the destructor's shutdown
 * matters, the module lives in an inner scope and the log is read after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Hookwell/PluginGuard.h"
#include "Hookwell/PluginSuites.h"
#include "Importer/Importer.h"
#include "ImporterTestSupport.h"
#include "Reelkit/ClassData.h"
#include "base/FaultGuard.h"
#include "yulcore/Contract.h"

namespace {

using ingesthub_test::HarnessCopy;
using QV::LocalImporterModule;

// Version 8 is asked about first; version 7 is asked about only when that answer is no.
constexpr std::int32_t kInit = 0, kShutdown = 1, kV7 = 28, kV8 = 36;

class LoadSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_.Script();
    module_ = LocalImporterModule::Create(nullptr);
    module_->AttachPlugin(harness_.plugin);
  }
  // The hook is set through a static call and would otherwise reach later tests, also when an
  // assertion ends a test early.
  void TearDown() override { QV::ModuleStressTester::SetHook(nullptr, nullptr); }

  HarnessCopy harness_;
  KWB::InterfaceRef<LocalImporterModule> module_;
};

TEST(LoadSequenceUnloaded, ShutdownOfAnUnloadedModuleLoadsNothing) {
  HarnessCopy harness;
  {
    auto module = LocalImporterModule::Create(nullptr);
    module->AttachPlugin(harness.plugin);
    EXPECT_EQ(module->CallImportModule(kShutdown, 0, 0), 0);
  }  // the destructor's Shutdown does not load either
  EXPECT_FALSE(ingesthub_test::IsMapped(harness.path));
}

TEST_F(LoadSequence, InitLoadsOnceWhetherItAnswersZeroOr400) {
  for (std::int32_t answer : {0, 400}) {
    SCOPED_TRACE(answer);
    HarnessCopy harness;
    harness.Script();
    harness.setAnswer(kInit, answer);
    auto module = LocalImporterModule::Create(nullptr);
    module->AttachPlugin(harness.plugin);
    EXPECT_EQ(module->CallImportModule(kInit, 0, 0), answer);
    EXPECT_EQ(module->CallImportModule(kInit, 0, 0), 0);  // loaded: the plug-in is not asked again
    // Both answers count as success, so one init and one version question are the whole log of the
    // two calls.
    EXPECT_EQ(harness.Selectors(), (std::vector<std::int32_t>{kInit, kV8}));
    EXPECT_TRUE(module->GetSupportsVersion8());
  }
}

TEST_F(LoadSequence, EveryCallSeesTheOneStandardParameterRecord) {
  ASSERT_EQ(module_->CallImportModule(kInit, 0, 0), 400);
  // The first logged call is init, so the record is already complete when the plug-in is first
  // entered.
  const HarnessCall call = harness_.Call(0);
  EXPECT_EQ(call.interfaceVer, 10);
  EXPECT_EQ(call.suites, QV::GetPluginSuitePtr());
  const auto* funcs = static_cast<const ImportHostFuncs*>(call.funcs);
  ASSERT_NE(funcs, nullptr);
  EXPECT_EQ(funcs->classFuncs->SetClassData, &Reelkit::SetClassData);
  EXPECT_EQ(funcs->classFuncs->GetClassData, &Reelkit::GetClassData);
  EXPECT_EQ(funcs->reserved01, nullptr);
}

TEST_F(LoadSequence, FailedInitLeavesTheModuleUnloadedAndTheNextCallRetries) {
  harness_.setAnswer(kInit, 3);
  // The init error is returned in place of an answer to selector 25, which is not sent until a
  // later init succeeds.
  EXPECT_EQ(module_->CallImportModule(25, 0, 0), 3);
  harness_.setAnswer(kInit, 0);
  EXPECT_EQ(module_->CallImportModule(25, 0, 0), 0);
  EXPECT_EQ(harness_.Selectors(), (std::vector<std::int32_t>{kInit, kInit, kV8, 25}));
}

TEST_F(LoadSequence, VersionProbe) {
  struct Case {
    std::int32_t answer8, answer7;
    bool v7, v8;
    std::vector<std::int32_t> log;
  };
  // A yes to version 8, here 101, settles version 7 as well without a question. After a no, 100 is
  // the yes to version 7, while 7 is a no.
  const Case cases[] = {
      {101, 100, true, true, {kInit, kV8}},
      {3, 100, true, false, {kInit, kV8, kV7}},
      {3, 7, false, false, {kInit, kV8, kV7}},
  };
  for (const Case& c : cases) {
    HarnessCopy harness;
    harness.Script();
    harness.setAnswer(kV8, c.answer8);
    harness.setAnswer(kV7, c.answer7);
    auto module = LocalImporterModule::Create(nullptr);
    module->AttachPlugin(harness.plugin);
    module->CallImportModule(kInit, 0, 0);
    EXPECT_EQ(module->GetSupportsVersion7(), c.v7) << c.answer8;
    EXPECT_EQ(module->GetSupportsVersion8(), c.v8) << c.answer8;
    EXPECT_EQ(harness.Selectors(), c.log) << c.answer8;
  }
}

// The first 36 belongs to the load sequence that the question sets off, the second to the question
// itself.
TEST_F(LoadSequence, AskingForVersion8LoadsAndSends36Twice) {
  EXPECT_TRUE(module_->GetSupportsVersion8());
  EXPECT_EQ(harness_.Selectors(), (std::vector<std::int32_t>{kInit, kV8, kV8}));
}

// Gives 7 for selector 39 alone, so that the hook's answer can be told from the plug-in's.
std::int32_t StressOpen(std::int32_t selector, std::int32_t, std::int32_t, void*) {
  return selector == 39 ? 7 : 0;
}

TEST_F(LoadSequence, StressTesterAnswersInsteadOfThePlugin) {
  QV::ModuleStressTester::SetHook(&StressOpen, nullptr);
  const std::int32_t result = module_->CallInstanceSelector(nullptr, 39, 0, 0, com::GUID{});
  EXPECT_EQ(result, 7);
  // The module returns the raw 7; turning it into a result code is a separate step.
  EXPECT_EQ(static_cast<std::uint32_t>(QV::Importer::ImporterErrorToKWBResult(result)), 0xA007006Au);
  // The load sequence runs without the stress test; the open never arrives.
  EXPECT_EQ(harness_.Selectors(), (std::vector<std::int32_t>{kInit, kV8}));
}

TEST_F(LoadSequence, FaultInsideThePluginGivesFive) {
  if (!base::FaultGuard::Enabled()) GTEST_SKIP() << "the fault guard is off under sanitizers";
  // The fault waits in selector 25, so init and the version question pass first. The child does
  // the loading too, and its exit code 0 stands for an answer of five.
  harness_.setFault(25, kHarnessFault_NullWrite);
  // In a child, so that a guard that fails takes down only the child.
  EXPECT_EXIT(std::exit(module_->CallInstanceSelector(nullptr, 25, 0, 0, com::GUID{}) == 5 ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(LoadSequence, SelectorsGoThroughTheirOwnKindOfCallOnly) {
  EXPECT_THROW(module_->CallStaticSelector(39, 0, 0), yulcore::debug::ContractViolation);
  EXPECT_THROW(module_->CallInstanceSelector(nullptr, 14, 0, 0, com::GUID{}),
               yulcore::debug::ContractViolation);
  // Both calls are refused before loading begins, so not even init reached the plug-in.
  EXPECT_EQ(harness_.callCount(), 0);
  // The range runs past both ends of the static selectors, 0 to 57, and takes in a negative
  // number.
  for (std::int32_t s = -1; s < 64; ++s) {
    const bool expected = s == 0 || s == 1 || s == 14 || s == 28 || s == 36 || s == 38 || s == 41 ||
                          s == 50 || s == 54 || s == 57;
    EXPECT_EQ(QV::ImporterModule::SelectorIsStatic(s), expected) << s;
  }
}

TEST(LoadSequenceFaults, PluginWithoutEntryPointCannotLoad) {
  HarnessCopy harness;
  auto module = LocalImporterModule::Create(nullptr);
  module->AttachPlugin(ingesthub_test::EntryPlugin::Create(harness.plugin, nullptr));
  EXPECT_EQ(module->CallImportModule(25, 0, 0), 4);
  EXPECT_EQ(module->CallImportModule(kInit, 0, 0), 4);
}

TEST(LoadSequenceFaults, PluginSpeakingNeitherVersionGetsOneShutdown) {
  HarnessCopy harness;
  harness.Script();
  harness.setAnswer(kInit, 0);  // 400 would skip the version check
  harness.setAnswer(kV8, 0);
  harness.setAnswer(kV7, 0);
  {
    auto module = LocalImporterModule::Create(nullptr);
    module->AttachPlugin(harness.plugin);
    EXPECT_EQ(static_cast<std::uint32_t>(module->InitFromPlugin()), 0xA0070077u);
  }
  // Read after the module is destroyed, so that a second shutdown from the destructor would be
  // counted.
  const std::vector<std::int32_t> log = harness.Selectors();
  EXPECT_EQ(std::count(log.begin(), log.end(), kShutdown), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), kInit), 1);
}

TEST(LoadSequenceFaults, LoadedModuleShutsThePluginDownOnce) {
  HarnessCopy harness;
  harness.Script();
  {
    auto module = LocalImporterModule::Create(nullptr);
    module->AttachPlugin(harness.plugin);
    EXPECT_EQ(module->CallImportModule(kInit, 0, 0), 400);
  }
  EXPECT_EQ(harness.Selectors(), (std::vector<std::int32_t>{kInit, kV8, kShutdown}));
}

}  // namespace
