// Navigation and edits of a clip's alerts and comment markers.
#include <algorithm>

#include "framework/property/ResultCodes.h"
#include "model/CClipInfo.h"
#include "model/ClipAtoms.h"
#include "model/UndoRedoMgr.h"
#include "model/UndoRedoSetProp.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {

using qd::ctrl::AnalyzerDefect;

namespace {

// Searches and edits three lists of timed records: closed alerts in m_defects, running alerts in
// m_openDefects and comment markers in m_userDefects. Markers are looked up by their exact start
// time, and adding refuses a start already in use. Marker edits go through CommitMarkers to reach
// the XMP packet, except where a caller asks for no notice or clears everything. Alerts open and
// close only while the clip is recording or analyzing, and closing moves them to m_defects. This
// constant is the answer of the marker searches when nothing is found.
constexpr std::int64_t kInvalidTime = yulmediatypes::kTime_Invalid;

// A marker moves whole: its end goes with its start, so it keeps its length.
// A marker read from a damaged packet whose end cannot be carried along keeps
// the end it had.
void MoveStartTo(AnalyzerDefect& record, std::int64_t start) {
  // A marker from 100 to 140 moved to 250 has length 40 and ends at 290. The old start is needed
  // for this, so it is overwritten last.
  std::int64_t length = 0;
  std::int64_t end = 0;
  if (!__builtin_sub_overflow(record.end, record.start, &length) &&
      !__builtin_add_overflow(start, length, &end))
    record.end = end;
  record.start = start;
}

}  // namespace

std::int64_t CClipInfo::NearestStart(const DefectVector& vector, std::int64_t t, bool after,
                                     std::int64_t margin, bool* found) const {
  *found = false;
  std::int64_t best = 0;
  std::int64_t bestDistance = 0;
  for (std::int32_t i = 0; i < vector.Count(); ++i) {
    AnalyzerDefect record;
    if (!vector.Read(i, record)) continue;
    // With t = 100, margin 10 and later starts 105, 120 and 130, the distances are 5, 20 and 30;
    // the first is within the margin and 120 wins.
    const std::int64_t distance = after ? record.start - t : t - record.start;
    // Strictly after (or before) t by more than the margin; the first of
    // equally near records wins.
    if (distance <= margin) continue;
    if (!*found || distance < bestDistance) {
      best = record.start;
      bestDistance = distance;
      *found = true;
    }
  }
  return best;
}

std::int64_t CClipInfo::GetNextDefectTime(std::int64_t t) const {
  bool found = false;
  const std::int64_t next = NearestStart(m_defects, t, true, 0, &found);
  // With no later alert the answer is t itself, so navigation stays where it is.
  return found ? next : t;
}

std::int64_t CClipInfo::GetPreviousDefectTime(std::int64_t t) const {
  bool found = false;
  const std::int64_t previous = NearestStart(m_defects, t, false, 0, &found);
  // An alert that starts before 0 is reported as 0, so the result can be used as a position in the
  // clip.
  return found ? std::max<std::int64_t>(previous, 0) : t;
}

void CClipInfo::GetDefectNeighbours(std::int64_t t, std::int64_t& previous, std::int64_t& next) const {
  // The margin of one frame skips an alert at or right beside t; one exactly a frame away is
  // skipped too.
  const std::int64_t frame = m_frameDuration;
  bool found = false;
  previous = NearestStart(m_defects, t, false, frame, &found);
  previous = found ? std::max<std::int64_t>(previous, 0) : t;
  next = NearestStart(m_defects, t, true, frame, &found);
  if (!found) next = t;
}

std::int64_t CClipInfo::GetNextUserDefectTime(std::int64_t t) const {
  bool found = false;
  const std::int64_t next = NearestStart(m_userDefects, t, true, 0, &found);
  // Unlike the alert searches, this returns the invalid time and not t, so a caller can tell that
  // there is no further marker.
  return found ? next : kInvalidTime;
}

std::int64_t CClipInfo::GetPreviousUserDefectTime(std::int64_t t) const {
  bool found = false;
  const std::int64_t previous = NearestStart(m_userDefects, t, false, 0, &found);
  return found ? previous : kInvalidTime;
}

void CClipInfo::GetUserDefectNeighbours(std::int64_t t, std::int64_t& previous, std::int64_t& next) const {
  previous = GetPreviousUserDefectTime(t);
  next = GetNextUserDefectTime(t);
}

