#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Jaxtel/DebugSession.h"
#include "Jaxtel/EngineInternals.h"
#include "Jaxtel/ZqScript.h"
#include "base/Clock.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("jaxtel")

namespace {
// How often the execution hook runs at most, in running time.
constexpr std::int64_t kHookIntervalNs = 2'000'000;

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Duktape's interrupt: the time limit, a halt by the debugger, and the
// execution hook, whose "no" (or a stop request) stops the script at its
// next statement. The hook runs here with the heap in the middle of a
// statement: it may do anything but enter this engine's heap.
extern "C" duk_bool_t jaxtel_exec_timeout_check(void* udata) {
  auto* impl = static_cast<ZqScript::Engine::Impl*>(udata);
  if (impl == nullptr) return 0;
  if (impl->halted || impl->breakEvaluationStopped) return 1;
  const bool atBreak = impl->breakEvaluations > 0;
  if (ZqScript::ExecutionHook hook = ZqCore::Context::get().getExecutionHook()) {
    const std::int64_t now = SteadyNs();
    if (now - impl->hookLast >= kHookIntervalNs) {
      impl->hookLast = now;
      if (!hook(impl->self)) {
        // Text evaluated at a break cannot break again: its "no" ends the
        // evaluation, and the break goes on.
        if (atBreak) {
          impl->breakEvaluationStopped = true;
          return 1;
        }
        if (impl->debug) impl->debug->command('b', false);
      }
      if (impl->halted) return 1;
    }
  }
  if (!atBreak && impl->debug && impl->debug->takeStopRequest()) duk_debugger_pause(impl->ctx);
  if (impl->deadline == 0) return 0;
  return base::CurrentClock().Microseconds() > impl->deadline ? 1 : 0;
}

namespace ZqScript {

namespace {

thread_local std::vector<Engine*> tCurrent;

std::mutex gEnginesMutex;
std::vector<Engine*>& AllEngines() {
  static std::vector<Engine*> engines;
  return engines;
}
std::uint32_t gNextEngineId = 1;

class Parser : public ParserAPI {
 public:
  std::u16string getIncludePath() const override { return path_; }
  void setIncludePath(std::u16string path) override { path_ = std::move(path); }

