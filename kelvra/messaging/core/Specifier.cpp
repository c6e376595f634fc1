/*
 * Takes apart, builds and completes addresses of the form app_instance-version-locale#endpoint,
 * where the parts behind the app may be missing. The getters scan the text anew at every call, and
 * the two setters rebuild it through build(). With normalize set, the constructor fills gaps from
 * the current connector's targets: it tries a group's answer, then a running target, then the best
 * version and locale. completeVersion() and completeLocale() search the same targets for callers
 * that hold the parts separately.
 */
#include "messaging/core/Specifier.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "messaging/connector/TellwynConnector.h"

namespace ZqObjects {

namespace {
constexpr auto npos = std::string_view::npos;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

namespace {

// Reads the leading number and ignores the rest: "12.3.4" counts as 12.3, and a text without a
// number as 0. The copy supplies the NUL that strtod needs.
double Number(std::string_view text) { return std::strtod(std::string(text).c_str(), nullptr); }

}  // namespace

std::string Tellwyn::Specifier::userLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string text = SoString::Lowered(value).str();
    // language "_" country, as "de_DE.UTF-8" names them.
    if (text.size() >= 5 && text[2] == '_' && std::isalpha(static_cast<unsigned char>(text[0])) &&
        std::isalpha(static_cast<unsigned char>(text[1])) &&
        std::isalpha(static_cast<unsigned char>(text[3])) &&
        std::isalpha(static_cast<unsigned char>(text[4])) &&
        (text.size() == 5 || !std::isalpha(static_cast<unsigned char>(text[5]))))
      return text.substr(0, 5);
    // The first variable that is set decides, even when it names no usable locale: with LC_ALL=C
    // the answer is "en_us", whatever LANG says.
    break;
  }
  return "en_us";
}

// A text of kMaxBytes or more leaves the specifier empty. Without normalize or a connector the
// text is just lower-cased; the specifiers built for table entries below use that form, which
// keeps them from starting a search of their own.
Tellwyn::Specifier::Specifier(std::string_view text, bool normalize) {
  if (text.size() >= kMaxBytes) return;
  SoString::operator=(SoString::Lowered(text));
  TellwynConnector* connector = normalize ? TellwynConnector::currentConnector() : nullptr;
  if (connector == nullptr || empty()) return;
  // The parts are copied out first because the steps below replace this object's text and still
  // need the instance and endpoint that were asked for.
  const std::string app = getApp().str();
  const std::string version = getVersionPart().str();
  const std::string locale = getLocale().str();
  const std::string endpoint = getEndpoint().str();
  const std::string instance = getInstance().str();
  if (app.empty()) return;
  // A wildcard version ("12.*") is resolved by the table's own rules.
  if (version.size() >= 2 && version.compare(version.size() - 2, 2, ".*") == 0) return;
  const std::size_t count = connector->targetCount();
  // The group answers ask for specifiers themselves: one level only.
  static thread_local int depth = 0;
  if (version.empty() && depth == 0) {
    ++depth;
    const SoString own = Tellwyn::getOwnSpecifier();
    SoString answer;
    if (Tellwyn::getContext() != nullptr && !own.empty()) {
      SoString groupVersion;
      const SoString group = connector->groupForSpecifier(own.view(), &groupVersion);
      if (!group.empty()) answer = connector->specifierForGroup(app, group.view(), groupVersion.view());
    }
    --depth;
    // An answer equal to the present text brings nothing new, so the search goes on. Otherwise the
    // requested instance and endpoint replace those of the answer.
    if (!answer.empty() && answer != view()) {
      Specifier grouped(answer.view(), false);
      if (!instance.empty()) grouped.setInstance(instance);
      if (!endpoint.empty()) grouped.setEndpoint(endpoint);
      SoString::operator=(grouped);
      return;
    }
  }
  if (version.empty()) {
    // A running target of the application is the one meant.
    for (std::size_t i = 0; i < count; ++i) {
      Specifier target(connector->targetAt(static_cast<long>(i)).view(), false);
      if (target.getApp() != app) continue;
      if (!instance.empty()) target.setInstance(instance);
      if (!endpoint.empty()) target.setEndpoint(endpoint);
      // The first running target in table order wins, even if a later one has a higher version.
      if (Tellwyn::isRunning(target.view())) {
        SoString::operator=(target);
        return;
      }
    }
  }
  // The search below exists to choose a locale along with the version, so a text that names its
  // locale is left as it is.
  if (!locale.empty()) return;
  const std::string user = userLocale();
  std::string userSlot;
  std::string otherSlot;
  double userVersion = 0;
  double otherVersion = 0;
  // A version with a dot must match as a number. A bare "12" accepts 12 up to but not including
  // 13, and no version accepts 0 up to but not including 99.
  const bool exact = version.find('.') != std::string::npos;
  double lower = version.empty() ? 0.0 : Number(version);
  const double upper = version.empty() ? 99.0 : lower + 1.0;
  for (std::size_t i = 0; i < count; ++i) {
    const Specifier target(connector->targetAt(static_cast<long>(i)).view(), false);
    if (target.getApp() != app) continue;
    const double v = Number(target.getVersionPart().view());
    const std::string theirs = target.getLocale().str();
    if (exact) {
      if (v != Number(version)) continue;
      // With an exact version no better hit can follow a target in the user's locale or without
      // one, so the search ends; another locale is kept as second choice.
      if (theirs.empty() || theirs == user) {
        userSlot = target.str();
        userVersion = v;
        break;
      }
      otherSlot = target.str();
      otherVersion = v;
    } else if (lower <= v && v < upper) {
      // Raising the lower bound leaves the highest version standing: 12.1, 12.3, 12.2 in that
      // order end with 12.3. Here a target without a locale goes to the other slot, unlike in the
      // exact case.
      lower = v;
      (theirs == user ? userSlot : otherSlot) = target.str();
      (theirs == user ? userVersion : otherVersion) = v;
    }
  }
  // A higher version outranks the user's locale: 12.3 in another locale beats 12.1 in the user's.
  if (!userSlot.empty() && !otherSlot.empty() && otherVersion > userVersion) userSlot.clear();
  const std::string& best = !userSlot.empty() ? userSlot : otherSlot;
  if (best.empty()) return;
  SoString::operator=(SoString(best));
  if (!instance.empty() && getInstance() != instance) setInstance(instance);
  if (!empty() && !endpoint.empty()) {
    append('#');
    append(endpoint);
  }
}

