/*
 * Runs the volume provider, the mount check and the sibling folder walk against a mount table
 * written by the test. The VolumeTable fixture points the shell's volume source at that table and
 * at made-up device facts, and resets both afterwards, so results don't depend on the machine's
 * own mounts. The SiblingFolders tests at the end use ordinary folders and no table. Collect
 * records what a walk visits and can end it early.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FieldValuePrinter.h"
#include "browsefeed/DirVisitor.h"
#include "browsefeed/WinProviderVolume.h"
#include "shell/Volumes.h"
#include "testing/TempFiles.h"
#include "yulcore/Utf16.h"

namespace {

using QBF::FieldValue;

// A mount table with a labelled card, a fixed disk without a label, a
// network share, a tmpfs and a card mounted over by another; the mount
// points are folders of the test, so they can be looked at.
class VolumeTable : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = kelvra::testkit::TempPath("mnt");
    ::mkdir(base_.c_str(), 0755);
    // There is no folder for "gone", which the table names all the same; this separates being
    // listed from being mounted.
    for (const char* name : {"CARD", "disk", "share", "run", "over"})
      ::mkdir((base_ + "/" + name).c_str(), 0755);
    const std::string table = base_ + "/table";
    // A line holds device, mount point, file system type and options. "over" appears twice, and
    // the later line, /dev/sdd1, is the one expected to show.
    ASSERT_TRUE(kelvra::testkit::WriteFile(
        table, "/dev/sdb1 " + base_ + "/CARD vfat rw 0 0\n" + "/dev/nvme0n1p2 " + base_ +
                   "/disk ext4 rw 0 0\n" + "//nas/crew " + base_ + "/share cifs rw 0 0\n" + "tmpfs " + base_ +
                   "/run tmpfs rw 0 0\n" + "/dev/sdc1 " + base_ + "/over vfat rw 0 0\n" + "/dev/sdd1 " +
                   base_ + "/over exfat rw 0 0\n" + "/dev/sde1 " + base_ + "/gone vfat rw 0 0\n"));
    shell::SetVolumeSourceForTesting(table, [](const std::string& device) {
      // Devices not named below keep the default facts and so have no label, as with the fixed
      // disk and "gone".
      shell::DeviceFacts facts;
      if (device == "/dev/sdb1") facts = {"CARD", true, false};
      if (device == "/dev/sdd1") facts = {"B-CAM", true, false};
      return facts;
    });
  }
  // The source is set through a free function and outlives the fixture, so it has to be reset for
  // the tests that follow.
  void TearDown() override { shell::SetVolumeSourceForTesting({}, {}); }

  std::string base_;
  QBF::WinProviderVolume provider_;
};

// Names are the mount point plus a note in brackets: the label if there is one, the remote name
// for a share, otherwise "Local Disk".
TEST_F(VolumeTable, ListsDrivesAndShares) {
  const QBF::ProviderContent content =
      provider_.GetContent("volumes:", {"Name", "Path", "ExtraPath"}, nullptr);
  const std::pair<std::string, std::string> expected[] = {
      {base_ + "/CARD", base_ + "/CARD (CARD)"},         {base_ + "/disk", base_ + "/disk (Local Disk)"},
      {base_ + "/gone", base_ + "/gone (Local Disk)"},   {base_ + "/over", base_ + "/over (B-CAM)"},
      {base_ + "/share", base_ + "/share (//nas/crew)"},
  };
  // Seven table lines give five rows: the tmpfs is left out and the two mounts on "over" count
  // once.
  ASSERT_EQ(content.size(), std::size(expected));
  for (const auto& [key, name] : expected) {
    SCOPED_TRACE(key);
    const QBF::ContentRow& row = content.at(key);
    EXPECT_EQ(row.at("Name"), FieldValue(name));
    EXPECT_EQ(row.at("Path"), FieldValue(key));
    // An ExtraPath that was asked for is present with an empty value; at() would throw if it were
    // missing.
    EXPECT_TRUE(row.at("ExtraPath").IsEmpty());
  }
  EXPECT_EQ(provider_.GetContent("volumes:", base_ + "/CARD", {"Name"}),
            (QBF::ProviderContent{{base_ + "/CARD", {{"Name", base_ + "/CARD (CARD)"}}}}));
  // Asking for the tmpfs by name gives no row either, so the filter holds for single items too.
  EXPECT_TRUE(provider_.GetContent("volumes:", base_ + "/run", {"Name"}).empty());
}

TEST_F(VolumeTable, OnlyTheVolumeListIsShown) {
  // Only the exact text "volumes:" matches. Case, a missing colon or a trailing slash is enough to
  // refuse, and GetContent refuses by itself without relying on CanProvideFor being asked first.
  for (const char* path : {"Volumes:", "volumes", "volumes:/", "/", ""}) {
    EXPECT_EQ(provider_.CanProvideFor(path), 0) << path;
    EXPECT_TRUE(provider_.GetContent(path, {"Name"}, nullptr).empty()) << path;
  }
  EXPECT_EQ(provider_.CanProvideFor("volumes:"), 100);
  EXPECT_FALSE(provider_.IsUserSelectable());
  EXPECT_EQ(provider_.GetThumbnail("volumes:", base_ + "/CARD", 16, 16, nullptr), nullptr);
}

// Being mounted takes both an entry in the table and a folder that exists. "gone" lacks the
// folder, while base_ exists but is no mount point.
TEST_F(VolumeTable, MountCheck) {
  EXPECT_TRUE(QBF::IsVolumeMounted(base_ + "/CARD"));
  EXPECT_FALSE(QBF::IsVolumeMounted(base_ + "/gone")) << "listed, but nothing is there";
  EXPECT_FALSE(QBF::IsVolumeMounted(base_ + "/run")) << "not a volume";
  EXPECT_FALSE(QBF::IsVolumeMounted(base_));
}

class Collect : public QBF::DirVisitor {
 public:
  explicit Collect(std::size_t stopAfter = 1000) : stopAfter_(stopAfter) {}
  bool Visit(const yulcore::filesupport::Dir& folder) override {
    seen.push_back(yulcore::ToUTF8(folder.FullPath()));
    // True asks for the next folder, false ends the walk. The folder is stored before the
    // comparison, so a limit of 1 still records one.
    return seen.size() < stopAfter_;
  }
  std::vector<std::string> seen;

 private:
  std::size_t stopAfter_;
};

TEST_F(VolumeTable, WalkFromAMountPointVisitsTheOtherVolumes) {
  Collect all;
  QBF::VisitSiblingFolders(base_ + "/disk", all);
  // For a mount point the siblings are the other volumes, not the folders beside it, so "run" is
  // missing. They come in table order, with "share" before "over", and "gone" is passed over
  // because nothing is there.
  EXPECT_EQ(all.seen, (std::vector<std::string>{base_ + "/CARD", base_ + "/share", base_ + "/over"}));
  Collect first(1);
  QBF::VisitSiblingFolders(base_ + "/disk", first);
  EXPECT_EQ(first.seen, (std::vector<std::string>{base_ + "/CARD"}));
}

// Folders beside a card folder: never the folder itself, a file or a link.
TEST(SiblingFolders, VisitsTheOtherFoldersOnly) {
  const std::string root = kelvra::testkit::TempPath("drive");
  ::mkdir(root.c_str(), 0755);
  for (const char* name : {"CARD1", "CARD2", "CARD3"}) ::mkdir((root + "/" + name).c_str(), 0755);
  ASSERT_TRUE(kelvra::testkit::WriteFile(root + "/notes.txt", "x"));
  // The link points back at its own parent folder. It leads to a directory, so a walk that
  // followed links would report it.
  ASSERT_EQ(::symlink(root.c_str(), (root + "/loop").c_str()), 0);
  Collect all;
  QBF::VisitSiblingFolders(root + "/CARD1", all);
  EXPECT_EQ(all.seen, (std::vector<std::string>{root + "/CARD2", root + "/CARD3"}));
  Collect first(1);
  QBF::VisitSiblingFolders(root + "/CARD1", first);
  EXPECT_EQ(first.seen.size(), 1u);
}

TEST(SiblingFolders, SkippedEntries) {
  // "." and ".." carry just the directory attribute. In the last case the system bit is set
  // together with the directory bit, so attributes must be tested bit by bit, not compared as a
  // whole.
  const std::pair<const char*, std::uint32_t> skipped[] = {{".", QBF::kAttrDirectory},
                                                           {"..", QBF::kAttrDirectory},
                                                           {".profile", QBF::kAttrHidden},
                                                           {"tty0", QBF::kAttrDevice},
                                                           {"sys", QBF::kAttrSystem | QBF::kAttrDirectory}};
  for (const auto& [name, attributes] : skipped) {
    QBF::FindEntry entry;
    entry.name = name;
    entry.attributes = attributes;
    EXPECT_TRUE(QBF::IsSkippedFindEntry(entry)) << name;
  }
  // The counterpart: an ordinary name with the normal attribute has to get through.
  QBF::FindEntry plain;
  plain.name = "clip.mxf";
  plain.attributes = QBF::kAttrNormal;
  EXPECT_FALSE(QBF::IsSkippedFindEntry(plain));
}

}  // namespace
