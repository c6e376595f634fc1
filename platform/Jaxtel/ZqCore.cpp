/*
 * Holds the values and objects that pass between the program and its scripts, with the text
 * conversions they need. A Variant carries one value and, for a live object, one counted
 * reference. Live objects find member ids through a property manager and are listed by class name
 * in a process-wide registry, which also keeps the factories. Changes to names, managers or
 * validity raise counters, so a cached lookup can be checked by comparing numbers. Shared tables
 * each have a mutex, and references leaving the registry or an object's plain values are dropped
 * after unlocking.
 */
#include "Jaxtel/ZqCore.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace ZqCore {

namespace {

// Calls to init less the calls to exit; an exit at level zero leaves it alone.
std::atomic<int> gInitLevel{0};

// A static inside the function is built on first use, so errors can be defined even while other
// static objects are being constructed.
std::mutex& ErrorTextMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<int, std::u16string>& ErrorTexts() {
  static std::map<int, std::u16string> texts;
  return texts;
}

// Writes one UTF-16 unit as one to three bytes. A surrogate half gets three bytes of its own,
// which plain UTF-8 would not permit.
void AppendUnitAsEngineText(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

void InitTerm::init() { gInitLevel.fetch_add(1); }
void InitTerm::setMT() {}
void InitTerm::exit() {
  if (gInitLevel.load() > 0) gInitLevel.fetch_sub(1);
}
int InitTerm::level() { return gInitLevel.load(); }

void* Heap::alloc(std::size_t size) {
  // malloc(0) may return null, which would look like a failure below, so an empty request asks for
  // one byte.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void Heap::free(void* block) { std::free(block); }

// A null pointer gives an empty string.
String::String(const char* text) {
  if (text == nullptr) return;
  text_ = FromEngineText(text);
}

// This is engine text: a character above U+FFFF comes out as two three-byte units, unlike the four
// bytes of ToUtf8. The property tables use the same form for their keys.
std::string String::utf8() const { return ToEngineText(text_); }

// ---------------------------------------------------------------- Variant

Variant::Variant(const Variant& other)
    : kind_(other.kind_),
      bool_(other.bool_),
      number_(other.number_),
      text_(other.text_),
      array_(other.array_),
      live_(other.live_),
      object_(other.object_) {
  // live_ is a raw pointer counted by hand, so each copy takes its own reference. The array and
  // the engine object are shared through their shared_ptr.
  if (live_ != nullptr) live_->addRef();
}

Variant& Variant::operator=(const Variant& other) {
  if (this == &other) return *this;
  // The copy is finished before this value is touched, so it stays unchanged if copying throws,
  // and `other` may lie inside the array held here.
  Variant copy(other);
  *this = std::move(copy);
  return *this;
}

Variant::Variant(Variant&& other) noexcept
    : kind_(other.kind_),
      bool_(other.bool_),
      number_(other.number_),
      text_(std::move(other.text_)),
      array_(std::move(other.array_)),
      live_(other.live_),
      object_(std::move(other.object_)) {
  // The object's reference moved here; the rest of `other` is let go, so a
  // moved-from value is undefined and holds nothing.
  other.live_ = nullptr;
  other.clear();
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this == &other) return *this;
  clear();
  kind_ = other.kind_;
  bool_ = other.bool_;
  number_ = other.number_;
  text_ = std::move(other.text_);
  array_ = std::move(other.array_);
  live_ = other.live_;
  object_ = std::move(other.object_);
  // The reference now belongs to this value; without this line other.clear() would release it too.
  other.live_ = nullptr;
  other.clear();
  return *this;
}

// Needs a live_ that is not null: unlike clear, it makes no test.
void Variant::releaseLive() {
  LiveObject* live = live_;
  live_ = nullptr;
  live->release();
}

void Variant::clear() {
  if (live_ != nullptr) {
    LiveObject* live = live_;
    // Detached before release, which may delete the object and run other code; that code then
    // finds no stale pointer here.
    live_ = nullptr;
    live->release();
  }
  kind_ = kUndefined;
  bool_ = false;
  number_ = 0.0;
  text_.clear();
  array_.reset();
  object_.reset();
}

// Booleans give 1 or 0 and numbers are cut toward zero, so -2.9 gives -2. NaN and the other kinds,
// strings included, give 0.
std::int64_t Variant::getInteger() const {
  if (kind_ == kBool) return bool_ ? 1 : 0;
  if (kind_ != kNumber || std::isnan(number_)) return 0;
  // The largest int64 rounds up to 2^63 as a double. Testing with >= therefore stops each value
  // that the cast below could not represent, which would be undefined behaviour.
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (number_ >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (number_ <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(number_));
}

std::u16string Variant::toString() const {
  switch (kind_) {
    case kUndefined:
      return u"undefined";
    case kNull:
      return u"null";
    case kBool:
      return bool_ ? u"true" : u"false";
    case kNumber:
      return NumberToText(number_);
    case kString:
    case kObject:
      return text_;
    // A live object is not asked for a text, whatever its class.
    case kLiveObject:
      return u"[object Object]";
    case kArray: {
      std::u16string out;
      if (!array_) return out;
      for (std::size_t i = 0; i < array_->length(); ++i) {
        if (i > 0) out.push_back(u',');
        const Variant& item = (*array_)[i];
        // Undefined and null items leave their place empty, as in a script's own join: 1, null,
        // "a" gives "1,,a". Nested arrays are flattened into the same commas by the recursion.
        if (item.kind_ != kUndefined && item.kind_ != kNull) out += item.toString();
      }
      return out;
    }
    default:
      return {};
  }
}

void Variant::setInteger(std::uint32_t value, bool isSigned) {
  clear();
  kind_ = kNumber;
  // The same bits read two ways: 0xFFFFFFFF gives -1 when signed and 4294967295 when not.
  number_ = isSigned ? static_cast<double>(static_cast<std::int32_t>(value)) : static_cast<double>(value);
}

// The text comes by value, so it is already separate when clear empties text_.
void Variant::setString(std::u16string value) {
  clear();
  kind_ = kString;
  text_ = std::move(value);
}

void Variant::setArray(const Array& value) {
  clear();
  kind_ = kArray;
  // Copies of this Variant share this one Array through the shared_ptr.
  array_ = std::make_shared<Array>(value);
}

void Variant::setLiveObject(LiveObject* object, int flag) {
  (void)flag;
  if (object == nullptr) {
    setNull();
    return;
  }
  // Counted before clear: if this value already holds the same object with its last reference,
  // clear would delete it first.
  object->addRef();
  clear();
  kind_ = kLiveObject;
  live_ = object;
}

// The text is taken now because toString returns it as it stands and does not ask the engine.
void Variant::setEngineObject(std::shared_ptr<EngineObject> object, std::u16string text) {
  clear();
  kind_ = kObject;
  object_ = std::move(object);
  text_ = std::move(text);
}

// ---------------------------------------------------------------- Error

void Error::set(int code, std::u16string fullText) {
  // id_ keeps its value here; setError sets it in a second step, and clear resets all three.
  code_ = code;
  fullText_ = std::move(fullText);
}

void Error::clear() {
  code_ = 0;
  id_ = 0;
  fullText_.clear();
}

// A second definition for the same code replaces the first.
void Error::defineError(int code, const String& text) {
  std::lock_guard<std::mutex> hold(ErrorTextMutex());
  ErrorTexts()[code] = text.text();
}

// Returns a copy, since the table may change once the lock is gone. An undefined code gives an
// empty text.
std::u16string Error::definedText(int code) {
  std::lock_guard<std::mutex> hold(ErrorTextMutex());
  auto it = ErrorTexts().find(code);
  return it == ErrorTexts().end() ? std::u16string() : it->second;
}

// Returns the code it was given, so a caller can fill the error and return in one statement. Code
// 0 leaves the error as it was.
int LiveBase::setError(int code, std::int32_t id, Error* error, bool flag) {
  (void)flag;
  if (code != 0 && error != nullptr) {
    error->set(code, Error::definedText(code));
    error->setId(id);
  }
  return code;
}

// ---------------------------------------------------------------- properties

int LivePropertyManager::getIDForName(const String& name, std::int32_t& id, std::int32_t& type,
                                      std::int32_t flags) const {
  (void)flags;
  return getIDForName(name.utf8(), id, type);
}

int LivePropertyManager::getIDForName(std::string_view name, std::int32_t& id, std::int32_t& type) const {
  std::lock_guard<std::mutex> hold(mutex_);
  auto it = names_.find(name);
  // Any nonzero answer means not found; LiveObject::getIDForName turns it into kErrorNoSuchName.
  // id and type stay untouched.
  if (it == names_.end()) return 1;
  id = it->second.first;
  // Bit 0x10000 of the registered flags is held back, and the remaining bits are the type: 0x10003
  // is reported as 3.
  type = it->second.second & ~0x10000;
  return 0;
}

void LivePropertyManager::registerProperty(const String& name, std::int32_t id, std::int32_t flags,
                                           const char* help) {
  (void)help;
  std::lock_guard<std::mutex> hold(mutex_);
  // Registering a known name again overwrites its id and flags.
  names_[name.utf8()] = {id, flags};
  // Raised for a repeated name too, because a lookup cached under the old id would now be wrong.
  version_.fetch_add(1);
  LiveObject::noteShapeChange();
}

std::vector<std::pair<std::string, std::pair<std::int32_t, std::int32_t>>> LivePropertyManager::entries()
    const {
  std::lock_guard<std::mutex> hold(mutex_);
  return {names_.begin(), names_.end()};
}

// Walks the whole table, as it is keyed by name. If several names share the id, the first one met
// is given.
int LivePropertyManager::getNameForID(std::int32_t id, std::string& name) const {
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& [known, idFlags] : names_) {
    if (idFlags.first == id) {
      name = known;
      return 0;
    }
  }
  return kErrorNoSuchName;
}

void LivePropertyManager::removeID(std::int32_t id) {
  std::lock_guard<std::mutex> hold(mutex_);
  for (auto it = names_.begin(); it != names_.end(); ++it) {
    if (it->second.first == id) {
      names_.erase(it);
      version_.fetch_add(1);
      LiveObject::noteShapeChange();
      // Leaves at once, since erase made the iterator invalid. One call takes out one name, even
      // if others have the same id.
      return;
    }
  }
}

std::int32_t LiveBase::getNextID() {
  // Far above the ids of the program's own member tables.
  static std::atomic<std::int32_t> next{0x100000};
  // The atomic step gives each caller a different id, also across threads.
  return next.fetch_add(1);
}

// ---------------------------------------------------------------- live objects

namespace {

struct Registry {
  std::mutex mutex;
  // Plain pointers without a reference: the constructor adds an object and the destructor takes it
  // out.
  std::vector<LiveObject*> objects;  // every object with a class name
  // Each entry owns one reference, taken in addFactory and given back on replacement or removal.
  std::vector<std::pair<std::string, LiveObject*>> factories;
  std::atomic<std::uint64_t> factoryVersion{0};
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // outlives every static object
  return *registry;
}

}  // namespace

LiveObject::LiveObject(const char* className, bool flag) : className_(className != nullptr ? className : "") {
  (void)flag;
  // An object without a class name stays out of the registry, so invalidateClass cannot reach it.
  if (!className_.empty()) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.mutex);
    r.objects.push_back(this);
  }
}

