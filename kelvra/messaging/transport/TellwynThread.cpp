/*
 * Answers short "ping" questions from other applications on a thread of its own, drains the
 * context's endpoint sockets, and holds the asking side of the same exchange. run() repeats
 * processCycle(), which decodes requests, passes them to the "MAIN" handler and sends back
 * non-empty answers. That handler resolves a question through one shared table, entries_, whose
 * rows pair a name with a status, an optional handler and an expiry. ping() is the counterpart: it
 * sends the request and unwraps the reply from the same header or the body. start() opens the
 * endpoint before the thread begins, and the thread must be joined before the members go away.
 */
#include "messaging/transport/TellwynThread.h"

#include <chrono>
#include <mutex>
#include <random>

#include "base/Clock.h"
#include "messaging/connector/TellwynConnector.h"
#include "messaging/connector/TellwynContext.h"
#include "messaging/core/Diagnostics.h"
#include "messaging/core/LibraryTime.h"
#include "messaging/core/Message.h"
#include "messaging/core/MessageGlobals.h"
#include "messaging/core/Specifier.h"
#include "messaging/transport/PrivateData.h"

namespace ZqObjects {

namespace {

// Bounds the work for one endpoint in one cycle, because processCycle() holds three locks while it
// reads. A sender that keeps the socket full is cut off after 64 receives, and the rest waits for
// the next cycle or the pump.
constexpr int kMaxReceivesPerEndpoint = 64;

// Sends the main endpoint's message activity of its kind ("FWDMESSAGES",
// "FWDLOGS", "FWDERRORS") on to an application that asked for it, while
// that application runs.
class ThreadForwardMsgHandler : public Tellwyn::MsgHandler {
 public:
  ThreadForwardMsgHandler(std::string key, std::string target)
      : key_(std::move(key)), target_(std::move(target)) {}
  // addHandler() is given no key, so the handler has to supply its own. It is the same key that a
  // later "KEY=" question passes to removeHandler().
  SoString getType() const override { return SoString(key_); }
  std::int32_t handle(int category, Tellwyn::Message& message, SoString& answer) override {
    (void)category;
    (void)answer;
    Tellwyn* main = Tellwyn::getMainEndpoint(nullptr);
    if (main == nullptr || target_.empty()) return 0;
    const Tellwyn::Specifier target(target_, true);
    // Checked for each message, since the target may have ended after it asked for forwarding. The
    // handler stays installed then and resumes when the target runs again.
    if (!Tellwyn::isRunning(target.view())) return 0;
    // The changes below go into a copy, so the message being handled keeps its own target, sender
    // and type.
    Tellwyn::Message copy(message);
    copy.target = target;
    copy.sender = main->getSpecifier();
    copy.type.assign("Debug", -1);
    // The timeout, serial number and reply request belong to the original exchange. They are
    // cleared so that the forwarded copy doesn't carry them on.
    copy.timeout = 0;
    copy.serialNumber = 0;
    copy.responseRequest = SoString();
    // The type is now "Debug" for all three kinds, so this header is what tells the receiver which
    // kind of forwarding the copy comes from.
    copy.setHeader("Command", key_);
    main->send(copy, false, 0, nullptr);
    return 0;
  }

