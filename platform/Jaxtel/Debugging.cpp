/*
 * Acts as the debugger client of one engine, inside the same process. Duktape's messages arrive
 * through write, are cut into values by parseMessage and change the state in handleMessage; its
 * commands leave through read, which calls advance whenever the queue is empty. A pause runs
 * through the phases in order: fetch the call stack, test a breakpoint's condition, store one
 * evaluator per frame, run the wait, then resume or step. During the wait the debugger's onBreak
 * is still on the C++ stack, and executeXML, evaluateInFrame and command work on the frames
 * gathered before it. The registry of live debuggers and the pool of numbered texts are kept here
 * too.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "Jaxtel/DebugSession.h"
#include "Jaxtel/DuktapeBreakEval.h"
#include "Jaxtel/EngineInternals.h"
#include "base/Clock.h"
#include "yulcore/Utf16.h"

namespace ZqScript {

namespace {

// Duktape's debug protocol (its debugger documentation): message framing
// and the commands this session sends.
constexpr unsigned char kEom = 0x00, kReq = 0x01, kRep = 0x02, kErr = 0x03, kNfy = 0x04;
// These three arrive as the first value of a notification from Duktape and are matched in
// handleMessage; the numbers after them go out as requests.
constexpr int kCmdStatus = 0x01, kCmdThrow = 0x05, kCmdDetaching = 0x06;
constexpr int kCmdResume = 0x13, kCmdStepInto = 0x14, kCmdStepOver = 0x15, kCmdStepOut = 0x16;
constexpr int kCmdAddBreak = 0x18, kCmdDelBreak = 0x19, kCmdGetCallStack = 0x1c, kCmdEval = 0x1e;
constexpr int kCmdDetach = 0x1f;

// What a reply answers.
constexpr int kExpectOther = 0, kExpectStack = 1, kExpectCondition = 2;

// Value kinds as the session keeps them.
constexpr int kInt = 1, kStr = 2, kNull = 3, kOther = 4;

// Guards the set of live debuggers, which constructors, destructors and fromHandle may touch from
// different threads.
std::mutex gDebuggersMutex;
// A static inside the function is built on first use, so a Debugger constructed during static
// initialisation already finds the set.
std::set<void*>& Debuggers() {
  static std::set<void*> live;
  return live;
}

std::string Utf8(const std::u16string& text) { return ZqCore::ToEngineText(text); }
std::u16string Utf16(const std::string& text) { return ZqCore::FromEngineText(text); }

std::u16string Number(long value) { return Utf16(std::to_string(value)); }

// A native gets nothing but the context, so the way back to the session goes through the heap
// stash, where "jxImpl" holds the engine's pointer. The stack is left as it was found. Null means
// there is no engine pointer or no session, and callers must check for it.
DebugSession* SessionOf(duk_context* ctx) {
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, "jxImpl");
  auto* impl = static_cast<Engine::Impl*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return impl != nullptr ? impl->debug.get() : nullptr;
}

// The udata of these four callbacks is the session that update passed to duk_debugger_attach, so
// the session must outlive the attachment.
duk_size_t ReadCb(void* udata, char* buffer, duk_size_t length) {
  return static_cast<DebugSession*>(udata)->read(buffer, length);
}
duk_size_t WriteCb(void* udata, const char* buffer, duk_size_t length) {
  return static_cast<DebugSession*>(udata)->write(buffer, length);
}
duk_size_t PeekCb(void* udata) { return static_cast<DebugSession*>(udata)->peek(); }
void DetachedCb(duk_context*, void* udata) { static_cast<DebugSession*>(udata)->detached(); }

// Natives the evaluations of a pause call: the wait itself, and the keeper
// of one evaluator per frame.
duk_ret_t WaitNative(duk_context* ctx) {
  if (DebugSession* session = SessionOf(ctx)) session->waitAtBreak(ctx);
  return 0;
}

// Argument 0 is the function made in the stopped frame, which conditionHolds calls with the
// condition's text. Without a session the answer is false, and the script goes on.
duk_ret_t ConditionNative(duk_context* ctx) {
  DebugSession* session = SessionOf(ctx);
  duk_push_boolean(ctx, session != nullptr && session->conditionHolds(ctx) ? 1 : 0);
  return 1;
}

// Takes a frame index and that frame's evaluator and stores the function in the stash array
// "jxFrames", creating the array on the first call of a pause. The reference in the stash keeps
// the evaluator and its scope from being collected until waitAtBreak deletes the array.
duk_ret_t KeepNative(duk_context* ctx) {
  duk_push_heap_stash(ctx);
  if (!duk_get_prop_string(ctx, -1, "jxFrames")) {
    duk_pop(ctx);
    duk_push_array(ctx);
    duk_dup_top(ctx);
    duk_put_prop_string(ctx, -3, "jxFrames");
  }
  duk_dup(ctx, 1);
  duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(duk_get_uint(ctx, 0)));
  return 0;
}

// Lists an object's properties for "get-properties": [type, name, value
// text, read-only] per property.
const char* const kPropertiesScript =
    "(function(o, exclude, max, all){"
    "var out=[]; if(o===null||(typeof o!=='object'&&typeof o!=='function')) return out;"
    "var skip=String(exclude||'').split(',');"
    "var names=all?Object.getOwnPropertyNames(o):Object.keys(o);"
    "var isArr=Array.isArray(o), n=0;"
    "for(var i=0;i<names.length;i++){var k=names[i];"
    " if(skip.indexOf(k)>=0) continue;"
    " if(isArr&&max>=0&&/^[0-9]+$/.test(k)){ if(n>=max) continue; n++; }"
    " var d=Object.getOwnPropertyDescriptor(o,k), v;"
    " try{ v=('value' in d)?d.value:o[k]; }catch(e){ v=e; }"
    " var t=v===null?'null':typeof v; if(t==='object') t=Object.prototype.toString.call(v).slice(8,-1);"
    " var s; try{ s=String(v); }catch(e){ s='?'; }"
    " out.push([t,k,s,('value' in d)?!d.writable:!d.set]);}"
    "return out;})";

}  // namespace

// ---------------------------------------------------------------- Debugger

Debugger::Debugger() {
  std::lock_guard<std::mutex> hold(gDebuggersMutex);
  Debuggers().insert(this);
}

Debugger::~Debugger() {
  std::lock_guard<std::mutex> hold(gDebuggersMutex);
  Debuggers().erase(this);
}

// The handle is compared as a bare address and not dereferenced, so a handle whose Debugger is
// gone gives null. It must be the address of the Debugger object itself, because that is what the
// constructor registers.
Debugger* Debugger::fromHandle(void* handle) {
  std::lock_guard<std::mutex> hold(gDebuggersMutex);
  return Debuggers().count(handle) != 0 ? static_cast<Debugger*>(handle) : nullptr;
}

// ---------------------------------------------------------------- DataPool

struct DataPool::Impl {
  mutable std::mutex mutex;
  std::map<std::u16string, std::uint32_t> ids;
  // Slot 0 is taken from the start, so the first symbol gets id 1 and 0 is free to mean "no text",
  // as the profiler records and getSourceFileID use it.
  std::vector<std::u16string> texts{u""};
};

DataPool::DataPool() : impl_(std::make_unique<Impl>()) {}

DataPool& DataPool::get() {
  static DataPool pool;
  return pool;
}

// The next free index is offered to emplace, which ignores it when the text is known. With one
// symbol stored, a new text gets id 2, and asking for it again gives 2 without growing the list.
// Ids stay valid because nothing is removed.
std::uint32_t DataPool::symbol(const std::u16string& text) {
  std::lock_guard<std::mutex> hold(impl_->mutex);
  auto [it, fresh] = impl_->ids.emplace(text, static_cast<std::uint32_t>(impl_->texts.size()));
  if (fresh) impl_->texts.push_back(text);
  return it->second;
}

// An id that was not handed out gives the empty text, the same as id 0.
std::u16string DataPool::getSymbol(std::uint32_t id) const {
  std::lock_guard<std::mutex> hold(impl_->mutex);
  return id < impl_->texts.size() ? impl_->texts[id] : std::u16string();
}

// Answers requests that need no particular engine; executeXML ends here for names it doesn't know.
// Engines without a name are left out, since the name is all the reply carries. Any other request
// sets error 32 and returns null.
std::unique_ptr<ZqCore::XML> DebugAPI::executeStaticXML(const ZqCore::XML& request, ZqCore::Error& error) {
  if (request.getName() == u"engines") {
    auto reply = std::make_unique<ZqCore::XML>(u"engines");
    for (Engine* engine : Engine::getAll()) {
      if (engine->getName().empty()) continue;
      reply->addElement(u"engine")->setAttribute(u"name", Utf16(engine->getName()));
    }
    return reply;
  }
  error.set(32,
            ZqCore::Error::definedText(32).empty() ? u"Error 32: not found" : ZqCore::Error::definedText(32));
  return nullptr;
}

// ---------------------------------------------------------------- DebugSession

DebugSession::DebugSession(Engine::Impl& impl) : impl_(impl) {}

// Duktape holds a pointer to this object as its callback data, so it has to let go before the
// object is gone. The engine's context must still be alive at this point.
DebugSession::~DebugSession() {
  if (attached_) duk_debugger_detach(impl_.ctx);
}

void DebugSession::update() {
  // Between scripts no error is pending: the uncaught error of a script the
  // debugger halted (its stop never came) is not the next script's.
  if (impl_.depth == 0) errorPending_ = false;
  // The debugger is looked up anew each time, so one that was destroyed without being taken off
  // the engine counts as none.
  const bool wanted = Debugger::fromHandle(impl_.debugger) != nullptr && impl_.debugLevel != 0;
  // Turning debugging on again cancels a detach that was waiting for the script's pause to end.
  if (wanted) detachWanted_ = false;
  if (wanted && !attached_ && impl_.depth == 0) {
    // The state is set before the attach because Duktape writes its version line during that call,
    // and write must find an empty buffer and seenVersion_ false.
    attached_ = true;
    seenVersion_ = false;
    fromDuk_.clear();
    toDuk_.clear();
    toDukAt_ = 0;
    expected_.clear();
    // Duktape keeps its breakpoints over a detach: dukBreakpoints_ stays.
    phase_ = Phase::kRunning;
    duk_debugger_attach(impl_.ctx, ReadCb, WriteCb, PeekCb, nullptr, nullptr, nullptr, DetachedCb, this);
    // The natives the evaluations of a pause call: out of the way of
    // scripts (not enumerable), but reachable from any frame's scope.
    duk_push_global_object(impl_.ctx);
    duk_push_string(impl_.ctx, "__jxWait");
    duk_push_c_function(impl_.ctx, WaitNative, 0);
    // Being configurable lets a later attach define the property again with a new function;
    // otherwise the second definition would throw. Each duk_def_prop takes the key and the value
    // off the stack, so the global object is at -3 every time.
    duk_def_prop(impl_.ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_CONFIGURABLE);
    duk_push_string(impl_.ctx, "__jxKeep");
    duk_push_c_function(impl_.ctx, KeepNative, 2);
    duk_def_prop(impl_.ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_CONFIGURABLE);
    duk_push_string(impl_.ctx, "__jxCondition");
    duk_push_c_function(impl_.ctx, ConditionNative, 1);
    duk_def_prop(impl_.ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_CONFIGURABLE);
    duk_pop(impl_.ctx);
    // A resume outside a pause arms the stop at uncaught errors.
    queueCommand(kCmdResume, {});
    // Forces the breakpoint list to be sent after each attach, even if it hasn't changed since the
    // last one.
    breakpointsDirty_ = true;
  }
  // Between scripts the list can be sent at once. While a script runs it stays marked as changed,
  // and advance sends it when a pause ends.
  if (attached_ && wanted && breakpointsDirty_ && impl_.depth == 0) queueSyncBreakpoints();
  // With a script running the detach is only noted; it is sent as a command when a pause ends, or
  // done here by the next call at depth 0.
  if (attached_ && !wanted) {
    if (impl_.depth == 0) {
      duk_debugger_detach(impl_.ctx);
      attached_ = false;
    } else {
      detachWanted_ = true;
    }
  }
  // No script is running to make Duktape read, so it is told to take in the queued commands now.
  // That puts the breakpoints in place before the next script's first statement.
  if (attached_ && impl_.depth == 0 && peek() > 0) duk_debugger_cooperate(impl_.ctx);
}

// Asking clears the request, so one request gives one stop. A request made while no debugger is
// attached is dropped, not kept for later.
bool DebugSession::takeStopRequest() {
  const bool stop = stopRequested_ && attached_;
  stopRequested_ = false;
  return stop;
}

// Writes one request in Duktape's framing: the request byte, the command, the arguments, the end
// byte. Integers go out as 0x10 and four bytes, highest first, so a Resume is 01 10 00 00 00 13
// 00. Any argument that is neither integer nor null is sent as a string with a four-byte length.
void DebugSession::queueCommand(int command, const std::vector<Value>& args) {
  auto putInt = [this](std::int64_t v) {
    // Going through 32 bits gives negative numbers their two's complement form: call stack level
    // -1 becomes FF FF FF FF.
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    toDuk_ += static_cast<char>(0x10);
    for (int shift = 24; shift >= 0; shift -= 8) toDuk_ += static_cast<char>((u >> shift) & 0xFF);
  };
  toDuk_ += static_cast<char>(kReq);
  putInt(command);
  for (const Value& v : args) {
    if (v.kind == kInt) {
      putInt(v.number);
    } else if (v.kind == kNull) {
      toDuk_ += static_cast<char>(0x17);
    } else {
      const auto n = static_cast<std::uint32_t>(v.text.size());
      toDuk_ += static_cast<char>(0x11);
      for (int shift = 24; shift >= 0; shift -= 8) toDuk_ += static_cast<char>((n >> shift) & 0xFF);
      toDuk_ += v.text;
    }
  }
  toDuk_ += static_cast<char>(kEom);
  // One entry per request, in sending order. Replies carry no number of their own, so this queue
  // is the only way handleMessage can tell what a reply belongs to; a request sent without an
  // entry would shift every later match.
  expected_.push_back(command == kCmdGetCallStack ? kExpectStack : kExpectOther);
}

// Replaces Duktape's whole list. Deleting index 0 moves the rest down, so three old breakpoints
// take three deletions of index 0. Disabled ones are not sent, and dukBreakpoints_ counts what was
// sent, for the next round of deletions. Conditions stay here; advance tests them at the stop.
void DebugSession::queueSyncBreakpoints() {
  for (; dukBreakpoints_ > 0; --dukBreakpoints_) queueCommand(kCmdDelBreak, {Value{kInt, 0, 0, {}}});
  for (const Breakpoint& bp : breakpoints_) {
    if (!bp.enabled) continue;
    queueCommand(kCmdAddBreak, {Value{kStr, 0, 0, Utf8(bp.file)}, Value{kInt, bp.line, 0, {}}});
    ++dukBreakpoints_;
  }
  breakpointsDirty_ = false;
}

// Duktape takes a read of 0 bytes as a broken connection, so this loops until there is something
// to give. It may return less than asked: of a 7-byte Resume read one byte at a time, six bytes
// stay queued and toDukAt_ moves to 1.
std::size_t DebugSession::read(char* buffer, std::size_t length) {
  while (toDukAt_ >= toDuk_.size()) {
    toDuk_.clear();
    toDukAt_ = 0;
    // Nothing left to say while Duktape waits for a command: let it go on
    // rather than block it for ever.
    if (!advance()) queueCommand(kCmdResume, {});
  }
  const std::size_t n = std::min(length, toDuk_.size() - toDukAt_);
  std::memcpy(buffer, toDuk_.data() + toDukAt_, n);
  toDukAt_ += n;
  return n;
}

// Queues the commands of the current phase and moves to the next; false means the phase has
// nothing to send. It runs when Duktape has read everything queued before, so the replies to those
// commands have already gone through write.
bool DebugSession::advance() {
  switch (phase_) {
    case Phase::kFresh:
      queueCommand(kCmdGetCallStack, {});
      phase_ = Phase::kStack;
      return true;
    // Reached after the call stack reply, so frames_ now describes this pause. A conditional
    // breakpoint brings the code here twice: once to ask and once with the answer.
    case Phase::kStack: {
      const bool skipError =
          errorPending_ && (ignoreNextError_ || (impl_.debugFlags & kDebugIgnoreErrors) != 0);
      // A stop inside the session's own evaluations (an error in a
      // debugger's expression) is no stop of the script.
      const bool off = impl_.debugLevel == 0 || (impl_.debugFlags & kDebugBreakDisabled) != 0 ||
                       Debugger::fromHandle(impl_.debugger) == nullptr || internal_ > 0;
      if (impl_.halted) {
        // The halted script meets its error at the next statement; no stop
        // is made of it.
        queueCommand(kCmdResume, {});
        queueCommand(kCmdDetach, {});
        phase_ = Phase::kRunning;
        return true;
      }
      // The pause is given up without telling the debugger. The error marks are cleared with it,
      // so they can't colour the next pause.
      if (skipError || off) {
        errorPending_ = false;
        ignoreNextError_ = false;
        queueCommand(kCmdResume, {});
        phase_ = Phase::kRunning;
        return true;
      }
      // A breakpoint with a condition stops only when the condition,
      // evaluated in the stopped frame, holds.
      if (!errorPending_ && !frames_.empty()) {
        if (!conditionAsked_) {
          for (const Breakpoint& bp : breakpoints_) {
            // frames_[0] is the innermost frame that has a source. Its file name is in Duktape's
            // UTF-8, so the breakpoint's name is converted before comparing; both lines count from
            // 1. The first match is the one whose condition is asked.
            if (!bp.enabled || bp.condition.empty() || Utf8(bp.file) != frames_[0].file ||
                bp.line != frames_[0].line)
              continue;
            // Duktape's own Eval runs no interrupt: the condition is run
            // by a native that lets it meet the time limit and the hook.
            condition_ = Utf8(bp.condition);
            queueCommand(kCmdEval, {Value{kInt, frames_[0].dukLevel, 0, {}},
                                    Value{kStr, 0, 0, "__jxCondition(function(jx$e){return eval(jx$e);})"}});
            // queueCommand has just filed this request as one whose reply doesn't matter; the mark
            // is changed so that handleMessage reads the reply as the condition's answer. The
            // phase stays kStack, and the next call takes the branch below.
            expected_.back() = kExpectCondition;
            conditionAsked_ = true;
            conditionHolds_ = false;
            return true;
          }
        } else {
          conditionAsked_ = false;
          if (!conditionHolds_) {
            queueCommand(kCmdResume, {});
            phase_ = Phase::kRunning;
            return true;
          }
        }
      }
      // One evaluator per frame, made by an evaluation in that frame, so
      // that later evaluations see the frame's variables.
      for (const Frame& f : frames_) {
        // Levels are negative and indexes start at 0: level -1 goes to index 0, level -3 to index
        // 2. Frames left out for having no source leave gaps in the array.
        const std::string keep =
            "__jxKeep(" + std::to_string(-f.dukLevel - 1) + ",function(jx$e){return eval(jx$e);})";
        queueCommand(kCmdEval, {Value{kInt, f.dukLevel, 0, {}}, Value{kStr, 0, 0, keep}});
      }
      // With null as level the wait runs in the global scope, not in a frame. It is queued last,
      // so all evaluators are stored before the debugger gets control, and its reply comes after
      // onBreak has returned.
      queueCommand(kCmdEval, {Value{kNull, 0, 0, {}}, Value{kStr, 0, 0, "__jxWait()"}});
      phase_ = Phase::kWaiting;
      return true;
    }
    case Phase::kResume: {
      // Changes made during the pause are sent before the script moves on, so they already count
      // for the next statement.
      if (breakpointsDirty_) queueSyncBreakpoints();
      int command = kCmdResume;
      // A halt steps, so that the next statement already meets the halt.
      switch (impl_.halted ? 's' : resumeCode_) {
        case 's':
          command = kCmdStepInto;
          break;
        case 'o':
          command = kCmdStepOver;
          break;
        case 'i':
          command = kCmdStepOut;
          break;
        default:
          break;
      }
      queueCommand(command, {});
      // Not sent for a halt: the pause that follows its step is answered in kStack, which sends a
      // Detach of its own.
      if (detachWanted_ && !impl_.halted) {
        queueCommand(kCmdDetach, {});
        detachWanted_ = false;
      }
      phase_ = Phase::kRunning;
      return true;
    }
    default:
      return false;
  }
}

// Takes in everything offered, however the messages are cut up, and works off each one that is
// complete; a rest waits in fromDuk_ for the next call. The version line comes first after an
// attach and has no framing, so it is dropped up to its newline before any parsing.
std::size_t DebugSession::write(const char* buffer, std::size_t length) {
  fromDuk_.append(buffer, length);
  if (!seenVersion_) {
    const std::size_t eol = fromDuk_.find('\n');
    if (eol == std::string::npos) return length;
    fromDuk_.erase(0, eol + 1);
    seenVersion_ = true;
  }
  while (parseMessage()) {
  }
  return length;
}

// Takes one whole message off the front of what Duktape wrote; false when
// none is complete yet.
bool DebugSession::parseMessage() {
  // Nothing is removed until the end byte has been found. Each early return leaves the buffer
  // untouched, and the next write starts again from the message's first byte.
  const std::string& b = fromDuk_;
  if (b.empty()) return false;
  const auto type = static_cast<unsigned char>(b[0]);
  std::size_t at = 1;
  std::vector<Value> values;
  auto need = [&](std::size_t n) { return at + n <= b.size(); };
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  auto be = [&](std::size_t from, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | byte(from + static_cast<std::size_t>(i));
    return v;
  };
  for (;;) {
    if (!need(1)) return false;
    const unsigned char ib = byte(at++);
    Value v;
    if (ib == kEom) break;

    // Short strings carry their length in the first byte: 0x63 is followed by three bytes of text.
    if (ib >= 0x60 && ib < 0x80) {
      const std::size_t n = ib - 0x60;
      if (!need(n)) return false;
      v = Value{kStr, 0, 0, b.substr(at, n)};
      at += n;
    } else if (ib >= 0x80 && ib < 0xC0) {
      // Small integers need no further byte: 0x85 is 5, and the range is 0 to 63.
      v = Value{kInt, ib - 0x80, 0, {}};
    } else if (ib >= 0xC0) {
      if (!need(1)) return false;
      // Fourteen bits in two bytes, so C1 02 is 258 and the largest value is 16383.
      v = Value{kInt, ((ib - 0xC0) << 8) | byte(at), 0, {}};
      at += 1;
    } else {
      switch (ib) {
        case 0x10:
          if (!need(4)) return false;
          v = Value{kInt, static_cast<std::int32_t>(be(at, 4)), 0, {}};
          at += 4;
          break;
        case 0x11:
        // Strings and buffers share a layout and differ in the kind they get. The length counts
        // bytes, and both it and the contents must have arrived before any is taken.
        case 0x13: {
          if (!need(4)) return false;
          const std::size_t n = be(at, 4);
          if (!need(4 + n)) return false;
          v = Value{ib == 0x11 ? kStr : kOther, 0, 0, b.substr(at + 4, n)};
          at += 4 + n;
          break;
        }
        case 0x12:
        case 0x14: {
          if (!need(2)) return false;
          const std::size_t n = be(at, 2);
          if (!need(2 + n)) return false;
          v = Value{ib == 0x12 ? kStr : kOther, 0, 0, b.substr(at + 2, n)};
          at += 2 + n;
          break;
        }
        case 0x1a: {
          if (!need(8)) return false;
          // The bytes come highest first; building the number by shifts puts them into the
          // machine's order before they are copied into the double.
          const std::uint64_t bits = be(at, 8);
          double d;
          std::memcpy(&d, &bits, sizeof d);
          v = Value{kOther, 0, d, {}};
          at += 8;
          break;
        }
        // An object is a class byte, a pointer length and the pointer. The contents aren't kept,
        // but they must be stepped over exactly, or the next value would be read from the middle
        // of this one. The two cases below do the same for pointers and light functions.
        case 0x1b: {
          if (!need(2)) return false;
          const std::size_t n = byte(at + 1);
          if (!need(2 + n)) return false;
          at += 2 + n;
          v.kind = kOther;
          break;
        }
        case 0x1c:
        case 0x1e: {
          if (!need(1)) return false;
          const std::size_t n = byte(at);
          if (!need(1 + n)) return false;
          at += 1 + n;
          v.kind = kOther;
          break;
        }
        case 0x1d: {
          if (!need(3)) return false;
          const std::size_t n = byte(at + 2);
          if (!need(3 + n)) return false;
          at += 3 + n;
          v.kind = kOther;
          break;
        }
        case 0x17:
          v.kind = kNull;
          break;
        default:  // undefined, unused, booleans
          v = Value{kOther, ib == 0x18 ? 1 : 0, 0, {}};
          break;
      }
    }
    // Booleans, undefined and other values share kOther, so the first byte is kept for telling
    // them apart when a condition's reply is judged.
    v.initial = ib;
    values.push_back(std::move(v));
  }
  // The message leaves the buffer before it is handled; the values hold copies and don't depend on
  // it.
  fromDuk_.erase(0, at);
  handleMessage(type, values);
  return true;
}

// Notifications drive the phase, the profiler and the pending error. Replies and error replies
// each use up one entry of expected_, including those whose content is ignored, so that the queue
// keeps step with Duktape.
void DebugSession::handleMessage(int type, const std::vector<Value>& v) {
  if (type == kNfy && !v.empty()) {
    if (v[0].number == kCmdStatus && v.size() >= 5) {
      const bool nowPaused = v[1].number == 1;
      if (!nowPaused && impl_.profilingLevel > 0 && !v[2].text.empty()) {
        // A sample of the running function: one more count, and the time
        // since the previous sample.
        const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        ProfilerData& record = samples_[{v[2].text, v[3].text}];
        if (record.count == 0) {
          record.file = DataPool::get().symbol(Utf16(v[2].text));
          record.function = v[3].text.empty() ? 0 : DataPool::get().symbol(Utf16(v[3].text));
        }
        ++record.count;
        // The whole time since the previous sample goes to the function seen now: samples at 1000
        // and 1500 microseconds add 500 to the second one's record. The first sample after a reset
        // has no predecessor and adds a count but no time.
        record.time += lastSample_ != 0 ? now - lastSample_ : 0;
        record.line = static_cast<std::uint32_t>(v[4].number);
        lastSample_ = now;
      }
      // Only a running script enters a new pause. Further status messages during the same pause
      // find another phase and don't restart it.
      if (nowPaused && phase_ == Phase::kRunning) phase_ = Phase::kFresh;
      // Duktape pauses when it attaches; the resume sent with the attach
      // ends that before anything asked for the stack.
      if (!nowPaused && phase_ == Phase::kFresh) phase_ = Phase::kRunning;
    } else if (v[0].number == kCmdThrow && v.size() >= 3) {
      // The flag is nonzero for an uncaught error. Caught ones are ignored; the text is kept for
      // the description of the break.
      if (v[1].number != 0) {
        errorPending_ = true;
        errorText_ = v[2].text;
      }
    } else if (v[0].number == kCmdDetaching) {
      attached_ = false;
    }
    return;
  }
  if (type != kRep && type != kErr) return;
  const int expected = expected_.empty() ? kExpectOther : expected_.front();
  if (!expected_.empty()) expected_.pop_front();
  if (expected == kExpectCondition) {
    // An Eval reply: the error flag, then the value; JavaScript's truth.
    bool holds = false;
    if (type == kRep && v.size() >= 2 && v[0].number == 0) {
      const Value& r = v[1];
      // The condition native returns a boolean, so 0x18 (true) and 0x19 (false) are its usual
      // answers. The other branches apply JavaScript's rules to other kinds of value: zero, NaN
      // and the empty string are false, objects are true. An error reply skips all this and stays
      // false.
      if (r.initial == 0x18) {
        holds = true;
      } else if (r.initial == 0x1a) {
        holds = r.real != 0 && r.real == r.real;
      } else if (r.kind == kInt) {
        holds = r.number != 0;
      } else if (r.kind == kStr) {
        holds = !r.text.empty();
      } else {
        holds = r.initial != 0x19 && r.initial != 0x16 && r.initial != 0x17;
      }
    }
    conditionHolds_ = holds;
    return;
  }
  if (expected != kExpectStack || type != kRep) return;
  frames_.clear();
  // Four values describe a frame, the first three being file, function and line. The level is
  // computed before frames without a source are skipped, so it still matches Duktape's own count:
  // the values from index 8 on belong to level -3, whatever was left out before them.
  for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
    const int level = -static_cast<int>(i / 4) - 1;
    if (v[i].text.empty()) continue;  // natives have no source to show
    frames_.push_back(Frame{v[i].text, v[i + 1].text, static_cast<int>(v[i + 2].number), level});
  }
}

// Calls the frame's function with the condition text, which comes from condition_ and so needs no
// quoting inside the Eval command. internal_ is raised so that a stop during the call is resumed
// and not shown to the debugger.
bool DebugSession::conditionHolds(duk_context* ctx) {
  ++internal_;
  ++impl_.breakEvaluations;
  jaxtel_break_state saved{};
  jaxtel_break_eval_enter(ctx, &saved);
  // The script's own deadline stays in force: the condition's time is the
  // script's.
  duk_dup(ctx, 0);
  duk_push_lstring(ctx, condition_.data(), condition_.size());
  // The protected call returns an error as a result instead of jumping out, so the leave call and
  // both counters below are reached.
  const bool ran = duk_pcall(ctx, 1) == 0;
  bool holds = ran && duk_to_boolean(ctx, -1) != 0;
  duk_pop(ctx);
  jaxtel_break_eval_leave(ctx, &saved);
  --impl_.breakEvaluations;
  // A stop asked for during the condition wins over its value, except when the script is being
  // halted. The mark is cleared either way, so it can't affect the next condition.
  if (impl_.breakEvaluationStopped && !impl_.halted) holds = true;
  impl_.breakEvaluationStopped = false;
  --internal_;
  return holds;
}

// Blocks the script for as long as onBreak runs; returning from onBreak is what ends the pause.
// Everything that belongs to the pause is then dropped, and kResume makes the next read send the
// command chosen meanwhile.
void DebugSession::waitAtBreak(duk_context* ctx) {
  (void)ctx;
  inWait_ = true;
  contextLevel_ = 0;
  // The default when the debugger returns without a command, or no longer exists: the script runs
  // on.
  resumeCode_ = 'r';
  if (Debugger* debugger = Debugger::fromHandle(impl_.debugger)) debugger->onBreak(*impl_.self);
  inWait_ = false;
  errorPending_ = false;
  ignoreNextError_ = false;
  frames_.clear();
  duk_push_heap_stash(impl_.ctx);
  // Releases the evaluators, which would otherwise keep the frames' variables alive after the
  // pause.
  duk_del_prop_string(impl_.ctx, -1, "jxFrames");
  duk_pop(impl_.ctx);
  phase_ = Phase::kResume;
}

// Calls the evaluator that KeepNative stored for the chosen frame, or evaluates globally when
// there is none, as outside a pause. Either way exactly one value is left on the stack, the result
// or the error, and the caller must pop it.
bool DebugSession::evaluateInFrame(duk_context* ctx, const std::string& source, std::int64_t timeLimitUs) {
  ++internal_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{internal_};
  // Duktape runs no interrupt inside its debugger: the evaluation sees the
  // heap without one for its length, so that an endless text meets the
  // time limit and the hook instead of holding the program at the break.
  struct Interruptible {
    duk_context* ctx;
    Engine::Impl& impl;
    std::int64_t savedDeadline;
    jaxtel_break_state saved{};
    Interruptible(duk_context* c, Engine::Impl& i, std::int64_t limitUs)
        : ctx(c), impl(i), savedDeadline(i.deadline) {
      // A limit of 0 or less falls back to the engine's own, and if that isn't above 0 either, the
      // deadline is 0 and there is none. With -1 and an engine limit of 500000 the evaluation gets
      // half a second from now.
      const std::int64_t limit = limitUs > 0 ? limitUs : impl.timeLimit;
      impl.deadline = limit > 0 ? base::CurrentClock().Microseconds() + limit : 0;
      ++impl.breakEvaluations;
      jaxtel_break_eval_enter(ctx, &saved);
    }
    ~Interruptible() {
      jaxtel_break_eval_leave(ctx, &saved);
      --impl.breakEvaluations;
      impl.breakEvaluationStopped = false;
      // The script's deadline was read before the constructor changed it, and comes back here
      // unchanged.
      impl.deadline = savedDeadline;
    }
    // A copy would undo the same state a second time in its destructor.
    Interruptible(const Interruptible&) = delete;
    Interruptible& operator=(const Interruptible&) = delete;
  };
  std::optional<Interruptible> interruptible;
  // Needed only during a pause. The object lives until the function returns, so the call further
  // down runs inside it on every path.
  if (inWait_) interruptible.emplace(ctx, impl_, timeLimitUs);
  duk_push_heap_stash(ctx);
  const bool haveFrames = duk_get_prop_string(ctx, -1, "jxFrames") != 0;
  const bool haveEvaluator =
      haveFrames &&
      duk_get_prop_index(
          ctx, -1,
          static_cast<duk_uarridx_t>(contextLevel_ < static_cast<int>(frames_.size())
                                         ? -frames_[static_cast<std::size_t>(contextLevel_)].dukLevel - 1
                                         : 0)) != 0 &&
      duk_is_function(ctx, -1);
  if (!haveEvaluator) {
    // A failed lookup still pushes undefined, so there are three values to drop when the frame
    // array was found and two when it wasn't.
    duk_pop_n(ctx, haveFrames ? 3 : 2);
    duk_push_string(ctx, source.c_str());
    const bool ok = duk_peval(ctx) == 0;
    return ok;
  }
  duk_push_lstring(ctx, source.data(), source.size());
  const bool ok = duk_pcall(ctx, 1) == 0;
  // [stash frames result] -> [result]
  duk_remove(ctx, -2);
  duk_remove(ctx, -2);
  return ok;
}

// Records what the debugger wants; nothing is sent from here. During a pause the code takes effect
// once onBreak has returned, and a plain break changes nothing because the script is already
// stopped. A halt of a running script sets the engine's mark, while a break, or a halt with no
// script running, becomes a stop request for takeStopRequest.
void DebugSession::command(int code, bool flag) {
  switch (code) {
    case 'b':
    case '!':
      if (inWait_) {
        if (code == '!') {
          impl_.halted = true;
          resumeCode_ = 'r';
        }
      } else if (code == '!' && impl_.depth > 0) {
        impl_.halted = true;
      } else {
        stopRequested_ = true;
      }
      break;
    case 'r':
    case 's':
    case 'o':
    case 'i':
      resumeCode_ = code;
      // Continuing or stepping withdraws a stop that was asked for but not yet taken.
      stopRequested_ = false;
      break;
    default:
      break;
  }
  if (flag) ignoreNextError_ = true;
}

// Null when no frames are known, so callers must check. The level is clamped again because it may
// have been set for a different stack.
const DebugSession::Frame* DebugSession::currentFrame() const {
  if (frames_.empty()) return nullptr;
  const auto level =
      static_cast<std::size_t>(std::clamp(contextLevel_, 0, static_cast<int>(frames_.size()) - 1));
  return &frames_[level];
}

// Out-of-range levels go to the nearest frame: with three frames 5 becomes 2 and -1 becomes 0.
void DebugSession::setContextLevel(int level) {
  contextLevel_ = frames_.empty() ? 0 : std::clamp(level, 0, static_cast<int>(frames_.size()) - 1);
}

std::uint32_t DebugSession::getSourceFileID() const {
  const Frame* f = currentFrame();
  return f != nullptr ? DataPool::get().symbol(Utf16(f->file)) : 0;
}

int DebugSession::getSourceLine() const {
  const Frame* f = currentFrame();
  return f != nullptr ? f->line - 1 : 0;
}

std::shared_ptr<Script> DebugSession::getScript() const { return impl_.currentScript; }

// Joins the engine's own records and the samples taken from status messages. They are added to
// what `out` already holds, and a null `out` with reset simply discards them.
void DebugSession::getProfilerData(std::vector<ProfilerData>* out, bool reset) {
  if (out != nullptr) {
    out->insert(out->end(), impl_.profile.begin(), impl_.profile.end());
    for (const auto& [key, record] : samples_) out->push_back(record);
  }
  if (reset) {
    impl_.profile.clear();
    samples_.clear();
    // Without this the first sample after a reset would be charged the time since the last one
    // before it.
    lastSample_ = 0;
  }
}

// The first frame element is the one at the current context level, while the stack lists all
// frames from the innermost outwards. Lines count from 1 here.
std::unique_ptr<ZqCore::XML> DebugSession::breakDescription() const {
  auto reply = std::make_unique<ZqCore::XML>(u"break");
  const Frame* f = currentFrame();
  ZqCore::XML* frame = reply->addElement(u"frame");
  frame->setAttribute(u"file", f != nullptr ? Utf16(f->file) : u"");
  frame->setAttribute(u"line", Number(f != nullptr ? f->line : 0));
  if (errorPending_) {
    ZqCore::XML* message = reply->addElement(u"error")->addElement(u"message");
    message->setAttribute(u"id", Number(errorCode_));
    message->addText(Utf16(errorText_));
  }
  ZqCore::XML* info = reply->addElement(u"stack")->addElement(u"frameinfo");
  for (const Frame& each : frames_) {
    ZqCore::XML* item = info->addElement(u"frame");
    item->setAttribute(u"file", Utf16(each.file));
    item->setAttribute(u"line", Number(each.line));
    // Top-level code runs as eval code, which Duktape names "eval".
    const bool global = each.function.empty() || each.function == "eval";
    // Gives entries such as "load() main.js:12", or "[global] main.js:12" for top-level code.
    item->addText(Utf16((global ? std::string("[global]") : each.function + "()") + " " + each.file + ":" +
                        std::to_string(each.line)));
  }
  if (f != nullptr) {
    // The source is added only if a script is registered under the frame's file name; otherwise
    // the element is missing from the reply.
    auto it = impl_.scripts.find(Utf16(f->file));
    if (it != impl_.scripts.end()) reply->addElement(u"source")->addText(it->second->getSource());
  }
  return reply;
}

std::unique_ptr<ZqCore::XML> DebugSession::breakpointList() const {
  auto reply = std::make_unique<ZqCore::XML>(u"breakpoints");
  for (const Breakpoint& bp : breakpoints_) {
    ZqCore::XML* item = reply->addElement(u"breakpoint");
    item->setAttribute(u"file", bp.file);
    item->setAttribute(u"line", Number(bp.line));
    item->setAttribute(u"enabled", bp.enabled ? u"true" : u"false");
    item->setAttribute(u"condition", bp.condition);
  }
  return reply;
}

// Allowed during a pause or when the engine is idle; a script that is running, not stopped, gives
// the busy error. The object is named by an expression evaluated in the current frame, so anything
// visible there can be listed.
std::unique_ptr<ZqCore::XML> DebugSession::properties(const ZqCore::XML& request, ZqCore::Error& error) {
  duk_context* ctx = impl_.ctx;
  if (impl_.depth > 0 && !inWait_) {
    error.set(ZqCore::kErrorBusy, u"Error: engine busy");
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> hold(impl_.mutex);
  ++internal_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{internal_};
  // The lister function is pushed before the object and the three options because duk_pcall
  // expects the function below its arguments.
  duk_push_string(ctx, kPropertiesScript);
  if (duk_peval(ctx) != 0) {
    duk_pop(ctx);
    error.set(1, u"Error: properties unavailable");
    return nullptr;
  }
  if (!evaluateInFrame(ctx, Utf8(request.getAttribute(u"object")))) {
    duk_size_t len = 0;
    const char* text = duk_safe_to_lstring(ctx, -1, &len);
    error.set(1, Utf16(std::string(text, len)));
    // Two values go: the error and the lister function still lying under it.
    duk_pop_2(ctx);
    return nullptr;
  }
  const std::string exclude = Utf8(request.getAttribute(u"exclude"));
  duk_push_lstring(ctx, exclude.data(), exclude.size());
  // Without the attribute -1 is passed, which the script takes as no limit on array elements.
  duk_push_int(ctx,
               request.hasAttribute(u"max") ? static_cast<duk_int_t>(request.getIntAttribute(u"max")) : -1);
  duk_push_boolean(ctx, request.getBoolAttribute(u"all"));
  auto reply = std::make_unique<ZqCore::XML>(u"properties");
  // If the listing itself fails, the reply stays without properties and no error is set. Result
  // and error each take one stack slot, so the pop after this block fits both.
  if (duk_pcall(ctx, 4) == 0) {
    const duk_size_t n = duk_get_length(ctx, -1);
    for (duk_size_t i = 0; i < n; ++i) {
      duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
      // Reads one column of the current row as text and leaves the row on top for the next call.
      auto field = [&](int k) {
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(k));
        duk_size_t len = 0;
        const char* s = duk_safe_to_lstring(ctx, -1, &len);
        std::u16string text = Utf16(std::string(s, len));
        duk_pop(ctx);
        return text;
      };
      ZqCore::XML* item = reply->addElement(u"property");
      item->setAttribute(u"type", field(0));
      item->setAttribute(u"name", field(1));
      item->setAttribute(u"readonly", field(3));
      item->addText(field(2));
      duk_pop(ctx);
    }
  }
  duk_pop(ctx);
  return reply;
}

// Evaluates in the stopped frame during a pause, and as a script of its own when the engine is
// idle. A source in the request goes first; without one, the registered script named by the file
// attribute is used.
std::unique_ptr<ZqCore::XML> DebugSession::evaluateXML(const ZqCore::XML& request, ZqCore::Error& error) {
  const ZqCore::XML* sourceNode = request.find(u"source");
  std::u16string source = sourceNode != nullptr ? sourceNode->toString(0) : std::u16string();
  const std::u16string file = request.getAttribute(u"file");
  if (source.empty() && !file.empty()) {
    auto it = impl_.scripts.find(file);
    if (it != impl_.scripts.end()) source = it->second->getSource();
  }
  ZqCore::Variant value;
  if (inWait_) {
    std::lock_guard<std::recursive_mutex> hold(impl_.mutex);
    duk_context* ctx = impl_.ctx;
    const bool ok = evaluateInFrame(ctx, Utf8(source));
    if (!ok) {
      duk_size_t len = 0;
      const char* s = duk_safe_to_lstring(ctx, -1, &len);
      error.set(1, Utf16(std::string(s, len)));
      duk_pop(ctx);
      return nullptr;
    }
    // The value is converted while it is still on the stack; after the pop it may be collected.
    impl_.toVariant(-1, value, false);
    duk_pop(ctx);
  } else {
    if (impl_.depth > 0) {
      error.set(ZqCore::kErrorBusy, u"Error: engine busy");
      return nullptr;
    }
    std::shared_ptr<Script> script =
        impl_.self->compile(ZqCore::String(source), ZqCore::String(file.empty() ? u"(eval)" : file), 0);
    if (script) impl_.self->execute(script, &value, 0, 0, 0);
    // Checked after both steps, so a failure of either ends up here. The error is copied out first
    // and then cleared, so that it isn't left on the engine.
    if (!impl_.succeeded) {
      error = impl_.error;
      impl_.self->clearError();
      return nullptr;
    }
  }
  auto reply = std::make_unique<ZqCore::XML>(u"eval");
  static const char16_t* const kKinds[] = {u"undefined", u"null",   u"boolean",
                                           u"number",    u"string", u"object"};
  const int kind = value.getType();
  // The names are indexed by the type number from 0 to 5; any type outside that range is reported
  // as an object.
  reply->setAttribute(u"type", kind >= 0 && kind <= 5 ? kKinds[kind] : u"object");
  reply->addText(value.toString());
  return reply;
}

// Null has two meanings: with an error set the request failed, without one it was a control word
// that has no answer.
std::unique_ptr<ZqCore::XML> DebugSession::executeXML(const ZqCore::XML& request, ZqCore::Error& error) {
  const std::u16string& name = request.getName();
  if (name == u"get-break") {
    if (!inWait_) {
      error.set(kErrorNotPaused, u"Error: the engine is not stopped");
      return nullptr;
    }
    return breakDescription();
  }
  if (name == u"get-properties") return properties(request, error);
  if (name == u"eval") return evaluateXML(request, error);
  if (name == u"get-breakpoints") return breakpointList();
  if (name == u"breakpoints") {
    // The request replaces the whole list, so breakpoints it doesn't mention are gone.
    breakpoints_.clear();
    for (std::size_t i = 0; i < request.childCount(); ++i) {
      const ZqCore::XML* c = request.child(i);
      if (c->kind() != ZqCore::XML::kElement || c->getName() != u"breakpoint") continue;
      Breakpoint bp;
      bp.file = c->getAttribute(u"file");
      bp.line = static_cast<int>(c->getIntAttribute(u"line"));
      // A breakpoint counts as enabled unless the attribute says otherwise.
      bp.enabled = !c->hasAttribute(u"enabled") || c->getBoolAttribute(u"enabled");
      bp.condition = c->getAttribute(u"condition");
      // Entries without a file or with a line below 1 are dropped silently; the reply lists what
      // was kept, which lets the caller see the difference.
      if (!bp.file.empty() && bp.line > 0) breakpoints_.push_back(bp);
    }
    breakpointsDirty_ = true;
    // With no script running the new list goes to Duktape at once. Otherwise the mark set above
    // makes advance send it when a pause ends.
    if (impl_.depth == 0) update();
    return breakpointList();
  }
  // Maps the request names to the codes command and advance switch on; a code added here needs a
  // case there as well.
  static const std::pair<const char16_t*, int> kControl[] = {{u"continue", 'r'}, {u"break", 'b'},
                                                             {u"halt", '!'},     {u"stepinto", 's'},
                                                             {u"stepover", 'o'}, {u"stepout", 'i'}};
  for (const auto& [word, code] : kControl) {
    if (name == word) {
      command(code, request.getBoolAttribute(u"ignoreerrors"));
      return nullptr;
    }
  }
  if (name == u"get-map") {
    auto reply = std::make_unique<ZqCore::XML>(u"map");
    for (const auto& [scriptName, script] : impl_.scripts)
      reply->addElement(u"script")->setAttribute(u"id", scriptName);
    return reply;
  }
  if (name == u"get-package") return std::make_unique<ZqCore::XML>(u"package");
  if (name == u"tofront") return nullptr;
  return DebugAPI::executeStaticXML(request, error);
}

}  // namespace ZqScript

namespace ZqCore {

// Built on first use and shared by all callers.
Context& Context::get() {
  static Context context;
  return context;
}

}  // namespace ZqCore
