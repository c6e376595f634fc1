#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/Singleton.h"
#include "KWBMessaging/ImmutableString.h"
#include "analysis/audio/AudioStreamAnalyzer.h"
#include "analysis/video/VideoStreamAnalyzer.h"
#include "capture/ctrl/MediaInfo.h"
#include "mezzanine/mediabin/AnalyzeFileTask.h"
#include "mezzanine/mediabin/CreateImporterTask.h"
#include "mezzanine/mediabin/ExtractThumbnailTask.h"
#include "mezzanine/mediabin/WorkThread.h"

namespace qd::ctrl {
class Controller;
class ControllerItem;
class FileProducerCB;
class RecorderListener;
}  // namespace qd::ctrl

namespace qd::iconCache {
class IIconCache;
class IIconCacheIcon;
class IIconCacheSink;
}  // namespace qd::iconCache

namespace qd::property {
class IPropertySet;
}

namespace kelvra::mezzanine {

// The process-wide keeper of the importers of clip files (controller items
// driving a file producer), made on worker threads and cached by path. On
// top of the cache it answers what the application asks about a clip file:
// supported extension, playable, media information (now or by a message),
// metadata, thumbnail, and a background analysis for alerts and audio
// peaks. A file whose importer could not be made is refused until it is
// released.
class MediaBin : public KWB::Singleton<MediaBin> {
 public:
  static constexpr std::size_t kImporterCacheLimit = 250;
  static constexpr std::uint32_t kVideoAnalysisMask = 0x2000;
  static constexpr std::uint32_t kAudioAnalysisMask = 0x48000000;
  // How long releasing an importer waits for the player's seek thread.
  static constexpr std::uint32_t kSeekThreadWaitMilliseconds = 5000;

  // Start and stop (the crossbar's).
  void Initialize(qd::ctrl::Controller* controller, qd::property::IPropertySet* analysisSettings,
                  qd::ctrl::AudioStreamAnalyzer::AudioStreamAnalyzerListener* audioListener,
                  qd::ctrl::VideoStreamAnalyzer::VideoStreamAnalyzerListener* videoListener,
                  qd::ctrl::RecorderListener* recorderListener);
  void Terminate();

  // The importer of `path` with a reference for the caller, or null. May
  // wait for the create worker; `front` puts a new request at the head.
  qd::ctrl::ControllerItem* GetImporter(const std::u16string& path, bool front, bool startConforming);
  // Queues a creation without waiting; `done` is set when it is settled.
  void RequestImporter(const std::u16string& path, bool front, kelvra::Event* done, bool startConforming);
  qd::ctrl::ControllerItem* FindImporter(const std::u16string& path);
  bool HasImporter(const std::u16string& path);
  void CancelImporterRequest(const std::u16string& path);
  // Forgets everything held about the file (importer, failure mark).
  void ReleaseFile(const std::u16string& path);
  // Drops every pending task for the file: its creation and queued analyses.
  void CancelPathTasks(const std::u16string& path);
  // The file producer's status, or -1 without importer.
  std::int32_t GetImporterStatus(const std::u16string& path);
  void StartConforming(const std::u16string& path);

  bool IsSupportedExtension(const std::u16string& path);
  std::vector<std::u16string> GetSupportedExtensions();
  bool IsPlayableFile(const std::u16string& path);
  std::int32_t GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo* info);
  std::int32_t GetMediaInfoAsync(const std::u16string& path);
  std::int32_t ReadMetaData(const std::u16string& path, std::vector<std::uint8_t>* metadata);
  std::int32_t WriteMetaDataAsync(const std::u16string& path, const std::vector<std::uint8_t>& metadata);
  void SetThumbnailSize(std::uint32_t width, std::uint32_t height, float aspect);
  std::int32_t GetThumbnail(qd::iconCache::IIconCacheSink* sink, qd::iconCache::IIconCacheIcon** icon,
                            const std::u16string& path);

  // Queues an analysis of the file from `start`; `clip` is the clip record,
  // handed back with the analysis notices. 0.
  std::int32_t AnalyzeFile(const std::u16string& path, std::int64_t start, void* clip);
  std::int32_t StopAnalysis(const std::u16string& path, bool flag = false);
  void PauseAnalysis();
  void ResumeAnalysis();
  // The clip the player holds: its analysis waits until it is let go.
  void SetPlayerClipPath(const std::u16string& path);
  std::u16string GetPlayerClipPath();
  qd::ctrl::AudioStreamAnalyzer* GetAudioAnalyzer() const { return audioAnalyzer_; }
  qd::ctrl::VideoStreamAnalyzer* GetVideoAnalyzer() const { return videoAnalyzer_; }

  // The 32-bit context the analyzers carry for a clip record, and back.
  std::uint32_t RegisterClipContext(void* clip);
  void* GetClipOfContext(std::uint32_t context);

  KWB::ImmutableString GetStationName() const { return station_; }
  qd::ctrl::Controller* GetController() const { return controller_; }
  // Where the analysis notices go (the crossbar's); status 0 started, 3
  // finished, others stopped.
  using AnalysisNotice = std::function<void(void* clip, std::int32_t status)>;
  void SetAnalysisNotice(AnalysisNotice notice);
  void PostAnalysisNotice(void* clip, std::int32_t status);
  // Called when an importer is released: waits (at most the limit) for the
  // player's seek thread (the crossbar sets it).
  void SetSeekThreadWait(std::function<void(std::uint32_t)> wait);

  // ---- the workers' side ----
  // Caches a made importer (under the create worker's lock), evicting the
  // least recently used one at the limit; never the player's clip or the
  // file under analysis.
  void AddToCache(const std::u16string& path, qd::ctrl::ControllerItem* importer);
  void MarkFailed(const std::u16string& path);
  bool IsFailed(const std::u16string& path);
  std::size_t CachedCount();

  WorkThread<CreateImporterTask> createWorker;
  WorkThread<ExtractThumbnailTask> thumbnailWorker;
  WorkThread<AnalyzeFileTask> analyzeWorker;

 private:
  friend class KWB::Singleton<MediaBin>;
  MediaBin();
  ~MediaBin() override;

  // Stops, unprepares and lets go of an importer.
  void ReleaseImporter(qd::ctrl::ControllerItem* importer);
  static qd::ctrl::FileProducerCB* FileProducerOf(qd::ctrl::ControllerItem* importer);

  std::set<std::u16string> supportedExtensions_;
  std::set<std::u16string> failedPaths_;
  std::u16string playerClipPath_;
  std::map<std::u16string, qd::ctrl::ControllerItem*> importers_;
  KWB::ImmutableString station_;
  KWB::CriticalSection infoLock_;
  qd::iconCache::IIconCache* iconCache_ = nullptr;
  std::uint32_t thumbnailWidth_ = 0;
  std::uint32_t thumbnailHeight_ = 0;
  qd::ctrl::Controller* controller_ = nullptr;
  qd::ctrl::VideoStreamAnalyzer* videoAnalyzer_ = nullptr;
  qd::ctrl::AudioStreamAnalyzer* audioAnalyzer_ = nullptr;
  qd::ctrl::RecorderListener* recorderListener_ = nullptr;
  bool terminated_ = false;

  KWB::CriticalSection contextLock_;
  std::map<std::uint32_t, void*> contexts_;
  std::uint32_t nextContext_ = 1;

  KWB::CriticalSection hooksLock_;
  AnalysisNotice notice_;
  std::function<void(std::uint32_t)> seekThreadWait_;
};

}  // namespace kelvra::mezzanine
