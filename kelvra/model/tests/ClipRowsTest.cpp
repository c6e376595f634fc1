/*
 * Takes a clip through the project database and back, and checks how its values turn into row
 * columns. Setters fill the clip's properties, FillClipsTblStruct turns those into the row struct
 * that GetClipsTblStruct hands out, and a tagvault project writes it. The sqlite3 shell then reads
 * the file independently before a second project object loads the rows into a new clip. The later
 * test leaves the database out and feeds edited row structs straight to a clip. The struct is as
 * fresh as its last fill, so both tests fill before they read it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "KelProjectDB.h"
#include "model/testkit/ClipTestSupport.h"
#include "testing/TempFiles.h"
#include "testing/Tools.h"
#include "yulmediatypes/TickTime.h"

namespace {

using namespace cliptest;
using kelvra::testkit::Quote;
using qd::ctrl::AnalyzerDefect;

constexpr std::int64_t kSecond = yulmediatypes::kTicksPerSecond;

using kelvra::testkit::Sql;

// Start and end are tick counts. The text goes through SetDefectText, not a plain assignment,
// because the record keeps it in its own form, and DefectText reads it back.
AnalyzerDefect Record(std::uint32_t type, std::int64_t start, std::int64_t end, double intensity,
                      const std::u16string& text) {
  AnalyzerDefect r;
  r.type = type;
  r.start = start;
  r.end = end;
  r.intensity = intensity;
  kelvra::ui::SetDefectText(r, text);
  return r;
}

// A clip goes into a project file through tagvault, the sqlite3 shell reads
// the rows, and a clip loaded from them has the same values.
TEST(ClipRows, ThroughTheProjectDatabaseAndBack) {
  // The column checks depend on the shell, so without it the test is skipped before it creates a
  // file.
  if (!kelvra::testkit::HaveTool("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
  const std::string db = kelvra::testkit::TempPath("rows.kvproj");
  // A file left by an earlier run would add rows, and the unfiltered SELECTs below expect this
  // run's rows alone. A missing file is fine, so the result is ignored.
  std::remove(db.c_str());
  tagvault::KelProjectDB project;
  ASSERT_TRUE(project.Initialize(yulcore::ToUTF16(db)));

  const CClipInfoPtr clip = MakeClip();
  // This identity ties the rows together: audio, defects and notes are later retrieved by the
  // clip_guid of the clip row.
  clip->CreateGUID();
  clip->SetShotGUID(u"{SHOT}");
  clip->SetStatus(4, false);
  clip->SetFileFormat(1);
  clip->SetDuration(10 * kSecond);
  clip->SetFrameDuration(10160640000);
  clip->SetStartTime(3600 * kSecond);
  clip->SetFileSize(123456789012ULL);
  clip->SetFileCounter(3);
  clip->SetDiscontinuity(2);
  clip->SetFileName(u"Sz\u00e9ne 1.avi");
  clip->SetClipName(u"Sz\u00e9ne 1");
  clip->SetImportPath(u"/media/shoot");
  clip->SetExtensionFromFileName(u"Sz\u00e9ne 1.avi", false);
  clip->SetVideoInPoint(kSecond);  // travels in the XMP, not in the row
  // Loaded once from a row of its bin, holding a base timecode.
  clip->LoadFromClipsTblStruct([&] {
    // The row starts from the clip's current values, so loading it back changes just the bin and
    // the base timecode.
    clip->FillClipsTblStruct();
    tagvault::ClipsTblStruct row = clip->GetClipsTblStruct();
    row.bin_guid = u"{BIN-1}";
    // Rows count ticks while the clip keeps whole seconds: 762048000000 ticks here become 3 in
    // GetBaseTimeCode.
    row.base_TC = 3 * kSecond;
    return row;
  }());
  kelvra::ui::ClipAudioHistory history;
  // The history's step is one frame at 25 frames per second, the same spacing as the sample times
  // in the loop.
  history.Reset(0, 10160640000);
  for (int i = 0; i < 40; ++i)
    history.AddSample(i * 10160640000, {static_cast<std::int8_t>(i), static_cast<std::int8_t>(-i), 3, -3});
  clip->SetAudioHistory(history);
  // 127 units, a surrogate pair at indexes 127 and 128, then 100 more: 229 units, so that a cut at
  // 128 would fall inside the pair.
  const std::u16string longNote = std::u16string(127, u'a') + u"\U0001F3AC" + std::u16string(100, u'b');
  // Appending to the vectors directly lets the records carry types, spans and intensities of the
  // test's choosing.
  const_cast<kelvra::ui::DefectVector&>(clip->Defects()).Append(Record(2, 5, 9, 0.75, u"lost on the way"));
  const_cast<kelvra::ui::DefectVector&>(clip->Defects()).Append(Record(7, 11, 20, 0.5, u""));
  const_cast<kelvra::ui::DefectVector&>(clip->UserDefects())
      .Append(Record(12, kSecond, kSecond + 1, 0.3, longNote));

  clip->FillClipsTblStruct();
  tagvault::ClipsTblStruct row = clip->GetClipsTblStruct();
  EXPECT_EQ(row.bin_guid, u"{BIN-1}") << "the row keeps the bin it was loaded with";
  ASSERT_TRUE(project.InsertClip(row));
  // The audio row below carries a pointer to these bytes, so the copy has to live until
  // InsertAudioHistory has run.
  kelvra::ui::ClipAudioHistory copy;
  clip->CopyAudioHistory(copy);
  // 8224 is the size of the whole history. The 40 samples of four bytes take 160, yet the blob is
  // stored at full length.
  tagvault::AudioHistoriesTblStruct audio{clip->GetGUID(), copy.MutableBytes(), 8224};
  ASSERT_TRUE(project.InsertAudioHistory(audio));
  std::vector<tagvault::DefectsTblStruct> defects;
  std::vector<tagvault::UserDefectsTblStruct> notes;
  clip->FillDefectRows(defects);
  clip->FillUserDefectRows(notes);
  ASSERT_EQ(defects.size(), 2u);
  ASSERT_TRUE(project.InsertDefects(defects));
  ASSERT_TRUE(project.InsertUserDefects(notes));
  // The project is closed before the shell opens the file, so the queries show what really reached
  // it.
  project.Terminate();

  // What another reader of the file sees.
  const std::string guid = yulcore::ToUTF8(clip->GetGUID());
  // The in point set above does not appear: both point columns hold -1. The base_TC column is 3 *
  // 254016000000.
  EXPECT_EQ(Sql(db,
                "SELECT status, format, base_TC, inPt_TC, outPt_TC, file_count, discont, filesize, clipname, "
                "fileext, filepath FROM m_clips"),
            "4|1|762048000000|-1|-1|3|2|123456789012|Sz\u00e9ne 1|.avi|/media/shoot");
  // A sample is four signed bytes. The first is 0, 0, 3, -3 (00 00 03 FD) and the second 1, -1, 3,
  // -3 (01 FF 03 FD).
  EXPECT_EQ(Sql(db, "SELECT length(audio_hist), hex(substr(audio_hist, 1, 8)) FROM m_audioHistories"),
            "8224|000003FD01FF03FD");
  EXPECT_EQ(Sql(db, "SELECT type, start_TC, end_TC, intensity FROM m_defects ORDER BY defect_id"),
            "2|5|9|0.75\n7|11|20|0.5");
  // SQLite counts characters, not UTF-16 units: 127 letters, the pair as one character and 2 more
  // letters make 130, from 131 units.
  EXPECT_EQ(Sql(db, "SELECT length(note), start_TC FROM m_userDefects"), "130|254016000000");
  EXPECT_EQ(Sql(db, "SELECT count(*) FROM m_clips WHERE clip_guid = '" + guid + "' AND bin_guid = '{BIN-1}'"),
            "1");

  // Loaded back into a new clip: the same values.
  tagvault::KelProjectDB again;
  ASSERT_TRUE(again.Initialize(yulcore::ToUTF16(db)));
  std::vector<tagvault::ClipsTblStruct> rows;
  // The query goes by bin, so it finds the clip only if the row carried {BIN-1} and not the bin
  // given at construction.
  ASSERT_TRUE(again.RetrieveClips(u"{BIN-1}", rows));
  ASSERT_EQ(rows.size(), 1u);
  const CClipInfoPtr loaded = MakeClip();
  loaded->LoadFromClipsTblStruct(rows[0]);
  tagvault::AudioHistoriesTblStruct readAudio;
  ASSERT_TRUE(again.RetrieveAudioHistory(rows[0].clip_guid, readAudio));
  // An EXPECT, not an ASSERT: a failed load must not return from the test before the buffer is
  // freed.
  EXPECT_TRUE(
      loaded->LoadAudioHistory(readAudio.audio_hist, static_cast<std::size_t>(readAudio.audio_hist_size)));
  // RetrieveAudioHistory leaves the buffer to its caller, who releases it with std::free.
  std::free(readAudio.audio_hist);
  std::vector<tagvault::DefectsTblStruct> readDefects;
  std::vector<tagvault::UserDefectsTblStruct> readNotes;
  ASSERT_TRUE(again.RetrieveDefects(rows[0].clip_guid, readDefects));
  ASSERT_TRUE(again.RetrieveUserDefects(rows[0].clip_guid, readNotes));
  loaded->LoadDefectRows(readDefects);
  loaded->LoadUserDefectRows(readNotes);

  // Both clips are filled again so that the structs compared below reflect their present
  // properties. The references a and b point into the clips, so a later fill would change them.
  loaded->FillClipsTblStruct();
  clip->FillClipsTblStruct();
  const tagvault::ClipsTblStruct& a = clip->GetClipsTblStruct();
  const tagvault::ClipsTblStruct& b = loaded->GetClipsTblStruct();
  EXPECT_EQ(a.clip_guid, b.clip_guid);
  EXPECT_EQ(b.bin_guid, u"{BIN-1}");
  EXPECT_EQ(a.shot_guid, b.shot_guid);
  EXPECT_EQ(loaded->GetBaseTimeCode(), 3);
  // One tuple comparison covers these columns, so a failure shows that some column differs without
  // naming it. The point columns are left out.
  EXPECT_EQ(
      std::tie(a.status, a.save_state, a.format, a.file_count, a.discont, a.duration, a.frame_dur, a.filesize,
               a.start_TC, a.base_TC, a.clipname, a.filename, a.fileext, a.filepath, a.sequence),
      std::tie(b.status, b.save_state, b.format, b.file_count, b.discont, b.duration, b.frame_dur, b.filesize,
               b.start_TC, b.base_TC, b.clipname, b.filename, b.fileext, b.filepath, b.sequence));
  EXPECT_TRUE(loaded->GetAudioHistory() == clip->GetAudioHistory());
  ASSERT_EQ(loaded->Defects().Count(), 2);
  AnalyzerDefect d;
  ASSERT_TRUE(loaded->Defects().Read(0, d));
  EXPECT_EQ(std::tie(d.type, d.start, d.end, d.intensity),
            std::make_tuple(2u, std::int64_t{5}, std::int64_t{9}, 0.75));
  EXPECT_EQ(kelvra::ui::DefectText(d), u"") << "an alert's text is not stored";
  ASSERT_EQ(loaded->UserDefects().Count(), 1);
  ASSERT_TRUE(loaded->UserDefects().Read(0, d));
  EXPECT_EQ(d.type, 12u);
  // The record was appended with 0.3, but a loaded note gets intensity 1.0.
  EXPECT_EQ(d.intensity, 1.0) << "whatever it was";
  // The note was stored as 131 units (the pair at 127-128 whole); it comes
  // back as its first 128 units, which would cut the pair: it goes whole.
  EXPECT_EQ(kelvra::ui::DefectText(d), longNote.substr(0, 127));
  EXPECT_EQ(loaded->GetVideoInPoint(), yulmediatypes::kTime_Invalid) << "points come only from the XMP";
}

TEST(ClipRows, ColumnRules) {
  const CClipInfoPtr clip = MakeClip();
  clip->FillClipsTblStruct();
  // This is a copy: edits to it reach the clip only through LoadFromClipsTblStruct.
  tagvault::ClipsTblStruct row = clip->GetClipsTblStruct();
  // What a clip holds before anything is set: no base timecode, both points at -1, status 1 and no
  // format (-1).
  EXPECT_EQ(std::tie(row.base_TC, row.inPt_TC, row.outPt_TC, row.status, row.format, row.rel_path),
            std::make_tuple(std::int64_t{0}, std::int64_t{-1}, std::int64_t{-1}, 1, -1, 1));
  EXPECT_EQ(row.clipname, u"Clip");
  EXPECT_EQ(row.bin_guid, u"{BIN}") << "from construction";

  // base_TC divides toward zero. 64 bits hold the product up to +-36,310,201
  // (INT64_MAX / 254016000000); beyond, it saturates.
  struct Base {
    // Ticks, as the row holds them.
    std::int64_t column;
    // Whole seconds, as GetBaseTimeCode returns them after the load.
    std::int64_t loaded;
  };
  // One tick beyond minus one second gives -1, where rounding down would give -2. One tick short
  // of a second gives 0.
  for (const Base& b : {Base{762048000000, 3}, Base{-254016000001, -1}, Base{254016000000 - 1, 0}}) {
    row.base_TC = b.column;
    row.inPt_TC = 99;
    clip->LoadFromClipsTblStruct(row);
    EXPECT_EQ(clip->GetBaseTimeCode(), b.loaded) << b.column;
  }
  // 36310201 seconds are 9223372017216000000 ticks, less than one second below INT64_MAX, so this
  // is the last value that multiplies without overflow.
  for (std::int64_t base : {std::int64_t{36310201}, std::int64_t{-36310201}}) {
    row.base_TC = base * kSecond;
    clip->LoadFromClipsTblStruct(row);
    clip->FillClipsTblStruct();
    EXPECT_EQ(clip->GetClipsTblStruct().base_TC, base * kSecond) << "the edge of the range survives";
  }
  tagvault::ClipsTblStruct extreme = row;
  extreme.base_TC = INT64_MAX;
  clip->LoadFromClipsTblStruct(extreme);
  // The division drops the remainder, so a row at INT64_MAX loads as the largest whole second in
  // range.
  EXPECT_EQ(clip->GetBaseTimeCode(), 36310201);
  qd::property::IPropertySet* props = clip->GetPropertySet();
  const std::int64_t justBeyond = 36310202;
  // No row can load a value this large, since the division ends at 36310201, so the property is
  // set directly. The last argument is the value's size in bytes.
  props->SetProp(qd::property::kTypeInt64, 0, QDGetAtom("BaseTimeCode2"), &justBeyond, 8);
  clip->FillClipsTblStruct();
  EXPECT_EQ(clip->GetClipsTblStruct().base_TC, INT64_MAX);
  // An upgraded clip carries ticks there: far out of range.
  qd::property::IPropertySet* set = clip->GetPropertySet();
  // 90000 seconds as ticks are 22861440000000000. Taken for seconds and multiplied again, they
  // overflow by far, so the column saturates instead of wrapping.
  const std::int64_t ticks = 90000 * kSecond;
  set->SetProp(qd::property::kTypeInt64, 0, QDGetAtom("BaseTimeCode2"), &ticks, 8);
  clip->FillClipsTblStruct();
  EXPECT_EQ(clip->GetClipsTblStruct().base_TC, INT64_MAX);
  const std::int64_t negative = -ticks;
  set->SetProp(qd::property::kTypeInt64, 0, QDGetAtom("BaseTimeCode2"), &negative, 8);
  clip->FillClipsTblStruct();
  // Negative values saturate at the other end, which keeps the sign.
  EXPECT_EQ(clip->GetClipsTblStruct().base_TC, INT64_MIN);

  // Text columns arrive through a 1,024-unit buffer.
  row.clipname = std::u16string(1500, u'n');
  clip->LoadFromClipsTblStruct(row);
  // One of the 1,024 units goes to the terminator, so 1,023 of the 1,500 letters remain.
  EXPECT_EQ(clip->GetClipName().size(), 1023u);
  // Rows append to what the vectors hold.
  std::vector<tagvault::DefectsTblStruct> defects(2);
  // Two blank rows loaded twice give four records. A caller that reloads a clip must therefore
  // start from empty vectors, or its defects double.
  clip->LoadDefectRows(defects);
  clip->LoadDefectRows(defects);
  EXPECT_EQ(clip->Defects().Count(), 4);
}

}  // namespace
