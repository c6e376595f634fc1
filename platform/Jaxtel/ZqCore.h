#pragma once
// Values, strings, errors and live objects of the script engine. Live
// objects are the program's objects as scripts see them: the engine asks
// them for properties (get) and calls their methods (call) by numeric id,
// the ids coming from the object's property manager.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ZqScript {
class Engine;
}

namespace ZqCore {

class LiveObject;
class Array;

// Process-wide start and end of the value library. setMT is accepted for
// the callers' sake: every shared count here is atomic anyway.
struct InitTerm {
  static void init();
  static void setMT();
  static void exit();
  // How many init calls have not been matched by exit.
  static int level();
};

// Allocation of every object handed to the engine.
struct Heap {
  static void* alloc(std::size_t size);
  static void free(void* block);
};

// Mix-in that makes a class allocate through Heap.
struct HeapObject {
  static void* operator new(std::size_t size) { return Heap::alloc(size); }
  static void operator delete(void* block) { Heap::free(block); }
};

class String {
 public:
  String() = default;
  String(const char* text);  // NOLINT: built from char text as callers expect
  String(std::u16string text) : text_(std::move(text)) {}
  const std::u16string& text() const { return text_; }
  std::string utf8() const;

 private:
  std::u16string text_;
};

// A reference to a value that lives in an engine's heap (an object of a
// script). Released when the last Variant that holds it goes.
class EngineObject {
 public:
  virtual ~EngineObject() = default;
  virtual ZqScript::Engine* engine() const = 0;
};

class Variant {
 public:
  enum Kind : int {
    kUndefined = 0,
    kNull = 1,
    kBool = 2,
    kNumber = 3,
    kString = 4,
    kObject = 5,
    kLiveObject = 6,
    kArray = 9,
  };

  Variant() = default;
  Variant(const Variant& other);
  Variant& operator=(const Variant& other);
  Variant(Variant&&) noexcept;
  Variant& operator=(Variant&&) noexcept;
  // The members let their own parts go; only the object's reference needs
  // giving back.
  ~Variant() {
    if (live_ != nullptr) releaseLive();
  }

  int getType() const { return kind_; }
  bool getBool() const { return bool_; }
  // The number as the engine turns it into an integer: toward zero; NaN
  // gives 0; values beyond the range of 32 bits saturate.
  std::int64_t getInteger() const;
  double getDouble() const { return number_; }
  // The engine's text form of the value (the form String() gives scripts).
  std::u16string toString() const;
  const std::u16string& getString() const { return text_; }
  const Array* getArray() const { return array_.get(); }
  LiveObject* getLiveObject() const { return live_; }
  const std::shared_ptr<EngineObject>& getEngineObject() const { return object_; }

  // The scalar setters are inline: every argument and result of a call
  // into the program passes through them.
  void setUndefined() { setScalar(kUndefined, false, 0.0); }
  void setNull() { setScalar(kNull, false, 0.0); }
  void setBool(bool value) { setScalar(kBool, value, 0.0); }
  // Stores a 32-bit integer; the flag says whether it is signed.
  void setInteger(std::uint32_t value, bool isSigned = false);
  void setDouble(double value) { setScalar(kNumber, false, value); }
  void setString(std::u16string value);
  void setString(const String& value) { setString(value.text()); }
  void setArray(const Array& value);
  // Holds one engine reference to the object while the value holds it.
  void setLiveObject(LiveObject* object, int flag = 0);
  // An object of a script, with the text form its maker gives it.
  void setEngineObject(std::shared_ptr<EngineObject> object, std::u16string text);

 private:
  void clear();
  void releaseLive();
  // A value of a scalar kind holds nothing else (no text, array or
  // object): only such a value is overwritten without clear().
  void setScalar(Kind kind, bool flag, double number) {
    if (kind_ > kNumber || live_ != nullptr) clear();
    kind_ = kind;
    bool_ = flag;
    number_ = number;
  }
  int kind_ = kUndefined;
  bool bool_ = false;
  double number_ = 0.0;
  std::u16string text_;
  std::shared_ptr<Array> array_;
  LiveObject* live_ = nullptr;
  std::shared_ptr<EngineObject> object_;
};

class Array {
 public:
  std::size_t length() const { return items_.size(); }
  void setLength(std::size_t length) { items_.resize(length); }
  Variant& operator[](std::size_t i) { return items_[i]; }
  const Variant& operator[](std::size_t i) const { return items_[i]; }

 private:
  std::vector<Variant> items_;
};

// An error of the engine: a number and its message; getFullText is what a
// caller shows.
class Error {
 public:
  int getCode() const { return code_; }
  const std::u16string& getFullText() const { return fullText_; }
  bool isSet() const { return code_ != 0; }
  void set(int code, std::u16string fullText);
  void clear();
  // A live object's failure: the id it failed on and the result value it
  // left (an error 20 leaves its message there).
  std::int32_t getId() const { return id_; }
  void setId(std::int32_t id) { id_ = id; }

