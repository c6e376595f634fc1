/*
 * Gives scripts a File class and an alert function on top of C stdio. install builds both on the
 * engine's global object. A File instance carries its path and its open FILE pointer in two hidden
 * properties, which the methods fetch through ThisPath and ThisFile. The constructor sets the
 * path; the pointer changes with open, close and remove, and the finalizer closes what is left.
 * Alerts go to one handler shared by the whole process, or to the log when there is none.
 */
#include <unistd.h>

#include <mutex>
#include <string>

#include "Jaxtel/EngineInternals.h"
#include "Jaxtel/ZqScript.h"
#include "yulcore/Trace.h"

YUL_TRACE_CATEGORY("jaxtel.alert")

namespace ZqScript {

namespace {

// A leading 0xFF byte makes the key a Duktape hidden symbol, so script code cannot reach the
// property by an ordinary string name.
const char* const kPathKey =
    "\xFF"
    "jxpath";
const char* const kFileKey =
    "\xFF"
    "jxfile";

std::mutex& AlertMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const std::u16string&)>& AlertHandler() {
  static std::function<void(const std::u16string&)> handler;
  return handler;
}

// UTF-8 as files hold it, from the engine's text (pairs joined).
std::string FileBytes(duk_context* ctx, duk_idx_t index) {
  duk_size_t len = 0;
  const char* text = duk_safe_to_lstring(ctx, index, &len);
  return ZqCore::ToUtf8(ZqCore::FromEngineText(std::string_view(text, len)));
}

// The round trip turns four-byte UTF-8 into two three-byte units, so script string lengths count
// both halves: F0 9F 98 80 becomes ED A0 BD ED B8 80.
void PushFileText(duk_context* ctx, const std::string& bytes) {
  const std::string text = ZqCore::ToEngineText(ZqCore::FromEngineText(bytes));
  duk_push_lstring(ctx, text.data(), text.size());
}

std::string ThisPath(duk_context* ctx) {
  duk_push_this(ctx);
  duk_get_prop_string(ctx, -1, kPathKey);
  duk_size_t len = 0;
  const char* path = duk_get_lstring(ctx, -1, &len);
  std::string out = path ? std::string(path, len) : std::string();
  duk_pop_2(ctx);
  return out;
}

// Null before the first open, after close and after an open that failed; duk_get_pointer also
// gives null for a missing property.
FILE* ThisFile(duk_context* ctx) {
  duk_push_this(ctx);
  duk_get_prop_string(ctx, -1, kFileKey);
  FILE* file = static_cast<FILE*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return file;
}

void SetThisFile(duk_context* ctx, FILE* file) {
  duk_push_this(ctx);
  duk_push_pointer(ctx, file);
  duk_put_prop_string(ctx, -2, kFileKey);
  duk_pop(ctx);
}

duk_ret_t FileFinalizer(duk_context* ctx) {
  // Duktape hands a finalizer its object as argument 0, so the pointer is read from there and not
  // through ThisFile.
  duk_get_prop_string(ctx, 0, kFileKey);
  FILE* file = static_cast<FILE*>(duk_get_pointer(ctx, -1));
  if (file != nullptr) std::fclose(file);
  return 0;
}

duk_ret_t FileConstructor(duk_context* ctx) {
  if (!duk_is_constructor_call(ctx)) return DUK_RET_TYPE_ERROR;
  duk_push_this(ctx);
  duk_dup(ctx, 0);
  duk_safe_to_string(ctx, -1);
  duk_put_prop_string(ctx, -2, kPathKey);
  duk_push_c_function(ctx, FileFinalizer, 1);
  duk_set_finalizer(ctx, -2);
  return 0;
}

duk_ret_t FileOpen(duk_context* ctx) {
  std::string mode = duk_is_string(ctx, 0) ? duk_get_string(ctx, 0) : "r";
  // An unknown mode reads. "e" updates in place and needs an existing file, while "w" creates the
  // file or empties it.
  const char* how = mode == "w" ? "wb" : mode == "a" ? "ab" : mode == "e" ? "r+b" : "rb";
  FILE* old = ThisFile(ctx);
  if (old != nullptr) std::fclose(old);
  const std::string path = ThisPath(ctx);
  FILE* file = std::fopen(path.c_str(), how);
  // Stored even when fopen failed: null then replaces the pointer that was closed above.
  SetThisFile(ctx, file);
  duk_push_boolean(ctx, file != nullptr);
  return 1;
}

duk_ret_t FileClose(duk_context* ctx) {
  FILE* file = ThisFile(ctx);
  // The property is emptied before fclose, since the stream is gone even when fclose reports an
  // error and the finalizer must not close it again.
  SetThisFile(ctx, nullptr);
  duk_push_boolean(ctx, file != nullptr && std::fclose(file) == 0);
  return 1;
}

duk_ret_t FileRead(duk_context* ctx) {
  FILE* file = ThisFile(ctx);
  std::string bytes;
  if (file != nullptr) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  }
  PushFileText(ctx, bytes);
  return 1;
}

