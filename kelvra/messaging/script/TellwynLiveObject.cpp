/*
 * Script objects named "Tellwyn" wrap a shared message: get and put work on its fields, and send
 * passes it to an endpoint after installing a reply handler for each answer the object has a
 * callback for. Answers come in through JaxtelHandler::handle, and dispatchAnswer matches them to
 * a waiting handler by name and serial number, or else to the class object. Other categories are
 * requests and run the class object's onReceive, whose value goes back as text. The serial number
 * ties both directions together, so it has to be set before the handlers are made.
 */
#include "messaging/script/TellwynLiveObject.h"

#include <cmath>

#include "messaging/connector/TellwynContext.h"
#include "messaging/script/HelperObjects.h"
#include "messaging/script/ScriptText.h"
#include "messaging/script/TellwynFactory.h"
#include "messaging/transport/PrivateData.h"

namespace ZqObjects {

namespace {

using ScriptText::FromUtf8;
using ScriptText::Text;

// One table serves all message objects. It is built at the first call and not deleted, so it
// outlives the objects that point to it.
ZqCore::LivePropertyManager& InstanceMembers() {
  static ZqCore::LivePropertyManager* manager = [] {
    auto* m = new ZqCore::LivePropertyManager();
    m->registerProperty("sender", TellwynLiveObject::kSender, 0x42, "string");
    m->registerProperty("target", TellwynLiveObject::kTarget, 0x42, "string");
    m->registerProperty("timeout", TellwynLiveObject::kTimeout, 0x42, "number");
    m->registerProperty("type", TellwynLiveObject::kType, 0x42, "string");
    m->registerProperty("body", TellwynLiveObject::kBody, 0x42, "string");
    m->registerProperty("headers", TellwynLiveObject::kHeaders, 0x41, "TellwynHeaders");
    m->registerProperty("send", TellwynLiveObject::kSend, 0x45, "boolean,timeout:number,launchParams:string");
    m->registerProperty("sendResult", TellwynLiveObject::kSendResult, 0x45, "boolean,result:any");
    m->registerProperty("pump", TellwynLiveObject::kPump, 0x45, "boolean");
    return m;
  }();
  return *manager;
}

// The engine's 32-bit conversion (modulo 2^32; NaN and infinities are 0).
std::uint32_t ToUint32(const ZqCore::Variant& value) {
  const double d = ScriptText::ToNumber(value);
  // This test has to come first: fmod of an infinity is NaN, and converting NaN to an integer is
  // undefined. For finite input, -1 wraps to 4294967295 and 1.9 is cut to 1.
  if (!std::isfinite(d)) return 0;
  const double wrapped = std::fmod(std::trunc(d), 4294967296.0);
  return static_cast<std::uint32_t>(
      static_cast<std::int64_t>(wrapped < 0 ? wrapped + 4294967296.0 : wrapped));
}

// Returns a pointer into the message, good only while that message lives. Null tells get and put
// that the id is not a text field, so they go on to the timeout, the headers or the base class.
SoString* TextField(Tellwyn::Message& m, std::int32_t id) {
  switch (id) {
    case TellwynLiveObject::kSender:
      return &m.sender;
    case TellwynLiveObject::kTarget:
      return &m.target;
    case TellwynLiveObject::kType:
      return &m.type;
    case TellwynLiveObject::kBody:
      return &m.body;
    default:
      return nullptr;
  }
}

// The object for a message handed to a handler, in an argument array that
// holds the only reference.
TellwynLiveObject* MessageArgument(const Tellwyn::Message& message, ZqCore::Array& args) {
  // The script gets a copy, and the object is marked as not owning its message; LetGo relies on
  // that mark. The returned pointer is borrowed and holds good only while args or a script keeps
  // the object.
  auto* object = new TellwynLiveObject(std::make_shared<Tellwyn::Message>(message));
  object->addRef();
  args.setLength(1);
  args[0].setLiveObject(object);
  object->release();
  return object;
}

// After the callback: a message object that the script kept gets a message
// of its own.
void LetGo(TellwynLiveObject* object, ZqCore::Array& args) {
  // A count above 1 means someone besides the array holds the object. This must be tested before
  // the array is emptied, because dropping the last reference destroys the object.
  if (object->refCount() > 1 && !object->ownsMessage()) object->detachMessage();
  args.setLength(0);
}

const char* const kCategoryNames[] = {"Received", "Result", "Error", "Timeout", "Launched"};

}  // namespace

// ---------------------------------------------------------------- message object

TellwynLiveObject::TellwynLiveObject()
    : ZqCore::LiveObject("Tellwyn", true),
      message_(std::make_shared<Tellwyn::Message>()),
      ownsMessage_(true) {
  setPropertyManager(&InstanceMembers());
}

TellwynLiveObject::TellwynLiveObject(std::shared_ptr<Tellwyn::Message> message)
    : ZqCore::LiveObject("Tellwyn", true), message_(std::move(message)), ownsMessage_(false) {
  // A null message is replaced by an empty one that the object owns, so message_ is null for the
  // class object alone.
  if (!message_) {
    message_ = std::make_shared<Tellwyn::Message>();
    ownsMessage_ = true;
  }
  setPropertyManager(&InstanceMembers());
}

// message_ stays null and no member table is set here. get, put and call test for the null and
// leave such an object to the base class.
TellwynLiveObject::TellwynLiveObject(NoMessage) : ZqCore::LiveObject("Tellwyn", true) {}

TellwynLiveObject::~TellwynLiveObject() {
  TellwynLiveObjectFactory* factory = TellwynLiveObjectFactory::registered();
  // The class object derives from this class, and its own books are already destroyed when this
  // base destructor runs for it. The comparison keeps it from calling into them.
  if (factory != nullptr && factory != this) factory->forgetObject(this, true);
  if (headersObject_ != nullptr) headersObject_->release();
}

void TellwynLiveObject::detachMessage() {
  message_ = std::make_shared<Tellwyn::Message>();
  ownsMessage_ = true;
  // The cached collection still shows the old message, so it is dropped and the next read of
  // "headers" makes one for the new message.
  if (headersObject_ != nullptr) {
    headersObject_->release();
    headersObject_ = nullptr;
  }
}

int TellwynLiveObject::initialize(const ZqCore::Array& args, ZqCore::Error& error) {
  // The URL argument counts only for an object that made its own message; without arguments the
  // message keeps its defaults.
  if (!ownsMessage_ || args.length() == 0 || !message_) return 0;
  return readUrl(args[0], error);
}

int TellwynLiveObject::readUrl(const ZqCore::Variant& text, ZqCore::Error& error) {
  URLObject url;
  url.setUrl(text.toString());
  if (!url.isValid()) return setError(19, kTarget, &error, false);
  std::string scheme;
  url.part(URLObject::kScheme, scheme);
  // A valid URL of another scheme is no error: the message just stays as it was.
  if (scheme != kUrlScheme) return 0;
  std::string path;
  url.part(URLObject::kPath, path);
  const std::size_t slash = path.find('/');
  // The target comes from the path behind its first slash: "/app" gives "app", "/app/main" gives
  // "app#main", and "/app/main/x" gives the same because later segments are dropped. An empty
  // first segment is skipped, so "//app" gives "app". With nothing behind the slash, the target is
  // left alone.
  if (slash != std::string::npos && slash + 1 < path.size()) {
    const std::string rest = path.substr(slash + 1);
    const std::size_t next = rest.find('/');
    const std::string first = rest.substr(0, next);
    const std::string behind = next == std::string::npos ? std::string() : rest.substr(next + 1);
    std::string target;
    if (first.empty()) {
      target = behind;
    } else if (behind.empty()) {
      target = first;
    } else {
      const std::size_t end = behind.find('/');
      std::string second = behind.substr(0, end);
      if (second.empty()) second = behind.substr(end + 1);
      target = first + "#" + second;
    }
    ZqCore::Variant value;
    value.setString(FromUtf8(target));
    put(kTarget, value, error);
  }
  std::string query;
  url.part(URLObject::kQuery, query);
  std::size_t at = 0;
  // For "a=1&&b=2&c=3" the first round stores a as "1"; the second finds an empty part and takes
  // "b=2&c=3" whole, so b becomes "2&c=3". A trailing "&" leads to one more round with an empty
  // key, which stores nothing.
  while (!query.empty() && at <= query.size()) {
    std::size_t amp = query.find('&', at);
    std::string part = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
    bool last = amp == std::string::npos;
    if (part.empty() && !last) {
      // Two "&" in a row: the whole rest is the last part.
      part = query.substr(amp + 1);
      last = true;
    }
    // Only the first "=" splits, so a value may contain more of them. A part without one is a key
    // with an empty value.
    const std::size_t eq = part.find('=');
    const std::string key = part.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : part.substr(eq + 1);
    if (key == "body") {
      message_->body = SoString(value);
    } else if (!key.empty()) {
      message_->setHeader(key, value);
    }
    if (last) break;
    at = amp + 1;
  }
  return 0;
}

int TellwynLiveObject::get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) {
  if (!message_) return ZqCore::LiveObject::get(id, result, error);
  if (SoString* field = TextField(*message_, id)) {
    result.setString(FromUtf8(field->view()));
    return 0;
  }
  if (id == kTimeout) {
    // The timeout is stored as 0 to 4294967295 but read as signed 32 bits: a script that sets -1
    // stores 4294967295 and reads -1 again.
    result.setDouble(
        static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(message_->timeout))));
    return 0;
  }
  if (id == kHeaders) {
    // Made at the first read and then kept, so repeated reads give the same object. It shares this
    // message, so headers set through it are part of what send passes on.
    if (headersObject_ == nullptr) {
      headersObject_ = new HeaderObject(message_);
      headersObject_->addRef();
    }
    result.setLiveObject(headersObject_);
    return 0;
  }
  return ZqCore::LiveObject::get(id, result, error);
}

