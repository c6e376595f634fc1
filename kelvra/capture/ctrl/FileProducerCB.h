#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "KWBMessaging/ImmutableString.h"
#include "capture/ctrl/BufferManager.h"
#include "capture/ctrl/ImportAnalysisStatusListener.h"
#include "capture/ctrl/MediaInfo.h"
#include "capture/ctrl/Producer.h"
#include "framework/ctrl/CallBackDelayer.h"
#include "framework/os/CriticalSection.h"

namespace qd::iconCache {
class IIconCacheSink;
}

namespace qd::ctrl {

class AudioStreamAnalyzer;
class AudioStream;
class RecorderListener;
class VideoStreamAnalyzer;

// The producer of one clip file, as the player and the media bin use it:
// the file's importer status and media information, poster frames, metadata,
// audio conforming and the import analysis. The importer host that opens
// files makes the real one through the controller's file factory; until
// then only that factory (tests) makes them.
class FileProducerCB : public Producer, public BufferManager::Client {
 public:
  // Importer status: 0 opened (audio conform pending), 1 ready, 2 cannot be
  // played, 3 missing. 0 and 1 count as usable.
  static bool IsUsable(std::int32_t status) { return status == 0 || status == 1; }
  // Results of the metadata calls.
  static constexpr std::int32_t kErrNoMetadata = static_cast<std::int32_t>(0xA00F0003u);
  static constexpr std::int32_t kErrMetadataReadOnly = static_cast<std::int32_t>(0xA00F0005u);

  FileProducerCB(const std::u16string& path, CallBackDelayer* delayer);

  const std::u16string& GetPath() const { return path_; }
  std::int32_t GetImporterStatus() const { return status_.load(); }
  // Stores the status (0 does not replace 1) and posts an
  // ImporterStatusMessage to the media bin's station for the UI thread.
  void PostStatus(std::int32_t status);
  bool IsFileOpened() const { return opened_.load(); }
  // Process-clock ticks of the last use (set when built, renewed by Touch).
  std::int64_t GetLastUseTime() const { return lastUse_.load(); }
  void Touch();
  std::int64_t GetFrameDuration() const { return frameDuration_; }

  // Copies the media information; 0.
  virtual std::int32_t GetMediaInfo(MediaInfo* info);
  // Clamps `position` to the clip, aligns it to a frame and hands that
  // picture to `sink` (later, on the caller's thread or another).
  virtual std::int32_t GetPosterFrame(qd::iconCache::IIconCacheSink* sink, std::int64_t position) = 0;
  // kErrNoMetadata unless the importer offers metadata.
  virtual std::int32_t GetMetaData(std::vector<std::uint8_t>* metadata);
  virtual std::int32_t SetMetaData(const std::vector<std::uint8_t>& metadata);
  // Starts conforming the file's audio and updates the status.
  virtual void StartAudioConform();
  // Analyses the file from `startTime` to its end on a thread of its own,
  // with the two analyzers on its streams; `listener` hears status 0 when it
  // starts and 2 or 3 when it ends. Returns 0.
  virtual std::int32_t StartImportAnalysis(std::uint32_t clip, ImportAnalysisStatusListener* listener,
                                           RecorderListener* recorderListener, std::int64_t startTime,
                                           std::int64_t, std::int64_t, AudioStreamAnalyzer* audioAnalyzer,
                                           VideoStreamAnalyzer* videoAnalyzer) = 0;

  // The audio stream of the file, or null.
  virtual AudioStream* GetAudioStream() { return nullptr; }

  // The station the importer messages go to (the media bin's); empty: none.
  static void SetMediaBinStation(const KWB::ImmutableString& station);
  static KWB::ImmutableString GetMediaBinStation();

 protected:
  ~FileProducerCB() override;

  const std::u16string path_;
  CallBackDelayer* delayer_;
  std::atomic<std::int32_t> status_{0};
  std::atomic<bool> opened_{false};
  std::atomic<std::int64_t> lastUse_{0};
  std::int64_t frameDuration_ = 0;
  qd::os::CriticalSection infoLock_;
  MediaInfo mediaInfo_;
};

}  // namespace qd::ctrl
