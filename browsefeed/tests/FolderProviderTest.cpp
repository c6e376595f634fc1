/*
 * Runs the folder provider against a real directory tree and checks listings, dates, field
 * selection, single items, refused input and icons. The fixture builds the tree before each case
 * in a folder named after that case, and the cases then only read it. Expected dates come from
 * Python, run in the time zone that the fixture sets for the process, so both sides must keep
 * using the same zone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "FieldValuePrinter.h"
#include "TestSupport.h"
#include "browsefeed/ProviderRequest.h"
#include "browsefeed/WinProviderDirectory.h"
#include "browsefeed/WinProviderVolume.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using qbftest::PolledRequest;

using QBF::ByteSize;
using QBF::FieldValue;

// The tree every case lists: a plain file, a read-only one, a sparse file
// of 5 GiB, a folder, a dot file, links to a folder and a file, a dangling
// link and a FIFO.
class FolderTree : public ::testing::Test {
 protected:
  // The time zone is set first, because dates are shown in local time. A fatal assertion in SetUp
  // makes GoogleTest skip the case's body, so no case runs on half a tree.
  void SetUp() override {
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    root_ = kelvra::testkit::TempPath(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ::mkdir(root_.c_str(), 0755);
    ::mkdir((root_ + "/sub").c_str(), 0755);
    ASSERT_TRUE(kelvra::testkit::WriteFile(root_ + "/a.txt", "hello"));
    ASSERT_TRUE(kelvra::testkit::WriteFile(root_ + "/.hidden", "x"));
    ASSERT_TRUE(kelvra::testkit::WriteFile(root_ + "/readonly.txt", "r"));
    ::chmod((root_ + "/readonly.txt").c_str(), 0444);
    const int fd = ::open((root_ + "/big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, so the file reports 5368709120 bytes, more than 32
    // bits can hold, yet takes up next to no disk space. The ll suffix is needed: 5 << 30
    // overflows an int.
    ASSERT_EQ(::ftruncate(fd, 5ll << 30), 0);
    ::close(fd);
    // A relative target is resolved from the link's own folder, an absolute one like the next from
    // the root; the provider must follow both.
    ASSERT_EQ(::symlink("sub", (root_ + "/link-to-sub").c_str()), 0);
    ASSERT_EQ(::symlink((root_ + "/a.txt").c_str(), (root_ + "/link-to-file").c_str()), 0);
    // The link's own size is the length of its target text, and "missing" has 7 letters: the 7
    // expected in the table of facts.
    ASSERT_EQ(::symlink("missing", (root_ + "/dangling").c_str()), 0);
    // Opening a FIFO for reading blocks until a writer comes, so a provider that opened each entry
    // would hang here.
    ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0644), 0);
    // 2009-03-07 14:07:09.250 in New York (before the change to summer time).
    const timespec times[2] = {{1236452829, 250000000}, {1236452829, 250000000}};
    ::utimensat(AT_FDCWD, (root_ + "/a.txt").c_str(), times, 0);
  }

  std::set<std::string> AllFields() const { return provider_.GetFieldList(); }

  std::string root_;
  QBF::WinProviderDirectory provider_;
};

TEST_F(FolderTree, ListsVisibleEntriesWithTheirFacts) {
  const QBF::ProviderContent content = provider_.GetContent(root_, AllFields(), nullptr);
  std::vector<std::string> keys;
  for (const auto& [key, row] : content) keys.push_back(key);
  // Nine entries were made and seven are listed: the dot file and the FIFO are left out.
  EXPECT_EQ(keys, (std::vector<std::string>{"a.txt", "big.bin", "dangling", "link-to-file", "link-to-sub",
                                            "readonly.txt", "sub"}));

  // key, Name, Path, directory, read-only, reparse point, sparse, normal, size
  struct Expect {
    const char* key;
    std::string name;
    std::string path;
    const char* dir;
    const char* readOnly;
    const char* reparse;
    const char* sparse;
    // "Normal" stands only where no other mark does, so in this table a.txt alone has it.
    const char* normal;
    std::uint64_t size;
  } cases[] = {
      {"a.txt", "a.txt", root_ + "/a.txt", "", "", "", "", "Normal", 5},
      {"big.bin", "big.bin", root_ + "/big.bin", "", "", "", "Sparse File", "", 5ull << 30},
      {"dangling", "dangling", root_ + "/dangling", "", "", "Reparse Point", "", "", 7},
      {"link-to-file", "a.txt", root_ + "/a.txt", "", "", "Reparse Point", "", "", 5},
      {"link-to-sub", "sub", root_ + "/sub", "D", "", "Reparse Point", "", "", 0},
      {"readonly.txt", "readonly.txt", root_ + "/readonly.txt", "", "R", "", "", "", 1},
      {"sub", "sub", root_ + "/sub", "D", "", "", "", "", 0},
  };
  // A link that resolves is keyed by its own name but shows the name, path and size of its target:
  // link-to-file gives a.txt and 5 bytes. The dangling link has no target to show and keeps its
  // own name and size.
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.key);
    const QBF::ContentRow& row = content.at(e.key);
    EXPECT_EQ(row.at("Name"), FieldValue(e.name));
    EXPECT_EQ(row.at("Path"), FieldValue(e.path));
    EXPECT_EQ(row.at("02"), FieldValue(e.path));
    // This field holds no value at all, whereas the fields in the loop below hold an empty text.
    EXPECT_TRUE(row.at("ExtraPath").IsEmpty());
    EXPECT_EQ(row.at("06"), FieldValue(e.dir));
    EXPECT_EQ(row.at("12"), FieldValue(e.readOnly));
    EXPECT_EQ(row.at("13"), FieldValue(e.reparse));
    EXPECT_EQ(row.at("14"), FieldValue(e.sparse));
    EXPECT_EQ(row.at("09"), FieldValue(e.normal));
    for (const char* never : {"03", "05", "08", "10", "11", "15", "16", "18"})
      EXPECT_EQ(row.at(never), FieldValue("")) << never;
    // Sizes are compared for files and links to files only; the 0 in the folder rows of the table
    // is not checked.
    if (std::string(e.dir).empty()) {
      EXPECT_EQ(row.at("26"), FieldValue(ByteSize(e.size)));
    }
  }
}

TEST_F(FolderTree, DatesAreLocalTimeAsPythonGivesThem) {
  ASSERT_TRUE(kelvra::testkit::HaveTool("python3"));
  const QBF::ProviderContent content = provider_.GetContent(root_, {"19", "20", "21"}, nullptr);
  EXPECT_EQ(content.at("a.txt").at("21"), FieldValue("2009-03-07 14:07:09.250"));
  for (const char* key : {"a.txt", "sub", "big.bin"}) {
    const std::string script =
        "import os,datetime,sys; st=os.stat(sys.argv[1]); "
        "f=lambda ns: datetime.datetime.fromtimestamp(ns//10**9).strftime('%Y-%m-%d "
        "%H:%M:%S')+'.%03d'%(ns%10**9//10**6); "
        "print(f(st.st_atime_ns)); print(f(st.st_mtime_ns))";
    // TZ is passed on the command line to match the fixture. The script cuts milliseconds off and
    // does not round them: 250000000 ns gives .250.
    const std::string expected =
        kelvra::testkit::RunTool("TZ=America/New_York python3 -c " + kelvra::testkit::Quote(script) + " " +
                                 kelvra::testkit::Quote(root_ + "/" + key));
    const auto& row = content.at(key);
    // Field 20 is the access time and 21 the modification time, in the order in which the script
    // prints them.
    EXPECT_EQ(*row.at("20").Text() + "\n" + *row.at("21").Text() + "\n", expected) << key;
    // Birth times exist where the file system keeps them; else the text is empty.
    const std::string& created = *row.at("19").Text();
    // 23 is the length of a full date such as 2009-03-07 14:07:09.250.
    EXPECT_TRUE(created.empty() || created.size() == 23u) << created;
  }
}

TEST_F(FolderTree, OnlyTheAskedFieldsAreFilled) {
  const auto sizeOnly = provider_.GetContent(root_, {"26"}, nullptr);
  // The whole row is compared, so a field that was not asked for would fail the case.
  EXPECT_EQ(sizeOnly.at("a.txt"), (QBF::ContentRow{{"26", ByteSize(5)}}));
  const auto none = provider_.GetContent(root_, {"no such field"}, nullptr);
  // Which entries are listed does not depend on the fields: an unknown field still gives seven
  // rows, each without content.
  EXPECT_EQ(none.size(), 7u);
  for (const auto& [key, row] : none) EXPECT_TRUE(row.empty()) << key;
}

TEST_F(FolderTree, OneItem) {
  const std::set<std::string> fields{"Name", "08"};
  // A listing leaves the dot file out, but asking for it by name works, and field 08 then marks it
  // with H.
  EXPECT_EQ(provider_.GetContent(root_, ".hidden", fields),
            (QBF::ProviderContent{{".hidden", {{"Name", ".hidden"}, {"08", "H"}}}}));
  EXPECT_TRUE(provider_.GetContent(root_, "missing", fields).empty());
  EXPECT_TRUE(provider_.GetContent(root_, "../tree", fields).empty());
  // The trailing slash makes the container an invalid browse path, so even an existing file is not
  // found through it.
  EXPECT_TRUE(provider_.GetContent(root_ + "/", "a.txt", fields).empty());
}

// Each refusal shows as empty content, so a caller cannot tell from the result alone whether a
// folder was refused, missing or aborted.
TEST_F(FolderTree, RefusedContainersAndAbort) {
  EXPECT_TRUE(provider_.GetContent(root_ + "/", AllFields(), nullptr).empty());
  EXPECT_TRUE(provider_.GetContent(root_ + "/missing", AllFields(), nullptr).empty());
  EXPECT_TRUE(provider_.GetContent(root_ + "/a.txt", AllFields(), nullptr).empty());
  PolledRequest request;
  // Aborted before the call starts, so the result does not hang on timing.
  request.Abort();
  EXPECT_TRUE(provider_.GetContent(root_, AllFields(), &request).empty());
}

TEST_F(FolderTree, FixedAnswers) {
  // 30 is below the 40 and 100 that the card providers give for folders they recognise.
  EXPECT_EQ(provider_.CanProvideFor(root_), 30);
  EXPECT_EQ(provider_.CanProvideFor(root_ + "/link-to-sub"), 30);
  EXPECT_EQ(provider_.CanProvideFor(root_ + "/a.txt"), 0);
  EXPECT_EQ(provider_.CanProvideFor(root_ + "/"), 0);
  EXPECT_EQ(provider_.GetIdentification(), "com.vostrel.Corvane.WinProviderDirectory");
  EXPECT_EQ(provider_.GetUIString(), "File Directory");
  EXPECT_EQ(provider_.GetFieldList().size(), 23u);
  EXPECT_EQ(provider_.GetDefaultFieldList(), (std::vector<std::string>{"Name", "02"}));
  EXPECT_EQ(provider_.GetFieldLabelList().at("Path"),
            "$$$/Corvane/Provider/WinDirectory/Column/ActualPath=UNC Path");
  // Index 22 is the last of the 23 fields but its key is "26", so a key must not be worked out
  // from the index.
  EXPECT_EQ(QBF::GetFolderFieldKey(22), "26");
  QBF::WinProviderVolume volumes;
  // The folder provider caps the height at 16 and passes smaller values through; the volume
  // provider returns what was asked.
  EXPECT_EQ(provider_.GetMaximumThumbnailHeight(40), 16);
  EXPECT_EQ(volumes.GetMaximumThumbnailHeight(40), 40);
  EXPECT_EQ(provider_.GetMaximumThumbnailHeight(10), 10);
  EXPECT_EQ(volumes.GetMaximumThumbnailHeight(10), 10);
}

}  // namespace

namespace {

// Icons as thumbnails: at most 16 pixels square for the folder provider,
// the size asked for by the shared routine; a folder and a file differ.
TEST_F(FolderTree, IconThumbnails) {
  QBF::Picture* file = provider_.GetThumbnail(root_, "a.txt", 48, 48, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::make_pair(file->width, file->height), std::make_pair(16, 16));
  // The picture stays square and takes the smallest of both sides and the cap: 48, 10 and 16 give
  // 10 x 10.
  QBF::Picture* folder = provider_.GetThumbnail(root_, "sub", 48, 10, nullptr);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(std::make_pair(folder->width, folder->height), std::make_pair(10, 10));
  // The shared routine has no cap, so 64 is met in full.
  QBF::Picture* big = QBF::GetShellIconThumbnail(root_, "sub", 64, 64);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->width, 64);
  QBF::Picture* small = QBF::GetShellIconThumbnail(root_, "a.txt", 16, 16);
  ASSERT_NE(small, nullptr);
  QBF::Picture* smallFolder = QBF::GetShellIconThumbnail(root_, "sub", 16, 16);
  ASSERT_NE(smallFolder, nullptr);
  EXPECT_NE(small->pixels, smallFolder->pixels);
  EXPECT_EQ(QBF::GetShellIconThumbnail(root_ + "/", "a.txt", 16, 16), nullptr) << "not a browse path";
  for (QBF::Picture* p : {file, folder, big, small, smallFolder}) QBF::DisposePicture(p);
  // The count returns to 0 only when every picture made above has been disposed of.
  EXPECT_EQ(QBF::LivePictureCount(), 0);
}

}  // namespace
