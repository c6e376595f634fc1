#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "messaging/core/MessageQueue.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/transport/InterAppStream.h"

namespace TellwynData {

// What one endpoint keeps: its context, its socket, its two queues and its
// handlers (owned, in order of addition).
class PrivateData : public ZqObjects::SoLockable {
 public:
  using MsgHandler = ZqObjects::Tellwyn::MsgHandler;

  PrivateData(ZqObjects::TellwynContext* context, std::string_view specifier);
  ~PrivateData() override;

  void setContext(ZqObjects::TellwynContext* context);
  ZqObjects::TellwynContext* context() const { return context_; }
  SoString streamName() const;
  void setStreamName(std::string_view specifier);
  ZqObjects::InterAppStream* stream() const { return stream_.get(); }

  // From the last added: a handler of the type for exactly this serial,
  // else the earliest added one of the type for every serial. With an empty
  // type, any handler for exactly this serial.
  MsgHandler* findHandler(std::string_view type, std::int32_t serial) const;
  // Answers the handler of the same type and serial it replaced (the
  // caller deletes it).
  MsgHandler* addHandler(MsgHandler* handler);
  MsgHandler* removeHandler(std::string_view type, std::int32_t serial);
  bool deleteHandler(MsgHandler* handler);
  // Unlinks a handler without deleting it: its owner takes it back.
  bool detachHandler(MsgHandler* handler);
  bool deleteHandlersForSerial(std::int32_t serial);
  // The handler lines of the diagnostics tree below `parent`.
  void writeHandlerDiagnostics(ZqObjects::SoString& out, std::string_view parent) const;
  // Hands the main endpoint's forwarding handler of `type` the message's
  // diagnostics lines under `queuePath` (with a line for `action`, when
  // given); false when nobody asked for it.
  static bool forwardMessageActivity(const ZqObjects::Tellwyn::Message& message, std::string_view type,
                                     std::string_view queuePath, std::string_view action);

  MessageQueue incoming;
  MessageQueue outgoing;

 private:
  ZqObjects::TellwynContext* context_;
  std::unique_ptr<ZqObjects::InterAppStream> stream_;
  std::vector<MsgHandler*> handlers_;
};

}  // namespace TellwynData
