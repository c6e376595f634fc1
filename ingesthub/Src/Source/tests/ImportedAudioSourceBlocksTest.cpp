/*
 * Checks that an imported source converts its input to 48 kHz correctly and stores it in blocks.
 * The first test compares random reads from four threads with one sequential read, then has an
 * outside script judge that read against an ideal sine. The second follows single blocks through
 * loading, cached reads, prefetch and purge, using a stream that counts its reads. Both build the
 * source over a RawAudioStream holding samples in memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "RawAudioStream.h"
#include "Source/ImportedAudioSource.h"
#include "Tapewell/MediaManager.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using QV::ImportedAudioSource;
using QV::testing::RawAudioStream;

constexpr std::uint32_t kBlock = ImportedAudioSource::kBlockFrames;
const yulmediatypes::FrameRate k48k{48000, 1};

// A 997 Hz sine at half scale of sox's making, at `rate`, for `seconds`.
std::vector<float> SoxSine(int rate, double seconds) {
  // The rate is part of the name, so the files for different rates don't overwrite each other.
  const std::string raw = kelvra::testkit::TempPath("sine" + std::to_string(rate) + ".f32");
  EXPECT_TRUE(kelvra::testkit::RunCommand(
      "sox -n -r " + std::to_string(rate) + " -c 1 -b 32 -e floating-point -t raw " +
      kelvra::testkit::Quote(raw) + " synth " + std::to_string(seconds) + " sine 997 vol 0.5"));
  const std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(raw);
  // The file is bare 32-bit floats without a header, so four bytes make one sample.
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

// A failed creation is recorded but doesn't stop the test, so the result can be empty and callers
// check it before use where that matters.
KWB::InterfaceRef<KZ::IAudioSource> Imported(const KWB::InterfaceRef<RawAudioStream>& stream) {
  KWB::InterfaceRef<KZ::IAudioSource> source;
  EXPECT_EQ(ImportedAudioSource::Create(KWB::InterfaceRef<KZ::IAudioSource>(stream.Get()), YW::BinaryData(),
                                        k48k, &source),
            0);
  return source;
}

TEST(ImportedAudioSource, PiecesFromFourThreadsAreTheSequentialReadAndTheSineAcrossEveryBlock) {
  if (!kelvra::testkit::HaveTool("sox") || !kelvra::testkit::RunCommand("/usr/bin/python3 -c 'import numpy'"))
    GTEST_SKIP() << "sox or python3-numpy missing";
  // One rate below 48 kHz and one above, so both upsampling and downsampling run.
  for (int rate : {44100, 96000}) {
    SCOPED_TRACE(rate);
    const double seconds = 5.0;
    auto stream = RawAudioStream::Make({SoxSine(rate, seconds)}, yulmediatypes::FrameRate(rate, 1));
    // 5 s at 48000 gives 240000 frames, counted at the output rate whatever the input rate is.
    const auto frames = static_cast<std::uint32_t>(seconds * 48000);
    auto whole = Imported(stream);
    ASSERT_TRUE(whole);
    KZ::AudioBuffer sequential(16, true);
    ASSERT_TRUE(sequential.Init(1, frames));
    ASSERT_GE(whole->GetAudio({}, sequential, 0, false), 0);

    // Another source, its blocks loaded by four threads reading at once.
    auto pieces = Imported(stream);
    // Threads only count differences; the assertion comes after the join.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        // Fixed seeds, different for each thread, repeat the same requests on every run, though
        // not the same interleaving.
        std::mt19937 random(static_cast<std::uint32_t>(rate + t));
        for (int i = 0; i < 40; ++i) {
          const std::uint32_t length = 1 + random() % 20000;
          // Keeps the piece inside the sound: a length of 20000 allows starts from 0 to 219999, so
          // the read ends before frame 240000 and the subtraction can't wrap.
          const std::uint32_t first = random() % (frames - length);
          KZ::AudioBuffer piece(16, true);
          if (!piece.Init(1, length)) return;
          pieces->GetAudio({}, piece, first * k48k.GetTicksPerFrame(), false);
          // Compares bits, without tolerance: a block must come out identical whichever thread
          // loads it and in whatever order.
          if (std::memcmp(piece.GetChannel(0), sequential.GetChannel(0) + first, length * 4) != 0)
            ++mismatches;
        }
      });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);

    // numpy's sine at 48 kHz, in the conformed files' block layout.
    const std::string out = kelvra::testkit::TempPath("imported" + std::to_string(rate) + ".cfa");
    {
      // Rounds up to whole blocks with silence behind the sound. With blocks of 65536 frames,
      // 240000 / 65536 + 1 gives 4 blocks, or 262144 frames.
      std::vector<float> padded((frames / kBlock + 1) * kBlock, 0.0f);
      std::memcpy(padded.data(), sequential.GetChannel(0), frames * 4);
      // The inner scope closes the stream, so the data is written out before the script opens the
      // file.
      std::ofstream file(out, std::ios::binary);
      file.write(reinterpret_cast<const char*>(padded.data()),
                 static_cast<std::streamsize>(padded.size() * 4));
    }
    const std::string verdict = kelvra::testkit::RunTool(
        "/usr/bin/python3 " + kelvra::testkit::Quote(KELVRA_SOURCE_TESTS_DIR "/judge_conform.py") + " " +
        kelvra::testkit::Quote(out) + " 1 " + std::to_string(frames) + " 48000 997 0.5");
    double snr = 0;
    // Starts at a value the check below rejects, so a lag that was never parsed can't pass as 0.
    int lag = 99;
    ASSERT_EQ(std::sscanf(verdict.c_str(), "snr %lf\nlag %d", &snr, &lag), 2) << verdict;
    std::printf("%d Hz to 48 kHz: %s", rate, verdict.c_str());
    EXPECT_GE(snr, 100.0) << verdict;
    EXPECT_EQ(lag, 0) << verdict;
  }
}

TEST(ImportedAudioSource, ReadsWholeBlocksOnceAndServesCachedOnlyWhatIsStored) {
  // Two full blocks and a third with 100 frames, which gives the block count of 3 below.
  std::vector<float> ramp(2 * kBlock + 100);
  // Every frame has its own value, so a read at the wrong offset shows. Dividing by a power of two
  // keeps the floats exact, and the equal rates let samples be compared with ==.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1048576.0f;
  auto stream = RawAudioStream::Make({ramp}, k48k);
  auto source = Imported(stream);
  auto* imported = static_cast<ImportedAudioSource*>(source.Get());
  EXPECT_EQ(imported->GetBlockCount(), 3u);
  KZ::AudioBuffer buffer(16, true);
  ASSERT_TRUE(buffer.Init(1, 300));
  // Before 0: from frame 0. Past the end: silence.
  EXPECT_EQ(source->GetAudio({}, buffer, -k48k.GetTicksPerFrame() * 50, false), 0x20070000);
  // The start is moved to 0 rather than padded: with 50 frames of silence in front, sample 7 would
  // be 0.
  EXPECT_EQ(buffer.GetChannel(0)[7], ramp[7]);
  EXPECT_EQ(source->GetAudio({}, buffer, (2 * kBlock) * k48k.GetTicksPerFrame(), false), 0x20070000);
  EXPECT_EQ(buffer.GetChannel(0)[99], ramp[2 * kBlock + 99]);
  EXPECT_EQ(buffer.GetChannel(0)[100], 0.0f);
  // By now blocks 0 and 2 have been loaded, while block 1 is untouched for the cached reads below.
  const int reads = stream->reads.load();
  EXPECT_EQ(source->GetAudio({}, buffer, 10 * k48k.GetTicksPerFrame(), false), 0x20070000);
  EXPECT_EQ(stream->reads.load(), reads) << "block 0 is stored";

  EXPECT_EQ(imported->GetCachedAudioConcurrent(kBlock * k48k.GetTicksPerFrame(), buffer),
            ImportedAudioSource::kResult_NotLoaded);
  // The previous read left ramp[10] here, which isn't zero, so this shows that a miss clears the
  // buffer.
  EXPECT_EQ(buffer.GetChannel(0)[0], 0.0f);
  // Asking for 10 frames loads the whole block: the next read takes 300 frames from it and
  // succeeds.
  imported->PrefetchAudio(kBlock * k48k.GetTicksPerFrame(), 10);
  EXPECT_EQ(imported->GetCachedAudio(kBlock * k48k.GetTicksPerFrame(), buffer), 0);
  EXPECT_EQ(buffer.GetChannel(0)[5], ramp[kBlock + 5]);
  // The purge drops the stored block, and a cached read reports the miss instead of loading it
  // again.
  YW::GetMediaManager()->PurgeUnused(nullptr);
  EXPECT_EQ(imported->GetCachedAudio(kBlock * k48k.GetTicksPerFrame(), buffer),
            ImportedAudioSource::kResult_NotLoaded);
}

}  // namespace
