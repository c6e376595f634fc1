/*
 * Offers scripted copies of a renderer plug-in to the module factory and checks what comes of the
 * start-up record each hands over. A test writes the record with Startup, sets answers or a fault,
 * and then calls Offer, which runs the start-up selector and gives back a module and a score.
 * ModuleReady puts a module into a list that outlives the test, so the fixture empties it
 * afterwards. The script's call counters show whether start-up and shut-down are paired. The last
 * tests cover a fault in a child process, loading from a plug-in folder and the current renderer
 * id.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Hookwell/CallbackInstanceID.h"
#include "Hookwell/Hookwell.h"
#include "Hookwell/PluginImpl.h"
#include "base/FaultGuard.h"
#include "framesmith/Inc/AcceleratedRendererModule.h"
#include "framesmith/Inc/RenderSDK.h"
#include "framesmith/tests/ScriptedModule.h"
#include "registry/Store.h"
#include "testing/TempFiles.h"

namespace {

using framesmith_test::AsRenderer;
using framesmith_test::Factory;
using framesmith_test::Info;
using framesmith_test::kModuleID;
using framesmith_test::Offer;
using framesmith_test::ScriptedModule;

class AcceleratedRendererModules : public ::testing::Test {
 protected:
  // Tests that count the listed modules expect to find just their own, so nothing may stay behind
  // for the next one.
  void TearDown() override { QV::accelerated_renderer_testing::ClearModules(); }
};

TEST_F(AcceleratedRendererModules, StartUpRecordsAreReadWithinTheirFields) {
  struct Case {
    const char* name;
    RendererModuleInfo info;
    std::int32_t startupAnswer;
    bool loaded;
    std::int32_t shutdowns;  // selector 1 sent while the module is refused
  };
  RendererModuleInfo unterminated = Info(kModuleID, 3, u"x");
  // Fills the whole id field and leaves no terminator, so a reader that looks for one would run on
  // into the next field.
  std::memset(unterminated.id, 'A', sizeof unterminated.id);
  // 35 characters where a GUID's text has 36; the next record has the full length but ends in two
  // letters that are not hex digits.
  RendererModuleInfo shortID = Info("6A1D2F40-1B2C-4D3E-8F90-0A1B2C3D4E5", 3, u"x");
  RendererModuleInfo notHex = Info("6A1D2F40-1B2C-4D3E-8F90-0A1B2C3D4EZZ", 3, u"x");
  const Case cases[] = {
      {"refused start-up", Info(kModuleID, 3, u"x"), 5, false, 0},
      {"failed start-up", Info(kModuleID, 3, u"x"), -1, false, 0},
      {"id without terminator", unterminated, 0, false, 1},
      {"short id", shortID, 0, false, 1},
      {"id that is no GUID", notHex, 0, false, 1},
      {"good", Info(kModuleID, 3, u"x"), 0, true, 0},
  };
  // Gives each case a module name of its own, m0 to m5, so that its call counters start from
  // nothing.
  int copy = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedModule plugin("m" + std::to_string(copy++));
    plugin.Startup(c.info);
    plugin.Answer(RendererStartup, c.startupAnswer);
    // Starts at a value no case expects, so a refused offer must itself write the 0.
    std::int32_t score = -1;
    auto module = Offer(plugin.Path(), &score);
    EXPECT_EQ(static_cast<bool>(module), c.loaded);
    EXPECT_EQ(score, c.loaded ? 2 : 0);
    EXPECT_EQ(plugin.Calls(RendererStartup), 1);
    // A module that answered 0 has started, so refusing its record afterwards costs one shut-down;
    // one that answered 5 or -1 never started and gets none.
    EXPECT_EQ(plugin.Calls(RendererShutdown), c.shutdowns);
    module.Reset();
    // A module that was loaded is shut down when it goes; one that was not
    // hears nothing more.
    EXPECT_EQ(plugin.Calls(RendererShutdown), c.shutdowns + (c.loaded ? 1 : 0));
  }
}

TEST_F(AcceleratedRendererModules, NamesAndPrioritiesComeFromTheRecord) {
  ScriptedModule plugin("full-name");
  // The id is in lower case here and must still compare equal to the GUID parsed from kModuleID.
  RendererModuleInfo info = Info("6a1d2f40-1b2c-4d3e-8f90-0a1b2c3d4e5f", 0, u"");
  // Uses every unit of the name with no terminator after it; the name read back must stop at
  // exactly CV_RENDERER_NAME_UNITS characters.
  for (int i = 0; i < CV_RENDERER_NAME_UNITS; ++i) info.name[i] = u'n';
  plugin.Startup(info);
  std::int32_t score = 0;
  auto renderer = AsRenderer(Offer(plugin.Path(), &score));
  EXPECT_TRUE(renderer->IsLoaded());
  EXPECT_EQ(renderer->GetName(), std::u16string(CV_RENDERER_NAME_UNITS, u'n'));
  EXPECT_EQ(renderer->GetPriority(), 0);
  EXPECT_EQ(renderer->GetID().Value(), *com::GUID::FromString(kModuleID));

  // Another kind of plug-in is not taken.
  std::int32_t otherScore = -1;
  EXPECT_FALSE(Offer(std::string(FRAMESMITH_HARNESS_DIR) + "/LoggingImporterA.cvm", &otherScore));
  EXPECT_EQ(otherScore, 0);
}

TEST_F(AcceleratedRendererModules, TheListIsSortedAndReadersKeepTheirSnapshot) {
  ScriptedModule low("low");
  ScriptedModule high("high", "ScriptedRendererB");
  low.Startup(Info(kModuleID, 1, u"low"));
  high.Startup(Info(kModuleID, 7, u"high"));
  std::int32_t score = 0;
  auto lowModule = Offer(low.Path(), &score);
  auto highModule = Offer(high.Path(), &score);
  ASSERT_EQ(Factory().ModuleReady(lowModule), 0);
  // A snapshot taken between the two ModuleReady calls: it must still count one module after the
  // second has joined the list.
  const auto before = QV::IAcceleratedRendererModule::GetModules();
  ASSERT_EQ(Factory().ModuleReady(highModule), 0);
  EXPECT_EQ(before->size(), 1u);
  const auto after = QV::IAcceleratedRendererModule::GetModules();
  ASSERT_EQ(after->size(), 2u);
  // Priority 7 comes before priority 1, although the low module was added first.
  EXPECT_EQ((*after)[0]->GetName(), u"high");
  EXPECT_EQ((*after)[1]->GetName(), u"low");
  // Of two modules with one id the higher priority serves.
  EXPECT_EQ(
      QV::FindAcceleratedRendererModule(yulcore::utility::Guid(*com::GUID::FromString(kModuleID)))->GetName(),
      u"high");
  EXPECT_FALSE(QV::FindAcceleratedRendererModule(yulcore::utility::Guid()));
}

TEST_F(AcceleratedRendererModules, EntryCallsCarryTheModulesWordsAndSurviveAFault) {
  ScriptedModule plugin("calls");
  // The 42 is the plug-in's own word from start-up; it must come back as privateData in the later
  // entry call.
  plugin.Startup(Info(kModuleID, 2, u"calls"), 42);
  plugin.Answer(RendererRenderFrame, 17);
  std::int32_t score = 0;
  auto renderer = AsRenderer(Offer(plugin.Path(), &score));
  EXPECT_EQ(renderer->CallEntry(RendererRenderFrame, 0, 0), 17);
  const ScriptedModule::Entry entry = plugin.LastEntry();
  EXPECT_EQ(entry.selector, RendererRenderFrame);
  EXPECT_EQ(entry.privateData, 42);
  EXPECT_EQ(entry.version, CV_RENDERER_INTERFACE_VERSION);
  ASSERT_NE(entry.instanceID, 0);

  // The instance id names the module while it lives, and does not keep it.
  KWB::InterfaceRef<KWB::KWBUnknown> named = QV::GetRefFromCallbackInstanceID(entry.instanceID);
  ASSERT_TRUE(named);
  void* face = nullptr;
  ASSERT_EQ(named->QueryInterface(QV::kIID_IAcceleratedRendererModule, &face), 0);
  EXPECT_EQ(face, renderer.Get());
  // QueryInterface added a reference. Kept, it would hold the module alive and the shut-down
  // expected below would not come.
  static_cast<KWB::KWBUnknown*>(face)->Release();

  // Without the guard the scripted fault would end the test process. With it the call answers -1,
  // and once the fault is switched off the module works as before.
  if (base::FaultGuard::Enabled()) {
    plugin.Fault(RendererRenderFrame);
    EXPECT_EQ(renderer->CallEntry(RendererRenderFrame, 0, 0), -1);
    plugin.Fault(-1);
    EXPECT_EQ(renderer->CallEntry(RendererRenderFrame, 0, 0), 17);
  }
  // Drops the last reference to the module while named is still held; the shut-down that follows
  // proves that named does not own it.
  renderer.Reset();
  EXPECT_EQ(plugin.Calls(RendererShutdown), 1);
  EXPECT_FALSE(QV::GetRefFromCallbackInstanceID(entry.instanceID));
  // Points at something that is not null, so the failing query has to clear it itself.
  face = &score;
  EXPECT_NE(named->QueryInterface(QV::kIID_IAcceleratedRendererModule, &face), 0);
  EXPECT_EQ(face, nullptr);
}

// In a child process started afresh, which takes faults over from the
// sanitizer where there is one: a fault at start-up.
void OfferAModuleThatFaultsAtStartUp() {
  // The result is printed, not asserted, because the parent judges the child by its error output
  // and exit code alone.
  const bool guarded = base::FaultGuard::TakeOverFromSanitizer();
  ScriptedModule plugin("fault");
  plugin.Startup(Info(kModuleID, 2, u"fault"));
  plugin.Fault(RendererStartup);
  std::int32_t score = -1;
  const bool offered = static_cast<bool>(Offer(plugin.Path(), &score));
  std::fprintf(stderr, "guarded %d, offered %d, score %d, %d start-ups, %d shut-downs\n", guarded ? 1 : 0,
               offered ? 1 : 0, score, plugin.Calls(RendererStartup), plugin.Calls(RendererShutdown));
  std::fflush(stderr);
  // Ends the child at once, without destructors or exit handlers, so the counters printed above
  // are the last word.
  std::_Exit(0);
}

TEST_F(AcceleratedRendererModules, AFaultAtStartUpLeavesThePlugInUnloaded) {
  if (!base::FaultGuard::Available()) GTEST_SKIP() << "faults are the sanitizer's in this build";
  // The threadsafe style runs the test program again for the child, which therefore has no state
  // from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(OfferAModuleThatFaultsAtStartUp(), ::testing::ExitedWithCode(0),
              "guarded 1, offered 0, score 0, 1 start-ups, 0 shut-downs");
}

TEST_F(AcceleratedRendererModules, EnablingTwiceKeepsTheModulesOfTheFirstFactory) {
  const std::string folder = kelvra::testkit::TempPath("accelerated-plugins");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Both folders must be in the environment before the plug-in host starts and looks for plug-ins.
  setenv("KELVRA_PLUGINS_DIR", folder.c_str(), 1);
  const std::string prefs = folder + "-prefs";
  std::filesystem::create_directories(prefs);
  setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
  // Clears the plug-in cache so that the load below does not rest on what an earlier run stored.
  registry::Store::DeleteKey(registry::Hive::kCurrentUser, QV::Hookwell::kPluginCacheKey);
  ScriptedModule plugin("enabled", "ScriptedRendererA", folder + "/enabled.cvm");
  plugin.Startup(Info(kModuleID, 2, u"enabled"));

  QV::Hookwell::Initialize();
  // Comes before LoadAllPlugins, so that the renderer factory is there when the folder's plug-in
  // is offered.
  QV::framesmith::EnableAcceleratedRendering();
  ASSERT_EQ(QV::Hookwell::LoadAllPlugins(), 0);
  ASSERT_EQ(QV::IAcceleratedRendererModule::GetModules()->size(), 1u);
  // A second call must neither empty the list nor add the module again: the count stays 1.
  QV::framesmith::EnableAcceleratedRendering();
  EXPECT_EQ(QV::IAcceleratedRendererModule::GetModules()->size(), 1u);
  QV::Hookwell::Shutdown();
}

TEST(AcceleratedRendererID, StartsNullAndKeepsWhatIsSet) {
  EXPECT_EQ(QV::GetCurrentAcceleratedSequenceRendererID(), yulcore::utility::Guid());
  const yulcore::utility::Guid id(*com::GUID::FromString(kModuleID));
  QV::SetCurrentAcceleratedSequenceRendererID(id);
  EXPECT_EQ(QV::GetCurrentAcceleratedSequenceRendererID(), id);
  // Puts the null id back, since the id outlives this test and the first check above relies on
  // finding it null.
  QV::SetCurrentAcceleratedSequenceRendererID({});
}

}  // namespace
