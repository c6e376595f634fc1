#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/ctrl/MediaInfo.h"
#include "com/Result.h"

namespace kelvra::ui {

// The crossbar and the media bin as the shot list uses them: the player's
// clip, playback, file analysis and the media bin's queue. The program's own
// forwards to the crossbar and the media bin (each call does nothing while
// they do not exist); tests stand in a fake. UI thread only.
class ClipMediaAccess {
 public:
  virtual ~ClipMediaAccess() = default;

  // The player: whether it is the source shown, whether a recording runs,
  // the path it has loaded, loading a file (queued), applying a newly
  // loaded file, stopping playback, unloading, playing a range (an invalid
  // end plays to the end) and seeking.
  virtual bool IsPlayerSourceActive() = 0;
  // Whether the live device is the source shown (anything but the player
  // unless the crossbar says otherwise).
  virtual bool IsDeviceSourceActive() { return !IsPlayerSourceActive(); }
  virtual bool IsRecording() = 0;
  virtual bool IsCurrentClipPath(const std::u16string& path) = 0;
  virtual void SetClipPath(const std::u16string& path) = 0;
  virtual void ReloadClip() = 0;
  virtual void StopPlayer() = 0;
  virtual void UnloadClip() = 0;
  virtual void SelectPlayerInput() = 0;
  virtual void PlayRange(std::int64_t start, std::int64_t end) = 0;
  virtual void SeekPlayer(std::int64_t time) = 0;
  // File analysis: from a position, for the clip record; stopping it.
  virtual void AnalyzeFile(const std::u16string& path, std::int64_t start, void* clip) = 0;
  virtual void StopAnalysis(const std::u16string& path) = 0;
  // The media bin: whether it holds the opened file, dropping the work
  // queued for a path, and reading a file's media information, its sound
  // conformed (`front`: at the front of its queue).
  virtual bool HasOpenedFile(const std::u16string& path) = 0;
  virtual void CancelPathTasks(const std::u16string& path) = 0;
  virtual void RequestImporter(const std::u16string& path, bool front) = 0;
  // The clip record address a file analysis's 32-bit context stands for
  // (the analyzers tag their alerts with it); null when unknown.
  virtual const void* GetClipOfContext(std::uint32_t /*context*/) { return nullptr; }
  // The file's media information, read now (an importer is made for it
  // when none is open); 0, or a failure code when it cannot be had.
  virtual std::int32_t GetMediaInfo(const std::u16string& /*path*/, qd::ctrl::MediaInfo* /*info*/) {
    return com::E_FAIL;
  }
  // The media information read on the media bin's worker (its answer comes
  // as an importer message); 0, or a failure code when not asked.
  virtual std::int32_t GetMediaInfoAsync(const std::u16string& /*path*/) { return com::E_FAIL; }
  // The state of the file's importer (-1 without one).
  virtual std::int32_t GetImporterStatus(const std::u16string& /*path*/) { return -1; }
  // Writes `metadata` into the file on the media bin's worker; 0, or a
  // failure code when it is busy with the file.
  virtual std::int32_t WriteMetaData(const std::u16string& /*path*/,
                                     const std::vector<std::uint8_t>& /*metadata*/) {
    return com::E_FAIL;
  }
  // Whether the media bin takes the file's type.
  virtual bool IsSupportedMediaFile(const std::u16string& /*path*/) { return false; }
  // The media bin lets go of the file's importer and cached data.
  virtual void ReleaseFile(const std::u16string& /*path*/) {}
};

}  // namespace kelvra::ui
