/*
 * Exercises the process-wide importer factory: a plug-in goes in, a module comes out with a score,
 * and a module that initialised well joins the lists that lookups by file type and by media kind
 * draw on. The factory outlives the single test, so the cases measure against the list they found
 * or register modules under file types of their own. One case also starts and stops the library,
 * and must leave the process fit for the cases that run after it.
 */
#include <gtest/gtest.h>

#include "FakeMediaModule.h"
#include "Importer/ImporterFactory.h"
#include "ImporterTestSupport.h"
#include "IngesthubInitialize.h"
#include "KWBFoundation/ClassFactory.h"
#include "Soundmill/AudioWaveformQueue.h"
#include "registry/Store.h"

namespace {

using ingesthub_test::EntryPlugin;
using ingesthub_test::HarnessCopy;

// A plug-in without an entry point is no error here: the call still returns 0, and the zero score
// and empty module tell the caller that it was passed over.
TEST(ImporterFactory, TakesOnlyPluginsWithAnEntryPointUnlessTold) {
  auto factory = QV::ImporterFactory::Instance();
  HarnessCopy harness;
  const auto withoutEntry = EntryPlugin::Create(harness.plugin, nullptr);

  KWB::InterfaceRef<QV::IPluginModule> module;
  // Starts at -1 so that the 0 checked below proves the factory wrote a score.
  std::int32_t score = -1;
  EXPECT_EQ(factory->CreateModuleIfSupported(&module, withoutEntry, 0, &score), 0);
  EXPECT_EQ(score, 0);
  EXPECT_FALSE(module);
  EXPECT_EQ(factory->CreateModule(&module, withoutEntry), 0);  // named by a cache entry: made regardless
  EXPECT_TRUE(module);

  EXPECT_EQ(factory->CreateModuleIfSupported(&module, harness.plugin, 0, &score), 0);
  EXPECT_EQ(score, 2);
  ASSERT_TRUE(module);
  EXPECT_EQ(module->GetTypeName(), u"Importer");
}

TEST(ImporterFactory, ListsReadyModulesWhoseInitialisationWorked) {
  setenv("KELVRA_PREFS_DIR", kelvra::testkit::TempPath("factory-prefs").c_str(), 1);
  auto factory = QV::ImporterFactory::Instance();
  std::vector<KWB::InterfaceRef<QV::IMediaModule>> before;
  factory->GetAllModules(&before);

  struct Case {
    std::int32_t init;
    bool listed;
  };
  // An initialisation answer of 400 still counts as success and lengthens the list by one; an
  // answer of 6 leaves the length as it was, although the module itself was made.
  for (const Case c : {Case{400, true}, Case{6, false}}) {
    HarnessCopy harness;
    harness.Script();
    harness.setAnswer(0, c.init);
    KWB::InterfaceRef<QV::IPluginModule> module;
    ASSERT_EQ(factory->CreateModule(&module, harness.plugin), 0);
    KWB::RegistryKey key(registry::Hive::kCurrentUser, u"Software\\Test\\FactoryEntry");
    std::uint8_t cacheable = 0;
    module->SaveToPluginCache(key, &cacheable);
    factory->ModuleReady(module);
    std::vector<KWB::InterfaceRef<QV::IMediaModule>> after;
    factory->GetAllModules(&after);
    EXPECT_EQ(after.size(), before.size() + (c.listed ? 1 : 0)) << c.init;
    // The second round is measured from the list the first one left, which already holds the
    // module that answered 400.
    before = after;
  }
  // The harness's importer id 'HARA', asked for as text in either byte order.
  EXPECT_TRUE(factory->GetModuleForFileType(u"1095909704"));  // 0x41524148
  EXPECT_TRUE(factory->GetModuleForFileType(u"1212240449"));  // 0x48415241
  // A number that belongs to no module gives an empty reference.
  EXPECT_FALSE(factory->GetModuleForFileType(u"12"));
}

TEST(ImporterFactory, ClassIdGivesTheOneInstanceWhileTheLibraryRuns) {
  // Declared first and so destroyed last, after the references taken in this test have been let
  // go.
  const ingesthub_test::PluginSupportShutdownAtEnd registrationsGo;
  ingesthub::Initialize();
  const auto id = com::GUID::FromString(QV::kImporterFactoryClassID);
  ASSERT_TRUE(id);
  KWB::InterfaceRef<KWB::KWBUnknown> made = KWB::CreateClassInstanceRef(*id);
  ASSERT_TRUE(made);
  void* factory = nullptr;
  // QueryInterface hands out a counted reference in a raw pointer, which is why Release is called
  // by hand before the library shuts down.
  ASSERT_EQ(made->QueryInterface(QV::kIID_IPluginModuleFactory, &factory), 0);
  // Both sides are brought to the same interface type first, since one object can have different
  // addresses through different bases.
  EXPECT_EQ(static_cast<QV::IPluginModuleFactory*>(factory),
            static_cast<QV::IPluginModuleFactory*>(QV::ImporterFactory::Instance().Get()));
  static_cast<QV::IPluginModuleFactory*>(factory)->Release();
  ingesthub::Shutdown();
  // The last stop ended the waveform queue; the cases after this one in the
  // same process draw waveforms.
  KZ::AudioWaveformQueue::Start();
}

// The size check of exactly one also fails if an earlier case leaves a module of one of these
// kinds in the factory.
TEST(ImporterFactory, ListsModulesByTheKindOfMediaTheyRead) {
  using ingesthub_testing::FakeMediaModule;
  auto factory = QV::ImporterFactory::Instance();
  const auto still = FakeMediaModule::Make(100, u"*.KST", false, 9001, QV::kFileTypeStill);
  const auto audio = FakeMediaModule::Make(100, u"*.KAU", false, 9002, QV::kFileTypeAudioOnly);
  const auto movie = FakeMediaModule::Make(100, u"*.KAV", false, 9003, QV::kFileTypeAudioVideo);
  // Marked synthetic and given no media kind, so it belongs in the list of modules that need no
  // file.
  const auto synthetic = FakeMediaModule::Make(100, u"*.KSY", true, 9004, 0);
  for (const auto& module : {still, audio, movie, synthetic}) factory->AddImporterModule(module);

  using List = std::vector<KWB::InterfaceRef<QV::IMediaModule>>;
  using Getter = void (QV::ImporterFactory::*)(List*);
  struct Case {
    const char* kind;
    Getter get;
    QV::IMediaModule* only;
  };
  for (const Case& c : {Case{"still", &QV::ImporterFactory::GetStillModules, still.Get()},
                        Case{"audio", &QV::ImporterFactory::GetAudioOnlyModules, audio.Get()},
                        Case{"audio and video", &QV::ImporterFactory::GetAudioVideoModules, movie.Get()},
                        Case{"no file", &QV::ImporterFactory::GetNoFileModules, synthetic.Get()}}) {
    List listed;
    ((*factory).*c.get)(&listed);
    ASSERT_EQ(listed.size(), 1u) << c.kind;
    EXPECT_EQ(listed[0].Get(), c.only) << c.kind;
  }
  EXPECT_TRUE(factory->FileTypeIsStill(9001));
  // The pattern was registered as *.KST, so the extension is matched without regard to case.
  EXPECT_TRUE(factory->PathIsStill(u"/a/b.kst"));
  EXPECT_FALSE(factory->PathIsStill(u"/a/b.kav"));
  EXPECT_TRUE(factory->FileTypeIsSynthetic(u"9004"));
  EXPECT_FALSE(factory->FileTypeIsSynthetic(u"9003"));
}

}  // namespace
