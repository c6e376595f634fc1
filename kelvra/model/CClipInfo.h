#pragma once

#include <atomic>
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ProjectTables.h"
#include "capture/ctrl/MediaInfo.h"
#include "com/Result.h"
#include "framework/property/IPropertySet.h"
#include "framework/property/Property.h"
#include "framework/property/TypeIds.h"
#include "model/ClipAudioHistory.h"
#include "model/ClipStatus.h"
#include "model/DefectVector.h"
#include "model/XMPDateConversion.h"
#include "picture/AnalyzerDefect.h"
#include "picture/Bitmap.h"
#include "xmp/XMP.h"
#include "yulcore/Utf16.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/TickTime.h"
#include "yultemporalxmp/XMPDocOpsTemporal.h"

namespace kelvra::ui {

class CClipInfo;
using CClipInfoPtr = boost::shared_ptr<CClipInfo>;

// The namespace of the program's own clip values in XMP (prefix "xmpKelv").
inline constexpr const char* kXMP_NS_Kelv = "http://ns.kelvra.org/xmp/1.0/clip/";

// One recorded clip, imported clip, shot or placeholder of a project. Its
// values are typed properties of a property set (so they reach the clip info
// file, the panels through change notifications, the project database rows
// and the clip's XMP packet), with its alerts, comment markers, audio peak
// history and thumbnail, and its XMP: the metadata object, the temporal
// document bound to it and the file object used on its media file.
//
// A record is created with new and handed at once to a boost::shared_ptr;
// bins, the project cache, listeners and undo records hold copies. Records
// are built on the UI thread or the project cache worker and used on the UI
// thread afterwards; the worker also saves their metadata. The XMP object,
// the temporal document, the file object and the save state are guarded by
// the record's own lock, which every XMP operation takes (recursively).
//
// Results are 0 for success and 0x80004005 (E_FAIL) when refused, unless said
// otherwise. Times are ticks, 254016000000 per second.
class CClipInfo : public qd::property::PropertyNotification {
 public:
  static constexpr std::int32_t kFail = com::E_FAIL;
  // A media file whose format has no room for the clip's packet (an AVI
  // without an XMP chunk, or one too small for it): E_NOTIMPL.
  static constexpr std::int32_t kMediaTakesNoXMP = static_cast<std::int32_t>(0x80004001);
  static constexpr std::int64_t kTicksPerSecond = yulmediatypes::kTicksPerSecond;
  // The track of the clip's temporal XMP that holds its comment markers.
  static constexpr const char* kAlertsTrack = "Alerts";

  // Builds the record over `set` (a stored set keeps its values, a fresh one
  // receives the defaults), for the bin `binGuid`. `folder` is not used.
  CClipInfo(qd::property::IPropertySet* set, std::u16string folder, yulcore::UTF16String binGuid);
  ~CClipInfo() override;
  CClipInfo(const CClipInfo&) = delete;
  CClipInfo& operator=(const CClipInfo&) = delete;

  qd::property::IPropertySet* GetPropertySet() const { return m_props; }

  // ---- State (no lock) ----
  std::uint32_t GetStatus() const { return m_status; }
  bool IsPlaceholder() const;
  bool IsTimestampedPlaceholder() const { return GetStatus() == TimestampedPlaceholder; }
  bool IsRecording() const { return GetStatus() == Recording; }
  bool IsOnlineUnanalyzed() const { return GetStatus() == Online; }
  bool IsAnalyzing() const { return GetStatus() == Analyzing; }
  bool IsAnalyzedOnlineOrAnalyzing() const;
  bool IsAnalyzedOrAnalyzing() const;
  bool IsNotOnline() const;
  // A clip whose XMP lives beside its media: not one of the program's own
  // AVI and QuickTime formats, and no placeholder.
  bool HasForeignFileFormat() const;
  bool IsAnalysisComplete() const;
  std::uint32_t GetEditable() const { return m_editable; }
  std::uint32_t GetSaveState() const { return m_saveState; }
  bool NeedsSave() const;
  bool CanPlay(bool allowAnalysing) const;