LiveObject::~LiveObject() {
  if (!className_.empty()) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.mutex);
    auto it = std::find(r.objects.rbegin(), r.objects.rend(), this);
    // A reverse iterator's base() points one past its element, so the step comes first: for the
    // element at index 2, it.base() is index 3 and next(it).base() is index 2.
    if (it != r.objects.rend()) r.objects.erase(std::next(it).base());
  }
}

// Accepts and drops the value, reporting success, whereas get and call below answer with error 56.
int LiveObject::put(std::int32_t id, const Variant& value, Error& error) {
  (void)id;
  (void)value;
  (void)error;
  return 0;
}

// Without a manager no name is known.
int LiveObject::getIDForName(std::string_view name, std::int32_t& id, std::int32_t& type) {
  if (manager_ == nullptr) return kErrorNoSuchName;
  return manager_->getIDForName(name, id, type) == 0 ? 0 : kErrorNoSuchName;
}

int LiveObject::clone(LiveObject*& copy, bool deep) {
  (void)deep;
  copy = nullptr;
  return 56;
}

int LiveObject::initialize(const Array& args, Error& error) {
  (void)args;
  (void)error;
  return 0;
}

void LiveObject::addFactory(LiveObject* factory, std::int32_t flags) {
  (void)flags;
  if (factory == nullptr || factory->className_.empty()) return;
  // This reference belongs to the registry. Adding the same factory twice takes a second one and
  // releases the first, so the count ends where it was.
  factory->addRef();
  factory->classObject_.store(true);
  LiveObject* replaced = nullptr;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.mutex);
    for (auto& [name, object] : r.factories) {
      if (name == factory->className_) {
        replaced = object;
        // The new factory takes the old one's place, so the order of factoryNames does not change.
        object = factory;
        break;
      }
    }
    if (replaced == nullptr) r.factories.emplace_back(factory->className_, factory);
    r.factoryVersion.fetch_add(1);
  }
  // Released after unlocking: this may run ~LiveObject, which locks the same non-recursive mutex
  // and would deadlock.
  if (replaced != nullptr) replaced->release();
}

