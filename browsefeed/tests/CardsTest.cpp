// The providers over cards made by tests/cards/make-cards (media by ffmpeg),
// their paths judged by ffprobe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "FieldValuePrinter.h"
#include "browsefeed/ProviderAVCHD.h"
#include "browsefeed/ProviderP2.h"
#include "browsefeed/ProviderSonyHDV.h"
#include "browsefeed/ProviderXDCAMEX.h"
#include "browsefeed/XmpColumns.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "xmp/XMPCardHandlers.h"

namespace {

using QBF::FieldValue;

// The cards are made once per test program. Test cases run side by side,
// so each makes them in a folder of its own and renames that into place: a
// case never reads a card that another is still writing.
std::string Cards() {
  // The variable must be set before the tests run: getenv gives null for an unset name, and a
  // std::string cannot be built from null.
  const std::string script =
      std::string(std::getenv("KELVRA_SOURCE_DIR")) + "/browsefeed/tests/cards/make-cards";
  // Each process writes to this name plus "." and its process id, so both lie in one parent folder
  // and the rename stays within one file system.
  const std::string folder = kelvra::testkit::SharedTempDir() + "/cards";
  // The static holds the outcome for the whole process, a failure included: later calls neither
  // run the script again nor try once more.
  static const std::string made = kelvra::testkit::SharedFile("cards.done", [&](const std::string& path) {
    const std::string own = folder + "." + std::to_string(::getpid());
    if (!kelvra::testkit::RunCommand(kelvra::testkit::Quote(script) + " " + kelvra::testkit::Quote(own)))
      return false;
    // With an error code the file system calls report instead of throwing, and losing the race is
    // an expected outcome here.
    std::error_code error;
    // Renaming onto a folder that already has entries fails, which is how a process learns that
    // another one has put its cards in place.
    std::filesystem::rename(own, folder, error);
    if (error) std::filesystem::remove_all(own, error);  // another case was first
    // Success is judged by the folder being there, not by the rename, so the winner and the loser
    // of the race both pass. The marker is written last, when the cards are already complete.
    return std::filesystem::is_directory(folder) && kelvra::testkit::WriteFile(path, "made");
  });
  // An empty string means that the cards could not be made; callers assert on it before they build
  // a path from it.
  return made.empty() ? std::string() : folder;
}

// Asks ffprobe for the codec name of the first video stream, with keys and section headers
// switched off so that only the bare name is printed.
std::string CodecOf(const std::string& path) {
  const std::string out = kelvra::testkit::RunTool(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of default=nw=1:nk=1 " +
      kelvra::testkit::Quote(path));
  // Keeps the first line with its newline, so "mpeg2video\nmpeg2video\n" gives "mpeg2video\n".
  // Without a newline, npos + 1 wraps to 0 and the result is empty, which matches no expected
  // codec.
  return out.substr(0, out.find('\n') + 1);
}

TEST(Cards, AVCHDShotsFromThePlaylist) {
  // A missing tool stops the case here with a clear cause, instead of showing up later as an empty
  // codec name.
  for (const char* tool : {"ffmpeg", "ffprobe", "python3", "xmllint"})
    ASSERT_TRUE(kelvra::testkit::HaveTool(tool));
  const std::string cards = Cards();
  ASSERT_FALSE(cards.empty());
  // The provider is handed the PRIVATE folder, not the folder above it.
  const std::string card = cards + "/AVCHD-CARD/PRIVATE";
  const QBF::ProviderAVCHD provider;
  // The sidecar that keeps a clip's metadata beside it is no stream file.
  EXPECT_EQ(provider.CanProvideFor(card), 40);
  const QBF::ProviderContent content =
      provider.GetContent(card, {"Name", "Path", "shotName", "good", "creator"}, nullptr);
  // Rows are keyed by stream file name, and the numbers may have gaps: the two rows here are
  // 00000.MTS and 00002.MTS.
  ASSERT_EQ(content.size(), 2u);
  const QBF::ContentRow& first = content.at("00000.MTS");
  EXPECT_EQ(first.at("shotName"), FieldValue("Harbour wide"));
  EXPECT_EQ(first.at("good"), FieldValue("Yes"));
  EXPECT_EQ(first.at("creator"), FieldValue("B camera"));
  EXPECT_EQ(content.count("00002.MTS"), 1u);
  // Text() is a null pointer for a value of another kind, so the dereference relies on each Path
  // being text.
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
  // Two recordings share the number 0007 and are told apart by -01 and -02; the single 0008
  // carries no suffix. The names come in the order of the row keys.
  EXPECT_EQ(names, (std::vector<std::string>{"0007-01", "0007-02", "0008"}));
  for (const auto& [key, row] : content) EXPECT_EQ(CodecOf(*row.at("Path").Text()), "mpeg2video\n") << key;
  // ExtraPath is filled although only Name and Path were asked for. It takes in files that are not
  // recordings themselves: an index file whose name bears another time than this row's key, and
  // TRACKS.DAT.
  EXPECT_EQ(content.at("01_0007_2008-05-20_102000.M2T").at("ExtraPath"),
            FieldValue(FieldValue::List{disk + "/VIDEO/HVR/00_0007_2008-05-20_101500.IDX",
                                        disk + "/VIDEO/HVR/TRACKS.DAT"}));
}

// Flattens a list value into strings for comparison. A value that is no list gives an empty
// vector, and an item that is no text becomes a marker, so positions are kept and no null pointer
// is followed.
std::vector<std::string> Texts(const FieldValue& value) {
  std::vector<std::string> texts;
  if (value.Items())
    for (const FieldValue& item : *value.Items()) texts.push_back(item.Text() ? *item.Text() : "<not text>");
  return texts;
}

// Looks for two traces of a leak in the texts of a listing: the path of the file, and the first
// line of its content. The first line is read from the running system, so the check fits the
// machine at hand.
bool HoldsPasswdText(const QBF::ProviderContent& content) {
  const std::string passwd = kelvra::testkit::ReadFile("/etc/passwd");
  const std::string firstLine = passwd.substr(0, passwd.find('\n'));
  for (const auto& [key, row] : content)
    for (const auto& [field, value] : row) {
      // Texts returns nothing for a plain text value, so that one is added separately.
      std::vector<std::string> texts = Texts(value);
      if (value.Text()) texts.push_back(*value.Text());
      // The emptiness check matters: find with an empty string succeeds at position 0, so an
      // unreadable passwd file would make any text count as a leak.
      for (const std::string& text : texts)
        if (text.find("/etc/passwd") != std::string::npos ||
            (!firstLine.empty() && text.find(firstLine) != std::string::npos))
          return true;
    }
  return false;
}

TEST(Cards, P2ShotsJoinedAcrossClipsAndCards) {
  const std::string cards = Cards();
  ASSERT_FALSE(cards.empty());
  const std::string card = cards + "/P2/CARD-1";
  const std::string other = cards + "/P2/CARD-2";
  const QBF::ProviderP2 provider;
  // 100 is the score of a complete card; P2Recognition below shows what lowers it.
  EXPECT_EQ(provider.CanProvideFor(card), 100);
  const QBF::ProviderContent content =
      provider.GetContent(card, {"Name", "Path", "duration", "shotName", "ExtraPath"}, nullptr);
  std::vector<std::string> keys;
  for (const auto& [key, row] : content) keys.push_back(key);
  // The three-clip shot is one row under its top clip; the shot whose top
  // clip lies on the card beside is headed by that clip.
  EXPECT_EQ(keys, (std::vector<std::string>{"-Extra P2 Directory Contents-", "0001AA", "0004AA", "0006BB"}));
  const QBF::ContentRow& shot = content.at("0001AA");
  EXPECT_EQ(shot.at("Name"), FieldValue("Harbour wide"));
  EXPECT_EQ(shot.at("Path"), FieldValue(card + "/CONTENTS/VIDEO/0001AA.MXF"));
  // 25 + 50 + 30 frames at the first clip's 1/25.
  const std::string expected = kelvra::testkit::RunTool(
      "python3 -c 'from fractions import Fraction as F; t = F(25 + 50 + 30, 25); s = int(t); "
      "print(\"%02d:%02d:%02d:%02d\" % (s // 3600, s // 60 % 60, s % 60, (t - s) * 25), end=\"\")'");
  // 25 + 50 + 30 = 105 frames at 25 a second are 4 whole seconds and 5 frames over, so the text is
  // 00:00:04:05.
  EXPECT_EQ(shot.at("duration"), FieldValue(expected));
  // The top clip's video file is left out of the list because it is already the row's Path; for
  // the second and third clips the video file is listed too. Order counts in this comparison: clip
  // by clip, and by folder within a clip.
  const std::string c = card + "/CONTENTS/";
  EXPECT_EQ(
      Texts(shot.at("ExtraPath")),
      (std::vector<std::string>{c + "AUDIO/0001AA00.MXF", c + "CLIP/0001AA.XML", c + "ICON/0001AA.BMP",
                                c + "AUDIO/0002AA00.MXF", c + "CLIP/0002AA.XML", c + "VIDEO/0002AA.MXF",
                                c + "AUDIO/0003AA00.MXF", c + "CLIP/0003AA.XML", c + "VIDEO/0003AA.MXF"}));
  const QBF::ContentRow& continued = content.at("0006BB");
  EXPECT_EQ(continued.at("Name"), FieldValue("Pier"));
  // The path leads into CARD-2 although the listing was asked of CARD-1, so a row's path cannot be
  // put together from the card asked for and the key.
  EXPECT_EQ(continued.at("Path"), FieldValue(other + "/CONTENTS/VIDEO/0006BB.MXF"));
  EXPECT_EQ(content.at("0004AA").at("Name"), FieldValue("Crane"));
  // A file at the card's root that belongs to no shot goes into a row of its own, which is why
  // three shots give four keys.
  EXPECT_EQ(Texts(content.at("-Extra P2 Directory Contents-").at("ExtraPath")),
            (std::vector<std::string>{card + "/LASTCLIP.TXT"}));
  for (const char* key : {"0001AA", "0004AA", "0006BB"})
    EXPECT_EQ(CodecOf(*content.at(key).at("Path").Text()), "mpeg2video\n") << key;

  // Without "ExtraPath" there is no extra row and no file list.
  const QBF::ProviderContent plain = provider.GetContent(card, {"Name"}, nullptr);
  EXPECT_EQ(plain.count("-Extra P2 Directory Contents-"), 0u);
  EXPECT_EQ(plain.at("0001AA").count("ExtraPath"), 0u);
  // One clip, also from the card beside; never a file list.
  const QBF::ProviderContent one = provider.GetContent(card, "0006BB", {"Name", "Path", "ExtraPath"});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one.at("0006BB").at("Path"), FieldValue(other + "/CONTENTS/VIDEO/0006BB.MXF"));
  EXPECT_EQ(one.at("0006BB").count("ExtraPath"), 0u);
  // A key is a bare clip name. 0006BB alone is found on the card beside, but the same name written
  // as a path out of the card gives nothing.
  EXPECT_TRUE(provider.GetContent(card, "../CARD-2/CONTENTS/CLIP/0006BB", {"Name"}).empty());
  // An unknown clip gives no row at all, not a row with blank fields.
  EXPECT_TRUE(provider.GetContent(card, "0009ZZ", {"Name"}).empty());
}