int TellwynLiveObject::put(std::int32_t id, const ZqCore::Variant& value, ZqCore::Error& error) {
  if (!message_) return ZqCore::LiveObject::put(id, value, error);
  if (SoString* field = TextField(*message_, id)) {
    *field = SoString(Text(value));
    return 0;
  }
  if (id == kTimeout) {
    message_->timeout = static_cast<std::int64_t>(ToUint32(value));
    return 0;
  }
  return ZqCore::LiveObject::put(id, value, error);
}

int TellwynLiveObject::call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
                            ZqCore::Error& error) {
  if (message_ && id == kSend) return send(args, result);
  if (message_ && id == kSendResult) {
    result.setBool(sendResult(args));
    return 0;
  }
  // Pumping needs no message, so unlike the two calls above it does not test for one.
  if (id == kPump) {
    result.setBool(Tellwyn::pump(3, Tellwyn::getContext()));
    return 0;
  }
  return ZqCore::LiveObject::call(id, args, result, error);
}

int TellwynLiveObject::send(const ZqCore::Array& args, ZqCore::Variant& result) {
  TellwynContext* context = Tellwyn::getContext();
  Tellwyn::Message& m = *message_;
  // A sender text selects the endpoint of that name; an empty one means the main endpoint. If
  // there is none, the call ends without an error, before the message or result is touched.
  Tellwyn* endpoint =
      !m.sender.empty() ? Tellwyn::findEndpoint(m.sender.view(), context) : Tellwyn::getMainEndpoint(context);
  if (endpoint == nullptr) return 0;
  // Each send takes a new number. Handlers copy it when they are registered below, and answers are
  // matched by it, so it cannot be set later.
  m.serialNumber = Tellwyn::nextSerial(context);
  if (m.type.empty()) m.type = SoString("Jaxtel");
  // The body is converted in place for sending and put back afterwards. Without the restore, a
  // script would read the converted text, and a second send would convert it again.
  const SoString body = m.body;
  if (m.type == "Jaxtel") m.body = SoString(ScriptText::DoubleBackslashes(body.view()));
  // Cleared first because registration appends to it. An object with onResult and onTimeout ends
  // up with "Result Timeout"; names from an earlier send must not remain.
  m.responseRequest = SoString();
  if (ZqScript::Engine* engine = ZqScript::Engine::getCurrent()) {
    for (const char* name : kCategoryNames) registerReplyHandler(name, m, engine, this, endpoint);
  }
  // The cast back to signed turns a script's -1 into -1 again, and the send call then uses 0 for
  // it. NaN and a missing argument also give 0.
  const int wait = args.length() > 0 ? static_cast<std::int32_t>(ToUint32(args[0])) : 0;
  const SoString parameters(args.length() > 1 ? Text(args[1]) : std::string());
  // The object stays alive while the endpoint waits: a callback may drop
  // the script's last hold on it.
  addRef();
  const bool sent = endpoint->send(m, true, wait < 0 ? 0 : wait, &parameters);
  message_->body = body;
  result.setBool(sent);
  // This may destroy the object, so no member may be used after it.
  release();
  return 0;
}

