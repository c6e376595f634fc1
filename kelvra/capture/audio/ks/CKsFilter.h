#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/audio/ks/CKsIrpTarget.h"
#include "capture/audio/ks/CKsNode.h"
#include "capture/audio/ks/CKsPin.h"

namespace qd::audio {

// A kernel-streaming filter opened by its device path, with its pins sorted
// by data flow and communication.
class CKsFilter : public CKsIrpTarget {
 public:
  explicit CKsFilter(const std::u16string& path);
  ~CKsFilter() override;

  // Opens the device path; 0 or 0x80004005.
  virtual std::int32_t Instantiate();
  // The output device has no use for the topology: nothing is listed.
  virtual std::int32_t EnumerateNodes();
  virtual std::int32_t EnumeratePins();
  // Deletes the pins and nodes the filter still owns and empties the lists.
  virtual void DestroyLists();

  std::int32_t GetPinPropertySimple(ks::ULONG pinId, ks::ULONG property, void* value, ks::ULONG size);
  std::int32_t GetPinPropertyMulti(ks::ULONG pinId, ks::ULONG property, std::vector<std::uint8_t>* value);
  // Sorts the pin list into the render-sink, render-source, capture-sink,
  // capture-source and no-communication lists.
  void ClassifyPins();

  const std::u16string& GetPath() const { return path_; }
  const std::vector<CKsPin*>& Pins() const { return pins_; }
  const std::vector<CKsPin*>& RenderSinkPins() const { return renderSink_; }
  // Takes `pin` out of every list: the caller owns it from now on.
  void TakePin(CKsPin* pin);

 protected:
  std::u16string path_;
  std::vector<CKsNode*> nodes_;
  std::vector<CKsPin*> pins_;  // owned
  std::vector<CKsPin*> renderSink_;
  std::vector<CKsPin*> renderSource_;
  std::vector<CKsPin*> captureSink_;
  std::vector<CKsPin*> captureSource_;
  std::vector<CKsPin*> noCommunication_;
};

}  // namespace qd::audio
