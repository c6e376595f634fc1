/*
 * Serves the static side of the scripts' "Tellwyn" class: get, put and call switch on ids from one
 * member table and pass the work to the endpoint, the connector or the specifier helpers. The
 * factory also records which handler belongs to which engine, endpoint and object, and counts per
 * engine the handlers still awaited, so that an engine's end can clear them.
 * initializeScriptClasses registers the factory together with the proxy class, and
 * terminateScriptClasses undoes this only when the library was started here.
 */
#include "messaging/script/TellwynFactory.h"

#include <unistd.h>

#include <algorithm>

#include "messaging/connector/TellwynConnector.h"
#include "messaging/connector/TellwynContext.h"
#include "messaging/core/Diagnostics.h"
#include "messaging/core/Specifier.h"
#include "messaging/script/ScriptText.h"
#include "messaging/script/StartupScripts.h"
#include "messaging/script/TargetQueries.h"
#include "messaging/transport/PrivateData.h"
#include "messaging/transport/TellwynThread.h"
#include "shell/WindowFront.h"

namespace ZqObjects {

namespace {

using ScriptText::FromUtf8;
using ScriptText::Text;
using F = TellwynLiveObjectFactory;

// Set when initializeScriptClasses itself started the library. A context that was already there
// belongs to someone else, and terminateScriptClasses then leaves everything in place.
bool gLibraryInitializedHere = false;

// Built at first use and kept for the life of the process, since factories hold a plain pointer to
// it. A new member needs a row here and a case for its id in get, put or call.
ZqCore::LivePropertyManager& StaticMembers() {
  static ZqCore::LivePropertyManager* manager = [] {
    auto* m = new ZqCore::LivePropertyManager();
    struct Row {
      const char* name;
      std::int32_t id;
      std::int32_t flags;
      const char* signature;
    };
    static const Row kRows[] = {
        {"__log__", F::kLog, 0xC2, "boolean"},
        {"appSpecifier", F::kAppSpecifier, 0x42, "string"},
        {"appName", F::kAppName, 0x41, "string"},
        {"appVersion", F::kAppVersion, 0x41, "string"},
        {"appLocale", F::kAppLocale, 0x41, "string"},
        {"appInfo", F::kAppInfo, 0x41, "string"},
        {"appInstance", F::kAppInstance, 0x41, "string"},
        {"appStatus", F::kAppStatus, 0x41, "string"},
        {"launch", F::kLaunch, 0x45, "undefined,target:string,background:string"},
        {"isRunning", F::kIsRunning, 0x45, "boolean,target:string"},
        {"pump", F::kStaticPump, 0x45, "boolean"},
        {"loadAppScript", F::kLoadAppScript, 0x45, "boolean,target:string"},
        {"getSpecifier", F::kGetSpecifier, 0x45, "string,app:string,version:number,locale:string"},
        {"getTargets", F::kGetTargets, 0x45, "Collection,version:number,locale:string"},
        {"getDisplayName", F::kGetDisplayName, 0x45, "string,target:string"},
        {"bringToFront", F::kBringToFront, 0x45, "undefined,target:string"},
        {"getStatus", F::kGetStatus, 0x45, "string,target:string"},
        {"ping", F::kPing, 0x45, "string,target:string,key:string"},
        {"__version__", F::kVersion, 0xC1, "string"},
        {"getAppPath", F::kGetAppPath, 0xC5, "string,target:string,caller:string"},
        {"getPreferredApp", F::kGetPreferredApp, 0xC5, "string,sender:string,target:string,groupname:string"},
        {"pendingResponses", F::kPendingResponses, 0xC1, "number"},
        {"supportsJXTK", F::kSupportsJXTK, 0xC5, "boolean,target:string"},
        {"getOMVDictionaryType", F::kGetOMVDictionaryType, 0xC5, "boolean,target:string"},
        {"__diagnostics__", F::kDiagnostics, 0xC1, "string"},
        {"getInfo", F::kGetInfo, 0xC5, "string,target:string,whichinfo:string"},
        {"isInstalled", F::kIsInstalled, 0x45, "boolean,target:string"},
        {"updateConnectorCache", F::kUpdateConnectorCache, 0x45, "boolean,scanRunningApps:bool"},
        {"__jxversion__", F::kJxVersion, 0xC1, "string"},
        {"getGroupForSpecifier", F::kGetGroupForSpecifier, 0xC5,
         "string,senderSpec:string,groupVersion:string"},
        {"getSpecifierForGroup", F::kGetSpecifierForGroup, 0xC5,
         "string,bareTargetSpec:string,groupName:string,groupVersion:string"},
    };
    for (const Row& row : kRows) m->registerProperty(row.name, row.id, row.flags, row.signature);
    return m;
  }();
  return *manager;
}

// An explicit undefined counts as left out, but null counts as given.
bool Given(const ZqCore::Array& args, std::size_t i) {
  return args.length() > i && args[i].getType() != ZqCore::Variant::kUndefined;
}

std::string MainSpecifier() {
  Tellwyn* main = Tellwyn::getMainEndpoint(Tellwyn::getContext());
  return main != nullptr ? main->getSpecifier().str() : std::string();
}

// An empty target names the application itself: its main endpoint's
// specifier, else the library's own.
std::string SelfWhenEmpty(const std::string& target) {
  if (!target.empty()) return target;
  const std::string main = MainSpecifier();
  return main.empty() ? Tellwyn::getOwnSpecifier().str() : main;
}

void SetText(ZqCore::Variant& result, std::string_view text) { result.setString(FromUtf8(text)); }

}  // namespace

// The localizer is a member whose address is pushed on a shared list, so the destructor has to
// take it off again before the member dies.
TellwynLiveObjectFactory::TellwynLiveObjectFactory() : TellwynLiveObject(NoMessage{}), localizer_(u"") {
  setPropertyManager(&StaticMembers());
  ZqCore::Localizer::push(&localizer_);
}

TellwynLiveObjectFactory::~TellwynLiveObjectFactory() {
  ZqCore::Localizer::remove(&localizer_);
  for (const EnginePending& pending : pendingEngines_) {
    // The recorded engine pointer may be stale, so it is compared with the living engines and used
    // only when found among them.
    for (ZqScript::Engine* engine : ZqScript::Engine::getAll())
      if (engine == pending.engine) engine->removeListener(this);
  }
  handlerBindings_.clear();
  pendingEngines_.clear();
}

// The version must be the one used at registration. The result is null when no factory is
// registered or when the registered one has another type.
TellwynLiveObjectFactory* TellwynLiveObjectFactory::registered() {
  return dynamic_cast<TellwynLiveObjectFactory*>(ZqCore::LiveObject::getFactory("Tellwyn", 0x10000));
}

TellwynContext* TellwynLiveObjectFactory::libraryContext() const { return Tellwyn::getContext(); }

int TellwynLiveObjectFactory::clone(ZqCore::LiveObject*& copy, bool deep) {
  (void)deep;
  // A copy of the factory is an ordinary message object, not a second factory. It is handed out
  // with one reference already taken, which the caller has to give back.
  auto* made = new TellwynLiveObject();
  made->addRef();
  copy = made;
  return 0;
}

int TellwynLiveObjectFactory::initialize(const ZqCore::Array& args, ZqCore::Error& error) {
  (void)args;
  (void)error;
  return 0;
}

// The main endpoint's specifier is preferred, and the library's own one stands in when there is no
// endpoint or its text is empty. It is looked up on each call, so a changed appSpecifier shows at
// once.
std::string TellwynLiveObjectFactory::ownSpecifier() const {
  const std::string main = MainSpecifier();
  const std::string own = main.empty() ? Tellwyn::getOwnSpecifier().str() : main;
  return SoString::Lowered(own).str();
}

std::string TellwynLiveObjectFactory::status(const std::string& target, const std::string& key,
                                             int waitSeconds, const std::string* text) {
  // A null text and an empty one differ: null sends no body at all, while an empty text sends an
  // empty body.
  const SoString body(text != nullptr ? *text : std::string());
  return TellwynThread::ping(target, key, waitSeconds, text != nullptr ? &body : nullptr).str();
}

std::string TellwynLiveObjectFactory::appStatus() const {
  return status(SelfWhenEmpty(ownSpecifier()), "STATUS", 2, nullptr);
}

int TellwynLiveObjectFactory::get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) {
  // The app properties below are all parts of this one specifier, so they agree with each other
  // within a call.
  const Tellwyn::Specifier own(ownSpecifier(), false);
  switch (id) {
    case kLog:
      result.setBool(libraryContext() != nullptr && libraryContext()->logging());
      return 0;
    case kAppSpecifier:
      SetText(result, own.view());
      return 0;
    case kAppName:
      SetText(result, own.getApp().view());
      return 0;
    case kAppVersion:
      SetText(result, own.getVersionPart().view());
      return 0;
    case kAppLocale:
      SetText(result, own.getLocale().view());
      return 0;
    case kAppInfo:
      SetText(result, own.getEndpoint().view());
      return 0;
    case kAppInstance:
      SetText(result, own.getInstance().view());
      return 0;
    case kAppStatus:
      SetText(result, appStatus());
      return 0;
    case kDiagnostics: {
      SoString text;
      dumpDiagnostics(text, true);
      SetText(result, text.view());
      return 0;
    }
    case kVersion:
      SetText(result, "2.0");
      return 0;
    case kJxVersion:
      SetText(result, "4.0.2");
      return 0;
    case kPendingResponses:
      // Pending answers are counted per engine, so without a current engine there is nothing to
      // count and the result stays untouched.
      if (ZqScript::Engine* engine = ZqScript::Engine::getCurrent())
        result.setInteger(pendingCount(engine), false);
      return 0;
    default:
      return ZqCore::LiveObject::get(id, result, error);
  }
}

