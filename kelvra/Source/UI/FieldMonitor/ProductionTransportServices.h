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
  void AddCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) override;
  void RemoveCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) override;

  App* GetApp() override;
  yului::utility::ResourceManager* GetResourceManager() override;
  CClipInfoPtr FindClipByPath(const std::u16string& path) override;
  void AddListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                    ClipUIListener* clip) override;
  void RemoveListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                       ClipUIListener* clip) override;
};

}  // namespace kelvra::ui