  // Gives an error number its message, process-wide.
  static void defineError(int code, const String& text);
  // The message of an error number; empty when none was defined.
  static std::u16string definedText(int code);

 private:
  int code_ = 0;
  std::int32_t id_ = 0;
  std::u16string fullText_;
};

// Numbers the engine itself raises.
inline constexpr int kErrorInvalidObject = 45;  // a live object that was invalidated
inline constexpr int kErrorBusy = 46;           // the engine runs on another thread

class LiveBase {
 public:
  // Records `code` for `id` in `error` (0 clears nothing) and returns it.
  static int setError(int code, std::int32_t id, Error* error, bool flag);
  // An id no other member of the process was given (names that objects
  // register while scripts run).
  static std::int32_t getNextID();
};

// A name that the object does not know (getIDForName, getNameForID).
inline constexpr int kErrorNoSuchName = 2;
// No object could be made.
inline constexpr int kErrorNoMemory = -28;

// The bits of a member's flag word: 0x1 readable, 0x2 writable, 0x4 a
// method; 0x40 and 0x80 (hidden) are kept and change nothing here.
inline constexpr std::int32_t kMemberRead = 0x1;
inline constexpr std::int32_t kMemberWrite = 0x2;
inline constexpr std::int32_t kMemberMethod = 0x4;

// Receives what a broadcaster (an engine) tells its listeners.
class Listener {
 public:
  virtual ~Listener() = default;
  // `code` names the news ('DELE': the engine `sender` is being deleted).
  // True keeps the news from the listeners after this one.
  virtual bool notify(std::uint32_t code, void* sender) = 0;
};

// The news an engine broadcasts as it is being deleted.
inline constexpr std::uint32_t kNotifyDelete = ('D' << 24) | ('E' << 16) | ('L' << 8) | 'E';

// Names and ids of a live object's properties, with the flags that tell
// properties (0x10001) from methods (0x10005).
class LivePropertyManager {
 public:
  static constexpr std::int32_t kMethodBit = 0x4;
  // 0 when `name` is known: fills its id and its type word.
  int getIDForName(const String& name, std::int32_t& id, std::int32_t& type, std::int32_t flags) const;
  int getIDForName(std::string_view name, std::int32_t& id, std::int32_t& type) const;
  void registerProperty(const String& name, std::int32_t id, std::int32_t flags, const char* help);
  // 0 with the name of `id`, else kErrorNoSuchName.
  int getNameForID(std::int32_t id, std::string& name) const;
  // Forgets the member `id`.
  void removeID(std::int32_t id);
  // Counts every change, so the engine knows when to look again.
  std::uint64_t version() const { return version_.load(); }
  // Every known name with its id and flags.
  std::vector<std::pair<std::string, std::pair<std::int32_t, std::int32_t>>> entries() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<std::int32_t, std::int32_t>, std::less<>> names_;
  std::atomic<std::uint64_t> version_{0};
};

class LiveComponent;

// The engine-side face of a program object. Counted by the engine: every
// script value and every Variant that holds it keeps one reference; the
// object deletes itself when the last goes.
class LiveObject : public LiveBase, public HeapObject {
 public:
  LiveObject(const char* className, bool flag);
  virtual ~LiveObject();
  LiveObject(const LiveObject&) = delete;
  LiveObject& operator=(const LiveObject&) = delete;

  void addRef();
  void release();
  int refCount() const { return count_.load(); }
  // The class name the object was made with (the debugger shows it).
  const std::string& getClassName() const { return className_; }

  // Reads property `id` into `result`; returns setError(...).
  virtual int get(std::int32_t id, Variant& result, Error& error);
  // Calls method `id` with `args`; returns setError(...).
  virtual int call(std::int32_t id, const Array& args, Variant& result, Error& error);
  // Writes property `id` (a member whose flags have kMemberWrite); the
  // default changes nothing.
  virtual int put(std::int32_t id, const Variant& value, Error& error);
  // The id and flag word of a member name: 0, else an error code (an unknown
  // name is then kept with the object as a plain value). The default asks
  // the property manager.
  virtual int getIDForName(std::string_view name, std::int32_t& id, std::int32_t& type);
  // A class object makes its instances: `copy` gets a new object holding one
  // reference for the caller (none when it cannot be made).
  virtual int clone(LiveObject*& copy, bool deep);
  // The constructor arguments of an instance made by `new`.
  virtual int initialize(const Array& args, Error& error);

  // Calls the script function a script stored in the plain value `name`,
  // with this object as `this`, in the engine that made the function.
  // Answers 0 or the engine's error code (the engine keeps the error);
  // 56 when `name` holds no function of a live engine.
  int invoke(const std::string& name, const Array& args, Variant* result);
  bool canInvoke(const std::string& name) const;

