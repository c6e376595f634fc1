#pragma once
// The engine's state behind ZqScript::Engine, shared by its sources only.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Jaxtel/ZqDebug.h"
#include "Jaxtel/ZqScript.h"
#include "duktape.h"

namespace ZqScript {

class DebugSession;

struct Engine::Impl {
  // What outlives the engine: objects of its heap still held by values are
  // given back through this list, and only while the engine is alive.
  struct Shared {
    std::mutex mutex;
    bool alive = true;
    std::vector<std::uint32_t> released;
  };

  explicit Impl(Engine* owner);
  ~Impl();

  // Stash entries of values that were let go since the engine last ran.
  void purgeReleased();
  // Defines a global getter for every name the global object's components
  // know and the heap does not yet.
  void syncGlobals();
  void push(const ZqCore::Variant& value);
  void pushLive(ZqCore::LiveObject* live);
  // A script value of a live object with fixed names, at `target` (its
  // proxy's target), is used again and again: its members become plain
  // properties of the target (methods as functions, properties and plain
  // values as getters) and the proxy stops asking for every name read.
  // False when that cannot be done (the value then stays as it is).
  bool makeFast(duk_idx_t target);
  // Gives every such value whose object changed its names (new items or
  // plain names, invalidation) its name-by-name lookup back. Cheap when no
  // live object changed: the program may change them only while the engine
  // runs none of its script or asks the program (a get, call or write).
  void syncFast();
  // The target at `target` goes back to asking for every name.
  void makeDynamic(duk_idx_t target, const std::vector<std::string>& getters);
  // `argumentForm`: a value handed to a live object, whose objects carry
  // their class ("Array", "Object", "Function") as text form; otherwise
  // objects carry the text String() gives them.
  void toVariant(duk_idx_t index, ZqCore::Variant& out, bool argumentForm);

  Engine* self;
  duk_context* ctx = nullptr;
  std::recursive_mutex mutex;
  std::string name;
  ZqCore::Error error;
  bool succeeded = true;
  std::shared_ptr<Shared> shared;
  ZqCore::LiveObject* global = nullptr;
  LiveObjectAPI api;
  std::vector<Dispatcher*> dispatchers;
  void* debugger = nullptr;
  std::uint32_t nextKey = 1;
  std::map<ZqCore::LiveComponent*, std::uint64_t> componentVersions;
  // Proxy targets of live objects whose members are plain properties, by
  // the target's heap pointer (the target's finalizer takes it out).
  struct FastValue {
    ZqCore::LiveObject* live = nullptr;
    ZqCore::LiveObject::Shape shape;
    std::vector<std::string> getters;  // names given a getter on the target
  };
  std::unordered_map<void*, FastValue> fast;
  // The object and member id of each member function, by the number the
  // function carries in its magic (the number less one). A slot belongs to
  // the proxy target its function holds and is given back when the target
  // is collected; once the magic's range is used up, further functions get
  // 0 (they carry object and id as properties only).
  struct MemberSlot {
    ZqCore::LiveObject* live = nullptr;
    std::int32_t id = 0;
  };
  int takeMemberSlot(void* target, ZqCore::LiveObject* live, std::int32_t id);
  void giveBackMemberSlots(void* target);
  std::vector<MemberSlot> memberSlots;
  std::vector<std::size_t> freeMemberSlots;
  std::unordered_map<void*, std::vector<std::size_t>> slotsOfTarget;
  std::uint64_t shapesSeen = 0;
  // Argument lists of calls into the program, kept for reuse.
  std::vector<std::unique_ptr<ZqCore::Array>> spareArguments;
  bool destroying = false;
  std::set<std::string> definedGlobals;
  std::uint64_t factoriesSeen = 0;
  std::mutex listenersMutex;
  std::vector<ZqCore::Listener*> listeners;
  int depth = 0;
  std::int64_t timeLimit = 0;
  std::int64_t deadline = 0;

  // Debugging (Debugging.cpp).
  std::uint32_t id = 0;
  int debugLevel = 1;
  int profilingLevel = 0;
  std::uint32_t debugFlags = 0;
  bool halted = false;
  // Evaluations running while the engine waits at a break, and whether the
  // execution hook asked the innermost to stop.
  int breakEvaluations = 0;
  bool breakEvaluationStopped = false;
  std::int64_t hookLast = 0;  // steady clock, nanoseconds
  std::unique_ptr<DebugSession> debug;
  std::unique_ptr<ParserAPI> parser;
  std::map<std::u16string, std::shared_ptr<Script>> scripts;
  std::shared_ptr<Script> currentScript;
  std::vector<ProfilerData> profile;
};

// The whole of a regular file of at most kMaxFileBytes (opened without
// blocking, so a FIFO or device answers at once); false otherwise.
inline constexpr std::size_t kMaxFileBytes = 16u * 1024 * 1024;
bool ReadRegularFile(const std::string& path, std::string& text);

// Replaces each include line of a script ('#include "name"' or
// '//@include "name"') by the file's text, looked up in the folders of the
// include path (separated by ";") unless the name is absolute; included
// files may include again, 16 levels deep. False with the error set when a
// file cannot be read (only regular files of at most 16 MiB are).
bool ExpandIncludes(const std::u16string& source, const std::u16string& includePath, std::u16string& out,
                    ZqCore::Error& error);

}  // namespace ZqScript
