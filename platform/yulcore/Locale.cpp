/*
 * Keeps one process-wide locale name under a lock, in the form "en" or "en_US". Initialize
 * normalises its input and falls back to the default when the form is wrong, so the getters can
 * split the name at "_" without checking it. GetLanguage and GetRegion each take their own copy,
 * so an Initialize between the two calls can give parts of different names.
 */
#include "yulcore/Locale.h"

#include <cctype>
#include <mutex>

namespace yulcore {
namespace {

constexpr const char* kDefaultName = "en_US";

std::mutex& NameLock() {
  static std::mutex lock;
  return lock;
}

std::string& CurrentName() {
  static std::string name = kDefaultName;
  return name;
}

bool AllOf(const std::string& text, int (*test)(int)) {
  // The unsigned type matters, because the ctype tests are undefined for negative values other
  // than EOF.
  for (unsigned char c : text) {
    if (test(c) == 0) return false;
  }
  return true;
}

// "ll" or "ll_RR" from a name with "_" or "-" between its parts; empty when
// the name is not of that form.
std::string Normalise(const std::string& name) {
  std::size_t cut = name.find_first_of("_-");
  std::string language = name.substr(0, cut);
  std::string region = cut == std::string::npos ? std::string() : name.substr(cut + 1);
  if (language.size() < 2 || language.size() > 3 || !AllOf(language, std::isalpha)) return {};
  // A separator demands a region, so "en_" fails; "en_US.UTF-8" fails too, its region being
  // "US.UTF-8".
  if (cut != std::string::npos && (region.size() < 2 || region.size() > 3 || !AllOf(region, std::isalnum)))
    return {};
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The separator always comes out as "_": "EN-us" becomes "en_US".
  return region.empty() ? language : language + "_" + region;
}

}  // namespace

void Locale::Initialize(const std::string& name) {
  std::string normalised = Normalise(name);
  std::lock_guard<std::mutex> hold(NameLock());
  CurrentName() = normalised.empty() ? kDefaultName : normalised;
}

std::string Locale::GetName() {
  std::lock_guard<std::mutex> hold(NameLock());
  return CurrentName();
}

std::string Locale::GetLanguage() {
  std::string name = GetName();
  return name.substr(0, name.find('_'));
}

std::string Locale::GetRegion() {
  std::string name = GetName();
  std::size_t cut = name.find('_');
  return cut == std::string::npos ? std::string() : name.substr(cut + 1);
}

}  // namespace yulcore