  // Class objects: an engine gives scripts every registered factory as a
  // global name, its class name, which makes instances with `new`.
  // `flags` are kept for the callers and change nothing.
  static void addFactory(LiveObject* factory, std::int32_t flags);
  static LiveObject* getFactory(std::string_view className, std::int32_t flags);
  static bool removeFactory(std::string_view className);
  static std::vector<std::string> factoryNames();
  // Counts every change of the factories.
  static std::uint64_t factoryVersion();
  bool isClassObject() const { return classObject_.load(); }
  // Invalidates every live object of the class, wherever it is held.
  static void invalidateClass(std::string_view className);

  void setPropertyManager(LivePropertyManager* manager);
  LivePropertyManager* getPropertyManager() const { return manager_; }

  // After this every get and call of a script is error 45.
  void invalidate();
  bool isValid() const { return valid_.load(); }

  // An object whose names are exactly its property manager's (it does not
  // answer getIDForName itself) says so; a script value of it that is used
  // again and again then reaches its members without asking the object for
  // every name (see the engine).
  void setFixedNames(bool fixed) { fixedNames_ = fixed; }
  bool hasFixedNames() const { return fixedNames_; }
  // What the names the object answers depend on: the property manager, its
  // version, and a count of new plain names, of invalidation and of manager
  // changes. Equal shapes answer the same names the same way.
  struct Shape {
    const LivePropertyManager* manager = nullptr;
    std::uint64_t managerVersion = 0;
    std::uint64_t own = 0;
    bool operator==(const Shape&) const = default;
  };
  Shape shape() const;
  // Counts every shape change of every live object of the process.
  static std::uint64_t shapeChanges();
  static void noteShapeChange();

  void addComponent(LiveComponent* component);
  const std::vector<LiveComponent*>& components() const { return components_; }

  // Values that scripts stored under names the object has no item for.
  bool getPlain(const std::string& name, Variant& value) const;
  void setPlain(const std::string& name, const Variant& value);
  bool hasPlain(const std::string& name) const;
  std::vector<std::string> plainNames() const;

 private:
  std::atomic<int> count_{0};
  std::atomic<bool> valid_{true};
  std::atomic<std::uint64_t> shape_{0};
  bool fixedNames_ = false;
  LivePropertyManager* manager_ = nullptr;
  std::vector<LiveComponent*> components_;
  mutable std::mutex plainMutex_;
  std::map<std::string, Variant> plain_;
  std::string className_;
  std::atomic<bool> classObject_{false};
};

// A part of a live object with names of its own (the global object's
// registered objects).
class LiveComponent : public LiveBase, public HeapObject {
 public:
  LiveComponent() = default;
  virtual ~LiveComponent() = default;
  virtual int get(LiveObject* object, std::int32_t id, Variant& result, Error& error);
  void setPropertyManager(LivePropertyManager* manager) { manager_ = manager; }
  LivePropertyManager* getPropertyManager() const { return manager_; }

 private:
  LivePropertyManager* manager_ = nullptr;
};

// Translators of "$$$/key=default" texts, the last pushed asked first.
class Localizer : public HeapObject {
 public:
  virtual ~Localizer() = default;
  // True with `text` translated (or left alone when it needs none); false
  // when this localizer has no translation (the caller keeps the default).
  virtual bool localize(std::u16string& text, const std::u16string& locale, const std::u16string& info) = 0;
  // The file of the script being run, as the localizer sees it.
  virtual void currentScriptFile(std::u16string& out);

  static void push(Localizer* localizer);
  static void remove(Localizer* localizer);
  // Asks the localizers from the last pushed; the default text (behind the
  // first "=") when none translates a "$$$" text.
  static std::u16string translate(const std::u16string& text, const std::u16string& locale,
                                  const std::u16string& info);
};

// The program's folders by kind: 11 and 7 the user's data
// (KELVRA_USER_DATA_DIR, else $XDG_DATA_HOME, else ~/.local/share), 6 the
// data of all users (KELVRA_DATA_DIR), 1 and 2 the program's folder, 8 the
// shared files (/usr/share).
struct FileUtils {
  // 0 with the folder's path, else kErrorNoSuchName.
  static int getSpecialDir(int kind, std::string& path);
  // The folder the program was started from (kind 1).
  static int getStartupDir(std::string& path);
};

// The text form of a number as scripts write it (Number.prototype.toString).
std::u16string NumberToText(double value);

// UTF-16 to the engine's internal 8-bit form (each unit for itself, so that
// half a surrogate pair survives) and back.
std::string ToEngineText(std::u16string_view text);
// UTF-16 to UTF-8 as files and other programs take it: pairs joined, a lone
// half of a pair as U+FFFD.
std::string ToUtf8(std::u16string_view text);
std::u16string FromEngineText(std::string_view bytes);

}  // namespace ZqCore
