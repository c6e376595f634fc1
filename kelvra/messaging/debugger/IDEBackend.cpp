/*
 * Lets a debugger in another process inspect and control the script engines of this one through a
 * single messaging endpoint. Requests arrive through a message handler, are mapped from a command
 * word to a code, and are answered with text; breaks, output and engine exits go the other way as
 * "Debug" messages. Both directions know two forms, headers with a plain body or an XML element,
 * and the debugger's requests decide which form the events take. A break holds the script in a
 * loop that keeps serving requests until one of them clears the engine record's stopped flag.
 * While scripts run, an execution hook pumps the same messages; being static, it reaches the one
 * active back end through two global pointers.
 */
#include "messaging/debugger/IDEBackend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "Jaxtel/ZqTime.h"
#include "Jaxtel/ZqXml.h"
#include "messaging/core/Specifier.h"
#include "messaging/debugger/IDEProtocol.h"
#include "messaging/debugger/ScriptFile.h"
#include "yulcore/Utf16.h"

namespace ZqObjects {

namespace P = IDEProtocol;
using ZqCore::XML;

// State shared by the request side, the event side and the execution hook. Serving a message can
// add or remove engine records, so code that pumps or runs a script looks its record up again by
// id afterwards.
struct IDEBackendData {
  // Held by pointer, so a record keeps its address when the list grows.
  std::vector<std::unique_ptr<IDEEngineData>> engines;
  // Profiles of the last evaluation per engine name. They are kept here because the record used
  // for an evaluation may be gone before the debugger asks for them.
  std::map<std::string, std::vector<ZqScript::ProfilerData>> storedProfiles;
  std::string ownName;
  SoString debuggerSpecifier;
  // Empty until the first request arrives; that request also fixes debuggerSpecifier to its
  // sender.
  SoString peerVersion;
  std::string scriptsFolder;
  IDEBackend* backend = nullptr;
  std::unique_ptr<Tellwyn::Message> pendingBreak;
  std::unique_ptr<Tellwyn> endpoint;
  // The hook found at construction. Calls are passed on to it, and the destructor puts it back.
  ZqScript::ExecutionHook previousHook = nullptr;
  // Above 0 while engines are being looked up, listed or released; pumpMessages then does nothing,
  // so no request is served in the middle of that.
  std::int32_t busy = 0;
  // Set by an error answer from the debugger or by a failed check that it runs; it ends the wait
  // at a break.
  bool peerFailed = false;
  // Set by a run command that carries the shutdown mark; the next engine exit is then not
  // reported.
  bool shuttingDown = false;
  // Switched on by the debugger's requests; nothing here switches it off again.
  bool xmlMode = false;
  IDEBackend::Launcher launcher;

  // Compares ids instead of pointers, so it can be asked about an engine that may have gone in the
  // meantime; null then.
  IDEEngineData* byId(std::uint32_t id) const {
    for (const auto& e : engines)
      if (e->engine != nullptr && e->engine->getID() == id) return e.get();
    return nullptr;
  }
  // Uses the name the record was made with, and returns the first match.
  IDEEngineData* byName(const std::string& name) const {
    for (const auto& e : engines)
      if (e->name == name) return e.get();
    return nullptr;
  }
  // Destroys the record, which also switches the engine's profiling off; pointers to it are
  // invalid afterwards.
  void remove(IDEEngineData* record) {
    engines.erase(
        std::remove_if(engines.begin(), engines.end(), [&](const auto& e) { return e.get() == record; }),
        engines.end());
  }
};

namespace {

// Needed by the static execution hook. Both are set by the constructor and cleared by the
// destructor, so only one back end can be active at a time.
IDEBackend* gBackend = nullptr;
IDEBackendData* gData = nullptr;

std::string U8(const std::u16string& text) { return yulcore::ToUTF8(text); }
std::u16string U16(std::string_view text) { return yulcore::ToUTF16(text); }

// A missing header or one without a leading number gives 0, and "12x" gives 12, so "not given" and
// "0" can't be told apart.
long HeaderInt(const Tellwyn::Message& m, std::string_view name) {
  return std::strtol(m.getHeader(name).c_str(), nullptr, 10);
}

std::int64_t NowMs() { return ZqCore::Time::getTicks(); }

// Sleeps `ms` of the process clock; with `endpoint`, wakes early when a
// message for it is there.
void SleepOnClock(std::int64_t ms, Tellwyn* endpoint) {
  if (endpoint == nullptr) {
    ZqCore::Thread::sleep(ms);
  } else {
    ZqCore::Thread::sleep(ms, [endpoint] { return endpoint->hasInput(); });
  }
}

// The first error wins. Callers rely on this: they push a detailed text first, and a later push of
// the bare code changes nothing.
void PushError(ZqCore::Error& error, int code, std::u16string text = {}) {
  if (error.isSet()) return;
  error.set(code, text.empty() ? P::errorText(code) : std::move(text));
}

// Ids starting with "/" or "~" are files; others are names of scripts, or texts in parentheses
// such as "(eval)".
bool IsFilePath(const std::u16string& id) { return !id.empty() && (id[0] == u'/' || id[0] == u'~'); }

// With HOME set to "/home/u", "~/a.js" becomes "/home/u/a.js". Other paths pass unchanged.
std::string ExpandPath(const std::u16string& id) {
  std::string path = U8(id);
  if (!path.empty() && path[0] == '~') {
    const char* home = std::getenv("HOME");
    path = std::string(home != nullptr ? home : "") + path.substr(1);
  }
  return path;
}

struct ScriptEntry {
  std::u16string name;
  std::u16string uri;
  bool folder = false;
};

// The scripts folder's filter: files passing "*.js*" and every subfolder,
// each kept sorted by name.
class IDEBackendFilter : public ZqCore::FileFilter {
 public:
  IDEBackendFilter() : ZqCore::FileFilter(u"*.js*") {}
  std::vector<ScriptEntry> folders, files;
  void onFile(const ZqCore::FileSpec& file) override { insert(files, file, false); }
  void onFolder(const ZqCore::FileSpec& folder) override { insert(folders, folder, true); }

