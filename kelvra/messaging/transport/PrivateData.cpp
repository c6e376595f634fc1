/*
 * Keeps the state behind one endpoint: a stream that may be null and a list of raw handler
 * pointers, deleted here unless they were taken out before. Adding and removing rest on
 * findHandler, whose choice between an exact serial and the catch-all -1 decides which handler is
 * meant. Several methods call each other while holding the object's lock, so one thread must be
 * able to take it twice. forwardMessageActivity stands apart: it is static and uses the main
 * endpoint's handlers.
 */
#include "messaging/transport/PrivateData.h"

#include <algorithm>

#include "messaging/core/Diagnostics.h"
#include "messaging/core/Message.h"

namespace TellwynData {

PrivateData::PrivateData(ZqObjects::TellwynContext* context, std::string_view specifier) : context_(context) {
  stream_ = ZqObjects::InterAppStream::createEndpoint(specifier);
}

PrivateData::~PrivateData() {
  ZqObjects::ObjectLock guard(*this);
  stream_.reset();
  while (!handlers_.empty()) {
    delete handlers_.back();
    handlers_.pop_back();
  }
}

void PrivateData::setContext(ZqObjects::TellwynContext* context) {
  ZqObjects::ObjectLock guard(*this);
  context_ = context;
}

SoString PrivateData::streamName() const {
  ZqObjects::ObjectLock guard(*this);
  return stream_ ? stream_->name() : SoString();
}

void PrivateData::setStreamName(std::string_view specifier) {
  ZqObjects::ObjectLock guard(*this);
  if (streamName() == specifier) return;
  // The old name is given up before the new one is tried; if createEndpoint finds none, the object
  // is left without a stream.
  stream_.reset();
  stream_ = ZqObjects::InterAppStream::createEndpoint(specifier);
}

PrivateData::MsgHandler* PrivateData::findHandler(std::string_view type, std::int32_t serial) const {
  ZqObjects::ObjectLock guard(*this);
  MsgHandler* fallback = nullptr;
  for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
    MsgHandler* h = *it;
    if (h->getType() == type) {
      if (h->getSerial() == serial) return h;
      // Not returned yet, since an exact match may still follow. Later hits overwrite it, so the
      // walk from the back ends with the earliest added one.
      if (h->getSerial() == -1) fallback = h;
    } else if (type.empty() && h->getSerial() == serial) {
      return h;
    }
  }
  return fallback;
}

PrivateData::MsgHandler* PrivateData::addHandler(MsgHandler* handler) {
  if (handler == nullptr) return nullptr;
  ZqObjects::ObjectLock guard(*this);
  MsgHandler* replaced = findHandler(handler->getType().view(), handler->getSerial());
  // findHandler may have answered the catch-all: adding serial 7 beside a handler for -1 must keep
  // both, so only an equal serial counts as replaced.
  if (replaced != nullptr && replaced->getSerial() != handler->getSerial()) replaced = nullptr;
  // Adding a listed handler again changes nothing. Returning it as replaced would let the caller
  // delete a handler still in the list.
  if (replaced == handler) return nullptr;
  if (replaced != nullptr) std::erase(handlers_, replaced);
  handlers_.push_back(handler);
  return replaced;
}

PrivateData::MsgHandler* PrivateData::removeHandler(std::string_view type, std::int32_t serial) {
  ZqObjects::ObjectLock guard(*this);
  MsgHandler* found = findHandler(type, serial);
  // Takes out whatever findHandler chose, so the catch-all goes when no exact serial matches. The
  // caller owns the result from here on.
  if (found != nullptr) std::erase(handlers_, found);
  return found;
}

bool PrivateData::detachHandler(MsgHandler* handler) {
  ZqObjects::ObjectLock guard(*this);
  return std::erase(handlers_, handler) > 0;
}

bool PrivateData::deleteHandler(MsgHandler* handler) {
  // Unlinking decides who deletes: of two threads passing the same handler, only one gets true
  // from detachHandler.
  if (!detachHandler(handler)) return false;
  delete handler;
  return true;
}

bool PrivateData::deleteHandlersForSerial(std::int32_t serial) {
  ZqObjects::ObjectLock guard(*this);
  bool any = false;
  // Runs from the last index down to 0, so an erase shifts only entries already visited.
  for (std::size_t i = handlers_.size(); i-- > 0;) {
    if (handlers_[i]->getSerial() != serial) continue;
    delete handlers_[i];
    handlers_.erase(handlers_.begin() + static_cast<std::ptrdiff_t>(i));
    any = true;
  }
  // Watchers of the serial go in any case; the result speaks of handlers alone.
  incoming.removeWatchers(serial);
  return any;
}

void PrivateData::writeHandlerDiagnostics(ZqObjects::SoString& out, std::string_view parent) const {
  ZqObjects::ObjectLock guard(*this);
  const std::string h = std::string(parent) + "/" + streamName().str() + "/handler";
  out.append(h + ";1;Handler;" + std::to_string(handlers_.size()) + ";\n");
  for (const MsgHandler* handler : handlers_) {
    const std::string t = handler->getType().str();
    const std::int32_t serial = handler->getSerial();
    // A handler of type T for serial 7 gives a line ending in "/T;0;T;for only msg #7;". The cast
    // prints a negative serial as unsigned, -2 as 4294967294.
    out.append(h + "/" + t + ";0;" + t + ";" +
               (serial == -1 ? std::string("for all messages")
                             : "for only msg #" + std::to_string(static_cast<std::uint32_t>(serial))) +
               ";\n");
  }
}

bool PrivateData::forwardMessageActivity(const ZqObjects::Tellwyn::Message& message, std::string_view type,
                                         std::string_view queuePath, std::string_view action) {
  if (message.type == "Debug" || message.type == "Log" || (message.type == "Jaxtel" && message.body.empty()))
    return false;
  if (ZqObjects::Tellwyn::getContext() == nullptr) return false;
  ZqObjects::Tellwyn* main = ZqObjects::Tellwyn::getMainEndpoint(nullptr);
  MsgHandler* handler = main != nullptr ? main->findHandler(type, -1) : nullptr;
  // With an empty type findHandler could answer a catch-all handler of some other type; the
  // comparison rejects it.
  if (handler == nullptr || handler->getType() != type) return false;
  ZqObjects::Tellwyn::Message f;
  f.setHeader("MsgRoot", queuePath);
  ZqObjects::dumpMessage(message, f.body, queuePath);
  if (!action.empty()) {
    f.body.append(std::string(queuePath) + "/msg" + std::to_string(message.serialNumber) + ";1;msg[" +
                  ZqObjects::clockTime(message.timestamp) + "];" + std::string(action) + ";\n");
  }
  ZqObjects::SoString none;
  // A handler that returns anything but 0 makes the result false as well.
  return handler->handle(0, f, none) == 0;
}

}  // namespace TellwynData