// Complete means that the connector finds an application path for exactly this text.
bool Tellwyn::Specifier::isComplete() const {
  TellwynConnector* connector = TellwynConnector::currentConnector();
  return !empty() && connector != nullptr && !connector->applicationPath(view()).empty();
}

bool Tellwyn::Specifier::completeVersion(std::string_view app, std::string& locale, std::string& version) {
  TellwynConnector* connector = TellwynConnector::currentConnector();
  if (connector == nullptr) return false;
  // No version asks for the highest up to 98, a negative one for the highest up to its absolute
  // value, and a positive one for an equal number. With "-12" and targets 11.5, 12 and 12.1, the
  // answer is 12. These values are worked out before the loop, which overwrites version and locale
  // as it finds better targets.
  const double wanted = version.empty() ? 0.0 : Number(version);
  const double limit = wanted == 0 ? 98.0 : (wanted < 0 ? -wanted : wanted);
  const std::string match = locale.empty() ? userLocale() : locale;
  double best = 0;
  bool found = false;
  for (std::size_t i = 0, n = connector->targetCount(); i < n; ++i) {
    const Specifier target(connector->targetAt(static_cast<long>(i)).view(), false);
    const std::string theirs = target.getLocale().str();
    if (target.getApp() != app || !(theirs.empty() || theirs == match)) continue;
    const double v = Number(target.getVersionPart().view());
    if (v == wanted) {
      version = target.getVersionPart().str();
      locale = theirs;
      return true;
    }
    if ((wanted < 0 || wanted == 0) && best < v && v <= limit) {
      best = v;
      version = target.getVersionPart().str();
      locale = theirs;
      found = true;
    }
  }
  // When nothing fits, version and locale still hold what the caller passed in.
  return found;
}

