/*
 * Collects scripts from files and runs them later in an engine given by the caller. compile reads
 * a file, tests its syntax on a throwaway Duktape heap and keeps name and text only on success.
 * execute then compiles and runs the kept texts in the order they came, stopping at the first
 * failure. Both report through error_, which each call clears first.
 */
#include <string>

#include "Jaxtel/EngineInternals.h"
#include "Jaxtel/ZqScript.h"
#include "duktape.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("jaxtel")

namespace ZqScript {

namespace {

void Fatal(void* udata, const char* message) {
  (void)udata;
  YUL_LOG_ERROR("Jaxtel: fatal script engine error: %s", message ? message : "");
  // Duktape requires that a fatal handler does not return.
  std::abort();
}

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first so that the subtraction cannot wrap.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

ScriptContainer::ScriptContainer(bool flag) { (void)flag; }

int ScriptContainer::compile(const std::string& path, bool flag, void* callback) {
  (void)flag;
  (void)callback;
  error_.clear();
  if (EndsWith(path, ".jsxbin")) {
    // Duktape's bytecode loader trusts its input: compiled scripts are not
    // loaded from files.
    error_.set(8, u"Error: compiled scripts cannot be run: " + ZqCore::FromEngineText(path));
    return error_.getCode();
  }
  std::string text;
  if (!ReadRegularFile(path, text)) {
    error_.set(2, u"Error: cannot read the script file " + ZqCore::FromEngineText(path));
    return error_.getCode();
  }
  // Checked on a heap of its own: the scripts run later, in the engine
  // that executes the container.
  duk_context* ctx = duk_create_heap(nullptr, nullptr, nullptr, nullptr, Fatal);
  if (ctx == nullptr) {
    error_.set(ZqCore::kErrorNoMemory, u"Error: out of memory");
    return error_.getCode();
  }
  duk_push_lstring(ctx, path.data(), path.size());
  const bool compiles = duk_pcompile_lstring_filename(ctx, DUK_COMPILE_EVAL, text.data(), text.size()) == 0;
  if (!compiles) {
    duk_size_t len = 0;
    const char* message = duk_safe_to_lstring(ctx, -1, &len);
    // Copied out before duk_destroy_heap, which frees the message.
    error_.set(1, ZqCore::FromEngineText(std::string_view(message, len)));
  }
  duk_destroy_heap(ctx);
  if (!compiles) return error_.getCode();
  // names_ and scripts_ grow together: execute pairs them by index.
  names_.push_back(path);
  scripts_.push_back(ZqCore::FromEngineText(text));
  return 0;
}

int ScriptContainer::execute(Engine& engine, std::int64_t limitMs) {
  error_.clear();
  for (std::size_t i = 0; i < scripts_.size(); ++i) {
    const ZqCore::String name(ZqCore::FromEngineText(names_[i]));
    std::shared_ptr<Script> script = engine.compile(ZqCore::String(scripts_[i]), name, 0);
    if (!script || !engine.execute(script, nullptr, limitMs, 0, 0)) {
      error_ = engine.getError();
      // A failure that left no engine error still gets code 1, so the caller does not take it for
      // success.
      if (!error_.isSet()) error_.set(1, u"Error");
      engine.clearError();
      return error_.getCode();
    }
  }
  return 0;
}

std::u16string ScriptContainer::errorMessage(const ZqCore::Error& error) { return error.getFullText(); }

}  // namespace ZqScript
