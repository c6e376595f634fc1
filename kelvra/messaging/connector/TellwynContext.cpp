/*
 * Keeps the process's one global context, which owns the endpoints, hands out serial numbers and
 * runs the messaging thread. Set-up runs once, on its own thread through startSetupThread or on
 * the caller's through runSetupSynchronously; both go through runSetup, which has the target table
 * built, creates the context and publishes it as global. globalContext is the reading side and
 * waits for a set-up under way. File-level state records the set-up thread, its progress and its
 * timing until resetSetup clears it. Where gReportMutex and gSetupMutex are both needed,
 * gReportMutex is taken first.
 */
#include "messaging/connector/TellwynContext.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "base/Clock.h"
#include "messaging/connector/TellwynConnector.h"
#include "messaging/core/LibraryTime.h"
#include "messaging/core/Specifier.h"
#include "messaging/transport/TellwynThread.h"

namespace ZqObjects {

namespace {
std::atomic<TellwynContext*> gGlobal{nullptr};
std::atomic<std::uint32_t> gSerialSeed{1};

constexpr std::int64_t kSetupWaitUs = 600LL * 1000 * 1000;

// The asynchronous set-up's thread and what it tells its waiters.
struct SetupThread {
  std::mutex mutex;
  std::condition_variable changed;
  bool finished = false;
  std::string ownSpecifier;
  SoString errorText;
  std::thread thread;
};

// Process-wide set-up state. The times are milliseconds since 1970 of the
// process clock, 0 while unset.
thread_local bool tNeverWaitForSetup = false;
// Guards gSetupThread and the three times below. It must not be held while joining a set-up thread
// that has yet to pass NoteSetupEnd, which needs it too.
std::mutex gSetupMutex;
std::shared_ptr<SetupThread> gSetupThread;
std::atomic<bool> gSetupDone{false};
std::atomic<bool> gFirstContextQuery{true};
// The default id matches no running thread, so the self-check in waitForSetup fails until the
// set-up thread has stored its own id.
std::atomic<std::thread::id> gSetupThreadId{};
TellwynContext* gSetupContext = nullptr;
double gSetupStart = 0;
double gSetupEnd = 0;
double gFirstWait = 0;

std::string Milliseconds(double ms) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", ms);
  return text;
}

// Puts the "SETUPTIME" text into the set-up context's messaging thread;
// the last report stands. Called with no set-up lock held: the messaging
// thread asks for the context under its own lock.
std::mutex gReportMutex;  // orders the reports; guards gSetupContext
void WriteSetupReport() {
  std::lock_guard<std::mutex> report(gReportMutex);
  std::string text;
  {
    // With a start at 1000 and an end at 1400, a first wait at 1900 gives "thread=400ms,
    // left=500ms" and one at 1100 gives "thread=400ms, lost=300ms". While the end is unset nothing
    // is written; NoteSetupEnd reports later.
    std::lock_guard<std::mutex> hold(gSetupMutex);
    if (gSetupEnd == 0) return;
    text = "thread=" + Milliseconds(gSetupEnd - gSetupStart) + "ms, ";
    if (gFirstWait != 0 && gFirstWait - gSetupEnd >= 0) {
      text += "left=" + Milliseconds(gFirstWait - gSetupEnd) + "ms";
    } else if (gFirstWait != 0) {
      text += "lost=" + Milliseconds(gSetupEnd - gFirstWait) + "ms";
    } else {
      text += "(synchronous setup)";
    }
  }
  if (gSetupContext == nullptr) return;
  if (TellwynThread* thread = gSetupContext->messagingThread()) thread->setStatus("SETUPTIME", text);
}

void NoteSetupStart() {
  std::lock_guard<std::mutex> hold(gSetupMutex);
  if (gSetupStart == 0) gSetupStart = nowMilliseconds();
}

void NoteSetupEnd() {
  {
    std::lock_guard<std::mutex> hold(gSetupMutex);
    // Set even when runSetup failed, so a failed set-up is not tried again until resetSetup.
    gSetupDone = true;
    if (gSetupEnd == 0) gSetupEnd = nowMilliseconds();
  }
  WriteSetupReport();
}
}  // namespace

