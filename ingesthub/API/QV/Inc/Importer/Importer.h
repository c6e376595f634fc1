#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Importer/ImporterObject.h"
#include "IngesthubExport.h"
#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/InterfaceRef.h"
#include "KWBFoundation/WeakReference.h"
#include "KWBMessaging/ImmutableString.h"
#include "KWBMessaging/Message.h"
#include "Pictline/VideoFrameMemoryAccess.h"
#include "Stackroot/FrameFormat.h"
#include "Stackroot/MediaAnalysis.h"
#include "Stackroot/MediaTypes.h"
#include "Tapewell/BinaryData.h"
#include "Tapewell/MediaMap.h"
#include "Tapewell/Source.h"
#include "Tapewell/VideoFrame.h"
#include "yulcore/Guid.h"
#include "yulmediatypes/AlphaChannel.h"
#include "yulmediatypes/FieldType.h"
#include "yulmediatypes/FrameRate.h"
#include "yulmediatypes/PixelAspectRatio.h"

namespace QV {

// The media layer's 32-bit result codes that the importer host hands out.
namespace ImporterResult {
inline constexpr std::int32_t kSuccess = 0;
// A success with a remark: the module's initialisation failed, or the call
// did nothing.
inline constexpr std::int32_t kSuccessNothingDone = 0x20070000;
// The user cancelled (a setup dialog, say): a success that made nothing.
inline constexpr std::int32_t kSuccessCancelled = 0x20070003;
inline constexpr std::int32_t kNoImporter = static_cast<std::int32_t>(0xA0070064u);
inline constexpr std::int32_t kRecognizedButFailed = static_cast<std::int32_t>(0xA0070010u);
inline constexpr std::int32_t kGeneric = static_cast<std::int32_t>(0xA0070068u);
inline constexpr std::int32_t kUnsupported = static_cast<std::int32_t>(0xA0070077u);
inline constexpr std::int32_t kCannotLoad = static_cast<std::int32_t>(0xA00F0006u);
inline constexpr std::int32_t kAborted = static_cast<std::int32_t>(0xA00F0007u);
// Nothing cached under the key, or no video to cache for.
inline constexpr std::int32_t kNotCached = static_cast<std::int32_t>(0xA0070015u);
}  // namespace ImporterResult

// {BF7C0E58-488E-4211-9DAD-8A71D808748F}: asking an importer object for it
// yields its `Importer` base, counted through the object's own reference
// count (the caller releases the object once).
inline constexpr com::GUID kImporterImplementationID{
    0xBF7C0E58, 0x488E, 0x4211, {0x9D, 0xAD, 0x8A, 0x71, 0xD8, 0x08, 0x74, 0x8F}};
INGESTHUB_API com::GUID GetImporterImplementationID();

class AudioImporterStream;
class FileInformation;
class ImporterInstanceLink;
class VideoImporterStream;

// The importer object of an opened clip: one importer instance per file of
// the clip, the audio and video streams each file's information gave, and
// the stream table that says which streams belong to which file. The
// concrete importers (a file on disk, synthetic media) open the files and
// answer the guesses the file information leaves to the host.
//
// Lock order: the lock of instance 0 guards the stream lists; reading a
// file's information holds that file's instance's lock.
class INGESTHUB_API Importer {
 public:
  Importer();
  virtual ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // The clip's files: instance 0 is its main file.
  void AddInstance(const KWB::InterfaceRef<ImporterInstanceLink>& instance);
  std::size_t GetInstanceCount() const;
  KWB::InterfaceRef<ImporterInstanceLink> GetInstance(std::int32_t fileIndex) const;

  // Reads the file information of file `fileIndex` (its instance open) and
  // makes its streams. `fieldType` in: the field order asked for (3 as the
  // file says); out: what the plug-in's record says. `moreFiles`: another
  // file of the clip follows. `numberedStills`: frames of a numbered still
  // sequence, 0 for anything else. Adds no stream and no table entry on
  // failure.
  std::int32_t AddFileStreams(YW::BinaryData& binaryData, JQ::DependencyMap& dependencies,
                              std::int32_t fileIndex, const ImporterInterpretation& interpretation,
                              const yulmediatypes::PixelAspectRatio& interpretedAspect,
                              yulmediatypes::FieldType* fieldType, bool* moreFiles, bool* multipleSequences,
                              bool skipUnquiet, std::int32_t numberedStills);

