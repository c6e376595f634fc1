/*
 * Tests the peak file, which keeps a packed maximum and minimum for each run of 256 frames of each
 * channel, behind a 68-byte header. Writing goes through Initialize, BeginWrite, AddSamples once
 * per block and Finish. The tests then look at the result as raw bytes, through IsValid and
 * GetPeaks, or with a separate Python reader. Small helpers build the blocks and a finished
 * three-block file that several tests start from. Offsets and sizes stand here as plain numbers,
 * so a change of the file layout has to be carried over by hand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Soundmill/AudioBuffer.h"
#include "Source/AudioPeakFile.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

using QV::AudioPeakFile;
using yulmediatypes::FrameRate;
using Guid = yulcore::utility::Guid;

// With runs of 256 frames, a block makes 256 runs per channel; counts such as 768 for three blocks
// come from this.
constexpr std::uint32_t kBlock = 65536;
const FrameRate k48k{48000, 1};
// The header holds this Guid as 36 characters of text, which the layout test compares literally,
// so the two must change together.
const Guid kGuid(*com::GUID::FromString("1A2B3C4D-5E6F-4789-ABCD-EF0123456789"));

std::u16string U16(const std::string& s) { return yulcore::ToUTF16(s); }

// One block of `channels` planes filled by `value(channel, frame)`.
template <class F>
KZ::AudioBuffer* MakeBlock(KZ::AudioBuffer& block, std::uint32_t channels, F value) {
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
  // compile only in functions returning void.
  EXPECT_TRUE(block.Init(channels, kBlock));
  for (std::uint32_t c = 0; c < channels; ++c)
    for (std::uint32_t i = 0; i < kBlock; ++i) block.GetChannel(c)[i] = value(c, i);
  // Points at the caller's own block, so that the call can stand inside an AddSamples argument;
  // the block has to outlive that use.
  return &block;
}

// The channels, rate, stream and Guid given here are what IsValid later holds against the header,
// so a test gets a mismatch by passing one different value.
KWB::InterfaceRef<AudioPeakFile> NewPeakFile(const std::string& path, std::uint32_t channels = 2,
                                             FrameRate rate = k48k, std::uint32_t stream = 0,
                                             const Guid& guid = kGuid) {
  KWB::InterfaceRef<AudioPeakFile> peaks = AudioPeakFile::Create();
  peaks->Initialize(U16(path), channels, rate, stream, guid);
  return peaks;
}

// A finished stereo file of three blocks: a ramp on channel 0, channel 1
// holding -0.25 and -0.75 in its first run.
std::string WriteThreeBlocks(const std::string& name) {
  const std::string path = kelvra::testkit::TempPath(name);
  auto peaks = NewPeakFile(path);
  EXPECT_EQ(peaks->BeginWrite(3 * kBlock), 0);
  for (int b = 0; b < 3; ++b) {
    KZ::AudioBuffer block(16, true);
    peaks->AddSamples(*MakeBlock(block, 2, [&](std::uint32_t c, std::uint32_t i) {
      if (c == 0) return static_cast<float>(i % 1000) / 1000.0f - 0.5f;
      // Run 0 has one frame at -0.25 and 255 at -0.75, so its maximum and minimum differ and
      // swapping them would show. The remaining runs of this channel are zero.
      return i == 0 ? -0.25f : i < 256 ? -0.75f : 0.0f;
    }));
  }
  peaks->Finish();
  return path;
}

TEST(AudioPeakFile, IndependentReaderAgreesWithEveryByteOfASoxMadeStereoFile) {
  if (!kelvra::testkit::HaveTool("sox")) GTEST_SKIP() << "sox missing";
  if (!kelvra::testkit::RunCommand("/usr/bin/python3 -c 'import numpy'"))
    GTEST_SKIP() << "python3-numpy missing";
  // Two tones too loud for full scale, so runs clip, and a stretch of
  // silence: 200,000 frames, four blocks with the last one padded.
  const std::string soxRaw = kelvra::testkit::TempPath("tones.f32");
  ASSERT_TRUE(kelvra::testkit::RunCommand(
      "sox -n -r 48000 -c 2 -b 32 -e floating-point -t raw " + kelvra::testkit::Quote(soxRaw) +
      " synth 3 sine 440 sine 997 gain -n 3 pad 0 1.1666666 trim 0 200000s"));
  std::vector<std::uint8_t> interleaved = kelvra::testkit::ReadBytes(soxRaw);
  const std::size_t frames = interleaved.size() / 8;
  ASSERT_EQ(frames, 200000u);
  // 200000 / 65536 gives 3, plus 1 makes 4 blocks or 262144 frames. The planes start as zeros, so
  // whatever lies past frame 200000 is padding.
  const std::uint32_t blocks = static_cast<std::uint32_t>(frames / kBlock + 1);
  std::vector<std::vector<float>> planes(2, std::vector<float>(blocks * kBlock, 0.0f));
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < 2; ++c) std::memcpy(&planes[c][i], interleaved.data() + 8 * i + 4 * c, 4);
  // Values whose scaled form lies exactly halfway between two integers, in
  // the padded block: the file must round them to even.
  for (std::uint32_t r = 0; r < 64; ++r) {
    // Each value stands alone among zeros in its run: positive on channel 1, where it becomes the
    // maximum, negative on channel 0, where it becomes the minimum. Rounding halves to even takes
    // 0.5 to 0, 1.5 to 2 and 2.5 to 2.
    planes[1][3 * kBlock + 256 * r] = static_cast<float>((r + 0.5) / 32767.0);
    planes[0][3 * kBlock + 256 * r] = -static_cast<float>((r + 0.5) / 32767.0);
  }
  const std::string samples = kelvra::testkit::TempPath("fed.f32");
  {
    std::ofstream out(samples, std::ios::binary);
    // Written plane after plane, unlike the interleaved sox output. The reader must get the padded
    // and altered samples that AddSamples gets, or its own peaks would not match.
    for (const auto& plane : planes) out.write(reinterpret_cast<const char*>(plane.data()), plane.size() * 4);
  }

  const std::string path = kelvra::testkit::TempPath("tones.pek");
  auto peaks = NewPeakFile(path, 2, k48k, 3);
  // BeginWrite gets the true frame count without the padding; the four full blocks added below
  // still give 1024 runs per channel.
  ASSERT_EQ(peaks->BeginWrite(frames), 0);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    KZ::AudioBuffer block(16, true);
    peaks->AddSamples(
        *MakeBlock(block, 2, [&](std::uint32_t c, std::uint32_t i) { return planes[c][b * kBlock + i]; }));
  }
  peaks->Finish();
  EXPECT_EQ(peaks->GetRunsInFile(), blocks * 256);

  // After the two paths come channel count, rate, stream and Guid, the same values the object was
  // initialized with. The substr skips the leading character and keeps the 36 of the Guid text.
  const std::string verdict = kelvra::testkit::RunTool(
      "/usr/bin/python3 " + kelvra::testkit::Quote(KELVRA_SOURCE_TESTS_DIR "/read_pek.py") + " " +
      kelvra::testkit::Quote(path) + " " + kelvra::testkit::Quote(samples) + " 2 48000 3 " +
      std::string(kGuid.Value().ToString().substr(1, 36)));
  EXPECT_EQ(verdict, "ok\n");
}

TEST(AudioPeakFile, ThreeStereoBlocksMakeTheFileTheirRunsNeed) {
  const std::string path = WriteThreeBlocks("three.pek");
  const std::vector<std::uint8_t> bytes = kelvra::testkit::ReadBytes(path);
  // 68 header bytes and 768 runs * 2 channels * 4 bytes = 6144 bytes of data.
  ASSERT_EQ(bytes.size(), 6212u);
  std::uint32_t dataSize = 0, complete = 0;
  std::memcpy(&complete, bytes.data() + 60, 4);
  std::memcpy(&dataSize, bytes.data() + 64, 4);
  EXPECT_EQ(complete, 1u);
  EXPECT_EQ(dataSize, 6144u);
  EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 60), "1A2B3C4D-5E6F-4789-ABCD-EF0123456789");
  // Run 0 of channel 1: maximum -0.25, minimum -0.75.
  const std::size_t run = 68 + 768 * 4;
  // Channels are stored one after the other, so channel 1 begins at 68 + 3072 = 3140. The maximum
  // comes first, -8192 or 0xE000, then the minimum, -24575 or 0xA001, each with its low byte
  // first.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + run, bytes.begin() + run + 4),
            (std::vector<std::uint8_t>{0x00, 0xE0, 0x01, 0xA0}));
  // While gathering, the file is already as large as its header claims at
  // most and marked incomplete.
  auto open = NewPeakFile(kelvra::testkit::TempPath("open.pek"));
  ASSERT_EQ(open->BeginWrite(3 * kBlock), 0);
  std::int64_t size = 0;
  ASSERT_EQ(KWB::File::SizeOnDisk(U16(kelvra::testkit::TempPath("open.pek")), &size), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(size), open->GetFileOffsetForSample(3 * kBlock));
  // Room for one run more per channel than the finished file has: 6220 bytes against 6212.
  EXPECT_EQ(size, 68 + 8 * (768 + 1));
  EXPECT_FALSE(open->IsValid(false));
}

// The scale is 32767 on both sides of zero, so -1.0 packs to -32767 and not to -32768. Values are
// clamped first, then rounded: -0.25 scales to -8191.75 and becomes -8192.
TEST(AudioPeakFile, PacksClampedValuesRoundingHalvesToEven) {
  struct Case {
    float value;
    std::int16_t packed;
  } cases[] = {
      {1.0f, 32767},
      {1.5f, 32767},
      {-1.0f, -32767},
      {-7.0f, -32767},
      {0.0f, 0},
      {-0.25f, -8192},
      {-0.75f, -24575},
      {static_cast<float>(0.5 / 32767.0), 0},
      {static_cast<float>(1.5 / 32767.0), 2},
      {static_cast<float>(-2.5 / 32767.0), -2},
  };
  for (const Case& c : cases) EXPECT_EQ(AudioPeakFile::PackValue(c.value), c.packed) << c.value;
  // The maximum goes into the low 16 bits and the minimum into the high 16.
  EXPECT_EQ(AudioPeakFile::PackRun(-0.25f, -0.75f), 0xA001E000u);
  EXPECT_EQ(AudioPeakFile::PackRun(0.0f, 0.0f), 0u);
}

// One change to a good file, or to what the object expects.
struct Mutation {
  const char* name;
  std::uint32_t offset;  // byte to change, or 0 for none
  std::uint8_t byte;
  bool appendByte;
  // From here on the defaults describe the file as WriteThreeBlocks makes it, and a result of not
  // valid. A case that leaves these out is about its changed byte alone.
  std::uint32_t channels = 2;
  FrameRate rate = FrameRate{48000, 1};
  std::uint32_t stream = 0;
  Guid guid = kGuid;
  bool valid = false;
};

TEST(AudioPeakFile, IsValidOnlyForACompleteFileOfTheSameSource) {
  const Guid other = Guid::CreateUnique();
  const Mutation cases[] = {
      {"untouched", 0, 0, false, 2, k48k, 0, kGuid, true},
      {"incomplete", 60, 0, false},
      {"one byte more", 0, 0, true},
      {"magic", 0, 0x12, false},
      {"version", 4, 4, false},
      {"guid text not hexadecimal", 30, 'G', false},
      {"lower-case guid text", 25, 'a', false, 2, k48k, 0, kGuid, true},
      {"other channel count", 0, 0, false, 1},
      {"other rate", 0, 0, false, 2, FrameRate{44100, 1}},
      {"other stream", 0, 0, false, 2, k48k, 1},
      {"other guid", 0, 0, false, 2, k48k, 0, other},
  };
  const std::string good = WriteThreeBlocks("good.pek");
  const std::vector<std::uint8_t> original = kelvra::testkit::ReadBytes(good);
  for (const Mutation& m : cases) {
    std::vector<std::uint8_t> bytes = original;
    // Offset 0 by itself does not mean "no change": the magic case writes 0x12 there. Just the
    // pair of offset 0 and byte 0 is skipped, while the incomplete case does write a 0, at byte
    // 60.
    if (m.offset != 0 || m.byte != 0) bytes[m.offset] = m.byte;
    if (m.appendByte) bytes.push_back(0);
    const std::string path = kelvra::testkit::TempPath(std::string("case.pek"));
    ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(bytes.begin(), bytes.end())));
    auto peaks = NewPeakFile(path, m.channels, m.rate, m.stream, m.guid);
    EXPECT_EQ(peaks->IsValid(false), m.valid) << m.name;
    if (m.valid) {
      EXPECT_EQ(peaks->GetRunsInFile(), 768u) << m.name;
    }
  }
  // A missing file is not valid; an incomplete one still has a header.
  EXPECT_FALSE(NewPeakFile(kelvra::testkit::TempPath("none.pek"))->IsValid(false));
  std::vector<std::uint8_t> incomplete = original;
  incomplete[60] = 0;
  const std::string path = kelvra::testkit::TempPath("incomplete.pek");
  ASSERT_TRUE(kelvra::testkit::WriteFile(path, std::string(incomplete.begin(), incomplete.end())));
  // The starting values differ from the file's, so the checks below hold only if the header filled
  // them in; stream starts at 9 because 0 is the expected answer.
  std::uint32_t channels = 0, stream = 9;
  FrameRate rate = yulmediatypes::kFrameRate_Zero;
  Guid guid;
  EXPECT_TRUE(AudioPeakFile::ReadPeakFileHeader(U16(path), &channels, &rate, &stream, &guid));
  EXPECT_EQ(channels, 2u);
  EXPECT_EQ(rate, k48k);
  EXPECT_EQ(stream, 0u);
  EXPECT_EQ(guid, kGuid);
}

TEST(AudioPeakFile, GetPeaksGivesZerosForRunsNotThereFromMemoryAndFromTheFile) {
  const std::string path = kelvra::testkit::TempPath("peaks.pek");
  auto peaks = NewPeakFile(path);
  // Two blocks are announced but one is added, so runs 0 to 255 exist and the rest must read as
  // zeros.
  ASSERT_EQ(peaks->BeginWrite(2 * kBlock), 0);
  KZ::AudioBuffer block(16, true);
  peaks->AddSamples(*MakeBlock(block, 2, [](std::uint32_t c, std::uint32_t i) {
    return c == 0 ? static_cast<float>(i / 256) / 256.0f : -0.5f;
  }));
  // Asking for 10 runs from 250 gets runs 250 to 255 and four zeros. The last two asks cross the
  // ends of 32 and 64 bits: from 2^64 - 3 the fourth run number wraps to 0, and a lookup by it
  // would wrongly find run 0, whose channel 1 is not zero.
  const auto check = [&](const char* where) {
    struct Ask {
      std::uint64_t first;
      std::uint32_t count;
      std::uint32_t present;
    } asks[] = {{0, 4, 4},
                {250, 10, 6},
                {256, 3, 0},
                {1000, 5, 0},
                {std::numeric_limits<std::uint32_t>::max() - 1, 4, 0},
                {std::numeric_limits<std::uint64_t>::max() - 2, 4, 0}};
    for (const Ask& a : asks) {
      auto got = peaks->GetPeaks(a.first, a.count);
      auto& channels = got->GetChannels();
      ASSERT_EQ(channels.size(), 2u) << where;
      for (std::uint32_t c = 0; c < 2; ++c) {
        ASSERT_EQ(channels[c].size(), a.count) << where;
        for (std::uint32_t j = 0; j < a.count; ++j) {
          const std::uint64_t r = a.first + j;
          const std::uint32_t want = j >= a.present ? 0
                                     : c == 0       ? AudioPeakFile::PackRun(static_cast<float>(r) / 256.0f,
                                                                             static_cast<float>(r) / 256.0f)
                                                    : AudioPeakFile::PackRun(-0.5f, -0.5f);
          EXPECT_EQ(channels[c][j], want)
              << where << " first " << a.first << " run " << j << " channel " << c;
        }
      }
    }
  };
  // The pending count tells where the answers come from: 256 runs are still in memory here, and 0
  // after Finish means the second check reads the file.
  EXPECT_EQ(peaks->GetPendingRunCount(), 256u);
  check("memory");
  peaks->Finish();
  EXPECT_EQ(peaks->GetPendingRunCount(), 0u);
  check("file");
  // Closed by the file manager meanwhile: the next read opens it again.
  EXPECT_EQ(peaks->CloseOpenFile(true), -1);
  EXPECT_EQ(peaks->CloseOpenFile(false), 0);
  check("reopened");
}

TEST(AudioPeakFile, GuidRewritesKeepTheData) {
  const std::string path = WriteThreeBlocks("guid.pek");
  const std::vector<std::uint8_t> before = kelvra::testkit::ReadBytes(path);
  auto peaks = NewPeakFile(path);
  ASSERT_TRUE(peaks->IsValid(true));

  // A copy with the null Guid is the same file; with a Guid, only the text.
  const std::string same = kelvra::testkit::TempPath("same.pek");
  const std::string moved = kelvra::testkit::TempPath("moved.pek");
  EXPECT_EQ(peaks->CopyTo(U16(same), Guid()), 0);
  EXPECT_EQ(kelvra::testkit::ReadBytes(same), before);
  const Guid other(*com::GUID::FromString("00000000-1111-2222-3333-444455556666"));
  EXPECT_EQ(peaks->CopyTo(U16(moved), other), 0);
  std::vector<std::uint8_t> expected = before;
  const std::string text = "00000000-1111-2222-3333-444455556666";
  // The Guid text fills bytes 24 to 59; no other byte may differ.
  std::copy(text.begin(), text.end(), expected.begin() + 24);
  EXPECT_EQ(kelvra::testkit::ReadBytes(moved), expected);
  EXPECT_EQ(peaks->CopyTo(U16(kelvra::testkit::TempPath("no/such/folder.pek")), Guid()),
            static_cast<std::int32_t>(0xA00F0001u));

  // Rewriting the Guid in place keeps the runs; the object keeps its own.
  EXPECT_EQ(peaks->SetSourceGuid(other), 0);
  peaks->CloseFile();
  EXPECT_EQ(kelvra::testkit::ReadBytes(path), expected);
  EXPECT_FALSE(peaks->IsValid(false));
  EXPECT_TRUE(NewPeakFile(path, 2, k48k, 0, other)->IsValid(false));
}

TEST(AudioPeakFile, FailedOrAbandonedWritesLeaveNoFile) {
  const std::string folder = kelvra::testkit::NewTempDir("locked") + "/locked";
  ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
  auto locked = NewPeakFile(folder + "/a.pek");
  // Root may write into a folder of mode 0555, so the failure is expected of other users only.
  if (::geteuid() != 0) {
    EXPECT_NE(locked->BeginWrite(kBlock), 0);
  }

  const std::string path = kelvra::testkit::TempPath("abandoned.pek");
  auto peaks = NewPeakFile(path);
  ASSERT_EQ(peaks->BeginWrite(kBlock), 0);
  KZ::AudioBuffer block(16, true);
  peaks->AddSamples(*MakeBlock(block, 2, [](std::uint32_t, std::uint32_t) { return 0.5f; }));
  // BeginWrite has already made the file on disk, so abandoning the write has to remove that as
  // well as the runs gathered in memory.
  peaks->DeleteFile();
  std::int64_t size = 0;
  EXPECT_EQ(KWB::File::SizeOnDisk(U16(path), &size), KWB::kFileResult_NotFound);
  EXPECT_EQ(peaks->GetPendingRunCount(), 0u);
  // Nothing gathered: Finish writes nothing.
  peaks->Finish();
  EXPECT_EQ(KWB::File::SizeOnDisk(U16(path), &size), KWB::kFileResult_NotFound);
}

}  // namespace
