#include "yulmediatypes/PixelAspectRatio.h"

#include <cmath>
#include <cstdio>

namespace yulmediatypes {

std::u16string PixelAspectRatio::GetDisplayString() const {
  if (numerator <= 0 || denominator <= 0) return {};
  // Rounded in whole ten-thousandths, so that no ratio shows as "0.90910".
  const long long scaled = std::llround(static_cast<double>(numerator) * 10000.0 / denominator);
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%04lld", scaled / 10000, scaled % 10000);
  std::string s(text);
  while (s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return std::u16string(s.begin(), s.end());
}

}  // namespace yulmediatypes
