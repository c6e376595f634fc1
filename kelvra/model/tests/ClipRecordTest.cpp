/*
 * These tests pin the stored state of a clip: the defaults it writes, the meaning of its status
 * codes, the moves of its save state and the notifications its changes post. Defaults are read
 * back through an XML export and an outside tool, which checks the property set itself and not
 * just the getters. The media tests share a fixture that places or removes a real file and sets
 * the stored size beside it, since a status update depends on both. Status and file have to be in
 * place before UpdateStatus or UpdateEditable is called.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "framework/property/PropertySetFile.h"
#include "framework/property/TypeIds.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"

namespace {

using namespace cliptest;
using kelvra::testkit::Quote;
using kelvra::testkit::RunTool;
using kelvra::testkit::TempPath;

std::string XPath(const std::string& file, const std::string& expression) {
  // Expression and path are quoted because they pass through a shell. Errors are discarded, so a
  // failed query gives the same empty string as an empty value.
  std::string out = RunTool("xmllint --xpath " + Quote(expression) + " " + Quote(file) + " 2>/dev/null");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A new clip writes the whole table of defaults into its set; xmllint reads
// each value back from the set saved as XML.
TEST(ClipRecord, NewClipWritesTheDefaultsTable) {
  if (!kelvra::testkit::HaveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
  const CClipInfoPtr clip = MakeClip();
  const std::string path = TempPath("defaults.xml");
  ASSERT_EQ(0, qd::property::SavePropertySetXMLFile(yulcore::ToUTF16(path).c_str(), clip->GetPropertySet()));
  // The smallest 64-bit value marks an in point, out point or analysis position that is not set,
  // which leaves 0 free as a real position.
  const std::string invalid = "-9223372036854775808";
  // Forty bytes, each written as two digits and a blank, with the blank after the last pair
  // included, as the export writes it.
  const std::string zeros40 = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "00 ";
    return s;
  }();
  struct Row {
    const char* name;
    const char* type;
    std::string value;
  };
  // The 49 rows and AudioHistory, checked separately, are the 50 properties counted at the end. A
  // property added with a default needs a row here and a higher count.
  const Row rows[] = {
      {"Extension", "WCSTRING", ""},
      {"RootName", "WCSTRING", "Clip"},
      {"ImageAspectRatio", "FLOAT32", "0"},
      {"FileFormat", "INT32", "-1"},
      {"FileSize", "UINT64", "0"},
      {"EndTime2", "INT64", "0"},
      {"BaseTimeCode2", "INT64", "0"},
      {"Status", "UINT32", "1"},
      {"SaveState", "UINT32", "0"},
      {"Editable", "UINT32", "0"},
      {"FileCounter", "INT32", "0"},
      {"Discontinuity", "INT32", "0"},
      {"ImportPath", "WCSTRING", ""},
      {"XMPBlob", "STRING", ""},
      {"GUID", "WCSTRING", ""},
      {"ShotGUID", "WCSTRING", ""},
      {"Sequence", "FLOAT32", "0"},
      {"RelativePath", "UINT32", "1"},
      {"NeverAskToLocate", "UINT32", "0"},
      {"FileName", "WCSTRING", "Clip"},
      {"ScriptBasedClip", "INT32", "0"},
      {"DeletedScene", "UINT32", "0"},
      {"SearchDBStatus", "INT32", "0"},
      {"ClipName", "WCSTRING", "Clip"},
      {"Scene", "WCSTRING", ""},
      {"Take", "INT32", "0"},
      {"GoodFlag", "UINT32", "0"},
      {"Rating", "UINT32", "1"},
      {"StartTime2", "INT64", "0"},
      {"Duration2", "INT64", "0"},
      {"CreationTime", "DATA", zeros40},
      {"ImageWidth", "UINT32", "0"},
      {"ImageHeight", "UINT32", "0"},
      {"FrameDuration2", "INT64", "0"},
      {"PixelAspectRatio", "FLOAT32", "-1"},
      {"VideoPixelDepth", "UINT32", "0"},
      {"FieldOrder", "INT32", "-1"},
      {"AudioFrequency", "UINT32", "0"},
      {"AudioBits", "UINT32", "0"},
      {"AudioChannels", "UINT32", "0"},
      {"FileCodec", "WCSTRING", ""},
      {"Note", "WCSTRING", ""},
      {"DeviceName", "WCSTRING", ""},
      {"ProjectName", "WCSTRING", ""},
      {"ShotSize", "WCSTRING", ""},
      {"VideoInPoint", "INT64", invalid},
      {"VideoOutPoint", "INT64", invalid},
      {"AnalysisPosition", "INT64", invalid},
      {"Position", "INT64", "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string at = "//PROPERTY[@NAME='" + std::string(row.name) + "']/ENTRY/*";
    // The element name gives the type and also proves that the property exists. A missing one
    // would give an empty name, whereas the value check below could not tell it from an empty
    // string.
    EXPECT_EQ(XPath(path, "name(" + at + ")"), row.type);
    EXPECT_EQ(XPath(path, "string(" + at + ")"), row.value);
  }
  // AudioHistory: 8,224 zero bytes (as hex pairs).
  EXPECT_EQ(XPath(path, "string-length(//PROPERTY[@NAME='AudioHistory']/ENTRY/DATA)"), "24672");
  // The 24,672 characters checked just before are 8,224 bytes times three, two digits and a blank
  // for each.
  EXPECT_EQ(XPath(path, "contains(//PROPERTY[@NAME='AudioHistory']/ENTRY/DATA, '1')"), "false");
  // With the three alert vectors, empty until written: 53 properties.
  EXPECT_EQ(XPath(path, "count(//PROPERTY)"), "50");
  // The three alert lists are absent from the export until something is written to them, yet they
  // must already be bound to the set and report no entries.
  EXPECT_EQ(clip->Defects().Count() + clip->OpenDefects().Count() + clip->UserDefects().Count(), 0);
  EXPECT_TRUE(clip->Defects().Bound() && clip->UserDefects().Bound());
}

TEST(ClipRecord, StoredValuesAreKept) {
  // The set is filled before the clip is made on top of it, so the test sees whether creation
  // writes its defaults over values that are already there.
  qd::property::IPropertySet* set = qd::property::CreatePropertySet();
  const std::uint32_t offline = 5;
  set->SetProp(qd::property::kTypeUInt32, 0, QDGetAtom("Status"), &offline, 4);
  const std::u16string name = u"A001.avi";
  // Sizes are given in bytes: eight UTF-16 characters take 16, without a terminator.
  set->SetProp(qd::property::kTypeWcString, 0, QDGetAtom("FileName"), name.data(), 16);
  const CClipInfoPtr clip = MakeClip(nullptr, set);
  EXPECT_EQ(clip->GetStatus(), 5u);
  EXPECT_EQ(clip->GetFileName(), u"A001.avi");
  EXPECT_EQ(clip->GetClipName(), u"Clip") << "absent values take their defaults";
  std::uint32_t stored = 0;
  qd::property::QDAtom type = 0;
  std::int32_t size = 4;
  // Reads the set directly and not through the clip, which shows that the default status 1 did not
  // replace the stored 5.
  set->GetProp(&type, 0, QDGetAtom("Status"), &stored, &size);
  EXPECT_EQ(stored, 5u);
  set->Release();
}

TEST(ClipRecord, StatusQueries) {
  struct Row {
    std::uint32_t status;
    bool placeholder, notOnline, analysedOrAnalysing, analysedOnlineOrAnalysing;
  };
  // Statuses 1 and 7 are placeholders, and 3, 4 and 8 are online. Status 6 tells the last two
  // queries apart: it is analysed but its media is offline, so just the first of them holds.
  const Row rows[] = {
      {1, true, true, false, false}, {2, false, true, false, false}, {3, false, false, false, false},
      {4, false, false, true, true}, {5, false, true, false, false}, {6, false, true, true, false},
      {7, true, true, false, false}, {8, false, false, true, true},
  };
  const CClipInfoPtr clip = MakeClip();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.status);
    clip->SetStatus(r.status, false);
    EXPECT_EQ(clip->IsPlaceholder(), r.placeholder);
    EXPECT_EQ(clip->IsNotOnline(), r.notOnline);
    EXPECT_EQ(clip->IsAnalyzedOrAnalyzing(), r.analysedOrAnalysing);
    EXPECT_EQ(clip->IsAnalyzedOnlineOrAnalyzing(), r.analysedOnlineOrAnalysing);
    // With true as its argument, CanPlay holds for exactly the statuses that are online in the
    // table.
    EXPECT_EQ(clip->CanPlay(true), r.status == 3 || r.status == 4 || r.status == 8);
    // -1 counts as a foreign format, but a placeholder keeps its XMP in place.
    EXPECT_EQ(clip->HasForeignFileFormat(), !r.placeholder);
  }
  // With format 2 and an online status the answer turns to false, so the true results above came
  // from the default format -1.
  clip->SetFileFormat(2);
  clip->SetStatus(3, false);
  EXPECT_FALSE(clip->HasForeignFileFormat());
}

TEST(ClipRecord, SaveStateMoves) {
  struct Row {
    std::uint32_t from;
    bool changed;
    std::uint32_t to;
  };
  // The states form two groups that do not mix. From 0, 1 or 2 a change leads to 1 and a save to
  // 2; from 3 or 4 a change leads to 4 and a save to 3.
  const Row rows[] = {{0, true, 1},  {1, true, 1},  {2, true, 1},  {3, true, 4},  {4, true, 4},
                      {0, false, 2}, {1, false, 2}, {2, false, 2}, {3, false, 3}, {4, false, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.from << (r.changed ? " changed" : " saved"));
    const CClipInfoPtr clip = MakeClip();
    // Loading a table row puts the clip directly into the wanted state, including those that
    // MarkModified alone would not reach from a new clip.
    clip->LoadFromClipsTblStruct([&] {
      tagvault::ClipsTblStruct row;
      row.status = 1;
      row.save_state = static_cast<std::int32_t>(r.from);
      return row;
    }());
    // Starts at 1 so that the effect is visible: a change must clear the flag and a save must
    // leave it.
    clip->SetMetadataSaved(1);
    clip->MarkModified(r.changed);
    EXPECT_EQ(clip->GetSaveState(), r.to);
    EXPECT_EQ(clip->GetMetadataSaved(), r.changed ? 0 : 1);
    // States 0, 1 and 4 still have something to write; 2 and 3 are the saved ones of their groups.
    EXPECT_EQ(clip->NeedsSave(), r.to == 0 || r.to == 1 || r.to == 4);
  }
}

class ClipMediaStatus : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = kelvra::testkit::TempDir() + "/status";
    ::mkdir(folder_.c_str(), 0755);
    clip_ = MakeClip();
    clip_->SetImportPath(yulcore::ToUTF16(folder_));
    clip_->SetFileName(u"A001.avi");
  }
  // The file on disk and the stored size are set independently. The file has five bytes when
  // present, while the rows mostly store 10, so the tests can combine a real file with a stored
  // size of 0.
  void MakeMedia(bool exists, std::uint64_t size) {
    const std::string path = folder_ + "/A001.avi";
    if (exists)
      std::ofstream(path) << "media";
    else
      std::remove(path.c_str());
    clip_->SetFileSize(size);
  }
  std::string folder_;
  CClipInfoPtr clip_;
};

TEST_F(ClipMediaStatus, UpdateStatusFollowsTheMedia) {
  struct Row {
    std::uint32_t from;
    bool exists;
    std::uint64_t size;
    bool force;
    std::uint32_t to;
  };
  // Found media turns 5 into 3 and 6 into 4, and lost media does the reverse, so the analysed
  // state survives a trip offline. Statuses 2 and 8 move just when forced: 2 goes to 3 or 5, and 8
  // goes to 4 or 6. A placeholder whose media is missing remains one.
  const Row rows[] =
      {
          {5, true, 10, false, 3},  {6, true, 10, false, 4},  {1, true, 10, false, 4},
          {7, true, 10, false, 4},  {3, false, 10, false, 5}, {4, false, 10, false, 6},
          {3, true, 0, false, 5},  // an empty FileSize is missing
          {2, false, 10, false, 2}, {2, true, 10, true, 3},   {2, false, 10, true, 5},
          {8, true, 10, true, 4},   {8, false, 10, true, 6},  {8, true, 10, false, 8},
          {1, false, 10, false, 1},
      };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.from << (r.exists ? " present" : " missing") << " force "
                                    << r.force);
    MakeMedia(r.exists, r.size);
    clip_->SetStatus(r.from, false);
    EXPECT_EQ(clip_->UpdateStatus(false, r.force, false), r.to);
  }
  // A clip whose media the user declined to locate keeps its status.
  MakeMedia(false, 10);
  clip_->SetStatus(3, false);
  // The flag outranks even a forced update: the file is gone, and the status still stays 3 in both
  // calls.
  clip_->SetNeverAskToLocate(true);
  EXPECT_EQ(clip_->UpdateStatus(false, false, false), 3u);
  EXPECT_EQ(clip_->UpdateStatus(false, true, false), 3u);
}

TEST_F(ClipMediaStatus, EditableFollowsStatusAndTheReadOnlyBit) {
  MakeMedia(true, 10);
  const std::string media = folder_ + "/A001.avi";
  struct Row {
    std::uint32_t status;
    bool readOnly;
    std::uint32_t editable;
  };
  // Placeholders and status 2 give 0 whatever the file's mode. Online clips give 0 for a writable
  // file and 1 for a read-only one, and the offline statuses 5 and 6 give 3.
  const Row rows[] = {{1, true, 0}, {2, true, 0}, {7, true, 0},  {3, false, 0}, {3, true, 1},
                      {4, true, 1}, {8, true, 1}, {5, false, 3}, {6, false, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.status);
    ::chmod(media.c_str(), r.readOnly ? 0444 : 0644);
    clip_->SetStatus(r.status, false);
    // The result is computed at this call from the file's mode and the status, so both are set
    // first. After the loop the file is made writable again, because a later run has to be able to
    // overwrite it.
    clip_->UpdateEditable(false);
    EXPECT_EQ(clip_->GetEditable(), r.editable);
  }
  ::chmod(media.c_str(), 0644);
}

// Without the argument, an online clip needs a finished probe and an importer in the bin, and each
// condition is added in turn. Status 8 is refused even then, but passes when the argument is true.
TEST(ClipRecord, PlayableNeedsTheMediaBinsVerdict) {
  TestHost host;
  const CClipInfoPtr clip = MakeClip(&host);
  clip->SetStatus(3, false);
  EXPECT_FALSE(clip->CanPlay(false));
  clip->SetMediaProbeState(1);
  EXPECT_FALSE(clip->CanPlay(false)) << "no importer in the media bin";
  host.hasImporter = true;
  EXPECT_TRUE(clip->CanPlay(false));
  clip->SetStatus(8, false);
  EXPECT_FALSE(clip->CanPlay(false));
  EXPECT_TRUE(clip->CanPlay(true));
}

// The change handler: FileName, Sequence and XMPBlob changes post the
// clip-changed notification; a blob the clip stored itself is not re-read.
TEST(ClipRecord, ChangeNotifications) {
  TestHost host;
  FreshUndo undo;
  const CClipInfoPtr clip = MakeClip(&host);
  const CClipInfoPtr orphan = MakeClip();  // held by no bin: no notification
  // Creating the clips may already have posted something, so counting starts from an empty list
  // here.
  host.posted.clear();
  clip->SetShotGUID(u"{S}");
  EXPECT_TRUE(host.posted.empty());
  clip->SetFileName(u"B.avi");
  EXPECT_EQ(host.posted.size(), 1u);
  clip->SetSequence(20.0f);
  EXPECT_EQ(host.posted.size(), 2u);
  EXPECT_EQ(clip->GetSequence(), 20.0f);
  // A single Undo has to bring the sequence back to 0, which it would not do if setting it had
  // left more than one step.
  kelvra::ui::UndoRedoMgr::Get()->Undo();
  EXPECT_EQ(clip->GetSequence(), 0.0f) << "one undo step";

  // A blob written by someone else is read back into the properties.
  clip->InitializeXMP(nullptr, "");
  // A separate metadata object that holds nothing but the scene plays the part of the other
  // writer.
  SXMPMeta meta;
  meta.SetProperty(kXMP_NS_DM, "xmpDM:scene", "42A");
  std::string packet;
  meta.SerializeToBuffer(&packet);
  host.posted.clear();
  const qd::property::QDAtom blob = QDGetAtom("XMPBlob");
  // Writing straight into the property set goes around the clip's own store, so the change handler
  // treats the packet as foreign and reads it back. That is how 42A reaches GetScene.
  clip->GetPropertySet()->SetProp(qd::property::kTypeString, 0, blob, packet.data(),
                                  static_cast<std::int32_t>(packet.size()));
  EXPECT_EQ(clip->GetScene(), u"42A");
  EXPECT_EQ(host.posted.size(), 1u);
  // The clip's own stores are not.
  clip->SetScene(u"7");
  // Setting the scene and storing the packet together add one notification, from 1 to 2. The clip
  // skips reading back its own packet, but listeners still hear of it.
  clip->StoreXMPBlob(false);
  EXPECT_EQ(clip->GetScene(), u"7");
  EXPECT_EQ(host.posted.size(), 2u) << "still posted";
  orphan->SetFileName(u"C.avi");
  EXPECT_EQ(host.posted.size(), 2u);
}

}  // namespace
