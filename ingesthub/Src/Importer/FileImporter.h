#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Importer/Importer.h"
#include "Importer/ImporterObject.h"
#include "ImporterServiceFaces.h"
#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/WeakReference.h"
#include "PooledInstanceLink.h"
#include "Stackroot/Media.h"
#include "Stackroot/MediaFile.h"
#include "Stackroot/MediaInfo.h"
#include "Stackroot/MediaMetaData.h"
#include "Stackroot/ProjectModel.h"

template <class tStringObj>
class TXMPMeta;

namespace QV {

// {1FA18BFA-255C-44B1-AD73-56BCD99FCEAF}
inline constexpr com::GUID kCLSID_FileImporter{
    0x1FA18BFA, 0x255C, 0x44B1, {0xAD, 0x73, 0x56, 0xBC, 0xD9, 0x9F, 0xCE, 0xAF}};

// The importer object of a media file on disk read through a classic
// importer plug-in: it accepts the file by its extension (or its type
// code), opens one plug-in instance per file of the clip and asks each for
// its file information, which makes the clip's streams. Its sources are the
// streams themselves.
//
// Lock order: the lock of instance 0, then the importer base's.
class INGESTHUB_API FileImporter final : public Importer,
                                         public IImporterObject,
                                         public JQ::Deprecated::IMediaInfo,
                                         public JQ::Deprecated::IMediaFile,
                                         public JQ::Deprecated::IMediaMetaData,
                                         public KWB::IWeakReferenceCapable,
                                         public ImporterServiceFaces<FileImporter> {
 public:
  // The creator the importer modules call for a file (one reference).
  static KWB::InterfaceRef<IImporterObject> Create(const ImporterCreationArgs& args);
  // Registers Create as the creator of file importers. Not done when the
  // library loads: processes that make importer objects of their own start
  // without creators.
  static void RegisterCreator();

  std::int32_t AddRef() override { return holder_.AddStrong(); }
  std::int32_t Release() override;
  std::int32_t QueryInterface(const com::GUID& iid, void** object) override;

  // IImporterObject
  void SetMediaPath(const std::u16string& path) override { SetPath(path); }
  std::int32_t Setup(YW::BinaryData&, ImporterOptions&, std::int32_t,
                     const KWB::InterfaceRef<KWB::KWBUnknown>&, std::int64_t,
                     const std::u16string&) override {
    return 0;
  }
  std::int32_t Open(const std::u16string& path, std::uint8_t* outByte, YW::BinaryData& data,
                    ImporterOptions& options, bool noSetup) override;
  // A plug-in that keeps saying another stream follows is not followed
  // beyond this many: the open fails (0xA0070010) with every instance
  // closed and no stream kept.
  static constexpr std::size_t kMaxStreamFiles = 256;
  bool IsNumberedStillSequence() override { return Importer::IsNumberedStillSequence(); }
  void SetUniqueID(std::int32_t id) override { uniqueID_ = id; }

  // IMediaInfo
  std::int32_t GetStreamCount(const yulcore::utility::Guid& mediaType) override;
  KWB::InterfaceRef<KWB::KWBUnknown> GetStream(const yulcore::utility::Guid& mediaType,
                                               std::int32_t index) override;
  std::int32_t GetStreamFileCount() override { return Importer::GetStreamFileCount(); }
  void GetStreamIndices(std::int32_t fileIndex, std::int32_t* audioIndex, std::int32_t* videoIndex) override {
    Importer::GetStreamIndices(fileIndex, audioIndex, videoIndex);
  }
  yulcore::utility::Guid GetImplementationID() override {
    return yulcore::utility::Guid(kCLSID_FileImporter);
  }
  std::u16string GetMediaPath() override { return Path(); }
  std::u16string GetFilePath(std::int32_t fileIndex) override { return Importer::GetFilePath(fileIndex); }
  KWB::ImmutableString GetStation() override { return GetStationName(); }
  YW::BinaryData GetSourceKey() override;
  std::int32_t GetSource(const yulcore::utility::Guid& mediaType, std::int32_t index,
                         const YW::BinaryData& settings, const yulmediatypes::FrameRate& frameRate,
                         const std::u16string& audioFilePath,
                         KWB::InterfaceRef<KWB::KWBUnknown>& source) override;
  std::int32_t GetMediaInfoReference(KWB::InterfaceRef<JQ::Deprecated::IMediaInfo>& self) override;
  bool HasSetup() override { return module_->HasSetup(); }
  bool CanValidatePrefs() override { return module_->CanValidatePrefs(); }
  bool CanSetupOnDblClick() override { return module_->CanSetupOnDblClick(); }
  std::int32_t CreateNewFileForSequence(const YW::BinaryData&, JQ::DependencyMap&, std::int32_t,
                                        const KWB::InterfaceRef<JQ::ISequence>&, yulmediatypes::TickTime,
                                        std::int32_t, std::u16string*) override;
  bool IsPending() override { return GetIsPending(); }
  bool IsValid() override { return true; }
  void CopyRecordData(const void* record, YW::BinaryData& data) override;
  YW::BinaryData GetStreamSourceKey() override { return GetSourceKey(); }
  std::u16string GetFileDescription(std::int32_t fileIndex) override {
    return Importer::GetFileDescription(fileIndex);
  }
  std::int32_t GetStreamGroupCount() override { return 0; }

  // IMediaFile. Refresh reads the clip again when the plug-in (or, without
  // an answer of its own, the file's modification time) says its content
  // changed: 0xA00C012D when the file is gone.
  yulcore::utility::Guid GetDocumentID() override;
  yulcore::utility::Guid GetContentStateID() override { return GetContentState(0); }
  void Quiet(const std::u16string&, const YW::BinaryData&) override {}
  std::int32_t Refresh(const std::u16string& path, const YW::BinaryData& settings,
                       JQ::DependencyMap& dependencies) override;
  std::int32_t DeleteMedia(const std::u16string& path) override;
  bool IsFileMedia() override { return true; }

  // KWB::IWeakReferenceCapable
  KWB::WeakReference GetWeakReference() override { return holder_; }

  // The identity of the file's content: the plug-in's answer, or a hash of
  // the file's modification time when it gives none.
  const yulcore::utility::Guid& GetContentID() const { return contentID_; }
  static yulcore::utility::Guid MediaStateGuid(const std::u16string& path);
  // A metadata block of the plug-in by its four-character id into `bytes`:
  // 0xA0070077 once the plug-in has said it keeps none, 0xA00F0006 for a
  // block over kMaxMetadataBlock.
  std::int32_t ReadMetadataBlock(const YW::BinaryData& fileRecords, std::uint32_t blockID,
                                 std::vector<std::uint8_t>* bytes);
  static constexpr std::uint32_t kMaxMetadataBlock = 64u << 20;
  // The file's timecodes, reel names and description from the plug-in.
  std::int32_t ReadTimeInfo(const YW::BinaryData& fileRecords, const yulmediatypes::FrameRate& frameRate,
                            std::int32_t fileIndex);
  // The ranges the plug-in's 'ADsc' block names.
  void ReadTimeRanges(const YW::BinaryData& fileRecords);

  // What the plug-in (or the file's XMP) told of the file's logging.
  struct LoggingInfo {
    yulmediatypes::TickTime startTime = yulmediatypes::kTime_Invalid;
    yulmediatypes::TickTime altTime = yulmediatypes::kTime_Invalid;
    bool hasAltTimecode = false;
    bool dropFrame = false;
    std::u16string tapeName, altTapeName, logComment;
    std::vector<std::pair<yulmediatypes::TickTime, yulmediatypes::TickTime>> timeRanges;
  };
  LoggingInfo GetLoggingInfo() const;

  // IMediaMetaData (FileImporterMetadata.cpp): the file's XMP packet, kept
  // parsed from the open on, and what is derived from it. Changes go back
  // into the file through the library's XMP writer.
  bool CanWriteMetaData() override { return IsXMPWritable(); }
  // Writes the logging into the packet (the timecodes as text at
  // `frameRate`, with the time base they count in, the reel names and the
  // comment), only what differs, and queues the packet for the file.
  // 0x20070000 when nothing differs. The logging-changed message is posted
  // either way.
  std::int32_t SetLoggingInfo(yulmediatypes::TickTime startTime, yulmediatypes::TickTime altTime,
                              const std::u16string& tapeName, const std::u16string& altTapeName,
                              const std::u16string& logComment, const yulmediatypes::FrameRate& frameRate,
                              bool dropFrame) override;
  yulmediatypes::TickTime GetStartTime() override { return GetLoggingInfo().startTime; }
  yulmediatypes::TickTime GetAltTime() override { return GetLoggingInfo().altTime; }
  std::u16string GetLogComment() override { return GetLoggingInfo().logComment; }
  std::u16string GetTapeName() override { return GetLoggingInfo().tapeName; }
  std::u16string GetAltTapeName() override { return GetLoggingInfo().altTapeName; }
  bool IsDropFrame() override { return GetLoggingInfo().dropFrame; }
  yulmediatypes::PixelAspectRatio GetPixelAspectRatio() override;
  std::int32_t GetFieldOrder() override;
  bool HasAltTimecode() override { return GetLoggingInfo().hasAltTimecode; }
  // The media bin's logging and codec objects are not read here: the
  // streams' values go into the packet, which is written back.
  std::int32_t UpdateMetadataFromInfo(const JQ::Deprecated::LoggingInfo* logging,
                                      const JQ::Deprecated::CodecInfo* codec) override;
  std::int32_t GetLoggingInfo(std::u16string* tapeName, std::u16string* title, std::u16string* description,
                              std::u16string* scene, std::u16string* shotName, std::u16string* logComment,
                              std::u16string* comment, std::u16string* client, std::int64_t* shotDate,
                              bool* good) override;
  std::int32_t UpdateMetadataFromStreams(bool write) override;
  std::int32_t GetXMP(std::int32_t, const KWB::ImmutableString& key, std::int32_t,
                      YW::BinaryData& packet) override;
  std::int32_t SetXMP(std::int32_t, const KWB::ImmutableString& key, std::int32_t,
                      const YW::BinaryData& packet) override;
  std::vector<std::pair<yulmediatypes::TickTime, yulmediatypes::TickTime>> GetTimeRanges() override {
    return GetLoggingInfo().timeRanges;
  }
  bool HadNoAlpha() override;
  bool IsXMPWritable() override;

  // The stream values into the packet: written when new and either `force`
  // or the property is absent; true when anything changed.
  bool UpdateXMPFromStreams(bool force);
  // Queues the packet for writing into the file (0x20070000 when the file
  // takes no XMP).
  std::int32_t WriteXMPBack();
  // Takes into its packet what the packet of `source` says and its own does
  // not (identifiers and history excepted: the file stays a document of its
  // own), and writes it back.
  std::int32_t TakeOverMetadata(FileImporter& source);
  // The document id and content-state id of the file at `path`: from its
  // XMP when that has them, else hashed from the normalised path and the
  // modification time. 0, or 0xA00F0003 for a path not on disk.
  static std::int32_t GetDocumentIDAndContentStateFromPath(const std::u16string& path, bool allowWrite,
                                                           yulcore::utility::Guid* documentID,
                                                           yulcore::utility::Guid* contentStateID);
  // The two ids hashed from the path's text and its modification time.
  static void HashDocumentAndContentIDs(const std::u16string& path, yulcore::utility::Guid* documentID,
                                        yulcore::utility::Guid* contentStateID);
  // The id a text hashes to; the default Guid for an empty one.
  static yulcore::utility::Guid GuidFromText(const std::string& text);
  // xmp:CreateDate from a recording's date (seconds since 1970, its local
  // date) and time of day: "YYYY-MM-DDThh:mm:ssZ". A time of day outside
  // 0 to 24 hours writes nothing. The "Z" stands after a local time, which
  // readers of the date take as UTC.
  void SetCreateDate(std::int64_t recordDate, yulmediatypes::TickTime timeOfDay);
  // The content-state id taken from the XMP at open (the default Guid when
  // it came from the path).
  yulcore::utility::Guid GetXMPContentStateID();

  bool IsMetaDataSupported() const { return metaDataSupported_; }

  // The pixel aspect ratio the interpretation rules give a frame size.
  static std::int32_t GuessAspectFromRules(const JQ::FrameRect& rect, yulmediatypes::PixelAspectRatio* ratio,
                                           bool* guessed);

  // Trimming and copying (FileImporterCopyTrim.cpp). The capabilities are
  // the module's, asked each time.
  bool CanCalcSizes() { return module_->CanCalcSizes(); }
  bool CanTrim() { return module_->CanTrim(); }
  bool CanSave() { return module_->CanSave(); }
  bool CanCopy() { return module_->CanCopy(); }
  // Told how far a copy or trim is (0 to 1); false asks to stop.
  using ProgressCallback = bool (*)(float progress, void* userData);
  // Destination paths must leave room for their terminating zero here.
  static constexpr std::size_t kMaxCopyPathUnits = 2048;
  // The bytes the media takes on disk (every frame of a numbered still
  // sequence, else the plug-in's answer or the file's size).
  std::int32_t GetMediaFileSize(const YW::BinaryData& settings, std::int64_t* size);
  // The bytes a trimmed copy of (in point, duration) would take.
  std::int32_t GetTrimmedSize(const YW::BinaryData& settings, yulmediatypes::TickTime inPoint,
                              yulmediatypes::TickTime duration, std::int64_t* size);
  // Copies the media to `destination` (the plug-in may choose another name,
  // which `destination` then holds); `contentID` gets the copy's content id
  // as GUID text in UTF-16 units. A failed or stopped copy removes the files
  // it made and leaves any that stood there before.
  std::int32_t CopyMedia(const YW::BinaryData& settings, std::u16string& destination,
                         ProgressCallback progress, void* userData, YW::BinaryData* contentID);
  // Copies the frames (in point, duration) at `rate` of the numbered still
  // sequence at `source` to a new sequence numbered from `destination`.
  std::int32_t CopyStillRange(const std::u16string& source, const std::u16string& destination,
                              yulmediatypes::TickTime inPoint, yulmediatypes::TickTime duration,
                              const yulmediatypes::FrameRate& rate, ProgressCallback progress,
                              void* userData);
  // Has the plug-in write (in point, duration) to a new file; 0xA00F0007
  // when the progress callback stops it at its end.
  std::int32_t TrimThroughPlugin(const std::u16string& destination, yulmediatypes::TickTime inPoint,
                                 yulmediatypes::TickTime duration, const YW::BinaryData& settings,
                                 bool keepAudio, bool keepVideo, ProgressCallback progress, void* userData);
  // Asks the plug-in whether (in point, duration) can be trimmed, the range
  // first cut to the media's length; the plug-in's own range comes back in
  // `*inPoint` and `*duration`. False when it cannot trim it or fails.
  bool CheckTrim(const YW::BinaryData& settings, bool keepAudio, bool keepVideo,
                 yulmediatypes::TickTime* inPoint, yulmediatypes::TickTime* duration);
  // The same for the medium of `masterClip`, through that medium's file
  // importer: false without either or when the medium cannot be trimmed
  // (IsTrimmable), true without asking when it has no trim constraints.
  bool CheckTrim(const KWB::InterfaceRef<JQ::IClip>& clip,
                 const KWB::InterfaceRef<JQ::IMasterClip>& masterClip, const YW::BinaryData& settings,
                 bool keepAudio, bool keepVideo, yulmediatypes::TickTime* inPoint,
                 yulmediatypes::TickTime* duration);
  // Has the medium of `masterClip` link its clip of the kind asked for (the
  // video clip when `video`), from its start for its duration, to the
  // trimmed copy: the medium's answer, false when it cannot be trimmed.
  bool LinkTrimmedClip(const KWB::InterfaceRef<JQ::IClip>& clip,
                       const KWB::InterfaceRef<JQ::IMasterClip>& masterClip, const YW::BinaryData& settings,
                       bool video, std::int32_t further);
  // The first file name of a trimmed copy of the numbered stills of
  // `masterClip`: `baseName` in the folder of its medium's file, numbered
  // from the in point's frame at the medium's frame rate. Also in `*path`.
  std::u16string GetTrimmedStillPath(std::u16string* path,
                                     const KWB::InterfaceRef<JQ::IMasterClip>& masterClip,
                                     const std::u16string& baseName, yulmediatypes::TickTime inPoint);
  // Whether a medium may be trimmed: its picture's own answer when it has
  // one, never a still picture, else the medium's own answer.
  static bool IsTrimmable(const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media);
  // Has the plug-in copy (or, with `move`, move) the file at `source` to
  // `destination`; on success the importer follows the file there, in the
  // importer pool too. 0xA0070065 from a plug-in that cannot save.
  std::int32_t SaveAs(const YW::BinaryData& settings, const std::u16string& source,
                      const std::u16string& destination, bool move, ProgressCallback progress,
                      void* userData);
  // Trims (in point, duration) of one media of `project` into a new file at
  // `destination`: a numbered still sequence by copying its frames, any
  // other media through the plug-in. A trim the user stopped answers 0 and
  // leaves no file behind; a null project is a contract violation.
  std::int32_t TrimToProject(const KWB::InterfaceRef<JQ::IProject>& project,
                             const KWB::InterfaceRef<JQ::Deprecated::IMedia>& media,
                             const std::u16string& destination, yulmediatypes::TickTime inPoint,
                             yulmediatypes::TickTime duration, const YW::BinaryData& settings, bool keepAudio,
                             bool keepVideo, ProgressCallback progress, void* userData);
  // The caller's progress callback, while a copy or trim runs: its answer;
  // false without one.
  bool ReportProgress(float progress);
  // The relays handed to the plug-in and to the file copy; the user data is
  // the importer as an IImporterObject.
  static std::int32_t PluginProgress(std::int32_t done, std::int32_t total, void* userData);
  static bool FileCopyProgress(double fraction, void* userData);

  // Whether a file's name has an extension the module's formats list.
  static bool ExtensionMatches(const std::u16string& path, const std::vector<FileDesc>& formats);

 protected:
  // A second file importer of the same file, opened, marked a processing
  // copy.
  KWB::InterfaceRef<KWB::KWBUnknown> CreateProcessingCopy() override;
  void RefreshMedia() override;
  void AppendPropertiesText(std::int32_t fileIndex, const yulmediatypes::FrameRate& projectAudioRate,
                            std::vector<std::u16string>& lines, bool showInterpretedAspect,
                            const yulmediatypes::PixelAspectRatio& interpretedAspect,
                            std::int32_t videoTimeDisplay, std::int32_t audioTimeDisplay,
                            bool hasPulldown) override {
    AppendMediaPropertiesText(fileIndex, projectAudioRate, lines, showInterpretedAspect, interpretedAspect,
                              Path(), videoTimeDisplay, audioTimeDisplay, hasPulldown);
  }
  yulcore::utility::Guid GetContentState(std::int32_t fileIndex) override;
  std::int32_t GuessPixelAspectRatio(const YW::BinaryData& binaryData, const JQ::FrameRect& rect,
                                     yulmediatypes::PixelAspectRatio* ratio, bool* guessed) override;
  std::int32_t GuessFieldType(const YW::BinaryData& binaryData, yulmediatypes::FieldType* fieldType,
                              bool* absent) override;
  std::int32_t GetAlphaInfo(const YW::BinaryData& binaryData, yulmediatypes::AlphaChannel* kind,
                            std::uint32_t* matte, bool* inverted, bool* absent) override;

 private:
  FileImporter(const ImporterCreationArgs& args, KWB::WeakReference holder);
  ~FileImporter() override;

  // The plug-in's answer to the content-state query (its own result), and
  // the id it gave.
  std::int32_t QueryContentStateGuid(const std::u16string& path, yulcore::utility::Guid* id,
                                     std::int32_t* answer = nullptr);
  void CloseAll();
  // Reads the file's packet and what follows from it: aspect, field order,
  // the original's alpha, whether it can be written, and the two ids.
  void LoadXMPAtOpen();
  // The ids from the packet when it has them, else from the path.
  void GetDocumentAndContentIDs(bool useXMP);
  // The start timecode, alternate timecode and names from the packet; true
  // when it gave a timecode.
  bool ReadTimeInfoFromXMP();
  // A packet without a creation date gets the one the plug-in reads in the
  // file of `fileIndex`, when it reads one.
  void SetCreateDateFromRecording(std::int32_t fileIndex);
  // The first file's instance, through which the plug-in is asked to size,
  // copy or trim; KWB::NullInterfaceException before the file is open.
  const KWB::InterfaceRef<PooledInstanceLink>& FirstFile() const;
  // After a trim through the plug-in: opens the copy at `destination` as
  // the source's media is read and gives it the source's logging, its
  // timecodes moved on by `inPoint`, so the copy starts at the time code of
  // its first frame.
  void FollowTrimmedCopy(const std::u16string& destination, yulmediatypes::TickTime inPoint,
                         const YW::BinaryData& settings);

  KWB::WeakReference holder_;
  KWB::InterfaceRef<ImporterModule> module_;
  std::uint32_t fileType_;
  yulmediatypes::FrameRate videoFrameRate_;
  yulmediatypes::FrameRate audioRate_;
  YW::Rect frameRect_;
  yulmediatypes::PixelAspectRatio pixelAspectRatio_;
  bool numberedStills_;
  // The file's path. A save renames it while the metadata and sound threads
  // read it without the file's or the record's lock: it is read and written
  // only through these, under a lock of its own that nothing is taken under.
  std::u16string Path() const {
    KWB::CriticalSection::Lock hold(pathLock_);
    return path_;
  }
  void SetPath(const std::u16string& path) {
    KWB::CriticalSection::Lock hold(pathLock_);
    if (path_ != path) path_ = path;
  }
  mutable KWB::CriticalSection pathLock_;
  std::u16string path_;  // under pathLock_
  yulcore::utility::Guid contentID_;
  std::int32_t uniqueID_ = -1;
  std::vector<KWB::InterfaceRef<PooledInstanceLink>> files_;
  bool metaDataSupported_ = true;
  mutable KWB::CriticalSection recordLock_;
  LoggingInfo logging_;
  // The file's XMP and what the open read from it, under recordLock_.
  std::unique_ptr<TXMPMeta<std::string>> xmp_;
  bool xmpStale_ = false;
  bool xmpWritable_ = false;
  bool hadNoAlpha_ = false;
  std::int32_t fieldOrder_ = 3;
  yulmediatypes::PixelAspectRatio xmpAspect_ = yulmediatypes::kPixelAspectRatio_Unknown;
  yulcore::utility::Guid documentID_;
  yulcore::utility::Guid contentStateID_;
  ProgressCallback progress_ = nullptr;
  void* progressUserData_ = nullptr;
};

}  // namespace QV
