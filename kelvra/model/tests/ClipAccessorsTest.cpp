/*
 * Checks the values a clip derives from its file name and import path, when it counts as modified,
 * its clip info file, its undoable property records and the test for unsaved metadata. The tests
 * build clips in memory and use real files under the temporary folder where a result depends on
 * the disk. Undo goes through the one shared manager, so tests that use it create a FreshUndo
 * first. Several tests walk one clip through successive states, so the order of their steps
 * matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <fstream>

#include "framework/property/PropertySetFile.h"
#include "framework/property/TypeIds.h"
#include "model/UndoRedoSetProp.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"

namespace {

using namespace cliptest;
using kelvra::ui::UndoRedoMgr;

// The result of mkdir is ignored, so a folder that already exists is reused with whatever it
// holds. Each test passes its own name to keep its files apart.
std::string Folder(const std::string& name) {
  const std::string folder = kelvra::testkit::TempDir() + "/" + name;
  ::mkdir(folder.c_str(), 0755);
  return folder;
}

TEST(ClipAccessors, ExtensionFromAFileName) {
  FreshUndo fresh;
  TestHost host;
  const CClipInfoPtr clip = MakeClip(&host);
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(u"Link");
  // The extension starts at the last dot and keeps it, so "take1.final.mov" gives ".mov". "README"
  // has no dot and leaves that value in place instead of clearing it.
  clip->SetExtensionFromFileName(u"take1.final.mov", true);
  clip->SetExtensionFromFileName(u"README", true);
  undo->EndUndoGroup();
  EXPECT_EQ(clip->GetExtension(), u".mov");
  undo->Undo();
  EXPECT_EQ(clip->GetExtension(), u"");
  EXPECT_FALSE(undo->CanUndo()) << "the name without a dot made no record";
  clip->SetExtensionFromFileName(u"A.AVI", false);
  EXPECT_EQ(clip->GetExtension(), u".AVI");
}

TEST(ClipAccessors, PathsOfANewAndALinkedClip) {
  const CClipInfoPtr clip = MakeClip();
  // With an empty import path the joining "/" is still written. The sidecar path swaps the media
  // extension for ".xmp" or appends it when there is none.
  EXPECT_EQ(clip->GetMediaFilePath(), u"/Clip");
  EXPECT_EQ(clip->GetSidecarXMPPath(), u"/Clip.xmp");
  const std::string folder = Folder("Shoot");
  clip->SetImportPath(yulcore::ToUTF16(folder));
  clip->SetFileName(u"A001.avi");
  EXPECT_EQ(clip->GetSidecarXMPPath(), yulcore::ToUTF16(folder + "/A001.xmp"));
  EXPECT_EQ(clip->GetClipInfoFilePath(), yulcore::ToUTF16(folder + "/Clip Info/A001.qdvp"));
  struct stat st {};
  EXPECT_EQ(::stat((folder + "/Clip Info").c_str(), &st), 0) << "the folder is made on the way";
  // A stored Windows folder joins with "/" and keeps its separators.
  clip->SetImportPath(u"D:\\Shoot");
  EXPECT_EQ(clip->GetMediaFilePath(), u"D:\\Shoot/A001.avi");
  // Paths that do not fit 1,023 units are refused, never cut.
  clip->SetImportPath(u"/" + std::u16string(1014, u'x'));
  // The folder has 1 + 1014 = 1015 units and "/A001.avi" adds 9, which makes 1024, one too many.
  // The media path still comes back whole, while the paths derived from it come back empty and the
  // file operations fail.
  EXPECT_EQ(clip->GetMediaFilePath().size(), 1024u);
  EXPECT_EQ(clip->GetSidecarXMPPath(), u"");
  EXPECT_EQ(clip->GetClipInfoFilePath(), u"");
  EXPECT_FALSE(clip->MediaFileExists(clip->GetMediaFilePath(), false));
  EXPECT_EQ(clip->SaveClipInfoFile(u""), CClipInfo::kFail);
}

TEST(ClipAccessors, ImportPathChangeMarksModifiedOnlyWhenItDiffers) {
  const CClipInfoPtr clip = MakeClip();
  clip->MarkModified(false);
  // A new clip's import path is already empty, so this sets an equal value and the save state
  // stays at 2. A differing path turns it to 1.
  clip->SetImportPath(u"");
  EXPECT_EQ(clip->GetSaveState(), 2u);
  clip->SetImportPath(u"/media");
  EXPECT_EQ(clip->GetSaveState(), 1u);
}

TEST(ClipAccessors, ClipInfoFile) {
  const std::string folder = Folder("info");
  const CClipInfoPtr clip = MakeClip();
  clip->SetImportPath(yulcore::ToUTF16(folder));
  clip->SetFileName(u"A002.avi");
  clip->SetScene(u"12");
  // The check for an empty blob at the end only means something if the source clip has stored its
  // packet first.
  clip->StoreXMPBlob(false);
  // Each refusal below has one cause, which the next step removes: no media file, then a file size
  // of 0, then status 8. Reordering the steps would let one cause hide another.
  EXPECT_EQ(clip->SaveClipInfoFile(u""), CClipInfo::kFail) << "no media";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next save looks for them.
  std::ofstream(folder + "/A002.avi") << "media";
  EXPECT_EQ(clip->SaveClipInfoFile(u""), CClipInfo::kFail) << "FileSize 0";
  clip->SetFileSize(5);
  clip->SetStatus(8, false);
  EXPECT_EQ(clip->SaveClipInfoFile(u""), CClipInfo::kFail) << "analysed clips get none";
  struct stat st {};
  EXPECT_NE(::stat((folder + "/Clip Info/A002.qdvp").c_str(), &st), 0);
  clip->SetStatus(3, false);
  ASSERT_EQ(clip->SaveClipInfoFile(u""), 0);
  qd::property::IPropertySet* read = qd::property::CreatePropertySet();
  ASSERT_EQ(
      qd::property::LoadPropertySetXMLFile(yulcore::ToUTF16(folder + "/Clip Info/A002.qdvp").c_str(), read),
      0);
  const CClipInfoPtr back = MakeClip(nullptr, read);
  EXPECT_EQ(back->GetScene(), u"12");
  EXPECT_EQ(back->GetXMPBlob(), "") << "the packet is not in the info file";
  read->Release();
}

TEST(ClipAccessors, UndoRecordKeepsAndRestoresTheValue) {
  FreshUndo fresh;
  const CClipInfoPtr clip = MakeClip();
  const qd::property::QDAtom scene = QDGetAtom("Scene");
  const std::u16string value = u"99";
  // Undo of a record that never ran changes nothing.
  {
    // The size 4 is in bytes: two UTF-16 units of two bytes each, without a terminator. This
    // record never goes to the manager, so the test releases it itself.
    auto* item = new kelvra::ui::UndoRedoSetProp(clip, clip->GetPropertySet(), qd::property::kTypeWcString, 0,
                                                 scene, value.data(), 4, false, false);
    item->Undo();
    EXPECT_EQ(clip->GetScene(), u"");
    item->Release();
  }
  UndoRedoMgr* undo = UndoRedoMgr::Get();
  undo->BeginUndoGroup(u"Scene");
  undo->Execute(new kelvra::ui::UndoRedoSetProp(clip, clip->GetPropertySet(), qd::property::kTypeWcString, 0,
                                                scene, value.data(), 4, false, false));
  undo->EndUndoGroup();
  EXPECT_EQ(clip->GetScene(), u"99");
  undo->Undo();
  EXPECT_EQ(clip->GetScene(), u"");
  // Redo keeps the value it finds then, not the one of the first run.
  clip->SetScene(u"5");
  undo->Redo();
  EXPECT_EQ(clip->GetScene(), u"99");
  undo->Undo();
  EXPECT_EQ(clip->GetScene(), u"5");
}

TEST(ClipAccessors, NeedsMetadataSaveComparesTheStoredTime) {
  const std::string folder = Folder("needs");
  const CClipInfoPtr clip = MakeClip();
  clip->SetImportPath(yulcore::ToUTF16(folder));
  clip->SetFileName(u"A003.avi");
  const std::string media = folder + "/A003.avi";
  std::ofstream(media) << "media";
  struct timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
  ::utimes(media.c_str(), times);
  // With the flag at 0 the answer is true whatever the times are, as the end of the test shows.
  // Setting it to 1 first makes the time comparison decide.
  clip->SetMetadataSaved(1);
  tagvault::xmpBlobsTblStruct row;
  // The media time 1700000000 is 2023-11-14 22:13:20 UTC. This stored time is one second older, so
  // a save is due once there is a packet; 22:13:21.5 below is newer, so none is.
  row.modified = "20231114T221319";
  clip->SetXMPRecord(row);
  EXPECT_FALSE(clip->NeedsMetadataSave()) << "no stored packet, whatever the times";
  row.xmp_blob = "<x:xmpmeta/>";
  clip->SetXMPRecord(row);
  EXPECT_TRUE(clip->NeedsMetadataSave()) << "the media changed after the store";
  row.modified = "20231114T221321.5";
  clip->SetXMPRecord(row);
  EXPECT_FALSE(clip->NeedsMetadataSave());
  // Neither this text nor "garbage" gives a time to compare with. The answer must then be false,
  // and no parsing exception may reach the caller.
  row.modified = "not-a-date-time";
  clip->SetXMPRecord(row);
  EXPECT_FALSE(clip->NeedsMetadataSave());
  row.modified = "garbage";
  clip->SetXMPRecord(row);
  EXPECT_FALSE(clip->NeedsMetadataSave());
  clip->SetMetadataSaved(0);
  EXPECT_TRUE(clip->NeedsMetadataSave());
  boost::posix_time::ptime time;
  clip->GetMediaFileModifiedTime(time);
  EXPECT_EQ(boost::posix_time::to_iso_string(time), "20231114T221320");
}

}  // namespace
