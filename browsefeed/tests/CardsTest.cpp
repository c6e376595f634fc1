// The providers over cards made by tests/cards/make-cards (media by ffmpeg),
// their paths judged by ffprobe.
#include <gtest/gtest.h>

#include "FieldValuePrinter.h"
#include "browsefeed/ProviderAVCHD.h"
#include "browsefeed/ProviderSonyHDV.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using QBF::FieldValue;

std::string Cards() {
  const std::string script =
      std::string(std::getenv("KELVRA_SOURCE_DIR")) + "/browsefeed/tests/cards/make-cards";
  const std::string folder = kelvra::testkit::SharedTempDir() + "/cards";
  static const std::string made = kelvra::testkit::SharedFile("cards.done", [&](const std::string& path) {
    return kelvra::testkit::RunCommand(kelvra::testkit::Quote(script) + " " +
                                       kelvra::testkit::Quote(folder)) &&
           kelvra::testkit::WriteFile(path, "made");
  });
  return made.empty() ? std::string() : folder;
}

std::string CodecOf(const std::string& path) {
  const std::string out = kelvra::testkit::RunTool(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of default=nw=1:nk=1 " +
      kelvra::testkit::Quote(path));
  return out.substr(0, out.find('\n') + 1);
}

TEST(Cards, AVCHDShotsFromThePlaylist) {
  for (const char* tool : {"ffmpeg", "ffprobe", "python3", "xmllint"})
    ASSERT_TRUE(kelvra::testkit::HaveTool(tool));
  const std::string cards = Cards();
  ASSERT_FALSE(cards.empty());
  const std::string card = cards + "/AVCHD-CARD/PRIVATE";
  const QBF::ProviderAVCHD provider;
  // The sidecar that keeps a clip's metadata beside it is no stream file.
  EXPECT_EQ(provider.CanProvideFor(card), 40);
  const QBF::ProviderContent content =
      provider.GetContent(card, {"Name", "Path", "shotName", "good", "creator"}, nullptr);
  ASSERT_EQ(content.size(), 2u);
  const QBF::ContentRow& first = content.at("00000.MTS");
  EXPECT_EQ(first.at("shotName"), FieldValue("Harbour wide"));
  EXPECT_EQ(first.at("good"), FieldValue("Yes"));
  EXPECT_EQ(first.at("creator"), FieldValue("B camera"));
  EXPECT_EQ(content.count("00002.MTS"), 1u);
  for (const auto& [key, row] : content) EXPECT_EQ(CodecOf(*row.at("Path").Text()), "mpeg2video\n") << key;
}

TEST(Cards, HDVRecordings) {
  const std::string cards = Cards();
  ASSERT_FALSE(cards.empty());
  const std::string disk = cards + "/HDV-DISK";
  const QBF::ProviderSonyHDV provider;
  EXPECT_EQ(provider.CanProvideFor(disk), 40) << "TRACKS.DAT is no recording";
  const QBF::ProviderContent content = provider.GetContent(disk, {"Name", "Path"}, nullptr);
  std::vector<std::string> names;
  for (const auto& [key, row] : content) names.push_back(*row.at("Name").Text());
  EXPECT_EQ(names, (std::vector<std::string>{"0007-01", "0007-02", "0008"}));
  for (const auto& [key, row] : content) EXPECT_EQ(CodecOf(*row.at("Path").Text()), "mpeg2video\n") << key;
  EXPECT_EQ(content.at("01_0007_2008-05-20_102000.M2T").at("ExtraPath"),
            FieldValue(FieldValue::List{disk + "/VIDEO/HVR/00_0007_2008-05-20_101500.IDX",
                                        disk + "/VIDEO/HVR/TRACKS.DAT"}));
}

}  // namespace
