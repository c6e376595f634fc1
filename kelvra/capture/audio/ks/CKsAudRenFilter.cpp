/*
 * Picks a render-sink pin for a wave format, opens it and hands it to the caller. The pin comes
 * from the lists that EnumeratePins filled, so that call has to come first.
 */
#include "capture/audio/ks/CKsAudRenFilter.h"

#include "capture/audio/ks/CKsTrace.h"

namespace qd::audio {

CKsAudPin* CKsAudRenFilter::FindViablePin(const ks::WAVEFORMATEX* format) {
  for (CKsPin* pin : renderSink_) {
    auto* audio = dynamic_cast<CKsAudPin*>(pin);
    if (audio != nullptr && audio->IsFormatSupported(format)) return audio;
  }
  CKsTrace(3, "Could not find a Render pin that supports the given wave format");
  return nullptr;
}

CKsAudRenPin* CKsAudRenFilter::CreateRenderPin(const ks::WAVEFORMATEX* format) {
  CKsAudRenPin* made = nullptr;
  CKsAudPin* viable = FindViablePin(format);
  // A plain audio pin can be viable too, so the type is checked before the static cast below
  // relies on it.
  if (viable != nullptr && viable->GetType() == CKsPin::kRender) {
    if (viable->SetFormat(format) >= 0 && viable->Instantiate() >= 0) {
      made = static_cast<CKsAudRenPin*>(viable);
    } else {
      CKsTrace(3, "Failed to set Render Pin format - the pin lied about its supported formats");
    }
  }
  if (made == nullptr) {
    // Second attempt: every render pin is tried in list order without asking its ranges, and the
    // first that opens wins.
    for (CKsPin* pin : renderSink_) {
      auto* render = dynamic_cast<CKsAudRenPin*>(pin);
      if (render == nullptr) continue;
      if (render->SetFormat(format) >= 0 && render->Instantiate() >= 0) {
        made = render;
        break;
      }
    }
  }
  if (made == nullptr) {
    CKsTrace(1, "Failed to instantiate Render Pin");
    return nullptr;
  }
  CKsTrace(6, "Successfully instantiated Render Pin.  Handle = 0x%08llx",
           static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(made->GetHandle())));
  // Without this the filter's destructor would delete a pin that the caller now owns.
  TakePin(made);
  return made;
}

}  // namespace qd::audio