 private:
  static void insert(std::vector<ScriptEntry>& list, const ZqCore::FileSpec& spec, bool folder) {
    ScriptEntry entry{spec.getName(), spec.getAbsoluteURI(true), folder};
    // Goes in before the first entry with a greater name, so the list is sorted at every moment
    // and equal names keep the order they came in.
    auto at =
        std::find_if(list.begin(), list.end(), [&](const ScriptEntry& e) { return e.name > entry.name; });
    list.insert(at, std::move(entry));
  }
};

// The scripts folder: subfolders first, then files, each group sorted by
// name; nothing for a folder that is not there.
std::vector<ScriptEntry> ScanScripts(const std::string& folder) {
  ZqCore::FileSpec spec;
  // An empty, unresolvable or non-folder path gives an empty list, not an error.
  if (folder.empty() || spec.resolve(U16(folder)) != 0 || !spec.isFolder()) return {};
  IDEBackendFilter filter;
  if (ZqCore::Folder(spec).iterate(filter, 1) != 0) return {};
  filter.folders.insert(filter.folders.end(), filter.files.begin(), filter.files.end());
  return filter.folders;
}

// The "engines" element of an engine list text: one "engine" per line, the
// name up to the first ",", the rest its state ("active" when empty).
std::unique_ptr<XML> EngineListElement(const std::u16string& list) {
  // "main,running\nshop\n" gives two items: "main" with the state "running" and "shop" with the
  // state "active". The newline at the end makes no empty item.
  auto element = std::make_unique<XML>(u"engines");
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t eol = list.find(u'\n', at);
    // The last line may lack its newline; it then ends with the text.
    if (eol == std::u16string::npos) eol = list.size();
    const std::u16string line = list.substr(at, eol - at);
    at = eol + 1;
    const std::size_t comma = line.find(u',');
    std::u16string state = comma == std::u16string::npos ? u"" : line.substr(comma + 1);
    if (state.empty() || state == u"true") state = u"active";
    XML* item = element->addElement(u"engine");
    item->setAttribute(u"name", line.substr(0, comma));
    item->setAttribute(u"state", state);
  }
  return element;
}

std::string StartupFolder() {
  std::string folder;
  return ZqCore::FileUtils::getStartupDir(folder) == 0 ? folder : std::string();
}

}  // namespace

// Hands the back end's endpoint messages to it.
class IDETWHandler : public Tellwyn::MsgHandler {
 public:
  explicit IDETWHandler(IDEBackend* backend) : backend_(backend) {}
  std::int32_t handle(int category, Tellwyn::Message& message, SoString& result) override {
    // Only category 1 is a request and gets an answer text. Category 4 marks the debugger as
    // failed, which the wait in onBreak and the execution hook look at; everything else is taken
    // as handled.
    if (category == 1) return backend_->handleRequest(message, result);
    if (category == 4) backend_->data_->peerFailed = true;
    return 0;
  }

 private:
  IDEBackend* backend_;
};

// ---------------------------------------------------------------- records

IDEEngineData::IDEEngineData(IDEBackend* owner, ZqScript::Engine* e, std::string n)
    : backend(owner), engine(e), name(std::move(n)) {
  // The engine must be there and outlive the record, whose destructor still uses it. A record made
  // with a null owner, as onBreak does, neither attaches nor detaches.
  debugInterface = static_cast<ZqScript::DebugAPI*>(engine->getAPI(ZqScript::kAPIDebug));
  if (backend != nullptr) attachCookie = backend->attachEngine(engine);
}

IDEEngineData::~IDEEngineData() {
  // The debugger may have left profiling on, so it is switched off when the engine is no longer
  // watched.
  engine->setProfilingLevel(0);
  if (backend != nullptr) backend->detachEngine(engine, attachCookie);
}

// ---------------------------------------------------------------- back end

IDEBackend::IDEBackend(const char* name) : data_(std::make_unique<IDEBackendData>()) {
  // Sets up the endpoint and the launcher before the hook is installed at the end, as the hook
  // pumps the endpoint from its first call on.
  gBackend = this;
  std::string endpointName = name != nullptr && *name != 0 ? name : Tellwyn::getOwnSpecifier().str();
  endpointName += "#jxtk";
  Tellwyn::Specifier address("jxtoolkit", true);
  address.setEndpoint("dbg");
  data_->backend = this;
  // Not a main endpoint and without a context of its own, so it relies on the global one. The
  // endpoint owns the handler, which keeps a plain pointer back to this object.
  data_->endpoint = std::make_unique<Tellwyn>(endpointName, new IDETWHandler(this), false, nullptr);
  // The address to launch and to ping until a request arrives; its sender then takes this place.
  data_->debuggerSpecifier = address;
  data_->ownName = name != nullptr ? name : "";
  // The debugger is a target application like any other: the installer's
  // table names its program, started in front without a shell. Without an
  // entry for it the launch fails at once.
  data_->launcher = [](std::string_view specifier, std::string_view parameters) {
    return Tellwyn::launch(specifier, parameters, false, nullptr);
  };
  // From here on the hook can find the engine records.
  gData = data_.get();
  const std::string startup = StartupFolder();
  if (!startup.empty()) data_->scriptsFolder = startup + "/scripts";
  // Bringing a window to the front needs no permission here.
  data_->previousHook = ZqCore::Context::get().getExecutionHook();
  ZqCore::Context::get().setExecutionHook(&IDEBackend::executionHook);
}

// Cuts the ways in first (globals, hook, the engines' debugger pointers) and only then frees what
// they lead to.
IDEBackend::~IDEBackend() {
  gBackend = nullptr;
  gData = nullptr;
  ZqCore::Context::get().setExecutionHook(data_->previousHook);
  // No engine keeps a pointer to a back end that is gone, and no wait
  // outlives it.
  for (ZqScript::Engine* engine : ZqScript::Engine::getAll())
    if (engine->getDebugger() == static_cast<ZqScript::Debugger*>(this)) engine->setDebugger(nullptr);
  for (auto& record : data_->engines) record->stopped = false;
  // Cleared while this object still exists, because the records' destructors call detachEngine on
  // it.
  data_->engines.clear();
  data_->endpoint.reset();
  data_->pendingBreak.reset();
}

IDEBackend* IDEBackend::current() { return gBackend; }
Tellwyn& IDEBackend::endpoint() { return *data_->endpoint; }
const SoString& IDEBackend::debuggerSpecifier() const { return data_->debuggerSpecifier; }
void IDEBackend::setLauncher(Launcher launcher) { data_->launcher = std::move(launcher); }
void IDEBackend::setScriptsFolder(std::string folder) { data_->scriptsFolder = std::move(folder); }