 private:
  std::string key_;
  std::string target_;
};

// Answers the questions that arrive at the thread endpoint.
class ThreadMainMsgHandler : public Tellwyn::MsgHandler {
 public:
  explicit ThreadMainMsgHandler(TellwynThread& thread) : thread_(thread) {}
  // Tries in turn: a reply to dispatch, a "KEY=specifier" forwarding order, a named handler, and
  // last the status text. An answer left empty means that processCycle() sends no reply.
  std::int32_t handle(int category, Tellwyn::Message& message, SoString& answer) override {
    if (message.type != "ping") return 0;
    // A ping without a question can still carry a response name. It goes to the handler of that
    // name as category 3, and whatever that handler answers is dropped, so a response never causes
    // another reply.
    const SoString question = message.getHeader("ECHO_REQUEST");
    if (question.empty()) {
      const SoString response = message.getHeader("ECHO_RESPONSE");
      Tellwyn::MsgHandler* handler = response.empty() ? nullptr : thread_.getHandler(response.view());
      SoString none;
      return handler != nullptr ? handler->handle(3, message, none) : 0;
    }
    // Splits at the first '=': "FWDLOGS=abc" gives the key "FWDLOGS" and the target "abc", while
    // "FWDLOGS=" gives an empty target, which switches the forwarding off.
    if (const std::size_t eq = question.view().find('='); eq != std::string_view::npos) {
      const std::string key(question.view().substr(0, eq));
      const std::string target(question.view().substr(eq + 1));
      // Only the three forwarding keys may be set from outside. Any other "x=y" leaves the table
      // untouched and the answer empty.
      if (TellwynThread::isNotForwardKey(key)) return 0;
      if (Tellwyn* main = Tellwyn::getMainEndpoint(nullptr)) {
        if (target.empty()) {
          main->removeHandler(key, -1);
        } else {
          main->addHandler(new ThreadForwardMsgHandler(key, target));
        }
      }
      // Keeps the table in step with the handlers: a target is recorded under its key, and an
      // empty one erases the row.
      thread_.setStatus(key, target);
      if (!target.empty() && category == 1) answer = SoString(target);
      return 0;
    }
    if (Tellwyn::MsgHandler* handler = thread_.getHandler(question.view())) {
      // The question "MAIN" finds this very handler, and calling it again would recurse without
      // end. It falls through to the status text instead.
      if (handler != this) return handler->handle(1, message, answer);
    }
    if (category == 1) {
      answer = thread_.getStatus(question.view());
      // An unknown name needs a word of its own, because an empty answer would send no reply and
      // leave the asker waiting until its timeout.
      if (answer.empty()) answer.assign("UNDEFINED", -1);
    }
    return 0;
  }

 private:
  TellwynThread& thread_;
};

// Takes a launched application's word that it is up.
class ThreadLaunchedMsgHandler : public Tellwyn::MsgHandler {
 public:
  explicit ThreadLaunchedMsgHandler(TellwynThread& thread) : thread_(thread) {}
  std::int32_t handle(int category, Tellwyn::Message& message, SoString& answer) override {
    Tellwyn::Specifier sender(message.sender.view());
    // Endpoint and instance are cut off so that the key names the application, whichever of its
    // endpoints or instances reported.
    sender.setEndpoint("");
    sender.setInstance("");
    SoString key("LAUNCHPARAMS:");
    key.append(sender);
    // An empty status erases the row, so the entry's disappearance is the sign that the
    // application is up.
    thread_.setStatus(key.view(), "");
    if (category == 1) answer.assign("LAUNCHED", -1);
    return 0;
  }
  SoString getType() const override { return SoString("LAUNCHED"); }