// Builds small folder trees and checks the score of each: 100 for a plain card, 40 when something
// foreign lies beside the card's own folders, 0 when one of the five folders is lacking.
TEST(Cards, P2Recognition) {
  namespace fs = std::filesystem;
  const std::string root = kelvra::testkit::TempPath("p2score");
  struct Case {
    const char* what;
    std::vector<std::string> folders;
    std::vector<std::string> files;
    int score;
  };
  // All five are needed: the "four folders" case lacks only PROXY and drops to 0.
  const std::vector<std::string> five = {"CONTENTS/AUDIO", "CONTENTS/CLIP", "CONTENTS/ICON", "CONTENTS/PROXY",
                                         "CONTENTS/VIDEO"};
  // Works on a copy, so the five stay unchanged for the cases that follow.
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = five;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // At the root, LASTCLIP.TXT alone or no file keeps the 100, and any further file costs it.
  // Inside CONTENTS the place in the order decides for an extra folder: VOICE sorts after VIDEO
  // and does no harm, ADMIN sorts before AUDIO and lowers the score to 40.
  const std::vector<Case> cases = {
      {"card", five, {"LASTCLIP.TXT"}, 100},
      {"no root file", five, {}, 100},
      {"foreign folder", with({"Misc"}), {"LASTCLIP.TXT"}, 40},
      {"Desktop and dot folder", with({"Desktop", ".Trash"}), {"LASTCLIP.TXT"}, 100},
      {"other root file", five, {"notes.txt"}, 40},
      {"LASTCLIP and more", five, {"LASTCLIP.TXT", "notes.txt"}, 40},
      {"four folders", {"CONTENTS/AUDIO", "CONTENTS/CLIP", "CONTENTS/ICON", "CONTENTS/VIDEO"}, {}, 0},
      {"only .DS_Store", five, {"CONTENTS/.DS_Store"}, 100},
      {"one other file in CONTENTS", five, {"CONTENTS/x.bin"}, 40},
      {"VOICE listed after the five", with({"CONTENTS/VOICE"}), {}, 100},
      {"a folder before the five", with({"CONTENTS/ADMIN"}), {}, 40},
      {"no CONTENTS", {"Misc"}, {}, 0},
  };
  const QBF::ProviderP2 provider;
  for (const Case& c : cases) {
    // Each case starts from an empty root, since a leftover such as notes.txt would lower the
    // score of the next one.
    fs::remove_all(root);
    fs::create_directories(root);
    for (const std::string& folder : c.folders) fs::create_directories(root + "/" + folder);
    for (const std::string& file : c.files) kelvra::testkit::WriteFile(root + "/" + file, "x");
    // The case's description is streamed in, because the root path is the same for all cases and
    // would not tell them apart.
    EXPECT_EQ(provider.CanProvideFor(root), c.score) << c.what;
  }
  EXPECT_EQ(provider.CanProvideFor(root + "/CONTENTS/../CONTENTS"), 0);
  EXPECT_EQ(provider.CanProvideFor(root + "/LASTCLIP.TXT"), 0);
}

