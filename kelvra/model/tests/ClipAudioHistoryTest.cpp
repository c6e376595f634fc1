#include <gtest/gtest.h>

#include <sstream>

#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace {

using namespace cliptest;
using kelvra::ui::ClipAudioHistory;
using Sample = ClipAudioHistory::Sample;

constexpr std::int64_t kFrame = 10160640000;  // 25 frames per second

// python3 reads the records with struct, as another program reading the
// project's audio_hist blobs would, and prints the fields asked for: one line
// per record.
std::vector<std::string> Decode(const std::vector<std::pair<ClipAudioHistory, std::string>>& records) {
  const std::string path = kelvra::testkit::TempPath("history.bin");
  std::string bytes, expressions;
  for (const auto& [history, expression] : records) {
    bytes.append(reinterpret_cast<const char*>(history.Bytes()), 8224);
    expressions += "  lambda: (" + expression + ",),\n";
  }
  kelvra::testkit::WriteFile(path, bytes);
  const std::string script =
      "import struct,sys\n"
      "data=open(sys.argv[1],'rb').read()\n"
      "e=lambda a,i:list(a[4*i:4*i+4])\n"
      "for n in range(len(data)//8224):\n"
      "  f=struct.unpack('<4096b4096b4b5Iq',data[8224*n:8224*n+8224])\n"
      "  ov=f[0:4096];rv=f[4096:8192];acc=f[8192:8196]\n"
      "  count,per,used,recent,unused=f[8196:8201];covered=f[8201]\n"
      "  print(*[\n" +
      expressions + "  ][n]())\n";
  const std::string scriptPath = kelvra::testkit::TempPath("decode.py");
  kelvra::testkit::WriteFile(scriptPath, script);
  std::istringstream out(kelvra::testkit::RunTool("python3 " + kelvra::testkit::Quote(scriptPath) + " " +
                                                  kelvra::testkit::Quote(path)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

TEST(ClipAudioHistory, EntriesAsAnotherReaderSeesThem) {
  if (!kelvra::testkit::HaveTool("python3")) GTEST_SKIP() << "python3 missing";
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, Sample>> samples;  // after Reset(0, kFrame)
    std::uint32_t perEntry;                                // forced samples per entry (0: as Reset leaves it)
    std::string expression;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"one sample per entry",
       {{0, {10, -20, 5, -3}}},
       0,
       "e(ov,0),used,count,per",
       "[10, -20, 5, -3] 1 0 1"},
      {"two samples per entry",
       {{0, {10, -20, 5, -3}}, {kFrame, {4, -2, 7, -9}}},
       2,
       "e(ov,0),used,count",
       "[10, -20, 7, -9] 1 0"},
      {"the accumulator starts at zero", {{0, {5, 3, 6, 2}}}, 0, "e(ov,0)", "[5, 0, 6, 0]"},
      {"half of a pair waits in the accumulator",
       {{0, {5, 3, 6, 2}}},
       2,
       "used,count,acc",
       "0 1 (0, 5, 0, 6)"},
      {"a negative time scrolls the overview",
       {{0, {1, -1, 1, -1}}, {-1, {9, -9, 8, -8}}},
       0,
       "e(ov,0),e(ov,1023),used",
       "[0, 0, 0, 0] [9, -9, 8, -8] 1"},
      {"recent counter 2 merges entries 960 to 962",
       {{0, {1, -1, 1, -1}}, {kFrame, {2, -2, 2, -2}}},
       0,
       "e(rv,960),e(rv,1021),e(rv,1022),e(rv,1023),recent",
       "[0, 0, 0, 0] [1, -1, 1, -1] [2, -2, 2, -2] [0, 0, 0, 0] 2"},
  };
  std::vector<std::pair<ClipAudioHistory, std::string>> records;
  for (const Case& c : cases) {
    ClipAudioHistory h;
    h.Reset(0, kFrame);
    if (c.perEntry != 0) {
      // Samples per entry live at byte 8200.
      h.MutableBytes()[8200] = static_cast<std::uint8_t>(c.perEntry);
    }
    for (const auto& [time, sample] : c.samples) h.AddSample(time, sample);
    records.emplace_back(h, c.expression);
  }
  const std::vector<std::string> lines = Decode(records);
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(lines[i], cases[i].expected) << cases[i].name;
}

TEST(ClipAudioHistory, CoveredTimeAndHalving) {
  ClipAudioHistory h;
  h.Reset(0, kFrame);
  h.AddSample(0, {1, -1, 1, -1});
  EXPECT_EQ(h.EntriesInUse(), 1u) << "time 0 always adds";
  // A reset that keeps entries covers their time: samples there are ignored.
  h.Reset(4, kFrame);
  EXPECT_EQ(h.CoveredTime(), 4 * kFrame);
  h.AddSample(4 * kFrame, {9, 9, 9, 9});
  EXPECT_EQ(h.EntriesInUse(), 4u);
  h.AddSample(5 * kFrame, {9, 9, 9, 9});
  EXPECT_EQ(h.EntriesInUse(), 5u);
  // Filling the overview halves it: 512 entries of two samples each.
  ClipAudioHistory full;
  full.Reset(0, kFrame);
  for (int i = 0; i < 1024; ++i) full.AddSample(i * kFrame, {static_cast<std::int8_t>(i % 100), 0, 0, 0});
  EXPECT_EQ(full.EntriesInUse(), 512u);
  EXPECT_EQ(full.SamplesPerEntry(), 2u);
  EXPECT_EQ(full.Overview(1)[0], 3) << "entries 2 and 3 merged";
  full.AddSample(1024 * kFrame, {1, 0, 0, 0});
  EXPECT_EQ(full.EntriesInUse(), 512u) << "the next entry needs two samples";
  full.AddSample(1025 * kFrame, {1, 0, 0, 0});
  EXPECT_EQ(full.EntriesInUse(), 513u);
  // A stored record that claims more entries than it holds never writes
  // past its overview.
  ClipAudioHistory broken;
  broken.MutableBytes()[8204] = 0xFF;
  broken.MutableBytes()[8205] = 0xFF;
  broken.AddSample(0, {1, 1, 1, 1});
  EXPECT_EQ(broken.EntriesInUse(), 512u);
}

TEST(ClipAudioHistory, ClipFollowsTheAnalysisAndResets) {
  TestHost host;
  const CClipInfoPtr clip = MakeClip(&host);
  clip->SetFrameDuration(kFrame);
  clip->SetStatus(8, false);
  clip->ResetAnalysis();
  EXPECT_EQ(clip->GetAnalysisPosition(), 0);
  for (int i = 0; i < 3; ++i) host.analysis[i * kFrame] = {static_cast<std::int8_t>(10 + i), -5, 3, -2};
  host.fileTime = 3 * kFrame;
  clip->UpdateAudioHistory(0);
  EXPECT_EQ(clip->GetAnalysisPosition(), 3 * kFrame);
  ClipAudioHistory stored;
  clip->CopyAudioHistory(stored);
  EXPECT_EQ(stored.EntriesInUse(), 3u);
  EXPECT_EQ(stored.Overview(2)[0], 12);
  // Not recording or analysed: nothing. Recording reads the live analysis.
  clip->SetStatus(3, false);
  host.fileTime = 4 * kFrame;
  clip->UpdateAudioHistory(0);
  EXPECT_EQ(clip->GetAnalysisPosition(), 3 * kFrame);
  // A clip without a frame duration takes one record and stops.
  clip->SetStatus(2, false);
  clip->SetFrameDuration(0);
  host.liveTime = 10 * kFrame;
  host.analysis[3 * kFrame] = {1, 1, 1, 1};
  clip->UpdateAudioHistory(0);
  EXPECT_EQ(clip->GetAnalysisPosition(), 3 * kFrame);
  // After a reset only the recent counter keeps counting.
  clip->SetFrameDuration(kFrame);
  clip->ResetAnalysis();
  clip->CopyAudioHistory(stored);
  EXPECT_EQ(stored.EntriesInUse(), 0u);
  EXPECT_EQ(stored.Overview(0), (Sample{0, 0, 0, 0}));
  EXPECT_EQ(stored.RecentCount(), 4u);
  // Stored blobs load only whole.
  std::vector<std::uint8_t> blob(8224, 0);
  blob[0] = 7;
  EXPECT_FALSE(clip->LoadAudioHistory(blob.data(), 8223));
  EXPECT_FALSE(clip->LoadAudioHistory(blob.data(), 8225));
  EXPECT_TRUE(clip->LoadAudioHistory(blob.data(), 8224));
  EXPECT_EQ(clip->GetAudioHistory().Overview(0)[0], 7);
}

// The program's analysis answers for any time. A clip whose analysis never
// began (recording resets the position to 0 first; a new or imported clip has
// the invalid time) takes nothing from it and keeps its history.
TEST(ClipAudioHistory, AClipWhoseAnalysisNeverBeganIsLeftAlone) {
  struct AnsweringHost : TestHost {
    bool GetAudioAnalysisAt(std::int64_t time, bool, std::int8_t sample[4]) override {
      asked.push_back(time);
      for (int i = 0; i < 4; ++i) sample[i] = 1;
      return asked.size() < 1000;  // bounded, so that a fault cannot hang the test
    }
    std::vector<std::int64_t> asked;
  } host;
  const CClipInfoPtr clip = MakeClip(&host);
  clip->SetFrameDuration(kFrame);
  ASSERT_EQ(clip->GetAnalysisPosition(), yulmediatypes::kTime_Invalid);
  host.liveTime = host.fileTime = 3 * kFrame;
  for (std::uint32_t status : {2u, 4u, 6u, 8u}) {
    clip->SetStatus(status, false);
    clip->UpdateAudioHistory(kFrame);
    EXPECT_TRUE(host.asked.empty()) << "status " << status << ": asked at " << host.asked.front();
    EXPECT_EQ(clip->GetAnalysisPosition(), yulmediatypes::kTime_Invalid);
    EXPECT_EQ(clip->GetAudioHistory().EntriesInUse(), 0u);
  }
  // Once the analysis begins the history follows it.
  clip->ResetAnalysis();
  clip->UpdateAudioHistory(kFrame);
  EXPECT_EQ(host.asked, (std::vector<std::int64_t>{0, kFrame, 2 * kFrame}));
  EXPECT_EQ(clip->GetAnalysisPosition(), 3 * kFrame);
}

TEST(ClipThumbnail, SetGetClearAndLoad) {
  const CClipInfoPtr clip = MakeClip();
  std::vector<std::uint8_t> pixels(4 * 3 * 2);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
  qd::bitmap::bitmap_t picture;
  picture.width = 3;
  picture.height = 2;
  picture.rowBytes[0] = 12;
  picture.planes[0] = pixels.data();
  clip->MarkModified(false);
  clip->SetThumbnail(picture);
  pixels.assign(pixels.size(), 0);  // the clip keeps its own copy
  EXPECT_TRUE(clip->HasThumbnail());
  EXPECT_EQ(clip->GetSaveState(), 1u);
  qd::bitmap::bitmap_t got;
  clip->GetThumbnail(got);
  EXPECT_EQ(got.width, 3u);
  ASSERT_NE(got.planes[0], nullptr);
  EXPECT_EQ(got.planes[0][23], 23);
  clip->ClearThumbnail();
  clip->GetThumbnail(got);
  EXPECT_FALSE(clip->HasThumbnail());
  EXPECT_EQ(got.width, 0u);
  EXPECT_EQ(got.planes[0], nullptr);
  // A load takes only what the stored blob holds.
  picture.planes[0] = pixels.data();
  EXPECT_FALSE(clip->LoadThumbnail(picture, 23));
  EXPECT_FALSE(clip->HasThumbnail());
  EXPECT_TRUE(clip->LoadThumbnail(picture, 24));
  EXPECT_TRUE(clip->HasThumbnail());
  picture.rowBytes[0] = -12;
  EXPECT_FALSE(clip->LoadThumbnail(picture, 1000));
}

}  // namespace
