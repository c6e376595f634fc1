/*
 * Drives the block cache over a fake SDK source and checks which reads it sends, what it copies
 * and how it ends a wait. Blocks are 65536 frames long; positions are given in ticks, so the tests
 * multiply frame numbers by kTicksPerSample. The fake's log of reads shows what was requested, and
 * its sample pattern shows which frame landed where. Timed waits run on a manual clock, with the
 * reading call on a second thread.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BufferedAudioSource.h"
#include "FakeSDKSource.h"
#include "Soundmill/AudioBuffer.h"
#include "base/Clock.h"

namespace ingesthub {
namespace {

using testing::Array;
using testing::Bind;
using testing::FakeSDKSource;
using testing::kTicksPerSample;

// Hands back the cache even when attaching fails, since such a cache must still serve silence;
// tests that care about the result pass attached.
KWB::InterfaceRef<BufferedAudioSource> Buffer(FakeSDKSource& host, std::int32_t* attached = nullptr) {
  auto buffered = KWB::InterfaceRef<BufferedAudioSource>(new BufferedAudioSource);
  const std::int32_t result = buffered->AttachMediaSource(Bind(host));
  if (attached != nullptr) *attached = result;
  return buffered;
}

TEST(BufferedAudioSource, CutsTheSourceIntoBlocksOrServesSilenceForCountsItCannotTrust) {
  struct Case {
    bool hasCount;
    std::int64_t frames;
    std::uint32_t blocks;
    std::int32_t attach;
  };
  const std::int32_t failed = static_cast<std::int32_t>(0xA00F0001u);
  // The block count is frames / 65536 + 1, so 65535 gives 1 and 65536 gives 2. The largest
  // accepted count, 2^36 - 1, gives 2^20 blocks; one frame more is refused, as are a negative
  // count and a missing one.
  const Case cases[] = {
      {true, 0, 1, 0},
      {true, 65535, 1, 0},
      {true, 65536, 2, 0},
      {true, 131072, 3, 0},
      {true, (std::int64_t{1} << 36) - 1, 1u << 20, 0},
      {true, std::int64_t{1} << 36, 0, failed},
      {true, -1, 0, failed},
      {false, 96000, 0, failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    FakeSDKSource host(c.hasCount, c.frames);
    // Starts at a value that no case expects, so a result that was never written cannot pass.
    std::int32_t attached = 1;
    auto buffered = Buffer(host, &attached);
    EXPECT_EQ(attached, c.attach);
    EXPECT_EQ(buffered->BlockCount(), c.blocks);
    if (c.blocks == 0) {
      KZ::AudioBuffer out(16, false);
      out.Init(2, 8);
      // Filled with 9 so that the zero found below proves that GetAudio wrote silence and did not
      // merely return the error.
      for (std::uint32_t ch = 0; ch < 2; ++ch) std::fill_n(out.GetChannel(ch), 8, 9.0f);
      EXPECT_EQ(buffered->GetAudio(0, out, true), failed);
      EXPECT_EQ(out.GetChannel(1)[7], 0.0f);
      EXPECT_TRUE(host.reads.empty());
    }
  }
}

TEST(BufferedAudioSource, PrefetchReadsEachMissingBlockOnce) {
  FakeSDKSource host(true, 300000);
  auto buffered = Buffer(host);
  // A range that starts before frame 0 is ignored as a whole, although 999 of its frames lie
  // inside the source.
  buffered->Prefetch(-kTicksPerSample, 1000);
  EXPECT_TRUE(host.reads.empty());
  buffered->Prefetch(70000 * kTicksPerSample, 1);
  // The first read is still unanswered here, so a block in flight must count as requested just
  // like a cached one.
  buffered->Prefetch(70000 * kTicksPerSample, 1);
  EXPECT_EQ(host.reads, std::vector<std::int64_t>{65536});
  host.AnswerAll();
  buffered->Prefetch(70000 * kTicksPerSample, 1);
  EXPECT_EQ(host.reads.size(), 1u) << "a cached block is not read again";
  buffered->Prefetch(0, 300000 + 5);
  // 300000 frames make five blocks. Block 1, at 65536, was read earlier and is skipped; the five
  // frames past the end still fall in the last block and add no read.
  EXPECT_EQ(host.reads, (std::vector<std::int64_t>{65536, 0, 131072, 196608, 262144}));
}

TEST(BufferedAudioSource, CopiesAcrossBlocksAndSilencesPastTheEnd) {
  FakeSDKSource host(true, 65536);
  host.answerAtOnce = true;
  auto buffered = Buffer(host);
  KZ::AudioBuffer out(16, false);
  out.Init(2, 1000);

  // Not waiting on an empty cache: nothing is touched.
  for (std::uint32_t c = 0; c < 2; ++c) std::fill_n(out.GetChannel(c), 1000, -7.0f);
  // Reads sent now would stay unanswered in the fake, and the waiting call below could not finish.
  // Its success with just two logged reads shows that GetAudio without waiting sends none.
  host.answerAtOnce = false;
  EXPECT_EQ(buffered->GetAudio(65000 * kTicksPerSample, out, false), 0);
  EXPECT_EQ(out.GetChannel(0)[0], -7.0f);
  EXPECT_EQ(out.GetChannel(1)[999], -7.0f);

  host.answerAtOnce = true;
  EXPECT_EQ(buffered->GetAudio(65000 * kTicksPerSample, out, true), 0);
  EXPECT_EQ(host.reads, (std::vector<std::int64_t>{0, 65536}));
  // Index 535 is frame 65535, the last of block 0, and index 536 is frame 65536, the first of
  // block 1, so both sides of the seam are checked.
  for (std::uint32_t i : {0u, 535u, 536u, 999u}) {
    const std::int64_t frame = 65000 + i;
    EXPECT_EQ(out.GetChannel(0)[i], static_cast<float>(frame % 1000)) << i;
    EXPECT_EQ(out.GetChannel(1)[i], static_cast<float>(frame % 1000 + 1000)) << i;
  }

  // Frames past the last block (frames 131072 on) are silence.
  EXPECT_EQ(buffered->GetAudio((131072 - 10) * kTicksPerSample, out, true), 0);
  // Index 9 is frame 131071, which reads 71. The source has only 65536 frames, but whole blocks
  // are requested and the fake fills them, so silence starts at the end of the last block, not at
  // the frame count.
  EXPECT_EQ(out.GetChannel(0)[9], static_cast<float>((131072 - 1) % 1000));
  EXPECT_EQ(out.GetChannel(0)[10], 0.0f);
  EXPECT_EQ(out.GetChannel(1)[999], 0.0f);
  // A position beyond the last block: all silence.
  for (std::uint32_t c = 0; c < 2; ++c) std::fill_n(out.GetChannel(c), 1000, -7.0f);
  EXPECT_EQ(buffered->GetAudio(500000 * kTicksPerSample, out, true), 0);
  EXPECT_EQ(out.GetChannel(0)[0], 0.0f);
  EXPECT_EQ(out.GetChannel(1)[999], 0.0f);
}

TEST(BufferedAudioSource, WaitingForAPlugInThatNeverAnswersGivesUpAfterTenSeconds) {
  base::ManualClock clock;
  base::ScopedClock scoped(clock);
  FakeSDKSource host(true, 96000);
  auto buffered = Buffer(host);
  KZ::AudioBuffer out(16, false);
  out.Init(2, 100);
  std::int32_t result = 0;
  std::thread reader([&] { result = buffered->GetAudio(0, out, true); });
  // The reader must be asleep before the clock moves, or its ten seconds would be counted from the
  // later time.
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  // The clock counts microseconds: 9,999,000 leaves the wait one millisecond short, and the next
  // 1000 complete it.
  clock.Advance(9'999'000);
  EXPECT_EQ(clock.PendingTimers(), 1u);
  clock.Advance(1000);
  reader.join();
  EXPECT_EQ(result, kResult_MediaSourceTimedOut);

  // A failed read stores nothing either.
  host.AnswerAll(-1);
  std::thread again([&] { result = buffered->GetAudio(0, out, true); });
  // Once the timer exists the read has been sent, so this thread can take the fake's pending list,
  // which has no lock.
  ASSERT_TRUE(clock.WaitForPendingTimers(1));
  host.AnswerAll(static_cast<std::int32_t>(0xA00F0001u));
  again.join();
  // The clock did not move this time: the failed answer itself ends the wait, with the same code
  // as a time-out.
  EXPECT_EQ(result, kResult_MediaSourceTimedOut);
}

TEST(BufferedAudioSource, ConvertsIntegerSamplesAsPythonRoundsThemToFloats) {
  // Representation 2 makes the cache take the 32 bits of each sample as a signed integer and scale
  // it by 1 / 2^31.
  FakeSDKSource host(true, 1000, 2);
  auto buffered = Buffer(host);
  buffered->Prefetch(0, 4);
  ASSERT_EQ(host.pending.size(), 1u);
  const std::array<std::int32_t, 6> integers{0, 1, -1, 2147483647, -2147483647 - 1, 123456789};
  auto* array = new Array;
  for (int c = 0; c < 2; ++c) {
    std::vector<float> samples(integers.size());
    // Copies the bits, not the values: the array type holds floats, and a conversion here would
    // defeat the test.
    std::memcpy(samples.data(), integers.data(), sizeof integers);
    array->channels.push_back(std::move(samples));
  }
  // Answered by hand because AnswerAll would send the fake's own float pattern. Six samples
  // suffice, though the read covers more.
  auto read = std::move(host.pending.front());
  read.handler(read.operation, KWB::ObjectPtr<Array>(array), read.id, 0);

  // Python divides in double and rounds once when packing to float, which gives an independent
  // reference: 2147483647 / 2^31 becomes exactly 1.0 and the lowest integer -1.0.
  FILE* pipe = popen(
      "python3 -c 'import struct, sys; v = [0, 1, -1, 2147483647, -2147483648, 123456789]; "
      "sys.stdout.write(struct.pack(\"<6f\", *[x / 2147483648 for x in v]).hex())'",
      "r");
  ASSERT_NE(pipe, nullptr);
  char hex[64] = {};
  ASSERT_NE(std::fgets(hex, sizeof hex, pipe), nullptr);
  pclose(pipe);
  std::array<float, 6> expected{};
  // Two hex digits make one byte. The packing is little-endian, so the bytes can be laid straight
  // over the floats of a little-endian machine.
  for (std::size_t i = 0; i < sizeof expected; ++i) {
    reinterpret_cast<std::uint8_t*>(expected.data())[i] =
        static_cast<std::uint8_t>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
  }
  KZ::AudioBuffer out(16, false);
  out.Init(2, 6);
  EXPECT_EQ(buffered->GetAudio(0, out, false), 0);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(out.GetChannel(0)[i], expected[i]) << integers[i];
    EXPECT_EQ(out.GetChannel(1)[i], expected[i]) << integers[i];
  }
}

TEST(BufferedAudioSource, AReadInFlightKeepsTheCacheAliveUntilItCompletes) {
  FakeSDKSource host(true, 200000);
  {
    auto buffered = Buffer(host);
    buffered->Prefetch(0, 140000);
    KWB::InterfaceRef<KZ::IBufferedAudioSource> asked;
    void* answer = nullptr;
    ASSERT_EQ(buffered->QueryInterface(kIID_AudioMediaSource, &answer), 0);
    // QueryInterface has already counted this reference, so it is adopted. For the audio source id
    // the cache stores an IBufferedAudioSource pointer, and the cast must name that same type.
    asked =
        KWB::InterfaceRef<KZ::IBufferedAudioSource>::Adopt(static_cast<KZ::IBufferedAudioSource*>(answer));
    EXPECT_EQ(asked.Get(), buffered.Get());
  }
  // Frames 0 to 139999 touch the blocks at 0, 65536 and 131072, hence three reads.
  ASSERT_EQ(host.pending.size(), 3u);
  // The last client reference went before the plug-in answered: the
  // completions must still find their object.
  host.AnswerAll();
  EXPECT_TRUE(host.pending.empty());
}

TEST(BufferedAudioSource, CompletionsOnThePlugInsThreadRaceTheLastReleaseSafely) {
  for (int round = 0; round < 20; ++round) {
    FakeSDKSource host(true, 400000);
    auto buffered = Buffer(host);
    buffered->Prefetch(0, 400000);
    ASSERT_EQ(host.pending.size(), 7u);
    std::thread plugIn([&] { host.AnswerAll(); });
    KZ::AudioBuffer out(16, false);
    out.Init(2, 512);
    // The results are ignored because they depend on how many blocks have arrived. Not waiting
    // also keeps this thread from sending reads into the list the other thread is answering.
    for (int i = 0; i < 50; ++i) buffered->GetAudio(i * 7919 * kTicksPerSample, out, false);
    // Dropped while answers may still be running, so the last release can fall on either thread;
    // the rounds vary the timing.
    buffered.Reset();
    plugIn.join();
  }
}

TEST(BufferedAudioSource, MadeByTheAudioSourceOverItself) {
  FakeSDKSource host(true, 65536);
  host.answerAtOnce = true;
  auto buffered = Bind(host)->CreateBufferedSource();
  ASSERT_TRUE(buffered);
  KZ::AudioBuffer out(16, false);
  out.Init(2, 3);
  EXPECT_EQ(buffered->GetAudio(998 * kTicksPerSample, out, true), 0);
  EXPECT_EQ(out.GetChannel(0)[0], 998.0f);
  // Frame 1000 reads 0 because the pattern wraps there, not because it is silence; frame 999 of
  // channel 1 reads 999 + 1000.
  EXPECT_EQ(out.GetChannel(0)[2], 0.0f);
  EXPECT_EQ(out.GetChannel(1)[1], 1999.0f);
}

}  // namespace
}  // namespace ingesthub
