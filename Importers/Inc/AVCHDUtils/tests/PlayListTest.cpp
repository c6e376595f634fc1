#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AVCHDUtils/PlayList.h"
#include "AVCHDUtils/testkit/PlayListWriter.h"
#include "testing/TempFiles.h"

namespace {

using AVCHDUtils::testing::Be16;
using AVCHDUtils::testing::Be32;
using AVCHDUtils::testing::Item;
using AVCHDUtils::testing::MakePlayList;

std::vector<std::string> Heads(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> clips;
  AVCHDUtils::ShotHeadClipFinder finder(&clips);
  AVCHDUtils::WalkPlayList(bytes.data(), bytes.size(), finder);
  return clips;
}

TEST(PlayList, ShotHeads) {
  EXPECT_EQ(Heads(MakePlayList({{"00000", 1}, {"00001", 6}, {"00002", 5}})),
            (std::vector<std::string>{"00000", "00002"}));
  // A clip number that is not five digits names no stream file.
  EXPECT_EQ(Heads(MakePlayList({{"../..", 1}, {"0000/", 1}, {"00007", 1}})),
            (std::vector<std::string>{"00007"}));
}

// The shot that holds a clip: from its first item to its last, found or not.
TEST(PlayList, ShotOfAClip) {
  const std::vector<std::uint8_t> list =
      MakePlayList({{"00010", 1}, {"00011", 6}, {"00012", 6}, {"00013", 1}, {"00014", 6}});
  struct Case {
    const char* target;
    bool found;
    std::vector<std::string> shot;
  };
  const Case cases[] = {{"00012", true, {"00010", "00011", "00012"}},
                        {"00010", true, {"00010", "00011", "00012"}},
                        {"00014", true, {"00013", "00014"}},
                        {"00099", false, {"00013", "00014"}}};
  for (const Case& c : cases) {
    bool found = false;
    std::vector<std::string> clips;
    AVCHDUtils::PlayItemClipFinder finder(c.target, &found, &clips);
    AVCHDUtils::WalkPlayList(list.data(), list.size(), finder);
    EXPECT_EQ(found, c.found) << c.target;
    EXPECT_EQ(clips, c.shot) << c.target;
  }
}

// Damaged and hostile playlists visit nothing past what was read.
TEST(PlayList, BadLayouts) {
  const std::vector<std::uint8_t> good = MakePlayList({{"00000", 1}, {"00001", 1}});
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    std::vector<std::string> heads;
  } cases[] = {
      {"intact", [](auto&) {}, {"00000", "00001"}},
      {"wrong type", [](auto& b) { b[0] = 'X'; }, {}},
      {"wrong version", [](auto& b) { b[7] = '2'; }, {}},
      {"start past the end", [](auto& b) { Be32(b, 8, 60000); }, {}},
      {"huge start wraps in 32 bits", [](auto& b) { Be32(b, 8, 0xFFFFFFF8u); }, {}},
      {"huge block length wraps", [](auto& b) { Be32(b, 58, 0xFFFFFFFEu); }, {}},
      {"no items", [](auto& b) { Be16(b, 64, 0); }, {}},
      {"count 65535", [](auto& b) { Be16(b, 64, 65535); }, {"00000", "00001"}},
      {"item shorter than its fields", [](auto& b) { Be16(b, 68, 3); }, {}},
      {"zero-length item", [](auto& b) { Be16(b, 68 + 82, 0); }, {"00000"}},
      {"item running past the end", [](auto& b) { Be16(b, 68 + 82, 0xFFFF); }, {"00000"}},
      {"cut inside the second item", [](auto& b) { b.resize(68 + 82 + 6); }, {}},
      {"20 bytes", [](auto& b) { b.resize(20); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = good;
    c.spoil(bytes);
    // A buffer of exactly the bytes read, so a read past it is seen under ASan.
    std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
    EXPECT_EQ(Heads(exact), c.heads);
  }
}

// The last item whose end leaves no room for another length field is not
// visited; one that does is.
TEST(PlayList, LastItemNeedsRoomAfterIt) {
  EXPECT_EQ(Heads(MakePlayList({{"00000", 1}, {"00001", 1}}, 0)), (std::vector<std::string>{"00000"}));
  EXPECT_EQ(Heads(MakePlayList({{"00000", 1}, {"00001", 1}}, 2)),
            (std::vector<std::string>{"00000", "00001"}));
}

class Card : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = kelvra::testkit::TempPath("card/BDMV");
    ::mkdir(kelvra::testkit::TempPath("card").c_str(), 0755);
    for (const char* d : {"", "/STREAM", "/PLAYLIST", "/CLIPINF"}) ::mkdir((root_ + d).c_str(), 0755);
  }
  void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(kelvra::testkit::WriteFile(root_ + "/" + name, std::string(bytes.begin(), bytes.end())));
  }
  std::string root_;
};

TEST_F(Card, StreamFilesOfTheShotHeads) {
  Write("STREAM/00000.MTS", {1});
  Write("STREAM/00002.m2ts", {1});
  Write("STREAM/00002.MTS", {1});
  Write("STREAM/00004.m2ts", {1});
  Write("PLAYLIST/00000.MPL",
        MakePlayList({{"00000", 1}, {"00001", 6}, {"00002", 5}, {"00003", 1}, {"00004", 1}}));
  std::vector<std::string> files;
  AVCHDUtils::FindShotHeadClipFiles(root_ + "/PLAYLIST/00000.MPL", files);
  EXPECT_EQ(files, (std::vector<std::string>{root_ + "/STREAM/00000.MTS", root_ + "/STREAM/00002.MTS",
                                             root_ + "/STREAM/00004.m2ts"}));
}

// Only the first 8192 bytes are read: a file longer than that still gives
// its shots when the PlayList block lies inside them, and nothing when the
// block runs past them.
TEST_F(Card, LongPlayListIsReadAsItsFirstPart) {
  Write("STREAM/00000.MTS", {1});
  Write("STREAM/00099.MTS", {1});
  Write("PLAYLIST/00001.MPL", MakePlayList({{"00000", 1}, {"00099", 1}}, 9000));
  std::vector<Item> many{{"00000", 1}};
  for (int i = 0; i < 100; ++i) many.push_back({"00099", 6});
  Write("PLAYLIST/00002.MPL", MakePlayList(many));
  std::vector<std::string> files;
  AVCHDUtils::FindShotHeadClipFiles(root_ + "/PLAYLIST/00001.MPL", files);
  EXPECT_EQ(files, (std::vector<std::string>{root_ + "/STREAM/00000.MTS", root_ + "/STREAM/00099.MTS"}));
  files.clear();
  AVCHDUtils::FindShotHeadClipFiles(root_ + "/PLAYLIST/00002.MPL", files);
  AVCHDUtils::FindShotHeadClipFiles(root_ + "/PLAYLIST/missing.MPL", files);
  EXPECT_TRUE(files.empty());
}

}  // namespace
