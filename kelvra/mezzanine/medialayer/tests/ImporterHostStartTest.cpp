/*
 * Runs the built-in media-layer host with the importer host, first to see that starts and stops
 * are counted, then to see that a second start takes its importers from the plug-in cache. The
 * second test redirects the plug-ins, preferences and documents folders through environment
 * variables before either start. Both starts use the same folders, so what the first one writes is
 * there for the second. A call counter inside each plug-in shows whether it was initialised again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Hookwell/Hookwell.h"
#include "Importer/ImporterFactory.h"
#include "IngesthubInitialize.h"
#include "base/UiQueue.h"
#include "mezzanine/medialayer/CBInitializer.h"
#include "mezzanine/medialayer/MediaLayerHost.h"
#include "testing/TempFiles.h"

namespace {

using kelvra::mezzanine::CBInitializer;
using kelvra::mezzanine::MediaLayerHost;

TEST(ImporterHostStart, TheBuiltInHostStartsAndStopsTheImporterHostCounted) {
  MediaLayerHost& host = MediaLayerHost::Get();
  // The count is shared by the process, so the test compares with the value found on entry instead
  // of assuming zero.
  const std::int32_t before = ingesthub::StartCount();
  host.ImporterHostInitialize();
  host.ImporterHostInitialize();
  EXPECT_EQ(ingesthub::StartCount(), before + 2);
  host.ImporterHostShutdown();
  host.ImporterHostShutdown();
  EXPECT_EQ(ingesthub::StartCount(), before);
  host.ImporterHostShutdown();  // unmatched: ignored
  EXPECT_EQ(ingesthub::StartCount(), before);
}

// Two importers of ".mov" in the plug-ins folder: the first start scans
// both and fills the plug-in cache; the second restores both from it without
// loading either, and the path lookup ranks the higher priority first.
TEST(ImporterHostStart, SecondStartRestoresTheImportersFromTheCache) {
  namespace fs = std::filesystem;
  const std::string plugins = kelvra::testkit::TempPath("road-plugins");
  const std::string prefs = kelvra::testkit::TempPath("road-prefs");
  // Leftovers of an earlier run could change the scan counts or offer a cache to the first start.
  fs::remove_all(plugins);
  fs::remove_all(prefs);
  fs::create_directories(plugins);
  fs::create_directories(prefs);
  for (const char* name : {"MovImporter100.cvm", "MovImporter200.cvm"})
    fs::copy_file(fs::path(KELVRA_INGESTHUB_PLUGIN_DIR) / name, fs::path(plugins) / name);
  setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
  setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
  setenv("KELVRA_DOCS_DIR", kelvra::testkit::TempPath("road-docs").c_str(), 1);

  using InitCalls = std::int32_t (*)();
  // Fetched while the first start is alive but called after it has ended, so the test relies on
  // the plug-in code staying loaded past the stop.
  std::vector<InitCalls> initCalls;
  ::testing::internal::CaptureStdout();
  {
    CBInitializer start;
    base::UiQueue::Get().Drain();
    const QV::Hookwell::LoadCounts counts = QV::Hookwell::LastLoadCounts();
    EXPECT_EQ(counts.scanned, 2);
    EXPECT_EQ(counts.taken, 2);
    EXPECT_TRUE(counts.cacheWritten);
    for (const auto& plugin : QV::Hookwell::Plugins())
      initCalls.push_back(reinterpret_cast<InitCalls>(plugin->GetEntryPoint(u"MovInitCalls")));
  }
  ASSERT_EQ(initCalls.size(), 2u);
  ASSERT_TRUE(initCalls[0] && initCalls[1]);
  const std::int32_t before[2] = {initCalls[0](), initCalls[1]()};
  EXPECT_EQ(before[0], 1);
  EXPECT_EQ(before[1], 1);
  {
    CBInitializer start;
    base::UiQueue::Get().Drain();
    const QV::Hookwell::LoadCounts counts = QV::Hookwell::LastLoadCounts();
    EXPECT_EQ(counts.restored, 2);
    EXPECT_EQ(counts.scanned, 0);
    std::vector<QV::FileTypeServer::TypedModule> modules;
    // The upper-case extension is deliberate input: the lookup has to match it to importers of
    // ".mov".
    QV::ImporterFactory::Instance()->GetPriorityOrderedModulesByFilePath(u"/card/a.MOV", &modules);
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].second->GetPriority(), 200);
    EXPECT_EQ(modules[1].second->GetPriority(), 100);
    EXPECT_EQ(modules[0].first, 0x4D6F6F56);
    std::vector<KWB::InterfaceRef<QV::IMediaModule>> all;
    QV::ImporterFactory::Instance()->GetAllModules(&all);
    EXPECT_EQ(all.size(), 2u);
  }
  ::testing::internal::GetCapturedStdout();
  // Neither plug-in was initialised again.
  EXPECT_EQ(initCalls[0](), before[0]);
  EXPECT_EQ(initCalls[1](), before[1]);
  // Both CBInitializer objects are gone here, so zero means that each importer host start was
  // matched by a stop.
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace
