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
    : m_props(SeedDefaults(set)),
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
      m_creationTime(A().creationTime, XMPDateTimeBytes{}),
      m_defects(A().defects2),
      m_openDefects(A().openDefects2),
      m_userDefects(A().userDefects2),
      m_xmpLock(set) {
  (void)folder;
  if (m_props != nullptr) {
    m_props->AddRef();
    m_props->Advise(this, 0, 0, 2);
  }
  m_clipRow.bin_guid = std::move(binGuid);
  // The process keeps its namespaces: they are registered once, not with
  // every clip a project load makes.
  static const bool namespacesRegistered = (RegisterXMPNamespaces(), true);
  (void)namespacesRegistered;
  m_xmpRow.modified.clear();
  m_xmpRow.xmp_blob.clear();
  m_creationTime.Bind(set, true);
  m_defects.Bind(set);
  m_openDefects.Bind(set);
  m_userDefects.Bind(set);
  UpgradePreviousFormatProperties();
}

qd::property::IPropertySet* CClipInfo::SeedDefaults(qd::property::IPropertySet* set) {
  if (set == nullptr) return set;
  // A new, empty set (every clip a project load reads) takes a copy of a set
  // seeded once: one allocation per property instead of a search, a record,
  // its slots, an entry and two notifications each.
  if (set->GetPropCount() == 0) {
    static qd::property::IPropertySet* const prototype = [] {
      qd::property::IPropertySet* seeded = qd::property::CreatePropertySet();
      return seeded != nullptr ? SeedEach(seeded) : nullptr;
    }();
    if (prototype != nullptr && set->CopyFrom(prototype, 0) == qd::property::kOk) return set;
  }
  return SeedEach(set);
}

qd::property::IPropertySet* CClipInfo::SeedEach(qd::property::IPropertySet* set) {
  using namespace qd::property;
  const ClipAtoms& a = A();
  // A new, empty set has none of them: it is not searched for each.
  const bool empty = set->GetPropCount() == 0;
  auto seed = [set, empty](QDAtom atom, QDAtom type, const void* value, std::int32_t size) {
    std::int32_t position = 0, count = 0;
    if (!empty && set->FindProp(atom, &position, &count) == 0 && count > 0) return;
    set->SetProp(type, 0, atom, value, size);
  };
  auto text = [&](QDAtom atom, std::u16string_view value) {
    static const char16_t kEmpty[1] = {0};
    seed(atom, kTypeWcString, value.empty() ? kEmpty : value.data(),
         static_cast<std::int32_t>(value.size() * sizeof(char16_t)));
  };
  auto u32 = [&](QDAtom atom, std::uint32_t v) { seed(atom, kTypeUInt32, &v, sizeof v); };
  auto i32 = [&](QDAtom atom, std::int32_t v) { seed(atom, kTypeInt32, &v, sizeof v); };
  auto i64 = [&](QDAtom atom, std::int64_t v) { seed(atom, kTypeInt64, &v, sizeof v); };
  auto f32 = [&](QDAtom atom, float v) { seed(atom, kTypeFloat32, &v, sizeof v); };
  const std::uint64_t zero64 = 0;
  static const char kNoBytes[1] = {0};
  static const ClipAudioHistory kNoHistory;
  const XMPDateTimeBytes noDate{};
  seed(a.audioHistory, kTypeData, kNoHistory.Bytes(), ClipAudioHistory::kBytes);
  text(a.extension, u"");
  text(a.rootName, u"Clip");
  f32(a.imageAspectRatio, 0.0f);
  i32(a.fileFormat, -1);
  seed(a.fileSize, kTypeUInt64, &zero64, sizeof zero64);
  i64(a.endTime2, 0);
  i64(a.baseTimeCode2, 0);
  u32(a.status, Placeholder);
  u32(a.saveState, kSaveStateNew);
  u32(a.editable, kEditable);
  i32(a.fileCounter, 0);
  i32(a.discontinuity, 0);
  text(a.importPath, u"");
  seed(a.xmpBlob, kTypeString, kNoBytes, 0);
  text(a.guid, u"");
  text(a.shotGuid, u"");
  f32(a.sequence, 0.0f);
  u32(a.relativePath, 1);
  u32(a.neverAskToLocate, 0);
  text(a.fileName, u"Clip");
  i32(a.scriptBasedClip, 0);
  u32(a.deletedScene, 0);
  i32(a.searchDBStatus, 0);
  text(a.clipName, u"Clip");
  text(a.scene, u"");
  i32(a.take, 0);
  u32(a.goodFlag, 0);
  u32(a.rating, 1);
  i64(a.startTime2, 0);
  i64(a.duration2, 0);
  seed(a.creationTime, kTypeData, noDate.data(), static_cast<std::int32_t>(noDate.size()));
  u32(a.imageWidth, 0);
  u32(a.imageHeight, 0);
  i64(a.frameDuration2, 0);
  f32(a.pixelAspectRatio, -1.0f);
  u32(a.videoPixelDepth, 0);
  i32(a.fieldOrder, -1);
  u32(a.audioFrequency, 0);
  u32(a.audioBits, 0);
  u32(a.audioChannels, 0);
  text(a.fileCodec, u"");
  text(a.note, u"");
  text(a.deviceName, u"");
  text(a.projectName, u"");
  text(a.shotSize, u"");
  i64(a.videoInPoint, kInvalidTime);
  i64(a.videoOutPoint, kInvalidTime);
  i64(a.analysisPosition, kInvalidTime);
  i64(a.position, 0);
  return set;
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
  std::lock_guard<ClipLock> hold(m_xmpLock);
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
