#pragma once

#include <cstdint>

#include "KWBMessaging/Message.h"
#include "Tapewell/VideoFrame.h"
#include "yulmediatypes/TickTime.h"

namespace QV {

// How a request ended, posted to its station (delivered on the UI thread)
// when it has a station and its client is gone or was never set.
class RenderFrameCompletionMessage : public KWB::MessageImpl<RenderFrameCompletionMessage> {
 public:
  std::int32_t callerTag = 0;
  std::int32_t requestId = 0;
  yulmediatypes::TickTime time = 0;
  YW::VideoFrameRef frame;
  std::int32_t renderMilliseconds = 0;
};
class RenderFrameCancelledMessage : public KWB::MessageImpl<RenderFrameCancelledMessage> {
 public:
  std::int32_t callerTag = 0;
  std::int32_t requestId = 0;
  yulmediatypes::TickTime time = 0;
};
class RenderFrameErrorMessage : public KWB::MessageImpl<RenderFrameErrorMessage> {
 public:
  std::int32_t callerTag = 0;
  std::int32_t requestId = 0;
  yulmediatypes::TickTime time = 0;
  std::int32_t errorCode = 0;
};

}  // namespace QV
