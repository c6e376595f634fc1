#include "model/CClipInfo.h"

#include "KWBFoundation/PathUtils.h"
#include "model/ClipAtoms.h"
#include "model/ClipModelHost.h"
#include "model/ClipXMPHelpers.h"
#include "model/UndoRedoMgr.h"
#include "model/UndoRedoSetProp.h"
#include "yulmediatypes/TickTime.h"

namespace kelvra::ui {

namespace {

const ClipAtoms& A() { return ClipAtoms::Get(); }

constexpr std::int64_t kInvalidTime = yulmediatypes::kTime_Invalid;

}  // namespace

CClipInfo::CClipInfo(qd::property::IPropertySet* set, std::u16string folder, yulcore::UTF16String binGuid)
    : m_props(set),
      m_extension(A().extension, u"", set),
      m_rootName(A().rootName, u"Clip", set),
      m_imageAspectRatio(A().imageAspectRatio, 0.0f, set),
      m_fileFormat(A().fileFormat, -1, set),
      m_fileSize(A().fileSize, 0, set),
      m_endTime(A().endTime2, 0, set),
      m_baseTimeCode(A().baseTimeCode2, 0, set),
      m_status(A().status, Placeholder, set),
      m_saveState(A().saveState, kSaveStateNew, set),
      m_editable(A().editable, kEditable, set),
      m_fileCounter(A().fileCounter, 0, set),
      m_discontinuity(A().discontinuity, 0, set),
      m_importPath(A().importPath, u"", set),
      m_xmpBlob(A().xmpBlob, "", set),
      m_guid(A().guid, u"", set),
      m_shotGuid(A().shotGuid, u"", set),
      m_sequence(A().sequence, 0.0f, set),
      m_relativePath(A().relativePath, 1, set),
      m_neverAskToLocate(A().neverAskToLocate, 0, set),
      m_fileName(A().fileName, u"Clip", set),
      m_scriptBasedClip(A().scriptBasedClip, 0, set),
      m_deletedScene(A().deletedScene, 0, set),
      m_searchDBStatus(A().searchDBStatus, 0, set),
      m_clipName(A().clipName, u"Clip", set),
      m_scene(A().scene, u"", set),
      m_take(A().take, 0, set),
      m_goodFlag(A().goodFlag, 0, set),
      m_rating(A().rating, 1, set),
      m_startTime(A().startTime2, 0, set),
      m_duration(A().duration2, 0, set),
      m_imageWidth(A().imageWidth, 0, set),
      m_imageHeight(A().imageHeight, 0, set),
      m_frameDuration(A().frameDuration2, 0, set),
      m_pixelAspectRatio(A().pixelAspectRatio, -1.0f, set),
      m_videoPixelDepth(A().videoPixelDepth, 0, set),
      m_fieldOrder(A().fieldOrder, -1, set),
      m_audioFrequency(A().audioFrequency, 0, set),
      m_audioBits(A().audioBits, 0, set),
      m_audioChannels(A().audioChannels, 0, set),
      m_fileCodec(A().fileCodec, u"", set),
      m_note(A().note, u"", set),
      m_deviceName(A().deviceName, u"", set),
      m_projectName(A().projectName, u"", set),
      m_shotSize(A().shotSize, u"", set),
      m_videoInPoint(A().videoInPoint, kInvalidTime, set),
      m_videoOutPoint(A().videoOutPoint, kInvalidTime, set),
      m_analysisPosition(A().analysisPosition, kInvalidTime, set),
      m_position(A().position, 0, set),
      m_audioHistory(A().audioHistory, ClipAudioHistory()),
      m_creationTime(A().creationTime, XMPDateTimeBytes{}),
      m_defects(A().defects2),
      m_openDefects(A().openDefects2),
      m_userDefects(A().userDefects2) {
  (void)folder;
  if (m_props != nullptr) {
    m_props->AddRef();
    m_props->Advise(this, 0, 0, 2);
  }
  m_clipRow.bin_guid = std::move(binGuid);
  RegisterXMPNamespaces();
  m_xmpRow.modified.clear();
  m_xmpRow.xmp_blob.clear();
  m_audioHistory.Bind(set, true);
  m_creationTime.Bind(set, true);
  m_defects.Bind(set);
  m_openDefects.Bind(set);
  m_userDefects.Bind(set);
  UpgradePreviousFormatProperties();
}

CClipInfo::~CClipInfo() {
  if (m_props != nullptr) m_props->Unadvise(this, 0, 2);
  m_thumbnail.Reset();
  m_thumbnailPixels.clear();
  if (m_props != nullptr) m_props->Release();
}

// ---- State ----

bool CClipInfo::IsPlaceholder() const {
  const std::uint32_t s = GetStatus();
  return s == Placeholder || s == TimestampedPlaceholder;
}

bool CClipInfo::IsAnalyzedOnlineOrAnalyzing() const {
  const std::uint32_t s = GetStatus();
  return s == OnlineAnalyzed || s == Analyzing;
}

bool CClipInfo::IsAnalyzedOrAnalyzing() const {
  const std::uint32_t s = GetStatus();
  return s == OnlineAnalyzed || s == OfflineAnalyzed || s == Analyzing;
}

bool CClipInfo::IsNotOnline() const {
  const std::uint32_t s = GetStatus();
  return s != Online && s != OnlineAnalyzed && s != Analyzing;
}

bool CClipInfo::HasForeignFileFormat() const {
  const std::int32_t f = m_fileFormat;
  return f != 0 && f != 1 && f != 2 && !IsPlaceholder();
}

bool CClipInfo::IsAnalysisComplete() const {
  return m_analysisPosition.Get() >= m_duration.Get() - m_frameDuration.Get();
}

bool CClipInfo::NeedsSave() const {
  const std::uint32_t s = m_saveState;
  return s == kSaveStateNew || s == kSaveStateChanged || s == kSaveStateChangedAfterMedia;
}

bool CClipInfo::CanPlay(bool allowAnalysing) const {
  const std::uint32_t s = GetStatus();
  if (allowAnalysing) return s == Online || s == OnlineAnalyzed || s == Analyzing;
  if (m_mediaProbeState != 1) return false;
  if (!GetClipModelHost().MediaBinHasImporter(GetMediaFilePath())) return false;
  return s == Online || s == OnlineAnalyzed;
}

void CClipInfo::SetStatus(std::uint32_t status, bool undo) {
  if (!undo) {
    m_status = status;
    return;
  }
  ExecuteSetProp(qd::property::kTypeUInt32, A().status, &status, sizeof status, true, true);
}

std::uint32_t CClipInfo::UpdateStatus(bool undo, bool force, bool requirePlayable) {
  if (m_neverAskToLocate != 0) return GetStatus();
  const std::uint32_t status = GetStatus();
  if (status == Recording && !force) return status;
  const bool present = MediaFileExists(GetMediaFilePath(), true);
  std::uint32_t next = status;
  if (!force) {
    const bool playable = !requirePlayable || CanPlay(false);
    if (present && playable) {
      if (status == Offline)
        next = Online;
      else if (status == OfflineAnalyzed || status == Placeholder || status == TimestampedPlaceholder)
        next = OnlineAnalyzed;
    } else {
      if (status == Online)
        next = Offline;
      else if (status == OnlineAnalyzed)
        next = OfflineAnalyzed;
    }
  } else if (status == Analyzing) {
    next = present ? OnlineAnalyzed : OfflineAnalyzed;
  } else {
    next = present ? Online : Offline;
  }
  if (next != status) SetStatus(next, undo);
  return GetStatus();
}

void CClipInfo::UpdateEditable(bool undo) {
  const std::uint32_t s = GetStatus();
  std::uint32_t editable = GetEditable();
  if (s == Placeholder || s == Recording || s == TimestampedPlaceholder) {
    editable = kEditable;
  } else if (s == Online || s == OnlineAnalyzed || s == Analyzing) {
    editable = KWB::PathUtils::IsReadOnly(GetMediaFilePath()) ? kEditableReadOnlyMedia : kEditable;
  } else if (s == Offline || s == OfflineAnalyzed) {
    editable = kEditableOffline;
  }
  if (!undo) {
    m_editable = editable;
    return;
  }
  ExecuteSetProp(qd::property::kTypeUInt32, A().editable, &editable, sizeof editable, true, true);
}

void CClipInfo::MarkModified(bool changed) {
  std::lock_guard<std::recursive_mutex> hold(m_xmpLock);
  const std::uint32_t s = m_saveState;
  std::uint32_t next = s;
  if (changed) {
    if (s == kSaveStateNew || s == kSaveStateSaved)
      next = kSaveStateChanged;
    else if (s == kSaveStateSavedToMedia)
      next = kSaveStateChangedAfterMedia;
    m_metadataSaved = 0;
  } else {
    if (s == kSaveStateNew || s == kSaveStateChanged)
      next = kSaveStateSaved;
    else if (s == kSaveStateChangedAfterMedia)
      next = kSaveStateSavedToMedia;
  }
  m_changed = false;
  if (next != s) m_saveState = next;
}

// ---- Change handler ----

void CClipInfo::OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t,
                                  std::uint32_t) {
  if (set != m_props || m_props == nullptr || m_notificationsSuspended != 0) return;
  if (atom == A().xmpBlob) {
    if (m_xmpBlobWriteDepth == 0) ReloadFromXMPBlob();
    PostChanged();
  } else if (atom == A().fileName || atom == A().sequence) {
    PostChanged();
  }
}

CClipInfoPtr CClipInfo::Self() const { return GetClipModelHost().FindClipPtr(this); }

void CClipInfo::PostChanged() {
  const CClipInfoPtr self = Self();
  if (self) GetClipModelHost().PostClipChanged(self);
}

void CClipInfo::UpdateMetadataIndex() {
  const CClipInfoPtr self = Self();
  if (self) GetClipModelHost().UpdateClipInMetadataCache(self);
}

void CClipInfo::ExecuteSetProp(qd::property::QDAtom type, qd::property::QDAtom atom, const void* value,
                               std::int32_t size, bool post, bool commit) {
  auto* item = new UndoRedoSetProp(Self(), m_props, type, 0, atom, value, size, post, commit);
  UndoRedoMgr::Get()->Execute(item);
}

}  // namespace kelvra::ui
