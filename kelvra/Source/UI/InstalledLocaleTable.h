#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "Source/UI/LocaleTag.h"

namespace kelvra::ui {

// The locales the system supports, filed by the short form of their tag
// ("en", "sr-Latn", "zh-Hant"), each with its primary-locale flag and ANSI
// code page. Built on first use from the table of Windows locale ids the
// program carries, by the rules the locale ids were read with on Windows.
class InstalledLocaleTable {
 public:
  struct Record {
    LocaleTag tag;
    bool primary = false;
    std::uint32_t codePage = 0;
  };

  static InstalledLocaleTable& Get();

  // The record of a tag: by its full form, else (unless exactOnly) by its
  // short form.
  std::optional<Record> Find(const LocaleTag& tag, bool exactOnly);
  // The full form of a language's primary locale ("en" -> "en-US",
  // "sr-Latn" -> "sr-Latn-CS"), or empty.
  std::string PrimaryLocale(const std::string& language);

  // The tag, primary flag and code page of one Windows locale id.
  static Record RecordOf(std::uint32_t lcid);

 private:
  void Build();

  std::mutex mutex_;
  std::map<std::string, Record> records_;
};

// FindInstalledLocale(tag, exactOnly) of the table.
std::optional<InstalledLocaleTable::Record> FindInstalledLocale(const LocaleTag& tag, bool exactOnly);

}  // namespace kelvra::ui