bool TellwynLiveObject::sendResult(const ZqCore::Array& args) {
  // A call without an argument answers with the word "undefined". The answer goes through the main
  // endpoint, whatever sender the message names, and the result is false when there is no such
  // endpoint.
  std::string text = args.length() > 0 ? Text(args[0]) : std::string("undefined");
  if (message_->type == "Jaxtel") text = ScriptText::DoubleBackslashes(text);
  Tellwyn* main = Tellwyn::getMainEndpoint(Tellwyn::getContext());
  return main != nullptr && main->sendResult(*message_, text);
}

// ---------------------------------------------------------------- headers

HeaderObject::HeaderObject(std::shared_ptr<Tellwyn::Message> message)
    : ZqCore::LiveObject("TellwynHeaders", true), message_(std::move(message)) {
  // The message must not be null, as it is read at once. Unlike message objects, each collection
  // has its own table, since its members depend on the names used with it.
  for (const Tellwyn::Header* h = message_->firstHeader(); h != nullptr; h = h->next)
    registerName(h->name.str());
  setPropertyManager(&manager_);
}

void HeaderObject::registerName(const std::string& name) {
  std::int32_t id = 0;
  std::int32_t type = 0;
  // Zero means the name is already known, so a header that occurs twice is registered once.
  if (manager_.getIDForName(name, id, type) == 0) return;
  manager_.registerProperty(ZqCore::String(FromUtf8(name)), ZqCore::LiveBase::getNextID(), 0x10002, "string");
}