TellwynContext::TellwynContext(std::string_view ownSpecifier)
    : ownSpecifier_(ownSpecifier), serialCounter_(gSerialSeed.load()) {
  // Not under the context's lock: the thread's cycle takes its own lock
  // first and the context's second.
  thread_ = std::make_unique<TellwynThread>(this, ownSpecifier);
  thread_->start();
}

TellwynContext::~TellwynContext() {
  {
    // Waits out a report in progress, which uses this context's messaging thread; after the
    // pointer is cleared no later report can reach this object.
    std::lock_guard<std::mutex> hold(gReportMutex);
    if (gSetupContext == this) gSetupContext = nullptr;
  }
  thread_.reset();  // stops it first: it reads the endpoints' sockets
  destroying_ = true;
  TellwynContext* self = this;
  // Clears the global pointer only if it still names this context. When setGlobalContext deletes a
  // replaced context, the pointer already holds the new one and stays.
  gGlobal.compare_exchange_strong(self, nullptr);
  std::vector<Tellwyn*> endpoints;
  {
    ObjectLock guard(*this);
    // The list is emptied under the lock but the endpoints are deleted outside it, newest first. A
    // removeEndpoint call made meanwhile finds an empty list and cannot disturb the loop.
    endpoints.swap(endpoints_);
    main_ = nullptr;
  }
  for (auto it = endpoints.rbegin(); it != endpoints.rend(); ++it) delete *it;
}

std::uint32_t TellwynContext::nextSerialNumber() {
  ObjectLock guard(*this);
  const std::uint32_t serial = serialCounter_++;
  gSerialSeed = serial;
  return serial;
}

std::uint32_t TellwynContext::serialCounter() const {
  ObjectLock guard(*this);
  return serialCounter_;
}

void TellwynContext::setMainEndpoint(Tellwyn* endpoint) {
  ObjectLock guard(*this);
  main_ = endpoint;
}

Tellwyn* TellwynContext::mainEndpoint() const {
  ObjectLock guard(*this);
  return main_;
}

std::size_t TellwynContext::endpointCount() const {
  ObjectLock guard(*this);
  return endpoints_.size();
}

Tellwyn* TellwynContext::endpointAt(std::size_t index) const {
  ObjectLock guard(*this);
  return index < endpoints_.size() ? endpoints_[index] : nullptr;
}

void TellwynContext::addEndpoint(Tellwyn* endpoint) {
  ObjectLock guard(*this);
  endpoints_.push_back(endpoint);
}

// Gives up ownership without deleting; an endpoint still listed when the context is destroyed is
// deleted with it.
void TellwynContext::removeEndpoint(Tellwyn* endpoint) {
  ObjectLock guard(*this);
  std::erase(endpoints_, endpoint);
  if (main_ == endpoint) main_ = nullptr;
}

Tellwyn* TellwynContext::findEndpoint(std::string_view specifier) const {
  ObjectLock guard(*this);
  for (Tellwyn* e : endpoints_)
    if (e->getSpecifier() == specifier) return e;
  return nullptr;
}

// The main endpoint's specifier takes precedence over the one given at construction; either way
// the endpoint part is blanked.
SoString TellwynContext::ownSpecifier() const {
  ObjectLock guard(*this);
  Tellwyn::Specifier spec(main_ != nullptr ? main_->getSpecifier().view() : ownSpecifier_.view());
  spec.setEndpoint("");
  return SoString(spec.view());
}

// Splits the NUL-separated words and drops the first, the program itself. "app", "-instance" and
// "2", each ended by a NUL, give "-instance" and "2"; the final NUL adds no empty word, while an
// empty argument in between is kept. An unreadable file gives an empty list.
std::vector<std::string> TellwynContext::commandLineArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t end = all.find('\0', at);
    words.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (!words.empty()) words.erase(words.begin());
  return words;
}

