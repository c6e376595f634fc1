/*
 * Declares the adapter between the transport views and the running program. It has no data
 * members, so the state behind its answers lives in the objects it calls, and the one instance
 * made in TransportServices::Get() can serve all the views. Several methods work in pairs: a scrub
 * that was begun must be ended, and a listener, attachment or analysis mask that was added is
 * removed with the same argument.
 */
#pragma once

#include "Source/UI/FieldMonitor/TransportServices.h"

namespace kelvra::ui {

// The transport views' services in the running program: the crossbar's
// instance and the application object. Without an application object the
// views find no clips and their application steps do nothing.
class ProductionTransportServices : public TransportServices {
 public:
  Source ActiveSource() override;
  bool IsClipLoaded() override;
  bool IsRecording() override;
  bool HasPlayerControl() override;
  bool BeginScrub(std::int64_t position) override;
  void ScrubTo(std::int64_t position) override;
  void EndScrub() override;
  bool IsScrubbing() override;
  bool IsPlayerItemActive() override;
  // True for a still as well as for a device or the player, since only the absence of an input
  // gives false.
  bool HasVideoInput() override;
  void StepBackOneFrame() override;
  void StepForwardOneFrame() override;
  void SeekPlayerToStart() override;
  void SeekPlayerToEnd() override;
  void SeekPlayer(std::int64_t time) override;
  void PlayRange(std::int64_t start, std::int64_t end) override;
  void TogglePlayback(std::int64_t start, std::int64_t end) override;
  void StopPlayer() override;
  bool GetScrubAudio() override;
  void SetScrubAudio(bool on) override;
  void AddCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) override;
  void RemoveCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) override;
  void AddAudioAnalysisRequest(std::uint32_t mask) override;
  void RemoveAudioAnalysisRequest(std::uint32_t mask) override;

  // May be null, so callers must test it.
  App* GetApp() override;
  yului::utility::ResourceManager* GetResourceManager() override;
  CClipInfoPtr FindClipByPath(const std::u16string& path) override;
  void StartRecording(std::int32_t trigger) override;
  void StopRecordingForReason(std::uint32_t reason, bool immediately) override;
  void ViewLiveSource() override;
  void NotifyPlaybackRequested() override;
  void LogUsageEvent(const char* category, const char* action, const char* label) override;
  void PostStatusMessage(const std::u16string& text, double seconds, int kind, bool flush) override;
  bool IsProjectOpen() override;
  // The running program has no preview clip to offer here: the pointer is empty whatever the
  // state, and callers must cope with that.
  CClipInfoPtr GetPreviewClip() override { return {}; }
  bool TextFieldHasFocus() override;
  void AddCommandAttachment(zul::uisupport::CommandAttachment* attachment) override;
  void RemoveCommandAttachment(zul::uisupport::CommandAttachment* attachment) override;
  void AddTransportListeners(PlayerUIListener* player, ProjectUIListener* project,
                             KeyboardShortcutsUIListener* shortcuts) override;
  void RemoveTransportListeners(PlayerUIListener* player, ProjectUIListener* project,
                                KeyboardShortcutsUIListener* shortcuts) override;
  // The object keeps none of these pointers. A view therefore has to call RemoveListeners() itself
  // before it is destroyed.
  void AddListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                    ClipUIListener* clip) override;
  void RemoveListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                       ClipUIListener* clip) override;
  void AddAudioListener(AudioUIListener* listener) override;
  void RemoveAudioListener(AudioUIListener* listener) override;
};

}  // namespace kelvra::ui
