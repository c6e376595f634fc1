#pragma once
// Script engines. One engine is one script heap; it is entered only under
// the engine's own recursive lock, so a script that calls into the program
// may run further script text on the same thread, while another thread that
// tries to run text in it at the same time gets the error "engine busy".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Jaxtel/ZqCore.h"

namespace ZqScript {

// A script's include line names a file that cannot be read.
inline constexpr int kErrorInclude = 51;

class Engine;
class Script;

// Process-wide start and end of the engine library, after ZqCore's.
struct InitTerm {
  static void init();
  static void exit();
};

// Adds classes or functions to an engine when it is added to it; the engine
// owns it from then on.
class Dispatcher : public ZqCore::HeapObject {
 public:
  virtual ~Dispatcher() = default;
  virtual void install(Engine& engine) = 0;
};

// The class File (open, read, readln, write, writeln, close, remove, and
// the read-only exists and fsName) and the function alert.
class FileDisp : public Dispatcher {
 public:
  void install(Engine& engine) override;
  // Where alert's text goes; without a handler it is written to standard
  // error. An empty function restores that.
  static void setAlertHandler(std::function<void(const std::u16string&)> handler);
};

class LiveObjectAPI {
 public:
  explicit LiveObjectAPI(ZqCore::LiveObject* global) : global_(global) {}
  // The engine's global object: components added to it give scripts their
  // global names.
  ZqCore::LiveObject* getGlobalObject() const { return global_; }

 private:
  ZqCore::LiveObject* global_;
};

// The code getAPI answers with a LiveObjectAPI.
inline constexpr std::uint32_t kAPILive = ('l' << 24) | ('i' << 16) | ('v' << 8) | 'e';

class Engine {
 public:
  static Engine* createEngine(int type);
  // The engine whose script runs on this thread, or null.
  static Engine* getCurrent();
  // Every engine of the process, oldest first; the first of that name.
  static std::vector<Engine*> getAll();
  static Engine* findEngine(const std::string& name);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void setName(const char* name);
  const std::string& getName() const;

  // Runs `text`. With `wantResult` 1 the value of the last statement goes
  // into `result`. False on an error (see getError).
  bool evaluate(const ZqCore::String& text, ZqCore::Variant* result, int a, int wantResult, int b, int c,
                int d);
  bool succeeded() const;
  const ZqCore::Error& getError() const;
  void clearError();

  // Compiles `source` under `name` (a script file's path, or any name);
  // null with the error set when it does not compile.
  std::shared_ptr<Script> compile(const ZqCore::String& source, const ZqCore::String& name, int flags);
  // Runs a compiled script; `timeoutMs` > 0 stops it after that many
  // milliseconds of the process clock.
  bool execute(const std::shared_ptr<Script>& script, ZqCore::Variant* result, std::int64_t timeoutMs, int a,
               int b);

  // A number no other engine of the process has.
  std::uint32_t getID() const;
  // 0: no debugging (no stops, no output to the debugger); 1 (the default):
  // breakpoints, stop requests and uncaught errors stop the script.
  void setDebugLevel(int level);
  int getDebugLevel() const;
  // Above 0 the engine keeps profiler records of the scripts it runs.
  void setProfilingLevel(int level);
  int getProfilingLevel() const;
  // The debug-flags word (kDebug* of ZqDebug.h).
  std::uint32_t getDebugFlags() const;
  void setDebugFlags(std::uint32_t flags);

  void addDispatcher(Dispatcher* dispatcher, int flag);
  // The debugger (a ZqScript::Debugger) the engine reports to; a handle
  // that is no live debugger is kept but never called.
  void setDebugger(void* debugger);
  void* getDebugger() const;
  // kAPILive: the engine's LiveObjectAPI; kAPIDebug: its DebugAPI;
  // kAPIParser: its ParserAPI; else null.
  void* getAPI(std::uint32_t code);
  // The elements of an array-like object of this engine, at most 1000.
  bool toArray(const ZqCore::Variant& value, ZqCore::Array& out, int flag);

  // A script still running this many microseconds (process clock) after it
  // started is stopped with a RangeError; 0 (the default) sets no limit.
  void setTimeLimit(std::int64_t microseconds);

  // Listeners hear kNotifyDelete (with this engine as sender) when the
  // engine is being deleted, before its heap goes.
  void addListener(ZqCore::Listener* listener);
  void removeListener(ZqCore::Listener* listener);
  // Calls the script function `function` (a value of this engine) with
  // `self` as `this` (none: undefined): 0, or the error's code with the
  // error kept (getError). 56 when the value is no function of this engine.
  int callFunction(const ZqCore::Variant& function, ZqCore::LiveObject* self, const ZqCore::Array& args,
                   ZqCore::Variant* result);
  bool isFunction(const ZqCore::Variant& value);
  // Puts back an error state saved from getError.
  void setError(const ZqCore::Error& error);
  // Invalidates every live object of the class in every engine.
  static void invalidateClassAll(const char* className);
  // The name (file) of the compiled script running now; empty for text
  // run by evaluate or when nothing runs.
  std::u16string currentScriptFile() const;

  // The engine's Duktape context, for natives that the program adds (the
  // caller holds the engine through a running script).
  void* nativeContext() const;

  struct Impl;

 private:
  Engine();
  std::unique_ptr<Impl> impl_;
};

// Script files compiled together and run as one, in the order compiled.
class ScriptContainer {
 public:
  explicit ScriptContainer(bool flag);
  // Reads and checks the script file `path` (UTF-8 text, at most 16 MiB):
  // 0, or the error's code (the text in getError). The engine's compiled
  // form ("jsxbin") is not run from files: it is refused as an error.
  int compile(const std::string& path, bool flag, void* callback);
  // Runs the scripts in `engine`, each stopped after `limitMs` ms of the
  // process clock: 0, or the code of the first that failed (the rest do
  // not run).
  int execute(Engine& engine, std::int64_t limitMs);
  std::size_t size() const { return scripts_.size(); }
  const std::vector<std::string>& names() const { return names_; }
  const ZqCore::Error& getError() const { return error_; }
  // The message a caller shows for an engine error.
  static std::u16string errorMessage(const ZqCore::Error& error);

 private:
  std::vector<std::string> names_;
  std::vector<std::u16string> scripts_;
  ZqCore::Error error_;
};

}  // namespace ZqScript