 private:
  std::u16string path_;
};

// print(...): the arguments joined by spaces, to the engine's debugger
// while debugging is on, else to standard output.
duk_ret_t PrintNative(duk_context* ctx);

// Hidden keys, as literals: Duktape keeps their interned strings cached.
#define JX_LIVE_KEY \
  "\xFF"            \
  "jxlive"
#define JX_TARGET_KEY \
  "\xFF"              \
  "jxtarget"
#define JX_ID_KEY \
  "\xFF"          \
  "jxid"
#define JX_HANDLER_KEY \
  "\xFF"               \
  "jxhandler"
#define JX_NAME_KEY \
  "\xFF"            \
  "jxname"
#define JX_FLIPS_KEY \
  "\xFF"             \
  "jxflips"
const char* const kComponentKey =
    "\xFF"
    "jxcomp";
const char* const kImplKey = "jxImpl";
const char* const kLiveKey = JX_LIVE_KEY;
const char* const kIdKey = JX_ID_KEY;

// The engine whose heap this thread runs in (innermost first).
thread_local std::vector<Engine::Impl*> tCurrentImpl;

void Fatal(void* udata, const char* message) {
  (void)udata;
  YUL_LOG_ERROR("Jaxtel: fatal script engine error: %s", message ? message : "");
  std::abort();
}

Engine::Impl* ImplOf(duk_context* ctx) {
  if (!tCurrentImpl.empty() && tCurrentImpl.back()->ctx == ctx) return tCurrentImpl.back();
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kImplKey);
  auto* impl = static_cast<Engine::Impl*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return impl;
}

// The text a live object's error shows: what the object left as result
// when it is a text, else the number's defined message.
std::u16string LiveErrorText(int code, const ZqCore::Variant& result) {
  if (result.getType() == ZqCore::Variant::kString && !result.getString().empty()) return result.getString();
  std::u16string defined = ZqCore::Error::definedText(code);
  if (!defined.empty()) return defined;
  switch (code) {
    case ZqCore::kErrorInvalidObject:
      return u"Object is invalid";
    case 56:
      return u"No such property or method";
    default:
      return u"Error " + ZqCore::NumberToText(code);
  }
}

// Pushes an Error object with `code` in its property "number" (thrown by the
// caller once every C++ object of its frame is gone).
void PushLiveError(duk_context* ctx, int code, const std::u16string& text) {
  const std::string message = ZqCore::ToEngineText(text);
  duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", message.c_str());
  duk_push_int(ctx, code);
  duk_put_prop_string(ctx, -2, "number");
}

ZqCore::LiveObject* LiveOfTarget(duk_context* ctx, duk_idx_t target) {
  duk_get_prop_literal(ctx, target, JX_LIVE_KEY);
  auto* live = static_cast<ZqCore::LiveObject*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  return live;
}

duk_ret_t TargetFinalizer(duk_context* ctx) {
  if (Engine::Impl* impl = ImplOf(ctx); impl != nullptr && !impl->destroying) {
    impl->fast.erase(duk_get_heapptr(ctx, 0));
    // Every member function of the target holds it: none can be called
    // again once the target is collected.
    impl->giveBackMemberSlots(duk_get_heapptr(ctx, 0));
  }
  auto* live = static_cast<ZqCore::LiveObject*>(nullptr);
  duk_get_prop_string(ctx, 0, kLiveKey);
  live = static_cast<ZqCore::LiveObject*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  if (live != nullptr) {
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, kLiveKey);
    live->release();
  }
  return 0;
}

// Outcome of a native's C++ part: values to return, or an error object left
// on the stack to throw.
constexpr int kThrow = -1;

// Runs one get or call of the program (`ask` fills the result and answers
// the code) and pushes its result, or leaves the error to throw.
template <class Ask>
int AskProgram(duk_context* ctx, Engine::Impl* impl, Ask ask) {
  int code = 0;
  std::u16string errorText;
  {
    ZqCore::Variant result;
    ZqCore::Error error;
    try {
      code = ask(*impl, result, error);
    } catch (const std::exception& e) {
      code = 20;
      result.setString(ZqCore::String(e.what()).text());
    } catch (...) {
      code = 20;
      result.setString(u"Error - Bad argument list.");
    }
    if (code != 0) {
      errorText = LiveErrorText(code, result);
    } else {
      impl->push(result);
    }
  }
  // The program may have changed what names its objects answer.
  impl->syncFast();
  if (code != 0) {
    PushLiveError(ctx, code, errorText);
    return kThrow;
  }
  return 1;
}

template <class Ask>
int AskProgram(duk_context* ctx, Ask ask) {
  return AskProgram(ctx, ImplOf(ctx), ask);
}

int CallLive(duk_context* ctx, Engine::Impl* impl, ZqCore::LiveObject* live, std::int32_t id, bool isCall,
             duk_idx_t firstArg, duk_idx_t argCount) {
  return AskProgram(ctx, impl, [&](Engine::Impl& impl, ZqCore::Variant& result, ZqCore::Error& error) {
    if (!isCall) return live->get(id, result, error);
    // Argument lists are reused, one per call depth, so a call allocates
    // nothing once its depth and length were reached before; the values
    // are let go after the call.
    auto& spare = impl.spareArguments;
    std::unique_ptr<ZqCore::Array> args;
    if (spare.empty()) {
      args = std::make_unique<ZqCore::Array>();
    } else {
      args = std::move(spare.back());
      spare.pop_back();
    }
    struct GiveBack {
      std::unique_ptr<ZqCore::Array>& args;
      std::vector<std::unique_ptr<ZqCore::Array>>& spare;
      ~GiveBack() {
        for (std::size_t i = 0; i < args->length(); ++i) (*args)[i].setUndefined();
        spare.push_back(std::move(args));
      }
    } giveBack{args, spare};
    if (args->length() != static_cast<std::size_t>(argCount))
      args->setLength(static_cast<std::size_t>(argCount));
    for (duk_idx_t i = 0; i < argCount; ++i) {
      ZqCore::Variant& arg = (*args)[static_cast<std::size_t>(i)];
      // Numbers, the arguments of most calls, without the general conversion.
      if (duk_is_number(ctx, firstArg + i)) {
        arg.setDouble(duk_get_number(ctx, firstArg + i));
      } else {
        impl.toVariant(firstArg + i, arg, true);
      }
    }
    return live->call(id, *args, result, error);
  });
}

int InvalidObject(duk_context* ctx) {
  {
    const std::u16string text = LiveErrorText(ZqCore::kErrorInvalidObject, ZqCore::Variant());
    PushLiveError(ctx, ZqCore::kErrorInvalidObject, text);
  }
  return kThrow;
}

// The member id a member function (at `index`) stands for.
std::int32_t MemberId(duk_context* ctx, duk_idx_t index, Engine::Impl* impl) {
  if (const duk_int_t magic = duk_get_magic(ctx, index); magic > 0) {
    const auto& slots = impl->memberSlots;
    if (static_cast<std::size_t>(magic) <= slots.size()) return slots[static_cast<std::size_t>(magic - 1)].id;
  }
  duk_get_prop_literal(ctx, index, JX_ID_KEY);
  const auto id = static_cast<std::int32_t>(duk_get_int(ctx, -1));
  duk_pop(ctx);
  return id;
}

// A method (`isCall`) or a property getter of a live object. The function
// holds the proxy's target (and with it the object's reference) while a
// script holds the function; the object itself is kept beside it.
int MemberCall(duk_context* ctx, bool isCall) {
  const duk_idx_t argCount = duk_get_top(ctx);
  Engine::Impl* impl = ImplOf(ctx);
  ZqCore::LiveObject* live = nullptr;
  std::int32_t id = 0;
  if (const duk_int_t magic = duk_get_current_magic(ctx);
      magic > 0 && static_cast<std::size_t>(magic) <= impl->memberSlots.size()) {
    // The function's slot: no property lookup on the path of every call.
    const Engine::Impl::MemberSlot& slot = impl->memberSlots[static_cast<std::size_t>(magic - 1)];
    live = slot.live;
    id = slot.id;
  } else {
    duk_push_current_function(ctx);
    live = LiveOfTarget(ctx, -1);
    id = MemberId(ctx, -1, impl);
    duk_pop(ctx);
  }
  if (live == nullptr || !live->isValid()) return InvalidObject(ctx);
  return CallLive(ctx, impl, live, id, isCall, 0, isCall ? argCount : 0);
}

duk_ret_t MethodCall(duk_context* ctx) {
  const int outcome = MemberCall(ctx, true);
  if (outcome == kThrow) return duk_throw(ctx);
  return outcome;
}

duk_ret_t PropertyGetter(duk_context* ctx) {
  const int outcome = MemberCall(ctx, false);
  if (outcome == kThrow) return duk_throw(ctx);
  return outcome;
}

// The getter of a plain value a script stored on a live object.
duk_ret_t PlainGetter(duk_context* ctx) {
  duk_push_current_function(ctx);
  ZqCore::LiveObject* live = LiveOfTarget(ctx, -1);
  if (live == nullptr || !live->isValid()) {
    InvalidObject(ctx);
    return duk_throw(ctx);
  }
  duk_get_prop_literal(ctx, -1, JX_NAME_KEY);
  duk_size_t len = 0;
  const char* text = duk_get_lstring(ctx, -1, &len);
  bool found = false;
  {
    ZqCore::Variant value;
    if (text != nullptr && live->getPlain(std::string(text, len), value)) {
      ImplOf(ctx)->push(value);
      found = true;
    }
  }
  if (!found) duk_push_undefined(ctx);
  return 1;
}

// Pushes a member function `fn` of `live` for member `id`, holding the
// proxy's target at `target` (an absolute index).
void PushMemberFunction(duk_context* ctx, duk_c_function fn, duk_idx_t target, ZqCore::LiveObject* live,
                        std::int32_t id) {
  duk_push_c_function(ctx, fn, fn == MethodCall ? DUK_VARARGS : 0);
  // The function's magic numbers its slot in the engine's table of member
  // functions (read without a property lookup at each call); the
  // properties keep the object and the id either way.
  if (const int slot = ImplOf(ctx)->takeMemberSlot(duk_get_heapptr(ctx, target), live, id); slot > 0)
    duk_set_magic(ctx, -1, slot);
  duk_dup(ctx, target);
  duk_put_prop_literal(ctx, -2, JX_TARGET_KEY);
  duk_push_pointer(ctx, live);
  duk_put_prop_literal(ctx, -2, JX_LIVE_KEY);
  duk_push_int(ctx, id);
  duk_put_prop_literal(ctx, -2, JX_ID_KEY);
}

// Whether the target at `target` has an own property `name`, and whether
// it is a getter of ours (`getter`) or the function of method `methodId`.
enum class Own { kNone, kOurs, kOther };
Own OwnProperty(duk_context* ctx, duk_idx_t target, const std::string& name, duk_c_function getter,
                std::int32_t methodId) {
  duk_push_lstring(ctx, name.data(), name.size());
  duk_get_prop_desc(ctx, target, 0);
  if (duk_is_undefined(ctx, -1)) {
    duk_pop(ctx);
    return Own::kNone;
  }
  Own own = Own::kOther;
  if (getter != nullptr) {
    if (duk_get_prop_literal(ctx, -1, "get") && duk_get_c_function(ctx, -1) == getter) own = Own::kOurs;
  } else if (duk_get_prop_literal(ctx, -1, "value") && duk_get_c_function(ctx, -1) == MethodCall &&
             MemberId(ctx, -1, ImplOf(ctx)) == methodId) {
    own = Own::kOurs;
  }
  duk_pop_2(ctx);
  return own;
}

// A value that lost its plain properties this many times keeps asking for
// every name (a script that keeps adding names to an object).
constexpr int kMaxFlips = 8;

bool KeyName(duk_context* ctx, duk_idx_t key, std::string& name) {
  if (!duk_is_string(ctx, key) || duk_is_symbol(ctx, key)) return false;
  duk_size_t len = 0;
  const char* text = duk_get_lstring(ctx, key, &len);
  name.assign(text, len);
  return true;
}

int ProxyGetPart(duk_context* ctx) {
  ZqCore::LiveObject* live = LiveOfTarget(ctx, 0);
  if (live == nullptr || !duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1)) {
    duk_dup(ctx, 1);
    duk_get_prop(ctx, 0);
    return 1;
  }
  if (!live->isValid()) return InvalidObject(ctx);
  // A method read before: its function is on the target (a name keeps its
  // id, so it stays right). This is the path of every call of a method, so
  // it reads nothing more than the target's property.
  duk_dup(ctx, 1);
  if (duk_get_prop(ctx, 0) && duk_get_c_function(ctx, -1) == MethodCall) {
    // A method read again from the same value: the value is in use in a
    // loop, and its members become the target's own.
    if (live->hasFixedNames()) ImplOf(ctx)->makeFast(0);
    return 1;
  }
  duk_pop(ctx);
  std::string name;
  KeyName(ctx, 1, name);
  std::int32_t id = 0;
  std::int32_t type = 0;
  if (live->getIDForName(name, id, type) == 0) {
    if ((type & ZqCore::LivePropertyManager::kMethodBit) != 0) {
      // One function per method and object, kept on the target under the
      // method's name.
      PushMemberFunction(ctx, MethodCall, 0, live, id);
      duk_dup(ctx, 1);
      duk_dup(ctx, -2);
      duk_put_prop(ctx, 0);
      return 1;
    }
    return CallLive(ctx, ImplOf(ctx), live, id, false, 0, 0);
  }
  {
    ZqCore::Variant plain;
    if (live->getPlain(name, plain)) {
      ImplOf(ctx)->push(plain);
      return 1;
    }
  }
  duk_dup(ctx, 1);
  duk_get_prop(ctx, 0);
  return 1;
}