  std::int32_t GetStreamCount(const com::GUID& mediaType);
  // The stream's source face; empty for an index out of range or another
  // media type.
  KWB::InterfaceRef<YW::ISource> GetStream(const com::GUID& mediaType, std::int32_t index);
  std::int32_t GetStreamFileCount() const;
  // Outputs untouched for a file index out of range.
  void GetStreamIndices(std::int32_t fileIndex, std::int32_t* audioIndex, std::int32_t* videoIndex) const;
  std::u16string GetFilePath(std::int32_t fileIndex);
  std::u16string GetFileDescription(std::int32_t fileIndex) const;
  bool IsNumberedStillSequence();
  KWB::InterfaceRef<AudioImporterStream> GetAudioStream(std::int32_t index) const;
  KWB::InterfaceRef<VideoImporterStream> GetVideoStream(std::int32_t index) const;

  std::uint16_t GetPixelDepth() const { return pixelDepth_; }
  bool GetHoldUnquiet() const { return holdUnquiet_; }
  bool HasMultipleSequences() const { return hasMultipleSequences_; }
  bool HasDataRateAnalysis() const { return hasDataRateAnalysis_; }
  // The importer's own message station: what it tells of its media is
  // posted there.
  const KWB::ImmutableString& GetStationName() const { return station_; }
  std::int32_t GetCallbackInstanceID() const { return callbackInstanceID_; }
  void SetCallbackInstanceID(std::int32_t id) { callbackInstanceID_ = id; }
  // Gives the object `self` refers to a callback instance id, under which
  // plug-ins reach it through the host suites (and which goes with this
  // importer). The id map holds only the weak reference: an id a plug-in
  // keeps never keeps the importer alive.
  void RegisterCallbackInstance(const KWB::WeakReference& self);
  void SetIsLegacy(bool legacy) { isLegacy_ = legacy; }
  // The plug-in still prepares the file (through the deferred-processing
  // suite). Becoming pending tells the station's listeners the media
  // changed; posts while one is on its way count once.
  void SetIsPending(bool pending);
  bool GetIsPending() const { return pending_.load(); }

  // A plug-in's lengthy work on file `fileIndex` (indexing) never runs on
  // the importer that plays: the first request makes a second importer of
  // the same media (the processing copy) and schedules nothing; later
  // requests, and the copy's own, run on the copy, on the deferred-
  // processing queue. The copy tells the user of the work on
  // "QV.Station.ConformedAudio" and, when the plug-in says the media
  // changed, asks this importer to re-read it.
  void RequestDeferred(std::int32_t fileIndex);
  // Calls the plug-in's deferred-processing selector until it has no more
  // to do, fails, or the shut-down ends it (0xA00F0007); a pause holds it
  // before its next call.
  std::int32_t ProcessDeferred(std::int32_t fileIndex);
  bool IsProcessingCopy() const { return isProcessingCopy_; }
  void SetIsProcessingCopy(bool copy) { isProcessingCopy_ = copy; }
  // The station of the importer a processing copy works for.
  void SetNotifyStation(const KWB::ImmutableString& station) { notifyStation_ = station; }
  KWB::InterfaceRef<KWB::KWBUnknown> GetProcessingCopy() const;

