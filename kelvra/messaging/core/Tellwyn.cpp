/*
 * Carries messages between the endpoints of this process and those of other processes. Sending
 * tries three ways in turn: straight into the incoming queue of an endpoint in the same context,
 * out through the socket, or into the outgoing queue while the target is being launched. Receiving
 * drains the socket into the incoming queue, picks one message, gives it to a handler and sends
 * back the answers its responseRequest names. The pump drives both directions for the endpoints of
 * a context, and a wait for an answer is a loop around that pump. The start-up and shut-down
 * functions build and take down the process-wide state in opposite order, and most static calls
 * answer false, null, 0 or empty while there is no context.
 */
#include "messaging/core/Tellwyn.h"

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "messaging/connector/ProcessHelpers.h"
#include "messaging/connector/TellwynConnector.h"
#include "messaging/connector/TellwynContext.h"
#include "messaging/core/LibraryTime.h"
#include "messaging/core/Message.h"
#include "messaging/core/MessageGlobals.h"
#include "messaging/core/Specifier.h"
#include "messaging/transport/Identity.h"
#include "messaging/transport/PrivateData.h"
#include "messaging/transport/TellwynThread.h"

namespace ZqObjects {

namespace {

using TellwynData::MessageQueue;

// Upper bound of one WaitStep, 100 ms, so a waiting loop tests its condition again about ten times
// a second even when no datagram wakes it.
constexpr std::int64_t kPollMicroseconds = 100'000;
// Keeps a steady flow of datagrams from holding processIncoming in its receive loop: after 256 the
// pass goes on to reading and dispatching.
constexpr int kMaxReceivesPerPass = 256;

// A plain substring test, not a word match: " Received Processed" contains both words, and an
// empty word is found in every text.
bool Contains(const SoString& text, std::string_view word) {
  return text.view().find(word) != std::string_view::npos;
}

// An answer carries the serial number of its request in one of these three fields, while the
// others stay kAbsent. Such a message means something even with an empty body, so the checks for
// empty "Jaxtel" messages let it through.
bool IsAnswer(const Tellwyn::Message& m) {
  return m.received != Tellwyn::Message::kAbsent || m.result != Tellwyn::Message::kAbsent ||
         m.error != Tellwyn::Message::kAbsent;
}

std::int64_t NowMicros() { return base::CurrentClock().Microseconds(); }

// One step of a wait: on the endpoint's socket when there is one (it wakes
// at the first datagram), else a plain pause; never past the deadline.
void WaitStep(Tellwyn* endpoint, std::int64_t deadline) {
  // With 250 ms left, three calls in a row wait up to 100, 100 and 50 ms.
  const std::int64_t left = std::min(deadline - NowMicros(), kPollMicroseconds);
  if (left <= 0) return;
  InterAppStream* stream = endpoint != nullptr ? endpoint->data().stream() : nullptr;
  // The socket takes whole milliseconds, so the rest is rounded up: 1 microsecond gives a wait of
  // 1 ms, not of 0.
  if (stream != nullptr && stream->IsOpen())
    stream->WaitForMessage(static_cast<int>((left + 999) / 1000));
  else
    std::this_thread::sleep_for(std::chrono::microseconds(left));
}

}  // namespace

// The steps depend on each other: the library's context comes first, then the specifier, the
// private data, the registration with the context, the queue paths and last the handler.
// ownsContext_ is set only when this call really brought the context up; the destructor then takes
// it down again with the last endpoint.
Tellwyn::Tellwyn(std::string_view specifier, MsgHandler* handler, bool isMain, TellwynContext* context) {
  if (isMain && context == nullptr && TellwynContext::globalContext() == nullptr) {
    ownsContext_ = init(specifier, false) && TellwynContext::globalContext() != nullptr;
  }
  // Normalizing asks the target table, which the set-up above builds, so it can't move in front of
  // init.
  const Specifier normalized(specifier, true);
  const SoString rebuilt = Specifier::build(normalized.getApp().view(), normalized.getInstance().view(),
                                            normalized.getVersionPart().view(), normalized.getLocale().view(),
                                            normalized.getEndpoint().view());
  // Has to exist before this->context() is asked, which looks for the context in it first. The
  // "this->" is needed because the parameter hides the method of that name.
  data_ = std::make_unique<TellwynData::PrivateData>(context, rebuilt.view());
  if (TellwynContext* ctx = this->context()) {
    ctx->addEndpoint(this);
    if (isMain) ctx->setMainEndpoint(this);
  }
  // The paths are built from the stream name held by data_, and so follow the normalized
  // specifier, not the text passed in.
  data_->incoming.setPath(queuePath("in"));
  data_->outgoing.setPath(queuePath("out"));
  // The endpoint owns the handler from here on. attached() comes last, so a handler that uses the
  // endpoint there finds it registered and its queues named.
  if (handler != nullptr) {
    addHandler(handler);
    handler->attached(this);
  }
}

// Leaves the context first, so that it no longer hands out this endpoint, and then takes the
// context down if this endpoint started it and no other is left.
Tellwyn::~Tellwyn() {
  ObjectLock guard(*this);
  TellwynContext* ctx = context();
  if (ctx != nullptr) {
    ctx->removeEndpoint(this);
    // destroying() is true when the context itself is going away, in which case it must not be
    // destroyed a second time from here.
    if (ownsContext_ && !ctx->destroying() && ctx->endpointCount() == 0) {
      if (ctx == TellwynContext::globalContext())
        TellwynContext::setGlobalContext(nullptr);
      else
        delete ctx;
    }
  }
  // Released by hand so that it happens under the lock: the guard is a local and ends with this
  // body, before the members are destroyed.
  data_.reset();
}

// The endpoint's own context wins; without one it shares the global context, which is null before
// init and after shutdown, so callers test the result.
TellwynContext* Tellwyn::context() const {
  TellwynContext* ctx = data_ ? data_->context() : nullptr;
  return ctx != nullptr ? ctx : TellwynContext::globalContext();
}

SoString Tellwyn::getSpecifier() const { return data_ ? data_->streamName() : SoString(); }

void Tellwyn::setSpecifier(std::string_view text) { data_->setStreamName(text); }

// For the specifier "shop-1.0#main" and the suffix "in" this gives
// "/messages/shop-1.0/shop-1.0#main/in": endpoints of one application share the first part and
// differ in the second.
SoString Tellwyn::queuePath(std::string_view suffix) const {
  const SoString full = getSpecifier();
  Specifier bare(full.view());
  bare.setEndpoint("");
  SoString path("/messages/");
  path.append(bare);
  path.append('/');
  path.append(full);
  path.append('/');
  path.append(suffix);
  return path;
}

// Takes ownership of the handler. A handler the private data gives back in exchange is deleted at
// once, so no pointer to it may be kept.
void Tellwyn::addHandler(MsgHandler* handler) { delete data_->addHandler(handler); }
Tellwyn::MsgHandler* Tellwyn::findHandler(std::string_view type, std::int32_t serial) {
  return data_->findHandler(type, serial);
}
// The private data only gives the handler up; it is deleted here, and pointers to it are invalid
// after a true answer.
bool Tellwyn::removeHandler(std::string_view type, std::int32_t serial) {
  MsgHandler* h = data_->removeHandler(type, serial);
  delete h;
  return h != nullptr;
}
bool Tellwyn::deleteHandler(MsgHandler* handler) { return data_->deleteHandler(handler); }
bool Tellwyn::deleteHandlersForSerial(std::int32_t serial) { return data_->deleteHandlersForSerial(serial); }

// Looks at three places a message can be: the queue, where messages from this process land
// directly, text already taken from the socket but not yet split, and the socket itself.
bool Tellwyn::hasInput() {
  if (!data_->incoming.isEmpty()) return true;
  InterAppStream* stream = data_->stream();
  return stream != nullptr && (!stream->IsEmpty() || stream->HasMessage());
}

bool Tellwyn::hasOutgoing() { return !data_->outgoing.isEmpty(); }

// Completes the caller's message in place (serial number, sender, target, timestamp, requests) and
// then delivers or parks it. Without a wait, true means delivered now; a message parked for a
// target still starting gives false, although it is sent later. With a wait, true means that no
// handler for its serial number is left, as waitForAnswer sees it.
bool Tellwyn::send(Message& message, bool launch, int waitSeconds, const SoString* launchParameters) {
  // Nothing to tell: no text and no answer field. It is dropped without an error answer.
  if (message.type == "Jaxtel" && message.body.empty() && !IsAnswer(message)) return false;
  const Specifier target(message.target.view(), true);
  if (target.empty()) return sendError(message, "ERROR: INVALID SPECIFIER", kErrorSend, waitSeconds);
  // A time-out noticed on the sender's side concerns that sender alone, so it goes nowhere else.
  if (message.type == "Timeout" && message.target != message.sender &&
      message.getHeader("TIMEOUT_DETECTOR") == "SENDER")
    return false;
  TellwynContext* ctx = context();
  // 0 stands for "not numbered yet". A number already set is kept, since answers must carry that
  // of their request.
  if (message.serialNumber == 0 && ctx != nullptr) message.serialNumber = ctx->nextSerialNumber();
  if (message.sender.empty()) message.sender = getSpecifier();
  message.target = target;
  message.timestamp = nowSeconds();
  // Whoever expects any answer, or has a handler for this number, also needs the closing
  // "Processed": processIncoming deletes the handlers of a number when it arrives, and
  // waitForAnswer waits for just that.
  if (message.type != "Ignore" &&
      (!message.responseRequest.empty() ||
       findHandler("", static_cast<std::int32_t>(message.serialNumber))) &&
      !Contains(message.responseRequest, "Processed") && message.type != "Debug")
    message.responseRequest.append(" Processed");

  // Written only now that all fields are final, and also for a target in this process, so a
  // message that can't be written fails the same way for both.
  SoString text;
  if (!message.writeTo(text))
    return sendError(message, "ERROR: CAN'T STREAM MESSAGE TO STRING", kErrorSend, waitSeconds);

  // The socket is tried only when no message for this target waits in the outgoing queue,
  // otherwise a new message would overtake the older ones. local records that the target lives in
  // this process and need not be waited for.
  bool delivered = false;
  bool local = false;
  if (Tellwyn* receiver = ctx != nullptr ? ctx->findEndpoint(target.view()) : nullptr) {
    // A message handed over here never passes receiveFromStream, which acknowledges those from the
    // socket, so the acknowledgement is made by hand. Its own requests are cleared, so the nested
    // send doesn't acknowledge the acknowledgement.
    if (Contains(message.responseRequest, "Received")) {
      Message ack(message);
      ack.target = message.sender;
      ack.sender = message.target;
      ack.responseRequest.truncate(0);
      ack.timeout = 0;
      ack.type.assign("Received", -1);
      ack.received = static_cast<std::int32_t>(message.serialNumber);
      send(ack, false, 0, nullptr);
    }
    // The receiver gets a copy, since the message stays the caller's.
    receiver->data().incoming.add(std::make_unique<Message>(message));
    TellwynData::PrivateData::forwardMessageActivity(message, "FWDMESSAGES", receiver->queuePath("in").view(),
                                                     "queued");
    delivered = local = true;
  } else if (data_->outgoing.findByTarget(target.view()) == nullptr && data_->stream() != nullptr &&
             data_->stream()->Send(target.view(), text.view())) {
    delivered = true;
  }

  if (!delivered) {
    if (!launch) return sendError(message, "ERROR: LAUNCHING IS SUPPRESSED", kErrorSend, waitSeconds);
    const std::string_view parameters = launchParameters != nullptr ? launchParameters->view() : "";
    // A target that already runs but couldn't be reached is not started again; its message is just
    // parked.
    if (!isRunning(target.view()) && !Tellwyn::launch(target.view(), parameters, false, ctx))
      return sendError(message, "ERROR: TARGET COULD NOT BE LAUNCHED", kErrorSend, waitSeconds);
    // processOutgoing tries the copy again on later pumps.
    data_->outgoing.add(std::make_unique<Message>(message));
  }

  // A message to oneself that stands in for a missing answer: it lies in the own incoming queue
  // with a "Timeout" request and the same serial number. With a message timeout of 30 it gets 31,
  // so it runs out after the message itself; without one it gets kWatcherTimeout. "TARGET" in the
  // header leaves the detection to the other side.
  if (Contains(message.responseRequest, "Timeout") && message.getHeader("TIMEOUT_DETECTOR") != "TARGET") {
    auto watcher = std::make_unique<Message>();
    watcher->sender = message.sender;
    watcher->target = message.sender;
    watcher->type.assign("Ignore", -1);
    watcher->responseRequest.assign("Timeout", -1);
    watcher->timeout = message.timeout > 0 ? message.timeout + 1 : MessageQueue::kWatcherTimeout;
    watcher->serialNumber = message.serialNumber;
    data_->incoming.add(std::move(watcher));
  }

  if (waitSeconds == 0) return delivered;
  // The caller's wait bounds everything: waiting for the target to come up
  // and for its answer.
  const std::int64_t deadline = NowMicros() + static_cast<std::int64_t>(waitSeconds) * 1'000'000;
  // A target in this process is there already; any other is polled until it answers or the time is
  // up.
  if (!local) {
    while (!isRunning(message.target.view()) && NowMicros() < deadline) WaitStep(this, deadline);
  }
  // Rounded up to whole seconds: 0.2 s left still gives a wait of 1 s, while nothing left gives 0
  // and thus false without waiting.
  const std::int64_t left = (deadline - NowMicros() + 999'999) / 1'000'000;
  return left > 0 && waitForAnswer(message, static_cast<int>(left));
}

// Sends an answer only if the request asked for this word, else returns false. `prepared` brings
// body, headers and answer fields; address, requests, timeout, type and number are overwritten
// here.
bool Tellwyn::reply(const Message& request, std::string_view word, Message* prepared) {
  if (!Contains(request.responseRequest, word)) return false;
  Message fresh;
  Message& answer = prepared != nullptr ? *prepared : fresh;
  answer.target = request.sender;
  // A request without a target is answered in the name of this endpoint.
  answer.sender = request.target.empty() ? getSpecifier() : request.target;
  // An answer asks for no answers of its own, or two endpoints could go on answering each other.
  answer.responseRequest.truncate(0);
  answer.timeout = 0;
  // A request with a version gets the word as the answer's type and keeps its serial number, so
  // the sender finds its handler by it. A custom type is appended: "Result" for type "Foo" gives
  // "ResultFoo". Without a version the type stays that of the request and the answer takes a new
  // number; only its received, result or error field then points back.
  if (!request.version.empty()) {
    answer.serialNumber = request.serialNumber;
    answer.type = SoString(word);
    if (request.isCustomType()) answer.type.append(request.type);
  } else {
    answer.type = request.type;
    TellwynContext* ctx = context();
    answer.serialNumber = ctx != nullptr ? ctx->nextSerialNumber() : request.serialNumber;
  }
  return send(answer, false, 0, nullptr);
}

// Starts from a copy of the request, so its other contents travel back with the result, and puts
// the request's serial number into the result field.
bool Tellwyn::sendResult(const Message& request, std::string_view resultText) {
  Message answer(request);
  answer.result = static_cast<std::int32_t>(request.serialNumber);
  answer.body = SoString(resultText);
  return reply(request, "Result", &answer);
}

// Always returns false, so that a failing send can return it directly. The error goes to the
// request's sender, and only if it asked for "Error"; for a failed send that is the sending
// endpoint itself.
bool Tellwyn::sendError(const Message& request, std::string_view errorText, std::int32_t code,
                        int waitSeconds) {
  Message answer;
  answer.error = static_cast<std::int32_t>(request.serialNumber);
  answer.body = SoString(errorText);
  answer.setHeader("Error-Code", static_cast<long>(code));
  // If this answer can't be sent either, it ends here: its own request for errors has been
  // cleared.
  reply(request, "Error", &answer);
  // Gives a handler waiting for just this error the chance to get it before the caller goes on.
  if (waitSeconds > 0 && findHandler("Error", static_cast<std::int32_t>(request.serialNumber)) != nullptr)
    waitForAnswer(request, waitSeconds);
  return false;
}

// Takes one datagram and queues the messages in it. True means that a datagram was taken, even if
// nothing in it was readable, so the caller's loop goes on to the next.
bool Tellwyn::receiveFromStream() {
  InterAppStream* stream = data_->stream();
  if (stream == nullptr || stream->IsEmpty()) return false;
  // One datagram is one text: whatever it claims, nothing of it reaches
  // into the next.
  const SoString text = stream->TakeReceived();
  std::size_t at = 0;
  while (at < static_cast<std::size_t>(text.length())) {
    auto message = std::make_unique<Message>();
    const std::size_t used =
        message->readFrom(text.data() + at, static_cast<std::size_t>(text.length()) - at);
    // What can't be read ends the datagram; without this the position would no longer advance and
    // the loop would not end.
    if (used == 0) break;
    at += used;
    if (message->type == "Ignore") continue;
    Message ack;
    ack.received = static_cast<std::int32_t>(message->serialNumber);
    // Acknowledged before queueing, because the message is moved into the queue below and can't be
    // read here afterwards.
    reply(*message, "Received", &ack);
    TellwynData::PrivateData::forwardMessageActivity(*message, "FWDMESSAGES", queuePath("in").view(),
                                                     "queued");
    data_->incoming.add(std::move(message));
  }
  return true;
}

// Dispatches at most one message, so callers repeat it until it returns false. With dispatchIt
// false it only fills the queue and always returns false.
bool Tellwyn::processIncoming(std::int32_t serial, bool dispatchIt) {
  // Comes before the test for input, so that messages run out on an endpoint that receives nothing
  // too.
  data_->incoming.removeTimedOut();
  if (!hasInput()) return false;
  if (InterAppStream* stream = data_->stream()) {
    for (int i = 0; i < kMaxReceivesPerPass && stream->Receive(); ++i) {
    }
  }
  // Everything that has arrived is queued before one is picked, so pick chooses among all of it.
  while (receiveFromStream()) {
  }
  if (!dispatchIt) return false;
  // The message leaves the queue before its handler runs; a handler that pumps again doesn't meet
  // it a second time.
  std::unique_ptr<Message> message = data_->incoming.pick(serial);
  if (!message || message->target.empty()) return false;
  dispatch(*message);
  const std::int32_t number = static_cast<std::int32_t>(message->serialNumber);
  // These three types close an exchange, so the handlers for its number go. "Result" doesn't: the
  // "Processed" of the other side follows, since it is sent only after dispatch has answered with
  // the result.
  if (message->type == "Processed" || message->type == "Error" || message->type == "Timeout") {
    deleteHandlersForSerial(number);
  } else if (message->type != "Ignore") {
    reply(*message, "Processed", nullptr);
  }
  return true;
}

// Works on a copy that the handler may change, while the original keeps the type and number needed
// for the clean-up afterwards.
void Tellwyn::dispatch(const Message& message) {
  Message copy(message);
  if (copy.type == "Jaxtel" && copy.body.empty() && !IsAnswer(copy)) return;
  if (TellwynData::MessageGlobals::get().getAuthentication() && copy.isRejected()) {
    sendError(copy, "ERROR: MESSAGE REJECTED", kErrorRejected, 0);
    return;
  }
  MsgHandler* handler = findHandler(copy.type.view(), static_cast<std::int32_t>(copy.serialNumber));
  // With no handler for this type and number, the general "Jaxtel" handler for all numbers takes
  // the message.
  if (handler == nullptr) handler = findHandler("Jaxtel", -1);
  if (handler == nullptr) return;
  // Classified from the original, as the copy's type is rewritten just below.
  const int category = MessageQueue::classify(message);
  // Answers named by their type are turned into the other form, type "Jaxtel" with a filled answer
  // field, so handlers need to know one form only.
  if (copy.type == "Received") {
    copy.received = 2;
    copy.type.assign("Jaxtel", -1);
  } else if (copy.type == "Result") {
    copy.result = 3;
    copy.type.assign("Jaxtel", -1);
  } else if (copy.type == "Error") {
    copy.error = 4;
    copy.type.assign("Jaxtel", -1);
  }
  // Read before the call: the handler may be removed while it runs, so it is not touched
  // afterwards.
  const std::int32_t handlerSerial = handler->getSerial();
  SoString result;
  const std::int32_t code = handler->handle(category, copy, result);
  const std::int32_t number = static_cast<std::int32_t>(message.serialNumber);
  // A handler made for exactly this number serves once; one with the serial -1 stays.
  if (number != -1 && number == handlerSerial) removeHandler(message.type.view(), number);
  // The requests are read from the copy, so a handler that takes "Result" or "Error" out of
  // responseRequest suppresses the automatic answer.
  if (code == 0 && Contains(copy.responseRequest, "Result"))
    sendResult(copy, result.view());
  else if (code != 0 && Contains(copy.responseRequest, "Error"))
    sendError(copy, result.view(), code, 0);
}

// An answer counts as arrived when no handler for the message's number is left, whether a result,
// an error or a time-out removed it. Without such a handler it returns true after the first pump.
// Other handlers of the global context's endpoints run inside this wait.
bool Tellwyn::waitForAnswer(const Message& message, int seconds) {
  if (seconds <= 0) return false;
  const std::int64_t deadline = NowMicros() + static_cast<std::int64_t>(seconds) * 1'000'000;
  for (;;) {
    pump(3, nullptr);
    if (findHandler("", static_cast<std::int32_t>(message.serialNumber)) == nullptr) return true;
    // Tested after the pump, so an answer that came in at the last moment still counts.
    if (NowMicros() >= deadline) return false;
    WaitStep(this, deadline);
  }
}

// Tries each parked message once and puts back those that failed, in their old order.
void Tellwyn::processOutgoing() {
  MessageQueue& out = data_->outgoing;
  if (out.isEmpty()) return;
  out.removeTimedOut();
  // Failed messages wait outside the queue; put back at once, they would be picked again and the
  // loop would not end.
  std::vector<std::unique_ptr<Message>> aside;
  // After one failure the later messages for that target aren't tried in this pass, which keeps
  // their order.
  std::set<std::string> failed;
  InterAppStream* stream = data_->stream();
  while (std::unique_ptr<Message> m = out.pick(-1)) {
    SoString text;
    if (stream == nullptr || !m->writeTo(text)) continue;  // dropped
    if (!failed.count(m->target.str())) {
      if (stream->Send(m->target.view(), text.view())) continue;  // sent
      failed.insert(m->target.str());
    }
    // Remembers when the message was first parked, because its timestamp is renewed below on each
    // failed try.
    SoString stampText = m->getHeader("QUEUESTAMP");
    if (stampText.empty()) {
      stampText.appendUnsigned(static_cast<std::uint64_t>(m->timestamp));
      m->setHeader("QUEUESTAMP", stampText.view());
    }
    // The "0" in front gives stoull a digit to read even when the header holds no number; the
    // stamp is then 0.
    const std::int64_t stamp = static_cast<std::int64_t>(std::stoull("0" + stampText.str()) & 0xFFFFFFFFu);
    const std::int64_t now = nowSeconds();
    // Parked at 1000, a message that fails at 1500 gets the timestamp 1500, so the time spent
    // waiting doesn't count against its timeout. From 1600 on it gets its first timestamp back and
    // a timeout between 1 and 599, which makes it overdue by then.
    if (now < stamp + kOutgoingLifetime) {
      m->timestamp = now;
    } else {
      m->timestamp = stamp;
      if (m->timeout == 0) m->timeout = 1;
      if (m->timeout >= kOutgoingLifetime) m->timeout = kOutgoingLifetime - 1;
    }
    aside.push_back(std::move(m));
  }
  for (auto& m : aside) out.add(std::move(m));
}

// The identity, the ping endpoint and the message globals are set up on every call; false then
// means that a context exists already or that the set-up failed.
bool Tellwyn::init(std::string_view ownSpecifier, bool asynchronous) {
  initIdentity();
  InterAppStream::openPingEndpoint(Specifier(ownSpecifier, true).view());
  TellwynData::MessageGlobals::create();
  if (TellwynContext::globalContext() != nullptr) return false;
  // The set-up builds the target table: asynchronously the application
  // goes on starting meanwhile, and the first call that needs the
  // library's context waits for it.
  return asynchronous ? TellwynContext::startSetupThread(ownSpecifier)
                      : TellwynContext::runSetupSynchronously(ownSpecifier);
}

bool Tellwyn::selectConnector(std::string_view name) {
  TellwynContext::waitForSetup();  // the set-up makes the first connector
  TellwynConnector* current = TellwynConnector::currentConnector();
  if (current != nullptr && name == "refresh") {
    ObjectLock guard(*current);
    current->dropTable();
    return true;
  }
  if (current != nullptr && name == "removeAll") return current->removeAll();
  const std::string_view type = name.empty() || name == "default" ? std::string_view("QCD") : name;
  // A connector of that name stays in place with its table; only "refresh" drops that.
  if (current != nullptr && current->storeName() == type) return true;
  const SoString own = getOwnSpecifier();
  TellwynConnector* made = createConnector(own.view(), type);
  if (made == nullptr) return false;
  TellwynConnector::setCurrentConnector(made);
  // The setter may refuse. Only then does the new connector still belong to this function, which
  // has to delete it.
  if (TellwynConnector::currentConnector() != made) {  // refused after a shutdown
    delete made;
    return false;
  }
  TellwynData::MessageGlobals& globals = TellwynData::MessageGlobals::get();
  globals.setAuthentication(made->usesMessageAuthentication(own.view()));
  globals.setDigest(made->usesMessageDigest(own.view()));
  return true;
}

// Undoes init from its last step to its first. The global context goes first, so that pumps and
// look-ups that rely on it already find nothing while the rest is taken down.
bool Tellwyn::shutdown() {
  if (TellwynContext::globalContext() == nullptr) {
    TellwynContext::resetSetup();  // a set-up that made nothing may be tried again
    return false;
  }
  TellwynContext::setGlobalContext(nullptr);
  TellwynContext::resetSetup();
  TellwynConnector::shutDownConnectors();
  TellwynData::MessageGlobals::destroy();
  InterAppStream::closePingEndpoint();
  releaseIdentity();
  return true;
}

bool Tellwyn::pump(int flags, TellwynContext* context) {
  TellwynContext* ctx = context != nullptr ? context : TellwynContext::globalContext();
  if (ctx == nullptr) return false;
  TellwynThread* thread = ctx->messagingThread();
  if (thread != nullptr) thread->setStatus("STATUS", "PUMPING");
  bool handled = false;
  // The count is read anew on each turn because a handler may add or delete endpoints while it is
  // served.
  for (std::size_t i = 0; i < ctx->endpointCount(); ++i) {
    Tellwyn* e = ctx->endpointAt(i);
    if (e == nullptr) break;
    // Stays with one endpoint until it has nothing more to dispatch, then moves on to its outgoing
    // messages.
    if (flags & 1)
      while (e->processIncoming(-1, true)) handled = true;
    if (flags & 2) e->processOutgoing();
  }
  if (thread != nullptr) thread->setStatus("STATUS", "IDLE");
  return handled;
}

TellwynContext* Tellwyn::getContext() { return TellwynContext::globalContext(); }

Tellwyn* Tellwyn::getMainEndpoint(TellwynContext* context) {
  TellwynContext* ctx = context != nullptr ? context : TellwynContext::globalContext();
  return ctx != nullptr ? ctx->mainEndpoint() : nullptr;
}

Tellwyn* Tellwyn::findEndpoint(std::string_view specifier, TellwynContext* context) {
  TellwynContext* ctx = context != nullptr ? context : TellwynContext::globalContext();
  return ctx != nullptr ? ctx->findEndpoint(specifier) : nullptr;
}

// Returns 0 without a context, the value send takes as "not numbered yet".
std::uint32_t Tellwyn::nextSerial(TellwynContext* context) {
  TellwynContext* ctx = context != nullptr ? context : TellwynContext::globalContext();
  return ctx != nullptr ? ctx->nextSerialNumber() : 0;
}

SoString Tellwyn::getOwnSpecifier() {
  TellwynContext* ctx = TellwynContext::globalContext();
  return ctx != nullptr ? ctx->ownSpecifier() : SoString();
}

// Needs a context with a main endpoint and a connector that knows a path for the target. False
// also for a target that is an endpoint of this context, as there is nothing to start.
bool Tellwyn::launch(std::string_view specifier, std::string_view parameters, bool background,
                     TellwynContext* context) {
  if (specifier.size() > 256 || parameters.size() > 65536) return false;
  TellwynContext* ctx = context != nullptr ? context : TellwynContext::globalContext();
  if (ctx == nullptr || ctx->mainEndpoint() == nullptr) return false;
  Specifier target(specifier, true);
  if (target.empty() || ctx->findEndpoint(target.view()) != nullptr) return false;
  // A program is started, not one of its endpoints, so the endpoint part is taken off before the
  // look-ups.
  if (!target.getEndpoint().empty()) target.setEndpoint("");
  if (isRunning(target.view())) return true;
  TellwynConnector* connector = TellwynConnector::currentConnector();
  if (connector == nullptr) return false;
  // The table may know the application only without an instance, so it is asked a second time
  // without one.
  if (connector->applicationPath(target.view()).empty()) {
    Specifier bare(target.view(), false);
    bare.setInstance("");
    if (connector->applicationPath(bare.view()).empty()) return false;
  }
  // For "shop_two-1.0" this gives "-specifier shop_two-1.0 -nostartupscreen -instance two",
  // followed by the parameters.
  std::string commandLine = "-specifier " + target.str() + " -nostartupscreen";
  if (!target.getInstance().empty()) commandLine += " -instance " + target.getInstance().str();
  if (!parameters.empty()) commandLine += " " + std::string(parameters);
  Specifier published(target.view(), false);
  published.setInstance("");
  TellwynThread* thread = ctx->messagingThread();
  const std::string key = "LAUNCHPARAMS:" + published.str();
  // Published before the start, so the new process can find its parameters as soon as it runs; a
  // failed start blanks the entry again.
  if (thread != nullptr) thread->setStatus(key, commandLine);
  // With "-noparam" the process gets an empty command line, while the published entry keeps the
  // full one.
  if (parameters.find("-noparam") != std::string_view::npos) commandLine.clear();
  const bool started = connector->launchTarget(target.view(), commandLine, !background);
  if (!started && thread != nullptr) thread->setStatus(key, "");
  return started;
}

// Asks from the cheapest test to the dearest: the own specifier, a process started from here, the
// target's ping endpoint, and last the specifier itself.
bool Tellwyn::isRunning(std::string_view specifier) {
  if (specifier.empty()) return false;
  TellwynContext* ctx = TellwynContext::globalContext();
  SoString sender;
  std::uint32_t serial = 0;
  if (ctx != nullptr) {
    sender = ctx->ownSpecifier();
    serial = ctx->nextSerialNumber();
  } else {
    // Without a context there is no own name, so the time makes one that differs from call to
    // call.
    sender.assign("Unknown", -1);
    sender.appendFloat(nowMilliseconds());
  }
  if (sender == specifier) return true;
  const Specifier target(specifier);
  // A process started for it here that still runs (a reused id does not).
  if (TellwynConnector* connector = TellwynConnector::currentConnector();
      connector != nullptr && target.getEndpoint().empty()) {
    const std::uint32_t pid = connector->processIdOf(specifier);
    if (pid != 0 && ProcessHelpers::isProcessAlive(static_cast<pid_t>(pid))) return true;
  }
  // The "ping" endpoint is tried only when the own specifier has no endpoint part; otherwise the
  // target is asked directly.
  if (Specifier(sender.view()).getEndpoint().empty()) {
    Specifier pingTarget(specifier);
    pingTarget.setEndpoint("ping");
    if (ping(pingTarget.view(), sender.view(), serial, "ping")) return true;
  }
  return ping(specifier, sender.view(), serial, "Jaxtel");
}

// Waits for no answer: true means that the target's address is taken and the datagram could be
// sent. The empty "Jaxtel" message used as a probe is dropped by the receiver's dispatch before a
// handler sees it.
bool Tellwyn::ping(std::string_view target, std::string_view sender, std::uint32_t serial,
                   std::string_view channel) {
  if (target == sender) return true;
  InterAppStream* stream = InterAppStream::getPingEndpoint();
  if (stream == nullptr) return false;
  if (stream->IsEndpointFree(target)) return false;
  Message m;
  m.target = SoString(target);
  m.sender = SoString(sender);
  m.sender.append('#');
  m.sender.append(channel);
  m.type = SoString(channel);
  m.serialNumber = serial;
  SoString text;
  return m.writeTo(text) && stream->Send(target, text.view());
}

}  // namespace ZqObjects
