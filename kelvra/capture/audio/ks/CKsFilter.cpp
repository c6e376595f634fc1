/*
 * Opens a filter by its device path, queries its pins through that handle and sorts them into
 * lists. The order is Instantiate, then EnumeratePins, which ends by calling ClassifyPins. Only
 * `pins_` and `nodes_` own their objects; the sorted lists hold the same pin pointers again, so
 * they must be refilled or emptied whenever `pins_` changes.
 */
#include "capture/audio/ks/CKsFilter.h"

#include <algorithm>

#include "capture/audio/ks/CKsTrace.h"
#include "com/Result.h"

namespace qd::audio {

// Keeps at most 259 characters, which with the terminator makes 260; the rest of a longer path is
// cut off.
CKsFilter::CKsFilter(const std::u16string& path) : path_(path.substr(0, 259)) {}

CKsFilter::~CKsFilter() {
  // Pins go before the handle closes, as they were made with a pointer to this filter.
  DestroyLists();
  SafeCloseHandle(handle_);
}

std::int32_t CKsFilter::Instantiate() {
  // The open below allows no sharing, so an earlier handle is closed first or it could block the
  // new one.
  SafeCloseHandle(handle_);
  // The overlapped flag matches SyncIoctl, which passes an OVERLAPPED with each request.
  handle_ = ks::CreateFileW(path_.c_str(), ks::GENERIC_READ | ks::GENERIC_WRITE, 0, nullptr,
                            ks::OPEN_EXISTING, ks::FILE_ATTRIBUTE_NORMAL | ks::FILE_FLAG_OVERLAPPED, nullptr);
  return IsValidHandle(handle_) ? 0 : com::E_FAIL;
}

std::int32_t CKsFilter::EnumerateNodes() { return 0; }

std::int32_t CKsFilter::EnumeratePins() {
  ks::ULONG count = 0;
  const std::int32_t result = GetPinPropertySimple(0, ks::KSPROPERTY_PIN_CTYPES, &count, sizeof count);
  if (result < 0) return result;
  for (ks::ULONG id = 0; id < count; ++id) {
    std::int32_t made = 0;
    auto* pin = new CKsPin(this, id, &made);
    if (made < 0) {
      delete pin;
      continue;
    }
    pins_.push_back(pin);
  }
  ClassifyPins();
  return 0;
}

void CKsFilter::DestroyLists() {
  for (CKsPin* pin : pins_) delete pin;
  for (CKsNode* node : nodes_) delete node;
  pins_.clear();
  nodes_.clear();
  renderSink_.clear();
  renderSource_.clear();
  captureSink_.clear();
  captureSource_.clear();
  noCommunication_.clear();
}

std::int32_t CKsFilter::GetPinPropertySimple(ks::ULONG pinId, ks::ULONG property, void* value,
                                             ks::ULONG size) {
  ks::KSP_PIN request;
  request.Property = ks::KSPROPERTY{ks::KSPROPSETID_Pin, property, ks::KSPROPERTY_TYPE_GET};
  request.PinId = pinId;
  ks::DWORD returned = 0;
  // The returned byte count is not passed on, so callers set the value to a known start, such as
  // 0, beforehand.
  return SyncIoctl(handle_, ks::IOCTL_KS_PROPERTY, &request, sizeof request, value, size, &returned);
}

std::int32_t CKsFilter::GetPinPropertyMulti(ks::ULONG pinId, ks::ULONG property,
                                            std::vector<std::uint8_t>* value) {
  ks::KSP_PIN request;
  request.Property = ks::KSPROPERTY{ks::KSPROPSETID_Pin, property, ks::KSPROPERTY_TYPE_GET};
  request.PinId = pinId;
  ks::DWORD size = 0;
  std::int32_t result =
      SyncIoctl(handle_, ks::IOCTL_KS_PROPERTY, &request, sizeof request, nullptr, 0, &size);
  if (result < 0) return result;
  if (size == 0) return com::E_FAIL;
  value->assign(size, 0);
  result = SyncIoctl(handle_, ks::IOCTL_KS_PROPERTY, &request, sizeof request, value->data(), size, &size);
  // The second call may return fewer bytes than announced; the zero padding is cut off so that it
  // is not parsed as data.
  if (result >= 0) value->resize(size);
  return result;
}

void CKsFilter::ClassifyPins() {
  renderSink_.clear();
  renderSource_.clear();
  captureSink_.clear();
  captureSource_.clear();
  noCommunication_.clear();
  for (CKsPin* pin : pins_) {
    const ks::ULONG communication = pin->GetCommunication();
    if (communication == ks::KSPIN_COMMUNICATION_NONE) {
      noCommunication_.push_back(pin);
      continue;
    }
    if (communication != ks::KSPIN_COMMUNICATION_SINK && communication != ks::KSPIN_COMMUNICATION_SOURCE &&
        communication != ks::KSPIN_COMMUNICATION_BOTH) {
      CKsTrace(3, "Pin communication type not recognized");
      continue;
    }
    // Every flow other than in counts as capture.
    const bool in = pin->GetDataFlow() == ks::KSPIN_DATAFLOW_IN;
    const bool sink =
        communication == ks::KSPIN_COMMUNICATION_SINK || communication == ks::KSPIN_COMMUNICATION_BOTH;
    const bool source =
        communication == ks::KSPIN_COMMUNICATION_SOURCE || communication == ks::KSPIN_COMMUNICATION_BOTH;
    // A pin of both kinds goes into two lists: with data flowing in, it is in `renderSink_` and
    // `renderSource_`.
    if (sink) (in ? renderSink_ : captureSink_).push_back(pin);
    if (source) (in ? renderSource_ : captureSource_).push_back(pin);
  }
}

void CKsFilter::TakePin(CKsPin* pin) {
  // A pin can sit in several lists at once, so all are searched; one left behind would dangle once
  // the caller deletes the pin.
  for (auto* list : {&pins_, &renderSink_, &renderSource_, &captureSink_, &captureSource_, &noCommunication_})
    list->erase(std::remove(list->begin(), list->end(), pin), list->end());
}

}  // namespace qd::audio