void IDEBackend::pollMessages(int unused) {
  (void)unused;
  pumpMessages();
}

// Dispatches at most one message a call and retries parked ones. Called from the hook and from the
// wait at a break, so the commands of a debugger get through in both states.
void IDEBackend::pumpMessages() {
  if (data_->busy != 0) return;
  data_->endpoint->processIncoming(-1, true);
  data_->endpoint->processOutgoing();
}

// An empty name finds nothing, which handleRequest turns into a "not found" error.
ZqScript::Engine* IDEBackend::findEngine(const std::string& name) {
  return name.empty() ? nullptr : ZqScript::Engine::findEngine(name);
}
// Counterpart of findEngine: handleRequest calls it when the record made for a single request is
// gone again.
void IDEBackend::releaseEngine(ZqScript::Engine* engine) { (void)engine; }
// The value returned is kept in the record and comes back in detachEngine.
std::uint32_t IDEBackend::attachEngine(ZqScript::Engine* engine) {
  (void)engine;
  return 0;
}
void IDEBackend::detachEngine(ZqScript::Engine* engine, std::uint32_t cookie) {
  (void)engine;
  (void)cookie;
}

// One pause of the wait at a break, cut short when a message arrives. Returning false would end
// the break and let the script go on.
bool IDEBackend::waitStep(ZqScript::Engine& engine) {
  (void)engine;
  SleepOnClock(kWaitStepMs, data_->endpoint.get());
  return true;
}

// Unlike other commands, its code and text go back to the debugger as they are, without a standard
// error text.
int IDEBackend::userCommand(const Tellwyn::Message& request, std::u16string& text) {
  (void)request;
  text.clear();
  return 0;
}

int IDEBackend::putScriptSource(const std::string& engineName, const std::u16string& scriptId,
                                const std::u16string& source) {
  (void)engineName;
  (void)scriptId;
  (void)source;
  return 0;
}

// One line per engine, its name and for the one running under this debugger ",running" behind it.
void IDEBackend::listEngines(std::u16string& text) {
  text.clear();
  const std::vector<ZqScript::Engine*> all = ZqScript::Engine::getAll();
  for (ZqScript::Engine* engine : all) {
    std::string name = engine->getName();
    // A single engine without a name is named "main" for good, so that later requests can address
    // it. Among several, those without a name are left out, as they couldn't be told apart.
    if (name.empty() && all.size() == 1) {
      name = "main";
      engine->setName("main");
    }
    if (name.empty()) continue;
    text += P::escapeListField(U16(name), -1);
    // Marked only if it is the current engine, has debugging on and reports to this back end; one
    // of these alone is not enough.
    if (engine == ZqScript::Engine::getCurrent() && engine->getDebugLevel() != 0 &&
        engine->getDebugger() == static_cast<ZqScript::Debugger*>(this))
      text += u",running";
    text += u'\n';
  }
}

void IDEBackend::listScripts(const std::string& engineName, std::u16string& text) {
  (void)engineName;
  text.clear();
  for (const ScriptEntry& e : ScanScripts(data_->scriptsFolder))
    text += P::escapeListField(e.name, -1) + u"," + P::escapeListField(e.uri, -1) + u"\n";
}

// Knows only the script the recorded engine has at the moment; other ids give "not found" and an
// empty text.
int IDEBackend::getScriptSource(const std::string& engineName, std::u16string scriptId,
                                std::u16string& text) {
  const std::u16string prefix = U16(data_->ownName) + u":";
  // The debugger may put the application's name in front: with the own name "shop", "shop:a.js" is
  // looked up as "a.js".
  if (!data_->ownName.empty() && scriptId.compare(0, prefix.size(), prefix) == 0)
    scriptId.erase(0, prefix.size());
  if (IDEEngineData* record = data_->byName(engineName)) {
    std::shared_ptr<ZqScript::Script> script = record->debugInterface->getScript();
    if (script && script->getName() == scriptId) {
      text = script->getSource();
      return 0;
    }
  }
  text.clear();
  return P::kErrorNotFound;
}

// Runs nothing here: the source goes as an ordinary "Jaxtel" message to the application itself,
// whose handler takes it from there. The outcome is not waited for.
void IDEBackend::runFile(const std::u16string& file, const std::u16string& source) {
  (void)file;
  Tellwyn::Message m;
  m.type = SoString("Jaxtel");
  m.setHeader("ProtocolVersion", P::kVersion);
  m.target = SoString(data_->ownName);
  m.body = SoString(U8(source));
  data_->endpoint->send(m, true, 0, nullptr);
}