 private:
  TellwynThread& thread_;
};

// "DIAGNOSTICS": the whole dump, as text, in the body.
class ThreadDiagnosticsMsgHandler : public Tellwyn::MsgHandler {
 public:
  std::int32_t handle(int category, Tellwyn::Message& message, SoString& answer) override {
    (void)category;
    dumpDiagnostics(message.body, true);
    // The dump travels in the request's own body, which sendEchoReply() copies into the reply. On
    // seeing this word, ping() returns the body in place of the header.
    answer.assign("SEE BODY", -1);
    return 0;
  }
};

// "INFO": the sections the body names ("context", "thread", "messages",
// "log", "connector"; empty or "all": all but "log").
class ThreadInfoMsgHandler : public Tellwyn::MsgHandler {
 public:
  ThreadInfoMsgHandler(TellwynContext* context, TellwynThread& thread) : context_(context), thread_(thread) {}
  std::int32_t handle(int category, Tellwyn::Message& message, SoString& answer) override {
    (void)category;
    answer.assign("SEE BODY", -1);
    // Must be copied before the end of the method, where the same body is overwritten with the
    // result.
    std::string question = message.body.str();
    if (question.empty() || question == "all") question = "context,thread,messages,connector";
    const std::string s = context_ != nullptr ? context_->ownSpecifier().str() : std::string();
    const std::string p = "/" + s;
    SoString body;
    auto head = [&] { body.append(p + ";1;" + s + ";" + thread_.getStatus("STATUS").str() + ";\n"); };
    // A plain substring search, so the separator between the section names doesn't matter, and a
    // name inside a longer word counts too.
    auto has = [&](const char* word) { return question.find(word) != std::string::npos; };
    if (has("context")) {
      head();
      if (context_ != nullptr) context_->writeDiagnostics(body, p);
    }
    if (has("thread")) {
      head();
      thread_.writeThreadDiagnostics(body, p);
    }
    // Both sections list the same endpoints and differ only in the root path handed to
    // dumpEndpoint(), such as "/messages/" or "/log/" followed by the own specifier.
    for (const char* section : {"messages", "log"}) {
      if (!has(section) || context_ == nullptr) continue;
      const std::string root = std::string("/") + section;
      const std::string m = root + p;
      body.append(root + (section[0] == 'm' ? ";1;Messages;;\n" : ";1;Log;;\n"));
      body.append(m + ";1;" + s + ";" + std::to_string(context_->endpointCount()) + ";\n");
      for (std::size_t i = 0; i < context_->endpointCount(); ++i)
        if (Tellwyn* endpoint = context_->endpointAt(i)) dumpEndpoint(*endpoint, body, m);
    }
    if (has("connector"))
      if (TellwynConnector* connector = TellwynConnector::currentConnector())
        connector->writeDiagnostics(body, "");
    message.body = body;
    return 0;
  }

