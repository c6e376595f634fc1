#pragma once

#include "Source/UI/FieldMonitor/TransportServices.h"

namespace kelvra::ui {

// The transport views' services in the running program: the crossbar's
// instance and the application object. Player operations the crossbar does
// not offer yet do nothing, and a program without an application object
// finds no clips.
class ProductionTransportServices : public TransportServices {
 public:
  Source ActiveSource() override;
  bool IsClipLoaded() override;
  bool IsRecording() override;
  bool HasPlayerControl() override;
  bool BeginScrub(std::int64_t position) override;
  void ScrubTo(std::int64_t position) override;
  void EndScrub() override;
  bool IsScrubbing() override { return false; }
  bool IsPlayerItemActive() override { return false; }
  bool HasVideoInput() override;
  void StepBackOneFrame() override {}
  void StepForwardOneFrame() override {}
  void SeekPlayerToStart() override {}
  void SeekPlayerToEnd() override {}
  void SeekPlayer(std::int64_t) override {}
  void PlayRange(std::int64_t, std::int64_t) override {}
  void TogglePlayback(std::int64_t, std::int64_t) override {}
  void StopPlayer() override {}
  bool GetScrubAudio() override { return false; }
  void SetScrubAudio(bool) override {}
  void AddCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) override;
  void RemoveCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) override;

  App* GetApp() override;
  yului::utility::ResourceManager* GetResourceManager() override;
  CClipInfoPtr FindClipByPath(const std::u16string& path) override;
  void StartRecording(std::int32_t trigger) override;
  void StopRecordingForReason(std::uint32_t reason, bool immediately) override;
  void ViewLiveSource() override {}
  void NotifyPlaybackRequested() override;
  void LogUsageEvent(const char* category, const char* action, const char* label) override;
  bool IsProjectOpen() override;
  CClipInfoPtr GetPreviewClip() override { return {}; }
  bool TextFieldHasFocus() override;
  void AddCommandAttachment(zul::uisupport::CommandAttachment* attachment) override;
  void RemoveCommandAttachment(zul::uisupport::CommandAttachment* attachment) override;
  void AddTransportListeners(PlayerUIListener* player, ProjectUIListener* project,
                             KeyboardShortcutsUIListener* shortcuts) override;
  void RemoveTransportListeners(PlayerUIListener* player, ProjectUIListener* project,
                                KeyboardShortcutsUIListener* shortcuts) override;
  void AddListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                    ClipUIListener* clip) override;
  void RemoveListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                       ClipUIListener* clip) override;
};

}  // namespace kelvra::ui
