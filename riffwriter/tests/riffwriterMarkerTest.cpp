// Marker records in the header area, including markers that arrive after the area was sized.

#include "AviTestSupport.h"

using namespace avitest;

namespace {

constexpr uint64_t kBigVolume = 1ull << 40;

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void ExpectClean(const WalkResult& walk) {
  for (const auto& e : walk.errors) ADD_FAILURE() << e;
}

// Opens a two-stream file; the caller adds markers and writes.
struct MarkedFile {
  riffwriter w;
  std::string path;
  std::vector<uint8_t> frame = PatternChunks(1, 3000, 9)[0];
  explicit MarkedFile(const std::string& name) : path(TempPath(name)) {
    w.SetLimitsForTesting(kBigVolume, 0);
    EXPECT_EQ(OpenDvPcm(w, path, 1), AVIERR_OK);
  }
  void WriteFrame() { EXPECT_EQ(w.Write(0, frame.data(), 3000, kDc, AVIIF_KEYFRAME), AVIERR_OK); }
  // The first data chunk still holds what was written, whatever Close did to the header.
  void ExpectFirstChunkIntact(int64_t headerArea) {
    const auto bytes = ReadBytes(path);
    ASSERT_GE(bytes.size(), static_cast<size_t>(headerArea + 20 + 3000));
    EXPECT_EQ(std::string(bytes.begin() + headerArea + 12, bytes.begin() + headerArea + 16), "00dc");
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), bytes.begin() + headerArea + 20));
  }
};

}  // namespace

TEST(RiffWriterMarkers, RecordsHoldTheirTextsInOrder) {
  MarkedFile f("early.avi");
  f.w.AddMarker(100, 0, "Intro", "", "", "t");
  f.w.AddMarker(-5, 40, nullptr,
                "Gr\xC3\xBC\xC3\x9F"
                "e",
                "http://x", nullptr);
  f.w.AddMarker(7, 0, "bad \xFF byte", nullptr, nullptr, nullptr);  // not UTF-8: one U+FFFD
  f.WriteFrame();
  ASSERT_EQ(f.w.Close(1, 0), AVIERR_OK);

  const WalkResult walk = WalkAvi(f.path);
  ExpectClean(walk);
  EXPECT_EQ(walk.Int("markers"), 3);
  // Sizes: 40 or 56 with a duration, plus 8 + length + pad per present text.
  EXPECT_EQ(walk.Int("marker0_size"), 40 + (8 + 6) + (8 + 2));
  EXPECT_EQ(walk.Int("marker1_size"), 56 + (8 + 8) + (8 + 9 + 1));
  EXPECT_EQ(walk.Int("marker2_size"), 40 + (8 + 13 + 1));
  EXPECT_EQ(walk.values.at("marker0_chap"), Hex("Intro"));
  EXPECT_EQ(walk.values.at("marker0_trgt"), Hex("t"));
  EXPECT_FALSE(walk.Has("marker0_cmnt"));
  EXPECT_FALSE(walk.Has("marker0_href"));
  EXPECT_FALSE(walk.Has("marker0_dura"));
  EXPECT_EQ(walk.Int("marker1_time"), -5);
  EXPECT_EQ(walk.Int("marker1_dura"), 40);
  EXPECT_EQ(walk.values.at("marker1_cmnt"), Hex("Gr\xC3\xBC\xC3\x9F"
                                                "e"));
  EXPECT_EQ(walk.values.at("marker1_href"), Hex("http://x"));
  EXPECT_EQ(walk.values.at("marker2_chap"), Hex("bad \xEF\xBF\xBD byte"));
  // Markers known at the first Write are counted into the header area.
  const int64_t slots = 1 + 2;
  EXPECT_EQ(walk.Int("header_area"), 6992 + 2 * 16 * slots + 40 + 116 + 18 + 116 + 64 + 90 + 62);
}

TEST(RiffWriterMarkers, LateMarkersUseTheSlackOrAreLeftOut) {
  // The room left for late markers, learnt from the same file without them.
  int64_t slack = 0;
  int64_t headerArea = 0;
  {
    MarkedFile probe("probe.avi");
    probe.WriteFrame();
    ASSERT_EQ(probe.w.Close(1, 0), AVIERR_OK);
    const WalkResult walk = WalkAvi(probe.path);
    ExpectClean(walk);
    slack = walk.Int("junq_size");
    headerArea = walk.Int("header_area");
  }
  ASSERT_EQ(slack % 2, 0);
  // A comment whose record, in its "mrks" list, fills the slack exactly: 12 + 48 + length.
  const std::string exact(static_cast<size_t>(slack - 12 - 48 - 1), 'a');

  struct Case {
    const char* name;
    bool early;
    std::string lateComment;
    int32_t result;
    int64_t markers;
  };
  const Case cases[] = {
      {"fills the slack", false, exact, AVIERR_OK, 1},
      {"one byte too many", false, exact + "a", AVIERR_FILEWRITE, 0},
      {"early marker kept, late one left out", true, exact + "a", AVIERR_FILEWRITE, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkedFile f("late" + std::to_string(n++) + ".avi");
    if (c.early) f.w.AddMarker(1, 0, "early", nullptr, nullptr, nullptr);
    f.WriteFrame();
    f.w.AddMarker(2, 0, nullptr, c.lateComment.c_str(), nullptr, nullptr);
    EXPECT_EQ(f.w.Close(1, 0), c.result);

    const WalkResult walk = WalkAvi(f.path);
    ExpectClean(walk);
    EXPECT_EQ(walk.Has("markers") ? walk.Int("markers") : 0, c.markers);
    if (c.early) {
      EXPECT_EQ(walk.values.at("marker0_chap"), Hex("early"));
    } else if (c.markers == 1) {
      EXPECT_EQ(walk.Int("junq_size"), 0);
    }
    EXPECT_EQ(walk.Int("chunks_00dc"), 1);
    EXPECT_EQ(walk.Int("header_area"), headerArea + (c.early ? 40 + 8 + 6 : 0));
    f.ExpectFirstChunkIntact(walk.Int("header_area"));
  }
}

TEST(RiffWriterMarkers, TextsBecomeCleanUtf8) {
  const struct {
    const char* in;
    std::string out;
  } cases[] = {
      {nullptr, ""},
      {"", ""},
      {"plain", "plain"},
      {"\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},      // a three-byte sequence kept
      {"\xF0\x9F\x8E\xAC", "\xF0\x9F\x8E\xAC"},  // four bytes kept
      {"a\x80z", "a\xEF\xBF\xBDz"},              // stray continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(riffwriter::Marker::ToUtf8(c.in), c.out) << (c.in ? c.in : "(null)");
  }
}