bool Tellwyn::Specifier::completeLocale(std::string_view app, std::string_view version, std::string& locale) {
  TellwynConnector* connector = TellwynConnector::currentConnector();
  const std::string match = locale.empty() ? userLocale() : locale;
  // Without a connector the count is 0, which leads to the same failure path as a search without a
  // hit.
  for (std::size_t i = 0, n = connector != nullptr ? connector->targetCount() : 0; i < n; ++i) {
    const Specifier target(connector->targetAt(static_cast<long>(i)).view(), false);
    const std::string theirs = target.getLocale().str();
    // The version is compared as text here, so "12" does not match "12.0", while completeVersion()
    // compares numbers. The first hit wins, and a target without a locale yields an empty one.
    if (target.getApp() == app && target.getVersionPart() == version && (theirs.empty() || theirs == match)) {
      locale = theirs;
      return true;
    }
  }
  // Unlike completeVersion(), a failed search clears the caller's locale.
  locale.clear();
  return false;
}

SoString Tellwyn::Specifier::getApp() const {
  const std::string_view t = view();
  return SoString(t.substr(0, t.find_first_of("-#_")));
}

SoString Tellwyn::Specifier::getInstance() const {
  const std::string_view t = view();
  const std::size_t underscore = t.find('_');
  if (underscore == npos) return SoString();
  // An underscore counts only ahead of the first '-' or '#', since locales contain one too:
  // "app-12-de_de" has no instance.
  const std::size_t stop = t.find_first_of("-#");
  if (stop != npos && stop < underscore) return SoString();
  const std::size_t end = t.find_first_of("-#", underscore + 1);
  return SoString(t.substr(underscore + 1, end == npos ? npos : end - underscore - 1));
}

SoString Tellwyn::Specifier::getVersionPart() const {
  const std::string_view t = view();
  const std::size_t dash = t.find('-');
  const std::size_t hash = t.find('#');
  // A '-' behind the '#' belongs to the endpoint and starts no version.
  if (dash == npos || (hash != npos && hash < dash)) return SoString();
  std::size_t end = t.find('-', dash + 1);
  // Ends at the next '-' or at the '#', whichever comes first: "app-12#a-b" gives "12".
  if (end == npos || (hash != npos && hash < end)) end = hash;
  const std::string_view v = t.substr(dash + 1, end == npos ? npos : end - dash - 1);
  // A digit in front tells a version from a locale: in "app-de_de" the part behind the dash is
  // left to getLocale().
  if (v.empty() || !IsDigit(v.front())) return SoString();
  return SoString(v);
}

SoString Tellwyn::Specifier::getLocale() const {
  const std::string_view t = view();
  const std::size_t hash = t.find('#');
  std::size_t dash = t.find('-');
  if (dash == npos || (hash != npos && hash < dash)) return SoString();
  // A part that starts with a digit is the version, so the locale is looked for behind the next
  // dash.
  if (dash + 1 < t.size() && IsDigit(t[dash + 1])) {
    dash = t.find('-', dash + 1);
    if (dash == npos || (hash != npos && hash < dash)) return SoString();
  }
  return SoString(t.substr(dash + 1, hash == npos ? npos : hash - dash - 1));
}

SoString Tellwyn::Specifier::getEndpoint() const {
  const std::string_view t = view();
  const std::size_t hash = t.find('#');
  // Everything behind the first '#' belongs to the endpoint, further '#' characters included.
  return hash == npos ? SoString() : SoString(t.substr(hash + 1));
}

SoString Tellwyn::Specifier::build(std::string_view app, std::string_view instance, std::string_view version,
                                   std::string_view locale, std::string_view endpoint) {
  // The order is the one the getters rely on, and an empty part leaves out its separator as well,
  // so that no empty field is read back.
  SoString s(app);
  if (!instance.empty()) {
    s.append('_');
    s.append(instance);
  }
  if (!version.empty()) {
    s.append('-');
    s.append(version);
  }
  if (!locale.empty()) {
    s.append('-');
    s.append(locale);
  }
  if (!endpoint.empty()) {
    s.append('#');
    s.append(endpoint);
  }
  return s;
}

void Tellwyn::Specifier::setInstance(std::string_view instance) {
  // The new text is built in full from temporary copies before the assignment replaces the old
  // one. An empty instance removes the part.
  SoString::operator=(
      build(getApp().view(), instance, getVersionPart().view(), getLocale().view(), getEndpoint().view()));
}

void Tellwyn::Specifier::setEndpoint(std::string_view endpoint) {
  // An empty endpoint removes the '#' too; the other parts are read back from the present text and
  // kept.
  SoString::operator=(
      build(getApp().view(), getInstance().view(), getVersionPart().view(), getLocale().view(), endpoint));
}

}  // namespace ZqObjects
