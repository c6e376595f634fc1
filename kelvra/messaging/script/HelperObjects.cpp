/*
 * Takes URL texts apart, lets scripts bind functions to property names, and translates "$$$" keys
 * from key=value files. The URL object keeps only the raw text and parses it again for each
 * question, so no parsed state can fall out of step. The proxy turns a name into an id through its
 * own property manager, and two tables turn that id into the name of a script function, with the
 * plain value as fallback. The localizer holds one dictionary at a time and replaces it when the
 * locale, the info or the script file changes.
 */
#include "messaging/script/HelperObjects.h"

#include <QUrl>
#include <filesystem>
#include <fstream>

#include "Jaxtel/ZqScript.h"
#include "messaging/script/ScriptText.h"

namespace ZqObjects {

namespace {

using ScriptText::FromUtf8;
using ScriptText::ToUtf8;

// Built on the first call and shared by the URL objects. It is not deleted, so the pointer they
// hold stays valid even during program exit.
ZqCore::LivePropertyManager& UrlMembers() {
  static ZqCore::LivePropertyManager* manager = [] {
    auto* m = new ZqCore::LivePropertyManager();
    m->registerProperty("url", URLObject::kUrl, 0x42, "string");
    const std::pair<const char*, std::int32_t> readOnly[] = {
        {"valid", URLObject::kValid},         {"scheme", URLObject::kScheme},
        {"host", URLObject::kHost},           {"location", URLObject::kLocation},
        {"parameter", URLObject::kParameter}, {"query", URLObject::kQuery},
        {"user", URLObject::kUser},           {"port", URLObject::kPort},
        {"path", URLObject::kPath},           {"fragment", URLObject::kFragment}};
    for (const auto& [name, id] : readOnly) m->registerProperty(name, id, 0x41, "string");
    return m;
  }();
  return *manager;
}

// The search goes on behind the inserted text, so a replacement that contains `what` cannot loop:
// "aa" with "a" replaced by "aa" gives "aaaa" and stops. An empty `what` would match everywhere,
// hence the early return.
void ReplaceAll(std::u16string& text, std::u16string_view what, std::u16string_view with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

std::u16string Strip(const std::u16string& line) {
  std::size_t begin = 0;
  std::size_t end = line.size();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (begin < end && blank(line[begin])) ++begin;
  while (end > begin && blank(line[end - 1])) --end;
  return line.substr(begin, end - begin);
}

}  // namespace

// ---------------------------------------------------------------- URL

URLObject::URLObject() : ZqCore::LiveObject("URL", true) { setPropertyManager(&UrlMembers()); }

URLObject::~URLObject() = default;

// The copy is handed over with a reference already added. A shallow clone starts with an empty
// URL.
int URLObject::clone(ZqCore::LiveObject*& copy, bool deep) {
  auto* made = new URLObject();
  made->addRef();
  if (deep && !url_.empty()) made->url_ = url_;
  copy = made;
  return 0;
}

int URLObject::initialize(const ZqCore::Array& args, ZqCore::Error& error) {
  if (args.length() == 0) return 0;
  return put(kUrl, args[0], error);
}

// Text is stored without a check and 0 is returned even for a malformed URL; only isValid() tells.
int URLObject::put(std::int32_t id, const ZqCore::Variant& value, ZqCore::Error& error) {
  if (id != kUrl) return ZqCore::LiveObject::put(id, value, error);
  url_ = value.toString();
  return 0;
}

// Strict mode refuses malformed text instead of repairing it. The scheme is asked for separately
// because QUrl also accepts relative references: "a/b" parses, but counts as not valid here.
bool URLObject::isValid() const {
  const QUrl parsed(QString::fromStdU16String(url_), QUrl::StrictMode);
  return parsed.isValid() && !parsed.scheme().isEmpty() && !url_.empty();
}

// The result is false only for an invalid URL. An id without a case below, or a part the URL
// lacks, gives true and an empty text.
bool URLObject::part(std::int32_t id, std::string& out) const {
  out.clear();
  if (!isValid()) return false;
  const QUrl parsed(QString::fromStdU16String(url_), QUrl::StrictMode);
  QString text;
  switch (id) {
    case kScheme:
      text = parsed.scheme();
      break;
    case kHost:
      text = parsed.host(QUrl::FullyEncoded);
      break;
    case kQuery:
      text = parsed.query(QUrl::FullyEncoded);
      break;
    case kUser:
      text = parsed.userName(QUrl::FullyEncoded);
      break;
    case kPort:
      if (parsed.port() >= 0) text = QString::number(parsed.port());
      break;
    case kPath:
      text = parsed.path(QUrl::FullyEncoded);
      break;
    case kFragment:
      text = parsed.fragment(QUrl::FullyEncoded);
      break;
    default:
      break;
  }
  out = text.toStdString();
  return true;
}

int URLObject::get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) {
  result.setUndefined();
  // The bounds follow the Id enum; an id added above 12 would go to the base class until this
  // range grows.
  if (id < 1 || id > 12) return ZqCore::LiveObject::get(id, result, error);
  if (id == kUrl) {
    result.setString(url_);
    return 0;
  }
  if (id == kValid) {
    result.setBool(isValid());
    return 0;
  }
  // These ids give an empty string whether or not the URL is valid, while the parts below stay
  // undefined for an invalid one.
  if (id == kLocation || id == kParameter || id == 9) {
    result.setString(std::u16string());
    return 0;
  }
  std::string text;
  if (part(id, text)) result.setString(FromUtf8(text));
  return 0;
}

// ---------------------------------------------------------------- proxy

ProxyObject::ProxyObject(bool classObject)
    : ZqCore::LiveObject("ProxyObject", true), classObject_(classObject) {
  manager_.registerProperty("__defineGetter__", kDefineGetter, 0x45,
                            "boolean,propName:string,funcName:string");
  manager_.registerProperty("__defineSetter__", kDefineSetter, 0x45,
                            "boolean,propName:string,funcName:string");
  // The class object gets no manager installed, and getIDForName() refuses its lookups as well.
  if (!classObject_) setPropertyManager(&manager_);
}

// The result is an instance even when the class object is cloned, and bound getters and setters
// are not carried over, deep or not.
int ProxyObject::clone(ZqCore::LiveObject*& copy, bool deep) {
  (void)deep;
  auto* made = new ProxyObject(false);
  made->addRef();
  copy = made;
  return 0;
}

int ProxyObject::getIDForName(std::string_view name, std::int32_t& id, std::int32_t& type) {
  if (classObject_) return ZqCore::kErrorNoSuchName;
  return manager_.getIDForName(name, id, type) == 0 ? 0 : ZqCore::kErrorNoSuchName;
}

// An empty name stands for an unknown id; get() and put() then touch neither a function nor a
// plain value.
std::string ProxyObject::nameOf(std::int32_t id) const {
  std::string name;
  if (manager_.getNameForID(id, name) != 0) name.clear();
  return name;
}

// Binds or, with an empty function name, unbinds. Binding getter "f" to a new name "x" registers
// "x" under a fresh id and stores "f" there; a setter bound to "x" later finds the same id.
// Unbinding the getter then keeps the name, and unbinding the setter too removes it.
bool ProxyObject::define(std::map<std::int32_t, std::string>& table, const ZqCore::Array& args) {
  const std::string property = args.length() > 0 ? ScriptText::Text(args[0]) : std::string("undefined");
  const std::string function = args.length() > 1 ? ScriptText::Text(args[1]) : std::string();
  std::int32_t id = 0;
  std::int32_t type = 0;
  const int code = getIDForName(property, id, type);
  if (function.empty()) {
    if (code == 0) {
      table.erase(id);
      // The name stays an accessor of the other table while it has one.
      if (getters_.count(id) == 0 && setters_.count(id) == 0) manager_.removeID(id);
    }
    return true;
  }
  if (code != 0) {
    if (property.empty() || property.rfind("__define", 0) == 0) return false;
    id = ZqCore::LiveBase::getNextID();
    manager_.registerProperty(ZqCore::String(property.c_str()), id, 0x10003, "any");
  }
  table[id] = function;
  return true;
}

int ProxyObject::call(std::int32_t id, const ZqCore::Array& args, ZqCore::Variant& result,
                      ZqCore::Error& error) {
  // A refused definition reaches the script as the value false, not as an error.
  if (id == kDefineGetter || id == kDefineSetter) {
    result.setBool(define(id == kDefineGetter ? getters_ : setters_, args));
    return 0;
  }
  return ZqCore::LiveObject::call(id, args, result, error);
}

int ProxyObject::get(std::int32_t id, ZqCore::Variant& result, ZqCore::Error& error) {
  (void)error;
  const std::string name = nameOf(id);
  auto it = getters_.find(id);
  if (!name.empty() && it != getters_.end() && !it->second.empty() && canInvoke(it->second)) {
    // Taken out while it runs: a read of the same property inside the
    // getter reaches the plain value.
    const std::string function = it->second;
    // The name had to be copied first, because erasing destroys the string the iterator points to.
    getters_.erase(it);
    const int code = invoke(function, ZqCore::Array(), &result);
    // Restored whatever the code says, so a getter that fails stays bound.
    getters_[id] = function;
    return code;
  }
  result.setUndefined();
  if (!name.empty()) getPlain(name, result);
  return 0;
}

int ProxyObject::put(std::int32_t id, const ZqCore::Variant& value, ZqCore::Error& error) {
  (void)error;
  const std::string name = nameOf(id);
  auto it = setters_.find(id);
  if (!name.empty() && it != setters_.end() && !it->second.empty() && canInvoke(it->second)) {
    const std::string function = it->second;
    // With the entry gone, a setter that writes its own property reaches setPlain() instead of
    // calling itself without end.
    setters_.erase(it);
    ZqCore::Array args;
    args.setLength(1);
    args[0] = value;
    ZqCore::Variant ignored;
    const int code = invoke(function, args, &ignored);
    setters_[id] = function;
    return code;
  }
  if (!name.empty()) setPlain(name, value);
  return 0;
}

// ---------------------------------------------------------------- localizer

GlossetLocalizer::GlossetLocalizer(const std::u16string& pattern) { setPattern(pattern); }

// Folder placeholders are filled in once here, since they depend on neither script nor locale; the
// others wait for localize(). A folder that cannot be found becomes empty text.
void GlossetLocalizer::setPattern(const std::u16string& pattern) {
  pattern_ = pattern.empty() ? std::u16string(kDefaultPattern) : pattern;
  const std::pair<const char16_t*, int> folders[] = {
      {u"{USERDATA}", 7}, {u"{ALLDATA}", 6}, {u"{STARTUP}", 1}, {u"{PACKAGE}", 2}, {u"{COMMONFILES}", 8}};
  for (const auto& [placeholder, kind] : folders) {
    if (pattern_.find(placeholder) == std::u16string::npos) continue;
    std::string path;
    if (ZqCore::FileUtils::getSpecialDir(kind, path) != 0) path.clear();
    ReplaceAll(pattern_, placeholder, FromUtf8(path));
  }
  perFile_ = pattern_.find(u"{FILEPATH}") != std::u16string::npos ||
             pattern_.find(u"{FILENAME}") != std::u16string::npos;
  // Entries read under the old pattern must not answer lookups under the new one.
  dictionary_.clear();
  currentLocale_.clear();
  currentInfo_.clear();
}

void GlossetLocalizer::currentScriptFile(std::u16string& out) {
  ZqScript::Engine* engine = ZqScript::Engine::getCurrent();
  out = engine != nullptr ? engine->currentScriptFile() : std::u16string();
}

// Returns true for text without the "$$$" mark, which needs no translation, and false when the key
// is not found; the text then stays as it came.
bool GlossetLocalizer::localize(std::u16string& text, const std::u16string& locale,
                                const std::u16string& info) {
  if (text.rfind(u"$$$", 0) != 0) return true;
  const std::size_t eq = text.find(u'=');
  // "$$$/Menu/Open=Open" gives the key "$$$/Menu/Open". Without a '=' the whole text is the key.
  const std::u16string key = text.substr(0, eq);
  bool changed = false;
  std::u16string folder;
  std::u16string name;
  std::u16string script;
  if (perFile_) currentScriptFile(script);
  if (perFile_ && !script.empty()) {
    // Normalizing makes "a/./b.js" and "a/b.js" the same file, which avoids a needless reload.
    const std::filesystem::path path = std::filesystem::path(ToUtf8(script)).lexically_normal();
    const std::u16string normal = FromUtf8(path.string());
    changed = normal != currentFile_;
    currentFile_ = normal;
    name = FromUtf8(path.filename().string());
    const std::size_t dot = name.rfind(u'.');
    // Only the last extension goes: "menu.tools.js" becomes "menu.tools", while ".init" keeps its
    // name.
    if (dot != std::u16string::npos && dot != 0) name.resize(dot);
    folder = FromUtf8(std::filesystem::absolute(path).parent_path().string());
  }
  if (locale != currentLocale_ || info != currentInfo_ || changed) {
    dictionary_.clear();
    // "de_DE" gives "de" and "DE"; a bare "de" leaves the region empty. With the default pattern,
    // script "/s/menu.js" then leads to "/s/menu/menu_de_DE.dat".
    const std::u16string language = locale.substr(0, 2);
    const std::u16string region = locale.size() > 3 ? locale.substr(3) : std::u16string();
    std::u16string file = pattern_;
    ReplaceAll(file, u"{FILEPATH}", folder);
    ReplaceAll(file, u"{FILENAME}", name);
    ReplaceAll(file, u"{LANGUAGE}", language);
    ReplaceAll(file, u"{REGION}", region);
    ReplaceAll(file, u"{LOCALE}", locale);
    ReplaceAll(file, u"{GLOSSETINFO}", info);
    const std::string path = ToUtf8(file);
    std::error_code ec;
    // Without a dictionary nothing is current: the next lookup, in any
    // locale, looks for its file again.
    currentLocale_.clear();
    currentInfo_.clear();
    // If the size cannot be read, file_size() returns the largest possible value, so the file
    // fails the limit too.
    if (std::filesystem::is_regular_file(path, ec) &&
        std::filesystem::file_size(path, ec) <= kMaxDictionaryBytes) {
      currentLocale_ = locale;
      currentInfo_ = info;
      std::ifstream in(path, std::ios::binary);
      if (in) ++loads_;
      std::string raw;
      while (in && std::getline(in, raw)) {
        std::u16string line = Strip(FromUtf8(raw));
        // Also guarantees that something is left once a pair of quotes is cut off.
        if (line.size() <= 2) continue;
        if (line.front() == u'"' && line.back() == u'"') line = line.substr(1, line.size() - 2);
        const std::size_t split = line.find(u'=');
        if (split == std::u16string::npos) continue;
        // The first '=' splits the line, so values may contain more of them. A repeated key takes
        // its last value.
        dictionary_[line.substr(0, split)] = line.substr(split + 1);
      }
    }
  }
  auto found = dictionary_.find(key);
  if (found == dictionary_.end()) return false;
  text = found->second;
  return true;
}

}  // namespace ZqObjects