std::int32_t CClipInfo::FindUserDefectIndex(std::int64_t t) const {
  for (std::int32_t i = 0; i < m_userDefects.Count(); ++i) {
    AnalyzerDefect record;
    // Compares exact ticks: a time one tick off finds nothing. Records that cannot be read are
    // passed over.
    if (m_userDefects.Read(i, record) && record.start == t) return i;
  }
  return -1;
}

// `text` is left untouched when no marker starts at t.
bool CClipInfo::FindUserDefectAt(std::int64_t t, std::u16string& text) const {
  AnalyzerDefect record;
  if (!FindUserDefectRecord(t, record)) return false;
  text = DefectText(record);
  return true;
}

bool CClipInfo::FindUserDefectRecord(std::int64_t t, AnalyzerDefect& record) const {
  const std::int32_t i = FindUserDefectIndex(t);
  return i >= 0 && m_userDefects.Read(i, record);
}

std::int64_t CClipInfo::FindFreeUserDefectTime(std::int64_t t) const {
  if (FindUserDefectIndex(t) < 0) return t;
  // Five frames at a time, backwards first; a clip without a frame duration
  // steps by single ticks so that the search still ends.
  const std::int64_t step = std::max<std::int64_t>(5 * m_frameDuration.Get(), 1);
  bool forwards = false;
  std::int64_t at = t;
  do {
    at = forwards ? at + step : at - step;
    // After reaching 0 the search runs forwards from there, not from t. With a step of 50 and
    // markers at 120, 70, 20 and 0, it tries 70, 20, 0 and then returns 50.
    if (at < 0) {
      at = 0;
      forwards = true;
    }
  } while (FindUserDefectIndex(at) >= 0);
  return at;
}

void CClipInfo::AddUserDefect(std::int64_t t, const std::u16string& text) {
  AnalyzerDefect record;
  record.type = qd::ctrl::AlertUserNote;
  record.start = t;
  // A new marker is one frame long.
  record.end = t + m_frameDuration.Get();
  record.intensity = 1.0;
  SetDefectText(record, text);
  // The result is dropped: if t is taken, no marker is added. FindFreeUserDefectTime gives a time
  // that is free.
  AddUserDefectRecord(record);
}

bool CClipInfo::AddUserDefectRecord(const AnalyzerDefect& record) {
  // Lookups go by start time, so a second marker at the same start could not be reached by them.
  if (FindUserDefectIndex(record.start) >= 0) return false;
  if (m_userDefects.Append(record) != qd::property::kOk) return false;
  CommitMarkers();
  return true;
}

void CClipInfo::RemoveUserDefectAt(std::int64_t t, std::uint32_t type, bool notify) {
  if (type != qd::ctrl::AlertUserNote) return;
  const std::int32_t i = FindUserDefectIndex(t);
  if (i < 0) return;
  m_userDefects.Remove(i);
  // Without notify the marker is gone from the list, but the packet and the modified mark stay as
  // they were until someone commits.
  if (notify) CommitMarkers();
}

bool CClipInfo::UpdateUserDefectText(std::int64_t t, const std::u16string& text) {
  for (std::int32_t i = 0; i < m_userDefects.Count(); ++i) {
    AnalyzerDefect record;
    // The type is tested as well as the start, so only user notes have their text changed.
    if (!m_userDefects.Read(i, record) || record.type != qd::ctrl::AlertUserNote || record.start != t)
      continue;
    SetDefectText(record, text);
    m_userDefects.Write(i, record);
    CommitMarkers();
    return true;
  }
  return false;
}

bool CClipInfo::MoveUserDefect(std::int64_t from, std::int64_t to) {
  const std::int32_t i = FindUserDefectIndex(from);
  AnalyzerDefect record;
  if (i < 0 || !m_userDefects.Read(i, record)) return false;
  // `to` is not compared with the other markers, so a caller that needs distinct starts has to
  // choose a free time.
  MoveStartTo(record, to);
  if (m_userDefects.Write(i, record) != 0) return false;
  CommitMarkers();
  return true;
}