  void SetStatus(std::uint32_t status, bool undo);
  std::uint32_t UpdateStatus(bool undo, bool force, bool requirePlayable);
  void UpdateEditable(bool undo);
  void MarkModified(bool changed);

  // Set by a caller before it replaces the thumbnail, so that the change also
  // rebuilds the XMP packet.
  bool m_thumbnailChanged = false;

  // ---- Text properties ----
  std::u16string GetGUID() const;
  yulcore::UTF16String GetGUIDString() const { return GetGUID(); }
  void CreateGUID();
  std::u16string GetShotGUID() const;
  void SetShotGUID(const std::u16string& guid);
  std::u16string GetFileName() const;
  void SetFileName(const std::u16string& name);
  std::u16string GetClipName() const;
  void SetClipName(const std::u16string& name);
  std::u16string GetRootName() const;
  void SetRootName(const std::u16string& name);
  std::u16string GetExtension() const;
  void SetExtensionFromFileName(const std::u16string& fileName, bool undo);
  // The media file's size into FileSize (as an undo record of the current
  // step with `undo`); a missing or empty file leaves it as it was.
  void UpdateFileSize(bool undo);
  // Makes the file at the full path `path` the clip's media as undo records
  // of the current step: a restore point of the file's XMP, RelativePath 0,
  // ImportPath and FileName from the path, the extension, size and status,
  // then the clip's properties read from the file's XMP. False for a path
  // without a folder or a clip no bin holds.
  // False too for a path of 1,024 units or more (refused, never cut).
  bool LinkMedia(const std::u16string& path);
  // The format values of the media information into the properties: length,
  // snapped frame duration, start timecode (kept when the clip has one),
  // picture size, the recording date as CreationTime (only when the clip has
  // none, or with `forceDate`), pixel aspect and field order (kept when
  // unknown). With `undo` each change is an undo record of the current step;
  // without, comment markers are fitted to a changed frame duration. Nothing
  // happens while the media file is missing.
  void ApplyMediaFormat(const qd::ctrl::MediaInfo& info, bool undo, bool forceDate);
  // The media bin's information arrived: ApplyMediaFormat without undo, then
  // (with `commit`) the changes committed.
  void ApplyMediaInfo(const qd::ctrl::MediaInfo& info, bool commit);
  // Reads the media information now and applies it (`apply`), or asks the
  // media bin for it (its answer arrives through the application); either
  // way the importer's state is kept. Nothing while the media file is
  // missing.
  void RefreshFromMedia(bool apply, bool undo, bool forceDate);
  // Links the media file into this placeholder (LinkMedia), then moves its
  // comment markers by the whole seconds from the media's start
  // (`recordDate`) to the placeholder's former CreationTime, those past
  // `markerLimit` to it. No move when either date is unknown.
  bool MergeMediaIntoPlaceholder(const std::u16string& path, const XMP_DateTime& recordDate,
                                 std::int64_t markerLimit);
  std::u16string GetImportPath() const;
  // Changes the folder and marks the clip modified; an equal value changes
  // nothing.
  // Without `markModified` (loading a project whose folder moved) the new
  // place is no change of the clip: nothing is written back for it.
  void SetImportPath(const std::u16string& path, bool markModified = true);
  std::u16string GetScene() const;
  void SetScene(const std::u16string& scene);
  std::u16string GetNote() const;
  void SetNote(const std::u16string& note);
  std::u16string GetShotSize() const;
  void SetShotSize(const std::u16string& size);
  std::u16string GetDeviceName() const;
  void SetDeviceName(const std::u16string& name);
  std::u16string GetProjectName() const;
  void SetProjectName(const std::u16string& name);
  std::u16string GetFileCodec() const;
  void SetFileCodec(const std::u16string& codec);