duk_ret_t ProxyGet(duk_context* ctx) {
  const int outcome = ProxyGetPart(ctx);
  if (outcome == kThrow) return duk_throw(ctx);
  return outcome;
}

int ProxySetPart(duk_context* ctx) {
  ZqCore::LiveObject* live = LiveOfTarget(ctx, 0);
  std::string name;
  if (live == nullptr || !KeyName(ctx, 1, name)) {
    duk_dup(ctx, 1);
    duk_dup(ctx, 2);
    duk_put_prop(ctx, 0);
    duk_push_true(ctx);
    return 1;
  }
  if (!live->isValid()) return InvalidObject(ctx);
  std::int32_t id = 0;
  std::int32_t type = 0;
  if (live->getIDForName(name, id, type) != 0) {
    // A name without an item is kept with the object, so that what a script
    // stores there reads back.
    {
      ZqCore::Variant value;
      ImplOf(ctx)->toVariant(2, value, false);
      live->setPlain(name, value);
    }
    // A new name: values of the object that read their members as plain
    // properties must see it.
    ImplOf(ctx)->syncFast();
  } else if ((type & ZqCore::kMemberWrite) != 0 && (type & ZqCore::kMemberMethod) == 0) {
    const int outcome =
        AskProgram(ctx, [&](Engine::Impl& impl, ZqCore::Variant& result, ZqCore::Error& error) {
          ZqCore::Variant value;
          impl.toVariant(2, value, true);
          const int code = live->put(id, value, error);
          result.setBool(true);
          return code;
        });
    if (outcome == kThrow) return kThrow;
    duk_pop(ctx);
  }
  // Other members of the object are read-only: a write leaves them as they are.
  duk_push_true(ctx);
  return 1;
}

duk_ret_t ProxySet(duk_context* ctx) {
  const int outcome = ProxySetPart(ctx);
  if (outcome == kThrow) return duk_throw(ctx);
  return outcome;
}

duk_ret_t ProxyHas(duk_context* ctx) {
  ZqCore::LiveObject* live = LiveOfTarget(ctx, 0);
  std::string name;
  bool has = false;
  if (live != nullptr && KeyName(ctx, 1, name)) {
    std::int32_t id = 0;
    std::int32_t type = 0;
    has = live->getIDForName(name, id, type) == 0 || live->hasPlain(name);
  }
  if (!has) {
    duk_dup(ctx, 1);
    has = duk_has_prop(ctx, 0);
  }
  duk_push_boolean(ctx, has);
  return 1;
}

// Deleting a member or plain value of a live object succeeds and changes
// nothing, as writing it does; other names are the target's.
duk_ret_t ProxyDelete(duk_context* ctx) {
  ZqCore::LiveObject* live = LiveOfTarget(ctx, 0);
  std::string name;
  if (live != nullptr && KeyName(ctx, 1, name)) {
    std::int32_t id = 0;
    std::int32_t type = 0;
    if (live->getIDForName(name, id, type) == 0 || live->hasPlain(name)) {
      duk_push_true(ctx);
      return 1;
    }
  }
  duk_dup(ctx, 1);
  duk_get_prop_desc(ctx, 0, 0);
  const bool locked =
      duk_is_object(ctx, -1) && duk_get_prop_literal(ctx, -1, "configurable") && !duk_get_boolean(ctx, -1);
  duk_set_top(ctx, 2);
  if (locked) {
    duk_push_false(ctx);
    return 1;
  }
  duk_dup(ctx, 1);
  duk_push_boolean(ctx, duk_del_prop(ctx, 0));
  return 1;
}

int GlobalGetterPart(duk_context* ctx) {
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, kComponentKey);
  auto* component = static_cast<ZqCore::LiveComponent*>(duk_get_pointer(ctx, -1));
  duk_get_prop_string(ctx, -2, kIdKey);
  const auto id = static_cast<std::int32_t>(duk_get_int(ctx, -1));
  duk_pop_3(ctx);
  return AskProgram(ctx, [&](Engine::Impl& impl, ZqCore::Variant& result, ZqCore::Error& error) {
    return component->get(impl.global, id, result, error);
  });
}

duk_ret_t GlobalGetter(duk_context* ctx) {
  const int outcome = GlobalGetterPart(ctx);
  if (outcome == kThrow) return duk_throw(ctx);
  return outcome;
}

// `new Class(...)` (and calling the class): the class object makes an
// instance, which takes the arguments.
int ConstructPart(duk_context* ctx) {
  ZqCore::LiveObject* live = LiveOfTarget(ctx, 0);
  if (live == nullptr || !live->isValid()) return InvalidObject(ctx);
  Engine::Impl* impl = ImplOf(ctx);
  int code = 0;
  std::u16string errorText;
  ZqCore::LiveObject* copy = nullptr;
  {
    ZqCore::Array args;
    const duk_size_t count = duk_get_length(ctx, 1);
    args.setLength(static_cast<std::size_t>(count));
    for (duk_size_t i = 0; i < count; ++i) {
      duk_get_prop_index(ctx, 1, static_cast<duk_uarridx_t>(i));
      impl->toVariant(-1, args[static_cast<std::size_t>(i)], true);
      duk_pop(ctx);
    }
    ZqCore::Error error;
    code = live->clone(copy, false);
    if (code == 0 && copy == nullptr) code = ZqCore::kErrorNoMemory;
    if (code == 0) code = copy->initialize(args, error);
    if (code != 0) errorText = LiveErrorText(code, ZqCore::Variant());
  }
  if (code != 0) {
    if (copy != nullptr) copy->release();
    PushLiveError(ctx, code, errorText);
    return kThrow;
  }
  impl->pushLive(copy);
  copy->release();
  impl->syncFast();
  return 1;
}

