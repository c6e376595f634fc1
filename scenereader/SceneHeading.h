#pragma once
// A scene heading such as "INT. KITCHEN - NIGHT" taken apart into setting
// ("INT."), location ("KITCHEN") and time of day ("NIGHT").

#include <string>

namespace scenereader {

class SceneHeading {
 public:
  explicit SceneHeading(const std::u16string& heading);

  std::u16string m_setting;
  std::u16string m_location;
  std::u16string m_timeOfDay;
};

}  // namespace scenereader
