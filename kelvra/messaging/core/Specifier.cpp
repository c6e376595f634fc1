#include "messaging/core/Specifier.h"

namespace ZqObjects {

namespace {
constexpr auto npos = std::string_view::npos;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

Tellwyn::Specifier::Specifier(std::string_view text, bool /*normalize*/) {
  if (text.size() >= kMaxBytes) return;
  SoString::operator=(SoString::Lowered(text));
}

SoString Tellwyn::Specifier::getApp() const {
  const std::string_view t = view();
  return SoString(t.substr(0, t.find_first_of("-#_")));
}

SoString Tellwyn::Specifier::getInstance() const {
  const std::string_view t = view();
  const std::size_t underscore = t.find('_');
  if (underscore == npos) return SoString();
  const std::size_t stop = t.find_first_of("-#");
  if (stop != npos && stop < underscore) return SoString();
  const std::size_t end = t.find_first_of("-#", underscore + 1);
  return SoString(t.substr(underscore + 1, end == npos ? npos : end - underscore - 1));
}

SoString Tellwyn::Specifier::getVersionPart() const {
  const std::string_view t = view();
  const std::size_t dash = t.find('-');
  const std::size_t hash = t.find('#');
  if (dash == npos || (hash != npos && hash < dash)) return SoString();
  std::size_t end = t.find('-', dash + 1);
  if (end == npos || (hash != npos && hash < end)) end = hash;
  const std::string_view v = t.substr(dash + 1, end == npos ? npos : end - dash - 1);
  if (v.empty() || !IsDigit(v.front())) return SoString();
  return SoString(v);
}

SoString Tellwyn::Specifier::getLocale() const {
  const std::string_view t = view();
  const std::size_t hash = t.find('#');
  std::size_t dash = t.find('-');
  if (dash == npos || (hash != npos && hash < dash)) return SoString();
  if (dash + 1 < t.size() && IsDigit(t[dash + 1])) {
    dash = t.find('-', dash + 1);
    if (dash == npos || (hash != npos && hash < dash)) return SoString();
  }
  return SoString(t.substr(dash + 1, hash == npos ? npos : hash - dash - 1));
}

SoString Tellwyn::Specifier::getEndpoint() const {
  const std::string_view t = view();
  const std::size_t hash = t.find('#');
  return hash == npos ? SoString() : SoString(t.substr(hash + 1));
}

SoString Tellwyn::Specifier::build(std::string_view app, std::string_view instance, std::string_view version,
                                   std::string_view locale, std::string_view endpoint) {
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
  SoString::operator=(
      build(getApp().view(), instance, getVersionPart().view(), getLocale().view(), getEndpoint().view()));
}

void Tellwyn::Specifier::setEndpoint(std::string_view endpoint) {
  SoString::operator=(
      build(getApp().view(), getInstance().view(), getVersionPart().view(), getLocale().view(), endpoint));
}

}  // namespace ZqObjects