TEST(Cards, P2IconThumbnailIsABoxFilter) {
  const std::string cards = Cards();
  ASSERT_FALSE(cards.empty());
  const std::string card = cards + "/P2/CARD-1";
  const QBF::ProviderP2 provider;
  // The caller owns the picture it gets and has to hand it to DisposePicture.
  QBF::Picture* picture = provider.GetThumbnail(card, "0001AA", 64, 64, nullptr);
  ASSERT_NE(picture, nullptr);
  std::string got;
  // Rows are fetched one at a time through Row, so the comparison does not depend on how rows lie
  // in memory. Each gives 64 * 4 = 256 bytes, in all 16384.
  for (int y = 0; y < 64; ++y) got.append(reinterpret_cast<const char*>(picture->Row(y)), 64 * 4);
  // Released as soon as the bytes are copied, before an assertion below can leave the case early.
  QBF::DisposePicture(picture);
  // The 80 x 60 icon fills 64 x 48 pixels at (0, 16); each pixel the mean of
  // its source box, the 16 rows above transparent black.
  const std::string out = kelvra::testkit::TempPath("box.raw");
  // Works out the expected picture independently with numpy. Box edges are whole numbers: column 3
  // starts at 3 * 80 // 64 = 3 and ends before 4 * 80 // 64 = 5, and row 3 likewise covers source
  // rows 3 and 4, so that pixel is the mean of four, rounded down. A BMP of positive height stores
  // its bottom row first, hence the flip. The quoted 'PY' keeps the shell from expanding anything
  // in the script.
  ASSERT_TRUE(kelvra::testkit::RunCommand(
      "/usr/bin/python3 - " + kelvra::testkit::Quote(card + "/CONTENTS/ICON/0001AA.BMP") + " " +
      kelvra::testkit::Quote(out) +
      " <<'PY'\n"
      "import struct, sys, numpy as np\n"
      "b = open(sys.argv[1], 'rb').read()\n"
      "off, = struct.unpack_from('<I', b, 10); w, h = struct.unpack_from('<ii', b, 18)\n"
      "row = (w * 3 + 3) // 4 * 4\n"
      "src = np.frombuffer(b, np.uint8, row * abs(h), off).reshape(abs(h), row)[:, :w * 3].reshape(abs(h), "
      "w, 3)\n"
      "src = src[::-1] if h > 0 else src\n"
      "W = H = 64; fw, fh = 64, 48; x0, y0 = 0, 16\n"
      "dst = np.zeros((H, W, 4), np.uint8)\n"
      "for r in range(fh):\n"
      "  for c in range(fw):\n"
      "    box = src[r * 60 // fh:(r + 1) * 60 // fh, c * 80 // fw:(c + 1) * 80 // fw].reshape(-1, "
      "3).astype(np.int64)\n"
      "    dst[y0 + r, x0 + c, :3] = box.sum(0) // len(box); dst[y0 + r, x0 + c, 3] = 255\n"
      "open(sys.argv[2], 'wb').write(dst.tobytes())\n"
      "PY\n"));
  const std::string want = kelvra::testkit::ReadFile(out);
  ASSERT_EQ(want.size(), got.size());
  // Compared inside EXPECT_TRUE so that a failure does not print two strings of 16384 bytes.
  EXPECT_TRUE(want == got);
  EXPECT_EQ(provider.GetThumbnail(card, "0004AA", 64, 64, nullptr), nullptr) << "no icon";
}