bool CClipInfo::ShiftUserDefects(std::int64_t delta, std::int64_t limit, std::int64_t from, bool undoable) {
  const auto rate = GetFrameRate();
  const std::int32_t n = m_userDefects.Count();
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    AnalyzerDefect record;
    if (!m_userDefects.Read(i, record)) break;
    // Markers before `from` keep their place and do not count as written.
    if (record.start < from) continue;
    std::int64_t s = record.start + delta;
    // With three markers pushed past a limit of 10 s, indices 0, 1 and 2 land at 9.1, 9.3 and 9.5
    // s before frame alignment. The spacing follows the list index, not the time.
    if (s >= limit) {
      // A marker at the limit lies past the clip's last frame too. Half a
      // second before the limit, and a fifth of a second earlier for every
      // later marker, so that markers pushed past the end stay apart.
      s = limit - static_cast<std::int64_t>(n - i - 1) * kTicksPerSecond / 5 - kTicksPerSecond / 2;
    }
    // A short clip never pushes a marker before its start.
    if (s < 0) s = 0;
    // Zero is a frame start already and needs no alignment.
    if (s != 0) s = yulmediatypes::AlignToFrame(s, rate);
    MoveStartTo(record, s);
    if (undoable) {
      unsigned char bytes[AnalyzerDefect::kBytes];
      record.Write(bytes);
      // One undo record per marker, each replacing the value at index i, so undoing restores every
      // marker separately.
      UndoRedoMgr::Get()->Execute(new UndoRedoSetProp(Self(), m_props, qd::property::kTypeData, i,
                                                      m_userDefects.Atom(), bytes, sizeof bytes, false,
                                                      false));
      ++written;
    } else {
      // A failed write ends the pass; markers moved before it stay moved and are still committed
      // below.
      if (m_userDefects.Write(i, record) != 0) break;
      ++written;
    }
  }
  // Nothing written means nothing to commit, so a clip without affected markers is not marked
  // modified.
  if (written == 0) return false;
  CommitMarkers();
  return true;
}

// Empties the lists without a commit, so the XMP packet is not rewritten here. Lists that are not
// bound are skipped.
void CClipInfo::ClearAllDefects() {
  for (DefectVector* vector : {&m_defects, &m_openDefects, &m_userDefects})
    if (vector->Bound()) vector->RemoveAll();
}

void CClipInfo::AddOpenDefect(AnalyzerDefect& record) {
  const std::uint32_t s = GetStatus();
  if (s != Recording && s != Analyzing) return;
  // Aligned in the caller's record, so the caller sees the aligned start too.
  record.start = yulmediatypes::AlignToFrame(record.start, GetFrameRate());
  // One open alert per type: a repeat hands its start and intensity to the open record of that
  // type and appends nothing.
  bool seen = false;
  for (std::int32_t i = 0; i < m_openDefects.Count(); ++i) {
    AnalyzerDefect open;
    if (!m_openDefects.Read(i, open) || open.type != record.type) continue;
    seen = true;
    // An identical repeat is not written again, which spares the property set a pointless change.
    if (open.start == record.start && open.intensity == record.intensity) continue;
    open.start = record.start;
    open.intensity = record.intensity;
    m_openDefects.Write(i, open);
  }
  if (!seen) m_openDefects.Append(record);
}

void CClipInfo::CloseOpenDefect(AnalyzerDefect& record, bool keep) {
  const std::uint32_t s = GetStatus();
  if (s != Recording && s != Analyzing) return;
  record.start = yulmediatypes::AlignToFrame(record.start, GetFrameRate());
  for (std::int32_t i = 0; i < m_openDefects.Count(); ++i) {
    AnalyzerDefect open;
    // The match is by type alone, and the first one is removed whatever its start.
    if (m_openDefects.Read(i, open) && open.type == record.type) {
      m_openDefects.Remove(i);
      break;
    }
  }
  if (!keep) return;
  // The start is raised to 0 before the end is compared with it. A start of 500 with an end of 300
  // and a frame of 40 then gives an end of 540.
  if (record.start < 0) record.start = 0;
  if (record.end < record.start) record.end = record.start + m_frameDuration.Get();
  m_defects.Append(record);
}

void CClipInfo::CloseAllOpenDefects(std::int64_t t) {
  for (std::int32_t i = 0; i < m_openDefects.Count(); ++i) {
    AnalyzerDefect open;
    if (!m_openDefects.Read(i, open)) continue;
    // All running alerts share the end t; each is copied to m_defects with its own start and type.
    open.end = t;
    m_openDefects.Write(i, open);
    m_defects.Append(open);
  }
  // Every open alert is closed now; left in place they would be closed again
  // at the next stop.
  if (m_openDefects.Bound()) m_openDefects.RemoveAll();
}

}  // namespace kelvra::ui
