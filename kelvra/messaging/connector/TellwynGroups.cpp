// Application groups of the target table and the resolution of a chosen
// specifier to one the table knows.
#include <cstdlib>
#include <string>

#include "messaging/connector/TellwynConnector.h"
#include "messaging/core/Specifier.h"

namespace ZqObjects {

namespace {

// The view need not end in a null byte, so strtod gets a copy. It stops at the first character
// that no longer fits: "1.5.3" ranks as 1.5 and "beta" as 0.
double Rank(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }

}  // namespace

// Cuts at the first and the last slash: "suite/3/app-1.0" gives group "suite", version "3" and
// member "app-1.0". With fewer than two slashes `valid` is not set, so callers test it before they
// use the parts.
TellwynConnector::GroupEntry TellwynConnector::splitGroupEntry(std::string_view entry) {
  GroupEntry e;
  const std::size_t first = entry.find('/');
  const std::size_t last = entry.rfind('/');
  if (first == std::string_view::npos || first == last) return e;
  e.group = std::string(entry.substr(0, first));
  e.version = std::string(entry.substr(first + 1, last - first - 1));
  e.member = std::string(entry.substr(last + 1));
  e.valid = true;
  return e;
}

SoString TellwynConnector::groupForSpecifier(std::string_view specifier, SoString* groupVersion) {
  ObjectLock guard(*this);
  // Cleared first, so that the early returns below leave no stale version with the caller.
  if (groupVersion != nullptr) *groupVersion = SoString();
  const std::vector<SoString> entries = groupEntries();
  if (entries.empty()) return SoString();
  const Tellwyn::Specifier s(specifier, true);
  if (s.empty()) return SoString();
  const std::string version = s.getVersionPart().str();
  // The member must match this key exactly; a specifier without a version is looked up as 1.0, so
  // "app" becomes "app-1.0".
  const std::string key = s.getApp().str() + "-" + (version.empty() ? std::string("1.0") : version);
  double best = 0.0;
  SoString answer;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const GroupEntry e = splitGroupEntry(it->view());
    if (!e.valid || e.member != key) continue;
    const double rank = Rank(e.version);
    // The comparison is strict: of entries with equal rank the one nearest the end of the list
    // wins, and a version that ranks 0 is not taken.
    if (rank > best) {
      best = rank;
      answer = SoString(e.group);
      if (groupVersion != nullptr) *groupVersion = SoString(e.version);
    }
  }
  return answer;
}

SoString TellwynConnector::specifierForGroup(std::string_view bareTarget, std::string_view group,
                                             std::string_view groupVersion) {
  ObjectLock guard(*this);
  const std::vector<SoString> entries = groupEntries();
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const GroupEntry e = splitGroupEntry(it->view());
    if (!e.valid || e.group != group || e.version != groupVersion) continue;
    if (Tellwyn::Specifier(e.member, false).getApp() != bareTarget) continue;
    const Tellwyn::Specifier member(e.member, true);
    // An incomplete member is passed on as an empty candidate, which makes resolveSpecifier fall
    // back on the bare target.
    return resolveSpecifier(bareTarget, member.isComplete() ? member.view() : std::string_view());
  }
  return resolveSpecifier(bareTarget, "");
}

// Searches the group's entries from the end for a version that holds both a member matching the
// sender, of the sender's version or lower, and a member of the target application. For sender
// "viewer-3.1", the entries "suite/2/viewer-3.0" and "suite/2/app-1.0" lead to "app-1.0".
SoString TellwynConnector::preferredApplication(std::string_view sender, std::string_view target,
                                                std::string_view group) {
  ObjectLock guard(*this);
  const std::vector<SoString> entries = groupEntries();
  const Tellwyn::Specifier from(sender, false);
  const Tellwyn::Specifier to(target, false);
  if (entries.empty() || from.empty() || to.empty()) return resolveSpecifier(target, "");
  const std::string senderApp = from.getApp().str();
  const double senderVersion = from.getVersionPart().empty() ? 0.0 : Rank(from.getVersionPart().view());
  const std::string targetApp = to.getApp().str();
  bool metGroup = false;
  std::string runVersion;
  std::string senderMatch;
  std::string targetMember;
  std::string firstTarget;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const GroupEntry e = splitGroupEntry(it->view());
    if (!e.valid) {
      // A malformed entry ends the search as long as no entry of the group has been met; after
      // that it is just skipped.
      if (!metGroup) break;
      continue;
    }
    if (e.group != group) continue;
    // Sender and target must be met in one run of entries with the same version, so a new version
    // clears both halves. `firstTarget` survives as the answer for when no run has both.
    if (!metGroup || e.version != runVersion) {
      runVersion = e.version;
      senderMatch.clear();
      targetMember.clear();
    }
    metGroup = true;
    const Tellwyn::Specifier m(e.member, false);
    if (m.getApp() == senderApp) {
      double mv = 0.0;
      // A sender without a version compares as 0 against 0, so any member of its application
      // matches.
      if (senderVersion != 0) {
        mv = Rank(m.getVersionPart().view());
        if (mv < 0) mv = senderVersion + 1;
      }
      if (mv <= senderVersion) {
        if (!targetMember.empty()) return resolveSpecifier(target, targetMember);
        senderMatch = m.str();
      }
    }
    if (m.getApp() == targetApp) {
      if (!senderMatch.empty()) return resolveSpecifier(target, m.view());
      if (targetMember.empty()) {
        targetMember = m.str();
        if (firstTarget.empty()) firstTarget = targetMember;
      }
    }
  }
  if (!firstTarget.empty()) return resolveSpecifier(target, firstTarget);
  return resolveSpecifier(target, to.view());
}

// Callers above already hold the lock taken here, so it has to be re-entrant.
SoString TellwynConnector::resolveSpecifier(std::string_view fallback, std::string_view candidate) {
  ObjectLock guard(*this);
  const std::string_view chosen = candidate.empty() ? fallback : candidate;
  Tellwyn::Specifier s(Tellwyn::Specifier(chosen, false).view(), true);
  if (s.isComplete()) return s;
  const std::string v = s.getVersionPart().str();
  // Only a version ending in ".*" can be completed. The length test comes first because compare
  // throws for a start position beyond the text.
  if (v.size() < 3 || v.compare(v.size() - 2, 2, ".*") != 0) return SoString();
  // "2.*" loses its last two characters and becomes "-2.99".
  std::string version = "-" + v.substr(0, v.size() - 2) + ".99";
  std::string locale = s.getLocale().str();
  if (!Tellwyn::Specifier::completeVersion(s.getApp().view(), locale, version)) return SoString();
  s = Tellwyn::Specifier(Tellwyn::Specifier::build(s.getApp().view(), s.getInstance().view(), version, locale,
                                                   s.getEndpoint().view())
                             .view(),
                         false);
  const std::size_t dot = version.find('.');
  const std::string major = dot == std::string::npos || dot == 0 ? std::string() : version.substr(0, dot);
  if (major.empty()) return s;
  // A running target of the same application and major version replaces the completed one. The
  // loop does not stop at the first, so the last running match in table order wins.
  for (std::size_t i = 0, n = targetCount(); i < n; ++i) {
    const Tellwyn::Specifier t(targetAt(static_cast<long>(i)).view(), false);
    if (t.getApp() != s.getApp() || t == s) continue;
    const std::string tv = t.getVersionPart().str();
    if (tv.substr(0, tv.find('.')) != major) continue;
    if (Tellwyn::isRunning(t.view())) s = t;
  }
  return s;
}

}  // namespace ZqObjects