duk_ret_t ProxyConstruct(duk_context* ctx) {
  const int outcome = ConstructPart(ctx);
  if (outcome == kThrow) return duk_throw(ctx);
  return outcome;
}

duk_ret_t ProxyApply(duk_context* ctx) {
  // (target, this, arguments): as a construction, without `this`.
  duk_remove(ctx, 1);
  return ProxyConstruct(ctx);
}

// The target of a class object's proxy: a function, so that the proxy can
// be called and constructed; never called itself.
duk_ret_t ClassTarget(duk_context* ctx) {
  (void)ctx;
  return 0;
}

const char* const kFactoryNameKey =
    "\xFF"
    "jxfactory";

duk_ret_t FactoryGetter(duk_context* ctx) {
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, kFactoryNameKey);
  const std::string name = duk_get_string(ctx, -1) != nullptr ? duk_get_string(ctx, -1) : "";
  duk_pop_2(ctx);
  ZqCore::LiveObject* factory = ZqCore::LiveObject::getFactory(name, 0x10000);
  if (factory == nullptr || !factory->isValid()) {
    duk_push_undefined(ctx);
  } else {
    ImplOf(ctx)->pushLive(factory);
  }
  return 1;
}

// The object behind an engine-made value, kept in the heap stash under a
// number of its own until the last Variant that holds it goes.
class StashedObject : public ZqCore::EngineObject {
 public:
  StashedObject(Engine* engine, std::shared_ptr<Engine::Impl::Shared> shared, std::uint32_t key)
      : engine_(engine), shared_(std::move(shared)), key_(key) {}
  ~StashedObject() override {
    std::lock_guard<std::mutex> hold(shared_->mutex);
    // Freed by the engine the next time it runs: the releasing thread may
    // not enter the heap while another thread runs a script in it.
    if (shared_->alive) shared_->released.push_back(key_);
  }
  ZqScript::Engine* engine() const override {
    std::lock_guard<std::mutex> hold(shared_->mutex);
    return shared_->alive ? engine_ : nullptr;
  }
  std::uint32_t key() const { return key_; }

 private:
  Engine* engine_;
  std::shared_ptr<Engine::Impl::Shared> shared_;
  std::uint32_t key_;
};

// The global object: no items of its own, only components.
class GlobalObject : public ZqCore::LiveObject {
 public:
  GlobalObject() : ZqCore::LiveObject(nullptr, true) {}
};

}  // namespace

// ---------------------------------------------------------------- Impl

Engine::Impl::Impl(Engine* owner) : self(owner), shared(std::make_shared<Shared>()), api(nullptr) {
  ctx = duk_create_heap(nullptr, nullptr, nullptr, this, Fatal);
  global = new GlobalObject();
  global->addRef();
  api = LiveObjectAPI(global);
  duk_push_heap_stash(ctx);
  duk_push_pointer(ctx, this);
  duk_put_prop_string(ctx, -2, kImplKey);
  duk_push_object(ctx);
  duk_put_prop_string(ctx, -2, "jxObjects");
  // Puts a native under `key` of the object on the top of the stack.
  const auto putNative = [this](duk_c_function fn, duk_idx_t nargs, const char* key) {
    duk_push_c_function(ctx, fn, nargs);
    duk_put_prop_string(ctx, -2, key);
  };
  // The traps of a live object's Proxy; a class object's can also be
  // called and constructed.
  for (const bool classObject : {false, true}) {
    duk_push_object(ctx);
    putNative(ProxyGet, 3, "get");
    putNative(ProxySet, 4, "set");
    putNative(ProxyHas, 2, "has");
    if (classObject) {
      putNative(ProxyConstruct, 3, "construct");
      putNative(ProxyApply, 3, "apply");
    }
    duk_put_prop_string(ctx, -2, classObject ? "jxClassHandler" : "jxHandler");
  }
  // Objects with fixed names get a handler of their own per value, with
  // these traps: it has "get" while the value asks for every name, none
  // while its members are the target's.
  putNative(ProxySet, 4, "jxSetTrap");
  putNative(ProxyHas, 2, "jxHasTrap");
  putNative(ProxyDelete, 2, "jxDeleteTrap");
  putNative(ProxyGet, 3, "jxGetTrap");
  duk_pop(ctx);
  duk_push_global_object(ctx);
  duk_push_c_function(ctx, PrintNative, DUK_VARARGS);
  duk_put_prop_string(ctx, -2, "print");
  duk_pop(ctx);
  debug = std::make_unique<DebugSession>(*this);
  parser = std::make_unique<Parser>();
  std::lock_guard<std::mutex> hold(gEnginesMutex);
  id = gNextEngineId++;
  AllEngines().push_back(owner);
}

Engine::Impl::~Impl() {
  {
    std::lock_guard<std::mutex> hold(gEnginesMutex);
    auto& all = AllEngines();
    all.erase(std::remove(all.begin(), all.end(), self), all.end());
  }
  debug.reset();
  {
    std::lock_guard<std::mutex> hold(shared->mutex);
    shared->alive = false;
    shared->released.clear();
  }
  destroying = true;
  fast.clear();
  // Finalizers run here and give back every live object's reference.
  duk_destroy_heap(ctx);
  for (Dispatcher* dispatcher : dispatchers) delete dispatcher;
  global->release();
}

void Engine::Impl::purgeReleased() {
  std::vector<std::uint32_t> keys;
  {
    std::lock_guard<std::mutex> hold(shared->mutex);
    keys.swap(shared->released);
  }
  if (keys.empty()) return;
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, "jxObjects");
  for (std::uint32_t key : keys) duk_del_prop_index(ctx, -1, key);
  duk_pop_2(ctx);
}

void Engine::Impl::syncGlobals() {
  if (factoriesSeen != ZqCore::LiveObject::factoryVersion()) {
    factoriesSeen = ZqCore::LiveObject::factoryVersion();
    for (const std::string& name : ZqCore::LiveObject::factoryNames()) {
      if (!definedGlobals.insert(name).second) continue;
      duk_push_global_object(ctx);
      duk_push_lstring(ctx, name.data(), name.size());
      duk_push_c_function(ctx, FactoryGetter, 0);
      duk_push_lstring(ctx, name.data(), name.size());
      duk_put_prop_string(ctx, -2, kFactoryNameKey);
      duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_CONFIGURABLE);
      duk_pop(ctx);
    }
  }
  for (ZqCore::LiveComponent* component : global->components()) {
    ZqCore::LivePropertyManager* manager = component->getPropertyManager();
    if (manager == nullptr) continue;
    auto& seen = componentVersions[component];
    if (seen == manager->version() && seen != 0) continue;
    seen = manager->version();
    for (const auto& [name, idFlags] : manager->entries()) {
      if (!definedGlobals.insert(name).second) continue;
      duk_push_global_object(ctx);
      duk_push_lstring(ctx, name.data(), name.size());
      duk_push_c_function(ctx, GlobalGetter, 0);
      duk_push_pointer(ctx, component);
      duk_put_prop_string(ctx, -2, kComponentKey);
      duk_push_int(ctx, idFlags.first);
      duk_put_prop_string(ctx, -2, kIdKey);
      duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_CONFIGURABLE);
      duk_pop(ctx);
    }
  }
}

