#pragma once
// The target list as scripts ask for it: application specifiers of the form
// name-version-locale, filtered and shaped by a version and a locale.
#include <string>
#include <string_view>
#include <vector>

#include "Jaxtel/ZqCore.h"

namespace ZqObjects::TargetQueries {

struct Parts {
  std::string name;     // before the first "-"
  std::string version;  // between the first and the second "-"
  std::string locale;   // behind the second "-"
};
Parts split(std::string_view specifier);

// "getTargets" (version, locale) over `targets` (specifier texts in table
// order): the version and locale arguments choose by their kind (undefined,
// null, other) what is listed.
std::vector<std::string> listTargets(const std::vector<std::string>& targets, const ZqCore::Variant& version,
                                     const ZqCore::Variant& locale);

}  // namespace ZqObjects::TargetQueries