// Feeds the provider a card with malicious clip files, icons and links. It must still list the
// clips, while nothing from outside the card may show up in a field.
TEST(Cards, P2HostileInput) {
  const std::string cards = Cards();
  ASSERT_FALSE(cards.empty());
  const std::string card = cards + "/P2-HOSTILE/CARD";
  const QBF::ProviderP2 provider;
  // Entity tricks are refused, the link loop is not walked into.
  const QBF::ProviderContent content =
      provider.GetContent(card, {"Name", "identifier", "ExtraPath"}, nullptr);
  EXPECT_FALSE(HoldsPasswdText(content));
  // With the clip's XML refused, the name falls back to the clip's key, so the row stays in the
  // listing.
  EXPECT_EQ(content.at("0001XX").at("Name"), FieldValue("0001XX"));
  EXPECT_EQ(content.at("0002XX").at("Name"), FieldValue("0002XX"));
  for (const char* key : {"0001XX", "0002XX", "0003XX", "0004XX"})
    EXPECT_EQ(provider.GetThumbnail(card, key, 64, 64, nullptr), nullptr) << key;
  QBF::Picture* topDown = provider.GetThumbnail(card, "0005XX", 64, 64, nullptr);
  ASSERT_NE(topDown, nullptr);
  // Byte 3 of a row is the alpha of its first pixel. 255 shows that the icon was drawn at row 40,
  // where untouched ground would be 0.
  EXPECT_EQ(topDown->Row(40)[3], 255);
  QBF::DisposePicture(topDown);
}

