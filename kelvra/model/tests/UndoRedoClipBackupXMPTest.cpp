/*
 * Checks that a backup record captures the XMP packet a file holds when it is executed and writes
 * that packet back on undo. The test changes the title on disk outside the undo system, so the
 * restored title can only come from the record.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/UndoRedoClipBackupXMP.h"
#include "model/UndoRedoMgr.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "xmp/XMP.h"

namespace {

using kelvra::ui::UndoRedoClipBackupXMP;
using kelvra::ui::UndoRedoMgr;

// A metadata file whose dc:title is `title`.
void WriteTitle(const std::string& path, const std::string& title) {
  SXMPMeta meta;
  meta.SetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", title.c_str());
  std::string packet;
  meta.SerializeToBuffer(&packet, 0, 0, "", "", 0);
  std::ofstream(path, std::ios::binary) << packet;
}

std::string ReadTitle(const std::string& path) {
  SXMPFiles files;
  SXMPMeta meta;
  std::string title;
  // The title stays empty when the file does not open or has no packet, so a failed read shows up
  // as a mismatch.
  if (files.OpenFile(path, kXMP_UnknownFile, kXMPFiles_OpenForRead) && files.GetXMP(&meta))
    meta.GetLocalizedText(kXMP_NS_DC, "dc:title", "", "x-default", nullptr, &title, nullptr);
  files.CloseFile();
  return title;
}

TEST(ClipBackupXMPRecord, UndoPutsTheFilesPacketBackAndAFileWithoutOneLeavesNoRecord) {
  cliptest::FreshUndo undo;
  cliptest::TestHost host;
  // The toolkit must be initialized before WriteTitle builds its first metadata object.
  SXMPMeta::Initialize();
  SXMPFiles::Initialize();
  const std::string dir = kelvra::testkit::TempPath("backup");
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/Shot.xmp";
  WriteTitle(file, "before");
  cliptest::CClipInfoPtr clip = cliptest::MakeClip(&host);

  UndoRedoMgr* manager = UndoRedoMgr::Get();
  auto* record = new UndoRedoClipBackupXMP(nullptr, clip, yulcore::ToUTF16(file), false);
  // This extra reference keeps the record valid for the packet check after the manager has taken
  // it; the Release below gives it back.
  record->AddRef();
  manager->BeginUndoGroup(u"Link Media");
  manager->Execute(record);
  manager->EndUndoGroup();
  EXPECT_NE(record->GetBackupPacket().find("before"), std::string::npos);
  record->Release();
  WriteTitle(file, "after");
  manager->Undo();
  EXPECT_EQ(ReadTitle(file), "before");

  // A file without XMP (not even a file the toolkit reads): the record is
  // dropped, the step has nothing to undo.
  manager->ClearUndo();
  // The undo above left its step available for redo, so both sides are emptied and CanUndo starts
  // out false for the second case.
  manager->ClearRedo();
  const std::string empty = dir + "/Plain.avi";
  std::ofstream(empty) << "not a RIFF file";
  manager->BeginUndoGroup(u"Link Media");
  manager->Execute(new UndoRedoClipBackupXMP(nullptr, clip, yulcore::ToUTF16(empty), false));
  manager->EndUndoGroup();
  EXPECT_FALSE(manager->CanUndo());
}

}  // namespace