void Engine::Impl::pushLive(ZqCore::LiveObject* live) {
  const bool isClass = live->isClassObject();
  if (isClass) {
    duk_push_c_function(ctx, ClassTarget, DUK_VARARGS);
  } else {
    duk_push_object(ctx);
  }
  duk_push_pointer(ctx, live);
  duk_put_prop_string(ctx, -2, kLiveKey);
  live->addRef();
  duk_push_c_function(ctx, TargetFinalizer, 1);
  duk_set_finalizer(ctx, -2);
  duk_push_heap_stash(ctx);
  if (!isClass && live->hasFixedNames()) {
    // [target stash] -> [target handler]; the target keeps its handler,
    // which has no prototype: a trap it lacks is looked up in it alone.
    duk_push_bare_object(ctx);
    for (const auto& [stashName, trap] :
         {std::pair{"jxGetTrap", "get"}, std::pair{"jxSetTrap", "set"}, std::pair{"jxHasTrap", "has"},
          std::pair{"jxDeleteTrap", "deleteProperty"}}) {
      duk_get_prop_string(ctx, -2, stashName);
      duk_put_prop_string(ctx, -2, trap);
    }
    duk_remove(ctx, -2);
    duk_dup_top(ctx);
    duk_put_prop_literal(ctx, -3, JX_HANDLER_KEY);
  } else {
    duk_get_prop_string(ctx, -1, isClass ? "jxClassHandler" : "jxHandler");
    duk_remove(ctx, -2);
  }
  duk_push_proxy(ctx, 0);
}

bool Engine::Impl::makeFast(duk_idx_t target) {
  target = duk_normalize_index(ctx, target);
  ZqCore::LiveObject* live = LiveOfTarget(ctx, target);
  if (live == nullptr || !live->hasFixedNames() || !live->isValid() || live->isClassObject()) return false;
  void* key = duk_get_heapptr(ctx, target);
  if (fast.count(key) != 0) return true;
  duk_get_prop_literal(ctx, target, JX_FLIPS_KEY);
  const int flips = duk_get_int(ctx, -1);
  duk_pop(ctx);
  if (flips >= kMaxFlips) return false;
  FastValue value;
  value.live = live;
  // Read before the names: a change while they are read shows next time.
  value.shape = live->shape();
  bool complete = true;
  if (ZqCore::LivePropertyManager* manager = live->getPropertyManager()) {
    for (const auto& [name, idFlags] : manager->entries()) {
      const std::int32_t id = idFlags.first;
      const bool isMethod = (idFlags.second & ZqCore::kMemberMethod) != 0;
      const Own own = OwnProperty(ctx, target, name, isMethod ? nullptr : PropertyGetter, id);
      if (own == Own::kOurs && isMethod) continue;
      if (own != Own::kNone) {
        complete = false;
        break;
      }
      duk_push_lstring(ctx, name.data(), name.size());
      PushMemberFunction(ctx, isMethod ? MethodCall : PropertyGetter, target, live, id);
      if (isMethod) {
        // As the proxy keeps a method it was asked for.
        duk_def_prop(ctx, target,
                     DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WRITABLE | DUK_DEFPROP_SET_ENUMERABLE |
                         DUK_DEFPROP_SET_CONFIGURABLE);
      } else {
        duk_def_prop(ctx, target,
                     DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_CLEAR_ENUMERABLE | DUK_DEFPROP_SET_CONFIGURABLE);
        value.getters.push_back(name);
      }
    }
  }
  if (complete) {
    for (const std::string& name : live->plainNames()) {
      std::int32_t id = 0;
      std::int32_t type = 0;
      if (live->getIDForName(name, id, type) == 0) continue;  // the member wins, as in the proxy
      if (OwnProperty(ctx, target, name, PlainGetter, 0) != Own::kNone) {
        complete = false;
        break;
      }
      duk_push_lstring(ctx, name.data(), name.size());
      PushMemberFunction(ctx, PlainGetter, target, live, 0);
      duk_push_lstring(ctx, name.data(), name.size());
      duk_put_prop_literal(ctx, -2, JX_NAME_KEY);
      duk_def_prop(ctx, target,
                   DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_CLEAR_ENUMERABLE | DUK_DEFPROP_SET_CONFIGURABLE);
      value.getters.push_back(name);
    }
  }
  if (!complete) {
    // A name the script defined on the value itself: it keeps asking.
    makeDynamic(target, value.getters);
    return false;
  }
  duk_get_prop_literal(ctx, target, JX_HANDLER_KEY);
  duk_del_prop_literal(ctx, -1, "get");
  duk_pop(ctx);
  fast.emplace(key, std::move(value));
  return true;
}

void Engine::Impl::makeDynamic(duk_idx_t target, const std::vector<std::string>& getters) {
  target = duk_normalize_index(ctx, target);
  if (!duk_get_prop_literal(ctx, target, JX_HANDLER_KEY)) {
    duk_pop(ctx);
    return;
  }
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, "jxGetTrap");
  duk_remove(ctx, -2);
  duk_put_prop_string(ctx, -2, "get");
  duk_pop(ctx);
  // The proxy reads a name from the target first; getters left there would
  // ask the program twice.
  for (const std::string& name : getters) {
    if (OwnProperty(ctx, target, name, PropertyGetter, 0) != Own::kOurs &&
        OwnProperty(ctx, target, name, PlainGetter, 0) != Own::kOurs)
      continue;
    duk_push_lstring(ctx, name.data(), name.size());
    duk_del_prop(ctx, target);
  }
  duk_get_prop_literal(ctx, target, JX_FLIPS_KEY);
  const int flips = duk_get_int(ctx, -1);
  duk_pop(ctx);
  duk_push_int(ctx, flips + 1);
  duk_put_prop_literal(ctx, target, JX_FLIPS_KEY);
}

int Engine::Impl::takeMemberSlot(void* target, ZqCore::LiveObject* live, std::int32_t id) {
  std::size_t index = 0;
  if (!freeMemberSlots.empty()) {
    index = freeMemberSlots.back();
    freeMemberSlots.pop_back();
  } else if (memberSlots.size() < 0x7FFF) {
    index = memberSlots.size();
    memberSlots.emplace_back();
  } else {
    return 0;
  }
  memberSlots[index] = {live, id};
  slotsOfTarget[target].push_back(index);
  return static_cast<int>(index) + 1;
}

void Engine::Impl::giveBackMemberSlots(void* target) {
  auto it = slotsOfTarget.find(target);
  if (it == slotsOfTarget.end()) return;
  for (std::size_t index : it->second) {
    memberSlots[index] = {};
    freeMemberSlots.push_back(index);
  }
  slotsOfTarget.erase(it);
}