  // ---- Numeric properties (no lock) ----
  std::int32_t GetTake() const { return m_take; }
  void SetTake(std::int32_t take);
  std::int32_t GetDiscontinuity() const { return m_discontinuity; }
  void SetDiscontinuity(std::int32_t count);
  std::int32_t GetFileCounter() const { return m_fileCounter; }
  void SetFileCounter(std::int32_t counter);
  std::int32_t GetFileFormat() const { return m_fileFormat; }
  void SetFileFormat(std::int32_t format);
  std::uint64_t GetFileSize() const { return m_fileSize; }
  void SetFileSize(std::uint64_t size);
  std::uint32_t GetGoodFlag() const { return m_goodFlag; }
  void SetGoodFlag(std::uint32_t good);
  std::uint32_t GetRating() const { return m_rating; }
  void SetRating(std::uint32_t rating);
  float GetSequence() const { return m_sequence; }
  // An undoable change, one step "Project Metadata Change".
  void SetSequence(float sequence);
  bool IsRelativePath() const { return m_relativePath != 0; }
  bool IsScriptBased() const { return m_scriptBasedClip != 0; }
  void SetScriptBased(bool on) { m_scriptBasedClip = on ? 1 : 0; }
  std::uint32_t GetDeletedScene() const { return m_deletedScene; }
  bool IsSearchIndexCurrent() const { return m_searchDBStatus <= 0; }
  std::int32_t GetSearchDBStatus() const { return m_searchDBStatus; }
  void AddToSearchDBStatus(std::int32_t delta);
  void SetSearchDBStatus(std::int32_t count);
  bool GetNeverAskToLocate() const { return m_neverAskToLocate != 0; }
  void SetNeverAskToLocate(bool never);
  std::int64_t GetStartTime() const { return m_startTime; }
  void SetStartTime(std::int64_t ticks);
  std::int64_t GetDuration() const { return m_duration; }
  void SetDuration(std::int64_t ticks);
  std::int64_t GetFrameDuration() const { return m_frameDuration; }
  void SetFrameDuration(std::int64_t ticks);
  // The rate of FrameDuration2 as it stands (not snapped).
  yulmediatypes::FrameRate GetFrameRate() const { return yulmediatypes::FrameRate::Create(m_frameDuration); }
  std::int64_t GetBaseTimeCode() const { return m_baseTimeCode; }
  std::int64_t GetEndTime() const { return m_endTime; }
  std::int64_t GetPosition() const { return m_position; }
  void SetPosition(std::int64_t ticks);
  std::int64_t GetAnalysisPosition() const { return m_analysisPosition; }
  void SetAnalysisPosition(std::int64_t ticks);
  std::int64_t GetVideoInPoint() const { return m_videoInPoint; }
  std::int64_t GetVideoOutPoint() const { return m_videoOutPoint; }
  std::uint32_t GetImageWidth() const { return m_imageWidth; }
  std::uint32_t GetImageHeight() const { return m_imageHeight; }
  void SetImageSize(std::uint32_t width, std::uint32_t height);
  float GetPixelAspectRatio() const { return m_pixelAspectRatio; }
  void SetPixelAspectRatio(float code);
  std::int32_t GetFieldOrder() const { return m_fieldOrder; }
  void SetFieldOrder(std::int32_t order);
  std::uint32_t GetVideoPixelDepth() const { return m_videoPixelDepth; }
  void SetVideoPixelDepth(std::uint32_t bits);
  void SetAudioFormat(std::uint32_t frequency, std::uint32_t bits, std::uint32_t channels);
  XMP_DateTime GetCreationTime() const;
  void SetCreationTime(const XMP_DateTime& time);
  void SetCreationTimeToNow();
  std::int32_t GetMediaProbeState() const { return m_mediaProbeState; }
  void SetMediaProbeState(std::int32_t state) { m_mediaProbeState = state; }
  // The stored mark: 1 once the project file holds the clip as it is, 0
  // when the clip changed since; kStoring while the project cache's worker
  // writes it (a change meanwhile sets 0, so the write does not count).
  static constexpr std::int32_t kStoring = 2;
  std::int32_t GetMetadataSaved() const { return m_metadataSaved; }
  void SetMetadataSaved(std::int32_t saved) { m_metadataSaved = saved; }
  // Under the clip's lock: from kStoring to `saved`; a clip that changed
  // during the write keeps 0.
  void FinishMetadataStore(std::int32_t saved);