duk_ret_t FileReadln(duk_context* ctx) {
  FILE* file = ThisFile(ctx);
  std::string bytes;
  if (file != nullptr) {
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') bytes.push_back(static_cast<char>(c));
    // One carriage return goes with the line feed, so "abc\r\n" gives "abc".
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  }
  PushFileText(ctx, bytes);
  return 1;
}

// Writes the arguments back to back and stops at the first short write. True means stdio took the
// bytes; an error while flushing shows in the result of close.
duk_ret_t FileWriteWith(duk_context* ctx, bool newline) {
  const duk_idx_t count = duk_get_top(ctx);
  FILE* file = ThisFile(ctx);
  bool ok = file != nullptr;
  for (duk_idx_t i = 0; ok && i < count; ++i) {
    const std::string bytes = FileBytes(ctx, i);
    ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  if (ok && newline) ok = std::fputc('\n', file) != EOF;
  duk_push_boolean(ctx, ok);
  return 1;
}

duk_ret_t FileWrite(duk_context* ctx) { return FileWriteWith(ctx, false); }
duk_ret_t FileWriteln(duk_context* ctx) { return FileWriteWith(ctx, true); }

duk_ret_t FileRemove(duk_context* ctx) {
  FILE* file = ThisFile(ctx);
  if (file != nullptr) std::fclose(file);
  SetThisFile(ctx, nullptr);
  const std::string path = ThisPath(ctx);
  duk_push_boolean(ctx, ::unlink(path.c_str()) == 0);
  return 1;
}

duk_ret_t FileExists(duk_context* ctx) {
  const std::string path = ThisPath(ctx);
  duk_push_boolean(ctx, ::access(path.c_str(), F_OK) == 0);
  return 1;
}

duk_ret_t FileFsName(duk_context* ctx) {
  const std::string path = ThisPath(ctx);
  duk_push_lstring(ctx, path.data(), path.size());
  return 1;
}

duk_ret_t Alert(duk_context* ctx) {
  duk_size_t len = 0;
  const char* text = duk_safe_to_lstring(ctx, 0, &len);
  const std::u16string message = ZqCore::FromEngineText(std::string_view(text, len));
  std::function<void(const std::u16string&)> handler;
  {
    std::lock_guard<std::mutex> hold(AlertMutex());
    handler = AlertHandler();
  }
  // Called on a copy with the mutex released, so a handler may itself call setAlertHandler without
  // deadlock.
  if (handler) {
    handler(message);
  } else {
    YUL_LOG_NOTE("%.*s", static_cast<int>(len), text);
  }
  return 0;
}

void PutMethod(duk_context* ctx, const char* name, duk_c_function fn, duk_idx_t args) {
  duk_push_c_function(ctx, fn, args);
  duk_put_prop_string(ctx, -2, name);
}

// Expects the target object on top of the stack; it lies at -3 once name and getter are pushed,
// and duk_def_prop pops those two.
void PutGetter(duk_context* ctx, const char* name, duk_c_function fn) {
  duk_push_string(ctx, name);
  duk_push_c_function(ctx, fn, 0);
  duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_CONFIGURABLE);
}

}  // namespace

// An empty function sends alerts back to the log.
void FileDisp::setAlertHandler(std::function<void(const std::u16string&)> handler) {
  std::lock_guard<std::mutex> hold(AlertMutex());
  AlertHandler() = std::move(handler);
}

void FileDisp::install(Engine& engine) {
  auto* ctx = static_cast<duk_context*>(engine.nativeContext());
  duk_push_global_object(ctx);
  duk_push_c_function(ctx, FileConstructor, 1);
  duk_push_object(ctx);
  PutMethod(ctx, "open", FileOpen, 1);
  PutMethod(ctx, "close", FileClose, 0);
  PutMethod(ctx, "read", FileRead, 0);
  PutMethod(ctx, "readln", FileReadln, 0);
  PutMethod(ctx, "write", FileWrite, DUK_VARARGS);
  PutMethod(ctx, "writeln", FileWriteln, DUK_VARARGS);
  PutMethod(ctx, "remove", FileRemove, 0);
  PutGetter(ctx, "exists", FileExists);
  PutGetter(ctx, "fsName", FileFsName);
  // The stack is global, constructor, prototype here. Each put pops its value, so the last duk_pop
  // removes the global object.
  duk_put_prop_string(ctx, -2, "prototype");
  duk_put_prop_string(ctx, -2, "File");
  duk_push_c_function(ctx, Alert, 1);
  duk_put_prop_string(ctx, -2, "alert");
  duk_pop(ctx);
}

}  // namespace ZqScript
