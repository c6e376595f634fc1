#include "Source/UI/FieldMonitor/ProductionTransportServices.h"

#include "Source/UI/App.h"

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
  kelvra::mezzanine::Crossbar* crossbar = kelvra::mezzanine::Crossbar::GetInstance();
  if (crossbar->GetActiveSource() == nullptr) return Source::kNone;
  return crossbar->IsDeviceControlActive() ? Source::kDevice : Source::kPlayer;
}

bool ProductionTransportServices::IsClipLoaded() { return false; }
bool ProductionTransportServices::IsRecording() { return false; }
bool ProductionTransportServices::HasPlayerControl() { return false; }
bool ProductionTransportServices::BeginScrub(std::int64_t) { return false; }
void ProductionTransportServices::ScrubTo(std::int64_t) {}
void ProductionTransportServices::EndScrub() {}

void ProductionTransportServices::AddCrossbarListener(
    kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) {
  kelvra::mezzanine::Crossbar::GetInstance()->AddUIListener(listener);
}

void ProductionTransportServices::RemoveCrossbarListener(
    kelvra::mezzanine::Crossbar::CrossbarUIListener* listener) {
  kelvra::mezzanine::Crossbar::GetInstance()->RemoveUIListener(listener);
}

App* ProductionTransportServices::GetApp() { return App::Get(); }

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
