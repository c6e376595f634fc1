#pragma once

// A recording double of the crossbar and the application object for the
// transport views: the source, player and recorder state the test sets, every
// call recorded by name, and the listeners that joined, so the test can raise
// their notifications.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Source/UI/FieldMonitor/TransportServices.h"
#include "yului/utility/ResourceManager.h"

namespace fieldmonitortest {

class FakeTransportServices : public kelvra::ui::TransportServices {
 public:
  FakeTransportServices() { SetForTesting(this); }
  ~FakeTransportServices() override { SetForTesting(nullptr); }

  Source ActiveSource() override { return source; }
  bool IsClipLoaded() override { return clipLoaded; }
  bool IsRecording() override { return recording; }
  bool HasPlayerControl() override { return playerControl; }
  bool BeginScrub(std::int64_t position) override {
    calls.push_back("BeginScrub " + std::to_string(position));
    return true;
  }
  void ScrubTo(std::int64_t position) override { calls.push_back("ScrubTo " + std::to_string(position)); }
  void EndScrub() override { calls.push_back("EndScrub"); }
  void AddCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) override {
    crossbarListeners.push_back(listener);
  }
  void RemoveCrossbarListener(kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) override {
    std::erase(crossbarListeners, listener);
  }

  kelvra::ui::App* GetApp() override { return nullptr; }
  yului::utility::ResourceManager* GetResourceManager() override {
    return haveResources ? &resources : nullptr;
  }
  kelvra::ui::CClipInfoPtr FindClipByPath(const std::u16string& path) override {
    auto it = clips.find(path);
    return it == clips.end() ? kelvra::ui::CClipInfoPtr() : it->second;
  }
  void AddListeners(kelvra::ui::RecordingUIListener* recording, kelvra::ui::TimecodeUIListener* timecode,
                    kelvra::ui::ClipUIListener* clip) override {
    if (recording) recordingListeners.push_back(recording);
    if (timecode) timecodeListeners.push_back(timecode);
    if (clip) clipListeners.push_back(clip);
  }
  void RemoveListeners(kelvra::ui::RecordingUIListener* recording, kelvra::ui::TimecodeUIListener* timecode,
                       kelvra::ui::ClipUIListener* clip) override {
    std::erase(recordingListeners, recording);
    std::erase(timecodeListeners, timecode);
    std::erase(clipListeners, clip);
  }

  Source source = Source::kNone;
  bool clipLoaded = false;
  bool recording = false;
  bool playerControl = true;
  bool haveResources = true;
  yului::utility::OS_ResourceManager resources;
  std::map<std::u16string, kelvra::ui::CClipInfoPtr> clips;
  std::vector<std::string> calls;
  std::vector<kelvra::mezzanine::Crossbar::CrossbarUIListener*> crossbarListeners;
  std::vector<kelvra::ui::RecordingUIListener*> recordingListeners;
  std::vector<kelvra::ui::TimecodeUIListener*> timecodeListeners;
  std::vector<kelvra::ui::ClipUIListener*> clipListeners;
};

}  // namespace fieldmonitortest
