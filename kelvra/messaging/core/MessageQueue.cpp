/*
 * Keeps undelivered messages in order under a recursive lock and weeds out the expired ones while
 * it works. add() fills in missing times, pick() and removeTimedOut() take messages out, and
 * timeoutNotice() answers an expired one by swapping its sender and target and sending the reply
 * through the main endpoint. The queue stays locked during that send, so a call back into it
 * passes on the same thread while other threads wait.
 */
#include "messaging/core/MessageQueue.h"

#include "messaging/core/LibraryTime.h"
#include "messaging/core/Tellwyn.h"

namespace TellwynData {

namespace {
bool Contains(const SoString& text, std::string_view word) {
  return text.view().find(word) != std::string_view::npos;
}

// An absent field holds -1, so a serial of -1 would match it; pick() therefore tests for -1 before
// it asks here.
bool AnswersSerial(const Message& m, std::int32_t serial) {
  return m.received == serial || m.result == serial || m.error == serial;
}
}  // namespace

// Whatever is still queued is treated as timed out, even when its time has not run out yet.
MessageQueue::~MessageQueue() {
  ZqObjects::ObjectLock guard(*this);
  for (auto& m : messages_) timeoutNotice(*m, "Timeout", path_);
}

bool MessageQueue::add(std::unique_ptr<Message> message) {
  if (!message || message->target.empty() || message->sender.empty()) return false;
  ZqObjects::ObjectLock guard(*this);
  // Zero means unset: the message is stamped with the present time and, below, given a timeout of
  // 600. Values already set are kept.
  if (message->timestamp == 0) message->timestamp = ZqObjects::nowSeconds();
  if (message->timeout == 0) message->timeout = kDefaultTimeout;
  messages_.push_back(std::move(message));
  return true;
}

std::unique_ptr<Message> MessageQueue::pick(std::int32_t serial) {
  ZqObjects::ObjectLock guard(*this);
  // Messages passed over end up at the back. With A and B passed over and C chosen from A, B, C,
  // D, the queue is left as D, A, B.
  std::vector<std::unique_ptr<Message>> aside;
  std::unique_ptr<Message> chosen;
  while (!chosen && !messages_.empty()) {
    std::unique_ptr<Message> m = std::move(messages_.front());
    messages_.erase(messages_.begin());
    if (m->isTimedOut()) {
      timeoutNotice(*m, "Timeout", path_);
    } else if (m->type == "Ignore" && (serial == -1 || AnswersSerial(*m, serial))) {
      aside.push_back(std::move(m));
    } else {
      chosen = std::move(m);
    }
  }
  for (auto& m : aside) messages_.push_back(std::move(m));
  return chosen;
}

void MessageQueue::removeTimedOut() {
  ZqObjects::ObjectLock guard(*this);
  // Counting down keeps the indexes still to be visited valid after an erase.
  for (std::size_t i = messages_.size(); i-- > 0;) {
    if (!messages_[i]->isTimedOut()) continue;
    const std::unique_ptr<Message> gone = std::move(messages_[i]);
    messages_.erase(messages_.begin() + static_cast<std::ptrdiff_t>(i));
    timeoutNotice(*gone, "Timeout", path_);
  }
}

bool MessageQueue::isWatcher(const Message& m) {
  return m.timeout > 0 && m.type == "Ignore" && m.responseRequest == "Timeout" && m.target == m.sender;
}

void MessageQueue::removeWatchers(std::int32_t serial) {
  // Cast to unsigned, -1 would become 4294967295 and could match a message that carries that
  // serial.
  if (serial == -1) return;
  ZqObjects::ObjectLock guard(*this);
  std::erase_if(messages_, [&](const std::unique_ptr<Message>& m) {
    return m->serialNumber == static_cast<std::uint32_t>(serial) && isWatcher(*m);
  });
}

// The lock ends with the call, so the pointer is good only as long as the queue keeps that
// message.
const Message* MessageQueue::findByTarget(std::string_view target) const {
  ZqObjects::ObjectLock guard(*this);
  for (const auto& m : messages_)
    if (m->target == target) return m.get();
  return nullptr;
}

bool MessageQueue::isEmpty() const {
  ZqObjects::ObjectLock guard(*this);
  return messages_.empty();
}

std::size_t MessageQueue::size() const {
  ZqObjects::ObjectLock guard(*this);
  return messages_.size();
}

const Message* MessageQueue::at(std::size_t index) const {
  ZqObjects::ObjectLock guard(*this);
  return index < messages_.size() ? messages_[index].get() : nullptr;
}

int MessageQueue::classify(const Message& m) {
  const bool request = m.type == "Jaxtel" || m.type == "Debug";
  const bool received = m.received != Message::kAbsent;
  const bool result = m.result != Message::kAbsent;
  const bool error = m.error != Message::kAbsent;
  // The order of the tests decides when several fields are set: a "Jaxtel" message with both
  // received and result is a 2.
  if (request && !received && !result && !error) return 1;
  if (m.type == "Received" || (request && received)) return 2;
  if (m.type == "Result" || (request && result)) return 3;
  if (m.type == "Error" || (request && error)) return 4;
  if (m.type == "Timeout") return 5;
  if (m.type == "Log") return 6;
  if (m.type == "Idle") return 7;
  return 0;
}

bool MessageQueue::timeoutNotice(const Message& m, std::string_view word, const SoString& /*path*/) {
  if (!Contains(m.responseRequest, word) || m.getHeader("TIMEOUT_DETECTOR") == "SENDER") return false;
  ZqObjects::Tellwyn* main = ZqObjects::Tellwyn::getMainEndpoint(nullptr);
  if (main == nullptr) return false;
  Message notice;
  notice.target = m.sender;
  notice.sender = m.target;
  // Version 1.0, or none, gets the message's own type back under a new serial. Later ones get the
  // old serial, by which the sender can match the notice, and the word as type, with a custom type
  // appended to it.
  if (m.version.empty() || m.version == "1.0") {
    notice.type = m.type;
    notice.serialNumber = ZqObjects::Tellwyn::nextSerial(nullptr);
  } else {
    notice.serialNumber = m.serialNumber;
    notice.type = SoString(word);
    if (m.isCustomType()) notice.type.append(m.type);
  }
  return main->send(notice, false, 0, nullptr);
}

}  // namespace TellwynData
