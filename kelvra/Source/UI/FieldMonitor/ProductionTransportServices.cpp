#include "Source/UI/FieldMonitor/ProductionTransportServices.h"

#include "Source/UI/App.h"
#include "Source/UI/FieldMonitor/FieldMonitorLink.h"
#include "Source/UI/Utility.h"

namespace kelvra::ui {

namespace {

TransportServices* g_testServices = nullptr;

}  // namespace

TransportServices& TransportServices::Get() {
  static ProductionTransportServices production;
  return g_testServices != nullptr ? *g_testServices : production;
}

void TransportServices::SetForTesting(TransportServices* services) { g_testServices = services; }

TransportServices::Source ProductionTransportServices::ActiveSource() {
  switch (FieldMonitorLink::Get().GetCurrentInput()) {
    case FieldMonitorLink::kInputDevice:
      return Source::kDevice;
    case FieldMonitorLink::kInputPlayer:
      return Source::kPlayer;
    case FieldMonitorLink::kInputStill:
      return Source::kStill;
    default:
      return Source::kNone;
  }
}

bool ProductionTransportServices::IsClipLoaded() { return false; }
bool ProductionTransportServices::IsRecording() { return false; }
bool ProductionTransportServices::HasPlayerControl() { return false; }
bool ProductionTransportServices::BeginScrub(std::int64_t) { return false; }
void ProductionTransportServices::ScrubTo(std::int64_t) {}
void ProductionTransportServices::EndScrub() {}

void ProductionTransportServices::AddCrossbarListener(
    kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) {
  FieldMonitorLink::Get().AddUIListener(listener);
}

void ProductionTransportServices::RemoveCrossbarListener(
    kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) {
  FieldMonitorLink::Get().RemoveUIListener(listener);
}

App* ProductionTransportServices::GetApp() { return App::Get(); }

yului::utility::ResourceManager* ProductionTransportServices::GetResourceManager() {
  return GetAppResourceManager();
}

CClipInfoPtr ProductionTransportServices::FindClipByPath(const std::u16string&) { return {}; }

void ProductionTransportServices::AddListeners(RecordingUIListener* recording, TimecodeUIListener* timecode,
                                               ClipUIListener* clip) {
  App* app = App::Get();
  if (app == nullptr) return;
  if (recording != nullptr) app->AddRecordingUIListener(recording);
  if (timecode != nullptr) app->AddTimecodeUIListener(timecode);
  if (clip != nullptr) app->AddClipUIListener(clip);
}

void ProductionTransportServices::RemoveListeners(RecordingUIListener* recording,
                                                  TimecodeUIListener* timecode, ClipUIListener* clip) {
  App* app = App::Get();
  if (app == nullptr) return;
  if (recording != nullptr) app->RemoveRecordingUIListener(recording);
  if (timecode != nullptr) app->RemoveTimecodeUIListener(timecode);
  if (clip != nullptr) app->RemoveClipUIListener(clip);
}

}  // namespace kelvra::ui