  // ---- Paths (joined with "/"; stored paths with "\" are accepted) ----
  std::u16string GetMediaFilePath() const;
  yulcore::UTF16String GetMediaFilePathString() const { return GetMediaFilePath(); }
  // The media path with its extension replaced by ".xmp"; empty when the
  // path does not fit 1,023 units (such paths are refused, never cut).
  std::u16string GetSidecarXMPPath() const;
  yulcore::UTF16String GetSidecarXMPPathString() const { return GetSidecarXMPPath(); }
  // ImportPath + "/Clip Info" (created on the way) + "/" + FileName with the
  // extension ".qdvp"; empty when the path does not fit 1,023 units.
  std::u16string GetClipInfoFilePath() const;

  // ---- Files ----
  // A file is at `path` and, with `nonEmpty`, FileSize is not 0.
  bool MediaFileExists(const std::u16string& path, bool nonEmpty) const;
  // Writes the clip info file (the set without XMPBlob) to `path`, or to
  // GetClipInfoFilePath when it is empty. E_FAIL for a missing or empty
  // media file, for analysed clips and for paths too long.
  std::int32_t SaveClipInfoFile(const std::u16string& path);
  void DeleteSidecarXMP();
  void GetMediaFileModifiedTime(boost::posix_time::ptime& time) const;
  bool NeedsMetadataSave() const;
  // Whether the media file's modification time differs from the one stored
  // with the clip's packet (a file that came or went counts as changed);
  // false for a clip without media either time.
  bool MediaChangedSinceStored() const;

  // ---- Commit steps (each ends with MarkModified(true)) ----
  void CommitChanges(bool undo);
  void ApplyXMPToProperties(bool undo);
  void CommitMarkers();
  void ReloadFromXMPBlob();

  // ---- Alerts, comment markers, audio history, thumbnail ----
  void SetAudioHistory(const ClipAudioHistory& history);
  ClipAudioHistory GetAudioHistory() const;
  void ResetAnalysis();
  void UpdateAudioHistory(std::int64_t time);
  bool HasThumbnail() const;
  void SetThumbnail(const qd::bitmap::bitmap_t& description);
  void ClearThumbnail();
  // The description, pointing at the clip's own pixels (valid until the
  // thumbnail changes).
  void GetThumbnail(qd::bitmap::bitmap_t& description) const;
  // Takes height x stride pixel bytes from the description's pixels, of which
  // `availableBytes` may be read; refused (false, nothing changed) when they
  // do not fit. No notification, no change of SaveState.
  bool LoadThumbnail(const qd::bitmap::bitmap_t& description, std::size_t availableBytes);

  // ---- Times and timecode texts ----
  std::int32_t SetVideoInPoint(std::int64_t ticks);
  std::int32_t SetVideoOutPoint(std::int64_t ticks);
  std::int32_t ClearVideoInPoint();
  std::int32_t ClearVideoOutPoint();
  yulcore::UTF16String GetInPointTimecode() const;
  yulcore::UTF16String GetOutPointTimecode() const;
  yulcore::UTF16String GetDurationTimecode() const;
  // Whole seconds from A to B; -1.0 when either date is missing or invalid.
  static double SecondsBetween(const XMP_DateTime& a, const XMP_DateTime& b);
  static double SecondsFromNow(const XMP_DateTime& date);
  std::int32_t ReadSecondsPropertyAsTicks(const char* name, std::int64_t& ticks);

  // ---- Name tables of a clip ----
  std::string GetXMPMimeType() const;
  yulcore::UTF16String GetDurationDisplayString() const;

