// A clip's comment markers in the "Alerts" track of its temporal XMP.
#include "model/CClipInfo.h"
#include "model/ClipModelHost.h"
#include "model/ClipNameTables.h"

namespace kelvra::ui {

using qd::ctrl::AnalyzerDefect;
using yultemporalxmp::XMPTemporalMetadataInfo;
using yultemporalxmp::XMPTrack;

namespace {

// Carries a clip's user notes to the markers of its "Alerts" track and back. Writing empties the
// first track of that name and refills it from m_userDefects, or adds a track when there is none.
// Reading compares that track with the notes first and replaces the notes only when the two
// differ. The write, read and clear entry points hold m_xmpLock; the helpers that match, load and
// add markers do not take it themselves. Comments are cut to kMaxCommentBytes on writing, so the
// comparison cuts the clip's text the same way.
constexpr std::size_t kMaxCommentBytes = 128;

}  // namespace

std::int32_t CClipInfo::WriteUserDefectsToXMP() {
  ClipModelHost& host = GetClipModelHost();
  if (!host.HasApplication() || host.GetInjectMetadata() == 0) return 0;
  std::lock_guard<ClipLock> hold(m_xmpLock);
  try {
    const bool haveMarkers = m_userDefects.Count() > 0;
    for (auto track = m_temporalXMP.TrackListIteratorBegin(); track != m_temporalXMP.TrackListIteratorEnd();
         ++track) {
      if (track->GetTrackName() != kAlertsTrack) continue;
      track->ClearMarkers();
      if (haveMarkers) AddDefectMarkersToTrack(*track, m_userDefects.Atom());
      m_temporalXMP.TrackListChanged();
      if (haveMarkers) m_temporalXMP.PrepareForSave("", 0);
      return 0;
    }
    // With neither notes nor a track there is nothing to clear, and no empty track is added.
    if (!haveMarkers) return 0;
    XMPTrack track(kTicksPerSecond);
    AddDefectMarkersToTrack(track, m_userDefects.Atom());
    m_temporalXMP.AddTrack(kAlertsTrack, track);
    m_temporalXMP.TrackListChanged();
    m_temporalXMP.PrepareForSave("", 0);
    return 0;
  } catch (...) {
    return kFail;
  }
}

// An atom that belongs to neither m_defects nor m_openDefects selects m_userDefects. A marker
// takes a start and a length, so a record from 100 to 150 is added with 100 and 50. Only
// AlertUserNote records bring their text; other types get an empty comment.
std::int32_t CClipInfo::AddDefectMarkersToTrack(XMPTrack& track, qd::property::QDAtom vector) {
  const DefectVector* source = vector == m_defects.Atom()       ? &m_defects
                               : vector == m_openDefects.Atom() ? &m_openDefects
                                                                : &m_userDefects;
  try {
    const std::int32_t count = source->Count();
    for (std::int32_t i = 0; i < count; ++i) {
      AnalyzerDefect record;
      if (!source->Read(i, record)) continue;
      const std::string comment = record.type == qd::ctrl::AlertUserNote
                                      ? CutUTF8(yulcore::ToUTF8(DefectText(record)), kMaxCommentBytes)
                                      : std::string();
      track.AddMarker(XMPTemporalMetadataInfo(GetAlertTypeDisplayName(record.type), comment, record.start, 0,
                                              0, record.end - record.start, 0, 0,
                                              GetAlertTypeKey(record.type), "", "", "", {}, "", ""));
    }
    return 0;
  } catch (...) {
    return kFail;
  }
}

std::int32_t CClipInfo::ReadUserDefectsFromXMP() {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  try {
    for (auto track = m_temporalXMP.TrackListIteratorBegin(); track != m_temporalXMP.TrackListIteratorEnd();
         ++track) {
      if (track->GetTrackName() != kAlertsTrack) continue;
      // The track is rewritten by every marker added below: read a copy.
      const XMPTrack copy = *track;
      if (UserDefectsMatchTrack(copy)) return 0;
      // Emptying comes before loading, so notes that the track does not have disappear. Without an
      // "Alerts" track this point is not reached and the clip keeps its notes.
      if (m_userDefects.Bound()) m_userDefects.RemoveAll();
      return LoadUserDefectsFromTrack(copy);
    }
    return 0;
  } catch (...) {
    return kFail;
  }
}

bool CClipInfo::UserDefectsMatchTrack(const XMPTrack& track) const {
  // A media file whose packet holds the clip's own comment markers (as its
  // last write-back left them) brings nothing new: reading them again would
  // mark the clip modified and renew its packet after every project open.
  std::int32_t notes = 0;
  for (const auto& [start, marker] : track.Markers()) {
    std::string type, comment;
    marker.GetMarkerField(XMPTemporalMetadataInfo::kMarkerField_Type, &type);
    if (GetAlertTypeFromKey(type) != static_cast<std::int32_t>(qd::ctrl::AlertUserNote)) continue;
    marker.GetMarkerField(XMPTemporalMetadataInfo::kMarkerField_Comment, &comment);
    std::u16string existing;
    // The marker holds cut text: a 200-byte ASCII note still matches its 128-byte comment. Start
    // and text are compared, the marker's length is not.
    if (!FindUserDefectAt(marker.GetStartTime(), existing) ||
        CutUTF8(yulcore::ToUTF8(existing), kMaxCommentBytes) != comment)
      return false;
    ++notes;
  }
  // The loop proves that each note marker has its note, not the reverse: two matching markers
  // against three notes give false. No markers and no notes count as a match.
  return notes == m_userDefects.Count();
}

std::int32_t CClipInfo::LoadUserDefectsFromTrack(const XMPTrack& track) {
  ClipModelHost& host = GetClipModelHost();
  const std::int32_t precedence = host.HasApplication() ? host.GetMetadataMergePrecedence() : 1;
  try {
    const XMPTrack::MarkerList markers = track.Markers();
    for (const auto& [start, marker] : markers) {
      std::string type, comment;
      marker.GetMarkerField(XMPTemporalMetadataInfo::kMarkerField_Type, &type);
      marker.GetMarkerField(XMPTemporalMetadataInfo::kMarkerField_Comment, &comment);
      if (GetAlertTypeFromKey(type) != static_cast<std::int32_t>(qd::ctrl::AlertUserNote)) continue;
      std::u16string existing;
      // With precedence 1, also assumed when there is no application, a note already at this start
      // is removed before the marker's note is added.
      if (precedence == 1 && FindUserDefectAt(marker.GetStartTime(), existing))
        RemoveUserDefectAt(marker.GetStartTime(), qd::ctrl::AlertUserNote, false);
      AddUserDefect(marker.GetStartTime(), yulcore::ToUTF16(comment));
    }
    return 0;
  } catch (...) {
    return kFail;
  }
}

std::int32_t CClipInfo::ClearAlertsTrack() {
  std::lock_guard<ClipLock> hold(m_xmpLock);
  try {
    for (auto track = m_temporalXMP.TrackListIteratorBegin(); track != m_temporalXMP.TrackListIteratorEnd();
         ++track) {
      if (track->GetTrackName() != kAlertsTrack) continue;
      // The track stays in the list, only without markers. PasteMetadata calls this after setting
      // the new packet, since that packet can bring the source's markers along.
      track->ClearMarkers();
      m_temporalXMP.TrackListChanged();
      return 0;
    }
    return 0;
  } catch (...) {
    return kFail;
  }
}

}  // namespace kelvra::ui