void Engine::Impl::syncFast() {
  const std::uint64_t changes = ZqCore::LiveObject::shapeChanges();
  if (changes == shapesSeen) return;
  shapesSeen = changes;
  if (fast.empty()) return;
  std::vector<void*> stale;
  for (const auto& [key, value] : fast)
    if (!(value.live->shape() == value.shape)) stale.push_back(key);
  for (void* key : stale) {
    // Finalizers may run while the heap is changed: look each up again.
    auto it = fast.find(key);
    if (it == fast.end()) continue;
    const std::vector<std::string> getters = std::move(it->second.getters);
    fast.erase(it);
    duk_push_heapptr(ctx, key);
    makeDynamic(-1, getters);
    duk_pop(ctx);
  }
}

void Engine::Impl::push(const ZqCore::Variant& value) {
  switch (value.getType()) {
    case ZqCore::Variant::kNull:
      duk_push_null(ctx);
      return;
    case ZqCore::Variant::kBool:
      duk_push_boolean(ctx, value.getBool());
      return;
    case ZqCore::Variant::kNumber:
      duk_push_number(ctx, value.getDouble());
      return;
    case ZqCore::Variant::kString: {
      const std::string text = ZqCore::ToEngineText(value.getString());
      duk_push_lstring(ctx, text.data(), text.size());
      return;
    }
    case ZqCore::Variant::kArray: {
      duk_push_array(ctx);
      const ZqCore::Array* items = value.getArray();
      for (std::size_t i = 0; items != nullptr && i < items->length(); ++i) {
        push((*items)[i]);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
      }
      return;
    }
    case ZqCore::Variant::kLiveObject:
      pushLive(value.getLiveObject());
      return;
    case ZqCore::Variant::kObject: {
      auto* stashed = dynamic_cast<StashedObject*>(value.getEngineObject().get());
      if (stashed != nullptr && stashed->engine() == self) {
        duk_push_heap_stash(ctx);
        duk_get_prop_string(ctx, -1, "jxObjects");
        duk_get_prop_index(ctx, -1, stashed->key());
        duk_remove(ctx, -2);
        duk_remove(ctx, -2);
        return;
      }
      duk_push_undefined(ctx);
      return;
    }
    default:
      duk_push_undefined(ctx);
      return;
  }
}

void Engine::Impl::toVariant(duk_idx_t index, ZqCore::Variant& out, bool argumentForm) {
  index = duk_normalize_index(ctx, index);
  switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_NULL:
      out.setNull();
      return;
    case DUK_TYPE_BOOLEAN:
      out.setBool(duk_get_boolean(ctx, index) != 0);
      return;
    case DUK_TYPE_NUMBER:
      out.setDouble(duk_get_number(ctx, index));
      return;
    case DUK_TYPE_STRING: {
      duk_size_t len = 0;
      const char* text = duk_get_lstring(ctx, index, &len);
      out.setString(ZqCore::FromEngineText(std::string_view(text, len)));
      return;
    }
    case DUK_TYPE_OBJECT: {
      ZqCore::LiveObject* live = nullptr;
      if (duk_get_prop_string(ctx, index, kLiveKey))
        live = static_cast<ZqCore::LiveObject*>(duk_get_pointer(ctx, -1));
      duk_pop(ctx);
      if (live != nullptr) {
        out.setLiveObject(live, 0);
        return;
      }
      const std::uint32_t key = nextKey++;
      duk_push_heap_stash(ctx);
      duk_get_prop_string(ctx, -1, "jxObjects");
      duk_dup(ctx, index);
      duk_put_prop_index(ctx, -2, key);
      duk_pop_2(ctx);
      std::u16string text;
      if (argumentForm) {
        // Objects handed to the program carry their class as text form.
        text = duk_is_array(ctx, index) ? u"Array" : duk_is_function(ctx, index) ? u"Function" : u"Object";
      } else {
        duk_dup(ctx, index);
        duk_size_t len = 0;
        const char* s = duk_safe_to_lstring(ctx, -1, &len);
        text = ZqCore::FromEngineText(std::string_view(s, len));
        duk_pop(ctx);
      }
      out.setEngineObject(std::make_shared<StashedObject>(self, shared, key), std::move(text));
      return;
    }
    default:
      out.setUndefined();
      return;
  }
}

// ---------------------------------------------------------------- Engine

void InitTerm::init() {}
void InitTerm::exit() {}

Engine::Engine() : impl_(std::make_unique<Impl>(this)) {}

Engine::~Engine() {
  std::vector<ZqCore::Listener*> listeners;
  {
    std::lock_guard<std::mutex> hold(impl_->listenersMutex);
    listeners = impl_->listeners;
  }
  for (ZqCore::Listener* listener : listeners)
    if (listener->notify(ZqCore::kNotifyDelete, this)) break;
  if (Debugger* debugger = Debugger::fromHandle(impl_->debugger)) debugger->onEngineExit(*this);
  // Waits for a script still running on another thread; the lock lives in
  // the state that goes next, so it is let go first.
  { std::lock_guard<std::recursive_mutex> hold(impl_->mutex); }
  impl_.reset();
}

Engine* Engine::createEngine(int type) {
  (void)type;
  return new Engine();
}

Engine* Engine::getCurrent() { return tCurrent.empty() ? nullptr : tCurrent.back(); }

std::vector<Engine*> Engine::getAll() {
  std::lock_guard<std::mutex> hold(gEnginesMutex);
  return AllEngines();
}

Engine* Engine::findEngine(const std::string& name) {
  std::lock_guard<std::mutex> hold(gEnginesMutex);
  for (Engine* engine : AllEngines())
    if (engine->getName() == name) return engine;
  return nullptr;
}

std::uint32_t Engine::getID() const { return impl_->id; }

void Engine::setDebugLevel(int level) {
  impl_->debugLevel = level;
  impl_->debug->update();
}
int Engine::getDebugLevel() const { return impl_->debugLevel; }
void Engine::setProfilingLevel(int level) { impl_->profilingLevel = level; }
int Engine::getProfilingLevel() const { return impl_->profilingLevel; }
std::uint32_t Engine::getDebugFlags() const { return impl_->debugFlags; }
void Engine::setDebugFlags(std::uint32_t flags) { impl_->debugFlags = flags; }

std::shared_ptr<Script> Engine::compile(const ZqCore::String& source, const ZqCore::String& name, int flags) {
  (void)flags;
  std::unique_lock<std::recursive_mutex> hold(impl_->mutex, std::try_to_lock);
  if (!hold.owns_lock()) {
    impl_->error.set(ZqCore::kErrorBusy, u"Error: engine busy");
    impl_->succeeded = false;
    return nullptr;
  }
  duk_context* ctx = impl_->ctx;
  // Include lines take the included files' text: what runs, and what the
  // debugger shows, is the whole.
  std::u16string whole = source.text();
  if (whole.find(u"include") != std::u16string::npos) {
    ZqCore::Error includeError;
    std::u16string expanded;
    if (!ExpandIncludes(whole, impl_->parser ? impl_->parser->getIncludePath() : std::u16string(), expanded,
                        includeError)) {
      impl_->error = includeError;
      impl_->succeeded = false;
      return nullptr;
    }
    whole = std::move(expanded);
  }
  const std::string text = ZqCore::ToEngineText(whole);
  const std::string file = ZqCore::ToEngineText(name.text());
  duk_push_lstring(ctx, file.data(), file.size());
  if (duk_pcompile_lstring_filename(ctx, 0, text.data(), text.size()) != 0) {
    duk_size_t len = 0;
    const char* message = duk_safe_to_lstring(ctx, -1, &len);
    impl_->error.set(1, ZqCore::FromEngineText(std::string_view(message, len)));
    impl_->succeeded = false;
    duk_pop(ctx);
    return nullptr;
  }
  duk_pop(ctx);
  auto script = std::make_shared<Script>(name.text(), whole);
  impl_->scripts[name.text()] = script;
  return script;
}

