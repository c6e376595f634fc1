/*
 * Runs scripts in a real engine against the Tellwyn classes and checks both what the script sees
 * and what the C++ message holds. The base fixture joins an engine, a main endpoint served by the
 * script handler and a peer that records messages and answers 42; PumpAll carries requests and
 * answers between the two. The derived fixture adds a user data folder for startup scripts and
 * dictionaries. URL parts and target lists are tested at the end without an engine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Jaxtel/ZqScript.h"
#include "base/Clock.h"
#include "messaging/connector/TellwynContext.h"
#include "messaging/core/Message.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/script/HelperObjects.h"
#include "messaging/script/ScriptText.h"
#include "messaging/script/StartupScripts.h"
#include "messaging/script/TargetQueries.h"
#include "messaging/script/TellwynFactory.h"
#include "messaging/script/TellwynLiveObject.h"
#include "messaging/tests/TestSupport.h"
#include "messaging/transport/PrivateData.h"
#include "testing/TempFiles.h"

using ZqObjects::SoString;
using ZqObjects::Tellwyn;
using ZqObjects::TellwynLiveObject;
using ZqObjects::TellwynLiveObjectFactory;
using Message = ZqObjects::Tellwyn::Message;
using messaging_test::Unique;

namespace {

namespace fs = std::filesystem;

// What a peer endpoint of the test received, and what it answers.
class Peer : public Tellwyn::MsgHandler {
 public:
  // Keeps a reference to the list, which therefore has to outlive the endpoint this handler
  // serves.
  explicit Peer(std::vector<Message>& seen, std::int32_t code = 0, std::string result = "42")
      : seen_(seen), code_(code), result_(std::move(result)) {}
  std::int32_t handle(int category, Message& m, SoString& result) override {
    (void)category;
    // Stores a copy, and since copying a message reverses its header list, recorded headers are
    // looked up by name and not by place.
    seen_.push_back(m);
    result = SoString(result_);
    return code_;
  }

 private:
  std::vector<Message>& seen_;
  std::int32_t code_;
  std::string result_;
};

std::u16string U16(const std::string& text) { return ZqObjects::ScriptText::FromUtf8(text); }

// The value of the script's last statement as text, or "error <number>:
// <message>".
std::string Run(ZqScript::Engine& engine, const std::string& script) {
  ZqCore::Variant value;
  if (!engine.evaluate(ZqCore::String(U16(script)), &value, 0, 1, 0, 0, 0)) {
    // The reference points into the engine, so the text is built before clearError, which lets the
    // next script start without the old error.
    const ZqCore::Error& e = engine.getError();
    std::string text =
        "error " + std::to_string(e.getCode()) + ": " + ZqObjects::ScriptText::ToUtf8(e.getFullText());
    engine.clearError();
    return text;
  }
  return ZqObjects::ScriptText::ToUtf8(value.toString());
}

// Builds the world the scripts run in: classes registered first, then an engine, its handler, and
// the two endpoints. TearDown goes the other way, because the handler uses the engine and the
// endpoints use the classes.
class ScriptClasses : public ::testing::Test {
 protected:
  void SetUp() override {
    messaging_test::OwnFolders();
    ASSERT_TRUE(ZqObjects::initializeScriptClasses(own_, false));
    ASSERT_NE(TellwynLiveObjectFactory::registered(), nullptr);
    engine_ = ZqScript::Engine::createEngine(0);
    handler_ = new TellwynLiveObject::JaxtelHandler(engine_);
    main_ = new Tellwyn(own_, handler_, true, nullptr);
    peer_ = new Tellwyn(peerName_, new Peer(peerSeen_), false, nullptr);
  }
  void TearDown() override {
    delete peer_;
    // The handler is taken out of the endpoint so that it can be deleted here exactly once. The
    // peer's handler gets no delete of its own, as it stays with its endpoint.
    main_->data().detachHandler(handler_);
    delete main_;
    delete handler_;
    delete engine_;
    EXPECT_TRUE(ZqObjects::terminateScriptClasses());
    EXPECT_EQ(ZqCore::LiveObject::getFactory("Tellwyn", 0x10000), nullptr);
  }
  // An exchange needs several passes: the request has to arrive, be handled, and its answer has to
  // come back.
  void PumpAll() {
    for (int i = 0; i < 5; ++i) Tellwyn::pump(3, nullptr);
  }
  std::string Run(const std::string& script) { return ::Run(*engine_, script); }
  // The message behind a script value that holds a message object.
  Message* MessageOf(const std::string& expression) {
    // The pointer belongs to the script object, so it is usable only while the script still holds
    // that object. It is null when the expression fails or yields something else.
    ZqCore::Variant value;
    if (!engine_->evaluate(ZqCore::String(U16(expression)), &value, 0, 1, 0, 0, 0)) return nullptr;
    auto* object = dynamic_cast<TellwynLiveObject*>(value.getLiveObject());
    return object != nullptr ? object->message() : nullptr;
  }

  base::ManualClock clock_{0, 133000000000000000ull};
  base::ScopedClock scoped_{clock_};
  // The process id keeps tests that run at the same time from sharing endpoint names. Being
  // declared first, it is ready when own_ is built from it.
  std::string app_ = "kapp" + std::to_string(::getpid());
  std::string own_ = app_ + "-5.0-en_us";
  std::string peerName_ = Unique("peer") + "-1.0";
  std::vector<Message> peerSeen_;
  ZqScript::Engine* engine_ = nullptr;
  TellwynLiveObject::JaxtelHandler* handler_ = nullptr;
  Tellwyn* main_ = nullptr;
  Tellwyn* peer_ = nullptr;
};

TEST_F(ScriptClasses, MessageUrlsFillTargetBodyAndHeaders) {
  struct Case {
    const char* url;
    const char* expected;  // target|body|headers front first, or the error
  };
  // The first path segment names the target and the next one follows it after #. Query pairs
  // become headers, each new one in front, so flag then k list as k=1,flag=; a pair without a name
  // is dropped. A leading body ends at the next &, but the one behind && takes all the rest, which
  // is why c=d lands in the body. Another scheme, or an address without host part, gives an empty
  // message, while text that is no URL raises error 19.
  const Case cases[] = {
      {"vostrel-tellwyn://host/kapp-5.0/main?body=app.name&X-Take=7", "kapp-5.0#main|app.name|X-Take=7"},
      {"vostrel-tellwyn://host/kapp-5.0//main", "kapp-5.0#main||"},
      {"vostrel-tellwyn://host/kapp-5.0", "kapp-5.0||"},
      {"vostrel-tellwyn:kapp", "||"},
      {"vostrel-tellwyn://h/a?x=1&&body=b&c=d", "a|b&c=d|x=1"},
      {"vostrel-tellwyn://h/a?flag&=skipped&k=1", "a||k=1,flag="},
      // Escapes stay (the URL layer writes those of letters and digits plainly).
      {"vostrel-tellwyn://h/a?body=%41%20b", "a|A%20b|"},
      {"https://example.com/kapp/main?body=x", "||"},
      {"not a url", "error 19"},
      {"", "error 19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string result =
        Run(std::string("var m = new Tellwyn('") + c.url + "'); var h = []; m.target + '|' + m.body + '|'");
    // The constructor threw, so m still is the message of an earlier case and must not be
    // inspected. Eight characters cover the word and the number 19.
    if (std::string(c.expected).rfind("error", 0) == 0) {
      EXPECT_EQ(result.substr(0, 8), c.expected);
      continue;
    }
    Message* m = MessageOf("m");
    ASSERT_NE(m, nullptr);
    std::string headers;
    for (const Tellwyn::Header* h = m->firstHeader(); h != nullptr; h = h->next)
      headers += (headers.empty() ? "" : ",") + h->name.str() + "=" + h->value.str();
    EXPECT_EQ(result + headers, c.expected);
    EXPECT_EQ(m->type, "Jaxtel");
    EXPECT_EQ(m->version, "2.05");
  }
}

TEST_F(ScriptClasses, PropertiesReadBackAndTimeoutIsHeldUnsigned) {
  EXPECT_EQ(Run("var m = new Tellwyn(); m.timeout = -1; m.sender = 'a'; m.type = 'Take'; m.body = 'Grüße ✓';"
                "[m.timeout, m.sender, m.type, m.body].join('|')"),
            "-1|a|Take|Grüße ✓");
  Message* m = MessageOf("m");
  ASSERT_NE(m, nullptr);
  // The script reads back -1, but the message holds 2^32 - 1 = 4294967295.
  EXPECT_EQ(m->timeout, 4294967295LL);
  EXPECT_EQ(m->body,
            "Gr\xC3\xBC\xC3\x9F"
            "e \xE2\x9C\x93");
  // Not writable: "headers" stays the same collection.
  EXPECT_EQ(Run("m.headers = 5; typeof m.headers"), "object");
}

TEST_F(ScriptClasses, HeaderCollectionReadsAddsAndReportsMissingNames) {
  Run("var m = new Tellwyn('vostrel-tellwyn://h/a?A=1&B=2'); var h = m.headers;");
  EXPECT_EQ(Run("h.A + h.B"), "12");
  EXPECT_EQ(Run("try { h.C; 'read' } catch (e) { e.number }"), "2");
  EXPECT_EQ(Run("try { h.a; 'read' } catch (e) { e.number }"), "2");  // names are exact
  EXPECT_EQ(Run("h.C = 'ç3'; h.C"), "ç3");
  // Overwriting turns the number into text and leaves the header where it is, so C remains in
  // front below.
  EXPECT_EQ(Run("h.A = 9; h.A"), "9");
  Message* m = MessageOf("m");
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->firstHeader(), nullptr);
  EXPECT_EQ(m->firstHeader()->name, "C");  // new headers go to the front
  EXPECT_EQ(m->firstHeader()->value,
            "\xC3\xA7"
            "3");
  EXPECT_EQ(m->getHeader("A"), "9");
}

TEST_F(ScriptClasses, SendDoublesBackslashesAndResultReachesTheObject) {
  // C++ and the script each halve the backslashes, so the body is a, one backslash, b. It goes out
  // with two and the object keeps its one. The empty type is sent as Jaxtel.
  Run("var got = []; var m = new Tellwyn(); m.target = '" + peerName_ +
      "'; m.type = ''; m.body = 'a\\\\b';"
      "m.onResult = function(r) { got.push(r.body + '/' + r.type); };");
  EXPECT_EQ(Run("m.send()"), "true");
  EXPECT_EQ(Run("m.body + '|' + m.type"), "a\\b|Jaxtel");
  // A true from send() means accepted, not delivered: the peer sees nothing before the first pump.
  ASSERT_EQ(peerSeen_.size(), 0u);
  PumpAll();
  ASSERT_EQ(peerSeen_.size(), 1u);
  EXPECT_EQ(peerSeen_[0].body, "a\\\\b");
  EXPECT_EQ(peerSeen_[0].type, "Jaxtel");
  EXPECT_EQ(peerSeen_[0].responseRequest, "Result Processed");
  EXPECT_EQ(Run("got.join(',')"), "42/Jaxtel");
  EXPECT_EQ(Run("Tellwyn.pendingResponses"), "0");
  // A Jaxtel message without body is not sent.
  EXPECT_EQ(Run("var e = new Tellwyn(); e.target = '" + peerName_ + "'; e.send()"), "false");
}

TEST_F(ScriptClasses, CustomTypesWaitForTheirOwnCallback) {
  // Both callbacks are set, yet one send waits once: for the type Take the answer goes to
  // onResultTake and the plain onResult stays silent.
  Run("var got = []; var m = new Tellwyn(); m.target = '" + peerName_ +
      "'; m.type = 'Take'; m.body = 'x';"
      "m.onResult = function(r) { got.push('plain'); }; m.onResultTake = function(r) { got.push('Take:' + "
      "r.body); };"
      "m.send();");
  EXPECT_EQ(Run("Tellwyn.pendingResponses"), "1");
  PumpAll();
  EXPECT_EQ(Run("got.join(',')"), "Take:42");
  EXPECT_EQ(Run("Tellwyn.pendingResponses"), "0");
}

TEST_F(ScriptClasses, ReceivedMessagesReachOnReceiveAndKeptObjectsAreEmptied) {
  // Evaluates the request body, so each request chooses its own outcome: "1+2" returns 3 and
  // "boom" throws. The two kept variables let the test look at the objects after the callback is
  // over.
  Run("var kept, keptHeaders; Tellwyn.onReceive = function(m) { kept = m; keptHeaders = m.headers; if "
      "(m.body == 'boom') throw new RangeError('no "
      "take');"
      " return eval(m.body); };");
  auto ask = [&](const std::string& body) {
    Message request;
    request.target = main_->getSpecifier();
    request.sender = peer_->getSpecifier();
    request.body = SoString(body);
    request.responseRequest = SoString("Result Error");
    request.setHeader("X-Scene", body);
    ASSERT_TRUE(peer_->send(request, false, 0, nullptr));
    PumpAll();
  };
  ask("1+2");
  ask("boom");
  // Each request is also answered "Processed".
  std::vector<const Message*> answers;
  // The pointers stay valid because nothing pumps, and so nothing grows peerSeen_, while they are
  // in use.
  for (const Message& m : peerSeen_)
    if (m.type != "Processed") answers.push_back(&m);
  ASSERT_EQ(answers.size(), 2u);
  // Answers reach handlers as Jaxtel messages marked as result or error.
  EXPECT_NE(answers[0]->result, Message::kAbsent);
  EXPECT_EQ(answers[0]->body, "3");
  EXPECT_NE(answers[1]->error, Message::kAbsent);
  EXPECT_EQ(answers[1]->body, "RangeError: no take");
  EXPECT_EQ(answers[1]->getHeader("Error-Code"), "1");
  // The object a script kept shows a message of its own, with defaults.
  EXPECT_EQ(Run("[kept.body, kept.type, kept.sender].join('|')"), "|Jaxtel|");
  // A header collection read in the callback still shows the message it
  // was read from, which it keeps alive.
  EXPECT_EQ(Run("keptHeaders['X-Scene']"), "boom");
  EXPECT_EQ(Run("try { kept.headers['X-Scene'] } catch (e) { e.number }"), "2");
}

TEST_F(ScriptClasses, AnswersWithoutWaitingObjectGoToTheClassCallbacks) {
  Run("var errors = []; Tellwyn.onError = function(m) { errors.push(m.body + '/' + m.headers['Error-Code']); "
      "};");
  Message failing;
  failing.target = main_->getSpecifier();
  failing.sender = peer_->getSpecifier();
  failing.type = SoString("Error");
  failing.body = SoString("ERROR: MESSAGE REJECTED");
  failing.error = 4;
  failing.setHeader("Error-Code", "53");
  ASSERT_TRUE(peer_->send(failing, false, 0, nullptr));
  PumpAll();
  EXPECT_EQ(Run("errors.join(',')"), "ERROR: MESSAGE REJECTED/53");
}

TEST_F(ScriptClasses, DeletingAnEngineRemovesItsReplyHandlers) {
  ZqScript::Engine* other = ZqScript::Engine::createEngine(0);
  // One send with two callbacks makes two waiting entries, one for the result and one for the
  // time-out.
  EXPECT_EQ(::Run(*other, "var m = new Tellwyn(); m.target = '" + peerName_ +
                              "'; m.body = 'x'; m.onResult = function() {}; m.onTimeout = function() {};"
                              "m.timeout = 30; m.send(); Tellwyn.pendingResponses"),
            "2");
  ZqCore::Variant value;
  ASSERT_TRUE(other->evaluate(ZqCore::String("m"), &value, 0, 1, 0, 0, 0));
  auto* object = dynamic_cast<TellwynLiveObject*>(value.getLiveObject());
  ASSERT_NE(object, nullptr);
  const auto serial = static_cast<std::int32_t>(object->message()->serialNumber);
  // Drops the hold of the C++ side, so that after m = null only the waiting entries keep the
  // object alive.
  value.setUndefined();
  // The handlers hold the object for the script, which lets it go.
  ::Run(*other, "m = null;");
  TellwynLiveObjectFactory* factory = TellwynLiveObjectFactory::registered();
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(factory->pendingCount(other), 2u);
  EXPECT_EQ(factory->bindingCount(), 2u);
  EXPECT_NE(main_->findHandler("Result", serial), nullptr);
  EXPECT_NE(main_->findHandler("Timeout", serial), nullptr);
  // Has to clear both the factory's bindings and the handlers in main_, or the answer would call
  // into a deleted engine.
  delete other;
  EXPECT_EQ(factory->bindingCount(), 0u);
  EXPECT_EQ(factory->pendingEngineCount(), 0u);
  EXPECT_EQ(main_->findHandler("", serial), nullptr);
  // The answer that still comes finds nobody waiting and harms nothing.
  PumpAll();
  EXPECT_EQ(peerSeen_.size(), 1u);
}

TEST_F(ScriptClasses, TwoSendsOfOneObjectWaitUnderEachSerial) {
  Run("var got = []; var m = new Tellwyn(); m.target = '" + peerName_ +
      "'; m.body = 'x'; m.onResult = function(r) { got.push(r.body); }; m.send(); m.send();");
  EXPECT_EQ(Run("Tellwyn.pendingResponses"), "2");
  PumpAll();
  EXPECT_EQ(Run("got.join(',')"), "42,42");
}

TEST_F(ScriptClasses, StaticMembersOfTheClass) {
  const std::string& app = app_;
  // The specifier splits at its hyphens into name, version and locale. It has no # part, so the
  // instance is empty.
  EXPECT_EQ(Run("[Tellwyn.appName, Tellwyn.appVersion, Tellwyn.appLocale, Tellwyn.appInstance].join('|')"),
            app + "|5.0|en_us|");
  EXPECT_EQ(Run("Tellwyn.appSpecifier"), own_);
  EXPECT_EQ(Run("[Tellwyn.__version__, Tellwyn.__jxversion__].join('|')"), "2.0|4.0.2");
  EXPECT_EQ(
      Run("var d = Tellwyn.__diagnostics__.split('\\n'); d[0] + '|' + (d.indexOf('\\tInstances: 2') > 0)"),
      "Tellwyn Diagnostics|true");
  EXPECT_EQ(Run("typeof Tellwyn.bringToFront()"), "undefined");
  EXPECT_EQ(Run("typeof Tellwyn.getGroupForSpecifier('a', 'b')"), "undefined");
  EXPECT_EQ(Run("typeof Tellwyn.getPreferredApp('a', '', 'g')"), "undefined");
  EXPECT_EQ(
      Run("[Tellwyn.getSpecifier('kapp'), Tellwyn.getDisplayName(), Tellwyn.getTargets().length].join('|')"),
      "||0");
  EXPECT_EQ(
      Run("Tellwyn.isRunning('" + peerName_ + "') + '|' + Tellwyn.isRunning('" + Unique("absent") + "-1.0')"),
      "true|false");
  EXPECT_EQ(Run("Tellwyn.__log__ = true; Tellwyn.__log__"), "true");
  // Writing the specifier changes the main endpoint's.
  EXPECT_EQ(Run("Tellwyn.appSpecifier = '" + app + "-6.0'; Tellwyn.appVersion"), "6.0");
  EXPECT_EQ(main_->getSpecifier(), app + "-6.0");
  // Instances of the class.
  EXPECT_EQ(Run("var a = new Tellwyn(); var b = Tellwyn(); (a instanceof Object) + '|' + b.type"),
            "true|Jaxtel");
}

TEST_F(ScriptClasses, ProxyObjectsBindPropertiesToFunctions) {
  // The getter is bound by the function's name. Inside getSize, this.size reads the stored 41 and
  // does not call the getter again, so p.size is 42 and calls is 1.
  EXPECT_EQ(Run("var p = new ProxyObject(); p.size = 41; p.calls = 0;"
                "p.getSize = function() { this.calls++; return this.size + 1; };"
                "p.__defineGetter__('size', 'getSize') + '|' + p.size + '|' + p.calls"),
            "true|42|1");
  // The setter takes 5 and stores 10 in another property, leaving size itself at 41, which the
  // next step shows.
  EXPECT_EQ(Run("p.setSize = function(v) { this.stored = v * 2; }; p.__defineSetter__('size', 'setSize');"
                "p.size = 5; p.stored"),
            "10");
  // A function name the object cannot call: a plain property.
  EXPECT_EQ(Run("p.__defineGetter__('size', 'nothing'); p.size"), "41");
  // An empty or omitted name removes the binding, so 7 is written directly and stored keeps its
  // 10.
  EXPECT_EQ(
      Run("p.__defineGetter__('size', ''); p.__defineSetter__('size'); p.size = 7; p.size + '|' + p.stored"),
      "7|10");
}

TEST_F(ScriptClasses, SecondInitializationRegistersNothing) {
  TellwynLiveObjectFactory* before = TellwynLiveObjectFactory::registered();
  ZqObjects::TellwynContext* context = Tellwyn::getContext();
  EXPECT_TRUE(ZqObjects::initializeScriptClasses("other-1.0", false));
  EXPECT_EQ(TellwynLiveObjectFactory::registered(), before);
  EXPECT_EQ(Tellwyn::getContext(), context);
}

}  // namespace

namespace {

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // Writing again replaces the file, and the temporary stream closes at the end of the statement,
  // so a script run next finds the full text.
  std::ofstream(path, std::ios::binary) << text;
}

// Points the user data folder at a temporary one through an environment variable, set after the
// base SetUp and taken back before the base TearDown. The folder is emptied first, so files of one
// test do not reach the next.
class StartupScripts : public ScriptClasses {
 protected:
  void SetUp() override {
    ScriptClasses::SetUp();
    data_ = kelvra::testkit::TempPath("userdata");
    fs::remove_all(data_);
    ::setenv("KELVRA_USER_DATA_DIR", data_.c_str(), 1);
    root_ = fs::path(data_) / ZqObjects::kStartupFolder;
  }
  void TearDown() override {
    ::unsetenv("KELVRA_USER_DATA_DIR");
    ScriptClasses::TearDown();
  }
  int RunStartup() { return ZqObjects::runStartupScripts(own_, engine_, nullptr, nullptr); }

  std::string data_;
  fs::path root_;
};

TEST_F(StartupScripts, LibraryFirstEachNameOnceHiddenAndOtherFilesSkipped) {
  Run("var order = [];");
  Write(root_ / "Library" / "common.jsx", "order.push('Library/common');");
  // Shares its file name with the one in Library, which comes first, so this one is skipped.
  Write(root_ / "Takes" / "common.jsx", "order.push('Takes/common');");
  Write(root_ / "Takes" / "takes.jsx", "order.push('Takes/takes');");
  Write(root_ / "Takes" / ".hidden.jsx", "order.push('hidden');");
  Write(root_ / "Takes" / "notes.txt", "order.push('txt');");
  Write(root_ / "Takes" / ".hidden" / "inner.jsx", "order.push('hidden folder');");
  Write(root_ / "Audio" / "audio.jsx", "order.push('Audio/audio');");
  Write(root_ / "top.jsx", "order.push('top');");  // only for loadAppScript
  EXPECT_EQ(RunStartup(), 0);
  // After Library the folders run in alphabetical order, Audio before Takes, not in the order they
  // were written.
  EXPECT_EQ(Run("order.join(',')"), "Library/common,Audio/audio,Takes/takes");
}

TEST_F(StartupScripts, ACompileErrorStopsCompilingButWhatCameBeforeRuns) {
  Run("var order = [];");
  Write(root_ / "Library" / "a.jsx", "order.push('a');");
  // The missing bracket ends the compiling here, so c is left out and the container holds only a.
  Write(root_ / "Library" / "b.jsx", "order.push('b'; // broken");
  Write(root_ / "Library" / "c.jsx", "order.push('c');");
  ZqScript::ScriptContainer container(true);
  EXPECT_NE(ZqObjects::compileStartupScripts(own_, container, nullptr, nullptr), 0);
  EXPECT_EQ(container.size(), 1u);
  EXPECT_EQ(RunStartup(), 0);
  EXPECT_EQ(Run("order.join(',')"), "a");
  // A script that throws is the run's result.
  Write(root_ / "Library" / "b.jsx", "throw new RangeError('stop');");
  EXPECT_NE(RunStartup(), 0);
}

TEST_F(StartupScripts, GivenFilesApplicationScriptsAndCompiledForms) {
  const std::string missing = data_ + "/absent.jsx";
  ZqScript::ScriptContainer container(true);
  // A given file that does not exist counts as nothing to do: no script and no error.
  EXPECT_EQ(ZqObjects::compileStartupScripts(own_, container, &missing, nullptr), 0);
  EXPECT_EQ(container.size(), 0u);
  EXPECT_EQ(ZqObjects::runStartupScripts(own_, engine_, &missing, nullptr), 0);

  Run("var loaded = [];");
  Write(root_ / "kapp.jsx", "loaded.push('kapp');");
  Write(root_ / "binonly.jsxbin", "loaded.push('bin');");
  EXPECT_EQ(Run("Tellwyn.loadAppScript('kapp') + '|' + Tellwyn.loadAppScript('nothing') + '|' + loaded"),
            "0|0|kapp");
  // The compiled form is found, but Duktape's bytecode loader trusts its
  // input: it is refused, never run.
  ZqScript::ScriptContainer bin(true);
  EXPECT_NE(ZqObjects::compileAppScript("binonly", bin, nullptr), 0);
  EXPECT_EQ(Run("Tellwyn.loadAppScript('binonly'); loaded.join(',')"), "kapp");
  // Outside a script no engine is current.
  ZqCore::Variant result;
  ZqCore::Error error;
  ZqCore::Array args;
  args.setLength(1);
  args[0].setString(u"kapp");
  // Called directly from C++ and not by a running script, this gives a boolean false where the
  // scripts above get the number 0.
  TellwynLiveObjectFactory::registered()->call(TellwynLiveObjectFactory::kLoadAppScript, args, result, error);
  EXPECT_EQ(result.getType(), ZqCore::Variant::kBool);
  EXPECT_FALSE(result.getBool());
}

// A class for scripts that asks the localizers, as the program's texts do.
class Probe : public ZqCore::LiveObject {
 public:
  Probe() : ZqCore::LiveObject("Probe", true) {
    manager_.registerProperty("tr", 1, 0x45, "string,text:string");
    setPropertyManager(&manager_);
  }
  int call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
           ZqCore::Error& error) override {
    if (id != 1) return ZqCore::LiveObject::call(id, args, result, error);
    result.setString(ZqCore::Localizer::translate(args[0].toString(), args[1].toString(), u""));
    return 0;
  }

 private:
  ZqCore::LivePropertyManager manager_;
};

TEST_F(StartupScripts, LocalizerReadsTheScriptsDictionaryOnce) {
  auto* probe = new Probe();
  // This reference covers the time until the factory list has the probe; after release the test no
  // longer holds it, and removeFactory at the end takes it out.
  probe->addRef();
  ZqCore::LiveObject::addFactory(probe, 0x10000);
  probe->release();
  const fs::path folder = fs::path(data_) / "tools";
  // The name is built from the script's base name and the locale. One entry is quoted, one has
  // blanks around it, and the line ab is no entry at all and does not stop the reading of Roll.
  Write(folder / "tool" / "tool_de_DE.dat",
        "\"$$$/Take=Aufnahme\"\n  $$$/Scene=Szene  \nab\n$$$/Roll=Rolle\n");
  auto compile = [&](const std::string& text) {
    // The script needs no file on disk; its path alone tells the localizer to look in the folder
    // tool beside it.
    return engine_->compile(ZqCore::String(U16(text)), ZqCore::String(U16((folder / "tool.jsx").string())),
                            0);
  };
  auto execute = [&](const std::shared_ptr<ZqScript::Script>& script) {
    ZqCore::Variant value;
    EXPECT_TRUE(engine_->execute(script, &value, 0, 0, 0));
    return ZqObjects::ScriptText::ToUtf8(value.toString());
  };
  // Text of the form $$$/key=default falls back to what follows the equals sign, so Missing gives
  // Default. Without the leading $$$/ the text is returned whole, equals sign included.
  const auto german = compile(
      "[Probe.tr('$$$/Take=Take', 'de_DE'), Probe.tr('$$$/Scene=Scene', 'de_DE'),"
      " Probe.tr('$$$/Missing=Default', 'de_DE'), Probe.tr('plain=text', 'de_DE')].join('|')");
  ASSERT_TRUE(german);
  EXPECT_EQ(execute(german), "Aufnahme|Szene|Default|plain=text");
  ZqObjects::GlossetLocalizer& localizer = TellwynLiveObjectFactory::registered()->localizer();
  EXPECT_EQ(localizer.loads(), 1);
  EXPECT_EQ(execute(german), "Aufnahme|Szene|Default|plain=text");
  EXPECT_EQ(localizer.loads(), 1);  // same locale, info and script: not read again
  // A locale without dictionary gives the defaults, and the next lookup in
  // the locale before finds its texts again.
  const auto mixed =
      compile("[Probe.tr('$$$/Roll=Roll', 'fr_FR'), Probe.tr('$$$/Roll=Roll', 'de_DE')].join('|')");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(execute(mixed), "Roll|Rolle");
  // Text run without a script file keeps the last script's dictionary.
  EXPECT_EQ(Run("Probe.tr('$$$/Take=Take', 'de_DE')"), "Aufnahme");
  ZqCore::LiveObject::removeFactory("Probe");
}

TEST(ScriptUrl, PartsOfAUrl) {
  struct Case {
    const char* url;
    const char* parts;  // valid|scheme|host|port|user|path|query|fragment|location
  };
  // Escapes stay as written, and 65535 is the highest port there is. When the text is no URL, as
  // with the unclosed bracket, the parts read undefined and the location is empty.
  const Case cases[] = {
      {"https://crew@example.com:8080/takes/day1?scene=4&take=2#slate",
       "true|https|example.com|8080|crew|/takes/day1|scene=4&take=2|slate|"},
      {"https://example.com:65535/a", "true|https|example.com|65535||/a|||"},
      {"vostrel-tellwyn://h/a%20b?body=x%26y", "true|vostrel-tellwyn|h|||/a%20b|body=x%26y||"},
      {"no url", "false|undefined|undefined|undefined|undefined|undefined|undefined|undefined|"},
      {"http://[::1", "false|undefined|undefined|undefined|undefined|undefined|undefined|undefined|"},
  };
  const std::int32_t ids[] = {
      ZqObjects::URLObject::kValid, ZqObjects::URLObject::kScheme,   ZqObjects::URLObject::kHost,
      ZqObjects::URLObject::kPort,  ZqObjects::URLObject::kUser,     ZqObjects::URLObject::kPath,
      ZqObjects::URLObject::kQuery, ZqObjects::URLObject::kFragment, ZqObjects::URLObject::kLocation};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto* url = new ZqObjects::URLObject();
    url->addRef();
    ZqCore::Array args;
    args.setLength(1);
    args[0].setString(U16(c.url));
    ZqCore::Error error;
    // Succeeds for bad addresses too; whether the text was a URL is told by kValid.
    ASSERT_EQ(url->initialize(args, error), 0);
    std::string parts;
    for (const std::int32_t id : ids) {
      ZqCore::Variant value;
      EXPECT_EQ(url->get(id, value, error), 0);
      parts += (parts.empty() ? "" : "|") + ZqObjects::ScriptText::Text(value);
    }
    EXPECT_EQ(parts, c.parts);
    ZqCore::LiveObject* copy = nullptr;
    // Without the flag the copy has no address; with it the text is carried over, even an invalid
    // one. Each copy comes with a reference that the test gives back.
    ASSERT_EQ(url->clone(copy, false), 0);
    EXPECT_TRUE(static_cast<ZqObjects::URLObject*>(copy)->url().empty());
    copy->release();
    ASSERT_EQ(url->clone(copy, true), 0);
    EXPECT_EQ(ZqObjects::ScriptText::ToUtf8(static_cast<ZqObjects::URLObject*>(copy)->url()), c.url);
    copy->release();
    url->release();
  }
}

TEST(ScriptTargets, ListsShapedByVersionAndLocale) {
  // Mixes several versions and locales, an entry without locale, and one without version, which
  // appears in none of the lists.
  const std::vector<std::string> table = {"kelvra-4.0-en_us", "kelvra-5.0-en_us", "kelvra-5.0-de_de",
                                          "scope-2.0-en_us",  "scope-1.5",        "bare",
                                          "scope-3.0-de_de"};
  auto number = [](double v) {
    ZqCore::Variant x;
    x.setDouble(v);
    return x;
  };
  auto text = [](const char16_t* t) {
    ZqCore::Variant x;
    x.setString(t);
    return x;
  };
  ZqCore::Variant none;
  ZqCore::Variant null;
  null.setNull();
  struct Case {
    const char* what;
    ZqCore::Variant version;
    ZqCore::Variant locale;
    const char* listed;
  };
  // The version decides which entries are listed and how much of the name: undefined gives names
  // only, null the highest, 0 every version, 5 exactly that one, and a negative number those up to
  // its amount, so -2 takes scope-2.0 and scope-1.5 but not kelvra-4.0. Text that is no number
  // lists nothing. An undefined locale is left out and merges doubles, null spells each locale
  // out, and a text keeps matching ones regardless of case.
  const Case cases[] = {
      {"names", none, none, "kelvra,scope"},
      {"highest version per name", null, none, "kelvra-5.0,scope-3.0"},
      {"highest per name and locale", null, null,
       "kelvra-5.0-en_us,kelvra-5.0-de_de,scope-2.0-en_us,scope-1.5,scope-3.0-de_de"},
      {"every version", number(0), none, "kelvra-4.0,kelvra-5.0,scope-2.0,scope-1.5,scope-3.0"},
      {"one version", number(5), none, "kelvra-5.0"},
      {"up to a version", number(-2), none, "scope-2.0,scope-1.5"},
      {"no number", text(u"new"), none, ""},
      {"locale, upper case", none, text(u"DE_DE"), "kelvra-5.0-de_de,scope-3.0-de_de"},
      {"version and locale", number(5), text(u"en_us"), "kelvra-5.0-en_us"},
      {"up to a version with locale", number(-4.5), text(u"en_us"), "kelvra-4.0-en_us,scope-2.0-en_us"},
      {"every version with locales", number(0), null,
       "kelvra-4.0-en_us,kelvra-5.0-en_us,kelvra-5.0-de_de,scope-2.0-en_us,scope-1.5,scope-3.0-de_de"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string listed;
    for (const std::string& t : ZqObjects::TargetQueries::listTargets(table, c.version, c.locale))
      listed += (listed.empty() ? "" : ",") + t;
    EXPECT_EQ(listed, c.listed);
  }
}

}  // namespace