namespace {

// An engine with a record answers for itself; otherwise the static form does, so these commands
// work without a watched engine too.
std::unique_ptr<XML> Ask(IDEBackendData& d, const std::string& engineName, const XML& element,
                         ZqCore::Error& error) {
  if (IDEEngineData* record = d.byName(engineName)) return record->debugInterface->executeXML(element, error);
  return ZqScript::DebugAPI::executeStaticXML(element, error);
}

// One line per property in the form type,name,value, with ",true" behind it when it is read-only:
// "number,length,3,true". Without a reply the text is empty and the error tells why.
std::u16string ListProperties(IDEEngineData& record, const std::u16string& expression,
                              const std::u16string& exclude, long maximum, ZqCore::Error& error) {
  XML request(u"get-properties");
  request.setAttribute(u"engine", U16(record.name));
  request.setAttribute(u"object", expression);
  request.setAttribute(u"exclude", exclude);
  request.setAttribute(u"max", U16(std::to_string(maximum)));
  request.setAttribute(u"all", u"true");
  std::unique_ptr<XML> reply = record.debugInterface->executeXML(request, error);
  std::u16string result;
  for (std::size_t i = 0; reply && i < reply->childCount(); ++i) {
    const XML* c = reply->child(i);
    // Text between the elements is no property.
    if (c->kind() != XML::kElement) continue;
    result += c->getAttribute(u"type") + u"," + c->getAttribute(u"name") + u"," +
              P::escapeListField(c->toString(0), -1) +
              (c->getBoolAttribute(u"readonly") ? u",true\n" : u"\n");
  }
  return result;
}

// Prefers the profile stored by the last evaluation and uses it up by the swap; the next request
// then gets what the engine has collected itself.
std::u16string ProfilerText(IDEBackendData& d, IDEEngineData* record, const std::string& engineName) {
  std::vector<ZqScript::ProfilerData> records;
  auto stored = d.storedProfiles.find(engineName);
  if (stored != d.storedProfiles.end() && !stored->second.empty()) {
    records.swap(stored->second);
  } else if (record != nullptr) {
    record->debugInterface->getProfilerData(&records, true);
  }
  std::u16string text;
  // A file is named only on the first line of a run of records from it; the lines after it belong
  // to the same file.
  std::uint32_t previousFile = 0;
  ZqScript::DataPool& pool = ZqScript::DataPool::get();
  for (const ZqScript::ProfilerData& r : records) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%lu,%.0lf,%lu", static_cast<unsigned long>(r.count),
                  static_cast<double>(r.time), static_cast<unsigned long>(r.line));
    std::u16string line = U16(numbers);
    if (r.function != 0) line += u"," + P::escapeListField(pool.getSymbol(r.function), -1);
    if (r.file != previousFile) {
      previousFile = r.file;
      // The file is always the fifth field, so a record without a function needs an empty fourth
      // one: "3,120,14,,a.js" as against "3,120,14,f,a.js".
      line += r.function == 0 ? u",," : u",";
      line += P::escapeListField(pool.getSymbol(r.file), -1);
    }
    text += line + u"\n";
  }
  return text;
}

}  // namespace

// Serves two forms. An XML body without a "Command" header goes to the engine's debug interface as
// it is; otherwise the body, or the script named by "ScriptID", is compiled and run with the
// settings in the headers. On failure `error` is set and the caller builds the answer from it.
void IDEBackend::evaluate(std::u16string& result, ZqScript::Engine& engine, const Tellwyn::Message& request,
                          ZqCore::Error& error) {
  // An error left by an earlier run would otherwise be taken for one of this run.
  engine.clearError();
  ZqCore::Variant value;
  if (request.getHeader("Command").empty() && !request.body.empty()) {
    std::unique_ptr<XML> element = XML::parse(request.body.view(), error);
    if (!element) return;
    IDEEngineData* record = data_->byName(engine.getName());
    if (record == nullptr) {
      PushError(error, P::kErrorNotFound);
      return;
    }
    const std::u16string file = element->getAttribute(u"file");
    const XML* sourceNode = element->find(u"source");
    const bool noSource = sourceNode == nullptr || sourceNode->toString(0).empty();
    // A script named by id and sent without source goes on only if getScriptSource knows it; else
    // the answer is empty, without an error. File paths skip this test.
    if (!file.empty() && noSource && !IsFilePath(file)) {
      std::u16string fetched;
      if (file[0] == u'(' || getScriptSource(record->name, file, fetched) != 0) {
        result.clear();
        return;
      }
    }
    std::unique_ptr<XML> reply = record->debugInterface->executeXML(*element, error);
    result = reply ? reply->toXMLString(-1) : std::u16string();
    return;
  }
  ZqScript::DebugAPI* debug = static_cast<ZqScript::DebugAPI*>(engine.getAPI(ZqScript::kAPIDebug));
  const std::u16string scriptId = U16(request.getHeader("ScriptID").view());
  std::u16string source = U16(request.body.view());
  int code = 0;
  // Source sent along wins over the id; the id is looked up only when the body is empty.
  if (!scriptId.empty() && source.empty()) {
    // Ids in parentheses such as "(eval)" only label evaluated text; there is no source to fetch
    // for them.
    if (scriptId[0] == u'(') {
      code = P::kErrorNotFound;
    } else if (IsFilePath(scriptId)) {
      code = ScriptFile::read(ExpandPath(scriptId), source);
      // Pushed first for its detailed text. The general push further down then finds an error set
      // and leaves it.
      if (code != 0) PushError(error, code, U16(ScriptFile::errorText(code, ExpandPath(scriptId))));
    } else {
      code = getScriptSource(engine.getName(), scriptId, source);
    }
    if (code != 0) PushError(error, code);
  }
  if (code == 0) {
    auto* parser = static_cast<ZqScript::ParserAPI*>(engine.getAPI(ZqScript::kAPIParser));
    const std::u16string includePath = parser->getIncludePath();
    ZqCore::FileSpec file;
    // For a script from a file, its own folder goes in front of the include path, so includes next
    // to it are found first. This holds for the compilation only; the old path is put back right
    // after it.
    if (IsFilePath(scriptId) && file.resolve(scriptId) == 0)
      parser->setIncludePath(file.changed(u"..").getPath() + u";" + includePath);
    const long timeout = HeaderInt(request, "ScriptTimeout");
    const long debugLevel = HeaderInt(request, "DebugLevel");
    const long profiling = HeaderInt(request, "Profiling");
    const auto flags = static_cast<std::uint32_t>(HeaderInt(request, "DebugFlags"));
    // Emptied before compiling, so a script that fails to compile doesn't leave the profile of an
    // earlier one to be reported.
    data_->storedProfiles[engine.getName()].clear();
    std::shared_ptr<ZqScript::Script> script =
        engine.compile(ZqCore::String(source), ZqCore::String(scriptId.empty() ? u"(eval)" : scriptId), 0);
    parser->setIncludePath(includePath);
    if (script && engine.succeeded()) {
      // The evaluation may take place in an engine that is stopped in the middle of another
      // script, so level, profiling and flags are saved here and restored after the run.
      const int oldLevel = engine.getDebugLevel();
      engine.setDebugLevel(static_cast<int>(debugLevel));
      const int oldProfiling = engine.getProfilingLevel();
      engine.setProfilingLevel(static_cast<int>(profiling));
      const std::uint32_t oldFlags = engine.getDebugFlags();
      // Clears the bits in 0x403, keeps the others and adds the requested ones: old flags 0x411
      // with a request of 0x2 give 0x012.
      engine.setDebugFlags((oldFlags & ~0x403u) | flags);
      // Discards what was collected before, so that the profile stored after the run covers this
      // run alone.
      debug->getProfilerData(nullptr, true);
      engine.execute(script, &value, timeout, 0, 0);
      engine.setDebugFlags(oldFlags);
      engine.setProfilingLevel(oldProfiling);
      engine.setDebugLevel(oldLevel);
      debug->getProfilerData(&data_->storedProfiles[engine.getName()], true);
    }
    // Reached after a failed compilation too. The error moves to the caller and the engine is left
    // without one, as the script it is stopped in may still go on.
    if (!engine.succeeded()) {
      error = engine.getError();
      engine.clearError();
    }
  }
  if (!error.isSet())
    result = P::describeValue(value, true) + u"," + P::escapeListField(value.toString(), 60000);
}