  // ---- Project database rows ----
  // Refreshes the cached m_clips row from the properties (under the clip's
  // lock, as the project cache's worker copies it).
  void FillClipsTblStruct();
  const tagvault::ClipsTblStruct& GetClipsTblStruct() const { return m_clipRow; }
  // A copy of the cached row, taken under the clip's lock.
  tagvault::ClipsTblStruct CopyClipsTblStruct() const;
  void LoadFromClipsTblStruct(tagvault::ClipsTblStruct row);
  void SetBinGUID(const std::u16string& guid) {
    std::lock_guard<ClipLock> hold(m_xmpLock);
    m_clipRow.bin_guid = guid;
  }
  void SetXMPRecord(tagvault::xmpBlobsTblStruct row);
  const tagvault::xmpBlobsTblStruct& GetXMPRecord() const { return m_xmpRow; }
  void CopyAudioHistory(ClipAudioHistory& history) const;
  void LoadAudioHistory(const ClipAudioHistory& history);
  // The audio history from a stored blob: exactly 8,224 bytes, else refused.
  bool LoadAudioHistory(const std::uint8_t* bytes, std::size_t size);
  void FillDefectRows(std::vector<tagvault::DefectsTblStruct>& rows) const;
  void FillUserDefectRows(std::vector<tagvault::UserDefectsTblStruct>& rows) const;
  void LoadDefectRows(std::span<const tagvault::DefectsTblStruct> rows);
  void LoadUserDefectRows(std::span<const tagvault::UserDefectsTblStruct> rows);
  void LoadDefectRows(const std::vector<tagvault::DefectsTblStruct>& rows) {
    LoadDefectRows(std::span<const tagvault::DefectsTblStruct>(rows));
  }
  void LoadUserDefectRows(const std::vector<tagvault::UserDefectsTblStruct>& rows) {
    LoadUserDefectRows(std::span<const tagvault::UserDefectsTblStruct>(rows));
  }

  // ---- Comment markers in XMP ----
  std::int32_t WriteUserDefectsToXMP();
  std::int32_t AddDefectMarkersToTrack(yultemporalxmp::XMPTrack& track, qd::property::QDAtom vector);
  std::int32_t ReadUserDefectsFromXMP();
  std::int32_t LoadUserDefectsFromTrack(const yultemporalxmp::XMPTrack& track);
  bool UserDefectsMatchTrack(const yultemporalxmp::XMPTrack& track) const;
  std::int32_t ClearAlertsTrack();

  // ---- Alert and comment-marker edits ----
  std::int64_t GetNextDefectTime(std::int64_t t) const;
  std::int64_t GetPreviousDefectTime(std::int64_t t) const;
  void GetDefectNeighbours(std::int64_t t, std::int64_t& previous, std::int64_t& next) const;
  std::int64_t GetNextUserDefectTime(std::int64_t t) const;
  std::int64_t GetPreviousUserDefectTime(std::int64_t t) const;
  void GetUserDefectNeighbours(std::int64_t t, std::int64_t& previous, std::int64_t& next) const;
  bool FindUserDefectAt(std::int64_t t, std::u16string& text) const;
  bool HasUserDefects() const { return m_userDefects.Count() > 0; }
  std::int64_t FindFreeUserDefectTime(std::int64_t t) const;
  void AddUserDefect(std::int64_t t, const std::u16string& text);
  // The whole record of the first comment marker that starts at `t`.
  bool FindUserDefectRecord(std::int64_t t, qd::ctrl::AnalyzerDefect& record) const;
  // Appends a comment marker as it stands (its end, kind, intensity and note
  // kept) unless a marker starts at its time already; false then or when the
  // write fails.
  bool AddUserDefectRecord(const qd::ctrl::AnalyzerDefect& record);
  void RemoveUserDefectAt(std::int64_t t, std::uint32_t type, bool notify);
  bool UpdateUserDefectText(std::int64_t t, const std::u16string& text);
  bool MoveUserDefect(std::int64_t from, std::int64_t to);
  bool ShiftUserDefects(std::int64_t delta, std::int64_t limit, std::int64_t from, bool undoable);
  void ClearAllDefects();
  void AddOpenDefect(qd::ctrl::AnalyzerDefect& record);
  void CloseOpenDefect(qd::ctrl::AnalyzerDefect& record, bool keep);
  void CloseAllOpenDefects(std::int64_t t);
  const DefectVector& Defects() const { return m_defects; }
  const DefectVector& OpenDefects() const { return m_openDefects; }
  const DefectVector& UserDefects() const { return m_userDefects; }