// Only these two ids can be written. A write to any other id is dropped and still returns 0, so
// the script sees no error.
int TellwynLiveObjectFactory::put(std::int32_t id, const ZqCore::Variant& value, ZqCore::Error& error) {
  (void)error;
  if (id == kLog) {
    if (libraryContext() != nullptr)
      libraryContext()->setLogging(
          value.getType() == ZqCore::Variant::kBool ? value.getBool() : ScriptText::ToNumber(value) != 0);
    return 0;
  }
  if (id == kAppSpecifier) {
    // The new specifier goes to the main endpoint and is not kept here; without such an endpoint
    // the write has no effect.
    if (Tellwyn* main = Tellwyn::getMainEndpoint(libraryContext())) main->setSpecifier(Text(value));
    return 0;
  }
  return 0;
}

int TellwynLiveObjectFactory::call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
                                   ZqCore::Error& error) {
  // Reads argument i as text, or gives the fallback when it is missing or undefined. The fallback
  // "undefined" in some cases below stands for the text a script would see for a missing argument.
  auto text = [&](std::size_t i, const std::string& fallback) {
    return Given(args, i) ? Text(args[i]) : fallback;
  };
  switch (id) {
    case kLaunch: {
      // The second argument must be exactly the text "background"; anything else starts the target
      // in the foreground.
      const bool background = args.length() > 1 && Text(args[1]) == "background";
      result.setBool(Tellwyn::launch(text(0, ""), "", background, libraryContext()));
      return 0;
    }
    case kIsRunning:
      result.setBool(Tellwyn::isRunning(Tellwyn::Specifier(text(0, ""), true).view()));
      return 0;
    case kStaticPump:
      result.setBool(Tellwyn::pump(3, libraryContext()));
      return 0;
    case kLoadAppScript: {
      ZqScript::Engine* engine = ZqScript::Engine::getCurrent();
      // The script runs in the engine that called, so without a current engine there is nowhere to
      // run it.
      if (engine == nullptr) {
        result.setBool(false);
        return 0;
      }
      ZqScript::ScriptContainer container(true);
      compileAppScript(text(0, "undefined"), container, nullptr);
      result.setDouble(container.execute(*engine, kStartupTimeLimitMs));
      return 0;
    }
    case kGetTargets: {
      // The connector's targets are first copied as texts, so the query works on plain data.
      // Without a connector the list is empty and the script still gets an array.
      std::vector<std::string> targets;
      if (TellwynConnector* connector = TellwynConnector::currentConnector()) {
        const std::size_t count = connector->targetCount();
        for (std::size_t i = 0; i < count; ++i)
          targets.push_back(connector->targetAt(static_cast<long>(i)).str());
      }
      const ZqCore::Variant none;
      // The arguments go on as values, not as texts, because listTargets treats undefined, null
      // and other values differently.
      const std::vector<std::string> listed = TargetQueries::listTargets(
          targets, args.length() > 0 ? args[0] : none, args.length() > 1 ? args[1] : none);
      ZqCore::Array array;
      array.setLength(listed.size());
      for (std::size_t i = 0; i < listed.size(); ++i) array[i].setString(FromUtf8(listed[i]));
      result.setArray(array);
      return 0;
    }
    case kGetSpecifier: {
      // Null is the answer for every early return below: a script gets a complete specifier or
      // null, never a partial one.
      result.setNull();
      const std::string app = text(0, "undefined");
      const Tellwyn::Specifier normalized(app, true);
      std::string name = normalized.getApp().str();
      std::string instance = normalized.getInstance().str();
      std::string version = normalized.getVersionPart().str();
      std::string locale = normalized.getLocale().str();
      const std::string endpoint = normalized.getEndpoint().str();
      // The lambda captures by reference, so each call builds from the name, version and locale as
      // they stand at that moment.
      auto rebuilt = [&] { return Tellwyn::Specifier::build(name, instance, version, locale, endpoint); };
      // A version that is missing, null, 0 or an empty text means the one already in the
      // normalized specifier.
      const bool defaultVersion = !Given(args, 1) || ScriptText::ToNumber(args[1]) == 0;
      const std::string wantedVersion = defaultVersion ? normalized.getVersionPart().str() : Text(args[1]);
      // Only a version that differs has to be completed. completeVersion works on copies, so name
      // and locale are changed only after it succeeded, and the locale may come back different
      // along with the version.
      if (wantedVersion != version) {
        std::string found = wantedVersion;
        std::string foundLocale = locale;
        if (!Tellwyn::Specifier::completeVersion(name, foundLocale, found)) return 0;
        version = found;
        if (foundLocale != locale) locale = foundLocale;
      }
      std::string wantedLocale = Given(args, 2) ? SoString::Lowered(Text(args[2])).str() : std::string();
      if (wantedLocale.empty()) wantedLocale = normalized.getLocale().str();
      // The locale is completed after the version because the lookup depends on the version chosen
      // above. A wanted locale must come back unchanged; when another one is found the answer
      // stays null instead of a substitute.
      if (!wantedLocale.empty() && wantedLocale != locale) {
        std::string found = wantedLocale;
        if (!Tellwyn::Specifier::completeLocale(name, version, found) || found != wantedLocale) return 0;
        locale = found;
      }
      if (Tellwyn::Specifier(rebuilt().view(), false).isComplete()) {
        SetText(result, rebuilt().view());
        return 0;
      }
      // The last resort when no locale is known: the user's locale is tried, and the result is set
      // only if that makes the specifier complete.
      if (locale.empty()) {
        std::string user = Tellwyn::Specifier::userLocale();
        if (Tellwyn::Specifier::completeLocale(name, version, user)) {
          locale = user;
          if (Tellwyn::Specifier(rebuilt().view(), false).isComplete()) SetText(result, rebuilt().view());
        }
      }
      return 0;
    }
    case kGetDisplayName: {
      result.setNull();
      const TargetQueries::Parts parts = TargetQueries::split(text(0, "undefined"));
      TellwynConnector* connector = TellwynConnector::currentConnector();
      // The text "undefined" is what a missing argument became above, so it is turned away like an
      // empty name.
      if (parts.name.empty() || parts.name == "undefined" || connector == nullptr) return 0;
      const SoString name = connector->displayNameOf(parts.name, parts.version, parts.locale);
      if (!name.empty()) SetText(result, name.view());
      return 0;
    }
    case kBringToFront: {
      // Without a target: the application itself (its "appName").
      std::string target = text(0, "undefined");
      // A missing and an empty target both mean the application itself, reduced to its app part.
      if (target == "undefined" || target.empty())
        target = Tellwyn::Specifier(ownSpecifier(), false).getApp().str();
      TellwynConnector* connector = TellwynConnector::currentConnector();
      const bool brought = connector != nullptr && connector->bringTargetToFront(target);
      // The application itself needs no record: its window is this process's.
      if (!brought &&
          Tellwyn::Specifier(target, false).getApp() == Tellwyn::Specifier(ownSpecifier(), false).getApp())
        shell::BringProcessWindowToFront(static_cast<int>(::getpid()));
      return 0;
    }
    case kGetStatus:
      // A missing or empty target asks the application itself, and the wait is the same 2 seconds
      // as for appStatus.
      SetText(result, status(SelfWhenEmpty(text(0, "")), "STATUS", 2, nullptr));
      return 0;
    case kPing: {
      const std::string target = SelfWhenEmpty(text(0, Tellwyn::getOwnSpecifier().str()));
      // The wait is 2 seconds unless a third argument gives another number. A missing key asks for
      // "STATUS", which makes the call equal to getStatus.
      const int wait = Given(args, 2) ? static_cast<int>(args[2].getInteger()) : 2;
      SetText(result, status(target, text(1, "STATUS"), wait, nullptr));
      return 0;
    }
    case kGetInfo: {
      const std::string target = text(0, Tellwyn::getOwnSpecifier().str());
      const std::string which = text(1, "all");
      // An explicitly empty target or topic sends nothing and leaves the result untouched, unlike
      // ping, where an empty target means the application itself. The topic travels as the body of
      // the "INFO" request, with a longer wait of 10 seconds.
      if (!target.empty() && !which.empty()) SetText(result, status(target, "INFO", 10, &which));
      return 0;
    }
    case kIsInstalled: {
      TellwynConnector* connector = TellwynConnector::currentConnector();
      // A target counts as installed when the connector has a path for it. Without a connector the
      // answer is false.
      result.setBool(connector != nullptr &&
                     !connector->applicationPath(Tellwyn::Specifier(text(0, ""), true).view()).empty());
      return 0;
    }
    case kGetAppPath: {
      TellwynConnector* connector = TellwynConnector::currentConnector();
      const std::string target = text(0, Tellwyn::getOwnSpecifier().str());
      if (connector != nullptr)
        SetText(result, connector->applicationPath(Tellwyn::Specifier(target, true).view()).view());
      return 0;
    }
    case kSupportsJXTK:
    case kGetOMVDictionaryType: {
      TellwynConnector* connector = TellwynConnector::currentConnector();
      // Both members share these preconditions. When one is not met the result is left as it came
      // in, and the call still returns 0.
      if (args.length() == 0 || libraryContext() == nullptr || connector == nullptr) return 0;
      if (id == kSupportsJXTK) {
        result.setBool(connector->supportsJXTKOf(Text(args[0])));
      } else {
        SetText(result, connector->omvDictionaryType(Text(args[0])).view());
      }
      return 0;
    }
    case kUpdateConnectorCache:
      if (TellwynConnector* connector = TellwynConnector::currentConnector())
        connector->refresh(Given(args, 0) ? ScriptText::ToNumber(args[0]) != 0 : true);
      return 0;
    case kGetPreferredApp: {
      TellwynConnector* connector = TellwynConnector::currentConnector();
      const std::string sender = text(0, "");
      const std::string target = text(1, "");
      const std::string group = text(2, "");
      // All three texts are needed. A missing one was turned into an empty text above and ends the
      // call without a result.
      if (connector != nullptr && !sender.empty() && !target.empty() && !group.empty())
        SetText(
            result,
            connector->preferredApplication(sender, Tellwyn::Specifier(target, true).view(), group).view());
      return 0;
    }
    case kGetGroupForSpecifier: {
      TellwynConnector* connector = TellwynConnector::currentConnector();
      // Exactly one argument is accepted; with more or fewer the result is left alone.
      if (args.length() != 1 || connector == nullptr) return 0;
      SoString version;
      const SoString group =
          connector->groupForSpecifier(Tellwyn::Specifier(Text(args[0]), true).view(), &version);
      // Joined as group/version: "suite" and "3" give "suite/3". With no version the group stands
      // alone, without the slash.
      SetText(result, group.empty() || version.empty() ? group.str() : group.str() + "/" + version.str());
      return 0;
    }
    case kGetSpecifierForGroup: {
      TellwynConnector* connector = TellwynConnector::currentConnector();
      if (args.length() != 3 || connector == nullptr) return 0;
      SetText(result, connector->specifierForGroup(Text(args[0]), Text(args[1]), Text(args[2])).view());
      return 0;
    }
    default:
      return TellwynLiveObject::call(id, args, result, error);
  }
}

