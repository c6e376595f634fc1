/*
 * Reads registered applications from a database library that is loaded at run time and called
 * through looked-up function pointers. QCDConnection owns the library handle and up to two
 * sessions; QCDInitLists makes one pass over the domains and fills the target list and the groups;
 * QCDConnector ties both to the TellwynConnector base. storePopulate keeps the two change stamps
 * its pass saw, and refresh compares them with fresh ones to decide whether the table is dropped.
 * A connection that could not be opened answers its queries with error codes.
 */
#include "messaging/connector/QCDConnector.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "messaging/core/Specifier.h"

namespace ZqObjects {

namespace {

using OpenFn = int (*)(void**);
using CloseFn = int (*)(void*);
using ListFn = int (*)(void*, int, const char* const**);
using KeysFn = int (*)(void*, int, const char*, const char* const**);
using ValueFn = int (*)(void*, int, const char*, const char*, const char**);
using StampFn = int (*)(std::uint32_t*);
using PayloadFn = int (*)(void*, const char*, int, const char*, const char**);

// The first three are produced by QCDConnection itself, kNoEntry also when the library reports
// success but hands back no text. kNoDomains is a code walk() expects from the library and treats
// as an empty database.
constexpr int kNotLoaded = 1;
constexpr int kNoEntry = 2;
constexpr int kNotOpen = 9;
constexpr int kNoDomains = 8;

// Raised once for each connection that loads the library and lowered once, either on the
// constructor's failure path or in the destructor. A null module_ keeps the destructor from
// lowering it again.
int gLoadedConnections = 0;

std::string Lowered(std::string_view text) { return SoString::Lowered(text).str(); }

// substr stops at the end of the text, so a text shorter than the head compares unequal instead of
// reading past its end.
bool StartsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

}  // namespace

// An entry stays null when the library does not export its name, so each pointer is tested before
// use; the query methods answer kNoEntry for a null one.
struct QCDConnection::Entries {
  OpenFn open = nullptr;
  CloseFn close = nullptr;
  ListFn domains = nullptr;
  KeysFn keys = nullptr;
  ValueFn value = nullptr;
  StampFn stamp = nullptr;
  OpenFn capsOpen = nullptr;
  CloseFn capsClose = nullptr;
  StampFn capsStamp = nullptr;
  PayloadFn payload = nullptr;
};

namespace {
// By name, as the system finds libraries; else in the program's own
// library folder (a loader in front of the program, such as a sanitizer's,
// searches from its own place).
void* LoadLibrary(const char* name) {
  // RTLD_NOW makes a library with unresolved functions fail here, not at a later call.
  if (void* module = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return module;
  char exe[4096];
  // readlink adds no terminating NUL, so the string below is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return nullptr;
  std::string folder(exe, static_cast<std::size_t>(n));
  folder = folder.substr(0, folder.rfind('/'));
  // With the program at /app/bin/tool, the folder is /app/bin and the library is looked for in
  // /app/lib.
  const std::string beside = folder.substr(0, folder.rfind('/')) + "/lib/" + name;
  return ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
}
}  // namespace

// The connection is usable only if the library loads, master is set and the main session opens.
// With master false no session is tried, and the connection ends up invalid like one without a
// database.
QCDConnection::QCDConnection(bool master, int kind) : kind_(kind) {
  module_ = LoadLibrary(kLibraryName);
  if (module_ == nullptr) return;
  ++gLoadedConnections;
  entries_ = new Entries;
  auto find = [&](const char* name) { return ::dlsym(module_, name); };
  entries_->open = reinterpret_cast<OpenFn>(find("qcdOpenSessionNoCreate"));
  entries_->close = reinterpret_cast<CloseFn>(find("qcdCloseSession"));
  entries_->domains = reinterpret_cast<ListFn>(find("qcdGetDomainDataSubdomains"));
  entries_->keys = reinterpret_cast<KeysFn>(find("qcdGetDomainDataKeys"));
  entries_->value = reinterpret_cast<ValueFn>(find("qcdGetDomainData"));
  entries_->stamp = reinterpret_cast<StampFn>(find("qcdGetLastModTime"));
  entries_->capsOpen = reinterpret_cast<OpenFn>(find("capsOpenSession"));
  entries_->capsClose = reinterpret_cast<CloseFn>(find("capsCloseSession"));
  entries_->capsStamp = reinterpret_cast<StampFn>(find("capsGetLastModTime"));
  entries_->payload = reinterpret_cast<PayloadFn>(find("capsGetPayloadData"));
  if (master && entries_->open != nullptr && entries_->open(&session_) == 0 && session_ != nullptr) {
    // The second session is optional. Without it payloadValue answers kNotOpen and the other
    // queries work as usual; the null also keeps the destructor from closing a session that never
    // opened.
    if (entries_->capsOpen == nullptr || entries_->capsOpen(&secondSession_) != 0) secondSession_ = nullptr;
    return;
  }
  // No database: the connection is invalid and gives its share back.
  session_ = nullptr;
  // After this the object looks as if the library had never loaded: queries give kNotLoaded and
  // the destructor returns at once.
  delete entries_;
  entries_ = nullptr;
  ::dlclose(module_);
  module_ = nullptr;
  --gLoadedConnections;
}

QCDConnection::~QCDConnection() {
  if (module_ == nullptr) return;
  // The sessions are closed while the library is still loaded, since the close functions live in
  // it; dlclose has to stay last.
  if (session_ != nullptr && entries_->close != nullptr) entries_->close(session_);
  if (secondSession_ != nullptr && entries_->capsClose != nullptr) entries_->capsClose(secondSession_);
  delete entries_;
  --gLoadedConnections;
  ::dlclose(module_);
}

// The list pointer is cleared first, so it is null on each early return. The tests go from library
// to entry to session, and the code tells which one was lacking.
int QCDConnection::domains(const char* const** list) const {
  *list = nullptr;
  if (entries_ == nullptr) return kNotLoaded;
  if (entries_->domains == nullptr) return kNoEntry;
  if (session_ == nullptr) return kNotOpen;
  return entries_->domains(session_, kind_, list);
}

int QCDConnection::keys(const char* domain, const char* const** list) const {
  *list = nullptr;
  if (entries_ == nullptr) return kNotLoaded;
  if (entries_->keys == nullptr) return kNoEntry;
  if (session_ == nullptr) return kNotOpen;
  return entries_->keys(session_, kind_, domain, list);
}

// On any code but 0, out keeps its old content. On success the text is copied, so the caller does
// not depend on the library's pointer.
int QCDConnection::value(const char* domain, const char* key, std::string& out) const {
  if (entries_ == nullptr) return kNotLoaded;
  if (entries_->value == nullptr) return kNoEntry;
  if (session_ == nullptr) return kNotOpen;
  const char* text = nullptr;
  const int code = entries_->value(session_, kind_, domain, key, &text);
  if (code != 0) return code;
  if (text == nullptr) return kNoEntry;
  out = text;
  return 0;
}

// Works like value() but on the second session, which may be missing while the connection itself
// is valid.
int QCDConnection::payloadValue(const char* domain, const char* key, std::string& out) const {
  if (entries_ == nullptr) return kNotLoaded;
  if (entries_->payload == nullptr) return kNoEntry;
  if (secondSession_ == nullptr) return kNotOpen;
  const char* text = nullptr;
  const int code = entries_->payload(secondSession_, domain, 0, key, &text);
  if (code != 0) return code;
  if (text == nullptr) return kNoEntry;
  out = text;
  return 0;
}

// Needs the library but no session, unlike the queries above, because the stamp function takes
// none.
int QCDConnection::databaseStamp(std::uint32_t& stamp) const {
  if (entries_ == nullptr) return kNotLoaded;
  if (entries_->stamp == nullptr) return kNoEntry;
  return entries_->stamp(&stamp);
}

int QCDConnection::secondStamp(std::uint32_t& stamp) const {
  if (entries_ == nullptr) return kNotLoaded;
  if (entries_->capsStamp == nullptr) return kNoEntry;
  return entries_->capsStamp(&stamp);
}

// ---------------------------------------------------------------- the walk

namespace {

// One walk over the database that fills a target list and group entries.
class QCDInitLists {
 public:
  QCDInitLists(const QCDConnection& c, TWConnectorAppInfoList& list, std::vector<SoString>& groups)
      : c_(c), list_(list), groups_(groups) {}