 private:
  TellwynContext* context_;
  TellwynThread& thread_;
};

// One lock for the process, created on first use. ping() holds it for a whole exchange, because
// those callers share a single endpoint and would otherwise take each other's replies.
std::mutex& ExchangeMutex() {
  static std::mutex mutex;
  return mutex;
}

// The messaging thread of this thread, while it runs its cycles.
thread_local TellwynThread* tMessagingThread = nullptr;

}  // namespace

TellwynThread::TellwynThread(TellwynContext* context, std::string_view ownSpecifier)
    : context_(context), endpointName_(threadEndpointName(ownSpecifier)) {
  // Plain entries: the first "IDLE" is no pump's end.
  entries_.push_back(PingData{SoString("ECHO_REQUEST"), SoString("ECHO_RESPONSE"), nullptr, 0});
  // Pushed directly, since setStatus() would stamp lastPumpTime_. While that is 0, no interval is
  // measured and "BUSY" is never reported.
  entries_.push_back(PingData{SoString("STATUS"), SoString("IDLE"), nullptr, 0});
  // The handlers that keep a reference to this object are owned by its own table, so they can't
  // outlive it there.
  setHandler("MAIN", std::make_unique<ThreadMainMsgHandler>(*this));
  setHandler("LAUNCHED", std::make_unique<ThreadLaunchedMsgHandler>(*this));
  setHandler("DIAGNOSTICS", std::make_unique<ThreadDiagnosticsMsgHandler>());
  setHandler("INFO", std::make_unique<ThreadInfoMsgHandler>(context, *this));
}

bool TellwynThread::isNotForwardKey(std::string_view key) {
  return key != "FWDMESSAGES" && key != "FWDLOGS" && key != "FWDERRORS";
}

void TellwynThread::writeThreadDiagnostics(SoString& out, std::string_view parent) const {
  ObjectLock guard(*this);
  const std::string t = std::string(parent) + "/thread";
  char number[64];
  out.append(t + ";1;Thread;" + endpointName_.str() + ";\n");
  std::snprintf(number, sizeof number, "%.0f", averagePumpInterval_);
  out.append(t + "/avgpump;0;Avg. pump interval;" + number + "ms;\n");
  const double now = nowMilliseconds();
  // Shows 0 rather than a negative age if the clock reads earlier than the last pump.
  std::snprintf(number, sizeof number, "%.0f", now > lastPumpTime_ ? now - lastPumpTime_ : 0.0);
  out.append(t + "/lastpump;0;Last pump;" + number + "ms ago;\n");
  if (entries_.empty()) return;
  const std::string g = t + "/ping";
  out.append(g + ";1;Ping;" + std::to_string(entries_.size()) + ";\n");
  const std::int64_t seconds = nowSeconds();
  for (const PingData& entry : entries_) {
    const std::string e = g + "/" + entry.name.str();
    out.append(e + ";1;" + entry.name.str() + ";" + entry.status.str() + ";\n");
    if (entry.expiry != 0) {
      out.append(e + "/timeout;0;Timeout;in " +
                 std::to_string(static_cast<std::uint32_t>(entry.expiry - seconds)) + "secs at " +
                 clockTime(entry.expiry) + ";;\n");
    } else {
      out.append(e + "/timeout;0;Timeout;undefined;\n");
    }
    out.append(e +
               (entry.handler ? "/msghandler;0;Handler;installed;\n" : "/msghandler;0;Handler;undefined;\n"));
  }
}

// Joins first, because run() uses the members until it returns, and destroying a std::thread that
// is still joinable ends the process.
TellwynThread::~TellwynThread() { signal(); }

// Does nothing if the stream is already open. The name is read back from the stream, so
// endpointName_ holds the name actually in use.
bool TellwynThread::openStream() {
  ObjectLock guard(*this);
  if (!stream_) {
    stream_ = InterAppStream::createEndpoint(endpointName_.view());
    if (stream_) endpointName_ = stream_->name();
  }
  return stream_ != nullptr;
}

void TellwynThread::start() {
  // A second call while the thread is joinable has no effect. stopRequested_ is never reset, so a
  // start after signal() runs no cycle.
  if (thread_.joinable()) return;
  // The endpoint is opened here, before anyone can ask for it.
  openStream();
  thread_ = std::thread([this] { run(); });
}

// The caller must not be the messaging thread, which can't join itself, nor hold this object's
// lock, which a running cycle needs in order to finish.
bool TellwynThread::signal() {
  {
    // Setting the flag under the mutex keeps the notification from falling between the check in
    // run() and its wait, where it would be lost.
    std::lock_guard<std::mutex> guard(wakeMutex_);
    stopRequested_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  return true;
}

void TellwynThread::run() {
  // Its handlers run under its lock, which the set-up needs to finish: this
  // thread never waits for a set-up.
  TellwynContext::neverWaitForSetupOnThisThread();
  if (!stream_) return;
  // From here on, ping() calls made by handlers on this thread use the "asks" endpoint and skip
  // the exchange lock.
  tMessagingThread = this;
  std::unique_lock<std::mutex> wait(wakeMutex_);
  while (!stopRequested_) {
    // Released during the cycle so that signal() can set the flag without waiting for slow
    // handlers.
    wait.unlock();
    processCycle();
    wait.lock();
    // A notification sent during the cycle found nobody waiting, so without this check the stop
    // would be delayed by a full wait. A spurious wake-up only starts the next cycle early.
    if (stopRequested_) break;
    wake_.wait_for(wait, std::chrono::milliseconds(kCycleMilliseconds));
  }
}

void TellwynThread::processCycle() {
  SoString text;
  {
    ObjectLock guard(*this);
    // Takes one received text per cycle. It may hold several messages back to back, which the loop
    // below separates.
    if (stream_ && stream_->HasMessage() && stream_->Receive()) text = stream_->TakeReceived();
  }
  // Questions are answered outside the thread's lock (each use of the
  // status table takes it): an answer may ask other applications (the
  // table's diagnostics), and the main thread's pump must not wait for
  // that. The handlers answering live as long as the thread.
  if (!text.empty()) {
    std::size_t at = 0;
    while (at < static_cast<std::size_t>(text.length())) {
      Tellwyn::Message request;
      const std::size_t used =
          request.readFrom(text.data() + at, static_cast<std::size_t>(text.length()) - at);
      // Zero bytes used means that nothing could be decoded. The remaining text is dropped, as the
      // loop would otherwise never advance.
      if (used == 0) break;
      at += used;
      request.timestamp = nowSeconds();
      SoString answer;
      Tellwyn::MsgHandler* main = getHandler("MAIN");
      if (main != nullptr && main->handle(1, request, answer) == 0 && !answer.empty())
        sendEchoReply(request, answer.view());
    }
  }
  ObjectLock guard(*this);
  if (context_ != nullptr) {
    // The context's lock keeps its endpoints alive while their sockets are
    // read; what came in waits in the stream for the pump.
    ObjectLock contextGuard(*context_);
    for (std::size_t i = 0; i < context_->endpointCount(); ++i) {
      TellwynData::PrivateData& data = context_->endpointAt(i)->data();
      ObjectLock dataGuard(data);
      if (InterAppStream* stream = data.stream()) {
        // The loop body is empty on purpose: Receive() itself does the work of moving data from
        // the socket into the stream.
        for (int n = 0; n < kMaxReceivesPerEndpoint && stream->HasMessage() && stream->Receive(); ++n) {
        }
      }
    }
  }
  removeExpired();
}

// Callers use the index while holding the same lock, which therefore has to allow nested locking
// by one thread. Once it is released, an erase may shift the rows.
int TellwynThread::findEntry(std::string_view name) const {
  ObjectLock guard(*this);
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return static_cast<int>(i);
  return -1;
}

// An empty status erases the row together with its handler and expiry. Otherwise the row is
// created or only its text replaced. "STATUS" also feeds the pump timing.
bool TellwynThread::setStatus(std::string_view name, std::string_view status) {
  if (name.empty()) return false;
  ObjectLock guard(*this);
  if (name == "STATUS") {
    const double t = nowMilliseconds();
    if (status == "PUMPING") {
      // Measures from the last "IDLE" or "PUMPING" to this one. With an average of 20 ms, a gap of
      // 40 makes it (20 + 40) / 2 = 30. After that a gap of 300 or more is ignored as an outlier,
      // as are gaps of up to 10 ms.
      const double d = t - lastPumpTime_;
      if (lastPumpTime_ > 0 && d > 10) {
        if (averagePumpInterval_ == 0)
          averagePumpInterval_ = d;
        else if (d < 10 * averagePumpInterval_)
          averagePumpInterval_ = (averagePumpInterval_ + d) / 2;
      }
      lastPumpTime_ = t;
    } else if (status == "IDLE") {
      lastPumpTime_ = t;
    }
  }
  const int index = findEntry(name);
  if (index < 0) {
    if (!status.empty()) entries_.push_back(PingData{SoString(name), SoString(status), nullptr, 0});
  } else if (status.empty()) {
    // Destroys the handler as well, so a pointer obtained earlier from getHandler() is no longer
    // valid.
    entries_.erase(entries_.begin() + index);
  } else {
    entries_[static_cast<std::size_t>(index)].status = SoString(status);
  }
  return true;
}

SoString TellwynThread::getStatus(std::string_view name) const {
  ObjectLock guard(*this);
  const int index = findEntry(name);
  if (index < 0) return SoString();
  SoString status = entries_[static_cast<std::size_t>(index)].status;
  if (name == "STATUS" && status == "IDLE" && lastPumpTime_ > 0 && averagePumpInterval_ > 0) {
    const double t = nowMilliseconds();
    const double d = t > lastPumpTime_ ? t - lastPumpTime_ : 0;
    // "BUSY" is worked out on reading and not stored: at an average of 30 ms, an "IDLE" set 301 ms
    // ago reads "BUSY", and one set 300 ms ago still reads "IDLE". The next pump ends it without
    // any reset.
    if (d > 10 * averagePumpInterval_) status.assign("BUSY", -1);
  }
  return status;
}

bool TellwynThread::setHandler(std::string_view name, std::unique_ptr<Tellwyn::MsgHandler> handler) {
  if (name.empty()) return false;
  ObjectLock guard(*this);
  // A new row gets its own name as status, because setStatus() creates none for an empty text. An
  // existing row keeps its status, and its former handler is destroyed.
  if (findEntry(name) < 0) setStatus(name, name);
  entries_[static_cast<std::size_t>(findEntry(name))].handler = std::move(handler);
  return true;
}

// The table keeps ownership, and the lock ends with the call. Null means either that there is no
// such row or that the row has no handler.
Tellwyn::MsgHandler* TellwynThread::getHandler(std::string_view name) const {
  ObjectLock guard(*this);
  const int index = findEntry(name);
  return index < 0 ? nullptr : entries_[static_cast<std::size_t>(index)].handler.get();
}

bool TellwynThread::setExpiry(std::string_view name, std::int64_t seconds) {
  ObjectLock guard(*this);
  const int index = findEntry(name);
  if (index < 0) return false;
  // Turns a duration into a point in time: 30 set at second 1000 is stored as 1030. Zero removes
  // the limit, and a negative value expires at the next removeExpired().
  entries_[static_cast<std::size_t>(index)].expiry = seconds != 0 ? nowSeconds() + seconds : 0;
  return true;
}

void TellwynThread::removeExpired() {
  ObjectLock guard(*this);
  const std::int64_t now = nowSeconds();
  // Runs backwards so that an erase shifts only rows already visited. The test before the
  // decrement also copes with an empty table, where the unsigned index would otherwise wrap.
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].expiry != 0 && entries_[i].expiry <= now)
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

double TellwynThread::averagePumpInterval() const {
  ObjectLock guard(*this);
  return averagePumpInterval_;
}

SoString TellwynThread::ownEndpointName() const {
  ObjectLock guard(*this);
  return stream_ && stream_->IsOpen() ? stream_->name() : SoString();
}

// Swaps whatever endpoint the specifier names for "thread". The constructor and ping() both build
// the name here, so asker and answerer agree on it.
SoString TellwynThread::threadEndpointName(std::string_view specifier) {
  const Tellwyn::Specifier spec(specifier);
  return Tellwyn::Specifier::build(spec.getApp().view(), spec.getInstance().view(),
                                   spec.getVersionPart().view(), spec.getLocale().view(), "thread");
}

bool TellwynThread::sendEchoReply(const Tellwyn::Message& request, std::string_view answer) {
  ObjectLock guard(*this);
  Tellwyn::Message reply;
  reply.target = request.sender;
  reply.sender = ownEndpointName();
  reply.type.assign("ping", -1);
  reply.body = request.body;
  // The answer goes back under the header that carried the question, which is where ping() looks
  // for it.
  reply.setHeader("ECHO_REQUEST", answer);
  reply.serialNumber = context_ != nullptr ? context_->nextSerialNumber() : 0;
  SoString text;
  return stream_ && reply.writeTo(text) && stream_->Send(reply.target.view(), text.view());
}

TellwynThread* TellwynThread::globalMessagingThread() {
  TellwynContext* context = TellwynContext::globalContext();
  return context != nullptr ? context->messagingThread() : nullptr;
}

// Created on first use and tried again on the next call if that failed, so the result can be null.
InterAppStream* TellwynThread::askingStream() {
  ObjectLock guard(*this);
  if (!askingStream_) {
    Tellwyn::Specifier name(endpointName_.view());
    name.setEndpoint("asks");
    askingStream_ = InterAppStream::createEndpoint(name.view());
  }
  return askingStream_.get();
}

SoString TellwynThread::ping(std::string_view target, std::string_view question, std::int64_t timeoutSeconds,
                             const SoString* body) {
  InterAppStream* endpoint = nullptr;
  std::unique_lock<std::mutex> turn;
  if (tMessagingThread != nullptr) {
    endpoint = tMessagingThread->askingStream();
  } else {
    endpoint = InterAppStream::getPingEndpoint();
    // Held until ping() returns. The deadline is set only later, so time spent waiting for another
    // thread's exchange doesn't count against this timeout.
    turn = std::unique_lock<std::mutex>(ExchangeMutex());
  }
  if (endpoint == nullptr || !endpoint->IsOpen()) return SoString("NOINTERAPPSTREAM");
  static std::minstd_rand random(static_cast<unsigned>(std::random_device{}()));
  Tellwyn::Message request;
  request.sender = endpoint->name();
  request.target = threadEndpointName(target);
  request.type.assign("ping", -1);
  request.serialNumber = static_cast<std::uint32_t>(random());
  request.timeout = timeoutSeconds;
  // An empty question becomes the plain echo, which the target's initial table answers with
  // "ECHO_RESPONSE".
  request.setHeader("ECHO_REQUEST", question.empty() ? std::string_view("ECHO_REQUEST") : question);
  if (body != nullptr && !body->empty()) request.body = *body;
  if (request.sender == request.target) return SoString("UNDEFINED");
  SoString text;
  if (!request.writeTo(text)) return SoString("MSGTOSTRINGERROR");
  // A free name means that nobody holds the target's thread endpoint. The connector then decides
  // between the two words; without a connector the answer is "ISNOTINSTALLED".
  if (endpoint->IsEndpointFree(request.target.view())) {
    TellwynConnector* connector = TellwynConnector::currentConnector();
    const bool installed =
        connector != nullptr && !connector->applicationPath(Tellwyn::Specifier(target, true).view()).empty();
    return SoString(installed ? "ISNOTRUNNING" : "ISNOTINSTALLED");
  }
  // Replies that came after their exchange gave up are no answer to this one.
  while (endpoint->Receive()) {
  }
  while (!endpoint->IsEmpty()) endpoint->TakeReceived();
  if (!endpoint->Send(request.target.view(), text.view())) return SoString("UNDEFINED");
  // With no timeout the question is only sent. A reply that still arrives is discarded by the
  // draining at the start of a later exchange.
  if (timeoutSeconds <= 0) return SoString("NOERROR");
  const std::int64_t deadline = base::CurrentClock().Microseconds() + timeoutSeconds * 1'000'000;
  for (;;) {
    const std::int64_t left = deadline - base::CurrentClock().Microseconds();
    if (left <= 0) return SoString("Timeout");
    // Rounds up to whole milliseconds, so 1 microsecond left still waits 1 ms instead of spinning
    // at 0. With 25,000 left the wait is capped at 10 ms, after which the deadline is checked
    // again.
    if (!endpoint->WaitForMessage(static_cast<int>(std::min<std::int64_t>((left + 999) / 1000, 10))))
      continue;
    if (!endpoint->Receive()) continue;
    const SoString reply = endpoint->TakeReceived();
    Tellwyn::Message answer;
    answer.readFrom(reply.view());
    // A message from elsewhere or of another type doesn't end the exchange; the wait goes on with
    // the time that is left.
    if (answer.sender != request.target || answer.type != "ping") continue;
    if (TellwynData::MessageGlobals::get().getAuthentication() && answer.isRejected()) continue;
    const SoString word = answer.getHeader("ECHO_REQUEST");
    return word == "SEE BODY" ? answer.body : word;
  }
}

}  // namespace ZqObjects