// Handles one request in four steps: find the command word, find or make the engine record it
// needs, run the command, and turn reply or error into the answer text. The return value is the
// error code, 0 for success.
std::int32_t IDEBackend::handleRequest(const Tellwyn::Message& request, SoString& resultText) {
  IDEBackendData& d = *data_;
  // The first request settles who the debugger is; events go to that address from then on, not to
  // the default one.
  if (d.peerVersion.empty()) {
    d.debuggerSpecifier = request.sender;
    d.peerVersion = request.getHeader("ProtocolVersion");
  }
  ZqCore::Error error;
  std::u16string result;
  std::unique_ptr<XML> reply;
  std::unique_ptr<XML> element;
  std::string word = request.getHeader("Command").str();
  // Without a "Command" header the name of the body's root element is the command. A body that
  // can't be parsed is answered at once, as there is no command to run.
  if (word.empty() && !request.body.empty()) {
    element = XML::parse(request.body.view(), error);
    if (!element) {
      resultText = SoString(U8(error.getFullText()));
      return error.getCode();
    }
    word = U8(element->getName());
  }
  const bool xml = element != nullptr;
  const int code = P::lookup(word);
  int errorCode = 0;
  // An unknown word is an error only in header form. In XML form it is passed on to the debug
  // interface, which may know it.
  if (!xml && code == P::kUnknownCommand) errorCode = P::kErrorNotFound;
  const std::string engineName =
      xml ? U8(element->getAttribute(u"engine")) : request.getHeader("Engine").str();
  IDEEngineData* record = errorCode == 0 ? d.byName(engineName) : nullptr;
  IDEEngineData* temporary = nullptr;
  // Codes from 0x2000, and 0x1005 with an engine name, work on any engine that can be found and
  // get a record for this request only. Codes below 0x1000 control a running script, so the engine
  // must be the current one, and its record stays. The codes between need no engine.
  if (errorCode == 0 && record == nullptr) {
    if (code >= 0x2000 || (code == 0x1005 && !engineName.empty())) {
      ++d.busy;
      ZqScript::Engine* engine = findEngine(engineName);
      --d.busy;
      if (engine == nullptr) {
        errorCode = P::kErrorNotFound;
      } else {
        d.engines.push_back(std::make_unique<IDEEngineData>(this, engine, engineName));
        record = temporary = d.engines.back().get();
      }
    } else if (code < 0x1000) {
      ZqScript::Engine* running = ZqScript::Engine::getCurrent();
      if (running != nullptr && running->getName() == engineName) {
        d.engines.push_back(std::make_unique<IDEEngineData>(this, running, engineName));
        record = d.engines.back().get();
      } else {
        errorCode = P::kErrorNotFound;
      }
    }
  }
  // Two answers share this: the engine is in the middle of a script, and a second one can't be
  // started in it now.
  auto busyError = [&] { PushError(error, P::kErrorBusy, U16(P::kBusyText)); };
  // Gives a copy of the request under the name the debug interface expects; in header form it is
  // an empty element of that name.
  auto renamed = [&](const char16_t* name) {
    auto copy = element ? std::make_unique<XML>(*element) : std::make_unique<XML>(u"");
    copy->setName(name);
    return copy;
  };
  if (errorCode == 0) {
    switch (code) {
      case 0x1006:
        result = U16(P::infoText());
        break;
      case 0x1004:
        if (xml) {
          // Asking for the engines in XML also tells that this debugger wants its events in XML.
          d.xmlMode = true;
          std::u16string list;
          ++d.busy;
          listEngines(list);
          --d.busy;
          reply = EngineListElement(list);
        } else {
          ++d.busy;
          listEngines(result);
          --d.busy;
        }
        break;
      case 0x1010:
        d.xmlMode = true;
        break;
      case 0x1007:
        errorCode = userCommand(request, result);
        break;
      case 0x1002: {
        const std::u16string id =
            xml ? element->getAttribute(u"id") : U16(request.getHeader("ScriptID").view());
        std::u16string source;
        errorCode = getScriptSource(engineName, id, source);
        if (xml) {
          reply = std::make_unique<XML>(u"script");
          reply->setAttribute(u"id", id);
          reply->add(std::make_unique<XML>(XML::kText, source));
        } else {
          result = source;
        }
        break;
      }
      case 0x1003: {
        const std::u16string id =
            xml ? element->getAttribute(u"id") : U16(request.getHeader("ScriptID").view());
        const XML* sourceNode = xml ? element->find(u"source") : nullptr;
        const std::u16string source =
            xml ? (sourceNode ? sourceNode->toString(0) : u"") : U16(request.body.view());
        const int stored = putScriptSource(engineName, id, source);
        if (stored != 0) PushError(error, stored, id);
        break;
      }
      case 0x1005:
        if (record != nullptr) {
          // A file can't be run in an engine that is executing right now, not even at a break.
          if (record->engine == ZqScript::Engine::getCurrent()) {
            busyError();
          } else if (xml) {
            reply = record->debugInterface->executeXML(*renamed(u"eval"), error);
          } else {
            // Wrapped in a message of its own so that evaluate can do the work. The "Command"
            // header keeps evaluate in its header form, and the file takes the place of the script
            // id.
            Tellwyn::Message eval;
            eval.setHeader("Command", "Eval");
            eval.setHeader("ScriptID", request.getHeader("File").view());
            eval.target = SoString(d.ownName);
            eval.sender = d.debuggerSpecifier;
            eval.body = request.body;
            // The run's settings travel with it: without them a file run
            // by the debugger would run with debugging off.
            for (const char* name : {"ScriptTimeout", "DebugLevel", "Profiling", "DebugFlags"})
              if (!request.getHeader(name).empty()) eval.setHeader(name, request.getHeader(name).view());
            evaluate(result, *record->engine, eval, error);
          }
        } else if (ZqScript::Engine::getCurrent() != nullptr) {
          busyError();
        } else {
          const XML* sourceNode = xml ? element->find(u"source") : nullptr;
          const std::u16string source =
              xml ? (sourceNode ? sourceNode->toString(0) : u"") : U16(request.body.view());
          // Without an engine name the application runs the source itself, by way of a message.
          runFile(xml ? element->getAttribute(u"file") : U16(request.getHeader("File").view()), source);
        }
        break;
      case 0x2002:
      case 0x2105:
        // The current engine can evaluate only while it is stopped at a break, and only one text
        // at a time.
        if ((record->engine == ZqScript::Engine::getCurrent() && !record->stopped) || record->evaluating) {
          busyError();
        } else {
          // Kept because the evaluated text may end the engine, and its record with it; the flag
          // is reset only if the id still has a record.
          const std::uint32_t engineId = record->engine->getID();
          // Set only at a break. The hook uses it to tell text asked for by the debugger from the
          // script itself.
          record->evaluating = record->stopped;
          evaluate(result, *record->engine, request, error);
          if (IDEEngineData* still = d.byId(engineId)) still->evaluating = false;
        }
        break;
      case 0x2003:
        result = ListProperties(*record, U16(request.body.view()), U16(request.getHeader("Exclude").view()),
                                HeaderInt(request, "MaxArrayElements"), error);
        break;
      case 0x2001: {
        auto* parser = static_cast<ZqScript::ParserAPI*>(record->engine->getAPI(ZqScript::kAPIParser));
        const std::u16string includePath = parser != nullptr ? parser->getIncludePath() : u"";
        if (xml) {
          // Built from the entries themselves, so names with "," or "\"
          // stay whole.
          reply = std::make_unique<XML>(u"scripts");
          reply->setAttribute(u"includepath", includePath);
          for (const ScriptEntry& e : ScanScripts(d.scriptsFolder)) {
            XML* item = reply->addElement(u"script");
            item->setAttribute(u"name", e.name);
            item->setAttribute(u"id", e.uri);
            item->setAttribute(u"state", u"exec");
            if (!e.folder && access(U8(e.uri).c_str(), W_OK) != 0) item->setAttribute(u"readonly", u"true");
          }
        } else {
          listScripts(engineName, result);
          // The list must end with a newline, so that the next one makes an empty line. That line
          // parts the scripts from the include path: "a.js,/s/a.js\n\n/inc\n".
          if (!result.empty() && result.back() != u'\n') result += u'\n';
          result += u"\n" + P::escapeListField(includePath, -1) + u"\n";
        }
        break;
      }
      case 0x1009:
        result = ProfilerText(d, record, engineName);
        break;
      case 0x0102:
        // Moves the view to another stack frame and reports it in a separate "Frame" message. The
        // level is set first, since file and line are read for the frame chosen.
        record->debugInterface->setContextLevel(
            static_cast<int>(std::strtol(request.body.str().c_str(), nullptr, 10)));
        {
          Tellwyn::Message m;
          m.type = SoString("Debug");
          m.target = d.debuggerSpecifier;
          m.setHeader("Command", "Frame");
          m.setHeader("ProtocolVersion", P::kVersion);
          m.setHeader("Engine", record->name);
          const std::u16string file =
              ZqScript::DataPool::get().getSymbol(record->debugInterface->getSourceFileID());
          if (!file.empty()) m.setHeader("ScriptID", U8(file));
          m.setHeader("CurrentLine", static_cast<long>(record->debugInterface->getSourceLine()));
          m.setHeader("Frames", static_cast<long>(record->debugInterface->getStackDepth()));
          m.setHeader("Frame", static_cast<long>(record->debugInterface->getContextLevel()));
          d.endpoint->send(m, true, 0, nullptr);
        }
        break;
      case 'r':
      case 'b':
      case '!':
      case 's':
      case 'o':
      case 'i':
        if (code == 'b' && record->evaluating) {
          // Stops the text evaluated at the break; the break stays.
          record->breakRequested = true;
          break;
        }
        // For 'b' and '!' the hook returns false once when the script goes on; the other commands
        // withdraw such a request.
        record->breakRequested = code == 'b' || code == '!';
        if (xml) {
          // Remembered for onEngineExit, which sends no "Exit" to a debugger that asked for the
          // shutdown.
          d.shuttingDown = element->getBoolAttribute(u"shutdown");
          ZqCore::Error ignored;
          record->debugInterface->executeXML(*element, ignored);
        } else {
          d.shuttingDown = HeaderInt(request, "Shutdown") != 0;
          record->engine->setProfilingLevel(static_cast<int>(HeaderInt(request, "Profiling")));
          // Same rule as in evaluate: only the bits in 0x403 are taken from the request, the rest
          // stay as they are. Unlike there, nothing is restored, as the script goes on with these
          // settings.
          record->engine->setDebugFlags(static_cast<std::uint32_t>(HeaderInt(request, "DebugFlags")) |
                                        (record->engine->getDebugFlags() & ~0x403u));
          record->debugInterface->command(code, HeaderInt(request, "IgnoreErrors") != 0);
        }
        // Comes after the command, since it is what ends the loop in onBreak: the script then goes
        // on under the command just given.
        record->stopped = false;
        break;
      case 0x1008: {
        auto request2 = renamed(u"tofront");
        if (!xml) request2->setAttribute(u"id", U16(request.getHeader("ID").view()));
        reply = Ask(d, engineName, *request2, error);
        break;
      }
      case 0x1103:
        reply = Ask(d, engineName, *renamed(u"get-map"), error);
        break;
      case 0x1102:
        reply = Ask(d, engineName, *renamed(u"get-package"), error);
        break;
      case 0x2101:
      case 0x2102:
      case 0x2104:
        // Exists in XML form only; in header form the answer is empty.
        if (xml) reply = record->debugInterface->executeXML(*element, error);
        break;
      default:  // a word the table does not know, in XML form
        reply = Ask(d, engineName, *element, error);
        break;
    }
  }
  // Replies built as XML are marked with the engine asked for, so the debugger can tell them
  // apart.
  if (reply) {
    reply->setAttribute(u"engine", U16(engineName));
    result = reply->toXMLString(-1);
  }
  // An error replaces whatever result was built before it. The user command is left out, because
  // its own text and code are the answer.
  if (code != 0x1007) {
    if (errorCode != 0) PushError(error, errorCode);
    if (error.isSet()) result = error.getFullText();
  }
  const std::int32_t answer = code == 0x1007 ? errorCode : error.getCode();
  resultText = SoString(U8(result));
  // The record was needed for this request alone and goes once the answer text is complete; a
  // later request looks the engine up again.
  if (temporary != nullptr) {
    ZqScript::Engine* engine = temporary->engine;
    d.remove(temporary);
    ++d.busy;
    releaseEngine(engine);
    --d.busy;
  }
  return answer;
}

