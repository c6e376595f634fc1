/*
 * Keeps a table of messaging targets and groups in memory and answers lookups from it. build()
 * fills the table on first use through storePopulate(), and dropTable() discards it so that the
 * next use reads the store again. Lookups mostly go through found() and hand out copies, while
 * changes go to the store functions, whose versions here only report that nothing was done. The
 * object's lock guards the table and is taken again by nested calls; refresh() and
 * writeDiagnostics() leave their own hold on it before they ping peers. One connector for the
 * whole process is owned through gCurrent.
 */
#include "messaging/connector/TellwynConnector.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>

#include "messaging/connector/ProcessHelpers.h"
#include "messaging/connector/TellwynContext.h"
#include "messaging/core/Diagnostics.h"
#include "messaging/core/Specifier.h"
#include "messaging/transport/TellwynThread.h"
#include "shell/WindowFront.h"

namespace ZqObjects {

namespace {

// The suite's applications that may run without being installed where the
// table looks (a developer's build, say).
constexpr const char* kPeerApplications[] = {"kelvra-5.0", "jxtoolkit"};

// Set by the set-up's thread, read by every thread.
std::atomic<TellwynConnector*> gCurrent{nullptr};
// Set by shutDownConnectors() and not cleared again here; from then on setCurrentConnector()
// ignores what it is given.
std::atomic<bool> gShutDown{false};

// The file name of a stored path (behind its last "\" or "/") up to its
// last "."; empty for a path without either separator.
SoString BaseName(std::string_view path) {
  // Both separators count, since a stored path may be written either way. "/opt/kelvra/viewer.bin"
  // gives "viewer", and "/opt/tool.5.0" gives "tool.5", because only the part from the last dot on
  // is cut.
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string_view::npos) return SoString();
  std::string_view name = path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return SoString(name);
}

}  // namespace

// Compares what describes a target and leaves out processId, so a record stays equal to itself
// after the application was started. addIfNew() and both connector comparisons rely on this; a new
// descriptive field has to be added here too, or records differing only in it count as duplicates.
bool TWConnectorAppInfo::sameAs(const TWConnectorAppInfo& o) const {
  return specifier == o.specifier && path == o.path && windowClassName == o.windowClassName &&
         bundleIdentifier == o.bundleIdentifier && displayName == o.displayName &&
         protocolVersion == o.protocolVersion && allowMultipleInstances == o.allowMultipleInstances &&
         isShellTool == o.isShellTool && supportsJXTK == o.supportsJXTK &&
         messageAuthenticationFlag == o.messageAuthenticationFlag &&
         messageDigestFlag == o.messageDigestFlag && executableBasename == o.executableBasename &&
         executableExtension == o.executableExtension && omvDictionary == o.omvDictionary &&
         developerInstallPath == o.developerInstallPath && redirectTo == o.redirectTo;
}

// ---------------------------------------------------------------- list

bool TWConnectorAppInfoList::findTarget(std::string_view specifier, TWConnectorAppInfo* out,
                                        int* index) const {
  // This lock is taken again when resolveRedirects() or a connector method calls in while already
  // holding it, so ObjectLock has to allow nested use by one thread.
  ObjectLock guard(*this);
  auto at = [&](std::string_view text) -> int {
    for (std::size_t i = 0; i < records_.size(); ++i)
      if (records_[i].specifier == text) return static_cast<int>(i);
    return -1;
  };
  // The exact specifier wins. Only when it is missing is the instance taken out and the search
  // repeated, so an instance without a record of its own gets its application's record. Callers
  // that need the exact one must compare the specifier themselves, as processIdOf() does.
  int i = at(specifier);
  if (i < 0) {
    Tellwyn::Specifier bare(specifier, false);
    bare.setInstance("");
    if (bare.view() != specifier) i = at(bare.view());
  }
  // The index is written on failure too, as -1, while `out` stays untouched then.
  if (index != nullptr) *index = i;
  if (i < 0) return false;
  if (out != nullptr) *out = records_[static_cast<std::size_t>(i)];
  return true;
}

// Returns a copy, so the caller can go on using it after the lock is released or the list has
// changed. An index at or past the end gives false and leaves `out` alone, which lets a loop
// survive a list that became shorter.
bool TWConnectorAppInfoList::copyAt(std::size_t index, TWConnectorAppInfo& out) const {
  ObjectLock guard(*this);
  if (index >= records_.size()) return false;
  out = records_[index];
  return true;
}

