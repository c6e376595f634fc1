#pragma once

#include <cstdint>
#include <string>

#include "mezzanine/crossbar/Crossbar.h"
#include "model/CClipInfo.h"

namespace yului::utility {
class ResourceManager;
}

namespace kelvra::ui {

class App;
class ClipUIListener;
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
  virtual void AddCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) = 0;
  virtual void RemoveCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) = 0;

  // ---- the application object ----
  // The application object, or null (a view then hears none of its lists).
  virtual App* GetApp() = 0;
  // The application's resource manager (layouts and pictures); null
  // without an application.
  virtual yului::utility::ResourceManager* GetResourceManager() = 0;
  // The clip whose media file is `path`: the current clip first, then the
  // project's clips; empty when none.
  virtual CClipInfoPtr FindClipByPath(const std::u16string& path) = 0;
  virtual void AddListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                            ClipUIListener* clip) = 0;
  virtual void RemoveListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                               ClipUIListener* clip) = 0;
};

}  // namespace kelvra::ui
