// Fuzz harness: one debugger request, whatever the peer put in it, in either
// form. The first line is the "Command" header (empty: the XML form), the
// second the "Engine" header, the third the "ScriptID" header, the rest the
// body. Every request must end with an answer and leave the engine usable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Jaxtel/ZqScript.h"
#include "messaging/core/Message.h"
#include "messaging/core/Tellwyn.h"
#include "messaging/debugger/IDEBackend.h"
#include "testing/FuzzCheck.h"
#include "testing/TempFiles.h"

namespace {

struct Host {
  ZqObjects::Tellwyn* main = nullptr;
  ZqScript::Engine* engine = nullptr;
  ZqObjects::IDEBackend* backend = nullptr;
  Host() {
    // The sockets go in the test's own folder when it has one.
    if (std::getenv("KELVRA_RUNTIME_DIR") == nullptr)
      ::setenv("KELVRA_RUNTIME_DIR", kelvra::testkit::NewTempDir("debug-fuzz").c_str(), 1);
    ZqObjects::Tellwyn::init("kelvra-5.0", false);
    main = new ZqObjects::Tellwyn("kelvra-5.0", nullptr, true, nullptr);
    engine = ZqScript::Engine::createEngine(0);
    engine->setName("kelvra5");
    // A script that never ends must not stop the harness.
    engine->setTimeLimit(20'000);
    backend = new ZqObjects::IDEBackend();
    engine->setDebugger(static_cast<ZqScript::Debugger*>(backend));
  }
};

std::string_view Line(std::string_view& text) {
  const std::size_t eol = text.find('\n');
  const std::string_view line = text.substr(0, eol);
  text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Host host;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ZqObjects::Tellwyn::Message request;
  request.sender = ZqObjects::SoString("jxtoolkit#dbg");
  const std::string_view command = Line(text);
  const std::string_view engine = Line(text);
  const std::string_view script = Line(text);
  if (!command.empty()) request.setHeader("Command", command);
  if (!engine.empty()) request.setHeader("Engine", engine);
  if (!script.empty()) request.setHeader("ScriptID", script);
  request.body = ZqObjects::SoString(text);
  ZqObjects::SoString result;
  host.backend->handleRequest(request, result);
  KELVRA_FUZZ_CHECK(ZqScript::Engine::getCurrent() == nullptr);
  // The engine still runs scripts afterwards.
  host.engine->setDebugLevel(1);
  host.engine->clearError();
  ZqCore::Variant value;
  auto check = host.engine->compile(ZqCore::String("1+1"), ZqCore::String("check.js"), 0);
  // Five seconds, not the fuzz inputs' 20 ms: a loaded machine may hold the
  // harness longer than that between two statements.
  KELVRA_FUZZ_CHECK(check && host.engine->execute(check, &value, 5000, 0, 0) && value.toString() == u"2");
  return 0;
}