TEST(Cards, XDCAMEXTakesListedOnceAndFollowedAcrossCards) {
  const std::string cards = Cards();
  ASSERT_FALSE(cards.empty());
  const std::string card = cards + "/EX/CARD-1";
  const std::string other = cards + "/EX/CARD-2";
  const QBF::ProviderXDCAMEX provider;
  EXPECT_EQ(provider.CanProvideFor(card), 100);
  // Only the card's root is recognised, not the BPAV folder within it.
  EXPECT_EQ(provider.CanProvideFor(card + "/BPAV"), 0);
  // Keys of this provider are full paths of the clips' XML files, unlike the bare clip names of
  // the P2 provider.
  const std::string clpr = card + "/BPAV/CLPR/";
  const QBF::ProviderContent content = provider.GetContent(card, {"Name", "Path", "duration"}, nullptr);
  std::vector<std::string> keys;
  for (const auto& [key, row] : content) keys.push_back(key);
  // The take's two clips on this card are one item.
  EXPECT_EQ(keys, (std::vector<std::string>{clpr + "123_0001_01/123_0001_01M01.XML",
                                            clpr + "123_0003_01/123_0003_01M01.XML"}));
  const QBF::ContentRow& take = content.at(keys[0]);
  EXPECT_EQ(take.at("Name"), FieldValue("Bridge"));
  EXPECT_EQ(take.at("duration"), FieldValue("00:00:10:00"));
  for (const auto& [key, row] : content) EXPECT_EQ(CodecOf(*row.at("Path").Text()), "mpeg4\n") << key;
  // With the shot name shown, the name is the essence file's.
  EXPECT_EQ(provider.GetContent(card, {"Name", "shotName"}, nullptr).at(keys[0]).at("Name"),
            FieldValue("123_0001_01.MP4"));

  const auto files = [](const std::string& bpav, const std::string& clip) {
    const std::string d = bpav + "/CLPR/" + clip + "/" + clip;
    // The .MP4 stands both first and last in a clip's part of the list, so a provider that drops
    // repeated paths would fail the comparison.
    return std::vector<std::string>{d + ".MP4", d + "M01.XML", d + "R01.BIM", d + "I01.PPN", d + ".MP4"};
  };
  // Strings the parts together in the order given, which is the order the provider has to keep.
  const auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // Only Name is asked for, yet the single-item call also returns ExtraPath, where the P2
  // provider's single-item call leaves it out.
  const QBF::ProviderContent one = provider.GetContent(card, keys[0], {"Name"});
  const std::string b1 = card + "/BPAV", b2 = other + "/BPAV";
  // The order is fixed: the clips of the take across both cards, then each card's take files, then
  // each card's media profile.
  EXPECT_EQ(Texts(one.at(keys[0]).at("ExtraPath")),
            join({files(b1, "123_0001_01"),
                  files(b1, "123_0001_02"),
                  files(b2, "123_0002_01"),
                  {b1 + "/TAKR/123_0001/123_0001M01.XML", b1 + "/TAKR/123_0001/123_0001.SMI",
                   b2 + "/TAKR/123_0002/123_0002M01.XML", b2 + "/TAKR/123_0002/123_0002.SMI",
                   b1 + "/MEDIAPRO.XML", b2 + "/MEDIAPRO.XML"}}));
  const QBF::ProviderContent alone = provider.GetContent(card, keys[1], {"Name"});
  // A clip outside any take brings only its own files and the profile of its own card; CARD-2 does
  // not appear.
  EXPECT_EQ(Texts(alone.at(keys[1]).at("ExtraPath")),
            join({files(b1, "123_0003_01"), {b1 + "/MEDIAPRO.XML"}}));

  QBF::Picture* icon = provider.GetThumbnail(card, keys[0], 64, 64, nullptr);
  ASSERT_NE(icon, nullptr);
  // 64 x 64 was asked for and 16 x 16 comes back, so callers must read the size from the picture.
  EXPECT_EQ(icon->width, 16);
  EXPECT_EQ(icon->height, 16);
  QBF::DisposePicture(icon);
}

