#pragma once

#include <map>
#include <string>

#include "browsefeed/FieldValue.h"
#include "browsefeed/ProviderWrapper.h"

namespace MediaBrowser {

// Folder path to the identification of the provider the user chose for it.
using DirectoryProviderList = std::map<std::string, std::string>;

// The provider a folder is shown with: the recorded choice when that
// provider can still show it, else the best one; null when none can.
QBF::ProviderWrapper* ChooseProvider(const DirectoryProviderList* choices, const std::string& path);
// The same among `providers`, the providers that can show `path`, best first.
QBF::ProviderWrapper* ChooseProvider(const DirectoryProviderList* choices, const std::string& path,
                                     const std::vector<QBF::ProviderWrapper*>& providers);

// A field as the text of a cell: texts as they are, byte counts in KB, MB or
// GB, lists by their first value.
std::u16string FieldText(const QBF::FieldValue& value);

// The item's "Path" field, or the container joined with the item key.
std::string RowPath(const QBF::ContentRow& row, const std::string& container, const std::string& key);
// The same without a copy: the row's own "Path" text, or `joined` set to the
// container joined with the key.
const std::string& RowPath(const QBF::ContentRow& row, const std::string& container, const std::string& key,
                           std::string& joined);

// ASCII letters in lower case: the sort text that folds A-Z.
std::u16string Folded(std::u16string text);

}  // namespace MediaBrowser