  bool walk();
  std::uint32_t secondStamp = 0;
  std::uint32_t databaseStamp = 0;

 private:
  void begin();
  bool visitKey(const std::string& domain, const char* key, TWConnectorAppInfo& record);
  bool endDomain(const std::string& domain, TWConnectorAppInfo& record);
  bool addApplication(TWConnectorAppInfo& record);
  // The added slash lets a domain that equals the groups path without its final slash match, as
  // well as the domains below it.
  bool inGroups(const std::string& domain) const {
    return (domain + "/").substr(0, std::string_view(QCDConnector::kGroupsPath).size()) ==
           QCDConnector::kGroupsPath;
  }

  const QCDConnection& c_;
  TWConnectorAppInfoList& list_;
  std::vector<SoString>& groups_;
  // Pairs of lowered registration code and install location, gathered by begin() before any
  // application is visited and searched by addApplication() for records without a path.
  std::vector<std::pair<std::string, std::string>> locations_;
};

// Returns false when the connection is invalid or a list cannot be read. An empty database is a
// success with empty lists.
bool QCDInitLists::walk() {
  begin();
  if (!c_.isValid()) return false;
  // The stamps are taken before the domain pass below. A change made during that pass then leaves
  // an older stamp here, which refresh() can tell from the new one.
  if (c_.secondStamp(secondStamp) != 0) secondStamp = 0;
  if (c_.databaseStamp(databaseStamp) != 0) databaseStamp = 0;
  const char* const* domains = nullptr;
  if (const int code = c_.domains(&domains); code != 0) return code == kNoDomains;
  if (domains != nullptr) {
    for (const char* const* d = domains; *d != nullptr; ++d) {
      const std::string domain = *d;
      const char* const* keys = nullptr;
      // Keys are asked for before the path test, so a domain whose keys cannot be read ends the
      // walk even if it lies outside the base path.
      if (c_.keys(domain.c_str(), &keys) != 0) return false;
      if (!StartsWith(domain, QCDConnector::kBasePath)) continue;
      // A new record for each domain, so nothing carries over from one application to the next.
      TWConnectorAppInfo record;
      bool going = true;
      for (const char* const* k = keys; going && k != nullptr && *k != nullptr; ++k)
        going = visitKey(domain, *k, record);
      if (!endDomain(domain, record)) return false;
    }
  }
  // Left until the last domain is done, when the targets that a redirect may name have been added.
  list_.resolveRedirects();
  return true;
}

// Empties the outputs even when the connection is invalid, then collects install locations from
// the domains whose names start with a brace.
void QCDInitLists::begin() {
  list_.clear();
  groups_.clear();
  locations_.clear();
  const char* const* domains = nullptr;
  if (!c_.isValid() || c_.domains(&domains) != 0 || domains == nullptr) return;
  for (const char* const* d = domains; *d != nullptr; ++d) {
    if (**d != '{') continue;
    std::string location;
    // The main session is asked first; the second one's payload data is the fallback when the
    // value is missing or empty.
    if (c_.value(*d, "InstallLocation", location) != 0 || location.empty()) {
      location.clear();
      if (c_.payloadValue(*d, "InstallLocation", location) != 0) location.clear();
    }
    if (location.empty()) continue;
    // Reads TellwynCode, TellwynCode1, TellwynCode2 and so on until one cannot be read. An empty
    // code is skipped without ending the count, and all codes of a domain share its location.
    for (int n = 0;; ++n) {
      const std::string key = n == 0 ? "TellwynCode" : "TellwynCode" + std::to_string(n);
      std::string code;
      if (c_.value(*d, key.c_str(), code) != 0) break;
      if (!code.empty()) locations_.emplace_back(Lowered(code), location);
    }
  }
}

// Puts one value into the record, or into the groups for a groups domain. False stops the
// remaining keys of this domain only; walk() still finishes the domain and goes on to the next.
bool QCDInitLists::visitKey(const std::string& domain, const char* keyText, TWConnectorAppInfo& record) {
  const std::string_view key = keyText;
  if (inGroups(domain)) {
    if (!StartsWith(key, "Group")) return true;
    std::string value;
    if (c_.value(domain.c_str(), keyText, value) != 0) {
      list_.clear();
      return false;
    }
    const std::size_t head = std::string_view(QCDConnector::kGroupsPath).size();
    // The head is cut off by length, without comparing it: for a groups path of 10 characters, a
    // value of 14 keeps its last 4. A value no longer than the path adds no group.
    if (value.size() > head) groups_.push_back(SoString(Lowered(std::string_view(value).substr(head))));
    return true;
  }
  SoString* text = nullptr;
  bool* flag = nullptr;
  if (key == "Path") text = &record.path;
  if (key == "WindowClassName") text = &record.windowClassName;
  if (key == "BundleIdentifier") text = &record.bundleIdentifier;
  if (key == "DisplayName") text = &record.displayName;
  if (key == "OMVDictionary") text = &record.omvDictionary;
  if (key == "DeveloperInstallPath") text = &record.developerInstallPath;
  if (key == "RedirectTo") text = &record.redirectTo;
  if (key == QCDConnector::kExtensionKey) text = &record.executableExtension;
  if (key == "AllowMultipleInstances") flag = &record.allowMultipleInstances;
  if (key == "IsShellTool") flag = &record.isShellTool;
  if (key == "MessageAuthentication") flag = &record.messageAuthenticationFlag;
  if (key == "MessageDigest") flag = &record.messageDigestFlag;
  if (key == "SupportsJXTK") flag = &record.supportsJXTK;
  const bool known = text != nullptr || flag != nullptr || key == "Specifier" || key == "ProductCode" ||
                     key == "TellwynVersion" || key == "ExecutableBasename";
  // Unknown keys leave before their value is read, so one that cannot be read does not empty the
  // list.
  if (!known) return true;
  std::string value;
  if (c_.value(domain.c_str(), keyText, value) != 0) {
    // A value that cannot be read: the list is emptied, the walk goes on.
    list_.clear();
    return false;
  }
  if (text != nullptr) *text = SoString(value);
  // Only the exact text true sets a flag; other spellings, such as True or 1, clear it.
  if (flag != nullptr) *flag = value == "true";
  // Both keys fill the same field, so when a domain has both, the one listed later wins.
  if (key == "Specifier" || key == "ProductCode") record.specifier = SoString(Lowered(value));
  // Text that does not start with a number gives 0.
  if (key == "TellwynVersion") record.protocolVersion = std::strtod(value.c_str(), nullptr);
  if (key == "ExecutableBasename") {
    record.executableBasename = SoString(value);
    // A basename that is a maker address also serves as the path, but does not replace one already
    // set. A Path key that comes later overwrites it.
    if (record.path.empty()) record.path = SoString(QCDConnector::isMakerURL(value));
  }
  return true;
}

bool QCDInitLists::endDomain(const std::string& domain, TWConnectorAppInfo& record) {
  if (inGroups(domain)) return true;
  const std::size_t base = std::string_view(QCDConnector::kBasePath).size();
  // Without a specifier key the rest of the domain name after the base path is used, provided it
  // has at least two characters. It keeps its case, while a specifier read from a key is lowered.
  if (record.specifier.empty() && domain.size() > base + 1) record.specifier = SoString(domain.substr(base));
  return record.specifier.empty() || addApplication(record);
}

// Fills in a missing window class name from the specifier and a missing path from the install
// locations. Records with neither a path nor a redirect are left out without counting as an error.
bool QCDInitLists::addApplication(TWConnectorAppInfo& record) {
  if (record.specifier.empty()) return true;
  if (record.windowClassName.empty())
    record.windowClassName = Tellwyn::Specifier(record.specifier.view(), false).getApp();
  if (record.path.empty()) {
    // Lowered as a whole because the codes in locations_ were lowered too; the first matching code
    // decides.
    const std::string registration = Lowered(std::string(QCDConnector::kBasePath) + record.specifier.str());
    for (const auto& [path, location] : locations_) {
      if (path == registration) {
        record.path = SoString(QCDConnector::executablePathFromLocation(location, record));
        break;
      }
    }
  }
  if (record.path.empty() && record.redirectTo.empty()) return true;
  list_.addIfNew(record);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- connector

QCDConnector::QCDConnector(std::string_view ownerSpecifier, bool master, int kind)
    : TellwynConnector(ownerSpecifier), connection_(master, kind) {}

// Runs before connection_ is destroyed, so the table goes while the library is still loaded.
QCDConnector::~QCDConnector() { dropTable(); }

bool QCDConnector::storeAddTarget(const TWConnectorAppInfo& record) {
  (void)record;
  return true;
}

// The larger of the two stamps, with one that cannot be read counting as 0: 5 and 9 give 9, and a
// failed read with 5 gives 5.
std::uint64_t QCDConnector::storeStamp() {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  if (connection_.secondStamp(a) != 0) a = 0;
  if (connection_.databaseStamp(b) != 0) b = 0;
  return std::max(a, b);
}

bool QCDConnector::storePopulate(TWConnectorAppInfoList& list, std::vector<SoString>& groupEntries) {
  list.clear();
  QCDInitLists walk(connection_, list, groupEntries);
  const bool ok = walk.walk();
  // Kept even when the walk failed. A walk over an invalid connection leaves both at 0, and
  // refresh() then does nothing.
  secondStamp_ = walk.secondStamp;
  databaseStamp_ = walk.databaseStamp;
  return ok;
}

// Drops the table when either stamp has changed or a scan is running. The new stamps are stored at
// once, so the same change is not reported a second time.
bool QCDConnector::refresh(bool scanRunning) {
  ObjectLock guard(*this);
  if (secondStamp_ == 0 && databaseStamp_ == 0) return false;
  bool changed = false;
  std::uint32_t stamp = 0;
  // The stamp is compared only when the call succeeded; a failed read leaves the stored value
  // alone and does not count as a change.
  if (connection_.secondStamp(stamp) == 0 && stamp != secondStamp_) {
    secondStamp_ = stamp;
    changed = true;
  }
  if (connection_.databaseStamp(stamp) == 0 && stamp != databaseStamp_) {
    databaseStamp_ = stamp;
    changed = true;
  }
  if (!changed && !scanRunning) return false;
  dropTable();
  return scanRunning ? TellwynConnector::refresh(true) : true;
}

// A dot anywhere in the location marks it as a file's path. With the basename tool,
// /opt/kit/bin/setup.x is cut to /opt/kit and gives /opt/kit/tool, while /opt/kit has no dot and
// gives the same result uncut. An empty result means that no path could be formed.
std::string QCDConnector::executablePathFromLocation(std::string_view location,
                                                     const TWConnectorAppInfo& record) {
  if (record.executableBasename.empty() || location.empty()) return {};
  std::string folder(location);
  if (folder.find('.') != std::string::npos) {
    // A file's path: the file's name and the folder that holds it go.
    for (int cut = 0; cut < 2 && !folder.empty(); ++cut) {
      const std::size_t slash = folder.find_last_of("\\/");
      // With no slash left the folder becomes empty, which ends the loop and gives an empty path
      // below.
      folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    }
  }
  if (folder.empty()) return {};
  std::string path = folder + "/" + record.executableBasename.str();
  // Executables here carry no extension unless the database names one.
  if (!record.executableExtension.empty()) path += "." + record.executableExtension.str();
  return path;
}

// Gives the text back unchanged if it is an https address whose host ends in kMakerSuffix, else an
// empty string. The host must be longer than the suffix, so the suffix alone does not match. The
// host runs to the first slash or to the end, so a port number counts as part of it.
std::string QCDConnector::isMakerURL(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  if (!StartsWith(text, kScheme)) return {};
  const std::string_view rest = text.substr(kScheme.size());
  const std::string_view host = rest.substr(0, rest.find('/'));
  const std::string_view suffix = kMakerSuffix;
  if (host.size() > suffix.size() && host.substr(host.size() - suffix.size()) == suffix)
    return std::string(text);
  return {};
}

// ---------------------------------------------------------------- factory

TellwynConnector* createConnector(std::string_view ownerSpecifier, std::string_view typeName) {
  // An empty name, default and QCD all choose this connector; other names give null.
  if (!typeName.empty() && typeName != "default" && typeName != "QCD") return nullptr;
  // Master has to be true, as the connection opens its session only then. The caller owns the
  // returned object; one without a database is deleted here and null is returned.
  auto* connector = new QCDConnector(ownerSpecifier, true, 1);
  if (!connector->isValid()) {
    delete connector;
    return nullptr;
  }
  return connector;
}

}  // namespace ZqObjects
