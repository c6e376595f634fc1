#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FakeAudioSourceQueue.h"
#include "Hookwell/Hookwell.h"
#include "Hookwell/PluginSuites.h"
#include "ImportableFileTypeUtils.h"
#include "Importer/ImporterFactory.h"
#include "Importer/MediaImporterModule.h"
#include "IngesthubInitialize.h"
#include "IngesthubStartSteps.h"
#include "KWBFoundation/ClassFactory.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBMessaging/Station.h"
#include "PluginSupportShutdownAtEnd.h"
#include "Sprigwell/SprigwellSupport.h"
#include "Utilities/CountedSingleton.h"
#include "testing/TempFiles.h"
#include "yulcore/Console.h"
#include "yulcore/Contract.h"

namespace {

using Log = std::vector<std::string>;

const Log kFirstStart = {"SprigwellSupport::Initialize",
                         "RegisterClasses",
                         "HoldImporterPool",
                         "StartAudioServices",
                         "HoldMediaImporterFactory",
                         "HoldAsyncOperationManager",
                         "RegisterHostSuites",
                         "RegisterImporterPluginModuleFactory",
                         "RegisterMediaImporterPluginModuleFactory",
                         "RegisterFileImporterCreator",
                         "RegisterConsoleCommand",
                         "AddSelfTestSuite",
                         "RegisterStations",
                         "SetUpXMP",
                         "InstallFileFilterTexts"};
const Log kLastStop = {"ShutdownMetadataWrites",
                       "UnregisterHostSuites",
                       "UnregisterFileImporterCreator",
                       "StopAudioServices",
                       "ReleaseImporterPool",
                       "ReleaseImporterFactory",
                       "ReleaseMediaImporterFactory",
                       "ReleaseAsyncOperationManager",
                       "TerminateXMP",
                       "DisposeStations",
                       "SprigwellSupport::Shutdown"};

// Records every step; the real step runs unless the test names it as failing
// (it then throws) or gives it a result of its own.
class StepRecorder {
 public:
  StepRecorder() {
    ingesthub::SetStepFakeForTesting([this](std::string_view step) -> std::optional<std::int32_t> {
      log.emplace_back(step);
      if (step == failAt) throw std::runtime_error("step failed");
      if (step == resultAt) return result;
      return std::nullopt;
    });
  }
  ~StepRecorder() { ingesthub::SetStepFakeForTesting(nullptr); }
  Log Take() { return std::exchange(log, {}); }

