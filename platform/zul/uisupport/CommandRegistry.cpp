/*
 * Loads command definitions from XML into two maps, by id and by name, and answers lookups from
 * them. A bad or duplicate entry is reported and skipped while the rest still load. Problems go to
 * the installed reporter, or to the log without one. The mutex covers the reporter alone, so
 * callers must keep loading and lookups on different threads from overlapping.
 */
#include "zul/uisupport/CommandRegistry.h"

#include <cstdio>
#include <mutex>

#include "yulcore/Trace.h"
#include "yulcore/Utf16.h"
#include "zul/uisupport/TextUtils.h"
#include "zul/uisupport/XmlElementTree.h"

YUL_TRACE_CATEGORY("zul.commands")

namespace zul::uisupport {

namespace {

std::mutex reporterMutex;
// Use the returned reference only while holding reporterMutex.
CommandRegistry::Reporter& InstalledReporter() {
  static CommandRegistry::Reporter reporter;
  return reporter;
}

// The first child of that name counts. `present` tells a missing element from an empty one, since
// both give an empty text.
std::string ChildText(const XmlElement& parent, const char16_t* name, bool* present = nullptr) {
  for (const auto& child : parent.children) {
    if (child->name == name) {
      if (present) *present = true;
      return TextUtils::Trim(yulcore::ToUTF8(child->text));
    }
  }
  if (present) *present = false;
  return {};
}

}  // namespace

CommandRegistry& CommandRegistry::Get() {
  static CommandRegistry registry;
  return registry;
}

void CommandRegistry::SetReporter(Reporter reporter) {
  std::lock_guard<std::mutex> lock(reporterMutex);
  InstalledReporter() = std::move(reporter);
}

void CommandRegistry::Report(const std::string& problem) {
  // Copied under the lock and called outside it, so a reporter may itself call SetReporter without
  // a deadlock.
  Reporter reporter;
  {
    std::lock_guard<std::mutex> lock(reporterMutex);
    reporter = InstalledReporter();
  }
  if (reporter)
    reporter(problem);
  else
    YUL_LOG_ERROR("%s", problem.c_str());
}

void CommandRegistry::Clear() {
  entries_.clear();
  byName_.clear();
}

bool CommandRegistry::LoadFromBuffer(std::span<const std::uint8_t> bytes, bool merge) {
  std::string error;
  std::unique_ptr<XmlElement> root = XmlElementTree::Parse(bytes, &error);
  if (!root || root->name != u"cmdreg") {
    Report("command registry: " + (root ? "the root element is not \"cmdreg\"" : error));
    return false;
  }
  // Clearing waits until the document has parsed and its root is right, so a broken one leaves the
  // earlier commands in place.
  if (!merge) Clear();
  int index = 0;
  for (const auto& cmd : root->children) {
    // Counts from 0 and includes skipped entries, so the number is the element's place in the
    // document.
    std::string where = "command registry, entry " + std::to_string(index++);
    if (cmd->name != u"cmd") {
      Report(where + ": unexpected element \"" + yulcore::ToUTF8(cmd->name) + "\", skipped");
      continue;
    }
    Entry entry;
    entry.name = ChildText(*cmd, u"name");
    std::optional<CommandID> id = TextUtils::ParseInt32(ChildText(*cmd, u"id"));
    if (entry.name.empty() || !id) {
      Report(where + ": no name or no numeric id, skipped");
      continue;
    }
    // Either a taken id or a taken name is enough, which keeps the two maps matched one to one.
    // The first entry wins: with 35100 registered as "Menus.File", a later 35100 under another
    // name is skipped.
    if (entries_.count(*id) || byName_.count(entry.name)) {
      Report(where + ": \"" + entry.name + "\" (" + std::to_string(*id) + ") is registered already, skipped");
      continue;
    }
    entry.displayName = ChildText(*cmd, u"displayname");
    entry.description = ChildText(*cmd, u"description");
    bool hasRepeatable = false;
    std::string repeatable = ChildText(*cmd, u"repeatable", &hasRepeatable);
    // Only the exact text "true", after trimming, counts; "True", "1" or a missing element gives
    // false.
    entry.repeatable = hasRepeatable && repeatable == "true";
    // The name has to be used before the next line moves the entry away.
    byName_[entry.name] = *id;
    entries_[*id] = std::move(entry);
  }
  // True means the document was usable, even if some or all of its entries were skipped.
  return true;
}

bool CommandRegistry::CommandLookup(CommandID id, std::string& name, std::u16string& description,
                                    bool& repeatable) const {
  auto it = entries_.find(id);
  // For an unknown id the output arguments keep their values.
  if (it == entries_.end()) return false;
  name = it->second.name;
  description = TextUtils::LocalizeParenthesized(it->second.description);
  repeatable = it->second.repeatable;
  return true;
}

std::optional<CommandID> CommandRegistry::LookupCommandID(const std::string& name) const {
  auto it = byName_.find(name);
  if (it == byName_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> CommandRegistry::LookupCommandName(CommandID id) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.name;
}

std::u16string CommandRegistry::GetDisplayName(CommandID id) const {
  auto it = entries_.find(id);
  if (it == entries_.end()) return {};
  // Localized at each call, as the map holds the text as it was loaded.
  return TextUtils::LocalizeParenthesized(it->second.displayName);
}

std::vector<CommandID> CommandRegistry::GetCommandIDs() const {
  std::vector<CommandID> ids;
  for (const auto& [id, entry] : entries_) ids.push_back(id);
  return ids;
}

}  // namespace zul::uisupport