bool Engine::execute(const std::shared_ptr<Script>& script, ZqCore::Variant* result, std::int64_t timeoutMs,
                     int a, int b) {
  (void)a;
  (void)b;
  if (!script) return false;
  std::unique_lock<std::recursive_mutex> hold(impl_->mutex, std::try_to_lock);
  if (!hold.owns_lock()) {
    impl_->error.set(ZqCore::kErrorBusy, u"Error: engine busy");
    impl_->succeeded = false;
    return false;
  }
  duk_context* ctx = impl_->ctx;
  const bool outermost = impl_->depth == 0;
  if (outermost) {
    impl_->halted = false;
    impl_->debug->update();
    impl_->purgeReleased();
    impl_->syncGlobals();
  }
  impl_->syncFast();
  const std::string text = ZqCore::ToEngineText(script->getSource());
  const std::string file = ZqCore::ToEngineText(script->getName());
  const std::int64_t started = base::CurrentClock().Microseconds();
  const std::int64_t savedDeadline = impl_->deadline;
  if (timeoutMs > 0)
    impl_->deadline = started + timeoutMs * 1000;
  else if (outermost && impl_->timeLimit > 0)
    impl_->deadline = started + impl_->timeLimit;
  std::shared_ptr<Script> savedScript = impl_->currentScript;
  impl_->currentScript = script;
  ++impl_->depth;
  tCurrent.push_back(this);
  tCurrentImpl.push_back(impl_.get());
  duk_int_t rc;
  if (!outermost && impl_->debug->paused()) {
    // At a break the text runs in the stopped frame, with its own time
    // limit: the one given, else the engine's.
    rc = impl_->debug->evaluateInFrame(ctx, text, timeoutMs > 0 ? timeoutMs * 1000 : -1) ? 0 : 1;
  } else {
    duk_push_lstring(ctx, file.data(), file.size());
    rc = duk_pcompile_lstring_filename(ctx, DUK_COMPILE_EVAL, text.data(), text.size());
    if (rc == 0) rc = duk_pcall(ctx, 0);
  }
  tCurrent.pop_back();
  tCurrentImpl.pop_back();
  --impl_->depth;
  impl_->deadline = outermost ? 0 : savedDeadline;
  if (!outermost) impl_->currentScript = savedScript;
  if (impl_->profilingLevel > 0) {
    ProfilerData record;
    record.time = base::CurrentClock().Microseconds() - started;
    record.file = DataPool::get().symbol(script->getName());
    record.count = 1;
    impl_->profile.push_back(record);
  }
  if (rc != 0 || (outermost && impl_->halted)) {
    int code = 1;
    if (duk_is_object(ctx, -1)) {
      if (duk_get_prop_string(ctx, -1, "number") && duk_is_number(ctx, -1)) code = duk_get_int(ctx, -1);
      duk_pop(ctx);
    }
    duk_size_t len = 0;
    const char* message = duk_safe_to_lstring(ctx, -1, &len);
    if (impl_->halted) {
      impl_->error.set(kErrorHalted, u"Error: halted by the debugger");
    } else {
      impl_->error.set(code, ZqCore::FromEngineText(std::string_view(message, len)));
    }
    impl_->succeeded = false;
    if (result != nullptr) result->setUndefined();
  } else {
    impl_->succeeded = true;
    if (result != nullptr) impl_->toVariant(-1, *result, false);
  }
  duk_pop(ctx);
  const bool halted = impl_->halted;
  if (outermost) {
    impl_->halted = false;
    impl_->debug->update();
  }
  return rc == 0 && !(outermost && halted);
}

void Engine::setName(const char* name) { impl_->name = name ? name : ""; }
const std::string& Engine::getName() const { return impl_->name; }

bool Engine::evaluate(const ZqCore::String& text, ZqCore::Variant* result, int a, int wantResult, int b,
                      int c, int d) {
  (void)a;
  (void)b;
  (void)c;
  (void)d;
  std::unique_lock<std::recursive_mutex> hold(impl_->mutex, std::try_to_lock);
  if (!hold.owns_lock()) {
    // Two threads in one heap would corrupt it: the second is turned away.
    impl_->error.set(ZqCore::kErrorBusy, u"Error: engine busy");
    impl_->succeeded = false;
    return false;
  }
  duk_context* ctx = impl_->ctx;
  impl_->purgeReleased();
  impl_->syncGlobals();
  impl_->syncFast();
  const bool outermost = impl_->depth == 0;
  if (outermost) {
    impl_->halted = false;
    impl_->debug->update();
  }
  ++impl_->depth;
  if (outermost && impl_->timeLimit > 0)
    impl_->deadline = base::CurrentClock().Microseconds() + impl_->timeLimit;
  tCurrent.push_back(this);
  tCurrentImpl.push_back(impl_.get());
  const std::string source = ZqCore::ToEngineText(text.text());
  const duk_int_t rc = duk_peval_lstring(ctx, source.data(), source.size());
  tCurrent.pop_back();
  tCurrentImpl.pop_back();
  --impl_->depth;
  if (outermost) impl_->deadline = 0;
  if (rc != 0) {
    int code = 1;
    if (duk_is_object(ctx, -1)) {
      if (duk_get_prop_string(ctx, -1, "number") && duk_is_number(ctx, -1)) code = duk_get_int(ctx, -1);
      duk_pop(ctx);
    }
    duk_size_t len = 0;
    const char* message = duk_safe_to_lstring(ctx, -1, &len);
    impl_->error.set(code, ZqCore::FromEngineText(std::string_view(message, len)));
    impl_->succeeded = false;
    if (result != nullptr) result->setUndefined();
  } else {
    impl_->succeeded = true;
    if (result != nullptr) {
      if (wantResult != 0) {
        impl_->toVariant(-1, *result, false);
      } else {
        result->setUndefined();
      }
    }
  }
  duk_pop(ctx);
  return rc == 0;
}

bool Engine::succeeded() const { return impl_->succeeded; }
const ZqCore::Error& Engine::getError() const { return impl_->error; }

void Engine::clearError() {
  impl_->error.clear();
  impl_->succeeded = true;
}

void Engine::addDispatcher(Dispatcher* dispatcher, int flag) {
  (void)flag;
  if (dispatcher == nullptr) return;
  std::lock_guard<std::recursive_mutex> hold(impl_->mutex);
  impl_->dispatchers.push_back(dispatcher);
  dispatcher->install(*this);
}

void Engine::setDebugger(void* debugger) {
  impl_->debugger = debugger;
  impl_->debug->update();
}
void* Engine::getDebugger() const { return impl_->debugger; }

void* Engine::getAPI(std::uint32_t code) {
  if (code == kAPILive) return &impl_->api;
  if (code == kAPIDebug) return static_cast<DebugAPI*>(impl_->debug.get());
  if (code == kAPIParser) return impl_->parser.get();
  return nullptr;
}

