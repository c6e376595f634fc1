/*
 * Checks the protocol texts, the reading of script files and the back end within one process,
 * handing requests straight to the handler instead of sending them from a debugger. The protocol
 * and file tests need no messaging. The back end tests share a fixture that brings up messaging, a
 * main endpoint and one engine. Each of them makes its own back end, which must be gone before the
 * fixture takes the rest down.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "messaging/core/Message.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/debugger/IDEBackend.h"
#include "messaging/debugger/IDEProtocol.h"
#include "messaging/debugger/ScriptFile.h"
#include "messaging/tests/TestSupport.h"
#include "messaging/transport/Identity.h"
#include "testing/TempFiles.h"

namespace {

using ZqObjects::IDEBackend;
using ZqObjects::Tellwyn;
namespace P = ZqObjects::IDEProtocol;
namespace SF = ZqObjects::ScriptFile;

// The limit is inclusive: five characters with a maximum of 5 stay whole, while ten are cut and
// marked with dots.
TEST(DebuggerProtocol, EscapesListFieldsAndCutsLongOnes) {
  struct Case {
    std::u16string in;
    long maximum;
    std::u16string out;
  } cases[] = {
      {u"a\\b,c\n", -1, u"a\\\\b\\,c\\n"},
      {u"0123456789", 5, u"01234..."},
      {u"01234", 5, u"01234"},
      {u",,,,,,", 3, u"\\,\\,\\,..."},  // cut first, then escaped
      {u"", 0, u""},
      {u"x", 0, u"..."},
  };
  for (const Case& c : cases) EXPECT_EQ(P::escapeListField(c.in, c.maximum), c.out);
}

// Another case or a trailing space makes a word unknown, as nothing is folded or trimmed.
TEST(DebuggerProtocol, LooksCommandsUpExactlyInTableOrder) {
  EXPECT_EQ(P::lookup("GetScript"), 0x1002);
  EXPECT_EQ(P::lookup("get-script"), 0x1002);
  EXPECT_EQ(P::lookup("GetClassInfo"), 0x1102);
  EXPECT_EQ(P::lookup("stepout"), 'i');
  EXPECT_EQ(P::lookup("getscript"), P::kUnknownCommand);
  EXPECT_EQ(P::lookup("GetScript "), P::kUnknownCommand);
  EXPECT_EQ(P::lookup(""), P::kUnknownCommand);
  const std::string info = P::infoText();
  EXPECT_EQ(info.rfind("4.0.2\nGetScript,PutScript,", 0), 0u);
  // The tail is 9 characters for ",stepover", 8 for ",stepout" and 1 for the line feed, 18 in all,
  // which also shows that no comma follows the last word.
  EXPECT_EQ(info.substr(info.size() - 18), ",stepover,stepout\n");
}

// Only regular files of bounded size are read; the rest answer at once.
TEST(DebuggerScriptFile, ReadsScriptsInTheirEncodingAndRefusesEverythingElse) {
  const std::string dir = kelvra::testkit::TempPath("files");
  std::filesystem::create_directories(dir);
  // Returns the path, so the table below can create each file in the row that expects something of
  // it.
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return dir + "/" + name;
  };
  // The two UTF-16 rows give their length of 6 explicitly, because a plain C string would end at
  // the first zero byte.
  struct Case {
    std::string path;
    int code;
    std::u16string text;
  } cases[] = {
      {write("utf8.js", "caf\xC3\xA9"), 0, u"caf\u00e9"},
      {write("bom.js", "\xEF\xBB\xBFx"), 0, u"x"},
      {write("le.js", std::string("\xFF\xFEh\0i\0", 6)), 0, u"hi"},
      {write("be.js", std::string("\xFE\xFF\0h\0i", 6)), 0, u"hi"},
      {write("latin1.js", "caf\xE9"), 0, u"caf\u00e9"},
      {write("empty.js", ""), 0, u""},
      {dir + "/missing.js", SF::kErrorOpen, u""},
      {dir, SF::kErrorNotRegular, u""},
      {"/dev/zero", SF::kErrorNotRegular, u""},
  };
  for (const Case& c : cases) {
    // Starting from a filled string shows that a failed read empties it too.
    std::u16string text = u"left over";
    EXPECT_EQ(SF::read(c.path, text), c.code) << c.path;
    EXPECT_EQ(text, c.text) << c.path;
  }
  // Opening a FIFO that has no writer normally blocks, so this would hang if the kind of file were
  // not checked.
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir + "/big.js";
  std::ofstream(big).close();
  // One byte over the limit, made by extending the empty file rather than by writing all that
  // data.
  std::filesystem::resize_file(big, SF::kMaxBytes + 1);
  const auto started = std::chrono::steady_clock::now();
  std::u16string text;
  EXPECT_EQ(SF::read(fifo, text), SF::kErrorNotRegular);
  EXPECT_EQ(SF::read(big, text), SF::kErrorTooLarge);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// Holds what a back end needs around it; the back end itself is left to the tests, so that one can
// destroy it midway.
class DebuggerBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    messaging_test::OwnFolders();
    ZqObjects::initIdentity();
    ASSERT_TRUE(Tellwyn::init("kelvra-5.0", false));
    main_ = new Tellwyn("kelvra-5.0", nullptr, true, nullptr);
    engine_.reset(ZqScript::Engine::createEngine(0));
    engine_->setName("kelvra5");
  }
  // Reverse of the set-up: the engine goes first, then the endpoint, then the messaging library
  // beneath it.
  void TearDown() override {
    engine_.reset();
    delete main_;
    Tellwyn::shutdown();
  }
  Tellwyn* main_ = nullptr;
  std::unique_ptr<ZqScript::Engine> engine_;
};

TEST_F(DebuggerBackend, OwnsItsEndpointAndAddressesTheDebugger) {
  IDEBackend backend;
  // The name is derived: the main endpoint's "kelvra-5.0" plus "#jxtk".
  EXPECT_EQ(backend.endpoint().getSpecifier(), "kelvra-5.0#jxtk");
  EXPECT_EQ(backend.debuggerSpecifier(), "jxtoolkit#dbg");
  EXPECT_EQ(IDEBackend::current(), &backend);
}

// A back end that goes leaves no engine pointing at it: the next stop or
// print of the engine reaches nobody instead of freed memory.
TEST_F(DebuggerBackend, DeletingItDetachesItFromEveryEngine) {
  auto backend = std::make_unique<IDEBackend>();
  engine_->setDebugger(static_cast<ZqScript::Debugger*>(backend.get()));
  // A second engine shows that the back end lets go of all the engines it was set on, not just the
  // first or the latest.
  std::unique_ptr<ZqScript::Engine> other(ZqScript::Engine::createEngine(0));
  other->setDebugger(static_cast<ZqScript::Debugger*>(backend.get()));
  backend.reset();
  EXPECT_EQ(engine_->getDebugger(), nullptr);
  EXPECT_EQ(other->getDebugger(), nullptr);
  EXPECT_EQ(IDEBackend::current(), nullptr);
  // Both the stop and the print would call a debugger; the value 3 shows the script ran past them
  // to its end.
  auto script = engine_->compile(ZqCore::String("debugger; print('x'); 3"), ZqCore::String("a.js"), 0);
  ZqCore::Variant value;
  EXPECT_TRUE(engine_->execute(script, &value, 0, 0, 0));
  EXPECT_EQ(value.toString(), u"3");
}

// Requests as they reach the handler; bodies here are what a peer may send.
TEST_F(DebuggerBackend, AnswersHostileAndUnknownRequestsWithErrors) {
  IDEBackend backend;
  // Builds a request as if from the debugger. An empty command leaves the header out, which makes
  // the handler take the body as the XML form. The answer is copied only for callers that pass a
  // string.
  auto ask = [&](const std::string& command, const std::string& body, std::string* text = nullptr) {
    Tellwyn::Message m;
    m.sender = ZqObjects::SoString("jxtoolkit#dbg");
    if (!command.empty()) m.setHeader("Command", command);
    m.setHeader("Engine", "kelvra5");
    m.body = ZqObjects::SoString(body);
    ZqObjects::SoString result;
    const int code = backend.handleRequest(m, result);
    if (text != nullptr) *text = result.str();
    return code;
  };
  std::string text;
  EXPECT_EQ(ask("", "<eval engine=\"kelvra5\"><source>1+", &text), ZqCore::XML::kErrorParse);
  EXPECT_NE(text.find("XML error"), std::string::npos);
  // 16 << 20 is 16,777,216 opening brackets, so the parser must give up on deep or endless markup
  // without exhausting the stack.
  EXPECT_EQ(ask("", std::string(16u << 20, '<')), ZqCore::XML::kErrorParse);
  EXPECT_EQ(ask("", "<!DOCTYPE x SYSTEM \"/etc/passwd\"><x/>", &text), ZqCore::XML::kErrorDoctype);
  // The answer must not carry text from the file the document type names; "root" would be the sign
  // of it.
  EXPECT_EQ(text.find("root"), std::string::npos);
  EXPECT_EQ(ask("Nope", ""), P::kErrorNotFound);
  EXPECT_EQ(ask("", ""), P::kErrorNotFound);          // no command, no body: an empty word
  EXPECT_EQ(ask("Continue", ""), P::kErrorNotFound);  // not running, not debugged
  // A request for an engine not debugged yet leaves no record behind.
  EXPECT_EQ(ask("Eval", "6*7", &text), 0);
  // The answer is the kind of the value, a comma and its text.
  EXPECT_EQ(text, "number,42");
  // Had the evaluation left a record of the engine, this could now be taken as control of a
  // debugged one.
  EXPECT_EQ(ask("Continue", ""), P::kErrorNotFound);
  // The engine's debug level is the same after an evaluation that throws.
  EXPECT_EQ(ask("Eval", "throw new RangeError('out')", &text), 1);
  EXPECT_EQ(text, "RangeError: out");
  EXPECT_EQ(engine_->getDebugLevel(), 1);
}

}  // namespace