  Log log;
  std::string failAt;
  std::string resultAt;
  std::int32_t result = 0;
};

bool ConformedAudioStationRegistered() {
  return KWB::StationRegistry::IsStationRegistered(KWB::ImmutableString("QV.Station.ConformedAudio"));
}

// Every test here starts the library, which hands both importer factories to
// plug-in support.
class IngesthubInitialize : public ::testing::Test {
 protected:
  const ingesthub_test::PluginSupportShutdownAtEnd registrationsGo;
};

TEST_F(IngesthubInitialize, RunsEveryStepInOrderAndCountsStartsAndStops) {
  StepRecorder recorder;
  struct Call {
    bool start;
    Log steps;
    std::int32_t countAfter;
    bool stationsAfter;
  };
  const Call calls[] = {
      {true, kFirstStart, 1, true},
      {true, {"SprigwellSupport::Initialize"}, 2, true},
      {false, {"SprigwellSupport::Shutdown"}, 1, true},
      {false, kLastStop, 0, false},
      // A stop without a start is refused and leaves the count at 0.
      {false, {}, 0, false},
      // So the next start is a first start again, and registers again.
      {true, kFirstStart, 1, true},
      {false, kLastStop, 0, false},
  };
  int index = 0;
  for (const Call& call : calls) {
    EXPECT_EQ(call.start ? ingesthub::Initialize() : ingesthub::Shutdown(), 0);
    EXPECT_EQ(recorder.Take(), call.steps) << "call " << index;
    EXPECT_EQ(ingesthub::StartCount(), call.countAfter) << "call " << index;
    EXPECT_EQ(ConformedAudioStationRegistered(), call.stationsAfter) << "call " << index;
    EXPECT_EQ(QV::SprigwellSupport::IsRunning(), call.countAfter > 0) << "call " << index;
    ++index;
  }
}

TEST_F(IngesthubInitialize, ARestartRegistersTheLibraryAgain) {
  const auto factoryID = com::GUID::FromString(QV::kImporterFactoryClassID);
  ASSERT_TRUE(factoryID);
  ingesthub::Initialize();
  ingesthub::Shutdown();
  KWB::ClassFactory::UnregisterKWBClass(*factoryID);
  yulcore::console::UnregisterCommand(ingesthub::kPauseConformationCommand);

  ingesthub::Initialize();
  EXPECT_TRUE(KWB::ClassFactory::IsRegistered(*factoryID));
  EXPECT_TRUE(ConformedAudioStationRegistered());
  EXPECT_TRUE(
      KWB::StationRegistry::IsStationRegistered(KWB::ImmutableString("QV.Station.RenderedAudioSource")));
  EXPECT_TRUE(KWB::StationRegistry::IsStationRegistered(
      KWB::ImmutableString("QV.Station.ImporterProcessNotification")));
  std::ostringstream out;
  // The command is there again, and reaches the audio source queue the
  // start holds.
  EXPECT_NO_THROW(yulcore::console::ExecuteCommand(u"QV.PauseConformation true", out));
  EXPECT_NO_THROW(yulcore::console::ExecuteCommand(u"QV.PauseConformation false", out));
  EXPECT_EQ(out.str(), "Pausing audio conformation\nResuming audio conformation\n");
  ingesthub::Shutdown();
}

// Plug-ins ask the suite table for the open-dialog filter texts; the entry
// stays after the last stop, as the start left it.
TEST_F(IngesthubInitialize, TheStartGivesPluginsTheFilterTextsThroughTheSuiteTable) {
  QV::GetUtilityFuncs()->fileFilterCallback = nullptr;
  ingesthub::Initialize();
  const CvFileFilterFunc callback = QV::GetPluginSuitePtr()->utilFuncs->fileFilterCallback;
  ASSERT_EQ(callback, &QV::FileFilterCallback);
  std::vector<char> fromTable(4096, 'x'), direct(4096, 'x');
  EXPECT_EQ(callback(4, fromTable.data(), static_cast<std::uint32_t>(fromTable.size())), 0);
  EXPECT_EQ(QV::FileFilterCallback(4, direct.data(), static_cast<std::uint32_t>(direct.size())), 0);
  EXPECT_EQ(fromTable, direct);
  EXPECT_EQ(callback(9, fromTable.data(), 10), -1);
  ingesthub::Shutdown();
  EXPECT_EQ(QV::GetPluginSuitePtr()->utilFuncs->fileFilterCallback, &QV::FileFilterCallback);
}

TEST_F(IngesthubInitialize, TheLastStopRunsEveryStepEvenWhenOneFails) {
  ingesthub::Initialize();
  StepRecorder recorder;
  recorder.failAt = "StopAudioServices";
  EXPECT_THROW(ingesthub::Shutdown(), std::runtime_error);
  EXPECT_EQ(recorder.Take(), kLastStop);
  EXPECT_EQ(ingesthub::StartCount(), 0);
  EXPECT_FALSE(ConformedAudioStationRegistered());
  EXPECT_FALSE(QV::SprigwellSupport::IsRunning());

  // The audio services the failed stop left running are held once by the
  // next start, and let go of by its stop.
  recorder.failAt.clear();
  ingesthub::Initialize();
  EXPECT_EQ(recorder.Take(), kFirstStart);
  EXPECT_TRUE(ConformedAudioStationRegistered());
  ingesthub::Shutdown();
  EXPECT_EQ(recorder.Take(), kLastStop);
}

TEST_F(IngesthubInitialize, AFailedFirstStartUndoesWhatItDidBeforeTheErrorLeaves) {
  StepRecorder recorder;
  recorder.failAt = "RegisterStations";
  EXPECT_THROW(ingesthub::Initialize(), std::runtime_error);
  const Log expected = {
      "SprigwellSupport::Initialize", "RegisterClasses", "HoldImporterPool", "StartAudioServices",
      "HoldMediaImporterFactory", "HoldAsyncOperationManager", "RegisterHostSuites",
      "RegisterImporterPluginModuleFactory", "RegisterMediaImporterPluginModuleFactory",
      "RegisterFileImporterCreator", "RegisterConsoleCommand", "AddSelfTestSuite", "RegisterStations",
      // Undone: each stop of a step that ran, none of the others.
      "ShutdownMetadataWrites", "UnregisterHostSuites", "UnregisterFileImporterCreator", "StopAudioServices",
      "ReleaseImporterPool", "ReleaseImporterFactory", "ReleaseMediaImporterFactory",
      "ReleaseAsyncOperationManager", "SprigwellSupport::Shutdown"};
  EXPECT_EQ(recorder.Take(), expected);
  EXPECT_EQ(ingesthub::StartCount(), 0);
  EXPECT_FALSE(QV::SprigwellSupport::IsRunning());

  // The next start is a whole first start.
  recorder.failAt.clear();
  ingesthub::Initialize();
  EXPECT_EQ(recorder.Take(), kFirstStart);
  ingesthub::Shutdown();
}

TEST_F(IngesthubInitialize, ASuiteRegistrarThatAnswersOneIsAnOutputContractViolation) {
  StepRecorder recorder;
  recorder.resultAt = "RegisterHostSuites";
  recorder.result = 1;
  try {
    ingesthub::Initialize();
    FAIL() << "the start went through";
  } catch (const yulcore::debug::ContractViolation& violation) {
    EXPECT_EQ(violation.Expression(), "sperr == kASNoError");
    EXPECT_EQ(violation.Key(), yulcore::debug::kOutputContractViolationKey);
  }
  EXPECT_EQ(ingesthub::StartCount(), 0);
  EXPECT_FALSE(QV::SprigwellSupport::IsRunning());
}

TEST_F(IngesthubInitialize, TheConsoleCommandPausesOnlyOnTrue) {
  ingesthub::Initialize();
  ingesthub_testing::FakeAudioSourceQueue queue;
  struct Case {
    std::u16string line;
    bool paused;
  };
  const Case cases[] = {{u"QV.PauseConformation true", true},   {u"QV.PauseConformation TRUE", false},
                        {u"QV.PauseConformation true", true},   {u"QV.PauseConformation", false},
                        {u"QV.PauseConformation true ", false}, {u"QV.PauseConformation 1", false}};
  for (const Case& c : cases) {
    std::ostringstream out;
    queue.log.clear();
    EXPECT_TRUE(yulcore::console::ExecuteCommand(c.line, out));
    EXPECT_EQ(out.str(), c.paused ? "Pausing audio conformation\n" : "Resuming audio conformation\n");
    EXPECT_EQ(queue.log, std::vector<std::string>{c.paused ? "paused" : "resumed"});
  }
  ingesthub::Shutdown();
}

// The start hands the media-importer factory to the plug-in support
// library, so a ".cvm" exporting xMediaImporterEntry becomes a module of it;
// the factory is held while the library runs and let go at the last stop.
TEST_F(IngesthubInitialize, PluginsReachTheMediaImporterFactory) {
  namespace fs = std::filesystem;
  const std::string plugins = kelvra::testkit::TempPath("initialize-plugins");
  const std::string prefs = kelvra::testkit::TempPath("initialize-prefs");
  // The plug-in of an earlier run in this process stays mapped: its file is
  // replaced by a new one, never overwritten in place.
  fs::remove_all(plugins);
  fs::create_directories(plugins);
  fs::copy_file(std::string(KELVRA_HARNESS_DIR) + "/LoggingMediaImporter.cvm",
                fs::path(plugins) / "LoggingMediaImporter.cvm", fs::copy_options::overwrite_existing);
  setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
  setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
  QV::Hookwell::Initialize();
  ingesthub::Initialize();
  ASSERT_EQ(QV::Hookwell::LoadAllPlugins(), 0);
  std::vector<KWB::InterfaceRef<ingesthub::MediaImporterModule>> modules;
  ingesthub::MediaImporterFactory::Instance()->GetModules(modules);
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0]->GetTitle(), u"Logging Media Importer");
  modules.clear();
  // The support library keeps its factories until it shuts down; after that
  // only the library's hold kept the factory and its modules.
  QV::Hookwell::Shutdown();
  ingesthub::MediaImporterFactory::Instance()->GetModules(modules);
  EXPECT_EQ(modules.size(), 1u);
  modules.clear();
  ingesthub::Shutdown();
  ingesthub::MediaImporterFactory::Instance()->GetModules(modules);
  EXPECT_TRUE(modules.empty());
  unsetenv("KELVRA_PLUGINS_DIR");
  unsetenv("KELVRA_PREFS_DIR");
}