// Checks the refusal of outside paths twice, once in the profile reader itself and once through
// the provider that uses it.
TEST(Cards, XDCAMEXPathsLeavingTheCardAreDropped) {
  const std::string cards = Cards();
  ASSERT_FALSE(cards.empty());
  const std::string card = cards + "/EX-HOSTILE/CARD";
  std::vector<QBF::XdcamMaterial> materials;
  QBF::ProviderXDCAMEX::ReadMediaProfile(card + "/BPAV/MEDIAPRO.XML", materials);
  // An entry that points outside the card is dropped whole; it is not kept with a trimmed or blank
  // path.
  EXPECT_TRUE(materials.empty());
  const QBF::ProviderXDCAMEX provider;
  const std::string key = card + "/BPAV/CLPR/999_0001_01/999_0001_01M01.XML";
  const QBF::ProviderContent one = provider.GetContent(card, key, {"Name"});
  // The field is present and holds a list without items. That is not the same as an empty field
  // value, since values of different kinds never compare equal.
  EXPECT_EQ(one.at(key).at("ExtraPath"), FieldValue(FieldValue::List{}));
  EXPECT_FALSE(HoldsPasswdText(one));
}

// Each handler's fields are what xmllint reads from the clip's XML, and
// exiftool reads the same from the packet the handler makes.
TEST(Cards, CardHandlersMapTheClipXml) {
  ASSERT_TRUE(kelvra::testkit::HaveTool("exiftool"));
  const std::string cards = Cards();
  ASSERT_FALSE(cards.empty());
  struct Field {
    const char* column;
    const char* xpath;
    // Null where only the column is checked and the packet is not searched for a tag.
    const char* exiftool;
  };
  struct Case {
    std::string path;
    std::vector<Field> fields;
  };
  // The EX files use XML namespaces, and xmllint --xpath has no prefixes bound, so those queries
  // match by local-name(). The P2 relation is four labelled ids joined by semicolons. The EX
  // relation is a single umid, that of the material which has the clip as a component and whose
  // uri contains TAKR.
  const std::vector<Case> cases = {
      {cards + "/P2/CARD-1/CONTENTS/CLIP/0002AA.XML",
       {{"identifier", "string(//ClipContent/GlobalClipID)", "XMP-dc:Identifier"},
        {"shotName", "string(//UserClipName)", nullptr},
        {"Make", "string(//Device/Manufacturer)", "XMP-tiff:Make"},
        {"Model", "string(//Device/ModelName)", "XMP-tiff:Model"},
        {"SerialNumber", "string(//Device/*[name()='SerialNo.'])", "XMP-aux:SerialNumber"},
        {"scene", "string(//Scenario/*[name()='SceneNo.'])", "XMP-xmpDM:Scene"},
        {"startTimecode", "string(//Video/StartTimecode)", nullptr},
        {"relation",
         "concat('globalShotID:', //GlobalShotID, ';topGlobalClipID:', //Top/GlobalClipID, "
         "';previousGlobalClipID:', //Previous/GlobalClipID, ';nextGlobalClipID:', //Next/GlobalClipID)",
         nullptr}}},
      {cards + "/EX/CARD-1/BPAV/CLPR/123_0001_01/123_0001_01M01.XML",
       {{"identifier", "string(//*[local-name()='TargetMaterial']/@umidRef)", "XMP-dc:Identifier"},
        {"shotName", "string(//*[local-name()='Title']/@usAscii)", "XMP-xmpDM:ShotName"},
        {"Make", "string(//*[local-name()='Device']/@manufacturer)", "XMP-tiff:Make"},
        {"Model", "string(//*[local-name()='Device']/@modelName)", "XMP-tiff:Model"},
        {"videoCompressor", "string(//*[local-name()='VideoFrame']/@videoCodec)",
         "XMP-xmpDM:VideoCompressor"},
        {"relation",
         "string(//*[local-name()='Material'][*[local-name()='Component']/@umid="
         "'060A2B340101010501010D4313000000A1'][contains(@uri,'TAKR')]/@umid)",
         nullptr}}},
  };
  for (const Case& c : cases) {
    std::set<std::string> names;
    // Only the columns of this case are asked for, so the mask is built from their names.
    for (const Field& f : c.fields) names.insert(f.column);
    const QBF::ContentRow row = QBF::ReadXmpFieldsFromFile(c.path, QBF::MakeXmpFieldMask(names));
    std::string packet;
    // The kind is told from the path alone and picks both the function that makes the packet and
    // the sidecar's name.
    const bool p2 = xmp::CardClipKindOfPath(c.path) == xmp::CardClipKind::kP2;
    ASSERT_TRUE(p2 ? xmp::MakeP2ClipPacket(c.path, &packet) : xmp::MakeXDCAMEXClipPacket(c.path, &packet));
    const std::string sidecar = kelvra::testkit::TempPath(p2 ? "p2.xmp" : "ex.xmp");
    // exiftool reads files, so the packet has to be on disk before the loop below.
    ASSERT_TRUE(kelvra::testkit::WriteFile(sidecar, packet));
    // For the EX relation the path is cut before "/CLPR/", which leaves the card's BPAV folder,
    // and MEDIAPRO.XML lies directly in it.
    for (const Field& f : c.fields) {
      // The take's umid comes from the card's media profile.
      const std::string source = std::string(f.column) == "relation" && !p2
                                     ? c.path.substr(0, c.path.find("/CLPR/")) + "/MEDIAPRO.XML"
                                     : c.path;
      std::string want = kelvra::testkit::RunTool("xmllint --xpath " + kelvra::testkit::Quote(f.xpath) + " " +
                                                  kelvra::testkit::Quote(source));
      // xmllint ends its output with a newline that is not part of the value; just one is removed.
      if (!want.empty() && want.back() == '\n') want.pop_back();
      // Stops the case with the column's name; otherwise at() in the next line would throw without
      // saying which column is missing.
      ASSERT_NE(row.count(f.column), 0u) << f.column;
      EXPECT_EQ(row.at(f.column), FieldValue(want)) << c.path << " " << f.column;
      if (f.exiftool) {
        // -s3 prints the bare value without the tag's name, so it can be compared with the xmllint
        // text directly.
        std::string read = kelvra::testkit::RunTool("exiftool -s3 -" + std::string(f.exiftool) + " " +
                                                    kelvra::testkit::Quote(sidecar));
        while (!read.empty() && read.back() == '\n') read.pop_back();
        EXPECT_EQ(read, want) << f.exiftool;
      }
    }
  }
}