bool TellwynContext::runSetup(std::string_view ownSpecifier, SoString& errorText) {
  // The target table is built here, on the set-up's thread.
  TellwynConnector::ensureCurrentConnector(Tellwyn::Specifier(ownSpecifier).view());
  // The count is discarded; the call is made because asking for it builds the table.
  if (TellwynConnector* connector = TellwynConnector::currentConnector()) (void)connector->targetCount();
  Tellwyn::Specifier spec(ownSpecifier, true);
  if (spec.empty()) {
    errorText.assign("INVALIDSPEC", -1);
    return false;
  }
  // A launched application is told what it is: "-specifier X -instance N".
  const std::vector<std::string> words = commandLineArguments();
  // Stops one short of the end, so an option given as the last word has no value and is ignored. A
  // usable "-specifier" replaces the whole specifier, including an instance set by an earlier
  // word.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "-specifier") {
      const Tellwyn::Specifier given(words[i + 1]);
      if (!given.empty()) spec = given;
    } else if (words[i] == "-instance") {
      spec.setInstance(words[i + 1]);
    }
  }
  auto* context = new TellwynContext(spec.view());
  {
    std::lock_guard<std::mutex> hold(gReportMutex);
    gSetupContext = context;
  }
  // Hands ownership to the global pointer; a previous global context passes its endpoints on and
  // is deleted.
  setGlobalContext(context);
  std::string arguments;
  for (const std::string& word : words) arguments += (arguments.empty() ? "" : " ") + word;
  if (!arguments.empty()) context->messagingThread()->setStatus("LAUNCHPARAMS", arguments);
  return true;
}

bool TellwynContext::startSetupThread(std::string_view ownSpecifier) {
  auto setup = std::make_shared<SetupThread>();
  setup->ownSpecifier = std::string(ownSpecifier);
  {
    std::lock_guard<std::mutex> hold(gSetupMutex);
    if (gSetupDone || gSetupThread) return false;
    // Registered under the lock before the thread exists, so a second caller is turned away and
    // waiters already have something to wait on.
    gSetupThread = setup;
  }
  try {
    // The lambda holds its own reference, which keeps the shared state alive even after
    // gSetupThread is reset.
    setup->thread = std::thread([setup] {
      gSetupThreadId = std::this_thread::get_id();
      NoteSetupStart();
      SoString error;
      runSetup(setup->ownSpecifier, error);
      {
        std::lock_guard<std::mutex> hold(setup->mutex);
        setup->errorText = error;
      }
      NoteSetupEnd();
      std::lock_guard<std::mutex> hold(setup->mutex);
      // Must come after NoteSetupEnd: waitForSetup joins while holding gSetupMutex once it sees
      // this flag, and NoteSetupEnd needs that mutex.
      setup->finished = true;
      setup->changed.notify_all();
    });
  } catch (const std::system_error&) {
    // No thread, so nothing to wait for: the set-up runs here instead.
    {
      std::lock_guard<std::mutex> hold(gSetupMutex);
      // Unregisters the failed attempt, as runSetupSynchronously refuses to run while a thread is
      // registered.
      gSetupThread.reset();
    }
    return runSetupSynchronously(ownSpecifier);
  }
  return true;
}

bool TellwynContext::runSetupSynchronously(std::string_view ownSpecifier) {
  {
    std::lock_guard<std::mutex> hold(gSetupMutex);
    if (gSetupDone || gSetupThread) return false;
  }
  NoteSetupStart();
  SoString error;
  const bool made = runSetup(ownSpecifier, error);
  NoteSetupEnd();
  return made && error.empty();
}

// False before a start and again once the thread has been joined. Takes gSetupMutex, then the
// thread's own mutex, so no code may nest them the other way round.
bool TellwynContext::isSetupRunning() {
  std::lock_guard<std::mutex> hold(gSetupMutex);
  if (!gSetupThread) return false;
  std::lock_guard<std::mutex> holdThread(gSetupThread->mutex);
  return !gSetupThread->finished;
}

