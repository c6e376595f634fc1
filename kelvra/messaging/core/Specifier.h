#pragma once

#include <string_view>

#include "messaging/core/SoString.h"
#include "messaging/core/Tellwyn.h"

namespace ZqObjects {

// An application specifier, always lower case:
//   app [ "_" instance ] [ "-" version ] [ "-" locale ] [ "#" endpoint ]
// It names applications, their endpoints and the sockets of those endpoints.
class Tellwyn::Specifier : public SoString {
 public:
  static constexpr std::size_t kMaxBytes = 256;  // texts this long or longer are refused

  Specifier() = default;
  // Without a target table normalizing only lower-cases.
  explicit Specifier(std::string_view text, bool normalize = false);

  SoString getApp() const;
  SoString getInstance() const;
  SoString getVersionPart() const;
  SoString getLocale() const;
  SoString getEndpoint() const;

  void setInstance(std::string_view instance);
  void setEndpoint(std::string_view endpoint);

  // app + ("_" + instance) + ("-" + version) + ("-" + locale) + ("#" + endpoint),
  // each part only when not empty.
  static SoString build(std::string_view app, std::string_view instance, std::string_view version,
                        std::string_view locale, std::string_view endpoint);
};

}  // namespace ZqObjects