// The pointer comes without a reference of its own, so it lasts only as long as the registry or
// someone else holds the factory.
LiveObject* LiveObject::getFactory(std::string_view className, std::int32_t flags) {
  (void)flags;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  for (const auto& [name, object] : r.factories)
    if (name == className) return object;
  return nullptr;
}

bool LiveObject::removeFactory(std::string_view className) {
  LiveObject* removed = nullptr;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> hold(r.mutex);
    for (auto it = r.factories.begin(); it != r.factories.end(); ++it) {
      if (it->first == className) {
        removed = it->second;
        r.factories.erase(it);
        r.factoryVersion.fetch_add(1);
        break;
      }
    }
  }
  if (removed == nullptr) return false;
  // The registry's reference is dropped outside the lock, for the same reason as in addFactory.
  removed->release();
  return true;
}

std::vector<std::string> LiveObject::factoryNames() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  std::vector<std::string> names;
  for (const auto& entry : r.factories) names.push_back(entry.first);
  return names;
}

// Goes up whenever a factory is added, replaced or removed, so a cached list of classes can be
// checked by comparing two readings.
std::uint64_t LiveObject::factoryVersion() { return TheRegistry().factoryVersion.load(); }

// Calls invalidate with the registry locked, so invalidate must not create or destroy a named
// object, which would lock the mutex again.
void LiveObject::invalidateClass(std::string_view className) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> hold(r.mutex);
  for (LiveObject* object : r.objects)
    if (object->className_ == className) object->invalidate();
}