// Only a record equal in all compared fields is refused. Two records with the same specifier but,
// say, different paths can both be in the list, and findTarget() then returns the one added first.
bool TWConnectorAppInfoList::addIfNew(const TWConnectorAppInfo& record) {
  ObjectLock guard(*this);
  for (const TWConnectorAppInfo& r : records_)
    if (r.sameAs(record)) return false;
  records_.push_back(record);
  return true;
}

void TWConnectorAppInfoList::clear() {
  ObjectLock guard(*this);
  records_.clear();
}

std::size_t TWConnectorAppInfoList::size() const {
  ObjectLock guard(*this);
  return records_.size();
}

// Gives each redirected record the path at the end of its chain. If A redirects to B, B to C, and
// C has the path "/opt/c" and no redirection, A and B both end with "/opt/c". The redirectTo texts
// stay as they are, so a second run follows the same chains. The result tells whether any record
// had a redirection, not whether one was resolved.
bool TWConnectorAppInfoList::resolveRedirects() {
  ObjectLock guard(*this);
  bool any = false;
  for (TWConnectorAppInfo& record : records_) {
    if (record.redirectTo.empty()) continue;
    any = true;
    // A chain ends at a record without redirection; one that comes back to
    // a record already seen ends there (with no path from the cycle).
    std::vector<std::string> seen{record.specifier.str()};
    // The record's own specifier is already in `seen`, so a redirection straight to itself is
    // caught at the first hop.
    SoString next = record.redirectTo;
    SoString resolved;
    bool foundAny = false;
    while (!next.empty()) {
      TWConnectorAppInfo hop;
      // A hop without a record ends the chain at the last one found: if A leads to B and B to a
      // missing target, A gets B's path. If the very first hop is missing, foundAny stays false
      // and A keeps its own.
      if (!findTarget(next.view(), &hop, nullptr)) break;
      if (std::find(seen.begin(), seen.end(), hop.specifier.str()) != seen.end()) {
        // With A to B and B back to A, B's path was already taken as the result; clearing both
        // values drops it, so the record keeps the path it had before.
        resolved = SoString();
        foundAny = false;
        break;
      }
      seen.push_back(hop.specifier.str());
      foundAny = true;
      resolved = hop.path;
      next = hop.redirectTo;
    }
    if (foundAny) record.path = resolved;
  }
  return any;
}

