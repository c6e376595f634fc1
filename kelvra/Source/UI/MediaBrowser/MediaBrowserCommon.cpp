/*
 * Small helpers for the media browser: which provider shows a folder, how a field reads as cell
 * text, which path a row stands for, and a case-folded text for sorting. They keep no state of
 * their own.
 */
#include "Source/UI/MediaBrowser/MediaBrowserCommon.h"

#include <cstdio>

#include "browsefeed/ProviderHost.h"
#include "yulcore/Utf16.h"

namespace MediaBrowser {

QBF::ProviderWrapper* ChooseProvider(const DirectoryProviderList* choices, const std::string& path) {
  return ChooseProvider(choices, path, QBF::ProviderHost::GetProviderList(path));
}

QBF::ProviderWrapper* ChooseProvider(const DirectoryProviderList* choices, const std::string& path,
                                     const std::vector<QBF::ProviderWrapper*>& providers) {
  if (providers.empty()) return nullptr;
  if (choices != nullptr) {
    // A recorded choice counts only while that provider is among those offered; otherwise the
    // first in the list is taken.
    auto chosen = choices->find(path);
    if (chosen != choices->end()) {
      for (QBF::ProviderWrapper* provider : providers) {
        if (provider->GetIdentification() == chosen->second) return provider;
      }
    }
  }
  return providers.front();
}

std::u16string FieldText(const QBF::FieldValue& value) {
  if (const std::string* text = value.Text()) return yulcore::ToUTF16(*text);
  if (const std::u16string* wide = value.WideText()) return *wide;
  if (const QBF::ByteSize* size = value.Size()) {
    const double count = static_cast<double>(size->Count());
    char buffer[32];
    if (count < 1024.0 * 1024.0) {
      std::snprintf(buffer, sizeof buffer, "%.0f KB", (count + 1023.0) / 1024.0);
    } else if (count < 1024.0 * 1024.0 * 1024.0) {
      // Units are steps of 1024: 1,572,864 bytes show as "1.5 MB".
      std::snprintf(buffer, sizeof buffer, "%.1f MB", count / (1024.0 * 1024.0));
    } else {
      std::snprintf(buffer, sizeof buffer, "%.2f GB", count / (1024.0 * 1024.0 * 1024.0));
    }
    return yulcore::ToUTF16(buffer);
  }
  if (const QBF::FieldValue::List* items = value.Items()) {
    // The first item may itself be a list, hence the recursion; an empty list gives empty text.
    if (!items->empty()) return FieldText(items->front());
  }
  return {};
}

std::string RowPath(const QBF::ContentRow& row, const std::string& container, const std::string& key) {
  std::string joined;
  // The result is copied on return, so the local string may go.
  return RowPath(row, container, key, joined);
}

const std::string& RowPath(const QBF::ContentRow& row, const std::string& container, const std::string& key,
                           std::string& joined) {
  auto path = row.find(QBF::kPathField);
  if (path != row.end() && path->second.Text() != nullptr && !path->second.Text()->empty()) {
    // This refers into the row, the other return to the caller's string, so the result lasts only
    // as long as these do unchanged.
    return *path->second.Text();
  }
  // The root already ends in a slash: "/" and "a" give "/a", not "//a".
  joined = container == "/" ? "/" + key : container + "/" + key;
  return joined;
}

std::u16string Folded(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

}  // namespace MediaBrowser