  // ---- XMP helpers ----
  // The clip's lock: the lock of its property set, taken recursively. It
  // guards the XMP object, the temporal document, the file object and the
  // save state; with one lock for the set and the XMP, the property-changed
  // handler (which runs under the set's lock) and an XMP operation (which
  // writes the set) can never wait for each other.
  class ClipLock {
   public:
    explicit ClipLock(qd::property::IPropertySet* set) : set_(set) {}
    void lock() {
      if (set_ != nullptr) set_->Lock(true);
    }
    void unlock() {
      if (set_ != nullptr) set_->Lock(false);
    }

   private:
    qd::property::IPropertySet* set_;
  };

  // The clip's metadata object. Callers outside the UI thread hold the
  // clip's lock (XMPLock) while they use it.
  SXMPMeta& GetXMPMeta() { return m_xmpMeta; }
  ClipLock& XMPLock() const { return m_xmpLock; }
  std::int32_t OpenTemporalXMP();
  std::int32_t BranchXMPInto(SXMPMeta& meta, yultemporalxmp::XMPDocOpsTemporal& document,
                             const std::string& mimeType);
  void SerializeXMP(std::string& packet);
  std::int32_t XMPPacketDiffers(const std::string& packet, bool& differs);
  void SetShotName(const std::u16string& name, bool useThisName);
  std::int32_t GetCameraLabel(std::u16string& label);
  std::int32_t OpenMediaFileForXMP(const std::u16string& path, XMP_OptionBits flags, SXMPFiles& files);
  std::int32_t CloseXMPFile(XMP_OptionBits flags, SXMPFiles& files);
  std::int32_t PutXMPIntoFile(SXMPFiles& files, const SXMPMeta& meta);

  // ---- XMP writing ----
  void WritePropertiesToXMP();
  void StoreXMPBlob(bool undo);
  std::string GetXMPPacketForSave();
  std::string GetXMPBlob() const;
  // Set while a Metadata panel edit stores the clip's packet: the store then
  // joins the one undo group of the selected clips.
  void SetMetadataPanelStore(bool on) { m_metadataPanelStore = on; }

  // ---- XMP reading and write-back ----
  // `loading`: the clip is being loaded from its stored packet, which does
  // not make it modified.
  std::int32_t InitializeXMP(CClipInfo* source, const std::string& packet, bool loading = false);
  // Parses the packet the project stored for this clip (its XMP record) ahead
  // of the load, on any thread: the load then takes what was parsed instead
  // of parsing the same packet again. A packet that does not parse leaves
  // nothing behind, and the load parses (and fails) as before.
  void ParseStoredPacket();
  // Calls `load` for each clip in turn on this thread, while a few threads
  // run ParseStoredPacket for the clips ahead of it: parsing is most of what
  // a project's load does per clip. Each clip is handed over once its packet
  // is parsed; a few clips are simply handed over.
  static void LoadWithStoredPacketsParsedAhead(const std::vector<CClipInfoPtr>& clips,
                                               const std::function<void(const CClipInfoPtr&)>& load);
  bool IsXMPInitialized() const { return m_documentInitialized; }
  std::int32_t ApplyXMPToClip();
  void ParseXMPBlob();
  void SetXMPPacket(const std::string& packet, bool markModified);
  std::int32_t MergeXMPPacket(const std::string& packet);
  std::int32_t ReadPropertiesFromXMP(std::int32_t unused, bool openDocument, bool undoable);
  std::int32_t ReadXMPFromMediaFile(const std::u16string& path, SXMPMeta& xmp, SXMPFiles& files);
  // xmpDM:shotName of the media file's XMP (opened for reading); kFail when
  // the file gives none.
  std::int32_t ReadShotNameFromMedia(const std::u16string& path, std::string& name);
  std::int32_t SaveMetadata(bool writeIntoMedia);
  std::int32_t InjectXMPIntoMedia();
  std::int32_t WriteXMPToMediaFile(const std::u16string& path, const SXMPMeta& xmp, SXMPFiles& files);
  // Deletes one property (a path such as "xmpDM:duration") of `xmp`; with
  // `store` the clip's packet is stored again (no undo record). kFail when
  // the toolkit refuses.
  std::int32_t RemoveXMPValue(SXMPMeta& xmp, const char* ns, const char* name, bool store);

