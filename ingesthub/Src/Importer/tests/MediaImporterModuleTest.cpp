/*
 * Tests the module that wraps a media importer plug-in and the factory that files such modules by
 * extension. A first call such as OpenStream loads the plug-in: the module sends init with a host
 * record, takes priority and file types from the answer, then passes the selector on and maps the
 * plug-in's result to a library code. Modules are loaded before ModuleReady gives them to the
 * factory, which files them by what init told. The factory is shared through Instance(), so tests
 * hold a reference for as long as its contents matter.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Hookwell/Hookwell.h"
#include "Hookwell/PluginGuard.h"
#include "Importer/MediaImporterModule.h"
#include "ImporterTestSupport.h"
#include "KWBFoundation/RegistryKey.h"
#include "MediaImporterHarness.h"
#include "Sprigwell/SprigwellSupport.h"

namespace {

using ingesthub::MediaImporterFactory;
using ingesthub::MediaImporterModule;
using ingesthub_test::MediaHarness;

constexpr std::int32_t kFailed = static_cast<std::int32_t>(0xA00F0001u);

// Gives the module its plug-in without loading it; the first entry call does that. Callers declare
// the harness first, so that it outlives their reference to the module.
KWB::InterfaceRef<MediaImporterModule> ModuleOf(const MediaHarness& harness) {
  auto module = MediaImporterModule::Create();
  module->SetPlugin(KWB::InterfaceRef<KWB::KWBUnknown>(harness.plugin.Get()));
  return module;
}

TEST(MediaImporterModule, FileTypeListTable) {
  const std::pair<std::string, std::string> all{"*", "All Files"};
  // Fields are read as pairs of extension and name. Empty fields between them are skipped, so
  // "mxf;;MXF Clip" is one pair, and an extension left without a name is dropped. A text that is
  // empty or starts with a separator means all files, whereas "mxf" alone gives an empty list.
  struct Case {
    const char* text;
    ingesthub::MediaImporterFileTypes types;
  } cases[] = {
      {"mxf;MXF Clip;r3d", {{"mxf", "MXF Clip"}}},
      {"mxf;;MXF Clip", {{"mxf", "MXF Clip"}}},
      {"mxf;MXF Clip;;;crm;Canon Raw;", {{"mxf", "MXF Clip"}, {"crm", "Canon Raw"}}},
      {"", {all}},
      {";mxf;MXF Clip", {all}},
      {"mxf", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ingesthub::ParseMediaImporterFileTypes(c.text), c.types);
  }
}

TEST(MediaImporterModule, ResultMap) {
  // Results from -1 to -5 have their own entries; 7 and -6, on either side of the known range,
  // take the same general failure as -1.
  const std::pair<std::int32_t, std::uint32_t> cases[] = {{0, 0},
                                                          {-1, 0xA00F0001u},
                                                          {-2, 0xA00F0006u},
                                                          {-3, 0xA00704B0u},
                                                          {-4, 0xA0070077u},
                                                          {-5, 0xA00704B1u},
                                                          {7, 0xA00F0001u},
                                                          {-6, 0xA00F0001u}};
  for (auto [result, code] : cases) {
    SCOPED_TRACE(result);
    EXPECT_EQ(ingesthub::MediaImporterResultToKWBResult(result), static_cast<std::int32_t>(code));
  }
  // The same through a plug-in call.
  MediaHarness harness;
  harness.Script();
  auto module = ModuleOf(harness);
  for (auto [result, code] : cases) {
    harness.setAnswer(kMediaImporterSelector_GetStreamDescription, result);
    EXPECT_EQ(module->CallEntry(kMediaImporterSelector_GetStreamDescription, nullptr, 0),
              static_cast<std::int32_t>(code));
  }
}

TEST(MediaImporterModule, ShutdownOfAnUnloadedModuleLoadsNothing) {
  MediaHarness harness;
  {
    auto module = ModuleOf(harness);
    EXPECT_EQ(module->CallEntry(kMediaImporterSelector_Shutdown, nullptr, 0), 0);
    EXPECT_FALSE(module->IsLoaded());
  }  // nor does the destructor's Shutdown
  // Looks at whether the file is mapped, since the harness's log would tell only of calls and not
  // of loading.
  EXPECT_FALSE(ingesthub_test::PluginIsMapped(harness.path));
}

TEST(MediaImporterModule, LoadSendsInitOnceWithTheHostRecordAndReadsTheFileTypes) {
  MediaHarness harness;
  harness.Script();
  harness.ScriptInit(7, "mxf;MXF Clip;MP4;MPEG-4");
  {
    auto module = ModuleOf(harness);
    EXPECT_EQ(module->CallEntry(kMediaImporterSelector_GetFrameID, nullptr, 0), 0);
    EXPECT_EQ(module->CallEntry(kMediaImporterSelector_GetFrameID, nullptr, 0), 0);
    EXPECT_TRUE(module->IsLoaded());
    EXPECT_EQ(module->GetPriority(), 7);
    EXPECT_EQ(module->GetFileTypes(),
              (ingesthub::MediaImporterFileTypes{{"mxf", "MXF Clip"}, {"MP4", "MPEG-4"}}));
    // The classic module answers a repeated init with 0; this one refuses it, and the plug-in sees
    // no second init.
    EXPECT_EQ(module->CallEntry(kMediaImporterSelector_Init, nullptr, 0), kFailed);  // loaded already
    const auto calls = harness.Calls(kMediaImporterSelector_Init);
    ASSERT_EQ(calls.size(), 1u);
    // Compares addresses: the plug-in gets the module's own record, not a copy.
    EXPECT_EQ(calls[0].stdParms, &module->StdParms());
    EXPECT_EQ(module->StdParms().interfaceVersion, 1);
    EXPECT_EQ(module->StdParms().reserved, 0);
    EXPECT_EQ(module->StdParms().getBasicSuite(), QV::SprigwellSupport::GetBasicSuite());
    // The record reached the plug-in zeroed.
    for (std::int32_t i = 0; i < calls[0].size1; ++i) EXPECT_EQ(calls[0].record1[i], 0) << i;
    EXPECT_EQ(harness.Calls(kMediaImporterSelector_GetFrameID).size(), 2u);
  }
  // Read after the module's scope, since its destructor sends the shutdown.
  EXPECT_EQ(harness.Selectors().back(), kMediaImporterSelector_Shutdown);
  EXPECT_EQ(harness.Calls(kMediaImporterSelector_Shutdown).size(), 1u);
}

TEST(MediaImporterModule, FailedInitStaysUnloadedAndTheNextCallTriesAgain) {
  MediaHarness harness;
  harness.Script();
  harness.setAnswer(kMediaImporterSelector_Init, -2);
  auto module = ModuleOf(harness);
  // The failed init answers for the OpenStream call: -2 becomes 0xA00F0006, and OpenStream is not
  // sent.
  EXPECT_EQ(module->CallEntry(kMediaImporterSelector_OpenStream, nullptr, 0),
            static_cast<std::int32_t>(0xA00F0006u));
  EXPECT_FALSE(module->IsLoaded());
  EXPECT_TRUE(module->GetFileTypes().empty());
  harness.setAnswer(kMediaImporterSelector_Init, 0);
  EXPECT_EQ(module->CallEntry(kMediaImporterSelector_OpenStream, nullptr, 0), 0);
  // The two zeros are the failed init and the repeated one.
  EXPECT_EQ(harness.Selectors(), (std::vector<std::int32_t>{0, 0, kMediaImporterSelector_OpenStream}));
}

TEST(MediaImporterModule, SaveToPluginCacheLoadsOnceThenFails) {
  MediaHarness harness;
  harness.Script();
  auto module = ModuleOf(harness);
  KWB::RegistryKey key(registry::Hive::kCurrentUser, u"Software\\Kelvra\\MediaImporterTest");
  std::uint8_t cacheable = 1;
  // Saving loads the plug-in by sending init and, on success, sets the flag to 0.
  EXPECT_EQ(module->SaveToPluginCache(key, &cacheable), 0);
  EXPECT_EQ(cacheable, 0);
  cacheable = 1;
  // With the plug-in loaded, a second save fails and leaves the flag as the caller set it.
  EXPECT_EQ(module->SaveToPluginCache(key, &cacheable), kFailed);
  EXPECT_EQ(cacheable, 1);
  EXPECT_EQ(module->LoadFromPluginCache(key), -1);
  EXPECT_EQ(harness.Selectors(), (std::vector<std::int32_t>{0}));
}

TEST(MediaImporterModule, StressTesterAnswerIsReturnedUnmappedWithoutACall) {
  MediaHarness harness;
  harness.Script();
  auto module = ModuleOf(harness);
  QV::ModuleStressTester::SetHook(
      [](std::int32_t selector, std::int32_t, std::int32_t, void*) { return selector == 81 ? 7 : 0; },
      nullptr);
  // The 7 comes back as it is; from the plug-in it would have become the general failure.
  EXPECT_EQ(module->CallEntry(kMediaImporterSelector_RequestFrame, nullptr, 0), 7);
  // The hook's zero lets the call go on to the plug-in.
  EXPECT_EQ(module->CallEntry(kMediaImporterSelector_CancelFrame, nullptr, 0), 0);
  QV::ModuleStressTester::SetHook(nullptr, nullptr);
  EXPECT_EQ(harness.Selectors(), (std::vector<std::int32_t>{0, kMediaImporterSelector_CancelFrame}));
}

TEST(MediaImporterModule, ModuleWithoutAPluginOrEntryFails) {
  auto bare = MediaImporterModule::Create();
  // Without a plug-in an entry call returns a failure, but asking for the title throws.
  EXPECT_EQ(bare->CallEntry(kMediaImporterSelector_OpenClip, nullptr, 0), kFailed);
  EXPECT_THROW(bare->GetTitle(), KWB::NullInterfaceException);
  // A classic plug-in has no xMediaImporterEntry: the module stays unloaded.
  ingesthub_test::HarnessCopy classic;
  auto module = MediaImporterModule::Create();
  module->SetPlugin(KWB::InterfaceRef<KWB::KWBUnknown>(classic.plugin.Get()));
  EXPECT_EQ(module->CallEntry(kMediaImporterSelector_OpenClip, nullptr, 0), kFailed);
  EXPECT_FALSE(module->IsLoaded());
}

TEST(MediaImporterFactory, TakesOnlyMediaImporterPlugins) {
  auto factory = MediaImporterFactory::Instance();
  MediaHarness harness;
  ingesthub_test::HarnessCopy classic;
  KWB::InterfaceRef<QV::IPluginModule> module;
  std::int32_t score = -1;
  // A plug-in of another kind is no error: the result is 0, and the refusal shows in the score of
  // 0 and the empty module.
  EXPECT_EQ(factory->CreateModuleIfSupported(&module, classic.plugin, 0, &score), 0);
  EXPECT_EQ(score, 0);
  EXPECT_FALSE(module);
  EXPECT_EQ(factory->CreateModuleIfSupported(&module, harness.plugin, 0, &score), 0);
  EXPECT_EQ(score, 2);
  ASSERT_TRUE(module);
  EXPECT_EQ(module->GetTypeName(), u"MediaImporter");
  EXPECT_THROW(factory->CreateModuleIfSupported(&module, {}, 0, &score), KWB::NullInterfaceException);
  void* found = nullptr;
  EXPECT_EQ(factory->QueryInterface(ingesthub::kMediaImporterPluginModuleFactoryID, &found), 0);
  // QueryInterface added a reference to the shared factory, which is given back here.
  static_cast<QV::IPluginModuleFactory*>(found)->Release();
  EXPECT_EQ(factory->QueryInterface(ingesthub::kIID_MediaImporterModule, &found), KWB::kResult_NoInterface);
  // A refused interface also clears the output, which still held the pointer from the query
  // before.
  EXPECT_EQ(found, nullptr);
}

TEST(MediaImporterFactory, OneModulePerPriorityAndExtension) {
  // Members are destroyed in reverse order, so the module reference is dropped before its harness
  // goes.
  struct Made {
    MediaHarness harness;
    KWB::InterfaceRef<MediaImporterModule> module;
  };
  std::vector<std::unique_ptr<Made>> made;
  auto factory = MediaImporterFactory::Instance();
  // The four share one extension in different case. The second repeats priority 5 and gives way to
  // the first; -1 compares as unsigned, 4294967295, and so is the highest.
  for (auto [priority, types] : {std::pair<std::int32_t, const char*>{5, "kvz1;Clip;kvq1;Other"},
                                 {5, "KVZ1;Same priority"},
                                 {-1, "Kvz1;Highest unsigned"},
                                 {3, "kvz1;Lower"}}) {
    auto entry = std::make_unique<Made>();
    entry->harness.Script();
    entry->harness.ScriptInit(priority, types);
    entry->module = ModuleOf(entry->harness);
    KWB::RegistryKey key(registry::Hive::kCurrentUser, u"Software\\Kelvra\\MediaImporterTest");
    std::uint8_t cacheable = 1;
    // Saving serves here to load the module, so that its types and priority are known when
    // ModuleReady files it.
    ASSERT_EQ(entry->module->SaveToPluginCache(key, &cacheable), 0);
    factory->ModuleReady(KWB::InterfaceRef<QV::IPluginModule>(entry->module.Get()));
    made.push_back(std::move(entry));
  }
  ingesthub::MediaImporterModuleSet modules;
  factory->GetFileTypesForExtension("kVz1", modules);
  std::vector<MediaImporterModule*> order;
  for (const auto& module : modules) order.push_back(module.Get());
  // In rising priority: 3, 5, then -1 taken as unsigned.
  EXPECT_EQ(order, (std::vector<MediaImporterModule*>{made[3]->module.Get(), made[0]->module.Get(),
                                                      made[2]->module.Get()}));
  factory->GetFileTypesForExtension("kvq1", modules);
  // The set held three modules before, so the lookup replaces its contents rather than adding to
  // them.
  EXPECT_EQ(modules.size(), 1u);
  factory->GetFileTypesForExtension("*", modules);  // no wildcards
  for (const auto& module : modules) EXPECT_NE(module.Get(), made[0]->module.Get());
  std::vector<KWB::InterfaceRef<MediaImporterModule>> all;
  factory->GetModules(all);
  // Counting from the end keeps the check independent of modules filed earlier. The second module
  // is still listed here, though it lost its extension to the first.
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[all.size() - 4].Get(), made[0]->module.Get());
}

TEST(MediaImporterFactory, ALastReleaseLeavesTheNextInstanceEmpty) {
  MediaHarness harness;
  harness.Script();
  harness.ScriptInit(1, "kvz2;Clip");
  {
    auto module = ModuleOf(harness);
    ASSERT_EQ(module->CallEntry(kMediaImporterSelector_CloseClip, nullptr, 0), 0);
    // This temporary reference to the factory is the last one, so the factory and its list end
    // with the statement. A test that needs the list later has to hold the factory itself.
    MediaImporterFactory::Instance()->ModuleReady(KWB::InterfaceRef<QV::IPluginModule>(module.Get()));
  }
  std::vector<KWB::InterfaceRef<MediaImporterModule>> all;
  MediaImporterFactory::Instance()->GetModules(all);
  EXPECT_TRUE(all.empty());
}

// The plug-in support library finds a media importer among its ".cvm" files
// and hands the loaded module to the factory.
TEST(MediaImporterFactory, HookwellFindsTheMediaImporterPlugin) {
  namespace fs = std::filesystem;
  const std::string plugins = kelvra::testkit::TempPath("media-importer-plugins");
  const std::string prefs = kelvra::testkit::TempPath("media-importer-prefs");
  // The plug-in of an earlier run in this process stays mapped: its file is
  // replaced by a new one, never overwritten in place.
  fs::remove_all(plugins);
  fs::create_directories(plugins);
  fs::copy_file(std::string(KELVRA_HARNESS_DIR) + "/LoggingMediaImporter.cvm",
                fs::path(plugins) / "LoggingMediaImporter.cvm", fs::copy_options::overwrite_existing);
  // Set before Initialize and LoadAllPlugins, so that plug-ins are looked for in the test's own
  // folder.
  setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
  setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
  auto factory = MediaImporterFactory::Instance();
  // Declared after the factory reference and so destroyed before it, also when an ASSERT leaves
  // the test early.
  const ingesthub_test::PluginSupportShutdownAtEnd registrationsGo;
  QV::Hookwell::Initialize();
  // Registered before the plug-ins load, so that the factory is there to take the media importer.
  ASSERT_EQ(QV::RegisterPluginModuleFactory(ingesthub::kMediaImporterPluginModuleFactoryID,
                                            KWB::InterfaceRef<QV::IPluginModuleFactory>(factory.Get())),
            0);
  ASSERT_EQ(QV::Hookwell::LoadAllPlugins(), 0);
  std::vector<KWB::InterfaceRef<MediaImporterModule>> all;
  factory->GetModules(all);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0]->IsLoaded());
  EXPECT_EQ(all[0]->GetTitle(), u"Logging Media Importer");
  // An empty list: the one pair of all files.
  ingesthub::MediaImporterModuleSet modules;
  factory->GetFileTypesForExtension("*", modules);
  // The module is filed under "*" itself, which is matched like an extension and not as a
  // wildcard.
  EXPECT_EQ(modules.size(), 1u);
  unsetenv("KELVRA_PLUGINS_DIR");
}

TEST(MediaImporterFactory, NotificationRegistrationKeepsDuplicates) {
  // Other registrations may be present, so only the growth is checked: the same id twice adds two.
  const std::size_t before = ingesthub::RegisteredNotificationCount();
  const auto id = yulcore::utility::Guid::CreateUnique();
  ingesthub::RegisterForNotification(id, [](auto&&...) {});
  ingesthub::RegisterForNotification(id, [](auto&&...) {});
  EXPECT_EQ(ingesthub::RegisteredNotificationCount(), before + 2);
}

}  // namespace