  // The properties of file `fileIndex` as lines of text: the common lines
  // (path, type, size, picture, sound, duration, data rate, aspect), the
  // concrete importer's (AppendPropertiesText) and last the plug-in's own
  // text. 0x20070000, or the failure of reopening the file.
  std::int32_t GetAnalysisLines(const YW::BinaryData& clip, std::int32_t fileIndex,
                                const yulmediatypes::FrameRate& projectAudioRate,
                                std::vector<std::u16string>& lines, bool showInterpretedAspect,
                                const yulmediatypes::PixelAspectRatio& interpretedAspect,
                                std::int32_t videoTimeDisplay, std::int32_t audioTimeDisplay,
                                bool hasPulldown);
  // The common lines alone, for the file at `path`.
  void AppendMediaPropertiesText(std::int32_t fileIndex, const yulmediatypes::FrameRate& projectAudioRate,
                                 std::vector<std::u16string>& lines, bool showInterpretedAspect,
                                 const yulmediatypes::PixelAspectRatio& interpretedAspect,
                                 const std::u16string& path, std::int32_t videoTimeDisplay,
                                 std::int32_t audioTimeDisplay, bool hasPulldown);
  // The recording date of file `fileIndex` as its plug-in reads it: `date`
  // (seconds since 1970, UTC midnight of the day; the caller's value stays
  // on failure) and `timeOfDay` (ticks). Under the file's instance lock and
  // a period of use of its file: the failure of reopening it, 0xA0070077
  // for a file out of range or a plug-in that tells none, else 0.
  std::int32_t GetRecordDateTime(std::int32_t fileIndex, std::int64_t* date,
                                 yulmediatypes::TickTime* timeOfDay);

  // The plug-in keeps a data-rate list of the video.
  bool CanGetDataRateList();
  // The list of the video of file `fileIndex`: each sample's start and
  // length, size and key-frame flag. The plug-in's text and list are read
  // within their buffers, at most kMaxAnalysisText and kMaxDataRateList
  // bytes whatever size it asks for; a video without a time base
  // (0xA0070069) gives no samples.
  std::int32_t GetDataRateList(const YW::BinaryData& clip, std::int32_t fileIndex,
                               std::vector<JQ::Deprecated::DataRateSample>& samples, std::int32_t* value);
  static constexpr std::size_t kAnalysisTextBytes = 32767;
  static constexpr std::size_t kMaxAnalysisText = 1u << 20;
  static constexpr std::size_t kMaxDataRateList = 64u << 20;

  // The frame cache of the video stream of a file of the clip: 0xA0070015
  // for a file out of range or without video.
  std::int32_t AddFrameToCache(const YW::VideoFrameRef& frame, std::int32_t fileIndex, std::uint32_t key,
                               const YW::BinaryData& binaryData);
  std::int32_t GetFrameFromCache(YW::VideoFrameRef& frame, std::int32_t fileIndex, std::uint32_t key,
                                 const JQ::FrameFormat& format, const YW::BinaryData& binaryData);

  // Raw frames a plug-in keeps beside its frames (decoder state, a frame
  // before it is unpacked) under its own 32-bit keys: a later frame under a
  // key replaces the earlier. Each is booked with the media manager, which
  // may let go of one nobody but the importer holds when memory runs short.
  // Add answers 0x20070000; Get 0x20070000 with the frame, or 0xA0070015.
  using RawFrameRef = KWB::InterfaceRef<PQ::IVideoFrameMemoryAccess>;
  static constexpr std::int32_t kRawFramePriority = 5;
  std::int32_t AddRawFrameToCache(const RawFrameRef& frame, std::uint32_t key);
  std::int32_t GetRawFrameFromCache(RawFrameRef& frame, std::uint32_t key);
  void ClearRawFrameCache();

  // How many files the plug-in holds open for file `fileIndex` of the clip:
  // -1 for a file index outside the clip's files, else the result of that
  // file's importer instance.
  std::int32_t SetStreamFileCount(std::int32_t fileIndex, std::int32_t count);

  // The time display that suits a frame rate (the metadata's time format).
  static std::int32_t TimeDisplayForFrameRate(const yulmediatypes::FrameRate& rate, bool dropFrame);

  // A plug-in result as a media-layer code; results without a code of their
  // own give 0xA0070068.
  static std::int32_t ImporterErrorToKWBResult(std::int32_t pluginResult);
  // A media-layer code as a plug-in result; codes without a result give 5.
  static std::int32_t ImporterErrorFromKWBResult(std::int32_t code);