void LiveObject::addRef() { count_.fetch_add(1); }

void LiveObject::release() {
  // fetch_sub returns the count before the step, so 1 means the last reference went. The object
  // must come from new, and a caller must not touch it after its own release.
  if (count_.fetch_sub(1) == 1) delete this;
}

int LiveObject::get(std::int32_t id, Variant& result, Error& error) {
  (void)result;
  // Stores both the code and the id of the member that was asked for.
  return setError(56, id, &error, false);
}

int LiveObject::call(std::int32_t id, const Array& args, Variant& result, Error& error) {
  (void)args;
  (void)result;
  return setError(56, id, &error, false);
}

void LiveObject::addComponent(LiveComponent* component) {
  // Only the pointer is kept, with no reference taken.
  if (component != nullptr) components_.push_back(component);
}

bool LiveObject::getPlain(const std::string& name, Variant& value) const {
  std::lock_guard<std::mutex> hold(plainMutex_);
  auto it = plain_.find(name);
  if (it == plain_.end()) return false;
  // Copied under the lock, so a live object gains its reference before another thread can replace
  // the stored value and drop it.
  value = it->second;
  return true;
}

void LiveObject::setPlain(const std::string& name, const Variant& value) {
  Variant old;
  bool added = false;
  {
    std::lock_guard<std::mutex> hold(plainMutex_);
    // A new name starts as an undefined Variant; `inserted` tells it apart from one that is being
    // overwritten.
    auto [slot, inserted] = plain_.try_emplace(name);
    added = inserted;
    old = std::move(slot->second);
    slot->second = value;
  }
  // Only a new name alters the shape. Overwriting a value leaves cached lookups valid, so it does
  // not raise the counters.
  if (added) {
    shape_.fetch_add(1);
    noteShapeChange();
  }
  // `old` goes outside the lock: it may hold the last reference to this very
  // object's neighbours.
}

// True also for a name whose stored value is undefined.
bool LiveObject::hasPlain(const std::string& name) const {
  std::lock_guard<std::mutex> hold(plainMutex_);
  return plain_.count(name) != 0;
}

std::vector<std::string> LiveObject::plainNames() const {
  std::lock_guard<std::mutex> hold(plainMutex_);
  std::vector<std::string> names;
  names.reserve(plain_.size());
  for (const auto& entry : plain_) names.push_back(entry.first);
  return names;
}