namespace {
duk_ret_t PrintNative(duk_context* ctx) {
  const duk_idx_t n = duk_get_top(ctx);
  std::string text;
  for (duk_idx_t i = 0; i < n; ++i) {
    if (i > 0) text += ' ';
    duk_size_t len = 0;
    const char* s = duk_safe_to_lstring(ctx, i, &len);
    text.append(s, len);
  }
  Engine::Impl* impl = ImplOf(ctx);
  Debugger* debugger = impl != nullptr ? Debugger::fromHandle(impl->debugger) : nullptr;
  if (debugger != nullptr && impl->debugLevel != 0) {
    debugger->onOutput(*impl->self, ZqCore::FromEngineText(text) + u"\n");
  } else {
    std::fprintf(stdout, "%s\n", text.c_str());
  }
  return 0;
}
}  // namespace

bool Engine::toArray(const ZqCore::Variant& value, ZqCore::Array& out, int flag) {
  (void)flag;
  if (value.getType() == ZqCore::Variant::kArray && value.getArray() != nullptr) {
    out = *value.getArray();
    return true;
  }
  auto* stashed = dynamic_cast<StashedObject*>(value.getEngineObject().get());
  if (value.getType() != ZqCore::Variant::kObject || stashed == nullptr || stashed->engine() != this)
    return false;
  std::lock_guard<std::recursive_mutex> hold(impl_->mutex);
  duk_context* ctx = impl_->ctx;
  impl_->push(value);
  const duk_size_t length = duk_get_length(ctx, -1);
  const std::size_t count = length > 1000 ? 1000 : static_cast<std::size_t>(length);
  out.setLength(count);
  for (std::size_t i = 0; i < count; ++i) {
    duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
    impl_->toVariant(-1, out[i], true);
    duk_pop(ctx);
  }
  duk_pop(ctx);
  return true;
}

void Engine::addListener(ZqCore::Listener* listener) {
  if (listener == nullptr) return;
  std::lock_guard<std::mutex> hold(impl_->listenersMutex);
  auto& all = impl_->listeners;
  if (std::find(all.begin(), all.end(), listener) == all.end()) all.push_back(listener);
}

void Engine::removeListener(ZqCore::Listener* listener) {
  std::lock_guard<std::mutex> hold(impl_->listenersMutex);
  auto& all = impl_->listeners;
  all.erase(std::remove(all.begin(), all.end(), listener), all.end());
}

void Engine::invalidateClassAll(const char* className) {
  if (className != nullptr) ZqCore::LiveObject::invalidateClass(className);
}

std::u16string Engine::currentScriptFile() const {
  if (impl_->depth == 0 || !impl_->currentScript) return {};
  return impl_->currentScript->getName();
}

void Engine::setError(const ZqCore::Error& error) {
  impl_->error = error;
  impl_->succeeded = !error.isSet();
}

bool Engine::isFunction(const ZqCore::Variant& value) {
  auto* stashed = dynamic_cast<StashedObject*>(value.getEngineObject().get());
  if (value.getType() != ZqCore::Variant::kObject || stashed == nullptr || stashed->engine() != this)
    return false;
  std::unique_lock<std::recursive_mutex> hold(impl_->mutex, std::try_to_lock);
  if (!hold.owns_lock()) return false;
  impl_->push(value);
  const bool callable = duk_is_callable(impl_->ctx, -1) != 0;
  duk_pop(impl_->ctx);
  return callable;
}

int Engine::callFunction(const ZqCore::Variant& function, ZqCore::LiveObject* self, const ZqCore::Array& args,
                         ZqCore::Variant* result) {
  if (result != nullptr) result->setUndefined();
  auto* stashed = dynamic_cast<StashedObject*>(function.getEngineObject().get());
  if (function.getType() != ZqCore::Variant::kObject || stashed == nullptr || stashed->engine() != this)
    return 56;
  std::unique_lock<std::recursive_mutex> hold(impl_->mutex, std::try_to_lock);
  if (!hold.owns_lock()) {
    impl_->error.set(ZqCore::kErrorBusy, u"Error: engine busy");
    impl_->succeeded = false;
    return ZqCore::kErrorBusy;
  }
  duk_context* ctx = impl_->ctx;
  const bool outermost = impl_->depth == 0;
  if (outermost) {
    impl_->halted = false;
    impl_->debug->update();
    impl_->purgeReleased();
    impl_->syncGlobals();
    if (impl_->timeLimit > 0) impl_->deadline = base::CurrentClock().Microseconds() + impl_->timeLimit;
  }
  impl_->syncFast();
  impl_->push(function);
  if (!duk_is_callable(ctx, -1)) {
    duk_pop(ctx);
    if (outermost) impl_->deadline = 0;
    return 56;
  }
  if (self != nullptr) {
    impl_->pushLive(self);
  } else {
    duk_push_undefined(ctx);
  }
  for (std::size_t i = 0; i < args.length(); ++i) impl_->push(args[i]);
  ++impl_->depth;
  tCurrent.push_back(this);
  tCurrentImpl.push_back(impl_.get());
  const duk_int_t rc = duk_pcall_method(ctx, static_cast<duk_idx_t>(args.length()));
  tCurrent.pop_back();
  tCurrentImpl.pop_back();
  --impl_->depth;
  if (outermost) impl_->deadline = 0;
  int code = 0;
  if (rc != 0) {
    code = 1;
    if (duk_is_object(ctx, -1)) {
      if (duk_get_prop_string(ctx, -1, "number") && duk_is_number(ctx, -1)) code = duk_get_int(ctx, -1);
      duk_pop(ctx);
    }
    if (code == 0) code = 1;
    duk_size_t len = 0;
    const char* message = duk_safe_to_lstring(ctx, -1, &len);
    impl_->error.set(code, ZqCore::FromEngineText(std::string_view(message, len)));
    impl_->succeeded = false;
  } else {
    impl_->succeeded = true;
    if (result != nullptr) impl_->toVariant(-1, *result, false);
  }
  duk_pop(ctx);
  if (outermost) {
    impl_->halted = false;
    impl_->debug->update();
  }
  return code;
}

void Engine::setTimeLimit(std::int64_t microseconds) { impl_->timeLimit = microseconds; }

void* Engine::nativeContext() const { return impl_->ctx; }

}  // namespace ZqScript

// ---------------------------------------------------------------- invoke

namespace ZqCore {

namespace {
ZqScript::Engine* EngineOfValue(const Variant& value) {
  if (value.getType() != Variant::kObject || !value.getEngineObject()) return nullptr;
  return value.getEngineObject()->engine();
}
}  // namespace

int LiveObject::invoke(const std::string& name, const Array& args, Variant* result) {
  Variant function;
  if (!getPlain(name, function)) return 56;
  ZqScript::Engine* engine = EngineOfValue(function);
  if (engine == nullptr) return 56;
  return engine->callFunction(function, this, args, result);
}

bool LiveObject::canInvoke(const std::string& name) const {
  Variant function;
  if (!getPlain(name, function)) return false;
  ZqScript::Engine* engine = EngineOfValue(function);
  return engine != nullptr && engine->isFunction(function);
}

}  // namespace ZqCore
