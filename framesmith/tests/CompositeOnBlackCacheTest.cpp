#include <gtest/gtest.h>

#include <memory>

#include "Pictline/SharedVideoFrameCache.h"
#include "base/Clock.h"
#include "framesmith/Inc/RenderFrameQueue.h"
#include "framesmith/Inc/SegmentRendering.h"
#include "framesmith/tests/RenderQueueFixture.h"
#include "framesmith/tests/TestFrames.h"

namespace {

using QV::RenderFrameQueue;
using QV::RenderFrameRequest;
using namespace yulmediatypes;

// Segments with no picture render black; composited on black they are
// opaque. A request that composites must never be answered from the cache
// with the cleared black frame that a plain request of the same size left
// there, nor leave its opaque frame for plain requests to find.
TEST(CompositeOnBlackCacheTest, CachedAnswerEqualsTheRenderedOne) {
  base::ManualClock clock;
  base::ScopedClock scopedClock{clock};
  framesmith_test::HandExecutors exec;
  const auto queue = RenderFrameQueue::Create(exec.Get());

  RenderFrameRequest::Setup setup;
  // A size no other test renders black at.
  setup.sourceRect = {0, 0, 37, 21};
  setup.outputRect = {0, 0, 37, 21};
  setup.requestedFormats = {kPixelFormat_BGRA_4444_8u};
  setup.renderFlags = 10;
  setup.priority = 1000;
  RenderFrameRequest plain(setup);
  setup.compositeOnBlack = true;
  RenderFrameRequest composite(setup);

  // What the composite request renders with nothing cached for it.
  const YW::VideoFrameRef uncached = QV::RenderSegment(composite, kPixelFormat_BGRA_4444_8u);
  ASSERT_TRUE(uncached);
  EXPECT_EQ(framesmith_test::Row(uncached, 0)[3], 255);

  // A plain request first, then the composite one through the cache.
  ASSERT_GE(queue->ProcessRequest(plain), 0);
  const YW::VideoFrameRef black = plain.GetResultFrame();
  ASSERT_TRUE(black);
  ASSERT_GE(queue->ProcessRequest(composite), 0);
  const YW::VideoFrameRef answered = composite.GetResultFrame();
  ASSERT_TRUE(answered);
  EXPECT_EQ(framesmith_test::Packed(answered), framesmith_test::Packed(uncached));

  // And the plain one still gets the plain black frame afterwards.
  RenderFrameRequest again(RenderFrameRequest::Setup(plain.setup()));
  ASSERT_GE(queue->ProcessRequest(again), 0);
  EXPECT_EQ(framesmith_test::Packed(again.GetResultFrame()), framesmith_test::Packed(black));
  queue->Shutdown();
}

}  // namespace
