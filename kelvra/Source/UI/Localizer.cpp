/*
 * Finds the text for a localisation key in the dictionary file of one locale. The constructor
 * loads the file if it exists, and Lookup then asks the dictionary, or returns the key as written
 * when there is nothing to ask. Loading and lookup share one lock.
 */
#include "Source/UI/Localizer.h"

#include <fstream>
#include <iterator>

#include "KWBFoundation/CriticalSection.h"
#include "KWBFoundation/PathUtils.h"
#include "shell/Dir.h"
#include "yulcore/Utf16.h"

namespace kelvra::ui {

namespace {
// One lock for every lookup of the process, dictionary access included.
KWB::CriticalSection& LookupLock() {
  static KWB::CriticalSection lock;
  return lock;
}
}  // namespace

Localizer::Localizer(const std::string& uiLocale) {
  const std::u16string path = DictionaryPath(uiLocale);
  // Load is virtual, but during construction this class's own version runs.
  if (KWB::PathUtils::ExistsOnDisk(path)) Load(path);
}

Localizer::~Localizer() = default;

std::u16string Localizer::DictionaryPath(const std::string& uiLocale) {
  std::u16string path =
      KWB::PathUtils::AddTrailingSlash(yulcore::filesupport::commondirs::ResourcesDir().FullPath());
  path = KWB::PathUtils::AddTrailingSlash(path + u"Dictionaries");
  return path + u"kv_" + yulcore::ToUTF16(uiLocale) + u"_gdictionary.dat";
}

bool Localizer::Load(const std::u16string& path) {
  std::ifstream in(yulcore::ToUTF8(path), std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  // The file is read before the lock is taken, so lookups wait only for the dictionary to change.
  KWB::CriticalSection::Lock hold(LookupLock());
  dictionary_.Load(bytes);
  return true;
}

yulcore::UTF16String Localizer::Lookup(std::string_view key) {
  KWB::CriticalSection::Lock hold(LookupLock());
  const std::string_view asGiven = key;
  if (key.substr(0, 3) == "($$") {
    // "($$$/a=Text)" is looked up as "$$$/a=Text"; asGiven keeps the brackets for the fallback.
    key.remove_prefix(1);
    if (!key.empty() && key.back() == ')') key.remove_suffix(1);
  }
  if (key.find('=') == std::string_view::npos || !dictionary_.IsValid())
    return yulcore::utility::AsciiToUTF16(asGiven);
  return dictionary_.Lookup(key, orbek_private::GlossetDictionary::kUTF8Defaults)->Text();
}

}  // namespace kelvra::ui
