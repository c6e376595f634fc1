#pragma once
// The application's side of the remote script debugger: it owns the
// endpoint "<own specifier>#jxtk" on which the debugger ("jxtoolkit#dbg")
// asks, answers its requests with the engines' debug interfaces, and tells
// it when a script stops, ends or prints.
//
// Threads: everything runs on the engines' thread (the UI thread). The
// requests are dispatched only where that thread pumps the endpoint: the
// idle pump, the execution hook while a script runs and the wait at a
// break. The messaging thread only takes datagrams in.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Jaxtel/ZqDebug.h"
#include "Jaxtel/ZqScript.h"
#include "messaging/core/Message.h"
#include "messaging/core/Tellwyn.h"

namespace ZqObjects {

struct IDEBackendData;

// The debugging state of one engine.
class IDEEngineData : public SoHeap {
 public:
  class IDEBackend* backend = nullptr;  // set when made for a request
  ZqScript::Engine* engine = nullptr;
  std::string name;
  ZqScript::DebugAPI* debugInterface = nullptr;
  std::uint32_t attachCookie = 0;
  bool breakRequested = false;
  bool stopped = false;
  // Text evaluated at the break runs now; a stop ends it, not the break.
  bool evaluating = false;
  std::int64_t lastPeerCheckMs = 0;

  IDEEngineData(IDEBackend* owner, ZqScript::Engine* engine, std::string name);
  ~IDEEngineData();
  IDEEngineData(const IDEEngineData&) = delete;
  IDEEngineData& operator=(const IDEEngineData&) = delete;
};

class IDEBackend : public ZqScript::Debugger {
 public:
  // Starts a debugger with this specifier ("-RemoteLaunch" as parameters);
  // false when it cannot be started. By default the messaging library's
  // launch of a target application.
  using Launcher = std::function<bool(std::string_view specifier, std::string_view parameters)>;
  static constexpr std::int64_t kWaitStepMs = 50;
  static constexpr std::int64_t kConnectWaitMs = 120000;

  // The main endpoint must exist; without a name the endpoint is the
  // application's own specifier + "#jxtk".
  explicit IDEBackend(const char* name = nullptr);
  ~IDEBackend() override;
  IDEBackend(const IDEBackend&) = delete;
  IDEBackend& operator=(const IDEBackend&) = delete;

  void onBreak(ZqScript::Engine& engine) override;
  void onEngineExit(ZqScript::Engine& engine) override;
  virtual void pollMessages(int unused);
  void onOutput(ZqScript::Engine& engine, const std::u16string& text) override;
  virtual void pumpMessages();
  virtual void listScripts(const std::string& engineName, std::u16string& text);
  virtual int getScriptSource(const std::string& engineName, std::u16string scriptId, std::u16string& text);
  virtual int putScriptSource(const std::string& engineName, const std::u16string& scriptId,
                              const std::u16string& source);
  virtual void listEngines(std::u16string& text);
  virtual ZqScript::Engine* findEngine(const std::string& name);
  virtual void releaseEngine(ZqScript::Engine* engine);
  virtual std::uint32_t attachEngine(ZqScript::Engine* engine);
  virtual void detachEngine(ZqScript::Engine* engine, std::uint32_t cookie);
  virtual bool waitStep(ZqScript::Engine& engine);
  virtual void runFile(const std::u16string& file, const std::u16string& source);
  virtual int userCommand(const Tellwyn::Message& request, std::u16string& text);
  virtual void evaluate(std::u16string& result, ZqScript::Engine& engine, const Tellwyn::Message& request,
                        ZqCore::Error& error);

  // One request of the debugger; the error code, the answer in `result`.
  std::int32_t handleRequest(const Tellwyn::Message& request, SoString& result);
  // Installed as the engines' execution hook while the back end exists.
  static bool executionHook(ZqScript::Engine* engine);
  static IDEBackend* current();

  Tellwyn& endpoint();
  const SoString& debuggerSpecifier() const;
  void setLauncher(Launcher launcher);
  void setScriptsFolder(std::string folder);
  IDEBackendData& data() { return *data_; }

 private:
  friend class IDETWHandler;
  std::unique_ptr<IDEBackendData> data_;
};

}  // namespace ZqObjects
