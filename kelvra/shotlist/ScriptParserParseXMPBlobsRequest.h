#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KWBFoundation/ThreadedQueueRequest.h"
#include "shotlist/ScriptParserRequestBase.h"

namespace kelvra::ui {

// One parse of a screenplay file into one XMP packet per scene (body stream
// first, then each comment stream, numbering the scenes on across them).
class ScriptParserParseXMPBlobsRequest : public KWB::ThreadedQueueRequest, public ScriptParserRequestBase {
 public:
  using ScriptParserRequestBase::ScriptParserRequestBase;

  // Worker thread. Without a path or a callback nothing happens at all;
  // otherwise started, then done or failed, each once.
  void Execute() override;

  const std::vector<std::string>& Packets() const { return packets_; }
  const std::vector<std::u16string>& ObjectIds() const { return ids_; }

 private:
  std::vector<std::string> packets_;
  std::vector<std::u16string> ids_;
  std::int32_t sceneCounter_ = 1;
};

}  // namespace kelvra::ui