int HeaderObject::getIDForName(std::string_view name, std::int32_t& id, std::int32_t& type) {
  if (manager_.getIDForName(name, id, type) == 0) return 0;
  // Looking up an unknown name makes it a member. That gives a script an id through which put can
  // create a header the message does not have yet.
  registerName(std::string(name));
  return manager_.getIDForName(name, id, type) == 0 ? 0 : ZqCore::kErrorNoSuchName;
}

int HeaderObject::get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) {
  result.setUndefined();
  std::string name;
  int code = manager_.getNameForID(id, name);
  if (code == 0) {
    code = ZqCore::kErrorNoSuchName;
    // The value is searched in the message at each read, so later changes show. The first header
    // with exactly this name wins; if none has it, the result stays undefined and the call fails.
    for (const Tellwyn::Header* h = message_->firstHeader(); h != nullptr; h = h->next) {
      if (h->name == name) {
        result.setString(FromUtf8(h->value.view()));
        code = 0;
        break;
      }
    }
  }
  return setError(code, id, &error, false);
}

int HeaderObject::put(std::int32_t id, const ZqCore::Variant& value, ZqCore::Error& error) {
  std::string name;
  const int code = manager_.getNameForID(id, name);
  if (code == 0) message_->setHeader(name, Text(value));
  return setError(code, id, &error, false);
}

// ---------------------------------------------------------------- handlers

TellwynLiveObject::GenericMsgHandler::GenericMsgHandler(ZqCore::LiveObject* callbackTarget,
                                                        std::string typeName, std::int32_t serial)
    : callbackTarget_(callbackTarget), serial_(serial), typeName_(std::move(typeName)) {
  // The handler's own reference keeps a waiting object alive even when the script has dropped it;
  // the destructor gives it back.
  if (callbackTarget_ != nullptr) callbackTarget_->addRef();
}

TellwynLiveObject::GenericMsgHandler::~GenericMsgHandler() {
  // The books must forget this handler before its memory goes. This comes before the release
  // below, which may destroy the script object and lead back into the books.
  if (TellwynLiveObjectFactory* factory = TellwynLiveObjectFactory::registered())
    factory->forgetHandler(this, false);
  if (callbackTarget_ != nullptr) callbackTarget_->release();
}

std::int32_t TellwynLiveObject::GenericMsgHandler::handle(int category, Tellwyn::Message& message,
                                                          SoString& result) {
  (void)category;
  (void)result;
  if (callbackTarget_ == nullptr) return 0;
  ZqCore::Array args;
  TellwynLiveObject* object = MessageArgument(message, args);
  // The category plays no part here; the name was fixed when the handler was made. Type name
  // "Result" with suffix "Chat" calls onResultChat.
  std::string callback = "on" + typeName_ + typeSuffix_;
  std::int32_t code = 0;
  // Asked again at delivery, since the script may have removed the callback after sending. In that
  // case the answer is dropped with code 0.
  if (callbackTarget_->canInvoke(callback)) {
    code = callbackTarget_->invoke(callback, args, nullptr);
    if (code != 0) {
      // The function is fetched to reach its engine, where the error is cleared so that it does
      // not stay pending. The failing code is still returned.
      ZqCore::Variant function;
      callbackTarget_->getPlain(callback, function);
      if (function.getEngineObject())
        if (ZqScript::Engine* engine = function.getEngineObject()->engine()) engine->clearError();
    }
  }
  LetGo(object, args);
  return code;
}

