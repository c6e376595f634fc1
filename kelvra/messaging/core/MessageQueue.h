#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "messaging/core/Message.h"
#include "messaging/core/SoLock.h"

namespace TellwynData {

using ZqObjects::SoString;
using Message = ZqObjects::Tellwyn::Message;

// The messages an endpoint received or could not deliver yet, in order of
// arrival; the queue owns them. Every operation holds the queue's lock,
// the time-out notices it sends included.
class MessageQueue : public ZqObjects::SoLockable {
 public:
  static constexpr std::int64_t kDefaultTimeout = 600;
  static constexpr std::int64_t kWatcherTimeout = 60;

  MessageQueue() = default;
  ~MessageQueue() override;
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  // Refuses a message without target or sender.
  bool add(std::unique_ptr<Message> message);
  // The first message that is neither timed out nor a watcher that the
  // serial (-1: any) passes over; none when there is none.
  std::unique_ptr<Message> pick(std::int32_t serial);
  void removeTimedOut();
  void removeWatchers(std::int32_t serial);
  const Message* findByTarget(std::string_view target) const;
  bool isEmpty() const;
  std::size_t size() const;
  const Message* at(std::size_t index) const;

  void setPath(const SoString& path) { path_ = path; }
  const SoString& path() const { return path_; }

  // 1 request, 2 received, 3 result, 4 error, 5 time-out, 6 log, 7 idle,
  // 0 any other type.
  static int classify(const Message& message);
  // Tells a message's sender that it timed out, when it asked to be told.
  static bool timeoutNotice(const Message& message, std::string_view word, const SoString& path);
  static bool isWatcher(const Message& message);

 private:
  std::vector<std::unique_ptr<Message>> messages_;
  SoString path_;
};

}  // namespace TellwynData