namespace {
// One counter for all objects: if two readings are equal, no shape change was noted between them,
// and single objects need no check.
std::atomic<std::uint64_t> gShapeChanges{0};
}  // namespace

void LiveObject::setPropertyManager(LivePropertyManager* manager) {
  manager_ = manager;
  // Names may now lead to other ids, so lookups made through the former manager must be seen as
  // stale.
  shape_.fetch_add(1);
  noteShapeChange();
}

// Marks the object as no longer valid but does not free it; its references still count.
void LiveObject::invalidate() {
  valid_.store(false);
  shape_.fetch_add(1);
  noteShapeChange();
}

// Two equal results mean that cached member lookups still hold. The manager's address is part of
// it, since two managers may have the same version number.
LiveObject::Shape LiveObject::shape() const {
  Shape out;
  // The counts are read before the manager's version, so a change that
  // races with the reading makes the shape differ next time.
  out.own = shape_.load();
  out.manager = manager_;
  out.managerVersion = manager_ != nullptr ? manager_->version() : 0;
  return out;
}

// Acquire pairs with the release in noteShapeChange: a thread that reads the new count also sees
// the changes made before it was raised.
std::uint64_t LiveObject::shapeChanges() { return gShapeChanges.load(std::memory_order_acquire); }

void LiveObject::noteShapeChange() { gShapeChanges.fetch_add(1, std::memory_order_acq_rel); }

// Reports success and leaves the result as it was.
int LiveComponent::get(LiveObject* object, std::int32_t id, Variant& result, Error& error) {
  (void)object;
  (void)result;
  (void)error;
  (void)id;
  return 0;
}

// ---------------------------------------------------------------- localizers

namespace {
std::mutex gLocalizersMutex;
// Holds plain pointers, last pushed last; a localizer must be removed before it is destroyed.
std::vector<Localizer*>& Localizers() {
  static std::vector<Localizer*> stack;
  return stack;
}
}  // namespace

void Localizer::currentScriptFile(std::u16string& out) { out.clear(); }

void Localizer::push(Localizer* localizer) {
  if (localizer == nullptr) return;
  std::lock_guard<std::mutex> hold(gLocalizersMutex);
  Localizers().push_back(localizer);
}

void Localizer::remove(Localizer* localizer) {
  std::lock_guard<std::mutex> hold(gLocalizersMutex);
  auto& stack = Localizers();
  // Takes out each occurrence of the pointer, wherever it stands; an unknown one changes nothing.
  stack.erase(std::remove(stack.begin(), stack.end(), localizer), stack.end());
}

std::u16string Localizer::translate(const std::u16string& text, const std::u16string& locale,
                                    const std::u16string& info) {
  if (text.rfind(u"$$$", 0) != 0) return text;
  std::vector<Localizer*> stack;
  {
    std::lock_guard<std::mutex> hold(gLocalizersMutex);
    // Works on a copy of the list, so localize runs without the lock and may itself push or
    // remove.
    stack = Localizers();
  }
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    // A fresh copy for each attempt, so what a failed localizer wrote is not passed on. The newest
    // is asked first.
    std::u16string attempt = text;
    if ((*it)->localize(attempt, locale, info)) return attempt;
  }
  // With no translation, the part after the first "=" is used: "$$$/Menu/Open=Open" gives "Open".
  // Without "=" the result is empty.
  const std::size_t eq = text.find(u'=');
  return eq == std::u16string::npos ? std::u16string() : text.substr(eq + 1);
}

// ---------------------------------------------------------------- folders

int FileUtils::getSpecialDir(int kind, std::string& path) {
  auto env = [](const char* name) -> std::string {
    const char* value = std::getenv(name);
    // An unset variable and an empty one look the same, so both fall through to the next choice.
    return value != nullptr ? std::string(value) : std::string();
  };
  std::string found;
  switch (kind) {
    case 7:
    case 11:
      found = env("KELVRA_USER_DATA_DIR");
      if (found.empty()) found = env("XDG_DATA_HOME");
      // The last resort: with HOME at /home/u this gives /home/u/.local/share.
      if (found.empty() && !env("HOME").empty()) found = env("HOME") + "/.local/share";
      break;
    case 6:
      found = env("KELVRA_DATA_DIR");
      break;
    case 1:
    case 2: {
      char buffer[4096];
      const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
      if (n > 0) {
        // readlink adds no terminating zero, so the length comes from n. The last part is then cut
        // off: /opt/app/bin/run gives /opt/app/bin.
        found.assign(buffer, static_cast<std::size_t>(n));
        found = found.substr(0, found.rfind('/'));
      }
      break;
    }
    case 8:
      found = "/usr/share";
      break;
    default:
      break;
  }
  // Reached for an unknown kind as well as for a folder with no setting; path then keeps its old
  // value. Whether the folder exists is not tested.
  if (found.empty()) return kErrorNoSuchName;
  path = found;
  return 0;
}