bool TellwynLiveObjectFactory::notify(std::uint32_t code, void* sender) {
  // The factory listens to engines alone, through bind, which is why the sender can be cast to an
  // engine. Its handlers are taken off their endpoints as well, so that no late answer reaches an
  // engine that is going away.
  if (code == ZqCore::kNotifyDelete && sender != nullptr)
    forgetEngine(static_cast<ZqScript::Engine*>(sender), true);
  return false;
}

void TellwynLiveObjectFactory::bind(ZqScript::Engine* engine, Tellwyn* endpoint, ZqCore::LiveObject* object,
                                    TellwynLiveObject::GenericMsgHandler* handler) {
  // Each binding is recorded, but only a handler with a serial other than -1 and with an engine
  // counts as pending. The listener is added with an engine's first pending handler, so an engine
  // is in pendingEngines_ exactly while this factory listens to it. Three such handlers on one
  // engine give one entry with count 3 and one listener.
  handlerBindings_.push_back({engine, endpoint, object, handler});
  if (handler->getSerial() == -1 || engine == nullptr) return;
  for (auto it = pendingEngines_.rbegin(); it != pendingEngines_.rend(); ++it) {
    if (it->engine == engine) {
      ++it->count;
      return;
    }
  }
  pendingEngines_.push_back({engine, 1});
  engine->addListener(this);
}