// Matches the exact specifier, without the fallback of findTarget(). Otherwise the process of one
// instance would be noted on the application's record.
bool TWConnectorAppInfoList::setProcessId(std::string_view specifier, std::uint32_t id) {
  ObjectLock guard(*this);
  for (TWConnectorAppInfo& r : records_) {
    if (r.specifier == specifier) {
      r.processId = id;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- connector

TellwynConnector::TellwynConnector(std::string_view ownerSpecifier) : ownerSpecifier_(ownerSpecifier) {}

// The derived part is already destroyed here, so dropTable() must not come to call a store
// function; it only releases members of this class.
TellwynConnector::~TellwynConnector() { dropTable(); }

// The existence of appInfoList_ means the store was asked, and tableValid_ holds how that went. A
// failed read is therefore remembered and not repeated until dropTable(). After this call both
// lists exist, whatever the result, and callers use appInfoList_ without a null check on the
// strength of that.
bool TellwynConnector::build() {
  ObjectLock guard(*this);
  if (!appInfoList_) {
    groupEntries_ = std::make_unique<std::vector<SoString>>();
    appInfoList_ = std::make_unique<TWConnectorAppInfoList>();
    tableValid_ = storePopulate(*appInfoList_, *groupEntries_);
  }
  return tableValid_;
}

// Clears the lists and the result together, since build() looks only at the list to decide whether
// to read. Process ids noted in the table go with it, unless storePopulate() supplies them again.
void TellwynConnector::dropTable() {
  ObjectLock guard(*this);
  groupEntries_.reset();
  appInfoList_.reset();
  tableValid_ = false;
}

// Callers hold the object lock around this call: build() and findTarget() lock only for
// themselves, and the list could otherwise be dropped between the two. `record` is filled only
// when the result is true.
bool TellwynConnector::found(std::string_view specifier, TWConnectorAppInfo& record) {
  if (specifier.empty() || !build()) return false;
  return appInfoList_->findTarget(specifier, &record, nullptr);
}

bool TellwynConnector::isValid() { return build(); }

bool TellwynConnector::bringTargetToFront(std::string_view specifier) {
  const Tellwyn::Specifier spec(specifier, true);
  TWConnectorAppInfo record;
  {
    // The record is copied under the lock, which ends with this block, so other threads can use
    // the table while the window is raised.
    ObjectLock guard(*this);
    if (spec.empty() || !found(spec.view(), record)) return false;
  }
  return shell::BringWindowToFront(record.windowClassName.view(), 0);
}

namespace {

// One target's lines as the table gives them.
struct DiagnosticsRow {
  // Holds plain copies, so the rows stay usable once the lock is released, even if the table is
  // dropped meanwhile.
  Tellwyn::Specifier specifier;
  std::string group, path, displayName, bundle, executable;
  bool authentication = true, digest = true, jxtk = false;
};

// The lines a running target gives of itself (the own application's made
// here, another's asked of its messaging thread), each behind `running`.
void AppendTargetLines(SoString& out, const std::string& running, const Tellwyn::Specifier& s) {
  // The target's lines start with this path, and the running node's path is put before them:
  // "/viewer-5.0/thread" ends up below ".../targets/running/viewer-5.0".
  const std::string p = "/" + s.str();
  TellwynContext* context = TellwynContext::globalContext();
  // The own lines are written directly, without a ping to the own messaging thread, which may be
  // the very thread running this code. Without a global context the target counts as another's and
  // is pinged.
  const bool own = context != nullptr && context->ownSpecifier() == s.view();
  SoString contextText;
  SoString threadText;
  if (own) {
    context->writeDiagnostics(contextText, p);
    if (TellwynThread* thread = context->messagingThread()) thread->writeThreadDiagnostics(threadText, p);
  } else {
    const SoString contextWord("context");
    const SoString threadWord("thread");
    contextText = TellwynThread::ping(s.view(), "INFO", 10, &contextWord);
    threadText = TellwynThread::ping(s.view(), "INFO", 10, &threadWord);
  }
  // Only valid lines are taken, so a peer's answer adds to this tree below
  // its own node and nowhere else.
  auto take = [&](const SoString& text, bool contextLines) {
    const std::string_view all = text.view();
    DiagnosticsLine line;
    for (std::size_t at = 0; at < all.size();) {
      const std::size_t feed = all.find('\n', at);
      const std::size_t end = feed == std::string_view::npos ? all.size() : feed;
      const std::optional<std::size_t> next = parseDiagnosticsLine(all, at, line);
      const std::string_view raw = all.substr(at, end - at);
      // The step goes to the next line feed, not to where the parser stopped, so an invalid line
      // is skipped alone and the ones after it are still read. A last line without a feed ends at
      // the text's end and finishes the loop.
      at = end + 1;
      if (!next || raw.empty()) continue;
      // The target's own node and its name, path and status are dropped from the context part,
      // because writeDiagnostics() writes the node, path and status itself and they would appear
      // twice.
      if (contextLines &&
          (line.path == p || line.label == "Name" || line.label == "Path" || line.label == "Status"))
        continue;
      out.append(running);
      out.append(raw);
      out.append('\n');
    }
  };
  take(contextText, true);
  take(threadText, false);
}

}  // namespace

// Works in two passes: the first copies the table's data into rows under the lock, the second asks
// the targets and writes the lines without it. A target that starts or ends in between is shown as
// it is in the second pass.
void TellwynConnector::writeDiagnostics(SoString& out, std::string_view prefix) {
  const std::string t = std::string(prefix) + "/targets";
  // The table's part is copied under its lock. Whether a target runs, its
  // status and its own lines are asked outside it: a ping waits for the
  // exchange, which another thread may hold while it needs this table.
  std::vector<DiagnosticsRow> rows;
  SoString store;
  std::vector<SoString> groups;
  {
    ObjectLock guard(*this);
    store = storeName();
    const std::size_t n = targetCount();
    for (std::size_t i = 0; i < n; ++i) {
      DiagnosticsRow row;
      // The row is filled through the public getters, which lock again and search by specifier.
      // With two records of one specifier, both rows therefore show the first one's data.
      row.specifier = Tellwyn::Specifier(targetAt(static_cast<long>(i)).view(), false);
      const Tellwyn::Specifier& s = row.specifier;
      row.group = groupForSpecifier(s.view(), nullptr).str();
      row.path = applicationPath(s.view()).str();
      row.displayName =
          displayNameOf(s.getApp().view(), s.getVersionPart().view(), s.getLocale().view()).str();
      row.authentication = usesMessageAuthentication(s.view());
      row.digest = usesMessageDigest(s.view());
      row.jxtk = supportsJXTKOf(s.view());
      row.bundle = bundleIdentifierOf(s.view()).str();
      const SoString base = executableBasenameOf(s.view());
      if (!base.empty()) row.executable = base.str() + "." + executableExtensionOf(s.view()).str();
      rows.push_back(std::move(row));
    }
    groups = groupEntries();
  }
  auto line = [&](const std::string& text) { out.append(text + "\n"); };
  line(t + ";1;Targets;" + std::to_string(rows.size()) + ";");
  line(t + "/connector;0;Connector;" + store.str() + ";");
  // Both nodes come before their children with a count of 0, as the totals are known only after
  // the loop, where the same two lines are written again with the real numbers.
  line(t + "/installed;1;Installed;0;");
  line(t + "/running;1;Running;0;");
  std::size_t installed = 0;
  std::size_t running = 0;
  auto onOff = [](bool on) { return std::string(on ? "ON" : "OFF"); };
  TellwynContext* context = TellwynContext::globalContext();
  for (const DiagnosticsRow& row : rows) {
    const Tellwyn::Specifier& s = row.specifier;
    // Asked once per row and kept, so the node, the counter and the status line agree even if the
    // target ends meanwhile.
    const bool isRunning = Tellwyn::isRunning(s.view());
    std::string status;
    if (isRunning) {
      // The messaging thread's "STATUS" (the own thread's entry directly:
      // it may be the thread that writes these lines).
      const Tellwyn::Specifier normalized(s.view(), true);
      TellwynThread* thread = context != nullptr ? context->messagingThread() : nullptr;
      if (context != nullptr && normalized == context->ownSpecifier().view())
        status = thread != nullptr ? thread->getStatus("STATUS").str() : std::string();
      else if (thread != nullptr)
        status = TellwynThread::ping(normalized.view(), "STATUS", 2, nullptr).str();
    }
    const std::string node = t + (isRunning ? "/running" : "/installed");
    const std::string q = node + "/" + s.str();
    ++(isRunning ? running : installed);
    line(q + ";1;" + s.str() + ";" + status + ";");
    if (!row.group.empty()) line(q + "/group;0;Group;" + row.group + ";");
    line(q + "/path;0;Path;" + row.path + ";");
    if (!row.displayName.empty()) line(q + "/displayname;0;Display Name;" + row.displayName + ";");
    line(q + "/authentication;0;MsgAuthentication;" + onOff(row.authentication) + ";");
    line(q + "/digest;0;MsgDigest;" + onOff(row.digest) + ";");
    line(q + "/jxtk;0;JXTK;" + onOff(row.jxtk) + ";");
    if (!row.bundle.empty()) line(q + "/bundleid;0;BundleID;" + row.bundle + ";");
    if (isRunning) {
      line(q + "/status;0;Status;" + status + ";");
      AppendTargetLines(out, node, s);
    } else {
      line(q + "/status;0;Status;(not running);");
    }
    if (!row.executable.empty()) line(q + "/exename;0;ExeName;" + row.executable + ";");
  }
  line(t + "/installed;1;Installed;" + std::to_string(installed) + ";");
  line(t + "/running;1;Running;" + std::to_string(running) + ";");
  const std::string g = t + "/groups";
  if (groups.empty()) {
    line(g + ";0;Groups;(no groups defined);");
    return;
  }
  line(g + ";1;Groups;" + std::to_string(groups.size()) + ";");
  std::string previous;
  for (const SoString& entry : groups) {
    std::string key;
    std::string member;
    std::string_view rest = entry.view();
    // Joins every part but the last into the group's key, without the slashes, and leaves the last
    // as the member: "kelvra/5.0/jxtoolkit" gives the key "kelvra5.0" and the member "jxtoolkit".
    for (std::size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest = rest.substr(slash + 1))
      key += std::string(rest.substr(0, slash));
    member = std::string(rest);
    const std::string groupNode = g + "/" + key;
    // The group's own line is written when the key changes, and carries the first member. Entries
    // of one group have to stand next to each other for it to appear once.
    if (groupNode != previous) line(groupNode + ";1;" + key + ";;" + member + ";");
    previous = groupNode;
    line(groupNode + "/" + member + ";0;" + member + ";;");
  }
}

// An invalid table counts as empty, so loops over targetAt() do not run at all.
std::size_t TellwynConnector::targetCount() {
  ObjectLock guard(*this);
  return build() ? appInfoList_->size() : 0;
}

SoString TellwynConnector::targetAt(long index) {
  ObjectLock guard(*this);
  // Index -1 stands for the owner and is answered without building the table. Other negative
  // indexes give an empty text, as does one past the end.
  if (index == -1) return ownerSpecifier_;
  TWConnectorAppInfo record;
  if (index < 0 || !build() || !appInfoList_->copyAt(static_cast<std::size_t>(index), record))
    return SoString();
  return record.specifier;
}

// Joins the parts given to "app-version-locale", with the locale in lower case, and skips empty
// ones. A target without a display name is called after its file, so "/opt/kelvra/viewer.bin"
// shows as "viewer"; an unknown target gives an empty text.
SoString TellwynConnector::displayNameOf(std::string_view app, std::string_view version,
                                         std::string_view locale) {
  ObjectLock guard(*this);
  std::string text(app);
  if (!version.empty()) text += "-" + std::string(version);
  if (!locale.empty()) text += "-" + SoString::Lowered(locale).str();
  TWConnectorAppInfo record;
  if (!found(Tellwyn::Specifier(text, true).view(), record)) return SoString();
  return record.displayName.empty() ? BaseName(record.path.view()) : record.displayName;
}

SoString TellwynConnector::applicationPath(std::string_view specifier) {
  ObjectLock guard(*this);
  if (specifier.empty()) return SoString();
  Tellwyn::Specifier s(specifier, false);
  // An endpoint is no part of the lookup here, so it is removed first; findTarget() itself only
  // retries without the instance.
  if (!s.getEndpoint().empty()) s.setEndpoint("");
  TWConnectorAppInfo record;
  return found(s.view(), record) ? record.path : SoString();
}

bool TellwynConnector::supportsJXTKOf(std::string_view specifier) {
  ObjectLock guard(*this);
  const Tellwyn::Specifier s(specifier, true);
  TWConnectorAppInfo record;
  // A target without a path counts as not supporting it, whatever its flag says.
  return found(s.view(), record) && !record.path.empty() && record.supportsJXTK;
}

// Each getter locks, copies the record and returns one field, or the fallback for an unknown
// target. Authentication and digest fall back to true, so an unknown target is taken to use them;
// an empty text can mean an unknown target or an empty field.
#define KELVRA_FIELD_GETTER(Name, Type, field, fallback)       \
  Type TellwynConnector::Name(std::string_view specifier) {    \
    ObjectLock guard(*this);                                   \
    TWConnectorAppInfo record;                                 \
    return found(specifier, record) ? record.field : fallback; \
  }
KELVRA_FIELD_GETTER(isShellToolOf, bool, isShellTool, false)
KELVRA_FIELD_GETTER(usesMessageAuthentication, bool, messageAuthenticationFlag, true)
KELVRA_FIELD_GETTER(usesMessageDigest, bool, messageDigestFlag, true)
KELVRA_FIELD_GETTER(bundleIdentifierOf, SoString, bundleIdentifier, SoString())
KELVRA_FIELD_GETTER(executableBasenameOf, SoString, executableBasename, SoString())
KELVRA_FIELD_GETTER(executableExtensionOf, SoString, executableExtension, SoString())
KELVRA_FIELD_GETTER(developerInstallPathOf, SoString, developerInstallPath, SoString())
KELVRA_FIELD_GETTER(redirectTargetOf, SoString, redirectTo, SoString())
KELVRA_FIELD_GETTER(windowClassNameOf, SoString, windowClassName, SoString())
#undef KELVRA_FIELD_GETTER

// Only a process started for the specifier itself: an instance not started
// yet resolves to its application's record, whose process is another one.
std::uint32_t TellwynConnector::processIdOf(std::string_view specifier) {
  ObjectLock guard(*this);
  TWConnectorAppInfo record;
  if (!found(specifier, record)) return 0;
  return record.specifier == SoString::Lowered(specifier) ? record.processId : 0;
}

SoString TellwynConnector::omvDictionaryType(std::string_view specifier) {
  ObjectLock guard(*this);
  TWConnectorAppInfo record;
  if (!found(specifier, record)) return SoString();
  // Tells two cases apart: "none" is a known target without a dictionary, an empty text an unknown
  // target.
  return record.omvDictionary.empty() ? SoString("none") : record.omvDictionary;
}

bool TellwynConnector::setProcessId(std::string_view specifier, std::uint32_t id) {
  ObjectLock guard(*this);
  return build() && appInfoList_->setProcessId(specifier, id);
}

// Returns a copy, so callers can loop over it while the store changes the list. The result of
// build() is not looked at: after a failed read the copy holds whatever was read.
std::vector<SoString> TellwynConnector::groupEntries() {
  ObjectLock guard(*this);
  build();
  return groupEntries_ ? *groupEntries_ : std::vector<SoString>();
}

bool TellwynConnector::storeRemoveTarget(std::string_view specifier, std::string_view displayName) {
  (void)specifier;
  (void)displayName;
  // False means not done. For a store that does not replace this, removeAll() reports failure as
  // soon as the table holds a record, and registerTarget() cannot move a target to another path.
  return false;
}

bool TellwynConnector::storeRemoveGroupEntry(std::string_view specifier, std::string_view group,
                                             std::string_view version) {
  (void)specifier;
  (void)group;
  (void)version;
  return false;
}

bool TellwynConnector::storeAddGroupEntry(std::string_view specifier, std::string_view group,
                                          std::string_view version) {
  (void)specifier;
  (void)group;
  (void)version;
  return false;
}

bool TellwynConnector::storeHasTarget(const TWConnectorAppInfo& record) {
  (void)record;
  // Without an answer of the store's own no record counts as present, so mergeFrom() tries to
  // register each of them.
  return false;
}

// Copies the records and entries of `other` into this connector's store. Two connectors with the
// same store name have nothing to merge, which gives false like a table that did not load.
bool TellwynConnector::mergeFrom(TellwynConnector& other) {
  ObjectLock guard(*this);
  if (!build() || storeName() == other.storeName().view()) return false;
  std::vector<TWConnectorAppInfo> records;
  std::vector<SoString> entries;
  {
    // The other's lock is held only while its data is copied; the writes that follow need only
    // this one.
    ObjectLock otherGuard(other);
    if (!other.build()) return false;
    for (std::size_t i = 0; i < other.appInfoList_->size(); ++i) {
      TWConnectorAppInfo record;
      if (other.appInfoList_->copyAt(i, record)) records.push_back(std::move(record));
    }
    entries = *other.groupEntries_;
  }
  // A failure is remembered and the rest still tried, so false can mean a partly finished merge. A
  // target already here under the same path is refused by registerTarget() and counts as a failure
  // unless storeHasTarget() knows it.
  bool ok = true;
  for (const TWConnectorAppInfo& record : records)
    if (!storeHasTarget(record) && !registerTarget(record)) ok = false;
  for (const SoString& entry : entries) {
    const GroupEntry parts = splitGroupEntry(entry.view());
    if (!parts.valid ||
        !storeAddGroupEntry(Tellwyn::Specifier(parts.member, false).view(), parts.group, parts.version))
      ok = false;
  }
  return ok;
}

namespace {

bool HasEntry(const std::vector<SoString>& entries, const SoString& entry) {
  return std::find(entries.begin(), entries.end(), entry) != entries.end();
}

// The record of `specifier` in `list` equals `record`.
bool HasEqual(const TWConnectorAppInfoList& list, const TWConnectorAppInfo& record) {
  TWConnectorAppInfo found;
  return list.findTarget(record.specifier.view(), &found, nullptr) && found.sameAs(record);
}

}  // namespace

// The key names are this library's constants, the same for every
// connector, so only the owners are compared of the texts.
bool TellwynConnector::sameAs(TellwynConnector& other) {
  // Compares what is loaded and builds nothing. Since `other` must be valid and both must have
  // their lists, this connector has to be built beforehand, or the result is false.
  ObjectLock guard(*this);
  ObjectLock otherGuard(other);
  if (!other.tableValid_ || ownerSpecifier_ != other.ownerSpecifier_.view()) return false;
  if ((groupEntries_ == nullptr) != (other.groupEntries_ == nullptr) ||
      (appInfoList_ == nullptr) != (other.appInfoList_ == nullptr))
    return false;
  if (groupEntries_ != nullptr) {
    // Order does not matter, only size and membership, so a store that lists the same entries in
    // another order still compares equal.
    if (groupEntries_->size() != other.groupEntries_->size()) return false;
    for (const SoString& entry : *groupEntries_)
      if (!HasEntry(*other.groupEntries_, entry)) return false;
  }
  if (appInfoList_ != nullptr) {
    if (appInfoList_->size() != other.appInfoList_->size()) return false;
    for (std::size_t i = 0; i < appInfoList_->size(); ++i) {
      TWConnectorAppInfo record;
      if (!appInfoList_->copyAt(i, record) || !HasEqual(*other.appInfoList_, record)) return false;
    }
  }
  return true;
}

// Unlike sameAs(), this accepts an `other` that is not valid and then leaves the owners
// uncompared; two connectors that were both not built yet compare as equal. A difference in
// content only clears `same`, and the walk goes on to the end.
bool TellwynConnector::validateAgainst(TellwynConnector& other) {
  ObjectLock guard(*this);
  ObjectLock otherGuard(other);
  bool same = true;
  if (other.tableValid_ && ownerSpecifier_ != other.ownerSpecifier_.view()) same = false;
  if ((groupEntries_ == nullptr) != (other.groupEntries_ == nullptr) ||
      (appInfoList_ == nullptr) != (other.appInfoList_ == nullptr))
    return false;
  if (groupEntries_ != nullptr) {
    // The longer list is walked and the other searched, so the extra entries are among those
    // looked up. Equal sizes walk this connector's own.
    const bool mineLarger = groupEntries_->size() >= other.groupEntries_->size();
    const std::vector<SoString>& walked = mineLarger ? *groupEntries_ : *other.groupEntries_;
    const std::vector<SoString>& looked = mineLarger ? *other.groupEntries_ : *groupEntries_;
    if (walked.size() != looked.size()) same = false;
    for (const SoString& entry : walked)
      if (!HasEntry(looked, entry)) same = false;
  }
  if (appInfoList_ != nullptr) {
    const bool mineLarger = appInfoList_->size() >= other.appInfoList_->size();
    const TWConnectorAppInfoList& walked = mineLarger ? *appInfoList_ : *other.appInfoList_;
    const TWConnectorAppInfoList& looked = mineLarger ? *other.appInfoList_ : *appInfoList_;
    if (walked.size() != looked.size()) same = false;
    for (std::size_t i = 0; i < walked.size(); ++i) {
      TWConnectorAppInfo record;
      if (!walked.copyAt(i, record) || !HasEqual(looked, record)) same = false;
    }
  }
  return same;
}

bool TellwynConnector::removeAll() {
  ObjectLock guard(*this);
  if (!build()) return false;
  bool ok = true;
  // Goes from the last index down, so a store that also shortens the list leaves the indexes still
  // to come valid.
  for (std::size_t i = appInfoList_->size(); i-- > 0;) {
    TWConnectorAppInfo record;
    if (appInfoList_->copyAt(i, record) &&
        !storeRemoveTarget(record.specifier.view(), record.displayName.view()))
      ok = false;
  }
  for (const SoString& entry : groupEntries()) {
    const GroupEntry parts = splitGroupEntry(entry.view());
    if (!parts.valid || !storeRemoveGroupEntry(parts.member, parts.group, parts.version)) ok = false;
  }
  // Dropped even after a failure, so the next lookup shows what the store really holds and not the
  // table from before.
  dropTable();
  return ok;
}

// Writes the store first and the table after it, so a refused write leaves the table without the
// new record. The record is taken by value because an empty display name is filled in on the copy.
bool TellwynConnector::registerTarget(TWConnectorAppInfo record) {
  ObjectLock guard(*this);
  if (record.specifier.empty() || record.path.empty()) return false;
  if (!build()) return false;
  TWConnectorAppInfo present;
  if (appInfoList_->findTarget(record.specifier.view(), &present, nullptr)) {
    // The same path means there is nothing to register, and the answer is false. Under another
    // path the old entry has to leave the store first; if that fails, nothing is added.
    if (present.path == record.path) return false;
    if (!storeRemoveTarget(Tellwyn::Specifier(record.specifier.view(), false).view(),
                           record.displayName.view()))
      return false;
  }
  if (record.displayName.empty()) {
    const std::string_view path = record.path.view();
    const std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) {
      std::string_view name = path.substr(slash + 1);
      // "/opt/kelvra/viewer.bin" becomes "viewer". Without a dot rfind() gives npos and the whole
      // name stays.
      name = name.substr(0, name.rfind('.'));
      record.displayName = SoString(name);
    }
  }
  if (!storeAddTarget(record)) return false;
  // If the table already holds an equal record it is dropped, and the next use reads the store
  // with the new entry.
  if (!appInfoList_->addIfNew(record)) dropTable();
  return true;
}

bool TellwynConnector::launchTarget(std::string_view specifier, std::string_view commandLine,
                                    bool foreground) {
  ObjectLock guard(*this);
  if (!build()) return false;
  TWConnectorAppInfo record;
  if (!appInfoList_->findTarget(specifier, &record, nullptr) || record.path.empty()) return false;
  std::string path = record.path.str();
  const std::size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? path : path.substr(0, slash + 1);
  // With the error code these calls report failure without throwing. A link that is missing,
  // broken or leads to something other than a regular file leaves the recorded path in use.
  std::error_code ec;
  const std::filesystem::path link = folder + "DeveloperApp.lnk";
  if (std::filesystem::is_symlink(link, ec)) {
    const std::filesystem::path resolved = std::filesystem::canonical(link, ec);
    if (!ec && std::filesystem::is_regular_file(resolved, ec)) path = resolved.string();
  }
  pid_t pid = 0;
  const bool started =
      ProcessHelpers::launchApplication(ownerSpecifier_.view(), path, commandLine, !foreground, &pid);
  // A failed start stores 0, the value processIdOf() also gives for an unknown target, so an older
  // process id does not stay behind.
  const auto id = static_cast<std::uint32_t>(started ? pid : 0);
  const Tellwyn::Specifier given(specifier, false);
  if (given.getInstance().empty()) {
    appInfoList_->setProcessId(given.view(), id);
  } else if (!appInfoList_->setProcessId(given.view(), id)) {
    TWConnectorAppInfo instance = record;
    instance.specifier = SoString::Lowered(specifier);
    instance.processId = id;
    appInfoList_->addIfNew(instance);
  }
  return started;
}

bool TellwynConnector::refresh(bool scanRunning) {
  {
    ObjectLock guard(*this);
    // Dropping first is what makes build() read the store again; with a table present it would
    // only return the earlier result.
    dropTable();
    if (!build()) return false;
  }
  // Outside the lock: each peer is pinged, and its answer may need the table.
  return scanRunning ? scanRunningPeers() : isValid();
}

bool TellwynConnector::storeAddRunningTarget(std::string_view specifier, std::string_view path,
                                             bool scanned) {
  (void)specifier;
  (void)path;
  (void)scanned;
  return false;
}

// Tells whether a peer was found running, and does not depend on storeAddRunningTarget() having
// stored it. Each name is tried with the user's locale where completeLocale() accepts it, and as
// listed otherwise.
bool TellwynConnector::scanRunningPeers() {
  bool found = false;
  const std::string user = Tellwyn::Specifier::userLocale();
  for (const char* peer : kPeerApplications) {
    Tellwyn::Specifier s(peer, false);
    if (s.getLocale().str() != user) {
      std::string locale = user;
      if (Tellwyn::Specifier::completeLocale(s.getApp().view(), s.getVersionPart().view(), locale))
        s = Tellwyn::Specifier(
            Tellwyn::Specifier::build(s.getApp().view(), s.getInstance().view(), s.getVersionPart().view(),
                                      locale, s.getEndpoint().view())
                .view(),
            false);
    }
    if (!s.isComplete() && Tellwyn::isRunning(s.view())) {
      storeAddRunningTarget(s.view(), "(running)", true);
      found = true;
    }
  }
  return found;
}

// The pointer stays owned by gCurrent. It becomes invalid once setCurrentConnector() puts another
// in its place or shutDownConnectors() runs, so callers must not keep it across those.
TellwynConnector* TellwynConnector::currentConnector() { return gCurrent; }

// Takes ownership of the connector and deletes the one before. Passing the current one again
// returns early, as it would otherwise delete the object it keeps; after the shutdown the argument
// is not taken over.
void TellwynConnector::setCurrentConnector(TellwynConnector* connector) {
  if (gShutDown || connector == gCurrent) return;
  delete gCurrent.exchange(connector);
}

bool TellwynConnector::ensureCurrentConnector(std::string_view ownSpecifier) {
  // Creates one only when none is set, so a connector installed earlier through
  // setCurrentConnector() is kept.
  if (gCurrent == nullptr) gCurrent = createConnector(ownSpecifier, "default");
  return true;
}

bool TellwynConnector::shutDownConnectors() {
  // The pointer is set to null before the object is destroyed, so currentConnector() no longer
  // hands it out during the deletion. A second call finds null, and deleting that does nothing.
  delete gCurrent.exchange(nullptr);
  gShutDown = true;
  return true;
}

}  // namespace ZqObjects
