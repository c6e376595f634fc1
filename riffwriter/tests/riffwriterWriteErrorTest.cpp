// A disk that fills up part way: the process's file-size limit makes every write past a chosen
// byte fail, as a full volume would.

#include <sys/resource.h>

#include <csignal>

#include "AviTestSupport.h"

using namespace avitest;

namespace {

constexpr uint64_t kBigVolume = 1ull << 40;

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  void TearDown() override {
    Release();
    std::signal(SIGXFSZ, previous_);
  }
  void FillAt(uint64_t bytes) {
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  void Release() { setrlimit(RLIMIT_FSIZE, &saved_); }

  // The first 12 bytes of a file that claims no data: the placeholder header, with the RIFF
  // size no larger than what the file holds.
  static void ExpectNoClaim(const std::string& path) {
    const auto bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "JUNQ");
    const uint32_t size = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    EXPECT_LE(size + 8ull, bytes.size());
  }

  rlimit saved_{};
  void (*previous_)(int) = SIG_DFL;
};

struct Recording {
  riffwriter w;
  std::vector<std::vector<uint8_t>> video = PatternChunks(12, kDvFrameBytes, 11);
  std::vector<std::vector<uint8_t>> audio = PatternChunks(12, kPcmBytesPerFrame, 12);
  int frames = 0;
  void Open(const std::string& path, uint32_t pieceSize) {
    w.SetLimitsForTesting(kBigVolume, pieceSize);
    ASSERT_EQ(OpenDvPcm(w, path, 12), AVIERR_OK);
  }
  // Writes frames until one fails; returns that failure (0 when all were written).
  int32_t WriteAll() {
    for (; frames < 12; ++frames) {
      int32_t r = w.Write(0, video[frames].data(), kDvFrameBytes, kDc, AVIIF_KEYFRAME);
      if (r == AVIERR_OK) r = w.Write(1, audio[frames].data(), kPcmBytesPerFrame, kWb, AVIIF_KEYFRAME);
      if (r != AVIERR_OK) return r;
    }
    return AVIERR_OK;
  }
};

// Position where frame n (0-based) of an unsplit recording ends.
uint64_t EndOfFrame(uint64_t headerArea, int n) {
  return headerArea + 12 + (n + 1) * uint64_t{8 + kDvFrameBytes + 8 + kPcmBytesPerFrame};
}

constexpr uint64_t kHeaderArea = 6992 + 2 * (16 * 14) + 40 + 116 + 18 + 116;  // 14 super-index slots

}  // namespace

TEST_F(FullDisk, FailedWritesLeaveNoHeaderClaimingMissingData) {
  struct Case {
    const char* name;
    uint64_t fullAt;
    int32_t closeResult;
    int framesKept;  // when Close succeeds
  };
  const Case cases[] = {
      // Not even the header area fits: nothing is ever claimed.
      {"full before the first chunk", 4000, AVIERR_FILEWRITE, 0},
      // The fourth frame's chunk is cut short and taken back; the legacy index still fits, so
      // Close leaves a whole file of three frames.
      {"full inside a chunk, index fits", EndOfFrame(kHeaderArea, 2) + 72000, AVIERR_OK, 3},
      // Even the legacy index no longer fits: Close fails and the header stays a placeholder.
      {"full inside a chunk, index does not fit", EndOfFrame(kHeaderArea, 2) + 50, AVIERR_FILEWRITE, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = TempPath("full" + std::to_string(n++) + ".avi");
    Recording rec;
    rec.Open(path, 0);
    FillAt(c.fullAt);
    EXPECT_EQ(rec.WriteAll(), AVIERR_FILEWRITE);
    // Counts of at least one frame, so Close does more than close the file.
    const int counted = std::max(rec.frames, 1);
    EXPECT_EQ(rec.w.Close(counted, counted * 1920), c.closeResult);
    Release();
    if (c.closeResult == AVIERR_OK) {
      const WalkResult walk = WalkAvi(path);
      for (const auto& e : walk.errors) ADD_FAILURE() << e;
      EXPECT_EQ(walk.Int("header_area"), kHeaderArea);
      EXPECT_EQ(walk.Int("chunks_00dc"), c.framesKept);
      EXPECT_EQ(walk.Int("chunks_01wb"), c.framesKept);
      EXPECT_EQ(walk.Int("stream0_length"), c.framesKept);
    } else {
      ExpectNoClaim(path);
    }
  }
}

TEST_F(FullDisk, FailureWhileFinishingAPieceLeavesThePlaceholder) {
  // Learn where the first piece's standard indexes begin from an undisturbed recording.
  const std::string clean = TempPath("clean.avi");
  uint64_t firstIndex = 0;
  {
    Recording rec;
    rec.Open(clean, 1 << 20);
    ASSERT_EQ(rec.WriteAll(), AVIERR_OK);
    ASSERT_EQ(rec.w.Close(12, 12 * 1920), AVIERR_OK);
    const auto bytes = ReadBytes(clean);
    const std::string text(bytes.begin(), bytes.end());
    firstIndex = text.find("00ix");
    ASSERT_NE(firstIndex, std::string::npos);
  }
  const std::string path = TempPath("split.avi");
  Recording rec;
  rec.Open(path, 1 << 20);
  FillAt(firstIndex + 100);  // the data of the first piece fits, its indexes do not
  EXPECT_EQ(rec.WriteAll(), AVIERR_FILEWRITE);
  EXPECT_GT(rec.frames, 0);
  // The writer does not go on behind a piece it could not finish.
  Release();
  EXPECT_EQ(rec.w.Write(0, rec.video[0].data(), kDvFrameBytes, kDc, AVIIF_KEYFRAME), AVIERR_FILEWRITE);
  EXPECT_EQ(rec.w.Close(rec.frames, rec.frames * 1920), AVIERR_FILEWRITE);
  ExpectNoClaim(path);
}
