#pragma once

#include "Source/UI/ClipMediaAccess.h"

namespace kelvra::ui {

// The program's crossbar and media bin behind ClipMediaAccess. Each call
// does nothing (or answers "no") while the crossbar has not started or the
// media bin does not exist.
class CrossbarClipMedia : public ClipMediaAccess {
 public:
  bool IsPlayerSourceActive() override;
  bool IsDeviceSourceActive() override;
  bool IsRecording() override;
  bool IsCurrentClipPath(const std::u16string& path) override;
  void SetClipPath(const std::u16string& path) override;
  void ReloadClip() override;
  void StopPlayer() override;
  void UnloadClip() override;
  void SelectPlayerInput() override;
  void PlayRange(std::int64_t start, std::int64_t end) override;
  void SeekPlayer(std::int64_t time) override;
  void AnalyzeFile(const std::u16string& path, std::int64_t start, void* clip) override;
  void StopAnalysis(const std::u16string& path) override;
  bool HasOpenedFile(const std::u16string& path) override;
  void CancelPathTasks(const std::u16string& path) override;
  void RequestImporter(const std::u16string& path, bool front) override;
  const void* GetClipOfContext(std::uint32_t context) override;
  std::int32_t GetMediaInfo(const std::u16string& path, qd::ctrl::MediaInfo* info) override;
  std::int32_t GetMediaInfoAsync(const std::u16string& path) override;
  std::int32_t GetImporterStatus(const std::u16string& path) override;
  std::int32_t WriteMetaData(const std::u16string& path, const std::vector<std::uint8_t>& metadata) override;
  void ReleaseFile(const std::u16string& path) override;
  bool IsSupportedMediaFile(const std::u16string& path) override;
};

}  // namespace kelvra::ui