  // ---- Metadata paste and shot relocation (undo steps of their own) ----
  // Takes the descriptive metadata of `source`'s XMP; this clip keeps its own
  // names, take, note, flags, technical description and times, its own
  // technical XMP values and its comment markers. No step when the source's
  // packet cannot be read.
  void PasteMetadata(const CClipInfoPtr& source);
  // Moves this recorded clip into the shot `shot` (a placeholder): its
  // metadata, identity and numbering, the shot's next free take, and the
  // names of the clip and its files. One step; when the files cannot take
  // the new names, every change is taken back, no step is left and kFail
  // is returned.
  std::int32_t RelocateToShot(const CClipInfoPtr& shot);

  // Raised by the merge of a media file into a placeholder while it runs.
  void BeginMerge() { ++m_mergeDepth; }
  void EndMerge() { --m_mergeDepth; }

  // ---- Upgrade of the previous format ----
  std::int32_t UpgradePreviousFormatProperties();
  void ConvertPreviousDefects(DefectVector& current, const char* oldName);
  void UpgradePreviousName();

  // The property-changed notification of the clip's set.
  void OnPropertyChanged(qd::property::IPropertySet* set, qd::property::QDAtom atom, std::int32_t index,
                         std::uint32_t cookie) override;

 private:
  using UInt32Prop = qd::property::Property<std::uint32_t, qd::property::kTypeUInt32>;
  using Int32Prop = qd::property::Property<std::int32_t, qd::property::kTypeInt32>;
  using Int64Prop = qd::property::Property<std::int64_t, qd::property::kTypeInt64>;
  using UInt64Prop = qd::property::Property<std::uint64_t, qd::property::kTypeUInt64>;
  using FloatProp = qd::property::Property<float, qd::property::kTypeFloat32>;
  using TextProp = qd::property::WideStringMember;
  using BytesProp = qd::property::StringMember;
  using DateProp = qd::property::Property<XMPDateTimeBytes, qd::property::kTypeData>;

  // Writes the default of every property `set` lacks, in table order, so
  // that the members bind to values that are there already.
  static qd::property::IPropertySet* SeedDefaults(qd::property::IPropertySet* set);
  static qd::property::IPropertySet* SeedEach(qd::property::IPropertySet* set);
  // The owner's shared pointer (empty when no bin holds the clip).
  CClipInfoPtr Self() const;
  void PostChanged();
  void UpdateMetadataIndex();
  // A text property read from the set under its lock.
  std::u16string ReadText(qd::property::QDAtom atom) const;
  void SetText(TextProp& member, qd::property::QDAtom atom, const std::u16string& value);
  // An UndoRedoSetProp run through the undo manager.
  void ExecuteSetProp(qd::property::QDAtom type, qd::property::QDAtom atom, const void* value,
                      std::int32_t size, bool post, bool commit);
  void SetPointFollowUp();
  void ThumbnailChanged();
  std::int32_t FindUserDefectIndex(std::int64_t t) const;
  std::int64_t NearestStart(const DefectVector& vector, std::int64_t t, bool after, std::int64_t margin,
                            bool* found) const;
  std::u16string DiskPathOf(const std::u16string& path) const;
  void SyncTemporalDocument();
  std::int32_t OpenXMPFileWith(const std::u16string& path, XMP_OptionBits flags, SXMPFiles& files);
  std::string SerializeMeta() const;
  void WriteXMPDateProperty(const char* ns, const char* name, const XMP_DateTime& date);