// Called by the engines while they execute: true lets the script go on, false stops it. Messages
// are served first, so a break or stop command takes effect in the same call.
bool IDEBackend::executionHook(ZqScript::Engine* engine) {
  if (gBackend != nullptr) gBackend->pumpMessages();
  if (engine != nullptr && gData != nullptr) {
    // Looked up after the pump, as the message just served may have added or removed the record.
    if (IDEEngineData* record = gData->byId(engine->getID())) {
      // A debugger that is gone while text it asked for runs at a break
      // ends that text and the script, as it ends the wait.
      if (record->evaluating && record->stopped) {
        const std::int64_t now = NowMs();
        if (gData->peerFailed) return false;
        // Asking whether the debugger runs means sending a ping, so it is done once per
        // kWaitStepMs at most, not on each call.
        if (now >= record->lastPeerCheckMs + kWaitStepMs) {
          record->lastPeerCheckMs = now;
          if (!Tellwyn::isRunning(gData->debuggerSpecifier.view())) {
            gData->peerFailed = true;
            record->debugInterface->command('!', true);
            return false;
          }
        }
      }
      // Used up here, so one request stops one script or one evaluated text.
      if (record->breakRequested) {
        record->breakRequested = false;
        return false;
      }
    } else if (engine->getError().getCode() == ZqScript::kErrorHalted) {
      // An engine without a record that was already halted must not be set going again by the hook
      // that was there before.
      return false;
    }
  }
  // The hook installed before this one has the last word; without one the script goes on.
  ZqScript::ExecutionHook previous = gData != nullptr ? gData->previousHook : nullptr;
  return previous != nullptr ? previous(engine) : true;
}

