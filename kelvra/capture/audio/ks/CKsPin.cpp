/*
 * Reads what a filter says of one of its pins, builds the record the pin is connected with, and
 * drives the pin once it is open. The constructor fills the record and runs Init, which queries
 * the filter property by property and stops at the first failure. Instantiate then opens the
 * handle that SetState and WriteData work on, so it has to succeed before either is of use.
 * ClosePin drops that handle, and Instantiate may be called again afterwards.
 */
#include "capture/audio/ks/CKsPin.h"

#include <cstring>

#include "capture/audio/ks/CKsFilter.h"
#include "capture/audio/ks/CKsTrace.h"
#include "com/Result.h"

namespace qd::audio {

CKsPin::CKsPin(CKsFilter* filter, ks::ULONG pinId, std::int32_t* result) : filter_(filter), pinId_(pinId) {
  // The connection record: the standard interface and medium, this pin, and
  // room for a data format (SetFormat grows it for the wave format).
  connect_.assign(sizeof(ks::KSPIN_CONNECT) + sizeof(ks::KSDATAFORMAT), 0);
  ks::KSPIN_CONNECT connect;
  connect.Interface = ks::KSPIN_INTERFACE{ks::KSINTERFACESETID_Standard, 0, 0};
  connect.Medium = ks::KSPIN_MEDIUM{ks::KSMEDIUMSETID_Standard, 0, 0};
  connect.PinId = pinId;
  connect.PinToHandle = nullptr;
  connect.Priority = ks::KSPRIORITY{0x20000000, 1};  // normal class, lowest subclass
  std::memcpy(connect_.data(), &connect, sizeof connect);
  // A failed Init still leaves a constructed object, only partly filled; the caller learns of it
  // through `result` alone.
  const std::int32_t status = Init();
  if (result != nullptr) *result = status;
}

// The base destructor leaves the handle open, so the pin has to close it here.
CKsPin::~CKsPin() { ClosePin(); }

std::int32_t CKsPin::Init() {
  std::vector<std::uint8_t> bytes;
  // Hands the result through unchanged, so each read can be traced and tested in one expression.
  auto trace = [&](const char* what, std::int32_t result) {
    if (result < 0) CKsTrace(1, "CKsPin::Init: failed to read %s of pin %u", what, pinId_);
    return result;
  };
  std::int32_t result =
      trace("communication", filter_->GetPinPropertySimple(pinId_, ks::KSPROPERTY_PIN_COMMUNICATION,
                                                           &communication_, sizeof communication_));
  if (result < 0) return result;
  result = trace("interfaces", filter_->GetPinPropertyMulti(pinId_, ks::KSPROPERTY_PIN_INTERFACES, &bytes));
  if (result < 0) return result;
  interfaces_ = MultipleItems<ks::KSPIN_INTERFACE>(bytes);
  result = trace("mediums", filter_->GetPinPropertyMulti(pinId_, ks::KSPROPERTY_PIN_MEDIUMS, &bytes));
  if (result < 0) return result;
  mediums_ = MultipleItems<ks::KSPIN_MEDIUM>(bytes);
  // Kept as raw bytes: data ranges can differ in size, while MultipleItems steps by one fixed item
  // size.
  result =
      trace("data ranges", filter_->GetPinPropertyMulti(pinId_, ks::KSPROPERTY_PIN_DATARANGES, &dataRanges_));
  if (result < 0) return result;
  result = trace("data flow", filter_->GetPinPropertySimple(pinId_, ks::KSPROPERTY_PIN_DATAFLOW, &dataFlow_,
                                                            sizeof dataFlow_));
  if (result < 0) return result;
  result = trace("instances", filter_->GetPinPropertySimple(pinId_, ks::KSPROPERTY_PIN_CINSTANCES,
                                                            &instances_, sizeof instances_));
  if (result < 0) return result;
  result =
      trace("global instances", filter_->GetPinPropertySimple(pinId_, ks::KSPROPERTY_PIN_GLOBALCINSTANCES,
                                                              &globalInstances_, sizeof globalInstances_));
  if (result < 0) return result;
  result = trace("category", filter_->GetPinPropertySimple(pinId_, ks::KSPROPERTY_PIN_CATEGORY, &category_,
                                                           sizeof category_));
  if (result < 0) return result;
  result = trace("name", filter_->GetPinPropertyMulti(pinId_, ks::KSPROPERTY_PIN_NAME, &bytes));
  if (result < 0) return result;
  name_.clear();
  // Joins byte pairs, low byte first, into UTF-16 units: 0x41 0x00 gives 0x0041, "A". It stops at
  // the first zero unit, and an odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    name_.push_back(unit);
  }
  return 0;
}

std::int32_t CKsPin::Instantiate() {
  // An earlier handle is closed first, so a failure below leaves the pin closed rather than on its
  // old connection.
  ClosePin();
  ks::HANDLE pin = ks::INVALID_HANDLE_VALUE;
  const ks::DWORD status =
      ks::KsCreatePin(filter_->GetHandle(), reinterpret_cast<const ks::KSPIN_CONNECT*>(connect_.data()),
                      ks::GENERIC_WRITE | ks::GENERIC_READ, &pin);
  if (status != ks::ERROR_SUCCESS || !IsValidHandle(pin)) return com::E_FAIL;
  handle_ = pin;
  state_ = ks::KSSTATE_STOP;
  return 0;
}

std::int32_t CKsPin::SetState(ks::ULONG state) {
  const std::int32_t result =
      SetPropertySimple(ks::KSPROPSETID_Connection, ks::KSPROPERTY_CONNECTION_STATE, &state, sizeof state);
  // The cached state follows the driver: a refused change leaves the last accepted state in place.
  if (result >= 0) state_ = state;
  return result;
}

// Returns 0 both when the write completes at once and when it is pending. The header, the sample
// data it points to and the overlapped must therefore stay valid until the request completes.
std::int32_t CKsPin::WriteData(ks::KSSTREAM_HEADER* header, ks::OVERLAPPED* overlapped) {
  if (!IsValidHandle(handle_) || header == nullptr || overlapped == nullptr) return com::E_FAIL;
  ks::DWORD returned = 0;
  if (ks::DeviceIoControl(handle_, ks::IOCTL_KS_WRITE_STREAM, nullptr, 0, header, header->Size, &returned,
                          overlapped))
    return 0;
  return ks::GetLastError() == ks::ERROR_IO_PENDING ? 0 : com::E_FAIL;
}

void CKsPin::ClosePin() {
  // SafeCloseHandle leaves the handle invalid, which makes a second ClosePin harmless.
  SafeCloseHandle(handle_);
  state_ = ks::KSSTATE_STOP;
}

}  // namespace qd::audio
