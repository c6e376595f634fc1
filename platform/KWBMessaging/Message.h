#pragma once

#include <atomic>
#include <cstdint>
#include <typeinfo>

namespace KWB {

using MessageID = std::uint32_t;

// The id of a message class: 32-bit FNV-1a of its type name. Ids are worked
// out afresh in every run and never stored.
MessageID HashMessageTypeNameToMessageID(const char* typeName);

// A message posted to a station. Receivers tell messages apart by id and
// then cast to the class that id belongs to.
class Message {
 public:
  virtual ~Message() = default;
  // A copy of the whole message, for the messaging library to keep.
  virtual Message* Clone() const = 0;

  MessageID GetMessageID() const { return messageID_; }

 protected:
  explicit Message(MessageID id) : messageID_(id) {}
  Message(const Message&) = default;
  Message& operator=(const Message&) = default;

  MessageID messageID_;
};

// The base of a message class T: its id, computed from T's type name the
// first time it is asked for (one computation per class, whichever thread
// comes first), and a clone that copy-constructs a T.
template <class T>
class MessageImpl : public Message {
 public:
  static MessageID ID() {
    static const MessageID id = [] {
      const MessageID computed = HashMessageTypeNameToMessageID(typeid(T).name());
      cachedID_.store(computed);
      return computed;
    }();
    return id;
  }
  // The id as computed so far: 0 until the first ID().
  static MessageID CachedID() { return cachedID_.load(); }

  Message* Clone() const override { return new T(static_cast<const T&>(*this)); }

 protected:
  MessageImpl() : Message(ID()) {}
  MessageImpl(const MessageImpl&) = default;

 private:
  static inline std::atomic<MessageID> cachedID_{0};
};

}  // namespace KWB
