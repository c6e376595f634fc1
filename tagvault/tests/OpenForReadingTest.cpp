/*
 * Checks that a project database can be opened for reading without leaving a trace in its folder.
 * Each test records the folder's file names and hashes, opens files through KelProjectDB, and
 * compares the record afterwards. The first reads a project built by the ordinary write calls, the
 * second tries files that are not projects.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "KelProjectDB.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulcore/Utf16.h"

namespace {

using tagvault::KelProjectDB;

// What a folder holds and each file's hash: reading must change neither.
std::string FolderState(const std::string& folder) {
  // The listing reveals added or removed files, hidden ones such as a leftover journal included;
  // the hashes reveal changed content in files that are not hidden.
  return kelvra::testkit::RunTool("cd " + kelvra::testkit::Quote(folder) +
                                  " && ls -a && sha256sum * 2>/dev/null");
}

std::string MakeProject(const std::string& path) {
  KelProjectDB db;
  EXPECT_TRUE(db.Initialize(yulcore::ToUTF16(path)));
  tagvault::ProjectTblStruct project;
  project.proj_guid = u"{P}";
  project.name = u"Day 1";
  EXPECT_TRUE(db.InsertProject(project));
  tagvault::BinsTblStruct bin{u"{B}", u"{P}", u"Bin", u""};
  EXPECT_TRUE(db.InsertBin(bin));
  tagvault::ClipsTblStruct clip;
  // The records are linked by guid: the clip names bin {B}, and the bin names project {P}.
  // RetrieveClips later asks for {B}.
  clip.clip_guid = u"{C}";
  clip.bin_guid = u"{B}";
  clip.status = 3;
  clip.filename = u"clip.avi";
  EXPECT_TRUE(db.InsertClip(clip));
  // Closes the database before the caller records the folder, so that record shows the finished
  // file.
  db.Terminate();
  return path;
}

TEST(OpenForReading, ReadsAProjectAndWritesNothing) {
  const std::string folder = kelvra::testkit::TempPath("project");
  std::filesystem::create_directories(folder);
  const std::string path = MakeProject(folder + "/Day1.kvproj");
  const std::string before = FolderState(folder);
  {
    // The block ends db's life before the folder is compared, so anything written on closing would
    // be noticed too.
    KelProjectDB db;
    ASSERT_TRUE(db.OpenForReading(yulcore::ToUTF16(path)));
    tagvault::ProjectTblStruct project;
    ASSERT_TRUE(db.RetrieveProject(project));
    EXPECT_EQ(project.name, u"Day 1");
    std::vector<tagvault::ClipsTblStruct> clips;
    ASSERT_TRUE(db.RetrieveClips(u"{B}", clips));
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].filename, u"clip.avi");
    // A new guid, so the refusal cannot come from a clash with the existing bin.
    tagvault::BinsTblStruct bin{u"{B2}", u"{P}", u"More", u""};
    EXPECT_FALSE(db.InsertBin(bin)) << "a project opened for reading takes no writes";
  }
  EXPECT_EQ(FolderState(folder), before);
}

// Files that are no project are refused and left exactly as they were; a
// missing path stays missing.
TEST(OpenForReading, RefusesWhatIsNoProject) {
  const std::string folder = kelvra::testkit::TempPath("others");
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(kelvra::testkit::WriteFile(folder + "/x.kvproj", "just some text\n"));
  // SQLite opens a file of zero length as an empty database, so a successful open does not prove
  // that there is a project.
  ASSERT_TRUE(kelvra::testkit::WriteFile(folder + "/empty.kvproj", ""));
  kelvra::testkit::Sql(folder + "/foreign.kvproj", "CREATE TABLE songs (title TEXT);");
  const std::string before = FolderState(folder);
  for (const char* name : {"x.kvproj", "empty.kvproj", "foreign.kvproj", "missing.kvproj"}) {
    KelProjectDB db;
    EXPECT_FALSE(db.OpenForReading(yulcore::ToUTF16(folder + "/" + name))) << name;
    tagvault::ProjectTblStruct project;
    // After a refused open the object must not answer reads either.
    EXPECT_FALSE(db.RetrieveProject(project)) << name;
  }
  EXPECT_EQ(FolderState(folder), before);
}

}  // namespace
