#pragma once
// The engine's debugging interfaces: the debugger an engine reports to, the
// debug interface of one engine ('debg'), its parser settings ('pars'), the
// symbol pool of the profiler records and the execution hook.
//
// A paused engine waits inside Duktape's debugger transport: while it waits,
// the debugger's onBreak runs on the engine's thread and everything it asks
// of the paused engine (its stack, values, properties) goes through the
// debug interface, never through a second script run.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Jaxtel/ZqCore.h"
#include "Jaxtel/ZqXml.h"

namespace ZqScript {

class Engine;

// Codes of getAPI.
inline constexpr std::uint32_t kAPIDebug = ('d' << 24) | ('e' << 16) | ('b' << 8) | 'g';
inline constexpr std::uint32_t kAPIParser = ('p' << 24) | ('a' << 16) | ('r' << 8) | 's';

// Errors of the engine's debugging.
inline constexpr int kErrorHalted = -34;     // the debugger halted the script
inline constexpr int kErrorNotPaused = 49;   // the engine is not stopped at a break
inline constexpr int kErrorNoDebugger = 50;  // the engine has no debugger

// Bits of the debug-flags word.
inline constexpr std::uint32_t kDebugBreakOnStart = 0x1;     // stop at the first statement
inline constexpr std::uint32_t kDebugIgnoreErrors = 0x2;     // an uncaught error does not stop
inline constexpr std::uint32_t kDebugBreakDisabled = 0x400;  // breakpoints and stops are off

// What an engine tells its debugger. Every call comes on the engine's
// thread. A debugger registers itself while it exists, so an engine never
// calls one that is gone.
class Debugger {
 public:
  Debugger();
  virtual ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;
  // The engine stopped (breakpoint, step, stop request, uncaught error);
  // it goes on when this returns, as the last command said.
  virtual void onBreak(Engine& engine) = 0;
  virtual void onEngineExit(Engine& engine) = 0;
  virtual void onOutput(Engine& engine, const std::u16string& text) = 0;
  // The debugger behind a handle given to Engine::setDebugger, or null
  // when the handle is no live debugger.
  static Debugger* fromHandle(void* handle);
};

// A compiled script: the name it was compiled under and its source.
class Script {
 public:
  Script(std::u16string name, std::u16string source) : name_(std::move(name)), source_(std::move(source)) {}
  const std::u16string& getName() const { return name_; }
  const std::u16string& getSource() const { return source_; }

 private:
  std::u16string name_;
  std::u16string source_;
};

// One profiler record: how often a function (or script) ran and for how
// long. Symbols turn into text through DataPool.
struct ProfilerData {
  std::int64_t time = 0;  // microseconds
  std::uint32_t file = 0;
  std::uint32_t function = 0;
  std::uint32_t count = 0;
  std::uint32_t line = 0;
};

// The process's symbol table of profiler records.
class DataPool {
 public:
  static DataPool& get();
  std::uint32_t symbol(const std::u16string& text);
  std::u16string getSymbol(std::uint32_t id) const;

 private:
  struct Impl;
  DataPool();
  std::unique_ptr<Impl> impl_;
};

// One engine's debug interface (getAPI(kAPIDebug)).
class DebugAPI {
 public:
  virtual ~DebugAPI() = default;
  // 'r' resume, 'b' and '!' stop (while running: at the next hook; '!'
  // while stopped halts the script with kErrorHalted), 's' step into,
  // 'o' step over, 'i' step out. The flag asks to ignore the next
  // uncaught error.
  virtual void command(int code, bool flag) = 0;
  // The XML debug commands of the engine (README); null when the command
  // has no reply element, the reason in `error` when it failed.
  virtual std::unique_ptr<ZqCore::XML> executeXML(const ZqCore::XML& request, ZqCore::Error& error) = 0;
  // The stack frame that stops and evaluation at a break work in (0: the
  // frame that stopped).
  virtual void setContextLevel(int level) = 0;
  virtual int getContextLevel() const = 0;
  virtual std::uint32_t getSourceFileID() const = 0;
  virtual int getSourceLine() const = 0;
  virtual int getStackDepth() const = 0;
  // The script the engine runs now (or ran last); null without one.
  virtual std::shared_ptr<Script> getScript() const = 0;
  // Copies the profiler records out; with `reset` they start again.
  virtual void getProfilerData(std::vector<ProfilerData>* out, bool reset) = 0;

  // Commands that need no engine ("engines"); other names fail.
  static std::unique_ptr<ZqCore::XML> executeStaticXML(const ZqCore::XML& request, ZqCore::Error& error);
};

// The engine's parser settings (getAPI(kAPIParser)).
class ParserAPI {
 public:
  virtual ~ParserAPI() = default;
  // Folders, separated by ";", that include directives search.
  virtual std::u16string getIncludePath() const = 0;
  virtual void setIncludePath(std::u16string path) = 0;
};

// What the engine calls while scripts run (at most every few milliseconds
// of running time). Returning false asks the engine to stop at the next
// statement, as a stop request does.
using ExecutionHook = bool (*)(Engine* engine);

}  // namespace ZqScript

namespace ZqCore {

// Process-wide engine settings.
class Context {
 public:
  static Context& get();
  ZqScript::ExecutionHook getExecutionHook() const { return hook_; }
  void setExecutionHook(ZqScript::ExecutionHook hook) { hook_ = hook; }

 private:
  ZqScript::ExecutionHook hook_ = nullptr;
};

}  // namespace ZqCore
