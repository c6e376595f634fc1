#include "messaging/connector/TellwynContext.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include "messaging/core/Specifier.h"
#include "messaging/transport/TellwynThread.h"

namespace ZqObjects {

namespace {
std::atomic<TellwynContext*> gGlobal{nullptr};
std::atomic<std::uint32_t> gSerialSeed{1};
}  // namespace

TellwynContext::TellwynContext(std::string_view ownSpecifier)
    : ownSpecifier_(ownSpecifier), serialCounter_(gSerialSeed.load()) {
  // Not under the context's lock: the thread's cycle takes its own lock
  // first and the context's second.
  thread_ = std::make_unique<TellwynThread>(this, ownSpecifier);
  thread_->start();
}

TellwynContext::~TellwynContext() {
  thread_.reset();  // stops it first: it reads the endpoints' sockets
  destroying_ = true;
  TellwynContext* self = this;
  gGlobal.compare_exchange_strong(self, nullptr);
  std::vector<Tellwyn*> endpoints;
  {
    ObjectLock guard(*this);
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

SoString TellwynContext::ownSpecifier() const {
  ObjectLock guard(*this);
  Tellwyn::Specifier spec(main_ != nullptr ? main_->getSpecifier().view() : ownSpecifier_.view());
  spec.setEndpoint("");
  return SoString(spec.view());
}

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
  Tellwyn::Specifier spec(ownSpecifier, true);
  if (spec.empty()) {
    errorText.assign("INVALIDSPEC", -1);
    return false;
  }
  // A launched application is told what it is: "-specifier X -instance N".
  const std::vector<std::string> words = commandLineArguments();
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "-specifier") {
      const Tellwyn::Specifier given(words[i + 1]);
      if (!given.empty()) spec = given;
    } else if (words[i] == "-instance") {
      spec.setInstance(words[i + 1]);
    }
  }
  setGlobalContext(new TellwynContext(spec.view()));
  return true;
}

TellwynContext* TellwynContext::globalContext() { return gGlobal.load(); }

void TellwynContext::setGlobalContext(TellwynContext* context) {
  TellwynContext* old = gGlobal.load();
  if (old == context) return;
  if (old != nullptr && context != nullptr) {
    ObjectLock guard(*context);
    context->serialCounter_ = std::max(context->serialCounter_, old->serialCounter());
    for (std::size_t i = 0; i < old->endpointCount(); ++i) {
      Tellwyn* e = old->endpointAt(i);
      if (std::find(context->endpoints_.begin(), context->endpoints_.end(), e) == context->endpoints_.end())
        context->endpoints_.push_back(e);
    }
    context->main_ = old->mainEndpoint();
    gSerialSeed = context->serialCounter_;
    ObjectLock oldGuard(*old);
    old->endpoints_.clear();
    old->main_ = nullptr;
  }
  gGlobal = context;
  delete old;
}

}  // namespace ZqObjects
