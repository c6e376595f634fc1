/*
 * Runs small scripts in an engine with a debugger attached and checks what the debugger is told
 * and how its commands steer the script. A fixture ties engine and debugger together and runs each
 * source under one fixed file name, which the breakpoint requests repeat. While a script runs,
 * each stop calls the test's own handler, which sends XML requests to the debug API and then gives
 * a command. Tests that set the execution hook on the shared context take it away again after the
 * run. The last test checks the XML parser alone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Jaxtel/ZqDebug.h"
#include "Jaxtel/ZqScript.h"
#include "Jaxtel/ZqXml.h"
#include "base/Clock.h"

namespace {

using ZqCore::XML;

std::string U8(const std::u16string& s) { return ZqCore::ToEngineText(s); }

// A parse failure is recorded but does not end the test, and null comes back. Callers that
// dereference the result therefore need well-formed text.
std::unique_ptr<XML> Parse(const std::string& text) {
  ZqCore::Error error;
  auto xml = XML::parse(text, error);
  EXPECT_TRUE(xml) << U8(error.getFullText());
  return xml;
}

// A debugger that runs one step of the test at every stop.
class StepDebugger : public ZqScript::Debugger {
 public:
  std::function<void(ZqScript::Engine&, ZqScript::DebugAPI&)> atBreak;
  std::vector<std::u16string> output;
  int exits = 0;
  void onBreak(ZqScript::Engine& engine) override {
    auto* api = static_cast<ZqScript::DebugAPI*>(engine.getAPI(ZqScript::kAPIDebug));
    // Calling an empty std::function would throw, and some tests set no handler.
    if (atBreak) atBreak(engine, *api);
  }
  void onEngineExit(ZqScript::Engine&) override { ++exits; }
  void onOutput(ZqScript::Engine&, const std::u16string& text) override { output.push_back(text); }
};

// Folds three outcomes into one string that tests can compare: the error's code and text, the
// reply as XML, or an empty string when there is no reply.
std::string Ask(ZqScript::DebugAPI& api, const std::string& request) {
  ZqCore::Error error;
  auto reply = api.executeXML(*Parse(request), error);
  if (error.isSet()) return "error " + std::to_string(error.getCode()) + " " + U8(error.getFullText());
  return reply ? reply->toUTF8() : std::string();
}

// Members are destroyed in reverse order, so the debugger outlives the engine that points to it.
// The destructor body detaches it even before that. The API reference is taken from the engine and
// must not be used after it.
struct Fixture {
  StepDebugger debugger;
  std::unique_ptr<ZqScript::Engine> engine{ZqScript::Engine::createEngine(0)};
  ZqScript::DebugAPI& api = *static_cast<ZqScript::DebugAPI*>(engine->getAPI(ZqScript::kAPIDebug));
  Fixture() {
    engine->setName("dbg");
    engine->setDebugger(&debugger);
  }
  ~Fixture() { engine->setDebugger(nullptr); }
  // False means either that the source did not compile or that it failed while running; the
  // engine's error tells which. The timeout of 0 sets none.
  bool Run(const std::u16string& source, ZqCore::Variant* result = nullptr) {
    auto script = engine->compile(ZqCore::String(source), ZqCore::String(u"/scripts/t.js"), 0);
    return script && engine->execute(script, result, 0, 0, 0);
  }
};

const char16_t* const kScript =
    u"var total = 0;\n"                                                                         // 1
    u"function add(n) {\n"                                                                      // 2
    u"  var local = { a: 1 };\n"                                                                // 3
    u"  Object.defineProperty(local, 'k', { value: 7, writable: false, enumerable: true });\n"  // 4
    u"  total += n;\n"                                                                          // 5
    u"  return total;\n"                                                                        // 6
    u"}\n"                                                                                      // 7
    u"add(1);\n"                                                                                // 8
    u"add(2);\n";                                                                               // 9

TEST(JaxtelDebugger, StopsAtABreakpointEvaluatesInTheFrameAndSteps) {
  Fixture f;
  Ask(f.api, "<breakpoints><breakpoint file=\"/scripts/t.js\" line=\"5\"/></breakpoints>");
  std::vector<std::string> seen;
  int stops = 0;
  f.debugger.atBreak = [&](ZqScript::Engine&, ZqScript::DebugAPI& api) {
    ++stops;
    // The temporary error object lives until the end of this statement, long enough for the call;
    // its content is not looked at.
    auto brk = api.executeXML(*Parse("<get-break/>"), *std::make_unique<ZqCore::Error>());
    // A failed assertion here leaves only this handler, not the test.
    ASSERT_TRUE(brk);
    XML* frame = brk->get_r(u"frame", 0);
    seen.push_back(U8(frame->getAttribute(u"line")) + " " +
                   Ask(api, "<eval><source>n + local.a</source></eval>"));
    if (stops == 1) {
      EXPECT_EQ(api.getStackDepth(), 2);
      // The API counts lines from 0 and the XML from 1, so the same stop is 4 here and 5 in the
      // frame's attribute.
      EXPECT_EQ(api.getSourceLine(), 4);
      std::string props = Ask(api, "<get-properties object=\"local\" all=\"true\"/>");
      // The property k was defined with writable false, which must show as read-only; the plain
      // property a must not.
      EXPECT_NE(props.find("name=\"k\" readonly=\"true\">7<"), std::string::npos) << props;
      EXPECT_NE(props.find("name=\"a\" readonly=\"false\">1<"), std::string::npos) << props;
      EXPECT_NE(brk->toUTF8().find("<source>"), std::string::npos);
      api.command('o', false);
    } else if (stops == 2) {
      api.command('r', false);
    } else {
      api.command('r', false);
    }
  };
  ZqCore::Variant result;
  ASSERT_TRUE(f.Run(kScript, &result)) << U8(f.engine->getError().getFullText());
  EXPECT_EQ(result.toString(), u"3");
  // Ends the test before the indexing below could reach past the end.
  ASSERT_GE(seen.size(), 3u);
  // Each entry is the line and the value of n + local.a: 1 + 1 at the breakpoint and again after
  // the step, then 2 + 1 when the second call reaches the breakpoint.
  EXPECT_EQ(seen[0], "5 <eval type=\"number\">2</eval>");
  EXPECT_EQ(seen[1], "6 <eval type=\"number\">2</eval>");
  EXPECT_EQ(seen[2], "5 <eval type=\"number\">3</eval>");
}

TEST(JaxtelDebugger, ABreakpointWithAConditionStopsOnlyWhenItHolds) {
  Fixture f;
  // The first condition is false for add(1) and true for add(2). The second names an unknown
  // variable, and a condition that fails this way must count as not holding, so a single stop
  // remains.
  Ask(f.api,
      "<breakpoints><breakpoint file=\"/scripts/t.js\" line=\"5\" condition=\"n == 2\"/>"
      "<breakpoint file=\"/scripts/t.js\" line=\"6\" condition=\"nosuchname\"/></breakpoints>");
  std::vector<std::string> seen;
  f.debugger.atBreak = [&](ZqScript::Engine&, ZqScript::DebugAPI& api) {
    seen.push_back(Ask(api, "<eval><source>n</source></eval>"));
  };
  ASSERT_TRUE(f.Run(kScript));
  EXPECT_EQ(seen, (std::vector<std::string>{"<eval type=\"number\">2</eval>"}));
}

// An endless condition meets the script's time limit (the script then
// ends with its RangeError, without a stop) and the execution hook (a stop
// asked for while it runs stops the script at the breakpoint).
TEST(JaxtelDebugger, AnEndlessConditionEndsAtTheTimeLimitOrAStop) {
  base::ManualClock clock;
  // Declared after the clock, so it is destroyed first and the clock is still there when it goes.
  base::ScopedClock scoped(clock);
  const char* const endless =
      "<breakpoints><breakpoint file=\"/scripts/t.js\" line=\"5\" condition=\"for (;;) {}\"/></breakpoints>";
  {
    Fixture f;
    Ask(f.api, endless);
    int stops = 0;
    f.debugger.atBreak = [&](ZqScript::Engine&, ZqScript::DebugAPI&) { ++stops; };
    // The limit is in microseconds: ten looks of the hook at 50'000 each use it up, with no real
    // waiting.
    f.engine->setTimeLimit(500'000);
    f.engine->setDebugFlags(0x2);  // the script's own RangeError makes no stop
    // Each look of the hook is 50 ms of the process clock.
    ZqCore::Context::get().setExecutionHook([](ZqScript::Engine*) {
      static_cast<base::ManualClock&>(base::CurrentClock()).Advance(50'000);
      return true;
    });
    EXPECT_FALSE(f.Run(kScript));
    // The hook casts the current clock to a manual one, so it must not stay set once this test's
    // clock is gone.
    ZqCore::Context::get().setExecutionHook(nullptr);
    EXPECT_EQ(stops, 0);
    EXPECT_NE(U8(f.engine->getError().getFullText()).find("RangeError"), std::string::npos)
        << U8(f.engine->getError().getFullText());
  }
  {
    Fixture f;
    Ask(f.api, endless);
    std::vector<std::string> seen;
    f.debugger.atBreak = [&](ZqScript::Engine&, ZqScript::DebugAPI& api) {
      seen.push_back(Ask(api, "<eval><source>n</source></eval>"));
      api.command('!', true);
    };
    static int looks = 0;
    // A static keeps its value, so a repeated run of the test in one process needs this reset.
    looks = 0;
    // The third look is well inside the condition: the debugger's stop.
    ZqCore::Context::get().setExecutionHook([](ZqScript::Engine*) { return ++looks != 3; });
    EXPECT_FALSE(f.Run(kScript));
    ZqCore::Context::get().setExecutionHook(nullptr);
    // One stop, in the first call, where n is 1; the handler's command then halts the script.
    EXPECT_EQ(seen, (std::vector<std::string>{"<eval type=\"number\">1</eval>"}));
    EXPECT_EQ(f.engine->getError().getCode(), ZqScript::kErrorHalted);
  }
}

TEST(JaxtelDebugger, ProfilingSamplesTheRunningFunctions) {
  Fixture f;
  f.engine->setProfilingLevel(1);
  ASSERT_TRUE(
      f.Run(u"function spin() { var s = 0; for (var i = 0; i < 3000000; i++) s += i; return s; }\n"
            u"spin();\n"));
  std::vector<ZqScript::ProfilerData> records;
  // The flag also empties the engine's records, which the second call below relies on.
  f.api.getProfilerData(&records, true);
  bool sawSpin = false, sawRun = false;
  for (const auto& r : records) {
    const std::u16string function = ZqScript::DataPool::get().getSymbol(r.function);
    EXPECT_EQ(ZqScript::DataPool::get().getSymbol(r.file), u"/scripts/t.js");
    if (function == u"spin") sawSpin = r.count > 0;
    // The record with function 0 stands for the run itself and counts 1 for the single execution.
    if (r.function == 0) sawRun = r.count == 1;
  }
  EXPECT_TRUE(sawSpin);
  EXPECT_TRUE(sawRun);
  // Emptied by hand, so that the check shows the second call added nothing.
  records.clear();
  f.api.getProfilerData(&records, true);
  EXPECT_TRUE(records.empty());
}

TEST(JaxtelDebugger, AStopRequestBreaksALoopAndAHaltEndsIt) {
  Fixture f;
  int stops = 0;
  f.debugger.atBreak = [&](ZqScript::Engine&, ZqScript::DebugAPI& api) {
    ++stops;
    api.command('!', true);
  };
  // Each look asks for a stop, yet one is expected, because the handler halts the script at the
  // first.
  ZqCore::Context::get().setExecutionHook([](ZqScript::Engine*) { return false; });
  EXPECT_FALSE(f.Run(u"for (;;) {}"));
  // Left in place, the hook would ask for a stop in the second run too.
  ZqCore::Context::get().setExecutionHook(nullptr);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(f.engine->getError().getCode(), ZqScript::kErrorHalted);
  // The engine runs again afterwards, still debugged.
  f.engine->clearError();
  ZqCore::Variant result;
  EXPECT_TRUE(f.Run(u"1+1", &result));
  EXPECT_EQ(result.toString(), u"2");
}

TEST(JaxtelDebugger, UncaughtErrorsStopWithTheirMessageAndOutputGoesToTheDebugger) {
  Fixture f;
  std::string description;
  f.debugger.atBreak = [&](ZqScript::Engine&, ZqScript::DebugAPI& api) {
    description = Ask(api, "<get-break/>");
  };
  EXPECT_FALSE(f.Run(u"print('hello', 2);\nthrow new Error('boom');\n"));
  EXPECT_NE(description.find("<error><message id=\"1\">Error: boom</message></error>"), std::string::npos)
      << description;
  // The arguments of print are joined by a space and end with a line break.
  EXPECT_EQ(f.debugger.output, (std::vector<std::u16string>{u"hello 2\n"}));
  // Debugging off: neither stops nor output.
  f.engine->setDebugLevel(0);
  // Text left from the first run would fail the check below even if no stop came.
  description.clear();
  f.engine->clearError();
  // Holds both causes of a stop, a debugger statement and an uncaught error; the run still fails
  // because of the throw.
  EXPECT_FALSE(f.Run(u"debugger; throw 1;"));
  EXPECT_TRUE(description.empty());
}

TEST(JaxtelDebugger, AnEngineThatEndsTellsItsDebuggerAndAGoneDebuggerIsNeverCalled) {
  auto debugger = std::make_unique<StepDebugger>();
  {
    std::unique_ptr<ZqScript::Engine> engine(ZqScript::Engine::createEngine(0));
    engine->setDebugger(debugger.get());
  }
  // The engine was deleted at the end of the block while its debugger was alive, so it reported
  // its exit once.
  EXPECT_EQ(debugger->exits, 1);
  std::unique_ptr<ZqScript::Engine> engine(ZqScript::Engine::createEngine(0));
  engine->setDebugger(debugger.get());
  // The engine keeps the handle of a debugger that is gone. The script must pass its debugger
  // statement and its print without calling it, and still end with 5.
  debugger.reset();
  auto script = engine->compile(ZqCore::String(u"debugger; print('x'); 5"), ZqCore::String(u"x.js"), 0);
  ZqCore::Variant result;
  EXPECT_TRUE(engine->execute(script, &result, 0, 0, 0));
  EXPECT_EQ(result.toString(), u"5");
}

TEST(JaxtelXml, ReadsElementsAndRefusesDocumentTypes) {
  ZqCore::Error error;
  auto xml = XML::parse("<eval file=\"a&amp;b\"><source>1 &lt; 2</source></eval>", error);
  ASSERT_TRUE(xml);
  EXPECT_EQ(xml->getAttribute(u"file"), u"a&b");
  EXPECT_EQ(xml->get_r(u"source", 0)->toString(0), u"1 < 2");
  // References decoded on reading are escaped again on writing, so the text comes back unchanged.
  EXPECT_EQ(xml->toUTF8(), "<eval file=\"a&amp;b\"><source>1 &lt; 2</source></eval>");
  // The first two are refused for their document type. The others get as far as the reader: an
  // undefined entity, an element left open, and a text with no element.
  const char* const hostile[] = {
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><a>&b;</a>",
      "<a>&undefined;</a>",
      "<a><b></a>",
      "",
  };
  for (const char* text : hostile) {
    ZqCore::Error e;
    EXPECT_FALSE(XML::parse(text, e)) << text;
    // A null result must come with a reason in the error object.
    EXPECT_TRUE(e.isSet()) << text;
  }
}

}  // namespace