  // The clip's set (one reference) and its properties, in table order.
  qd::property::IPropertySet* m_props = nullptr;
  TextProp m_extension;
  TextProp m_rootName;
  FloatProp m_imageAspectRatio;
  Int32Prop m_fileFormat;
  UInt64Prop m_fileSize;
  Int64Prop m_endTime;
  Int64Prop m_baseTimeCode;
  UInt32Prop m_status;
  UInt32Prop m_saveState;
  UInt32Prop m_editable;
  Int32Prop m_fileCounter;
  Int32Prop m_discontinuity;
  TextProp m_importPath;
  BytesProp m_xmpBlob;
  TextProp m_guid;
  TextProp m_shotGuid;
  FloatProp m_sequence;
  UInt32Prop m_relativePath;
  UInt32Prop m_neverAskToLocate;
  TextProp m_fileName;
  Int32Prop m_scriptBasedClip;
  UInt32Prop m_deletedScene;
  Int32Prop m_searchDBStatus;
  TextProp m_clipName;
  TextProp m_scene;
  Int32Prop m_take;
  UInt32Prop m_goodFlag;
  UInt32Prop m_rating;
  Int64Prop m_startTime;
  Int64Prop m_duration;
  UInt32Prop m_imageWidth;
  UInt32Prop m_imageHeight;
  Int64Prop m_frameDuration;
  FloatProp m_pixelAspectRatio;
  UInt32Prop m_videoPixelDepth;
  Int32Prop m_fieldOrder;
  UInt32Prop m_audioFrequency;
  UInt32Prop m_audioBits;
  UInt32Prop m_audioChannels;
  TextProp m_fileCodec;
  TextProp m_note;
  TextProp m_deviceName;
  TextProp m_projectName;
  TextProp m_shotSize;
  Int64Prop m_videoInPoint;
  Int64Prop m_videoOutPoint;
  Int64Prop m_analysisPosition;
  Int64Prop m_position;
  DateProp m_creationTime;
  DefectVector m_defects;
  DefectVector m_openDefects;
  DefectVector m_userDefects;

  tagvault::ClipsTblStruct m_clipRow;
  tagvault::xmpBlobsTblStruct m_xmpRow;
  // The media time stored with the packet row, and whether a packet is stored.
  std::string StoredMediaTimeText(bool& hasPacket) const;

  // XMP, guarded by m_xmpLock.
  mutable ClipLock m_xmpLock;
  SXMPMeta m_xmpMeta;
  SXMPFiles m_xmpFiles;
  yultemporalxmp::XMPDocOpsTemporal m_temporalXMP;

  qd::bitmap::bitmap_t m_thumbnail;
  std::vector<std::uint8_t> m_thumbnailPixels;

  bool m_applyingXMP = false;
  bool m_metadataPanelStore = false;
  bool m_documentInitialized = false;
  bool m_changed = false;
  std::int32_t m_xmpBlobWriteDepth = 0;
  std::int32_t m_notificationsSuspended = 0;
  std::int32_t m_mergeDepth = 0;
  // The packet a load seeded the clip's XMP from and what parsing it gave,
  // kept from InitializeXMP's load form until the media file is read next:
  // a file holding the same packet (as after the last save) need not be
  // parsed again.
  // What ParseStoredPacket made of the XMP record's packet, until the load
  // takes it (or the record changes).
  std::unique_ptr<SXMPMeta> m_storedPacketParse;
  bool m_keepLoadedParse = false;
  std::string m_loadedPacket;
  std::unique_ptr<SXMPMeta> m_loadedMeta;
  // The stored mark: read by the UI thread while the project cache's worker
  // sets it.
  std::atomic<std::int32_t> m_metadataSaved{1};
  std::int32_t m_mediaProbeState = -1;
};

// The pixel-aspect code of a numerator and denominator: 1/1 0, 10/11 1,
// 40/33 2, 768/702 3, 1024/702 4, 4/3 5, 3/2 7; -1 for any other pair.
std::int32_t PixelAspectRatioCode(std::uint32_t numerator, std::uint32_t denominator);

}  // namespace kelvra::ui
