// A clip to and from the rows of the project database.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "model/StringUtility.h"
#include "yulcore/Trace.h"

// Moves a clip's state between its properties and the project database rows. FillClipsTblStruct
// gathers the properties into m_clipRow, CopyClipsTblStruct hands that row out, and
// LoadFromClipsTblStruct sets the properties from a row and keeps it. Filling and copying the row,
// setting the XMP record and finishing a store share m_xmpLock. Defects and user notes travel as
// separate rows, one per record, tied to the clip by its GUID.
YUL_TRACE_CATEGORY("model.clip")

namespace kelvra::ui {

namespace {

// base_TC holds BaseTimeCode2 x 254016000000. A value whose product 64 bits
// cannot hold (beyond +-36,310,201) is stored as the largest value of its
// sign instead of wrapping, and noted.
std::int64_t BaseTimecodeToRow(std::int64_t baseTimecode) {
  std::int64_t product = 0;
  // A value of 3,600 is stored as 914,457,600,000,000. A value of 40,000,000 overflows, is stored
  // as the largest 64-bit number and comes back from LoadFromClipsTblStruct as 36,310,201.
  if (!__builtin_mul_overflow(baseTimecode, CClipInfo::kTicksPerSecond, &product)) return product;
  YUL_LOG_WARNING("clip base timecode %lld does not fit the project row; stored saturated",
                  static_cast<long long>(baseTimecode));
  return baseTimecode < 0 ? std::numeric_limits<std::int64_t>::min()
                          : std::numeric_limits<std::int64_t>::max();
}

// A text column as it arrives through a 1,024-unit buffer: cut at 1,023
// units or at its first zero unit, whichever comes first.
std::u16string FromColumn(const std::u16string& text) {
  // Without a zero unit, find gives npos, the largest size, and the other two limits decide: 2,000
  // units are cut to 1,023. Five units with a zero at index 2 are cut to 2.
  const std::size_t end = std::min({text.size(), text.find(u'\0'), utility::kPathBufferUnits - 1});
  return text.substr(0, end);
}

}  // namespace

void CClipInfo::FillClipsTblStruct() {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  tagvault::ClipsTblStruct& row = m_clipRow;
  row.clip_guid = GetGUID();
  row.shot_guid = GetShotGUID();
  row.status = static_cast<std::int32_t>(m_status.Get());
  row.save_state = static_cast<std::int32_t>(m_saveState.Get());
  row.rel_path = static_cast<std::int32_t>(m_relativePath.Get());
  row.srch_status = m_searchDBStatus;
  row.locate = static_cast<std::int32_t>(m_neverAskToLocate.Get());
  row.discont = m_discontinuity;
  row.del_scene = static_cast<std::int32_t>(m_deletedScene.Get());
  row.script_based = m_scriptBasedClip;
  row.file_count = m_fileCounter;
  row.format = m_fileFormat;
  row.duration = m_duration;
  row.position = m_position;
  row.frame_dur = m_frameDuration;
  row.filesize = static_cast<std::int64_t>(m_fileSize.Get());
  row.analysis_pos = m_analysisPosition;
  row.base_TC = BaseTimecodeToRow(m_baseTimeCode);
  // Both columns get -1 whatever points the clip has, and LoadFromClipsTblStruct does not read
  // them: the in and out points do not travel in this row.
  row.inPt_TC = -1;
  row.outPt_TC = -1;
  row.start_TC = m_startTime;
  row.end_TC = m_endTime;
  row.clipname = GetClipName();
  row.filename = GetFileName();
  row.rootname = GetRootName();
  row.fileext = GetExtension();
  row.filepath = GetImportPath();
  row.sequence = static_cast<double>(m_sequence.Get());
  row.aspect_rat = static_cast<double>(m_imageAspectRatio.Get());
}

// The row is as the last fill or load left it. Call FillClipsTblStruct first when later property
// changes must be in it.
tagvault::ClipsTblStruct CClipInfo::CopyClipsTblStruct() const {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  return m_clipRow;
}

void CClipInfo::FinishMetadataStore(std::int32_t saved) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  // The result is stored only while the state is still kStoring; a state set in the meantime
  // stays. On a mismatch compare_exchange_strong writes the current state into this local, which
  // is then dropped.
  std::int32_t storing = kStoring;
  m_metadataSaved.compare_exchange_strong(storing, saved);
}

