#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capture/audio/ks/CKsIrpTarget.h"

namespace qd::audio {

class CKsFilter;

// A pin of a filter: what the filter says of it, the connection record the
// pin is made with, and, once instantiated, its handle.
class CKsPin : public CKsIrpTarget {
 public:
  enum Type : int { kGeneric = 0, kRender = 1, kCapture = 2 };

  // Reads the pin's properties (Init); `*result` receives its outcome.
  CKsPin(CKsFilter* filter, ks::ULONG pinId, std::int32_t* result);
  // Closes the pin when it is open.
  ~CKsPin() override;

  // Makes the pin on the filter with the connection record.
  virtual std::int32_t Instantiate();
  // KSSTATE_STOP, _ACQUIRE, _PAUSE or _RUN.
  virtual std::int32_t SetState(ks::ULONG state);

  // Queues one stream packet; its overlapped event is set once it played.
  std::int32_t WriteData(ks::KSSTREAM_HEADER* header, ks::OVERLAPPED* overlapped);
  void ClosePin();

  Type GetType() const { return type_; }
  ks::ULONG GetId() const { return pinId_; }
  ks::ULONG GetDataFlow() const { return dataFlow_; }
  ks::ULONG GetCommunication() const { return communication_; }
  ks::ULONG GetState() const { return state_; }
  const std::u16string& GetName() const { return name_; }

 protected:
  // Communication, interfaces, mediums, data ranges, data flow, instances,
  // global instances, category and name, in that order.
  std::int32_t Init();

  CKsFilter* filter_;
  ks::ULONG pinId_;
  Type type_ = kGeneric;
  // KSPIN_CONNECT, then the data format and its wave format.
  std::vector<std::uint8_t> connect_;
  ks::ULONG communication_ = 0;
  ks::ULONG dataFlow_ = 0;
  ks::KSPIN_CINSTANCES instances_;
  ks::KSPIN_CINSTANCES globalInstances_;
  ks::GUID category_;
  std::u16string name_;
  std::vector<ks::KSPIN_INTERFACE> interfaces_;
  std::vector<ks::KSPIN_MEDIUM> mediums_;
  std::vector<std::uint8_t> dataRanges_;  // a KSMULTIPLE_ITEM of ranges
  ks::ULONG state_ = ks::KSSTATE_STOP;
};

// The items of a KSMULTIPLE_ITEM, 8-byte aligned.
template <class T>
std::vector<T> MultipleItems(const std::vector<std::uint8_t>& bytes) {
  std::vector<T> items;
  if (bytes.size() < sizeof(ks::KSMULTIPLE_ITEM)) return items;
  ks::KSMULTIPLE_ITEM header;
  std::memcpy(&header, bytes.data(), sizeof header);
  const std::size_t stride = (sizeof(T) + 7) & ~std::size_t{7};
  for (ks::ULONG i = 0; i < header.Count; ++i) {
    const std::size_t at = sizeof header + stride * i;
    if (at + sizeof(T) > bytes.size()) break;
    T item;
    std::memcpy(&item, bytes.data() + at, sizeof item);
    items.push_back(item);
  }
  return items;
}

}  // namespace qd::audio
