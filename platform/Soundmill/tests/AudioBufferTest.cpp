/*
 * Checks the float sample buffers by writing known values and reading them back through the
 * buffer, a shell over the caller's own arrays, and a view that starts at an offset. Shell and
 * view share the memory they are assigned, so a write through a view is looked for in the buffer
 * behind it. The last test turns 32-bit integer samples into floats within the same storage.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "KWBFoundation/InterfaceRef.h"
#include "Soundmill/AudioBuffer.h"
#include "Soundmill/AudioBufferShell.h"
#include "Soundmill/AudioSubBuffer.h"
#include "Soundmill/SampleConversion.h"

namespace {

TEST(AudioBuffer, PlanesAreAlignedSilentAndCounted) {
  for (std::int32_t alignment : {0, 16, 100, 4096}) {
    SCOPED_TRACE(alignment);
    KWB::InterfaceRef<KZ::AudioBuffer> b(new KZ::AudioBuffer(alignment, true));
    // 1001 floats are 4004 bytes, no multiple of 16, so planes laid end to end without padding
    // would fail the alignment check.
    ASSERT_TRUE(b->Init(3, 1001));
    EXPECT_EQ(b->GetNumChannels(), 3u);
    EXPECT_EQ(b->GetNumFrames(), 1001u);
    // Requests below 16 are raised to 16, and 100 goes up to the next power of two, 128.
    const std::uintptr_t want = alignment == 100 ? 128 : alignment < 16 ? 16 : alignment;
    for (std::uint32_t c = 0; c < 3; ++c) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->GetChannel(c)) % want, 0u);
      for (std::uint32_t i = 0; i < 1001; ++i) ASSERT_EQ(b->GetChannel(c)[i], 0.0f);
      // Planes do not overlap: writing one leaves the next silent.
      std::fill(b->GetChannel(c), b->GetChannel(c) + 1001, 1.0f + c);
    }
    // The last frame of one plane and the first of the next are where an overlap would show.
    EXPECT_EQ(b->GetChannel(0)[1000], 1.0f);
    EXPECT_EQ(b->GetChannel(1)[0], 2.0f);
    b->Zero();
    EXPECT_EQ(b->GetChannel(2)[500], 0.0f);
    EXPECT_EQ(b->CompleteFill(), 0);
  }
  KZ::AudioBuffer empty(16, false);
  EXPECT_TRUE(empty.Init(0, 65536));
  EXPECT_EQ(empty.GetNumChannels(), 0u);
}

TEST(AudioBuffer, ShellAndSubBufferViewsCopy) {
  // A reader's own channel arrays, copied through a shell as the importer
  // stream shims do.
  std::vector<float> left(100), right(100);
  for (int i = 0; i < 100; ++i) {
    left[i] = static_cast<float>(i);
    right[i] = static_cast<float>(-i);
  }
  float* arrays[] = {left.data(), right.data()};
  KZ::AudioBufferShell shell;
  shell.Init(2);
  shell.Assign(arrays, 100);
  KZ::AudioBuffer dest(16, true);
  ASSERT_TRUE(dest.Init(3, 64));
  EXPECT_EQ(dest.CopyFrom(shell, 80), 64u) << "no more than the destination holds";
  EXPECT_EQ(dest.GetChannel(0)[63], 63.0f);
  EXPECT_EQ(dest.GetChannel(1)[10], -10.0f);
  EXPECT_EQ(dest.GetChannel(2)[10], 0.0f) << "a channel the source lacks is silent";

  // A view from frame 60 on, moved on as the conform run moves through its
  // input block; it never runs past the end.
  KZ::AudioSubBuffer view;
  view.Init(2);
  EXPECT_EQ(view.GetNumFrames(), 0u);
  view.Assign(dest, 60);
  EXPECT_EQ(view.GetNumFrames(), 4u);
  EXPECT_EQ(view.GetChannel(0)[0], 60.0f);
  view.ShiftOffset(3);
  EXPECT_EQ(view.GetOffset(), 63u);
  EXPECT_EQ(view.GetChannel(1)[0], -63.0f);
  // The offset is now past the 64 frames. The count must stop at 0, since an unsigned 64 - 73
  // would wrap to a huge number.
  view.ShiftOffset(10);
  EXPECT_EQ(view.GetNumFrames(), 0u);
  view.Assign(dest, 65536);
  EXPECT_EQ(view.GetNumFrames(), 0u) << "a view from beyond the end starts empty";
  // Writing through a view lands in the buffer.
  view.Assign(dest, 2);
  KZ::AudioBufferShell src;
  src.Init(2);
  src.Assign(arrays, 100);
  // One frame is copied, from the source's frame 0 to the buffer's frame 2. Frame 3 still holds
  // its earlier 3.0, which shows that the copy stopped there.
  view.CopyFrom(src, 1);
  EXPECT_EQ(dest.GetChannel(0)[2], 0.0f);
  EXPECT_EQ(dest.GetChannel(1)[2], -0.0f);
  EXPECT_EQ(dest.GetChannel(0)[3], 3.0f);
}

TEST(AudioBuffer, Int32SamplesBecomeFloatsInPlace) {
  const std::int32_t in[] = {0,
                             1 << 30,
                             -(1 << 30),
                             std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(),
                             1 << 8};
  // The scale is 1 / 2^31: 2^30 becomes 0.5 and 2^8 becomes 2^-23. The largest int32 has no exact
  // float and rounds up to 1.0.
  const float want[] = {0.0f, 0.5f, -0.5f, -1.0f, 1.0f, 1.0f / (1 << 23)};
  std::vector<float> samples(std::size(in));
  // The integers' bits are copied into the float storage as they are, since the conversion reads
  // them from there.
  std::memcpy(samples.data(), in, sizeof in);
  KZ::ConvertInt32ToFloat32InPlace(samples.data(), samples.size() - 1);
  for (std::size_t i = 0; i + 1 < std::size(in); ++i) EXPECT_EQ(samples[i], want[i]) << i;
  std::int32_t last;
  std::memcpy(&last, &samples.back(), 4);
  EXPECT_EQ(last, 1 << 8) << "a sample past the count is left alone";
}

}  // namespace
