/*
 * Builds small AVCHD card folders on disk and checks how the provider scores them, which clips it
 * lists, which columns it fills and what thumbnails it returns. The scoring test makes one folder
 * per case, while the listing, single-item and thumbnail tests share a fixture that writes the
 * same card anew before each of them. Its playlists are encoded by a test writer, because the
 * grouping of clips into shots depends on their contents. The thumbnail test swaps a global still
 * image loader and has to reset it before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "AVCHDUtils/testkit/PlayListWriter.h"
#include "FieldValuePrinter.h"
#include "KWBFoundation/StringUtils.h"
#include "TestSupport.h"
#include "browsefeed/ProviderAVCHD.h"
#include "browsefeed/ProviderRequest.h"
#include "browsefeed/StillImage.h"
#include "testing/TempFiles.h"

namespace {

using qbftest::PolledRequest;

using AVCHDUtils::testing::Item;
using AVCHDUtils::testing::MakePlayList;
using QBF::FieldValue;

// A card folder with its BDMV layout; `files` are written below BDMV.
std::string MakeCard(const std::string& name, const std::vector<std::string>& files,
                     bool underAvchd = false) {
  // The three standard folders are made first, so a card has them even when no file goes in. Each
  // file's parent folder is created before the write, which lets an entry such as "STREAM/sub/x"
  // work. The result is the card's root, not its BDMV folder, also when the layout lies below
  // AVCHD.
  const std::string card = kelvra::testkit::TempPath(name);
  const std::string bdmv = card + (underAvchd ? "/AVCHD/BDMV" : "/BDMV");
  for (const char* d : {"/STREAM", "/CLIPINF", "/PLAYLIST"}) std::filesystem::create_directories(bdmv + d);
  for (const std::string& file : files) {
    std::filesystem::create_directories(std::filesystem::path(bdmv + "/" + file).parent_path());
    kelvra::testkit::WriteFile(bdmv + "/" + file, "x");
  }
  return card;
}

// Writes straight below /BDMV, so it fits only cards made without underAvchd. A failed ASSERT_TRUE
// leaves just this helper: the test is marked as failed, but its caller carries on.
void WritePlayList(const std::string& card, const std::string& name, const std::vector<Item>& items) {
  const std::vector<std::uint8_t> bytes = MakePlayList(items);
  ASSERT_TRUE(
      kelvra::testkit::WriteFile(card + "/BDMV/PLAYLIST/" + name, std::string(bytes.begin(), bytes.end())));
}

TEST(ProviderAVCHD, Scores) {
  const QBF::ProviderAVCHD provider;
  // The name doubles as the card's folder, so it must be unique or two cases would mix their
  // files. A wrong file directly in STREAM lowers the score from 100 to 40, but one in a subfolder
  // of STREAM does not. Without an index or a movie object the score is 0.
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool underAvchd;
    int score;
  } cases[] = {
      {"short-names", {"index.bdm", "MOVIEOBJ.BDM", "STREAM/00000.MTS"}, false, 100},
      {"long-names", {"index.bdmv", "MovieObject.bdmv"}, false, 100},
      {"camera-case", {"INDEX.BDM", "MOVIEOBJ.BDM", "STREAM/00000.MTS"}, true, 100},
      {"below-avchd", {"index.bdm", "MOVIEOBJ.BDM"}, true, 100},
      {"no-index", {"MOVIEOBJ.BDM"}, false, 0},
      {"no-movie-object", {"index.bdm"}, false, 0},
      {"other-file", {"index.bdm", "MOVIEOBJ.BDM", "STREAM/00000.MTS", "STREAM/notes.txt"}, false, 40},
      {"subfolder", {"index.bdm", "MOVIEOBJ.BDM", "STREAM/00000.MTS", "STREAM/sub/x"}, false, 100},
      {"letter", {"index.bdm", "MOVIEOBJ.BDM", "STREAM/0000A.MTS"}, false, 40},
      {"mixed-case", {"index.bdm", "MOVIEOBJ.BDM", "STREAM/00000.Mts"}, false, 40},
  };
  for (const Case& c : cases)
    EXPECT_EQ(provider.CanProvideFor(MakeCard(c.name, c.files, c.underAvchd)), c.score) << c.name;
  // The loop has already made this folder and scored it 100, so the 0 here comes from the trailing
  // slash alone.
  EXPECT_EQ(provider.CanProvideFor(kelvra::testkit::TempPath("short-names") + "/"), 0);
  EXPECT_EQ(provider.CanProvideFor(kelvra::testkit::TempPath("nowhere")), 0);
}

TEST(ProviderAVCHD, ClipFileNames) {
  for (const char* good : {"00000.MTS", "12345.mts", "00001.M2TS", "00001.m2ts"})
    EXPECT_TRUE(QBF::IsAVCHDClipFileName(good)) << good;
  // Broken in turn: four digits instead of five, an extension of mixed case, a letter among the
  // digits, no dot, text after the extension, no extension, and an empty name.
  for (const char* bad : {"0001.MTS", "00001.M2Ts", "0000A.MTS", "00001_MTS", "00001.MTS.xmp", "00001.", ""})
    EXPECT_FALSE(QBF::IsAVCHDClipFileName(bad)) << bad;
}

class AVCHDCard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clip 00000 has both a .clpi and a .CLP info file, and the listing is expected to pick the
    // .clpi. Clip 00002 has only the .CLP, which must then be found.
    card_ = MakeCard(
        "card", {"index.bdmv", "MovieObject.bdmv", "STREAM/00000.MTS", "STREAM/00001.MTS", "STREAM/00002.MTS",
                 "STREAM/00003.m2ts", "CLIPINF/00002.CLP", "CLIPINF/00000.clpi", "CLIPINF/00000.CLP"});
    // Of these three clips, 00001 with the value 6 gets no row of its own, while 00002 with the
    // value 5 does.
    WritePlayList(card_, "00000.MPL", {{"00000", 1}, {"00001", 6}, {"00002", 5}});
    WritePlayList(card_, "00001.mpls", {{"00003", 1}});
    // The file name also matches clip 00002, so this playlist turns up in that clip's ExtraPath
    // although its items never mention the clip.
    WritePlayList(card_, "00002.mpls", {{"00003", 1}, {"00009", 1}});  // 00009 has no stream file
    ASSERT_TRUE(kelvra::testkit::WriteFile(card_ + "/BDMV/PLAYLIST/readme.txt", "not a playlist"));
    // The metadata lies beside the clip under the same base name. No other clip has any, so
    // shotName can appear only in the row of 00000.
    ASSERT_TRUE(kelvra::testkit::WriteFile(
        card_ + "/BDMV/STREAM/00000.xmp",
        R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
        R"(<rdf:Description rdf:about="" xmlns:xmpDM="http://ns.adobe.com/xmp/1.0/DynamicMedia/">)"
        R"(<xmpDM:shotName>Opening</xmpDM:shotName></rdf:Description></rdf:RDF></x:xmpmeta>)"));
  }
  std::string Stream(const std::string& name) const { return card_ + "/BDMV/STREAM/" + name; }

  std::string card_;
  QBF::ProviderAVCHD provider_;
};

TEST_F(AVCHDCard, ListsOneRowPerShot) {
  const QBF::ProviderContent content =
      provider_.GetContent(card_, {"Name", "Path", "ExtraPath", "shotName"}, nullptr);
  std::vector<std::string> keys;
  for (const auto& [key, row] : content) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"00000.MTS", "00002.MTS", "00003.m2ts"}));
  const std::string bdmv = card_ + "/BDMV";
  // Whole rows are compared, so an unexpected extra column fails as well. The order inside
  // ExtraPath counts too: clip info, playlist, movie object, index.
  EXPECT_EQ(content.at("00000.MTS"),
            (QBF::ContentRow{
                {"Name", "00000"},
                {"Path", Stream("00000.MTS")},
                {"shotName", "Opening"},
                {"ExtraPath", FieldValue::List{bdmv + "/CLIPINF/00000.clpi", bdmv + "/PLAYLIST/00000.MPL",
                                               bdmv + "/MovieObject.bdmv", bdmv + "/index.bdmv"}}}));
  // No XMP: the clip still has its name and paths.
  EXPECT_EQ(content.at("00002.MTS"),
            (QBF::ContentRow{
                {"Name", "00002"},
                {"Path", Stream("00002.MTS")},
                {"ExtraPath", FieldValue::List{bdmv + "/CLIPINF/00002.CLP", bdmv + "/PLAYLIST/00002.mpls",
                                               bdmv + "/MovieObject.bdmv", bdmv + "/index.bdmv"}}}));
  EXPECT_EQ(content.at("00003.m2ts").at("Name"), FieldValue("00003"));

  // The abort is set before the call, so even a readable card has to give an empty result.
  PolledRequest aborted;
  aborted.Abort();
  EXPECT_TRUE(provider_.GetContent(card_, {"Name"}, &aborted).empty());
}

// The single-item call differs from the listing: Path comes back without being asked for, and
// ExtraPath is left out although it was asked for.
TEST_F(AVCHDCard, OneItem) {
  EXPECT_EQ(
      provider_.GetContent(card_, "00000.MTS", {"Name", "ExtraPath", "shotName"}),
      (QBF::ProviderContent{
          {"00000.MTS",
           {{"Name", std::u16string(u"00000")}, {"Path", Stream("00000.MTS")}, {"shotName", "Opening"}}}}));
  // The card has no stream file 00042, yet a row is returned, so name and path follow from the key
  // without a look at the disk.
  EXPECT_EQ(provider_.GetContent(card_, "00042.MTS", {"Name", "shotName"}),
            (QBF::ProviderContent{
                {"00042.MTS", {{"Name", std::u16string(u"00042")}, {"Path", Stream("00042.MTS")}}}}));
}

TEST_F(AVCHDCard, ThumbnailIsTheStillImageTurnedOver) {
  std::vector<std::pair<int, int>> asked;
  // The loader keeps a reference to the local list of sizes, so it must be replaced before this
  // test returns.
  QBF::SetStillImageLoader([&](int id, int w, int h) -> QBF::Picture* {
    EXPECT_EQ(id, QBF::kClipStillImage);
    asked.emplace_back(w, h);
    QBF::Picture* picture = QBF::NewPicture(w, h);
    picture->Row(0)[0] = 0xAB;  // marks the first row handed over
    return picture;
  });
  // Each pair is a request and the size expected for it. The height is capped at 16 and the width
  // at the resulting height: 120x90 gives 16x16, 40x12 gives 12x12, and 10x12 stays as it is.
  const std::pair<int, int> sizes[][2] = {{{120, 90}, {16, 16}}, {{40, 12}, {12, 12}}, {{10, 12}, {10, 12}}};
  for (const auto& [request, expected] : sizes) {
    QBF::Picture* thumbnail =
        provider_.GetThumbnail(card_, "00000.MTS", request.first, request.second, nullptr);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(std::make_pair(thumbnail->width, thumbnail->height), expected);
    // The marked first row must arrive as the last one, which shows that the rows were reversed.
    EXPECT_EQ(thumbnail->Row(thumbnail->height - 1)[0], 0xAB);
    EXPECT_EQ(thumbnail->Row(0)[0], 0);
    // The caller owns the thumbnail; without this the live picture count at the end would not be
    // 0.
    QBF::DisposePicture(thumbnail);
  }
  // One call to the loader per request: no picture is reused from an earlier size.
  EXPECT_EQ(asked.size(), 3u);
  QBF::SetStillImageLoader([](int, int, int) -> QBF::Picture* { return nullptr; });
  EXPECT_EQ(provider_.GetThumbnail(card_, "00000.MTS", 16, 16, nullptr), nullptr);
  // Takes the test's loader out again so that it cannot affect later tests in the same process.
  QBF::SetStillImageLoader({});
  EXPECT_EQ(QBF::LivePictureCount(), 0);
}

TEST_F(AVCHDCard, FixedAnswers) {
  EXPECT_EQ(provider_.GetIdentification(), "com.vostrel.Corvane.ProviderAVCHD");
  EXPECT_EQ(provider_.GetUIString(), "AVCHD");
  EXPECT_EQ(provider_.GetFieldList().size(), 72u);
  EXPECT_EQ(provider_.GetDefaultFieldList().size(), 16u);
  EXPECT_EQ(provider_.GetFieldLabelList().size(), 16u);
  EXPECT_EQ(provider_.GetFieldLabelList().at("Path"),
            "$$$/Corvane/Provider/XMPFilesMetadata/Column/FilePath=File Path");
  // The same limit of 16 that cuts the 120x90 request in the thumbnail test.
  EXPECT_EQ(provider_.GetMaximumThumbnailHeight(40), 16);
}

}  // namespace
