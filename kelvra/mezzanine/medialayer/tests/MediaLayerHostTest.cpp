// The built-in media-layer host starts the real suite registry and plug-in
// support library: a plug-in in the plug-ins folder is found, its loading
// line printed, and the host's suites are there for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Hookwell/Hookwell.h"
#include "KWBFoundation/DirectoryRegistry.h"
#include "Sprigwell/SprigwellSupport.h"
#include "base/UiQueue.h"
#include "mezzanine/medialayer/CBInitializer.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace kelvra::mezzanine {
namespace {

TEST(MediaLayerHostBuiltIn, StartFindsThePluginsAndOffersTheHostSuites) {
  const std::string plugins = testkit::TempPath("Plug-ins");
  std::filesystem::create_directories(plugins + "/Common");
  std::filesystem::copy_file(std::string(KELVRA_HARNESS_DIR) + "/LoggingImporterA.cvm",
                             plugins + "/Common/LoggingImporterA.cvm");
  setenv("KELVRA_PLUGINS_DIR", plugins.c_str(), 1);
  setenv("KELVRA_PREFS_DIR", testkit::TempPath("prefs").c_str(), 1);
  setenv("KELVRA_DOCS_DIR", testkit::TempPath("docs").c_str(), 1);

  ::testing::internal::CaptureStdout();
  {
    CBInitializer start;
    base::UiQueue::Get().Drain();
    EXPECT_EQ(yulcore::ToUTF8(KWB::DirectoryRegistry::FindDirectory("plugins.nonlocalized")),
              plugins + "/Common/");
    ASSERT_EQ(QV::Hookwell::Plugins().size(), 1u);
    EXPECT_EQ(QV::Hookwell::Plugins()[0]->GetTitle(), u"Logging Importer A");
    const void* suite = nullptr;
    EXPECT_EQ(QV::SprigwellSupport::GetBasicSuite()->AcquireSuite("Corvane Time Suite", 1, &suite), 0);
    EXPECT_NE(suite, nullptr);
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "QV::LoadPlugins - Loading Logging Importer A\n");
  // Stopped: no suites, no plug-ins.
  const void* suite = nullptr;
  EXPECT_NE(QV::SprigwellSupport::GetBasicSuite()->AcquireSuite("Corvane Time Suite", 1, &suite), 0);
  EXPECT_TRUE(QV::Hookwell::Plugins().empty());
}

}  // namespace
}  // namespace kelvra::mezzanine
