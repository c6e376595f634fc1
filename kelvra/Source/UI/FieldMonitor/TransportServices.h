#pragma once

#include <cstdint>
#include <string>

#include "mezzanine/crossbar/Crossbar.h"
#include "model/CClipInfo.h"

namespace zul::uisupport {
class CommandAttachment;
}

namespace yului::utility {
class ResourceManager;
}

namespace kelvra::ui {

class App;
class AudioUIListener;
class ClipUIListener;
class KeyboardShortcutsUIListener;
class PlayerUIListener;
class ProjectUIListener;
class RecordingUIListener;
class TimecodeUIListener;

// What the Field Monitor's transport views (the buttons, the time code
// displays, the audio peak strip and the level meters) ask of the crossbar
// and of the application object, in one place: the views never reach either
// directly, so the tests stand in a recording double for both.
class TransportServices {
 public:
  // The crossbar's active source.
  enum class Source { kNone, kDevice, kPlayer, kStill };

  virtual ~TransportServices() = default;

  // The services of the running program (the crossbar and the application
  // object), unless a test has put others in their place.
  static TransportServices& Get();
  // Null puts the running program's back.
  static void SetForTesting(TransportServices* services);

  // ---- the crossbar ----
  virtual Source ActiveSource() = 0;
  // A clip is loaded in the player.
  virtual bool IsClipLoaded() = 0;
  // The crossbar's recorder writes.
  virtual bool IsRecording() = 0;
  virtual bool HasPlayerControl() = 0;
  virtual bool BeginScrub(std::int64_t position) = 0;
  virtual void ScrubTo(std::int64_t position) = 0;
  virtual void EndScrub() = 0;
  // The flag of a running scrub (BeginScrub until EndScrub).
  virtual bool IsScrubbing() = 0;
  // The player's controller item exists and is paused or running.
  virtual bool IsPlayerItemActive() = 0;
  // A video input is selected.
  virtual bool HasVideoInput() = 0;
  virtual void StepBackOneFrame() = 0;
  virtual void StepForwardOneFrame() = 0;
  virtual void SeekPlayerToStart() = 0;
  virtual void SeekPlayerToEnd() = 0;
  virtual void SeekPlayer(std::int64_t time) = 0;
  virtual void PlayRange(std::int64_t start, std::int64_t end) = 0;
  virtual void TogglePlayback(std::int64_t start, std::int64_t end) = 0;
  virtual void StopPlayer() = 0;
  // The process-wide flag that lets seeks play their frame's sound.
  virtual bool GetScrubAudio() = 0;
  virtual void SetScrubAudio(bool on) = 0;
  virtual void AddCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) = 0;
  virtual void RemoveCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) = 0;
  // Raises (lowers) the audio analyzers' request counters of the bits of
  // `mask` for the live and the player source.
  virtual void AddAudioAnalysisRequest(std::uint32_t mask) = 0;
  virtual void RemoveAudioAnalysisRequest(std::uint32_t mask) = 0;

  // ---- the application object ----
  // The application object, or null (a view then hears none of its lists).
  virtual App* GetApp() = 0;
  // The application's resource manager (layouts and pictures); null
  // without an application.
  virtual yului::utility::ResourceManager* GetResourceManager() = 0;
  // The clip whose media file is `path`: the current clip first, then the
  // project's clips; empty when none.
  virtual CClipInfoPtr FindClipByPath(const std::u16string& path) = 0;
  // Record with the trigger (0 the user's command, 1 the camera's remote
  // recording); stop for a reason, at once or at the recorder's next point.
  virtual void StartRecording(std::int32_t trigger) = 0;
  virtual void StopRecordingForReason(std::uint32_t reason, bool immediately) = 0;
  virtual void ViewLiveSource() = 0;
  virtual void NotifyPlaybackRequested() = 0;
  virtual void LogUsageEvent(const char* category, const char* action, const char* label) = 0;
  // The status line: a message shown for `seconds` (-1: until replaced) in a
  // colour kind; `flush` first drops what is queued and blanks the line.
  // An empty text with flush blanks the line at once, without it once the
  // messages before it have had their time.
  virtual void PostStatusMessage(const std::u16string& text, double seconds, int kind, bool flush) = 0;
  virtual bool IsProjectOpen() = 0;
  // The clip opened for preview from the media browser; empty when none.
  virtual CClipInfoPtr GetPreviewClip() = 0;
  // A text field of the user interface has the keyboard focus.
  virtual bool TextFieldHasFocus() = 0;
  virtual void AddCommandAttachment(zul::uisupport::CommandAttachment* attachment) = 0;
  virtual void RemoveCommandAttachment(zul::uisupport::CommandAttachment* attachment) = 0;
  virtual void AddTransportListeners(PlayerUIListener* player, ProjectUIListener* project,
                                     KeyboardShortcutsUIListener* shortcuts) = 0;
  virtual void RemoveTransportListeners(PlayerUIListener* player, ProjectUIListener* project,
                                        KeyboardShortcutsUIListener* shortcuts) = 0;
  virtual void AddListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                            ClipUIListener* clip) = 0;
  virtual void RemoveListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                               ClipUIListener* clip) = 0;
  virtual void AddAudioListener(AudioUIListener* listener) = 0;
  virtual void RemoveAudioListener(AudioUIListener* listener) = 0;
};

}  // namespace kelvra::ui