// ---------------------------------------------------------------- events

namespace {

// Header form of an event. The caller adds headers and body of its own; the script id is left out
// when it is empty.
void PrepareHeader(IDEBackendData& d, Tellwyn::Message& m, const std::string& engineName,
                   const std::string& scriptId, const char* command) {
  m.type = SoString("Debug");
  m.target = d.debuggerSpecifier;
  m.setHeader("Command", command);
  m.setHeader("ProtocolVersion", P::kVersion);
  m.setHeader("Engine", engineName);
  if (!scriptId.empty()) m.setHeader("ScriptID", scriptId);
}

// XML form of an event. The element is written into the body here, so it must be complete before
// the call; later changes to it are not sent.
void PrepareXml(IDEBackendData& d, Tellwyn::Message& m, const std::string* engineName, XML& element) {
  m.type = SoString("Debug");
  m.target = d.debuggerSpecifier;
  m.setHeader("ProtocolVersion", P::kVersion);
  if (engineName != nullptr) element.setAttribute(u"engine", U16(*engineName));
  m.body = SoString(element.toUTF8());
}

// Puts the two characters "\n" in place of each line break, so an error message of several lines
// fits into one header.
std::string Escaped(std::u16string text) {
  std::u16string out;
  for (char16_t c : text) {
    if (c == u'\n') {
      out += u"\\n";
    } else {
      out += c;
    }
  }
  return U8(out);
}

}  // namespace

namespace {
// Makes sure that the debugger runs, starting it if need be, and sends it a connect request with
// the engine list. This can block for up to kConnectWaitMs. False when there is no launcher, the
// launch fails, the time runs out or the request isn't delivered at once; one that was only parked
// counts as not delivered.
bool RequestConnection(IDEBackend& backend, IDEBackendData& d, const std::string& engineName,
                       const std::u16string& argument, const XML* description) {
  if (!Tellwyn::isRunning(d.debuggerSpecifier.view())) {
    if (!d.launcher || !d.launcher(d.debuggerSpecifier.view(), "-RemoteLaunch")) return false;
    // The wait is counted in wall time, as the debugger's start takes.
    std::int64_t t0 = ZqCore::Time::getUTCTime();
    const std::int64_t deadline = t0 + IDEBackend::kConnectWaitMs;
    for (;;) {
      const std::int64_t now = ZqCore::Time::getUTCTime();
      if (now > deadline) return false;
      // Pings about once a second while the loop itself turns faster; t0 moves on with each ping,
      // not with each turn.
      if (now >= t0 + 1000) {
        t0 = now;
        if (Tellwyn::isRunning(d.debuggerSpecifier.view())) break;
      }
      // Sleeps, so that the program's thread is not burnt while it waits.
      SleepOnClock(IDEBackend::kWaitStepMs, nullptr);
    }
  }
  Tellwyn::Message m;
  std::u16string list;
  // Listing can name an engine, and no request may be served in between that would see a
  // half-built list.
  ++d.busy;
  backend.listEngines(list);
  --d.busy;
  if (d.xmlMode) {
    XML element(u"connect-request");
    // A description is passed only from a break, so it also decides the reason.
    element.setAttribute(u"reason", description != nullptr ? u"break" : u"launch");
    if (!argument.empty()) element.addElement(u"argument")->addText(argument);
    element.add(EngineListElement(list));
    if (description != nullptr) element.add(std::make_unique<XML>(*description));
    PrepareXml(d, m, &engineName, element);
  } else {
    PrepareHeader(d, m, engineName, "", "ConnectRequest");
    m.setHeader("Parameters", U8(argument));
    m.body = SoString(U8(list));
  }
  return d.endpoint->send(m, true, 0, nullptr);
}
}  // namespace

