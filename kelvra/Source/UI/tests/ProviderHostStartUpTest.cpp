// The program's start-up registers the media browser's providers, so the
// browser's first question, the list of volumes, has an answer.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "browsefeed/ProviderHost.h"
#include "yului/testing/UiPump.h"

namespace kelvra::ui {
namespace {

using namespace testsupport;

struct ProviderHostStartUp : ::testing::Test {
  yului::harness::UiPump pump;
  AppHome home;
};

TEST_F(ProviderHostStartUp, TheVolumeListHasAProviderAfterStartUp) {
  EXPECT_FALSE(QBF::ProviderHost::HasProvider("volumes:"));
  App app(std::make_unique<RecordingServices>(home.package));
  ASSERT_TRUE(app.Initialize({}));
  EXPECT_TRUE(QBF::ProviderHost::HasProvider("volumes:"));
  const std::size_t registered = QBF::ProviderHost::GetAllProviders().size();
  app.Terminate();
  // The shut-down leaves the registry as it was until the process ends.
  EXPECT_EQ(QBF::ProviderHost::GetAllProviders().size(), registered);
  EXPECT_TRUE(QBF::ProviderHost::HasProvider("volumes:"));
}

}  // namespace
}  // namespace kelvra::ui