// ---------------------------------------------------------------- text

std::u16string NumberToText(double value) {
  if (std::isnan(value)) return u"NaN";
  if (value == 0) return u"0";  // -0 too
  // NaN and the infinities must be gone before the digits are taken, because to_chars writes them
  // without the "e" searched for below.
  if (std::isinf(value)) return value > 0 ? u"Infinity" : u"-Infinity";
  std::u16string out;
  if (value < 0) {
    out.push_back(u'-');
    value = -value;
  }
  // The shortest digits that read back as the same number, with their
  // exponent; then the placement rules of Number.prototype.toString.
  char buffer[64];
  auto res = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string sci(buffer, res.ptr);
  const std::size_t e = sci.find('e');
  std::string digits;
  // Leaves the bare digits: 1234.5 is written as "1.2345e+03" and becomes "12345", with exponent
  // 3.
  for (std::size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  const int exponent = std::atoi(sci.c_str() + e + 1);
  const int k = static_cast<int>(digits.size());
  // n is the place of the decimal point counted from the first digit, and k the number of digits:
  // for 1234.5, n is 4 and k is 5.
  const int n = exponent + 1;
  std::string text;
  if (k <= n && n <= 21) {
    // A whole number filled up with zeros: 1500 has digits "15" and n 4, so two are added.
    text = digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls among the digits: "12345" with n 4 gives "1234.5".
    text = digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small fractions: 0.00012 has digits "12" and n -3, so three zeros follow the point.
    text = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    // Too large or too small for plain digits: 1e21 has n 22 and gives "1e+21", and 1.5e-7 has n
    // -6 and gives "1.5e-7".
    text = digits.substr(0, 1);
    if (k > 1) text += "." + digits.substr(1);
    text += (n - 1 >= 0) ? "e+" : "e-";
    text += std::to_string(std::abs(n - 1));
  }
  for (char c : text) out.push_back(static_cast<char16_t>(c));
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins the two halves: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step
      // of i then skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A half without its partner has no UTF-8 form, so U+FFFD stands in for it and the original
      // unit is lost.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Loses nothing: single surrogate halves are kept as well, and FromEngineText gives back the same
// units.
std::string ToEngineText(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // Pairs are kept as two units, as scripts count them.
    AppendUnitAsEngineText(unit, out);
  }
  return out;
}

// Reads both plain UTF-8 and engine text, since a surrogate half in three bytes passes through as
// one unit. Bad input gives U+FFFD and does not fail.
std::u16string FromEngineText(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    char32_t c = 0xFFFD;
    std::size_t need = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      need = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      need = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      need = 3;
    } else {
      // A stray continuation byte or a lead byte of 0xF8 and above is replaced alone, and reading
      // goes on with the next byte.
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // The sequence runs past the end, so one U+FFFD stands for all that is left. This test also
    // keeps the loop below inside the input.
    if (need > 0 && i + need >= bytes.size()) {
      out.push_back(u'\uFFFD');
      break;
    }
    bool ok = true;
    for (std::size_t j = 1; j <= need; ++j) {
      const unsigned char cont = static_cast<unsigned char>(bytes[i + j]);
      if ((cont & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (cont & 0x3F);
    }
    if (!ok) {
      out.push_back(u'\uFFFD');
      // Moves on by one byte only, so the byte that broke the sequence is read again: C3 28 gives
      // U+FFFD and then "(".
      ++i;
      continue;
    }
    i += need + 1;
    if (c >= 0x10000 && c < 0x110000) {
      // Splits into a pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits give D83D and lower
      // ten bits DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // Four bytes can encode values past 0x10FFFF, which no pair can hold; the whole sequence
      // becomes one U+FFFD.
      out.push_back(u'\uFFFD');
    }
  }
  return out;
}

}  // namespace ZqCore
