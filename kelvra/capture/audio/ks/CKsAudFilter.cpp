/*
 * Turns the pins that an opened filter reports into audio pin objects, then has the base class
 * sort them. The filter must be instantiated first, since the queries go through its handle. One
 * bad pin is skipped, but a filter left without a usable pin fails as a whole.
 */
#include "capture/audio/ks/CKsAudFilter.h"

#include "capture/audio/ks/CKsAudCapPin.h"
#include "capture/audio/ks/CKsAudRenPin.h"
#include "capture/audio/ks/CKsTrace.h"
#include "com/Result.h"

namespace qd::audio {

std::int32_t CKsAudFilter::EnumeratePins() {
  ks::ULONG count = 0;
  std::int32_t result = GetPinPropertySimple(0, ks::KSPROPERTY_PIN_CTYPES, &count, sizeof count);
  if (result < 0) return result;
  for (ks::ULONG id = 0; id < count; ++id) {
    ks::ULONG communication = 0;
    ks::ULONG flow = 0;
    if (GetPinPropertySimple(id, ks::KSPROPERTY_PIN_COMMUNICATION, &communication, sizeof communication) <
            0 ||
        GetPinPropertySimple(id, ks::KSPROPERTY_PIN_DATAFLOW, &flow, sizeof flow) < 0)
      continue;
    if (communication != ks::KSPIN_COMMUNICATION_SINK && communication != ks::KSPIN_COMMUNICATION_SOURCE &&
        communication != ks::KSPIN_COMMUNICATION_BOTH) {
      CKsTrace(3, "Pin communication value doesn't make sense");
      continue;
    }
    // A constructor cannot return a code, so the pin reports through `made`; a refused pin is
    // deleted before it reaches the owning list.
    std::int32_t made = 0;
    CKsPin* pin;
    if (communication == ks::KSPIN_COMMUNICATION_SINK && flow == ks::KSPIN_DATAFLOW_IN) {
      pin = new CKsAudRenPin(this, id, &made);
    } else if (communication == ks::KSPIN_COMMUNICATION_SINK && flow == ks::KSPIN_DATAFLOW_OUT) {
      pin = new CKsAudCapPin(this, id, &made);
    } else {
      // Source pins and pins of both kinds stay plain audio pins. One of both kinds that takes
      // audio in still lands in the render-sink list, so that list can hold pins that are not
      // CKsAudRenPin.
      pin = new CKsAudPin(this, id, &made);
    }
    if (made < 0) {
      delete pin;
      continue;
    }
    pins_.push_back(pin);
  }
  ClassifyPins();
  if (renderSink_.empty() && renderSource_.empty() && captureSink_.empty() && captureSource_.empty()) {
    CKsTrace(3, "No valid pins found on the filter");
    return com::E_FAIL;
  }
  return 0;
}

}  // namespace qd::audio
