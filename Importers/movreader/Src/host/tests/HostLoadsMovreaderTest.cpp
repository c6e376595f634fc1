// The importer host of the program's media layer finds movreader.cvm in the
// plug-ins folder, starts it and offers it for QuickTime movies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Hookwell/Hookwell.h"
#include "Importer/ImporterFactory.h"
#include "IngesthubInitialize.h"
#include "base/UiQueue.h"
#include "mezzanine/medialayer/CBInitializer.h"
#include "testing/TempFiles.h"

namespace {

TEST(HostLoadsMovreaderTest, TheHostStartsThePluginAndOffersItForMovies) {
  namespace fs = std::filesystem;
  const std::string plugins = kelvra::testkit::TempPath("plugins");
  const std::string prefs = kelvra::testkit::TempPath("prefs");
  fs::create_directories(plugins);
  fs::create_directories(prefs);
  // The plug-in of an earlier run in this process stays mapped: its file is
  // replaced by a new one, never overwritten in place.
  fs::remove(fs::path(plugins) / "movreader.cvm");
  fs::copy_file(KELVRA_MOVREADER_PLUGIN, fs::path(plugins) / "movreader.cvm");
  setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
  setenv("KELVRA_PREFS_DIR", prefs.c_str(), 1);
  setenv("KELVRA_DOCS_DIR", kelvra::testkit::TempPath("docs").c_str(), 1);

  ::testing::internal::CaptureStdout();
  {
    kelvra::mezzanine::CBInitializer start;
    base::UiQueue::Get().Drain();
    const QV::Hookwell::LoadCounts counts = QV::Hookwell::LastLoadCounts();
    EXPECT_EQ(counts.scanned, 1);
    EXPECT_EQ(counts.taken, 1);
    std::vector<QV::FileTypeServer::TypedModule> modules;
    QV::ImporterFactory::Instance()->GetPriorityOrderedModulesByFilePath(u"/card/take.MOV", &modules);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].first, 0x4D6F6F56);  // 'MooV'
    EXPECT_EQ(modules[0].second->GetPriority(), 0);
    for (const char16_t* other : {u"/card/a.mp4", u"/card/b.m4v"}) {
      modules.clear();
      QV::ImporterFactory::Instance()->GetPriorityOrderedModulesByFilePath(other, &modules);
      EXPECT_EQ(modules.size(), 1u);
    }
    // The QuickTime server reads DV streams as well.
    modules.clear();
    QV::ImporterFactory::Instance()->GetPriorityOrderedModulesByFilePath(u"/card/c.dv", &modules);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0].first, 0x44562020);  // 'DV  '
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(ingesthub::StartCount(), 0);
}

}  // namespace