 protected:
  // The guesses the file information leaves to the concrete importer; each
  // answers 0xA0070077 when it has none.
  virtual std::int32_t GuessPixelAspectRatio(const YW::BinaryData& binaryData, const JQ::FrameRect& rect,
                                             yulmediatypes::PixelAspectRatio* ratio, bool* guessed);
  virtual std::int32_t GuessFieldType(const YW::BinaryData& binaryData, yulmediatypes::FieldType* fieldType,
                                      bool* guessed);
  virtual std::int32_t GetAlphaInfo(const YW::BinaryData& binaryData, yulmediatypes::AlphaChannel* kind,
                                    std::uint32_t* matte, bool* inverted, bool* guessed);
  // The content state of a file: its key bytes, which the video stream's
  // identity is hashed from.
  virtual yulcore::utility::Guid GetContentState(std::int32_t fileIndex);

  // A second importer of the same media for lengthy work; empty when the
  // importer makes none.
  virtual KWB::InterfaceRef<KWB::KWBUnknown> CreateProcessingCopy() { return {}; }
  // Reads the media again (the station's refresh messages).
  virtual void RefreshMedia() {}
  // The properties lines of the concrete importer: the common lines and its
  // own.
  virtual void AppendPropertiesText(std::int32_t fileIndex, const yulmediatypes::FrameRate& projectAudioRate,
                                    std::vector<std::u16string>& lines, bool showInterpretedAspect,
                                    const yulmediatypes::PixelAspectRatio& interpretedAspect,
                                    std::int32_t videoTimeDisplay, std::int32_t audioTimeDisplay,
                                    bool hasPulldown);

  // Lets go of every stream and of every instance but the first: the state
  // before the clip's files are read again.
  void ResetStreams();

 private:
  // The lock of instance 0, which never changes once it is added.
  KWB::CriticalSection& FirstLock() const;
  // The video stream of a file of the clip, or empty.
  KWB::InterfaceRef<VideoImporterStream> VideoStreamOfFile(std::int32_t fileIndex) const;
  void PrefillFileInformation(FileInformation& info, const ImporterInterpretation& interpretation,
                              ImporterInstanceLink& instance);

  class StationListener;
  void HandleStationMessage(const KWB::Message& message);

  std::unique_ptr<StationListener> listener_;
  KWB::WeakReference self_;
  mutable KWB::CriticalSection processingLock_;
  KWB::InterfaceRef<KWB::KWBUnknown> processingCopy_;
  KWB::ImmutableString notifyStation_;
  bool isProcessingCopy_ = false;
  bool indexingInProgress_ = false;
  KWB::InterfaceRef<ImporterInstanceLink> first_;
  std::vector<KWB::InterfaceRef<ImporterInstanceLink>> instances_;
  std::vector<std::pair<std::int32_t, std::int32_t>> streamTable_;
  std::vector<KWB::InterfaceRef<AudioImporterStream>> audioStreams_;
  std::vector<KWB::InterfaceRef<VideoImporterStream>> videoStreams_;
  // The video stream of each file (empty for a file without one), for the
  // frame-cache entry points, under a lock of its own that is taken last
  // and holds nothing else.
  mutable KWB::CriticalSection fileVideoStreamsLock_;
  std::vector<KWB::InterfaceRef<VideoImporterStream>> fileVideoStreams_;
  std::vector<std::u16string> fileDescriptions_;
  KWB::ImmutableString station_;
  std::unique_ptr<YW::MediaMap<std::uint32_t, PQ::IVideoFrameMemoryAccess>> rawFrames_;
  std::atomic<bool> pending_{false};
  std::int32_t callbackInstanceID_ = 0;
  bool ownsCallbackInstanceID_ = false;
  std::uint16_t pixelDepth_ = 0;
  bool holdUnquiet_ = false;
  bool hasDataRateAnalysis_ = false;
  bool hasMultipleSequences_ = false;
  bool isLegacy_ = false;
};

// "Mono", "Stereo", or the count and " channels".
INGESTHUB_API std::u16string GetAudioChannelTypeString(std::uint32_t channels);

}  // namespace QV