std::int32_t dispatchAnswer(Tellwyn::Message& message, int category, SoString& result,
                            TellwynLiveObjectFactory* classObject, const std::string& name) {
  Tellwyn* main = Tellwyn::getMainEndpoint(Tellwyn::getContext());
  if (main != nullptr) {
    if (Tellwyn::MsgHandler* handler =
            main->findHandler(name, static_cast<std::int32_t>(message.serialNumber));
        handler != nullptr && handler->getSerial() == static_cast<std::int32_t>(message.serialNumber))
      return handler->handle(category, message, result);
  }
  if (classObject == nullptr) return 0;
  // A temporary handler with serial -1 runs the class object's callback, such as onResult. It is
  // not filed with an endpoint and is gone when this call returns.
  TellwynLiveObject::GenericMsgHandler fallback(classObject, name, -1);
  return fallback.handle(category, message, result);
}

std::int32_t TellwynLiveObject::JaxtelHandler::handle(int category, Tellwyn::Message& message,
                                                      SoString& result) {
  TellwynLiveObjectFactory* factory = TellwynLiveObjectFactory::registered();
  switch (category) {
    case 2:
      return dispatchAnswer(message, category, result, factory, "Received");
    case 3:
      return dispatchAnswer(message, category, result, factory, "Result");
    case 4:
      return dispatchAnswer(message, category, result, factory, "Error");
    case 5:
      return dispatchAnswer(message, category, result, factory, "Timeout");
    case 6:
      return dispatchAnswer(message, category, result, factory, "Log");
    default:
      break;
  }
  // Categories not listed above are requests; they alone reach onReceive and fill result.
  ZqCore::Array args;
  TellwynLiveObject* object = MessageArgument(message, args);
  const std::int32_t code = callOnReceive(args, &result);
  LetGo(object, args);
  return code;
}

std::int32_t TellwynLiveObject::JaxtelHandler::callOnReceive(const ZqCore::Array& args, SoString* result) {
  if (engine_ == nullptr) return 32;
  // An error already pending in the engine is set aside so that it is not taken for one of
  // onReceive, and is put back once this call's own error has been read.
  const ZqCore::Error saved = engine_->getError();
  engine_->clearError();
  TellwynLiveObjectFactory* factory = TellwynLiveObjectFactory::registered();
  ZqCore::Variant value;
  std::int32_t code = 0;
  std::u16string text;
  ZqCore::Variant function;
  // Without an onReceive the code stays 0 and the text empty, the same outcome as a function that
  // returns undefined.
  if (factory != nullptr && factory->getPlain("onReceive", function)) {
    code = engine_->callFunction(function, factory, args, &value);
    if (code != 0) {
      const ZqCore::Error& error = engine_->getError();
      text = error.isSet() ? ZqScript::ScriptContainer::errorMessage(error)
                           : u"Error: Tellwyn.onReceive is not a function";
      // An error set in the engine gives its own code in place of the one the call returned.
      code = error.isSet() ? error.getCode() : code;
    }
  }
  if (code == 0) text = value.getType() == ZqCore::Variant::kUndefined ? std::u16string() : value.toString();
  engine_->setError(saved);
  if (result != nullptr) *result = SoString(ScriptText::ToUtf8(text));
  return code;
}

bool registerReplyHandler(const std::string& name, Tellwyn::Message& message, ZqScript::Engine* engine,
                          ZqCore::LiveObject* object, Tellwyn* endpoint) {
  if (engine == nullptr || object == nullptr || endpoint == nullptr || name.empty()) return false;
  const bool custom = message.isCustomType();
  std::string callback = "on" + name;
  if (custom) callback += message.type.str();
  // Without a callback, the answer is neither asked for nor waited for. For custom type "Chat" and
  // name "Result" the object must have onResultChat, while responseRequest gets plain "Result".
  if (!object->canInvoke(callback)) return false;
  if (!message.responseRequest.empty()) message.responseRequest.append(' ');
  message.responseRequest.append(name);
  auto* handler =
      new TellwynLiveObject::GenericMsgHandler(object, name, static_cast<std::int32_t>(message.serialNumber));
  // Must be done before addHandler, because the suffix is part of the type the handler is filed
  // under.
  if (custom) handler->setTypeSuffix(message.type.str());
  Tellwyn::MsgHandler* replaced = endpoint->data().addHandler(handler);
  if (TellwynLiveObjectFactory* factory = TellwynLiveObjectFactory::registered())
    factory->bind(engine, endpoint, object, handler);
  // addHandler gives back the handler it displaced, or null, and this function has to delete it.
  // Its destructor removes its entry from the books and releases its script object.
  delete replaced;
  return true;
}

}  // namespace ZqObjects