// Called by the engine at a break or error; the script stands still until this returns. It
// connects to the debugger if needed, reports the break and then serves requests until a command,
// a failure or the loss of the debugger ends the wait.
void IDEBackend::onBreak(ZqScript::Engine& engine) {
  IDEBackendData& d = *data_;
  auto* debug = static_cast<ZqScript::DebugAPI*>(engine.getAPI(ZqScript::kAPIDebug));
  ZqCore::Error error;
  std::unique_ptr<XML> description = debug->executeXML(XML(u"get-break"), error);
  // A break is reported even if the engine can't describe it; the fields then take their defaults,
  // such as line -1.
  if (!description) description = std::make_unique<XML>(u"break");
  IDEEngineData* record = d.byId(engine.getID());
  if (record == nullptr) {
    // With no debugger to be had, debugging of this engine is switched off and the script goes on
    // as if there had been no break.
    if (!RequestConnection(*this, d, engine.getName(), u"", description.get())) {
      engine.setDebugLevel(0);
      return;
    }
    // The null owner leaves out attaching and detaching: this engine came to the back end by
    // itself. The record stays until the engine exits.
    d.engines.push_back(std::make_unique<IDEEngineData>(nullptr, &engine, engine.getName()));
    record = d.engines.back().get();
  }
  // The break notification.
  auto m = std::make_unique<Tellwyn::Message>();
  if (d.xmlMode) {
    PrepareXml(d, *m, &record->name, *description);
  } else {
    const XML* frame = description->get_r(u"frame", 0);
    const XML* errorNode = description->get_r(u"error", 0);
    // A break and an error share one path; only an error element with content makes it an error.
    const bool isError = errorNode != nullptr && errorNode->childCount() > 0;
    PrepareHeader(d, *m, record->name, frame != nullptr ? U8(frame->getAttribute(u"file")) : "",
                  isError ? "Error" : "Break");
    if (isError) {
      const XML* first = errorNode->child(0);
      m->setHeader("ErrorCode", first->getIntAttribute(u"id"));
      m->setHeader("ErrorMessage", Escaped(first->toString(0)));
    }
    const XML* frames = description->get_r(u"stack/frameinfo", 0);
    m->setHeader("CurrentLine", frame != nullptr ? frame->getIntAttribute(u"line") - 1 : -1);
    m->setHeader("Frames", static_cast<long>(frames != nullptr ? frames->childCount() : 0));
    m->setHeader("Frame", 0L);
    std::u16string body;
    for (std::size_t i = 0; frames != nullptr && i < frames->childCount(); ++i)
      body += frames->child(i)->toString(0) + u"\n";
    const XML* source = description->get_r(u"source", 0);
    // An empty line parts the stack frames, one a line, from the source text.
    if (source != nullptr && source->childCount() > 0) body += u"\n" + source->child(0)->toString(0);
    m->body = SoString(U8(body));
  }
  // Asks for a notice if the message can't be delivered or is refused. It comes back as category 4
  // and sets peerFailed, which ends the wait below.
  m->responseRequest = SoString("Error");
  d.endpoint->send(*m, true, 0, nullptr);
  d.pendingBreak = std::move(m);

  // Reset after the send without losing its failure: an error from send is queued for this
  // endpoint and seen only by the next pump.
  d.peerFailed = false;
  record->breakRequested = false;
  record->stopped = true;
  // The loop holds on to the id, not the record, because each request served may remove the
  // record.
  const std::uint32_t id = engine.getID();
  std::int64_t t = NowMs();
  while ((record = d.byId(id)) != nullptr && record->stopped) {
    pumpMessages();
    record = d.byId(id);
    // A command served just now decided; a debugger that quits right after
    // it must not halt the script it let go.
    if (record == nullptr || !record->stopped) break;
    // breakRequested is left set here, so the hook stops the script on its next call; after a mere
    // failure of the debugger the script goes on.
    if (d.peerFailed || record->breakRequested) {
      record->stopped = false;
      continue;
    }
    if (!waitStep(engine)) {
      record->stopped = false;
      continue;
    }
    const std::int64_t now = NowMs();
    // The pause above ends early for each message, so the ping goes by the clock: a busy debugger
    // isn't pinged after every request.
    if (now >= t + kWaitStepMs) {
      if (!Tellwyn::isRunning(d.debuggerSpecifier.view())) {
        record->stopped = false;
        // The debugger has gone without a command, so the script gets the same stop command it
        // could have sent.
        record->debugInterface->command('!', true);
      }
      t = now;
    }
  }
}

// Tells the debugger that an engine is gone, unless it isn't running or asked for the shutdown
// itself. Engines without a record are passed over in silence.
void IDEBackend::onEngineExit(ZqScript::Engine& engine) {
  IDEBackendData& d = *data_;
  if (IDEEngineData* record = d.byId(engine.getID())) {
    if (Tellwyn::isRunning(d.debuggerSpecifier.view()) && !d.shuttingDown) {
      Tellwyn::Message m;
      if (d.xmlMode) {
        XML element(u"exit");
        PrepareXml(d, m, &record->name, element);
      } else {
        PrepareHeader(d, m, record->name, "", "Exit");
      }
      d.endpoint->send(m, true, 0, nullptr);
    }
    // Done after the message, which still takes the engine's name from the record, and done even
    // when no message is sent.
    d.remove(record);
  }
  // The shutdown mark holds for one exit only; the next engine's exit is reported again.
  d.shuttingDown = false;
}

// Sends a script's output to the debugger without waiting for an answer. For an engine without a
// record it asks for a connection first, which may start the debugger and hold the script for up
// to kConnectWaitMs.
void IDEBackend::onOutput(ZqScript::Engine& engine, const std::u16string& text) {
  IDEBackendData& d = *data_;
  if (d.byId(engine.getID()) == nullptr && !RequestConnection(*this, d, engine.getName(), u"", nullptr)) {
    // Nobody to tell: debugging of this engine ends here, so that the
    // next line does not try again.
    engine.setDebugLevel(0);
    return;
  }
  Tellwyn::Message m;
  if (d.xmlMode) {
    XML element(u"print");
    element.addText(text);
    PrepareXml(d, m, &engine.getName(), element);
  } else {
    PrepareHeader(d, m, engine.getName(), "", "Print");
    m.body = SoString(U8(text));
  }
  d.endpoint->send(m, true, 0, nullptr);
}

}  // namespace ZqObjects
