#pragma once
// One engine's side of Duktape's debugger, spoken in-process: Duktape
// writes its messages into `write` and reads its commands from `read`. A
// pause blocks in `read`; the session then asks Duktape for the call stack,
// keeps one evaluator per frame and lets Duktape run the debugger's wait as
// an evaluation in the stopped frame, so that everything the debugger asks
// while it waits is served with the engine's own calls.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Jaxtel/ZqDebug.h"
#include "Jaxtel/ZqScript.h"
#include "duktape.h"

namespace ZqScript {

class DebugSession : public DebugAPI {
 public:
  struct Frame {
    std::string file;
    std::string function;
    int line = 0;       // 1-based, as Duktape counts
    int dukLevel = -1;  // Duktape's call stack level of the frame
  };
  struct Breakpoint {
    std::u16string file;
    int line = 0;
    bool enabled = true;
    std::u16string condition;
  };

  explicit DebugSession(Engine::Impl& impl);
  ~DebugSession() override;

  // Duktape's transport.
  std::size_t read(char* buffer, std::size_t length);
  std::size_t write(const char* buffer, std::size_t length);
  std::size_t peek() const { return toDuk_.size() - toDukAt_; }
  void detached() { attached_ = false; }

  // Attached while the engine has a debugger and debugging is on; the
  // engine calls this before it runs a script and when either changes.
  void update();
  bool paused() const { return inWait_; }
  // Called from the interrupt: a stop asked for while the script runs.
  bool takeStopRequest();
  // The wait at a break, run by Duktape as an evaluation (a native).
  void waitAtBreak(duk_context* ctx);
  // Evaluates `source` in the stopped frame of the current context level,
  // leaving the value on the stack; false with the error text on it. The
  // evaluation meets the execution hook and a time limit as a script
  // does: `timeLimitUs` when above 0, else the engine's own.
  bool evaluateInFrame(duk_context* ctx, const std::string& source, std::int64_t timeLimitUs = -1);
  // A breakpoint's condition, run by Duktape as an evaluation in the
  // stopped frame (a native given that frame's evaluator): it meets the
  // script's time limit and the execution hook as the script does. An
  // error or the time limit makes it false; a stop the hook asked for
  // while it ran makes it true, so the script stops where it is.
  bool conditionHolds(duk_context* ctx);

  void command(int code, bool flag) override;
  std::unique_ptr<ZqCore::XML> executeXML(const ZqCore::XML& request, ZqCore::Error& error) override;
  void setContextLevel(int level) override;
  int getContextLevel() const override { return contextLevel_; }
  std::uint32_t getSourceFileID() const override;
  int getSourceLine() const override;
  int getStackDepth() const override { return static_cast<int>(frames_.size()); }
  std::shared_ptr<Script> getScript() const override;
  void getProfilerData(std::vector<ProfilerData>* out, bool reset) override;

 private:
  enum class Phase { kRunning, kFresh, kStack, kWaiting, kResume };
  struct Value {
    int kind = 0;  // the dvalue's initial byte class
    std::int64_t number = 0;
    double real = 0;
    std::string text;
    int initial = 0;  // the dvalue's initial byte
  };
  void queueCommand(int command, const std::vector<Value>& args);
  void queueSyncBreakpoints();
  bool advance();
  bool parseMessage();
  void handleMessage(int type, const std::vector<Value>& values);
  std::unique_ptr<ZqCore::XML> breakDescription() const;
  std::unique_ptr<ZqCore::XML> properties(const ZqCore::XML& request, ZqCore::Error& error);
  std::unique_ptr<ZqCore::XML> evaluateXML(const ZqCore::XML& request, ZqCore::Error& error);
  std::unique_ptr<ZqCore::XML> breakpointList() const;
  const Frame* currentFrame() const;

  Engine::Impl& impl_;
  bool attached_ = false;
  std::string toDuk_;
  std::size_t toDukAt_ = 0;
  std::string fromDuk_;
  bool seenVersion_ = false;
  std::deque<int> expected_;
  Phase phase_ = Phase::kRunning;
  bool inWait_ = false;
  std::vector<Frame> frames_;
  bool errorPending_ = false;
  std::string errorText_;
  int errorCode_ = 1;
  std::vector<Breakpoint> breakpoints_;
  int dukBreakpoints_ = 0;
  bool breakpointsDirty_ = false;
  int resumeCode_ = 0;
  bool ignoreNextError_ = false;
  bool stopRequested_ = false;
  bool detachWanted_ = false;
  int contextLevel_ = 0;
  int internal_ = 0;  // inside the session's own evaluations
  // Profiler samples by (file, function), from the status notifications.
  std::map<std::pair<std::string, std::string>, ProfilerData> samples_;
  std::int64_t lastSample_ = 0;
  bool conditionAsked_ = false;
  bool conditionHolds_ = false;
  std::string condition_;
};

}  // namespace ZqScript
