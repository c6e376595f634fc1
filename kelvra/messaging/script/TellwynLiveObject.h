#pragma once
// The script class "Tellwyn": each instance is one message that a script
// fills in and sends (or one that arrived), answers come back as calls of
// the instance's callbacks; "TellwynHeaders" shows a message's extension
// headers as properties; the two handlers hand the library's messages to
// scripts.
#include <cstdint>
#include <memory>
#include <string>

#include "Jaxtel/ZqCore.h"
#include "Jaxtel/ZqScript.h"
#include "messaging/core/Message.h"
#include "messaging/core/Tellwyn.h"

namespace ZqObjects {

class HeaderObject;
class TellwynLiveObjectFactory;

class TellwynLiveObject : public ZqCore::LiveObject {
 public:
  class GenericMsgHandler;
  class JaxtelHandler;

  enum Id : std::int32_t {
    kSender = 1,
    kTarget = 2,
    kTimeout = 3,
    kType = 4,
    kBody = 5,
    kHeaders = 6,
    kSend = 101,
    kSendResult = 102,
    kPump = 103,
  };
  static constexpr const char* kUrlScheme = "vostrel-tellwyn";

  // A new message of its own with every default.
  TellwynLiveObject();
  // Shows `message` (a message handed to a handler): the object keeps it
  // alive, but does not count as its maker.
  explicit TellwynLiveObject(std::shared_ptr<Tellwyn::Message> message);
  ~TellwynLiveObject() override;

  int initialize(const ZqCore::Array& args, ZqCore::Error& error) override;
  int get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) override;
  int put(std::int32_t id, const ZqCore::Variant& value, ZqCore::Error& error) override;
  int call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
           ZqCore::Error& error) override;

  Tellwyn::Message* message() const { return message_.get(); }
  bool ownsMessage() const { return ownsMessage_; }
  // A handler's message object that a script still holds: it gets a new,
  // empty message of its own (a header collection read before keeps the
  // message it showed).
  void detachMessage();

 protected:
  // The class object: no message, and a member table of its own.
  struct NoMessage {};
  TellwynLiveObject(NoMessage);

 private:
  int send(const ZqCore::Array& args, ZqCore::Variant& result);
  bool sendResult(const ZqCore::Array& args);
  // The constructor's message URL; 0 or the engine error.
  int readUrl(const ZqCore::Variant& text, ZqCore::Error& error);

  HeaderObject* headersObject_ = nullptr;
  std::shared_ptr<Tellwyn::Message> message_;
  bool ownsMessage_ = false;
};

// The headers of one message as properties: every name a script uses
// becomes a member; reading one the message has not is the error 2.
class HeaderObject : public ZqCore::LiveObject {
 public:
  explicit HeaderObject(std::shared_ptr<Tellwyn::Message> message);
  int getIDForName(std::string_view name, std::int32_t& id, std::int32_t& type) override;
  int get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) override;
  int put(std::int32_t id, const ZqCore::Variant& value, ZqCore::Error& error) override;

 private:
  void registerName(const std::string& name);

  ZqCore::LivePropertyManager manager_;
  std::shared_ptr<Tellwyn::Message> message_;
};

// Waits for the answers of one sent message (or serves the class object's
// callbacks): calls "on" + its type (+ suffix) of its script object.
class TellwynLiveObject::GenericMsgHandler : public Tellwyn::MsgHandler {
 public:
  GenericMsgHandler(ZqCore::LiveObject* callbackTarget, std::string typeName, std::int32_t serial);
  ~GenericMsgHandler() override;
  std::int32_t handle(int category, Tellwyn::Message& message, SoString& result) override;
  // Answers to a message of a custom type T come as "Result" + T (and so
  // on): the handler is filed under its name with the suffix.
  SoString getType() const override { return SoString(typeName_ + typeSuffix_); }
  const std::string& getTypeName() const { return typeName_; }
  std::int32_t getSerial() const override { return serial_; }
  void setTypeSuffix(std::string suffix) { typeSuffix_ = std::move(suffix); }
  const std::string& getTypeSuffix() const { return typeSuffix_; }
  ZqCore::LiveObject* callbackTarget() const { return callbackTarget_; }

 private:
  ZqCore::LiveObject* callbackTarget_;
  std::int32_t serial_;
  std::string typeName_;
  std::string typeSuffix_;
};

// The application's handler: requests go to Tellwyn.onReceive of its
// engine (its value, as text, is the result; a script error the error),
// answers to the waiting message object or the class object's callbacks.
class TellwynLiveObject::JaxtelHandler : public Tellwyn::MsgHandler {
 public:
  explicit JaxtelHandler(ZqScript::Engine* engine) : engine_(engine) {}
  std::int32_t handle(int category, Tellwyn::Message& message, SoString& result) override;
  std::int32_t callOnReceive(const ZqCore::Array& args, SoString* result);
  // The engine goes before the handler: nothing is called after this.
  void engineGone() { engine_ = nullptr; }

 private:
  ZqScript::Engine* engine_;
};

// Installs a reply handler for `name` ("Received", "Result", ...) when the
// script object has the callback for it; true when one was installed.
bool registerReplyHandler(const std::string& name, Tellwyn::Message& message, ZqScript::Engine* engine,
                          ZqCore::LiveObject* object, Tellwyn* endpoint);

// Hands an answer to the reply handler waiting for it, else to the class
// object's callback of that name.
std::int32_t dispatchAnswer(Tellwyn::Message& message, int category, SoString& result,
                            TellwynLiveObjectFactory* classObject, const std::string& name);

}  // namespace ZqObjects