void CClipInfo::LoadFromClipsTblStruct(tagvault::ClipsTblStruct row) {
  // A load is no change: nothing is posted (the project cache's worker loads
  // clips that no bin holds yet).
  ++m_notificationsSuspended;
  // Lowers the count on every way out, exceptions included. As it is a count and not a flag, a
  // suspension begun by a caller outlasts this one.
  struct Resume {
    std::int32_t& count;
    ~Resume() { --count; }
  } resume{m_notificationsSuspended};
  // FromColumn returns new strings, so the row stays whole until it is moved into m_clipRow at the
  // end; nothing may read it after that.
  SetText(m_guid, 0, FromColumn(row.clip_guid));
  SetText(m_shotGuid, 0, FromColumn(row.shot_guid));
  m_status = static_cast<std::uint32_t>(row.status);
  m_saveState = static_cast<std::uint32_t>(row.save_state);
  m_relativePath = static_cast<std::uint32_t>(row.rel_path);
  m_searchDBStatus = row.srch_status;
  m_neverAskToLocate = static_cast<std::uint32_t>(row.locate);
  m_discontinuity = row.discont;
  m_deletedScene = static_cast<std::uint32_t>(row.del_scene);
  m_scriptBasedClip = row.script_based;
  m_fileCounter = row.file_count;
  m_fileFormat = row.format;
  m_duration = row.duration;
  m_position = row.position;
  m_frameDuration = row.frame_dur;
  m_fileSize = static_cast<std::uint64_t>(row.filesize);
  m_analysisPosition = row.analysis_pos;
  // Takes out the factor that BaseTimecodeToRow put in; a remainder is dropped toward zero.
  m_baseTimeCode = row.base_TC / kTicksPerSecond;
  m_startTime = row.start_TC;
  m_endTime = row.end_TC;
  SetText(m_clipName, 0, FromColumn(row.clipname));
  SetText(m_fileName, 0, FromColumn(row.filename));
  SetText(m_rootName, 0, FromColumn(row.rootname));
  SetText(m_extension, 0, FromColumn(row.fileext));
  SetText(m_importPath, 0, FromColumn(row.filepath));
  m_sequence = static_cast<float>(row.sequence);
  m_imageAspectRatio = static_cast<float>(row.aspect_rat);
  // The row is kept as it came: the insert request writes it as it finds it.
  m_clipRow = std::move(row);
}

void CClipInfo::SetXMPRecord(tagvault::xmpBlobsTblStruct row) {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  m_xmpRow.clip_guid = std::move(row.clip_guid);
  m_xmpRow.modified = std::move(row.modified);
  m_xmpRow.xmp_blob = std::move(row.xmp_blob);
  // The kept parse belongs to the previous packet, so it goes under the same lock that brings in
  // the new blob.
  m_storedPacketParse.reset();
}

void CClipInfo::CopyAudioHistory(ClipAudioHistory& history) const { history = GetAudioHistory(); }

void CClipInfo::LoadAudioHistory(const ClipAudioHistory& history) { SetAudioHistory(history); }

// True means that the bytes have the exact size of a history. A clip without a property set also
// gives true, and nothing is stored.
bool CClipInfo::LoadAudioHistory(const std::uint8_t* bytes, std::size_t size) {
  if (bytes == nullptr || size != ClipAudioHistory::kBytes) return false;
  // A history is its bytes: they go into the set as they are, without a
  // copy on the way.
  if (m_props != nullptr)
    m_props->SetProp(qd::property::kTypeData, 0, ClipAtoms::Get().audioHistory, bytes,
                     static_cast<std::int32_t>(ClipAudioHistory::kBytes));
  return true;
}

// Rows are added after those the vector already holds, so one vector can collect several clips. A
// record that cannot be read gives no row.
void CClipInfo::FillDefectRows(std::vector<tagvault::DefectsTblStruct>& rows) const {
  const std::u16string guid = GetGUID();
  for (std::int32_t i = 0; i < m_defects.Count(); ++i) {
    qd::ctrl::AnalyzerDefect record;
    if (!m_defects.Read(i, record)) continue;
    tagvault::DefectsTblStruct row;
    row.clip_guid = guid;
    row.type = static_cast<std::int32_t>(record.type);
    row.start_TC = record.start;
    row.end_TC = record.end;
    row.intensity = record.intensity;
    rows.push_back(std::move(row));
  }
}

void CClipInfo::FillUserDefectRows(std::vector<tagvault::UserDefectsTblStruct>& rows) const {
  const std::u16string guid = GetGUID();
  for (std::int32_t i = 0; i < m_userDefects.Count(); ++i) {
    qd::ctrl::AnalyzerDefect record;
    if (!m_userDefects.Read(i, record)) continue;
    tagvault::UserDefectsTblStruct row;
    row.clip_guid = guid;
    row.start_TC = record.start;
    row.end_TC = record.end;
    row.note = DefectText(record);
    rows.push_back(std::move(row));
  }
}

namespace {

// A new record: all zero bytes before its fields are set.
qd::ctrl::AnalyzerDefect ZeroRecord() {
  qd::ctrl::AnalyzerDefect record;
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  return record;
}

}  // namespace

// Records are appended and m_defects is not emptied first: loading the same rows twice doubles
// them. The rows bring no text, so the record's text stays all zero.
void CClipInfo::LoadDefectRows(std::span<const tagvault::DefectsTblStruct> rows) {
  for (const auto& row : rows) {
    qd::ctrl::AnalyzerDefect record = ZeroRecord();
    record.type = static_cast<std::uint32_t>(row.type);
    record.start = row.start_TC;
    record.end = row.end_TC;
    record.intensity = row.intensity;
    m_defects.Append(record);
  }
}

void CClipInfo::LoadUserDefectRows(std::span<const tagvault::UserDefectsTblStruct> rows) {
  for (const auto& row : rows) {
    qd::ctrl::AnalyzerDefect record = ZeroRecord();
    // FillUserDefectRows writes neither type nor intensity, so both are given fixed values here.
    record.type = qd::ctrl::AlertUserNote;
    record.start = row.start_TC;
    record.end = row.end_TC;
    record.intensity = 1.0;
    SetDefectText(record, row.note, 128);
    m_userDefects.Append(record);
  }
}

}  // namespace kelvra::ui
