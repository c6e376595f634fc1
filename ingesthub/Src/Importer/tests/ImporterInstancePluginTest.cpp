#include <gtest/gtest.h>

#include "Importer/ImporterInstance.h"
#include "ImporterTestSupport.h"

namespace {

using ingesthub_test::HarnessCopy;

// An instance over a real classic plug-in: the selectors and records it
// sends as the plug-in sees them.
TEST(ImporterInstancePlugin, OpenQuietAndCloseReachThePluginWithItsFileReferenceAndData) {
  HarnessCopy harness;
  harness.Script();
  auto module = QV::LocalImporterModule::Create(nullptr);
  module->AttachPlugin(harness.plugin);

  // The plug-in's open names its private data (a value the host hands back
  // and never reads).
  ImporterOpenRecord answer{};
  answer.privatedata = reinterpret_cast<void*>(std::intptr_t{0x5EED});
  harness.setRecord(39, 2, &answer, sizeof answer);

  auto instance = QV::ImporterInstance::Create();
  instance->Initialize(KWB::InterfaceRef<QV::ImporterModule>(module.Get()), 7, false, 3);
  instance->SetPath(u"/clips/p.mov");
  ASSERT_EQ(instance->Open(), 0);
  EXPECT_EQ(instance->GetPrivateData(), answer.privatedata);

  EXPECT_EQ(instance->QuietIfPossible(nullptr), 0x20070000);
  EXPECT_EQ(instance->Close(), 0x20070000);
  instance = {};

  const std::vector<std::int32_t> selectors = harness.Selectors();
  // Init and the version probe (the version question then sent as asked),
  // OpenFile, QuietFile, CloseFile.
  ASSERT_EQ(selectors, (std::vector<std::int32_t>{0, 36, 36, 39, 8, 9}));
  for (std::int32_t index : {4, 5}) {
    const HarnessCall call = harness.Call(index);
    EXPECT_EQ(call.param2, 0x5EED) << call.selector;
  }
}

}  // namespace