// Counts how many of it live at once.
struct Probe {
  static inline std::atomic<int> alive{0};
  static inline std::atomic<int> most{0};
  static inline std::atomic<int> built{0};
  Probe() {
    const int now = ++alive;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    ++built;
  }
  ~Probe() { --alive; }
};
using ProbeSingleton = ingesthub::CountedSingleton<Probe>;

TEST(CountedSingleton, IsDroppedAndRebuiltInPlaceFromManyThreads) {
  // Counted afresh: a run earlier in this process counted too.
  Probe::alive = 0;
  Probe::most = 0;
  Probe::built = 0;
  // Alone: built by the first getter, destroyed by the last release, built
  // again in the same storage by the next getter.
  Probe* first = ProbeSingleton::Instance();
  EXPECT_EQ(ProbeSingleton::Release(), 0);
  EXPECT_FALSE(ProbeSingleton::Exists());
  EXPECT_EQ(Probe::alive.load(), 0);
  Probe* second = ProbeSingleton::Instance();
  EXPECT_EQ(first, second);
  EXPECT_EQ(Probe::built.load(), 2);
  ProbeSingleton::Release();

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        Probe* object = ProbeSingleton::Instance();
        EXPECT_EQ(Probe::alive.load(), 1);
        EXPECT_NE(object, nullptr);
        ProbeSingleton::Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Probe::most.load(), 1);
  EXPECT_EQ(Probe::alive.load(), 0);
  EXPECT_FALSE(ProbeSingleton::Exists());
}

}  // namespace