// Blocks until the set-up thread has finished or the time limit expires, then joins it. The result
// is true in every case, a timeout included, so it does not tell whether a context exists.
bool TellwynContext::waitForSetup() {
  std::shared_ptr<SetupThread> setup;
  bool first = false;
  {
    std::lock_guard<std::mutex> hold(gSetupMutex);
    if (gFirstWait == 0) {
      // Returns without recording a time, so a call made before any set-up does not count as the
      // first wait.
      if (!gSetupDone && !gSetupThread) return true;  // nothing to wait for
      gFirstWait = nowMilliseconds();
      first = true;
    }
    setup = gSetupThread;
  }
  if (first) WriteSetupReport();
  // The set-up's own work never waits for itself.
  if (!setup || tNeverWaitForSetup || gSetupThreadId.load() == std::this_thread::get_id()) return true;
  {
    // Shared rather than local, so the callback owns what it touches. It sets the flag under the
    // mutex, so the wake-up cannot fall between the waiter's check and its sleep.
    auto expired = std::make_shared<std::atomic<bool>>(false);
    base::Timeout timeout(kSetupWaitUs, [setup, expired] {
      std::lock_guard<std::mutex> hold(setup->mutex);
      *expired = true;
      setup->changed.notify_all();
    });
    std::unique_lock<std::mutex> hold(setup->mutex);
    setup->changed.wait(hold, [&] { return setup->finished || expired->load(); });
    // On a timeout the thread stays registered, and a later call can still wait for it and join
    // it.
    if (!setup->finished) return true;
  }
  std::lock_guard<std::mutex> hold(gSetupMutex);
  // Several waiters may wake together; the first joins and resets the pointer, and the others find
  // it changed and skip the join.
  if (gSetupThread == setup) {
    if (setup->thread.joinable()) setup->thread.join();
    gSetupThread.reset();
  }
  return true;
}

void TellwynContext::neverWaitForSetupOnThisThread() { tNeverWaitForSetup = true; }

// Makes a new set-up possible but leaves the global context in place. It joins the thread, so it
// must not be called from the set-up thread.
void TellwynContext::resetSetup() {
  std::shared_ptr<SetupThread> setup;
  {
    std::lock_guard<std::mutex> hold(gSetupMutex);
    setup = std::move(gSetupThread);
  }
  // Joined with gSetupMutex released, since a thread still at work needs it to note its start and
  // end.
  if (setup && setup->thread.joinable()) setup->thread.join();
  {
    std::lock_guard<std::mutex> report(gReportMutex);
    gSetupContext = nullptr;
  }
  std::lock_guard<std::mutex> hold(gSetupMutex);
  gSetupDone = false;
  gFirstContextQuery = true;
  gSetupThreadId = std::thread::id();
  gSetupStart = gSetupEnd = gFirstWait = 0;
}

// Waits while there is no context, and also on the first query that finds one, so that the first
// wait is timed and a finished thread joined. Later queries return at once. Null when set-up made
// no context.
TellwynContext* TellwynContext::globalContext() {
  TellwynContext* context = gGlobal.load();
  if (context != nullptr && !gFirstContextQuery) return context;
  if (context != nullptr) gFirstContextQuery = false;
  waitForSetup();
  return gGlobal.load();
}

void TellwynContext::setGlobalContext(TellwynContext* context) {
  TellwynContext* old = gGlobal.load();
  if (old == context) return;
  if (old != nullptr && context != nullptr) {
    ObjectLock guard(*context);
    // Takes the higher counter: 12 in the new context and 40 in the old continue at 40.
    context->serialCounter_ = std::max(context->serialCounter_, old->serialCounter());
    for (std::size_t i = 0; i < old->endpointCount(); ++i) {
      Tellwyn* e = old->endpointAt(i);
      if (std::find(context->endpoints_.begin(), context->endpoints_.end(), e) == context->endpoints_.end())
        context->endpoints_.push_back(e);
    }
    context->main_ = old->mainEndpoint();
    gSerialSeed = context->serialCounter_;
    ObjectLock oldGuard(*old);
    // The endpoints now belong to the new context; left here, they would be deleted along with the
    // old one.
    old->endpoints_.clear();
    old->main_ = nullptr;
  }
  // Published before the delete, so a query from here on cannot pick up the old pointer. With a
  // null context nothing is handed over and the old endpoints go too.
  gGlobal = context;
  delete old;
}

}  // namespace ZqObjects