void TellwynLiveObjectFactory::removeRecord(const MsgHandlerToEngine& record, bool removeFromEndpoint) {
  // Read before the handler is removed, since deleteHandler may end it.
  const std::int32_t serial = record.handler->getSerial();
  if (removeFromEndpoint) {
    if (TellwynContext* context = libraryContext()) {
      // The endpoint may be gone already, so its pointer is looked up among the context's
      // endpoints and used only when it is found there.
      for (std::size_t i = 0; i < context->endpointCount(); ++i) {
        if (context->endpointAt(i) == record.endpoint) {
          record.endpoint->deleteHandler(record.handler);
          break;
        }
      }
    }
  }
  if (serial == -1 || record.engine == nullptr) return;
  for (auto it = pendingEngines_.rbegin(); it != pendingEngines_.rend(); ++it) {
    if (it->engine != record.engine) continue;
    // The old count is tested: 2 becomes 1 and the entry stays, while 1 was the last one, so the
    // listener and the entry go together. The erase makes the iterator invalid, hence the return
    // right after.
    if (it->count-- == 1) {
      record.engine->removeListener(this);
      std::erase_if(pendingEngines_, [&](const EnginePending& p) { return p.engine == record.engine; });
    }
    return;
  }
}

template <class Match>
void TellwynLiveObjectFactory::forget(Match match, bool removeFromEndpoint) {
  // Taken out of the list first: removing a handler may end objects whose
  // destructors come back here.
  std::vector<MsgHandlerToEngine> gone;
  // Going from the end keeps the indexes still to be visited valid after an erase: removing
  // element 3 moves only those behind it, which have been checked.
  for (std::size_t i = handlerBindings_.size(); i-- > 0;) {
    if (!match(handlerBindings_[i])) continue;
    gone.push_back(handlerBindings_[i]);
    handlerBindings_.erase(handlerBindings_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (const MsgHandlerToEngine& record : gone) removeRecord(record, removeFromEndpoint);
}

void TellwynLiveObjectFactory::forgetHandler(TellwynLiveObject::GenericMsgHandler* handler, bool remove) {
  // The handler must still be alive here, because removeRecord asks it for its serial. With remove
  // false the endpoint is left alone and just the records and the count are updated.
  forget([&](const MsgHandlerToEngine& r) { return r.handler == handler; }, remove);
}

void TellwynLiveObjectFactory::forgetObject(ZqCore::LiveObject* object, bool remove) {
  // One object can own several bindings, and all of them go in one call.
  forget([&](const MsgHandlerToEngine& r) { return r.liveObject == object; }, remove);
}

void TellwynLiveObjectFactory::forgetEngine(ZqScript::Engine* engine, bool remove) {
  // The engine must still be usable, since the last pending handler takes the listener off it.
  forget([&](const MsgHandlerToEngine& r) { return r.engine == engine; }, remove);
}

std::uint32_t TellwynLiveObjectFactory::pendingCount(ZqScript::Engine* engine) const {
  // An engine without an entry has nothing pending and gives 0.
  for (auto it = pendingEngines_.rbegin(); it != pendingEngines_.rend(); ++it)
    if (it->engine == engine) return it->count;
  return 0;
}

// ---------------------------------------------------------------- registration

bool initializeScriptClasses(const std::string& ownSpecifier, bool asynchronous) {
  // A second call changes nothing, so callers such as compileStartupScripts may call this each
  // time. The specifier and the asynchronous flag matter only when there is no context yet; the
  // outcome of init goes into the flag for terminateScriptClasses and not into the return value.
  if (ZqCore::LiveObject::getFactory("Tellwyn", 0x10000) != nullptr) return true;
  if (Tellwyn::getContext() == nullptr) gLibraryInitializedHere = Tellwyn::init(ownSpecifier, asynchronous);
  auto* factory = new TellwynLiveObjectFactory();
  // This reference covers the registration and is given back afterwards, so the local code does
  // not keep the factory alive.
  factory->addRef();
  ZqCore::LiveObject::addFactory(factory, 0x10000);
  factory->release();
  auto* proxy = new ProxyObject(true);
  proxy->addRef();
  ZqCore::LiveObject::addFactory(proxy, 0x10000);
  proxy->release();
  return true;
}

bool terminateScriptClasses() {
  if (!gLibraryInitializedHere) return true;
  // Cleared first, so a repeated call returns at once and does not shut down twice.
  gLibraryInitializedHere = false;
  // For each class the engines drop it before its factory is removed. The library is shut down
  // last, because the factory's methods reach for its context and endpoints.
  ZqScript::Engine::invalidateClassAll("ProxyObject");
  ZqCore::LiveObject::removeFactory("ProxyObject");
  ZqScript::Engine::invalidateClassAll("Tellwyn");
  ZqCore::LiveObject::removeFactory("Tellwyn");
  return Tellwyn::shutdown();
}

}  // namespace ZqObjects
