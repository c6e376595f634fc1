#pragma once

#include <string>

namespace kelvra::ui {

// The project's searchable metadata index.
class MetadataCache {
 public:
  // "<preferences>/MetadataDisplaySettings/<UI locale>/", made when missing;
  // the preferences folder itself (with a separator) when it cannot be made.
  static std::u16string GetDisplaySettingsPath();
};

}  // namespace kelvra::ui
