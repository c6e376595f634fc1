#include <gtest/gtest.h>

#include "IngesthubInitialize.h"
#include "mezzanine/medialayer/MediaLayerHost.h"

namespace {

using kelvra::mezzanine::MediaLayerHost;

TEST(ImporterHostStart, TheBuiltInHostStartsAndStopsTheImporterHostCounted) {
  MediaLayerHost& host = MediaLayerHost::Get();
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

}  // namespace