// A listing reads a clip's fields a few at a time from one read of its file:
// each row read alone is what one read of them all gives.
TEST(Cards, FieldsReadInPartsEqualOneRead) {
  const std::string cards = Cards();
  ASSERT_FALSE(cards.empty());
  const QBF::XmpFieldMask all = QBF::MakeXmpFieldMask(QBF::GetXmpFieldList());
  // One file for each of three card formats: a P2 clip, an EX clip and an AVCHD stream.
  for (const std::string& path : {cards + "/P2/CARD-1/CONTENTS/CLIP/0002AA.XML",
                                  cards + "/EX/CARD-1/BPAV/CLPR/123_0001_01/123_0001_01M01.XML",
                                  cards + "/AVCHD-CARD/PRIVATE/AVCHD/BDMV/STREAM/00000.MTS"}) {
    const QBF::ContentRow whole = QBF::ReadXmpFieldsFromFile(path, all);
    // Without this check two empty rows would compare equal and the case would prove nothing.
    ASSERT_FALSE(whole.empty()) << path;
    const QBF::XmpFieldSource source(path);
    ASSERT_TRUE(source.Found()) << path;
    QBF::ContentRow parts;
    // Runs from the last column to the first, so a result that depends on reading in ascending
    // order would show. The index is signed because the loop ends when it falls below 0.
    for (int i = QBF::kXmpColumnCount - 1; i >= 0; --i) {
      QBF::XmpFieldMask one;
      one.set(static_cast<std::size_t>(i));
      // merge adds only keys that are not there yet, so a value read earlier is not replaced by a
      // later read.
      parts.merge(source.Read(one));
    }
    EXPECT_EQ(parts, whole) << path;
  }
  // A file that does not exist is no error: Found() says so, and reading from such a source gives
  // an empty row.
  const QBF::XmpFieldSource missing(cards + "/P2/CARD-1/CONTENTS/CLIP/9999ZZ.XML");
  EXPECT_FALSE(missing.Found());
  EXPECT_TRUE(missing.Read(all).empty());
}

}  // namespace
