/*
 * Checks how the VIDEO/HVR layout of a recorder is recognised, scored and turned into rows. The
 * tests build real folders through MakeRecorder, hand the root to CanProvideFor or GetContent and
 * compare the result with fixed answers. The source of importable extensions is shared by the
 * tests, so one that depends on it installs its own before asking. The last test needs no folders:
 * it holds the first importer question at a Gate while other threads want the same answer.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "FieldValuePrinter.h"
#include "TestSupport.h"
#include "browsefeed/ImportableTypes.h"
#include "browsefeed/ProviderSonyHDV.h"
#include "testing/TempFiles.h"

namespace {

using Mode = QBF::ProviderSonyHDV::NameMode;
using QBF::FieldValue;

// With no files the VIDEO/HVR folders are still made, which the "empty" score case relies on. The
// returned root has no trailing slash, so callers can append "/VIDEO/HVR/" to it.
std::string MakeRecorder(const std::string& name, const std::vector<std::string>& files) {
  const std::string root = kelvra::testkit::TempPath(name);
  std::filesystem::create_directories(root + "/VIDEO/HVR");
  for (const std::string& file : files) kelvra::testkit::WriteFile(root + "/VIDEO/HVR/" + file, "x");
  return root;
}

// Ends in the dot, so a case appends just the extension.
const std::string kClip = "00_0001_2008-05-20_123456.";

// Recognition accepts more than listing does: an IDX file marks a recorder but gets no row.
// Matching is strict in both modes: a lower-case extension, a letter among the digits or "-" in
// place of the last "_" fails.
TEST(ProviderSonyHDV, ClipNames) {
  struct Case {
    std::string name;
    bool recognised;
    bool listed;
  } cases[] = {
      {kClip + "M2T", true, true},   {kClip + "AVI", true, true},
      {kClip + "IDX", true, false},  {kClip + "DV", true, false},  // DV is not importable here
      {kClip + "m2t", false, false}, {"00_000A_2008-05-20_123456.M2T", false, false},
      {kClip + "M", false, false},   {"00_0001_2008-05-20-123456.M2T", false, false},
      {"TRACKS.DAT", false, false},
  };
  // Must come before the loop, because the listing answer for DV depends on this set; the
  // recognition answer does not.
  QBF::SetImportableExtensionsSource([](int) { return std::set<std::u16string>{u"M2T", u"AVI"}; });
  for (const Case& c : cases) {
    EXPECT_EQ(QBF::ProviderSonyHDV::IsClipName(c.name, Mode::kRecognition), c.recognised) << c.name;
    EXPECT_EQ(QBF::ProviderSonyHDV::IsClipName(c.name, Mode::kListing), c.listed) << c.name;
  }
}

// A TRACKS.DAT beside the clips lowers the score from 100 to 40, and the bare folder layout is
// enough for 100.
TEST(ProviderSonyHDV, Scores) {
  const QBF::ProviderSonyHDV provider;
  EXPECT_EQ(provider.CanProvideFor(MakeRecorder("with-tracks", {kClip + "M2T", kClip + "IDX", "TRACKS.DAT"})),
            40);
  EXPECT_EQ(provider.CanProvideFor(MakeRecorder("clips-only", {kClip + "M2T", kClip + "IDX"})), 100);
  EXPECT_EQ(provider.CanProvideFor(MakeRecorder("empty", {})), 100);
  // Reuses the folder made by the line before, so the zero comes from the trailing slash and not
  // from a missing folder.
  EXPECT_EQ(provider.CanProvideFor(kelvra::testkit::TempPath("empty") + "/"), 0);
  EXPECT_EQ(provider.CanProvideFor(kelvra::testkit::TempPath("empty/VIDEO")), 0);
  EXPECT_EQ(provider.CanProvideFor("relative/path"), 0);
}

// A recording split over three files is numbered part by part; every part
// carries the index file of the first part and the track list.
TEST(ProviderSonyHDV, ListsRecordingsWithTheirParts) {
  // DV has to be importable here, or the 0004 recording would get no row.
  QBF::SetImportableExtensionsSource([](int) { return std::set<std::u16string>{u"DV"}; });
  const std::string root =
      MakeRecorder("split", {"00_0003_2008-05-20_120000.M2T", "01_0003_2008-05-20_121000.M2T",
                             "02_0003_2008-05-20_122000.M2T", "00_0003_2008-05-20_120000.IDX",
                             "03_0004_2008-05-20_130000.DV", "04_0005_2008-05-20_140000.AVI",
                             "05_0005_2008-05-20_140500.AVI", "TRACKS.DAT"});
  const std::string hvr = root + "/VIDEO/HVR/";
  const QBF::ProviderContent content = QBF::ProviderSonyHDV().GetContent(root, {"Name", "Path"}, nullptr);
  // The four digits after the first "_" group the files. The suffix counts places within the group
  // and ignores the leading number: 04_0005 and 05_0005 become 0005-01 and 0005-02. A group of one
  // file, such as 0004, gets no suffix.
  const std::pair<std::string, std::string> names[] = {
      {"00_0003_2008-05-20_120000.M2T", "0003-01"}, {"01_0003_2008-05-20_121000.M2T", "0003-02"},
      {"02_0003_2008-05-20_122000.M2T", "0003-03"}, {"03_0004_2008-05-20_130000.DV", "0004"},
      {"04_0005_2008-05-20_140000.AVI", "0005-01"}, {"05_0005_2008-05-20_140500.AVI", "0005-02"}};
  // Eight files give six rows, since IDX and TRACKS.DAT are no clips. Stops here on a mismatch,
  // because content.at() below throws for a missing key.
  ASSERT_EQ(content.size(), std::size(names));
  const FieldValue index(FieldValue::List{hvr + "00_0003_2008-05-20_120000.IDX", hvr + "TRACKS.DAT"});
  for (const auto& [key, name] : names) {
    SCOPED_TRACE(key);
    const QBF::ContentRow& row = content.at(key);
    EXPECT_EQ(row.at("Name"), FieldValue(name));
    EXPECT_EQ(row.at("Path"), FieldValue(hvr + key));
    // ExtraPath comes along although only Name and Path were asked for. Without an index file in
    // the group it is left out entirely, even though TRACKS.DAT exists.
    if (name.rfind("0003", 0) == 0) {
      EXPECT_EQ(row.at("ExtraPath"), index);
    } else {
      EXPECT_EQ(row.count("ExtraPath"), 0u) << "no index file for this recording";
    }
  }
  // One item: a key that names no file still has its group number and path.
  EXPECT_EQ(QBF::ProviderSonyHDV().GetContent(root, "09_0042_2008-05-20_150000.M2T", {"Name"}),
            (QBF::ProviderContent{{"09_0042_2008-05-20_150000.M2T",
                                   {{"Name", "0042"}, {"Path", hvr + "09_0042_2008-05-20_150000.M2T"}}}}));
}

// Workers that list recorders at once ask the importers once.
TEST(ProviderSonyHDV, ImportersAreAskedOnce) {
  std::atomic<int> asked{0};
  qbftest::Gate gate;
  QBF::SetImportableExtensionsSource([&](int type) {
    EXPECT_EQ(type, QBF::kImportableAllSupported);
    // fetch_add gives the old value, so just the first asker stops at the gate; a second one would
    // pass through and raise the count.
    if (asked.fetch_add(1) == 0) gate.Arrive();
    return std::set<std::u16string>{u"DV"};
  });
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) workers.emplace_back([] { EXPECT_TRUE(QBF::IsDvImportable()); });
  gate.WaitForArrival();
  // Every worker has had the time of the first one's question to ask too.
  for (int i = 0; i < 100; ++i) std::this_thread::yield();
  // Has to precede the joins, since the first worker cannot return while the gate is closed.
  gate.Open();
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(asked.load(), 1);
}

}  // namespace
