/*
 * Creates a project database in a temporary folder and checks what the provider reads from it: the
 * list of clips, single clips, and files that are no projects at all. A clip's key is the project
 * path, a colon and the clip's guid, and the fixture builds keys this way for both lookups and
 * expectations. Two tests compare the folder's state before and after reading to show that
 * browsing changes nothing. Another holds a writing connection open with an uncommitted clip while
 * the provider reads.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "FieldValuePrinter.h"
#include "KelProjectDB.h"
#include "TestSupport.h"
#include "browsefeed/ProviderKVProject.h"
#include "browsefeed/ProviderRequest.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

using qbftest::PolledRequest;

using QBF::FieldValue;
using yulcore::ToUTF16;

// The listing from ls -a reveals new or vanished names, including side files a database may leave,
// and the checksums reveal changed contents. Subfolders appear by name only: sha256sum cannot hash
// them, and its complaints are discarded.
std::string FolderState(const std::string& folder) {
  return kelvra::testkit::RunTool("cd " + kelvra::testkit::Quote(folder) +
                                  " && ls -a && sha256sum * 2>/dev/null");
}

// Stored for clip {A1} alone, so a "scene" column in another row would be wrong.
const char* kPacket =
    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
    R"(<rdf:Description rdf:about="" xmlns:xmpDM="http://ns.adobe.com/xmp/1.0/DynamicMedia/">)"
    R"(<xmpDM:scene>7B</xmpDM:scene></rdf:Description></rdf:RDF></x:xmpmeta>)";

struct ClipSpec {
  const char* guid;
  const char* bin;
  std::int32_t status;
  const char* file;
  // An empty folder makes the provider look in the folder named after the clip's bin.
  std::string folder;
  double sequence;
};

// A project made through the project database: two bins, six clips, of
// which one is a placeholder and one still recording.
class Project : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so the tests of this fixture do not write into
    // each other's projects.
    folder_ = kelvra::testkit::TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_ + "/Bin A");
    std::filesystem::create_directories(folder_ + "/media");
    // No other media file is written. Clips such as a1.avi are listed all the same, so a row does
    // not require its file to exist.
    ASSERT_TRUE(kelvra::testkit::WriteFile(folder_ + "/Bin A/a2.avi", "x"));
    project_ = folder_ + "/Day1.kvproj";
    tagvault::KelProjectDB db;
    ASSERT_TRUE(db.Initialize(ToUTF16(project_)));
    tagvault::ProjectTblStruct project;
    project.proj_guid = u"{P}";
    ASSERT_TRUE(db.InsertProject(project));
    for (const char* bin : {"A", "B"}) {
      // Produces "{A}" with the name "Bin A", which is also the folder created above; this is how
      // a2.avi gets its path.
      tagvault::BinsTblStruct row{ToUTF16(std::string("{") + bin + "}"), u"{P}",
                                  ToUTF16(std::string("Bin ") + bin), u""};
      ASSERT_TRUE(db.InsertBin(row));
    }
    // Statuses 3, 4, 5 and 6 are the ones the listing is expected to show; 1, 2 and 7 are left
    // out. The sequence values deliberately disagree with the guid order.
    const ClipSpec clips[] = {
        {"{A1}", "{A}", 3, "a1.avi", folder_ + "/media", 3.0},
        {"{A2}", "{A}", 4, "a2.avi", "", 0.5},  // no folder: lies in the bin's folder
        {"{A3}", "{A}", 1, "a3.avi", folder_ + "/media", 1.0},
        {"{B1}", "{B}", 5, "b1.avi", folder_ + "/media", 2.0},
        {"{B2}", "{B}", 2, "b2.avi", folder_ + "/media", 4.0},
        {"{B3}", "{B}", 6, "b3.avi", folder_ + "/media", 5.0},
        {"{B4}", "{B}", 7, "b4.avi", folder_ + "/media", 6.0},
    };
    for (const ClipSpec& c : clips) {
      tagvault::ClipsTblStruct row;
      row.clip_guid = ToUTF16(c.guid);
      row.bin_guid = ToUTF16(c.bin);
      row.status = c.status;
      row.filename = ToUTF16(c.file);
      row.filepath = ToUTF16(c.folder);
      row.sequence = c.sequence;
      ASSERT_TRUE(db.InsertClip(row));
    }
    tagvault::xmpBlobsTblStruct xmp{u"{A1}", "", kPacket};
    ASSERT_TRUE(db.InsertXMP(xmp));
    // Ends the fixture's use of the database before the test body starts, so the provider is at
    // first its only user.
    db.Terminate();
  }

  std::string Key(const char* guid) const { return project_ + ":" + guid; }

  std::string folder_;
  std::string project_;
  QBF::ProviderKVProject provider_;
};

TEST_F(Project, ListsTheClipsWithMedia) {
  // Must be taken before the first read, or a change made by that read would be missed.
  const std::string before = FolderState(folder_);
  const QBF::ProviderContent content = provider_.GetContent(
      project_, {"Name", "Path", "ExtraPath", "DisplayPath", "ShootingSeq", "scene"}, nullptr);
  std::vector<std::string> keys;
  for (const auto& [key, row] : content) keys.push_back(key);
  // The order follows the keys, not the sequence: {A1} with 3.0 stands before {A2} with 0.5.
  EXPECT_EQ(keys, (std::vector<std::string>{Key("{A1}"), Key("{A2}"), Key("{B1}"), Key("{B3}")}));
  // ExtraPath was asked for and is present with an empty value, and the sequence 3.0 becomes text
  // with two decimals. A metadata column is treated differently: without a packet it is missing
  // from the row altogether.
  EXPECT_EQ(content.at(Key("{A1}")), (QBF::ContentRow{{"Name", "a1.avi"},
                                                      {"Path", folder_ + "/media/a1.avi"},
                                                      {"ExtraPath", FieldValue()},
                                                      {"DisplayPath", folder_ + "/media/a1.avi"},
                                                      {"ShootingSeq", "3.00"},
                                                      {"scene", "7B"}}));
  EXPECT_EQ(content.at(Key("{A2}")).at("Path"), FieldValue(folder_ + "/Bin A/a2.avi"));
  EXPECT_EQ(content.at(Key("{A2}")).at("ShootingSeq"), FieldValue("0.50"));
  EXPECT_EQ(content.at(Key("{B1}")).count("scene"), 0u) << "no packet: no metadata columns";
  EXPECT_EQ(provider_.GetContent(Key("{B1}"), {"Name"}, nullptr).size(), 4u)
      << "a place inside lists the project";
  EXPECT_EQ(FolderState(folder_), before);

  PolledRequest aborted;
  aborted.Abort();
  EXPECT_TRUE(provider_.GetContent(project_, {"Name"}, &aborted).empty());
}

TEST_F(Project, OneClip) {
  // Just the requested column comes back; no Path is added.
  EXPECT_EQ(provider_.GetContent(project_, Key("{B3}"), {"Name"}),
            (QBF::ProviderContent{{Key("{B3}"), {{"Name", "b3.avi"}}}}));
  EXPECT_EQ(provider_.GetContent(project_, Key("{A1}"), {"Name", "scene"}),
            (QBF::ProviderContent{{Key("{A1}"), {{"Name", "a1.avi"}, {"scene", "7B"}}}}));
  // The status filter of the listing applies to a direct lookup as well, so knowing the key does
  // not bring up a hidden clip. An unknown guid and a project path without a guid give nothing
  // either.
  EXPECT_TRUE(provider_.GetContent(project_, Key("{B4}"), {"Name"}).empty()) << "a timestamped placeholder";
  EXPECT_TRUE(provider_.GetContent(project_, Key("{none}"), {"Name"}).empty());
  EXPECT_TRUE(provider_.GetContent(project_, project_, {"Name"}).empty());
}

// Browsing never creates, changes or repairs a file, whatever it is.
TEST_F(Project, FilesThatAreNoProjectListNothing) {
  ASSERT_TRUE(kelvra::testkit::WriteFile(folder_ + "/x.kvproj", "a text file\n"));
  ASSERT_TRUE(kelvra::testkit::WriteFile(folder_ + "/empty.kvproj", ""));
  // A valid database without the project's tables, so this case gets past opening the file and has
  // to be turned down by what is inside.
  kelvra::testkit::Sql(folder_ + "/foreign.kvproj", "CREATE TABLE songs (title TEXT);");
  const std::string before = FolderState(folder_);
  for (const char* name : {"x.kvproj", "empty.kvproj", "foreign.kvproj", "missing.kvproj"}) {
    // The score goes by the form of the path alone: even missing.kvproj, which does not exist,
    // gets 100. Only GetContent finds out that there is nothing to read.
    EXPECT_EQ(provider_.CanProvideFor(folder_ + "/" + name), 100) << name;
    EXPECT_TRUE(provider_.GetContent(folder_ + "/" + name, {"Name"}, nullptr).empty()) << name;
  }
  // Opening a database can create a missing file or leave a journal beside it; either would change
  // this listing.
  EXPECT_EQ(FolderState(folder_), before);
}

// The program keeps writing the project (write-ahead log) while the
// browser reads it: the browser sees the committed clips, whole.
TEST_F(Project, ReadsWhileTheProgramWrites) {
  tagvault::KelProjectDB writer;
  ASSERT_TRUE(writer.Initialize(ToUTF16(project_)));
  // Switched on before the inserts, so the new clips go through the log.
  writer.SetWriteAheadLogging(true);
  tagvault::ClipsTblStruct committed;
  committed.clip_guid = u"{B5}";
  committed.bin_guid = u"{B}";
  committed.status = 3;
  committed.filename = u"b5.avi";
  // Inserted outside a transaction, so it is committed at once and the reader must see it.
  ASSERT_TRUE(writer.InsertClip(committed));
  // Stays open during the read, which keeps {B6} uncommitted and therefore invisible to the
  // provider.
  ASSERT_TRUE(writer.BeginTransaction());
  tagvault::ClipsTblStruct pending = committed;
  pending.clip_guid = u"{B6}";
  ASSERT_TRUE(writer.InsertClip(pending));
  const QBF::ProviderContent content = provider_.GetContent(project_, {"Name"}, nullptr);
  // The fixture's four listed clips plus {B5}.
  EXPECT_EQ(content.size(), 5u);
  EXPECT_EQ(content.count(Key("{B5}")), 1u);
  EXPECT_EQ(content.count(Key("{B6}")), 0u);
  writer.RollbackTransaction();
}

TEST(ProviderKVProject, PathForms) {
  const QBF::ProviderKVProject provider;
  // None of these files exist, so the text decides. The extension must be in lower case and end
  // the last path component, apart from an inner part after a colon. A bare file name without a
  // folder and a trailing slash both score 0.
  const std::pair<const char*, int> scores[] = {
      {"/p/Day1.kvproj", 100},     {"/p/Day1.kvproj:{C}", 100}, {"/p/Day1.KVPROJ", 0},
      {"/p/x.kvproj/Day1.mov", 0}, {"Day1.kvproj", 0},          {"/p/Day1.kvproj/", 0},
  };
  for (const auto& [path, score] : scores) EXPECT_EQ(provider.CanProvideFor(path), score) << path;
  EXPECT_EQ(QBF::ProviderKVProject::GetProjectPart("/p/Day1.kvproj:{C}"), "/p/Day1.kvproj");
  EXPECT_EQ(QBF::ProviderKVProject::GetInnerPart("/p/Day1.kvproj:{C}"), "{C}");
  // Without a colon there is no inner part, and the result is empty rather than the path itself.
  EXPECT_EQ(QBF::ProviderKVProject::GetInnerPart("/p/Day1.kvproj"), "");
  EXPECT_EQ(provider.GetFieldList().size(), 74u);
  EXPECT_EQ(provider.GetDefaultFieldList().size(), 19u);
  const auto labels = provider.GetFieldLabelList();
  EXPECT_EQ(labels.at("Path"), "$$$/Corvane/Provider/XMPFilesMetadata/Column/FilePath=File Path");
  EXPECT_EQ(labels.at("ShootingSeq"), "$$$/Corvane/Provider/KVProject/Column/ShootingSequence=Order");
  EXPECT_EQ(provider.GetIdentification(), "com.vostrel.Corvane.ProviderKVProject");
  EXPECT_EQ(provider.GetUIString(), "Kelvra Project");
}

}  // namespace
